/*
 * Checks how the engine facade finds stock plugins by name, puts them on tracks, swaps the
 * instrument of a MIDI track and shows plugin windows. A display name is first resolved to a type;
 * whether that type can be created then shows in the track's plugin list, the track info and the
 * log. On a track with a full list the instrument sits at index 2. The window tests turn on one
 * setting, which either lets windows gather or closes the previous one when another opens.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include "mixer/DawUIBehaviour.h"

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
class DawEnginePluginsTest : public DawEngineTest
{
protected:
    void requireTypes (std::initializer_list<const char*> types)
    {
        for (auto* type : types)
            if (! daw->engine->getPluginManager().isTypeRegistered (type))
                GTEST_SKIP() << "stock type " << type << " is not registered";
    }

    AudioTrack& midiTrack()
    {
        auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
        EXPECT_NE (track, nullptr);
        return *track;
    }

    // Counts over the whole edit and not just the plugins a test inserted, so a window left open
    // elsewhere would also show up in the number.
    int showingWindows() const
    {
        int count = 0;
        for (auto* plugin : daw->edit->getAllPlugins())
            count += plugin->windowState->isWindowShowing() ? 1 : 0;
        return count;
    }
};
} // namespace

TEST (StockPluginNames, NamesMatchTheFirstKeyTheyContain)
{
    // Case doesn't matter and a key may stand anywhere in the name, so the order in which keys are
    // tried decides: "Airwindows Galactic Reverb" also contains "reverb" but has to give the
    // Airwindows type. A name without a key, the empty one included, gives an empty type.
    const struct { const char* name; const char* type; } cases[] = {
        { "Stock Low/High-Pass Filter", "lowpass" },
        { "Low Shelf", "lowpass" },
        { "Slow Delay", "delay" },           // "delay" is tested before "low"
        { "Airwindows Galactic Reverb", "AirWindowsGalactic" },
        { "reverb", "reverb" },
        { "REVERB", "reverb" },
        { "Analog Multimode Filter (Drive)", "acestep_analog_filter" },
        { "Stock 4-Band EQ", "4bandEq" },
        { "Stock Compressor", "compressor" },
        { "Stock 4OSC Synth", "4osc" },
        { "Stock MIDI Sampler", "sampler" },
        { "Stock Pitch Shift", "pitchShifter" },
        { "", "" },
        { "Nothing matches", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DawEngine::findStockPluginType (c.name), juce::String (c.type)) << c.name;
}

TEST (StockPluginNames, MenuOrderPutsTheAirwindowsEntriesLast)
{
    const auto names = DawEngine::getStockPluginDisplayNames();
    // The checks below go by index, so the size comes first: 10 is the last entry before the
    // Airwindows block, 11 the first and 14 the last one in it.
    ASSERT_EQ (names.size(), 15);
    EXPECT_EQ (names[0], "Analog Multimode Filter (Drive)");
    EXPECT_EQ (names[1], "Stock Reverb");
    EXPECT_EQ (names[10], "Stock MIDI Sampler");
    EXPECT_EQ (names[11], "Airwindows Galactic Reverb");
    EXPECT_EQ (names[14], "Airwindows ToTape5");
    // The menu name is the text that insertStockPlugin() resolves, so an entry without a type
    // could be picked but would insert nothing.
    for (const auto& name : names)
        EXPECT_TRUE (DawEngine::findStockPluginType (name).isNotEmpty()) << name;
}

TEST_F (DawEnginePluginsTest, StockPluginsAreInsertedByNameAndLogged)
{
    requireTypes ({ "reverb", "delay", "lowpass" });
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    auto& list = track->getPluginList();
    const auto before = list.size();

    auto* reverb = daw->insertStockPlugin (&list, "Stock Reverb", 2);
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (reverb->getPluginType(), "reverb");
    EXPECT_EQ (list.indexOf (reverb), 2);
    EXPECT_EQ (lastLogLine(), "Inserted stock plugin: " + reverb->getName());

    // This isn't a menu name; it works because it contains the key "delay". An index of -1
    // appends, while the 2 above is taken as the exact position.
    auto* delay = daw->insertStockPlugin (&list, "Slow Delay", -1);
    ASSERT_NE (delay, nullptr);
    EXPECT_EQ (delay->getPluginType(), "delay");
    EXPECT_EQ (list.indexOf (delay), list.size() - 1);
    EXPECT_EQ (list.size(), before + 2);
}

TEST_F (DawEnginePluginsTest, NamesWithoutAKeyInsertNothingAndLogNothing)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    // Compares the number of entries, because a look at the last line alone would miss a repeated
    // message.
    const auto entries = ActivityLog::getInstance().getEntries().size();
    EXPECT_EQ (daw->insertStockPlugin (&track->getPluginList(), "", -1), nullptr);
    EXPECT_EQ (daw->insertStockPlugin (&track->getPluginList(), "Nothing", -1), nullptr);
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entries);
}

TEST_F (DawEnginePluginsTest, UnavailableStockTypesSaySoInTheLog)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    const auto size = track->getPluginList().size();
    // Unlike a name without a key, this one does resolve to a type; it is the creation that fails,
    // and that is worth a warning naming both the display name and the type.
    EXPECT_EQ (daw->insertStockPlugin (&track->getPluginList(), "Airwindows Galactic Reverb", -1), nullptr);
    EXPECT_EQ (track->getPluginList().size(), size);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_TRUE (lastLogLine().contains ("'Airwindows Galactic Reverb' is not available")) << lastLogLine();
    EXPECT_TRUE (lastLogLine().contains ("AirWindowsGalactic"));
}

TEST_F (DawEnginePluginsTest, StockInstrumentReplacesTheOneInTheInstrumentSlot)
{
    requireTypes ({ "4osc", "sampler" });
    auto& track = midiTrack();
    auto& list = track.getPluginList();
    auto* first = daw->getInstrumentPlugin (track);
    ASSERT_NE (first, nullptr);
    // The default synth of a MIDI track sits at index 2, and the replacement has to land there
    // too, because the list order is the order of processing.
    EXPECT_EQ (list.indexOf (first), 2);
    const auto size = list.size();

    auto* sampler = daw->loadStockInstrument (track, "Stock MIDI Sampler");
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->getPluginType(), "sampler");
    EXPECT_EQ (list.indexOf (sampler), 2);
    // Together with index 2 above, the same size tells a replacement from an insertion that merely
    // pushes the old synth to index 3.
    EXPECT_EQ (list.size(), size) << "the old instrument is gone";
    EXPECT_EQ (daw->getInstrumentPlugin (track), sampler);
    // The track info holds the instrument's id apart from the plugin list, so both have to change
    // together.
    EXPECT_EQ (daw->getTrackInfo (track.itemID).instrumentPluginId, sampler->itemID);
    EXPECT_EQ (lastLogLine(), "Loaded '" + sampler->getName() + "' in Instrument slot on Keys");
}

TEST_F (DawEnginePluginsTest, StockInstrumentOnAShortListGoesToItsEnd)
{
    requireTypes ({ "4osc" });
    auto* track = daw->addTrack ("Bare", nullptr, DawEngine::audio);
    auto& list = track->getPluginList();
    // Strips the list from its end down to one plugin. Index 2 is then out of reach, and the synth
    // has to go to index 1, the end of the list.
    while (list.size() > 1)
        list.removePlugin (*list[list.size() - 1]);

    auto* synth = daw->loadStockInstrument (*track, "4osc");
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (list.indexOf (synth), 1);
}

TEST_F (DawEnginePluginsTest, AFailedInstrumentLoadKeepsTheOldInstrument)
{
    requireTypes ({ "4osc" });
    auto& track = midiTrack();
    auto* old = daw->getInstrumentPlugin (track);
    ASSERT_NE (old, nullptr);

    // The name resolves but the type can't be created. The same old object must still sit at index
    // 2, so it may be given up only once a replacement exists.
    EXPECT_EQ (daw->loadStockInstrument (track, "Airwindows PurestDrive"), nullptr);
    EXPECT_EQ (daw->getInstrumentPlugin (track), old);
    EXPECT_EQ (track.getPluginList().indexOf (old), 2);

    // An empty description has no name, which is why the expected message ends right after the
    // colon and space.
    EXPECT_EQ (daw->loadVst3Instrument (track, juce::PluginDescription()), nullptr);
    EXPECT_EQ (lastLogLine(), "Failed to instantiate VST3: ");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_EQ (daw->getInstrumentPlugin (track), old);
}

TEST_F (DawEnginePluginsTest, RemovingTheInstrumentClearsTheIdEvenWithoutOne)
{
    requireTypes ({ "4osc" });
    auto& track = midiTrack();
    auto* instrument = daw->getInstrumentPlugin (track);
    ASSERT_NE (instrument, nullptr);
    // Copied before the removal, since the plugin behind the pointer may be gone afterwards.
    const auto id = instrument->itemID;
    daw->removeInstrument (track);
    EXPECT_EQ (daw->getInstrumentPlugin (track), nullptr);
    EXPECT_FALSE (daw->getTrackInfo (track.itemID).instrumentPluginId.isValid());
    EXPECT_EQ (daw->edit->findPluginForID (id), nullptr);

    // Removing from a track that has no instrument is a valid call and leaves the id invalid.
    daw->removeInstrument (track);
    EXPECT_FALSE (daw->getTrackInfo (track.itemID).instrumentPluginId.isValid());
}

//==============================================================================
TEST_F (DawEnginePluginsTest, SingleWindowModeClosesTheOthers)
{
    requireTypes ({ "reverb" });
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    juce::Array<Plugin*> plugins;
    // Four plugins of the same type, as windows are counted per plugin and not per type. The
    // fourth stays closed until the last step.
    for (int i = 0; i < 4; ++i)
        plugins.add (daw->insertStockPlugin (&track->getPluginList(), "reverb", -1));

    daw->setAllowMultiplePluginWindows (true);
    for (int i = 0; i < 3; ++i)
        daw->openPluginWindow (*plugins[i]);
    EXPECT_EQ (showingWindows(), 3);

    daw->setAllowMultiplePluginWindows (false);
    EXPECT_EQ (lastLogLine(), "Multiple Plugin Windows: OFF (single window mode)");
    EXPECT_EQ (showingWindows(), 1);
    EXPECT_TRUE (plugins[2]->windowState->isWindowShowing()) << "the most recently opened one stays";
    // Windows closed by the policy carry the same mark as ones the user closed.
    EXPECT_TRUE (plugins[0]->windowState->wasExplicitlyClosed);

    daw->setAllowMultiplePluginWindows (true);
    // Window 2 is still open from the step above, so opening 0 and 1 brings the count to three.
    daw->openPluginWindow (*plugins[0]);
    daw->openPluginWindow (*plugins[1]);
    EXPECT_EQ (showingWindows(), 3);
    daw->setAllowMultiplePluginWindows (false);
    // Turning the setting off has already cut three windows to one; opening another now has to
    // close that one too, so the count stays at 1.
    daw->openPluginWindow (*plugins[3]);
    EXPECT_EQ (showingWindows(), 1);
    EXPECT_TRUE (plugins[3]->windowState->isWindowShowing());
    EXPECT_FALSE (plugins[3]->windowState->wasExplicitlyClosed);
}

TEST_F (DawEnginePluginsTest, MultipleWindowSettingIsStoredAndReadAtStart)
{
    daw->setAllowMultiplePluginWindows (true);
    EXPECT_EQ (lastLogLine(), "Multiple Plugin Windows: ON");
    EXPECT_TRUE (daw->getSettings()->getBoolValue ("allowMultiplePluginWindows", false));

    // The first engine has to be gone before the second is built: assigning directly would
    // construct the new one while the old one still lives, and the setting would not be tested
    // across a restart.
    daw.reset();
    daw = std::make_unique<DawEngine>();
    EXPECT_TRUE (daw->allowMultiplePluginWindows);
    // A cast to a reference throws if the behaviour has another type, so no null pointer can reach
    // the checks below.
    auto& behaviour = dynamic_cast<DawUIBehaviour&> (daw->engine->getUIBehaviour());
    EXPECT_TRUE (behaviour.allowsMultiplePluginWindows());
    daw->setAllowMultiplePluginWindows (false);
    EXPECT_FALSE (behaviour.allowsMultiplePluginWindows()) << "the behaviour reads the flag through its address";
}

TEST_F (DawEnginePluginsTest, TheEnginesOwnWindowRequestFollowsThePolicyToo)
{
    requireTypes ({ "reverb" });
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    auto* a = daw->insertStockPlugin (&track->getPluginList(), "reverb", -1);
    auto* b = daw->insertStockPlugin (&track->getPluginList(), "reverb", -1);

    // Straight through the window state, as the engine itself would ask.
    a->windowState->showWindowExplicitly();
    b->windowState->showWindowExplicitly();
    // The setting is still at its default here, which is single window mode, so showing b has
    // closed a.
    EXPECT_FALSE (a->windowState->isWindowShowing());
    EXPECT_TRUE (b->windowState->isWindowShowing());

    daw->setAllowMultiplePluginWindows (true);
    a->windowState->showWindowExplicitly();
    EXPECT_TRUE (a->windowState->isWindowShowing());
    EXPECT_TRUE (b->windowState->isWindowShowing());
    // At equal positions the second window would cover the first and the user would seem to have
    // only one.
    EXPECT_NE (a->windowState->pluginWindow->getPosition(), b->windowState->pluginWindow->getPosition()) << "cascaded";
}

TEST_F (DawEnginePluginsTest, PluginWithoutEditorGetsOneSliderPerParameter)
{
    requireTypes ({ "reverb" });
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    auto* reverb = daw->insertStockPlugin (&track->getPluginList(), "reverb", -1);
    ASSERT_NE (reverb, nullptr);
    daw->openPluginWindow (*reverb);
    ASSERT_TRUE (reverb->windowState->isWindowShowing());

    auto* window = dynamic_cast<juce::ResizableWindow*> (reverb->windowState->pluginWindow.get());
    ASSERT_NE (window, nullptr);
    // The sliders sit in the panel's scrolling area, in parameter order.
    juce::Array<juce::Slider*> sliders;
    // A std::function, because the lambda calls itself. It walks depth first in child order, which
    // keeps the sliders in parameter order, and it doesn't search inside a slider it has found.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                sliders.add (slider);
            else
                collect (*child);
        }
    };
    collect (*window->getContentComponent());
    const auto parameters = reverb->getAutomatableParameters();
    ASSERT_EQ (sliders.size(), parameters.size());
    // Without this, a panel with no sliders for a plugin with no parameters would pass as 0 == 0,
    // and the index 0 used next would not exist.
    ASSERT_FALSE (sliders.isEmpty());

    const auto range = parameters[0]->getValueRange();
    // Synchronous notification runs the slider's listeners inside this call, so the parameter can
    // be read on the next line without turning the message loop.
    sliders[0]->setValue (range.end, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameters[0]->getCurrentValue(), range.end) << "the slider drives the parameter";

    // The close button closes through the window state, after the button's own call has returned.
    dynamic_cast<juce::DocumentWindow*> (window)->closeButtonPressed();
    // Still showing: closing at once would destroy the window while its own method is running. The
    // pump below lets the waiting close happen.
    EXPECT_TRUE (reverb->windowState->isWindowShowing());
    pump (20);
    EXPECT_FALSE (reverb->windowState->isWindowShowing());
    EXPECT_TRUE (reverb->windowState->wasExplicitlyClosed);
}
