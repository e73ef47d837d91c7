// The strip's small controls on real components: value boxes, pan, sends, insert rack and
// instrument slot, driven by synthetic mouse events and by their menus read as models.
#include "tests/mixer/MixerStripTestSupport.h"

#include "audio_engine/plugins/AuxPlugins.h"
#include "mixer/PluginTypeMenus.h"

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
// Keeps the arguments of the last callback and the number of calls, so a test can tell a missing
// report from a repeated one.
struct Reported
{
    int calls = 0;
    float dB = 0.0f;
    bool minusInfinity = false;
};

// A template, so that trim and send boxes share it. The callback captures the caller's object by
// reference, so that object must exist whenever the box reports.
template <typename Box>
Reported& watch (Box& box, Reported& reported)
{
    box.onValueChange = [&reported] (float dB, bool minusInfinity)
    {
        ++reported.calls;
        reported.dB = dB;
        reported.minusInfinity = minusInfinity;
    };
    return reported;
}

class ValueBoxTest : public MessageLoopTest
{
};

TEST_F (ValueBoxTest, TrimDragsUpAndDownToMinusInfinity)
{
    ScrubbyTrimBox box;
    box.setSize (120, 18);
    Reported reported;
    watch (box, reported);

    drag (box, { 60, 9 }, { 60, 7 });
    EXPECT_EQ (reported.calls, 0) << "2 px is not a drag";
    EXPECT_TRUE (box.isEditing()) << "a press without a drag opens the text entry";

    // 40 px up gives +10 dB from 0, a quarter of a dB per pixel. The points lie outside the 18 px
    // high box, as only the distance travelled counts.
    drag (box, { 60, 60 }, { 60, 20 });
    EXPECT_FLOAT_EQ (box.getValueDb(), 10.0f);
    EXPECT_FLOAT_EQ (reported.dB, 10.0f);
    EXPECT_EQ (box.getDisplayText(), "Trim: +10.00 dB");

    // 400 px down asks for 100 dB less than +10, which is far below the bottom of the range, so
    // the box goes to minus infinity and reports it as -100 dB.
    drag (box, { 60, 0 }, { 60, 400 });
    EXPECT_TRUE (reported.minusInfinity);
    EXPECT_FLOAT_EQ (reported.dB, -100.0f);
    EXPECT_EQ (box.getDisplayText(), "Trim: -inf");

    // A value that rounds to zero at two decimals is shown without a plus sign, unlike the +10.00
    // above.
    box.setValue (0.004f, false);
    EXPECT_EQ (box.getDisplayText(), "Trim: 00.00 dB");
}

TEST_F (ValueBoxTest, TypedTextSetsTheTrimAndNonNumbersAreRefused)
{
    // The log is a shared instance; emptying it first means that the entry found at the end was
    // written during this test.
    ActivityLog::getInstance().clear();
    struct Case { const char* text; bool minusInfinity; float dB; };
    // "-0" is a short way to type silence, not zero. At minus infinity the box itself holds -60,
    // while 30 is limited to the top of the range, +24.
    for (const auto& c : { Case { "-0", true, -60.0f }, Case { "-Inf", true, -60.0f }, Case { "30", false, 24.0f }, Case { "-3.5", false, -3.5f } })
    {
        // A new box and counter for each case, so one call means that this commit reported exactly
        // once.
        ScrubbyTrimBox box;
        Reported reported;
        watch (box, reported);
        box.openInlineEditor();
        box.commitText (c.text);
        EXPECT_FALSE (box.isEditing());
        EXPECT_EQ (box.isMinusInfinity(), c.minusInfinity) << c.text;
        EXPECT_FLOAT_EQ (box.getValueDb(), c.dB) << c.text;
        EXPECT_EQ (reported.calls, 1) << c.text;
    }

    ScrubbyTrimBox box;
    box.setValue (-6.0f, false);
    Reported reported;
    watch (box, reported);
    // Text can be committed without an open editor. A refusal leaves the value alone, makes no
    // callback and writes to the activity log.
    box.commitText ("abc");
    EXPECT_FLOAT_EQ (box.getValueDb(), -6.0f) << "a typo keeps the value";
    EXPECT_EQ (reported.calls, 0);
    EXPECT_TRUE (ActivityLog::getInstance().getEntries().size() > 0);
}

TEST_F (ValueBoxTest, ReturnInTheEditorCommitsAndEscapeCancels)
{
    ScrubbyTrimBox box;
    box.setSize (120, 18);
    Reported reported;
    watch (box, reported);
    box.openInlineEditor();
    ASSERT_NE (box.getInlineEditor(), nullptr);
    // The editor holds the bare number, without the "Trim:" label or the unit that the display
    // text adds.
    EXPECT_EQ (box.getInlineEditor()->getText(), "0.00");
    box.getInlineEditor()->setText ("6");
    box.getInlineEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Waits on the message loop, so the test does not depend on the commit happening inside the
    // key press itself.
    ASSERT_TRUE (runUntil ([&] { return reported.calls == 1; }));
    EXPECT_FLOAT_EQ (box.getValueDb(), 6.0f);

    box.openInlineEditor();
    box.getInlineEditor()->setText ("-20");
    box.getInlineEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runUntil ([&] { return ! box.isEditing(); }));
    // Gives a late commit time to arrive. Without this wait the checks below could pass merely
    // because a wrong report was still on its way.
    pump (20);
    EXPECT_FLOAT_EQ (box.getValueDb(), 6.0f);
    EXPECT_EQ (reported.calls, 1);
}

TEST_F (ValueBoxTest, SendBoxRisesToTheRightAndDoubleClickToggles)
{
    ScrubbySendBox box ("AUX 1");
    box.setSize (120, 13);
    Reported reported;
    watch (box, reported);
    // A send starts silent, whereas the trim box starts at 0 dB.
    EXPECT_TRUE (box.isMinusInfinity());
    EXPECT_EQ (box.getValueText(), "-inf");

    // Sends are dragged sideways at an eighth of a dB per pixel, half the rate of the trim box.
    drag (box, { 10, 6 }, { 18, 6 });
    EXPECT_FLOAT_EQ (box.getValueDb(), -59.0f) << "8 px right rises 1 dB from the -60 start";
    EXPECT_FALSE (box.isMinusInfinity());

    // Starts the toggle from silence: the first double click goes to 0 dB, the second back to
    // minus infinity, again reported as -100.
    box.setValue (-60.0f, true);
    box.mouseDoubleClick (mouseAt (box, { 5, 5 }, { 5, 5 }, {}, 2));
    EXPECT_EQ (box.getValueText(), "0.0");
    box.mouseDoubleClick (mouseAt (box, { 5, 5 }, { 5, 5 }, {}, 2));
    EXPECT_EQ (box.getValueText(), "-inf");
    EXPECT_TRUE (reported.minusInfinity);
    EXPECT_FLOAT_EQ (reported.dB, -100.0f);

    box.commitText ("3");
    EXPECT_EQ (box.getValueText(), "+3.0");
    box.commitText ("loud");
    EXPECT_EQ (box.getValueText(), "+3.0") << "a typo in a send never jumps it to 0 dB";
    // The ceiling of a send is +6 dB, so 20 is limited to that and not to the trim's +24.
    box.commitText ("20");
    EXPECT_EQ (box.getValueText(), "+6.0");
}

TEST_F (ValueBoxTest, PanTypingClickingAndDragging)
{
    HorizontalLinePanSlider pan;
    pan.setSize (120, 26);
    // 99 lies outside the pan range of -1 to 1, so finding it unchanged proves that no callback
    // came.
    float reported = 99.0f;
    pan.onValueChange = [&] (float v) { reported = v; };

    for (const char* centre : { "c", "C", "0" })
    {
        // Moves the pan off centre first, so that each spelling of centre has something to change.
        pan.setPan (0.5f);
        // The synchronous notification runs the label's handler before the next line, so the
        // result can be read at once.
        pan.getValueLabel().setText (centre, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (pan.getPan(), 0.0f) << centre;
        EXPECT_EQ (pan.getValueLabel().getText(), "C (0.00)");
    }
    // 2 is beyond full right; the pan is limited to 1 and the label is rewritten to show the value
    // in use.
    pan.getValueLabel().setText ("2", juce::sendNotificationSync);
    EXPECT_EQ (pan.getValueLabel().getText(), "1.00");

    pan.setPan (0.0f);
    reported = 99.0f;
    press (pan, { 110, 20 });
    EXPECT_FLOAT_EQ (reported, 99.0f) << "a click below the line does nothing";
    // The second point is where the press began, so this continues the ignored click at x = 110.
    // Moving to x = 14 already reaches full left.
    pan.mouseDrag (mouseAt (pan, { 14, 20 }, { 110, 20 }));
    EXPECT_FLOAT_EQ (pan.getPan(), -1.0f) << "a drag there moves it";
    pan.mouseDoubleClick (mouseAt (pan, { 14, 5 }, { 14, 5 }, {}, 2));
    EXPECT_FLOAT_EQ (pan.getPan(), 0.0f);
}

//==============================================================================
class SendsPanelTest : public MixerStripTest
{
};

TEST_F (SendsPanelTest, ShowingSendsNeverChangesTheProject)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::audio);
    auto* aux = daw->addAuxReturn ("Verb", -1);
    ASSERT_NE (aux, nullptr);
    // Start from a track without a send to the bus, as an older project would have.
    for (auto* plugin : track->getPluginList().getPlugins())
        if (dynamic_cast<AuxSendPlugin*> (plugin) != nullptr)
            plugin->deleteFromParent();
    const auto pluginsBefore = track->getPluginList().size();
    // Adding tracks and deleting sends are edits too. Clearing the history and the changed flag
    // here means that whatever shows up later was caused by the panel.
    daw->edit->getUndoManager().clearUndoHistory();
    daw->edit->resetChangedStatus();

    DynamicSendsPanel panel (daw.get(), track);
    // The constructor already fills the panel, so this is a second pass, and it must still leave
    // one box for the bus.
    panel.rebuildSends();
    ASSERT_EQ (panel.getSendBoxes().size(), 1u);
    EXPECT_TRUE (panel.getSendBoxes()[0].second->isMinusInfinity());
    EXPECT_EQ (track->getPluginList().size(), pluginsBefore);
    EXPECT_FALSE (daw->hasUnsavedChanges());
    EXPECT_FALSE (daw->edit->getUndoManager().canUndo());

    auto& box = *panel.getSendBoxes()[0].second;
    box.commitText ("-inf");
    EXPECT_EQ (track->getPluginList().size(), pluginsBefore) << "silencing a send that does not exist makes none";

    box.commitText ("-6");
    // The first half of each pair identifies the bus, and the send is looked up by it.
    auto* send = daw->findAuxSend (track, panel.getSendBoxes()[0].first);
    ASSERT_NE (send, nullptr) << "the first level change creates the send";
    EXPECT_TRUE (send->isEnabled());
    EXPECT_NEAR (send->getGainDb(), -6.0f, 0.01f);

    // Silencing a send that exists disables it and drops its gain but keeps the plug-in, so the
    // pointer found above can still be read.
    box.commitText ("-0");
    EXPECT_FALSE (send->isEnabled());
    EXPECT_LE (send->getGainDb(), -99.0f);
}

TEST_F (SendsPanelTest, AuxStripsHaveNoSendsAndTracksNeverSendToTheirOwnBus)
{
    auto* aux = daw->addAuxReturn ("Verb", -1);
    daw->addAuxReturn ("Delay", -1);
    // Two buses exist by now, yet the aux strip offers neither of them, not just its own. The
    // empty panel keeps a height of 14.
    DynamicSendsPanel auxPanel (daw.get(), aux);
    EXPECT_TRUE (auxPanel.getSendBoxes().empty());
    EXPECT_EQ (auxPanel.getHeight(), 14);

    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::audio);
    DynamicSendsPanel panel (daw.get(), track);
    ASSERT_EQ (panel.getSendBoxes().size(), 2u);
    // Two rows of 14 px and 2 px more make 30.
    EXPECT_EQ (panel.getHeight(), 2 * 14 + 2);
    // The names are gathered and searched, so the test does not rely on the order of the boxes.
    const juce::StringArray names { panel.getSendBoxes()[0].second->getBusName(), panel.getSendBoxes()[1].second->getBusName() };
    EXPECT_TRUE (names.contains ("Verb") && names.contains ("Delay")) << names.joinIntoString (",");
}

//==============================================================================
class InsertRackTest : public MixerStripTest
{
protected:
    // Uses the engine in the constructor, so the base class must have created it in its own
    // constructor and not in SetUp.
    InsertRackTest()
    {
        track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    }

    AudioTrack* track = nullptr;
};

TEST_F (InsertRackTest, FixedPluginsAndTheInstrumentAreHidden)
{
    // Puts an instrument and an aux send in the plug-in list, so there is something for the rack
    // to leave out.
    ASSERT_NE (daw->loadStockInstrument (*track, "Stock 4OSC Synth"), nullptr);
    ASSERT_NE (daw->getOrCreateAuxSend (track, 1), nullptr);
    InsertRackListComponent rack (*daw, track);
    EXPECT_EQ (rack.getNumRows(), 1) << "only the '+ Insert' row";
    // The add row stands for no plug-in, so callers must expect null from it.
    EXPECT_EQ (rack.getPluginOfRow (0), nullptr);
    EXPECT_EQ (rack.getHeight(), 24);
}

TEST_F (InsertRackTest, StockInsertsLandAroundTheFaderAndRowsFollow)
{
    InsertRackListComponent rack (*daw, track);
    int changes = 0;
    rack.onChanged = [&] { ++changes; };
    auto& list = track->getPluginList();
    auto* fader = daw->getFaderPlugin (track);

    const auto add = rack.buildAddPluginMenu ({});
    ASSERT_TRUE (entryWithText (add, "Stock Reverb").has_value());
    EXPECT_EQ (entryWithText (add, "Stock Reverb")->id, 101);
    EXPECT_FALSE (entryWithText (add, "Airwindows Galactic Reverb").has_value()) << "only types this build can create are offered";
    ASSERT_TRUE (entryWithId (add, plugin_menus::scanItemId).has_value());
    EXPECT_EQ (entryWithId (add, plugin_menus::scanItemId)->text, "Scan System VST3 Folder...");

    // The handler is called with an item id directly, as if the menu had returned it; 101 is the
    // reverb's id checked above.
    rack.addPluginMenuHandler ({}) (101);
    ASSERT_EQ (rack.getNumRows(), 2);
    auto* reverb = rack.getPluginOfRow (0);
    EXPECT_EQ (list.indexOf (reverb) + 1, list.indexOf (fader)) << "pre-fader: just before the fader";
    EXPECT_EQ (changes, 1);

    // The switch applies to later additions: the reverb stays in row 0 before the fader, and the
    // delay becomes row 1 after it.
    rack.setPostFader (true);
    rack.addPluginMenuHandler ({}) (102);
    auto* delay = rack.getPluginOfRow (1);
    ASSERT_NE (delay, nullptr);
    EXPECT_GT (list.indexOf (delay), list.indexOf (daw->getFaderPlugin (track)));

    // A JUCE popup menu returns 0 when it is dismissed. The count stays at the two made by the
    // additions.
    rack.addPluginMenuHandler ({}) (0);
    EXPECT_EQ (changes, 2) << "dismissing the add menu does nothing";
}

TEST_F (InsertRackTest, MovesStayBetweenTheInstrumentAndTheFader)
{
    ASSERT_NE (daw->loadStockInstrument (*track, "Stock 4OSC Synth"), nullptr);
    InsertRackListComponent rack (*daw, track);
    rack.addPluginMenuHandler ({}) (101);
    rack.addPluginMenuHandler ({}) (102);
    auto& list = track->getPluginList();
    auto* instrument = daw->getInstrumentPlugin (*track);
    // Holds references to the plug-ins themselves, because their row numbers change with each
    // move.
    Plugin::Ptr first = rack.getPluginOfRow (0), second = rack.getPluginOfRow (1);

    // Only the instrument limits the first insert here, so repeated moves must all stop there and
    // leave it in row 0.
    for (int i = 0; i < 3; ++i)
        rack.slotContextMenuHandler (*first) (3);   // Move Up
    EXPECT_GT (list.indexOf (first.get()), list.indexOf (instrument)) << "never before the instrument";
    EXPECT_EQ (rack.getPluginOfRow (0), first.get());

    // One move passes the second insert and the remaining ones meet the fader, so the rows end as
    // second, first.
    for (int i = 0; i < 4; ++i)
        rack.slotContextMenuHandler (*first) (4);   // Move Down
    EXPECT_LT (list.indexOf (first.get()), list.indexOf (daw->getFaderPlugin (track))) << "never past the fader";
    EXPECT_EQ (rack.getPluginOfRow (0), second.get());
    EXPECT_EQ (rack.getPluginOfRow (1), first.get());
}

TEST_F (InsertRackTest, SlotMenuBypassRemoveAndDismiss)
{
    InsertRackListComponent rack (*daw, track);
    rack.addPluginMenuHandler ({}) (101);
    // Counting starts after the reverb was added, so the totals below cover the slot menu alone:
    // bypass 1, dismissal 2, removal 3.
    int changes = 0;
    rack.onChanged = [&] { ++changes; };
    Plugin::Ptr reverb = rack.getPluginOfRow (0);

    const auto menu = rack.buildSlotContextMenu (*reverb);
    // The ids skip 5, so handlers must go by id and never by position in the menu.
    const std::vector<std::pair<int, juce::String>> expected { { 1, "Open Plugin UI" }, { 2, "Bypass Plugin" }, { 3, "Move Up in Chain" },
                                                              { 4, "Move Down in Chain" }, { 6, "Remove Plugin" } };
    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (std::make_pair (entries[i].id, entries[i].text), expected[i]);

    rack.slotContextMenuHandler (*reverb) (2);
    EXPECT_FALSE (reverb->isEnabled());
    // The wording follows the plug-in's state at the time the menu is built, so the menu is built
    // again after the bypass.
    EXPECT_EQ (entryWithId (rack.buildSlotContextMenu (*reverb), 2)->text, "Enable Plugin");

    rack.slotContextMenuHandler (*reverb) (0);
    EXPECT_EQ (changes, 2) << "a dismissed row menu still rebuilds and reports";

    rack.slotContextMenuHandler (*reverb) (6);
    EXPECT_EQ (rack.getNumRows(), 1);
    EXPECT_EQ (changes, 3);
    // The counted pointer keeps the removed plug-in alive, so the list can still be asked about
    // it.
    EXPECT_EQ (track->getPluginList().indexOf (reverb.get()), -1);
}

TEST_F (InsertRackTest, AnswersArrivingAfterTheRackIsGoneDoNothing)
{
    auto rack = std::make_unique<InsertRackListComponent> (*daw, track);
    rack->addPluginMenuHandler ({}) (101);
    Plugin::Ptr reverb = rack->getPluginOfRow (0);
    // Both answers are taken while the rack exists and called after it is destroyed, as happens
    // when a strip is rebuilt under an open menu.
    auto slotAnswer = rack->slotContextMenuHandler (*reverb);
    auto addAnswer = rack->addPluginMenuHandler ({});
    int changes = 0;
    rack->onChanged = [&] { ++changes; };
    const auto sizeBefore = track->getPluginList().size();

    rack.reset();
    // 6 and 101 are ids that act on a living rack, so it is the rack's absence that stops them and
    // not a dismissal.
    slotAnswer (6);
    addAnswer (101);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (track->getPluginList().size(), sizeBefore);
}

//==============================================================================
TEST_F (InsertRackTest, InstrumentSlotLoadsReplacesAndRemoves)
{
    // Makes sure that the slot starts empty, whatever the new MIDI track came with.
    daw->removeInstrument (*track);
    InstrumentSlotComponent slot (*daw, track);
    int changes = 0;
    slot.onChanged = [&] { ++changes; };
    EXPECT_EQ (slot.getInstrument(), nullptr);

    const auto menu = slot.buildInstrumentMenu ({});
    EXPECT_EQ (entryWithId (menu, 1)->text, "Stock 4OSC Synth");
    EXPECT_EQ (entryWithId (menu, 2)->text, "Stock MIDI Sampler");
    EXPECT_EQ (entryWithId (menu, plugin_menus::scanItemId)->text, "Scan System VST3 Folder...");

    juce::PluginDescription effect, synth;
    effect.name = "Gain";
    synth.name = "Sine";
    synth.isInstrument = true;
    // Known plug-ins get ids from 1000 in list order, so the effect at index 0 is 1000 and the
    // synth at index 1 is 1001. Effects are offered as well; only instruments carry the tag. A
    // non-empty list also turns the scan entry into a re-scan.
    const auto known = slot.buildInstrumentMenu ({ effect, synth });
    EXPECT_EQ (entryWithId (known, 1000)->text, "Gain");
    EXPECT_EQ (entryWithId (known, 1001)->text, "Sine [Synth]");
    EXPECT_EQ (entryWithId (known, plugin_menus::scanItemId)->text, "Re-scan VST3 Plugins...");

    slot.instrumentMenuHandler ({}) (0);
    EXPECT_EQ (changes, 0);
    slot.instrumentMenuHandler ({}) (1);
    // The counted pointer keeps this instrument alive after it is replaced, so the comparison of
    // addresses further down cannot meet a reused one.
    Plugin::Ptr instrument = slot.getInstrument();
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (instrument->windowState != nullptr && instrument->windowState->isWindowShowing()) << "stock: no window";

    EXPECT_EQ (entryWithId (slot.buildContextMenu (*instrument), 2)->text, "Bypass Instrument");
    // Bound to the present instrument and kept until another has taken its place.
    auto staleAnswer = slot.contextMenuHandler (*instrument);
    slot.contextMenuHandler (*instrument) (2);
    EXPECT_FALSE (instrument->isEnabled());
    EXPECT_EQ (entryWithId (slot.buildContextMenu (*instrument), 2)->text, "Enable Instrument");

    // Ids belong to their menu: 2 picks the sampler here but toggles the bypass in the context
    // menu.
    slot.instrumentMenuHandler ({}) (2);   // replaced by the sampler
    ASSERT_NE (slot.getInstrument(), instrument.get());
    const auto changesBefore = changes;
    staleAnswer (4);
    EXPECT_NE (slot.getInstrument(), nullptr) << "an answer about the replaced instrument removes nothing";
    EXPECT_EQ (changes, changesBefore);

    // The same id removes the instrument when the handler was made for the current one, so the
    // stale answer failed because of its instrument and not its id.
    slot.contextMenuHandler (*slot.getInstrument()) (4);
    EXPECT_EQ (slot.getInstrument(), nullptr);
}
} // namespace
