// Whole strips on real tracks: the children of each kind, routing lists, the fader, the context menu
// and drag and drop, the meter while the Dummy device plays, and a look at the painted strip.
#include "tests/mixer/MixerStripTestSupport.h"

#include "audio_engine/model/AudioClipBase.h"
#include "mixer/ConsoleFaderLaw.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
// Adds nothing to its base; it gives the tests here a suite name of their own.
class StripTest : public MixerStripTest
{
};

// One table row per strip kind, with a null track standing for the master. The booleans follow the
// order of the struct's fields: instrument, sends, input, output, mute and solo, meter mode. A new
// kind or a new optional child needs its own row or column here.
TEST_F (StripTest, EachKindShowsItsOwnChildren)
{
    auto* audio = daw->addTrack ("Guitar", nullptr, DawEngine::audio);
    auto* midi = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    auto* aux = daw->addAuxReturn ("Verb", -1);
    auto* folder = daw->addSubmixGroup ("Drums", nullptr);
    ASSERT_TRUE (audio && midi && aux && folder);

    struct Expect { Track* track; MixerStripComponent::Kind kind; bool instrument, sends, input, output, muteSolo, meterMode; };
    const Expect rows[] = {
        { nullptr, MixerStripComponent::Kind::master, false, false, false, false, false, true },
        { audio, MixerStripComponent::Kind::audioTrack, false, true, true, true, true, false },
        { midi, MixerStripComponent::Kind::midiTrack, true, true, true, true, true, false },
        { aux, MixerStripComponent::Kind::auxReturn, false, false, false, true, true, false },
        { folder, MixerStripComponent::Kind::submixFolder, false, true, false, true, true, false },
    };
    for (const auto& row : rows)
    {
        auto strip = stripFor (row.track);
        SCOPED_TRACE (strip->nameLabel.getText());
        EXPECT_EQ (strip->getKind(), row.kind);
        EXPECT_EQ (strip->instrumentSlot != nullptr, row.instrument);
        // These parts are plain members and exist in every strip, shown or not, so the test asks
        // whether the strip is their parent. The instrument slot is held by pointer and is null
        // where a kind has none.
        EXPECT_EQ (strip->sendsViewport.getParentComponent() == strip.get(), row.sends);
        EXPECT_EQ (strip->inputBox.getParentComponent() == strip.get(), row.input);
        EXPECT_EQ (strip->outputBox.getParentComponent() == strip.get(), row.output);
        EXPECT_EQ (strip->muteButton.getParentComponent() == strip.get(), row.muteSolo);
        EXPECT_EQ (strip->meterModeBox.getParentComponent() == strip.get(), row.meterMode);
        EXPECT_TRUE (strip->fader.isVisible() && strip->meter.isVisible() && strip->panSlider.isVisible());
        EXPECT_EQ (strip->meter.isMaster(), row.track == nullptr);
        EXPECT_TRUE (strip->meter.isAttached());
    }

    EXPECT_EQ (stripFor (nullptr)->nameLabel.getText(), "MASTER BUS");
    EXPECT_FALSE (stripFor (folder)->outputBox.isEnabled()) << "a folder lists routes but cannot change them";
}

// A name of blanks is trimmed to nothing and refused, and the label goes back to the track's name.
// Neither that nor the unchanged name may fire the routing callback, so the counter is checked
// after both. A real rename is trimmed as well, so " Lead " becomes "Lead".
TEST_F (StripTest, RenamingToEmptyOrTheSameNameRestoresTheLabel)
{
    auto* track = daw->addTrack ("Guitar", nullptr, DawEngine::audio);
    auto strip = stripFor (track);
    int routing = 0;
    strip->onRoutingChanged = [&] { ++routing; };

    // The synchronous notification runs the strip's handler inside setText, so the result can be
    // checked on the next line.
    strip->nameLabel.setText ("   ", juce::sendNotificationSync);
    EXPECT_EQ (strip->nameLabel.getText(), "Guitar");
    strip->nameLabel.setText ("Guitar", juce::sendNotificationSync);
    EXPECT_EQ (routing, 0);
    strip->nameLabel.setText (" Lead ", juce::sendNotificationSync);
    EXPECT_EQ (track->getName(), "Lead");
    EXPECT_EQ (routing, 1);
}

// Uses a project large enough for id ranges of groups and tracks to run into each other if they
// were laid out too tightly.
TEST_F (StripTest, OutputChoicesHaveDistinctIdsAndActOnTheTrackTheyNamed)
{
    auto* source = daw->addTrack ("Source", nullptr, DawEngine::audio);
    for (int i = 0; i < 12; ++i)
        daw->addSubmixGroup ("Group " + juce::String (i), nullptr);
    for (int i = 0; i < 200; ++i)
        daw->addTrack ("Track " + juce::String (i), nullptr, DawEngine::audio);

    auto strip = stripFor (source);
    const auto& choices = strip->getOutputChoices();
    // One entry for the default output, 12 for the groups and 200 for the other tracks; the source
    // track is not offered to itself.
    EXPECT_EQ (choices.entries.size(), 1u + 12u + 200u);
    std::set<int> ids;
    for (int i = 0; i < strip->outputBox.getNumItems(); ++i)
        EXPECT_TRUE (ids.insert (strip->outputBox.getItemId (i)).second) << "menu ids never collide";

    // A track added while the list is shown cannot redirect the choice: it names its target by id.
    const auto target = choices.entries.back().target;
    daw->addTrack ("Late", nullptr, DawEngine::audio);
    int structure = 0;
    strip->onStructureChanged = [&] { ++structure; };
    strip->outputBox.setSelectedItemIndex (strip->outputBox.getNumItems() - 1, juce::sendNotificationSync);
    EXPECT_EQ (source->getOutput().getOutputTrack(), daw->edit->findTrackForID (target));
    EXPECT_EQ (structure, 1);

    // Id 1 is the entry for the default output, which undoes the explicit routing to a track.
    strip->outputBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (source->getOutput().usesDefaultOutput());
}

// The volume plug-in takes the gain up to +6 dB and the boost plug-in takes the rest: 9 dB becomes
// 6 + 3, and 4 dB becomes 4 + 0. When the fader comes back down, the boost plug-in is kept and set
// to 0 dB, so its pointer stays valid.
TEST_F (StripTest, FaderSplitsGainBetweenTheFaderAndTheBoost)
{
    auto* track = daw->addTrack ("Guitar", nullptr, DawEngine::audio);
    auto strip = stripFor (track);
    EXPECT_DOUBLE_EQ (strip->fader.getValue(), 0.0);
    EXPECT_EQ (strip->fader.getTextFromValue (strip->fader.getValue()), "0.0 dB");

    strip->fader.setValue (9.0, juce::sendNotificationSync);
    EXPECT_NEAR (daw->getFaderPlugin (track)->getVolumeDb(), 6.0f, 0.01f);
    auto* boost = daw->getFaderBoostPlugin (track, false);
    ASSERT_NE (boost, nullptr);
    EXPECT_NEAR (boost->gainParam->getCurrentValue(), 3.0f, 0.01f);

    strip->fader.setValue (4.0, juce::sendNotificationSync);
    EXPECT_NEAR (daw->getFaderPlugin (track)->getVolumeDb(), 4.0f, 0.01f);
    EXPECT_EQ (daw->getFaderBoostPlugin (track, false), boost) << "the boost stays, at 0 dB";
    EXPECT_NEAR (boost->gainParam->getCurrentValue(), 0.0f, 0.01f);

    EXPECT_DOUBLE_EQ (strip->fader.getValueFromText ("nonsense"), 4.0) << "a typo leaves the fader where it is";
    // -60.5 is the fader's bottom position and stands for minus infinity, not for a level of -60.5
    // dB.
    EXPECT_DOUBLE_EQ (strip->fader.getValueFromText ("-INF"), -60.5);

    strip->fader.setValue (-60.5, juce::sendNotificationSync);
    boost->gainParam->setParameter (5.0f, juce::sendNotification);
    // A second strip is built so that its position has to come from the plug-ins, not from the
    // first strip's slider. The 5 dB left in the boost must not lift the handle off the bottom.
    EXPECT_DOUBLE_EQ (stripFor (track)->fader.getValue(), -60.5) << "a fader at -inf opens at -inf whatever the boost holds";
}

TEST_F (StripTest, TrimAndInsertModeAct)
{
    auto* track = daw->addTrack ("Guitar", nullptr, DawEngine::audio);
    auto strip = stripFor (track);
    // Puts an insert on the track first. The pre or post state is read from the order of the
    // plug-ins, so there has to be an insert whose place can be compared with the fader's.
    strip->insertRack.addPluginMenuHandler ({}) (101);
    strip->trimBox.commitText ("-12");
    EXPECT_NEAR (daw->getTrimPlugin (track)->getVolumeDb(), -12.0f, 0.01f);
    // The text "-0" is an entry for silence: the trim goes to -99 dB or lower, not to unity.
    strip->trimBox.commitText ("-0");
    EXPECT_LE (daw->getTrimPlugin (track)->getVolumeDb(), -99.0f);

    EXPECT_EQ (strip->insertModeButton.getButtonText(), "Insert: Pre");
    int inserts = 0;
    strip->onInsertsChanged = [&] { ++inserts; };
    // triggerClick posts a message instead of calling the handler at once, so the message loop
    // must run before the result can be seen. The same goes for the bypass button below.
    strip->insertModeButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return inserts == 1; }));
    EXPECT_EQ (strip->insertModeButton.getButtonText(), "Insert: Post");
    EXPECT_TRUE (stripFor (track)->areInsertsPostFader()) << "read back from the plug-in order";

    strip->fxButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return strip->fxButton.getButtonText() == "BYP"; }));
    EXPECT_TRUE (daw->areInsertsBypassed (track));
}

// The row takes up space only while progress lies clearly between the ends. Values within a
// thousandth of 0 or 1, such as 0.0005 and 0.9995, count as idle, so a job that ends just short of
// 1 does not leave the row behind.
TEST_F (StripTest, ProgressRowAppearsOnlyWhileBusy)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    auto strip = stripFor (track);
    strip->resized();
    EXPECT_TRUE (strip->getProgressArea().isEmpty());
    strip->setGenerationProgress (0.5f, "working");
    EXPECT_FALSE (strip->getProgressArea().isEmpty());
    for (float p : { 0.0005f, 0.9995f })
    {
        strip->setGenerationProgress (p, {});
        EXPECT_TRUE (strip->getProgressArea().isEmpty()) << p;
    }
}

//==============================================================================
TEST_F (StripTest, ContextMenuModelOfTrackAuxAndMasterStrips)
{
    auto* only = daw->addTrack ("Only", nullptr, DawEngine::audio);
    auto strip = stripFor (only);
    bool busy = false;
    strip->isAiBusy = [&] { return busy; };

    auto menu = strip->buildStripContextMenu();
    EXPECT_EQ (entryWithId (menu, 10)->text, "Generate Audio...");
    EXPECT_TRUE (entryWithId (menu, 12)->enabled);
    EXPECT_TRUE (entryWithId (menu, 13)->enabled);
    EXPECT_TRUE (entryWithId (menu, 20)->enabled);
    EXPECT_FALSE (entryWithId (menu, 21)->enabled) << "nothing copied yet";
    EXPECT_FALSE (entryWithId (menu, 23)->enabled) << "the only audio track cannot be deleted";

    busy = true;
    // A menu is a snapshot of the moment it was built, so it has to be built again for the busy
    // state to show. Creating a submix group does not depend on the AI and stays enabled.
    menu = strip->buildStripContextMenu();
    for (int id : { 10, 11, 12 })
    {
        EXPECT_TRUE (entryWithId (menu, id)->text.endsWith (" (AI Busy)"));
        EXPECT_FALSE (entryWithId (menu, id)->enabled);
    }
    EXPECT_TRUE (entryWithId (menu, 13)->enabled);

    auto* aux = daw->addAuxReturn ("Verb", -1);
    auto auxStrip = stripFor (aux);
    menu = auxStrip->buildStripContextMenu();
    EXPECT_FALSE (entryWithId (menu, 13)->enabled);
    EXPECT_EQ (entryWithId (menu, 9999)->text, "(No Submix Groups yet)");
    EXPECT_FALSE (entryWithId (menu, 9999)->enabled);
    // The entry for leaving a submix is absent, not greyed out, as long as the aux is in no group.
    EXPECT_FALSE (entryWithId (menu, 1).has_value());

    auto* groupA = daw->addSubmixGroup ("A", nullptr);
    auto* groupB = daw->addSubmixGroup ("B", nullptr);
    auto answer = auxStrip->stripContextMenuHandler();
    const auto entries = entriesOf (auxStrip->buildStripContextMenu());
    // Group entries get their ids when the menu is built, so the test finds the entry by its text
    // and passes on whatever id it carries.
    const auto groupB_entry = std::find_if (entries.begin(), entries.end(), [] (const MenuEntry& e) { return e.text == "B"; });
    ASSERT_NE (groupB_entry, entries.end());

    auxStrip->stripContextMenuHandler() (groupB_entry->id);
    EXPECT_EQ (aux->getParentFolderTrack(), groupB);
    // A fresh strip is asked, so the tick reflects the aux's actual parent folder.
    const auto ticked = entryWithText (stripFor (aux)->buildStripContextMenu(), "B");
    EXPECT_TRUE (ticked->ticked);
    EXPECT_TRUE (entryWithId (stripFor (aux)->buildStripContextMenu(), 1).has_value()) << "Remove Aux from Submix";
    juce::ignoreUnused (groupA, answer);
}

// A menu is open while other code runs, so its answer can arrive after the strip is gone. The
// handler therefore has to notice that its strip no longer exists and return without touching it
// or the project.
TEST_F (StripTest, MenuAnswersAfterARebuildDoNothing)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);
    daw->addTrack ("B", nullptr, DawEngine::audio);
    auto strip = stripFor (a);
    int structure = 0;
    strip->onStructureChanged = [&] { ++structure; };
    auto answer = strip->stripContextMenuHandler();
    const auto tracksBefore = daw->edit->getAllTracks().size();

    strip.reset();   // the mixer rebuilt its strips while the menu was open
    // 22 would duplicate and 23 would delete. With a second track present, deleting would
    // otherwise be allowed, so an unchanged count shows that the handler did nothing.
    answer (22);
    answer (23);
    EXPECT_EQ (structure, 0);
    EXPECT_EQ (daw->edit->getAllTracks().size(), tracksBefore);
}

// Copying fills the clipboard and leaves the structure alone; paste, duplicate and delete each
// report one change. The count goes from 2 tracks to 3 with the paste and 4 with the duplicate,
// and then the delete removes the strip's own track.
TEST_F (StripTest, MenuCopyPasteDuplicateAndDelete)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);
    daw->addTrack ("B", nullptr, DawEngine::audio);
    auto strip = stripFor (a);
    int structure = 0;
    strip->onStructureChanged = [&] { ++structure; };

    strip->stripContextMenuHandler() (20);
    EXPECT_TRUE (daw->channelClipboard.isValid());
    EXPECT_EQ (structure, 0);
    strip->stripContextMenuHandler() (21);
    EXPECT_EQ (structure, 1);
    strip->stripContextMenuHandler() (22);
    EXPECT_EQ (structure, 2);
    EXPECT_EQ (getTracksOfType<AudioTrack> (*daw->edit, true).size(), 4);
    strip->stripContextMenuHandler() (23);
    EXPECT_EQ (structure, 3);
    EXPECT_EQ (daw->edit->findTrackForID (a->itemID), nullptr);
}

// The strip does not create the group itself. It hands its track to the callback, and whoever owns
// the strip does the rest.
TEST_F (StripTest, SubmixCreationCallbackGetsTheTrack)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);
    auto strip = stripFor (a);
    Track* asked = nullptr;
    strip->onCreateSubmixGroup = [&] (Track* t) { asked = t; };
    strip->stripContextMenuHandler() (13);
    EXPECT_EQ (asked, a);
}

//==============================================================================
TEST_F (StripTest, DropsMoveTracksBeforeAfterAndIntoFolders)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);
    auto* b = daw->addTrack ("B", nullptr, DawEngine::audio);
    auto* folder = daw->addSubmixGroup ("Drums", nullptr);
    auto* aux = daw->addAuxReturn ("Verb", -1);

    auto stripA = stripFor (a);
    auto folderStrip = stripFor (folder);
    auto masterStrip = stripFor (nullptr);
    juce::Component source;

    const auto details = [&] (const juce::String& payload, int x)
    { return juce::DragAndDropTarget::SourceDetails (payload, &source, { x, 100 }); };
    // The payload is a prefix that tells tracks from aux returns, followed by the item ID as text.
    // The strip parses this string, so both sides must agree on its form.
    const auto payloadOf = [] (Track* t, bool isAux) { return (isAux ? "MixerAux:" : "MixerTrack:") + t->itemID.toString(); };

    EXPECT_FALSE (masterStrip->isInterestedInDragSource (details (payloadOf (b, false), 10)));
    // A track strip refuses an aux, and the master refuses a track, before any position is worked
    // out.
    EXPECT_FALSE (stripA->isInterestedInDragSource (details (payloadOf (aux, true), 10)));
    EXPECT_TRUE (stripA->isInterestedInDragSource (details (payloadOf (b, false), 10)));

    stripA->itemDragEnter (details (payloadOf (b, false), 10));
    EXPECT_EQ (stripA->getDropPosition(), -1);
    stripA->itemDragMove (details (payloadOf (b, false), 100));
    EXPECT_EQ (stripA->getDropPosition(), 1);
    stripA->itemDragMove (details (payloadOf (a, false), 100));
    EXPECT_EQ (stripA->getDropPosition(), 0) << "no marker over itself";
    stripA->itemDragExit (details (payloadOf (b, false), 100));
    EXPECT_FALSE (stripA->isDragHovering());

    folderStrip->itemDragMove (details (payloadOf (b, false), 100));
    EXPECT_EQ (folderStrip->getDropPosition(), 2);

    int structure = 0;
    stripA->onStructureChanged = [&] { ++structure; };
    // The test does not assume where new tracks are inserted. It looks at which one comes first
    // and drops B on the opposite side, so the drop has to change the order: if B was first it
    // goes after A, otherwise before.
    const bool bWasFirst = b->getIndexInParent() < a->getIndexInParent();
    stripA->itemDropped (details (payloadOf (b, false), bWasFirst ? 100 : 10));
    EXPECT_EQ (structure, 1);
    EXPECT_EQ (b->getIndexInParent() < a->getIndexInParent(), ! bWasFirst) << "the left half drops before, the right half after";

    folderStrip->itemDropped (details (payloadOf (b, false), 100));
    // The move into the folder is reported by the folder's strip, not by A's, so the counter on
    // A's strip still stands at 1 for the checks below.
    EXPECT_EQ (b->getParentFolderTrack(), folder);

    stripA->itemDropped (details ("MixerTrack:987654321", 10));
    stripA->itemDropped (details ("MixerTrack:" + a->itemID.toString(), 10));
    EXPECT_EQ (structure, 1) << "unknown ids and drops on itself change nothing";
}

//==============================================================================
TEST_F (StripTest, MeterModeBoxAndReadoutOverride)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);
    auto master = stripFor (nullptr);
    auto strip = stripFor (a);
    mixerMeterMode.store (0);

    strip->updateMeter (true);
    EXPECT_EQ (strip->modeLabel.getText(), "Peak");
    EXPECT_EQ (strip->valueLabel.getText(), "-inf");

    // A click overrides the mode for this strip alone, and the asterisk marks the override. The
    // first click goes from Peak to RMS, the second back to Peak but still overridden, and a right
    // click drops the override.
    strip->meter.mouseDown (mouseAt (strip->meter, { 5, 5 }, { 5, 5 }));
    strip->updateMeter (true);
    EXPECT_EQ (strip->modeLabel.getText(), "RMS*");
    strip->meter.mouseDown (mouseAt (strip->meter, { 5, 5 }, { 5, 5 }));
    strip->updateMeter (true);
    EXPECT_EQ (strip->modeLabel.getText(), "Peak*");
    strip->meter.mouseDown (mouseAt (strip->meter, { 5, 5 }, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
    strip->updateMeter (true);
    EXPECT_EQ (strip->modeLabel.getText(), "Peak");

    master->meterModeBox.setSelectedId (3, juce::sendNotificationSync);
    // Combo box ids start at 1, as JUCE reserves 0 for no selection, so id 3 is mode 2. The choice
    // is also stored in the engine object.
    EXPECT_EQ (mixerMeterMode.load(), 2);
    EXPECT_EQ (daw->meterMode, 2);
    master->updateMeter (true);
    strip->updateMeter (true);
    EXPECT_EQ (master->modeLabel.getText(), "LUFS I");
    EXPECT_EQ (strip->modeLabel.getText(), "RMS") << "track strips show RMS in the loudness modes";
    mixerMeterMode.store (0);
}

// Plays a real file through the whole chain. The reading must be a peak: amplitude 0.5 is 20
// log10(0.5) = -6.02 dB, while plain RMS would be about -9 dB and miss the tolerance of 1.5 dB.
// The global meter mode therefore has to be 0 here.
TEST_F (StripTest, MetersMoveWhileTheDummyDevicePlays)
{
    auto* track = daw->addTrack ("Sine", nullptr, DawEngine::audio);
    const auto file = temp.file ("sine.wav");
    {
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> buffer (2, (int) (4 * rate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    ASSERT_NE (insertWaveClip (*track, "Sine", file, { { 0.0, 4.0 }, 0.0 }), nullptr);

    auto strip = stripFor (track);
    auto master = stripFor (nullptr);
    daw->edit->getTransport().play (false);

    ASSERT_TRUE (runUntil ([&]
    {
        // Nothing else ticks the meters in this test, so the condition updates both strips itself
        // each time it is polled.
        strip->updateMeter (true);
        master->updateMeter (true);
        return strip->meter.getDisplayValue() > -12.0f && master->meter.getDisplayValue() > -30.0f;
    }, 8000)) << "track " << strip->meter.getDisplayValue() << " master " << master->meter.getDisplayValue();
    EXPECT_NEAR (strip->meter.getDisplayValue(), -6.0f, 1.5f) << "a -6 dBFS sine peaks at -6";
    EXPECT_NE (strip->valueLabel.getText(), "-inf");
    daw->edit->getTransport().stop (false, false);
}

//==============================================================================
TEST_F (StripTest, SnapshotOfAStripShowsItsParts)
{
    auto* track = daw->addTrack ("Lead Synth", nullptr, DawEngine::midi);
    daw->addAuxReturn ("Verb", -1);
    auto strip = stripFor (track, 132, 520);
    strip->setLookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel());
    strip->resized();
    const auto image = strip->createComponentSnapshot (strip->getLocalBounds(), true, 1.0f);

    // Kept next to the test binary for a look by eye.
    const auto outputDir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    juce::PNGImageFormat png;
    juce::MemoryOutputStream encoded;
    png.writeImageToStream (image, encoded);
    outputDir.getChildFile ("mixer-strip.png").replaceWithData (encoded.getData(), encoded.getDataSize());

    const auto background = image.getPixelAt (2, 300);
    EXPECT_EQ (background.getARGB(), juce::Colour (0xff13151a).getARGB()) << "the strip's own background beside its parts";
    // x = 66 is the middle of the 132 pixel width, and y = 2 lies inside the bar at the top edge.
    const auto topBar = image.getPixelAt (66, 2);
    EXPECT_GT (topBar.getBlue(), 150) << "the cyan bar of a track strip";
    const auto slot = strip->instrumentSlot->getBounds();
    // Four pixels in from the right edge of the slot, where the fill is expected and not the
    // border.
    const auto instrument = image.getPixelAt (slot.getRight() - 4, slot.getCentreY());
    EXPECT_EQ (instrument.getARGB(), juce::Colour (0xff1a1630).getARGB()) << "a loaded instrument slot";
    EXPECT_EQ (strip->fader.getTextFromValue (strip->fader.getValue()), "0.0 dB");
    // getPositionOfValue is relative to the slider, so the slider's top is added to get a row in
    // the strip. The column is 16 pixels left of the fader's centre, where the scale mark is
    // drawn.
    const auto unityMark = image.getPixelAt (strip->fader.getBounds().getCentreX() - 16, strip->fader.getY() + (int) std::round (strip->fader.getPositionOfValue (0.0)));
    EXPECT_GT (unityMark.getBlue(), 150) << "the cyan 0 dB mark at unity";
    const auto meterBack = image.getPixelAt (strip->meter.getBounds().getCentreX(), strip->meter.getBounds().getCentreY());
    EXPECT_LT (meterBack.getBrightness(), 0.2f);
    // Clears the pointer set above, so the strip holds no reference to a look and feel when it is
    // destroyed.
    strip->setLookAndFeel (nullptr);
}
} // namespace

namespace
{
// Showing the mixer must not change the project: a saved project stays saved, and the undo history
// stays empty, however many strips are built and ticked.
TEST_F (StripTest, BuildingStripsLeavesTheProjectUnchanged)
{
    auto* audio = daw->addTrack ("Guitar", nullptr, DawEngine::audio);
    auto* midi = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    auto* folder = daw->addSubmixGroup ("Drums", nullptr);
    auto* aux = daw->addAuxReturn ("Verb", -1);
    // Whatever the master needs is created before the baseline is taken. Otherwise its plug-ins
    // could count as changes made by the strips.
    daw->ensureMasterChain();
    // Undo history and changed flag both start from zero, so anything found at the end was caused
    // by the strips.
    daw->edit->getUndoManager().clearUndoHistory();
    daw->edit->resetChangedStatus();

    // Records changes as readable text, so a failure names what was touched: "TYPE.property" for a
    // value, "+TYPE" with its parent for an added child and "-TYPE" for a removed one. Registered
    // on the root, it also hears about changes in the subtrees.
    struct Watcher : juce::ValueTree::Listener
    {
        juce::StringArray changes;
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override { changes.add (t.getType().toString() + "." + p.toString()); }
        void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree& c) override { changes.add ("+" + c.getType().toString() + " " + c["type"].toString() + " in " + p.getType().toString()); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& c, int) override { changes.add ("-" + c.getType().toString()); }
    } watcher;
    daw->edit->state.addListener (&watcher);

    std::vector<std::unique_ptr<MixerStripComponent>> strips;
    for (Track* track : { (Track*) nullptr, (Track*) audio, (Track*) midi, (Track*) folder, (Track*) aux })
        strips.push_back (stripFor (track));
    // Laying out, ticking the meter and refreshing are steps the strips go through while shown, so
    // they are held to the same rule as construction.
    for (auto& strip : strips)
    {
        strip->resized();
        strip->updateMeter (true);
        strip->refresh();
    }

    // Removed while the watcher is still alive, as the tree keeps only a pointer to it. The strips
    // are destroyed later, so their teardown is not recorded.
    daw->edit->state.removeListener (&watcher);
    EXPECT_TRUE (watcher.changes.isEmpty()) << watcher.changes.joinIntoString (", ");
    EXPECT_FALSE (daw->hasUnsavedChanges());
    EXPECT_FALSE (daw->edit->getUndoManager().canUndo());
}
} // namespace
