/*
 * Checks the basics of the engine facade: the state it starts in, track records and the predicates
 * built on them, stored settings, tempo, and what its calls return without an edit. Fixture tests
 * begin with no tracks, because the base class removes the startup aux return. The trackInfo map
 * is separate from the edit, so a track can exist without a record, and several tests erase or
 * change records to show the difference. The TrackNaming tests at the end call the naming function
 * directly and need no engine.
 */
#include "base/SharedSettings.h"
#include "tests/engine/DawEngineTestSupport.h"

#include "engine/TrackNaming.h"

namespace
{
using tolvan::test::DawEngineTest;
using DE = DawEngine;

TEST_F (DawEngineTest, StartsOnAnUntitledProjectWithTheMasterChainAndLogsTheRate)
{
    ASSERT_NE (daw->edit, nullptr);
    EXPECT_TRUE (daw->projectFile.getFileName() == "Untitled.tolvan");
    EXPECT_TRUE (logContains ("Initialized Tolvan Engine @ 44100 Hz"));

    const auto& master = daw->edit->getMasterPluginList();
    // The two plugins are read by index below, so their number has to be certain first. Their
    // order matters too: volume, then the mix bus.
    ASSERT_GE (master.size(), 2);
    EXPECT_EQ (master[0]->getPluginType(), "volume");
    auto* masterBus = dynamic_cast<DoublePrecisionMixBusPlugin*> (master[1]);
    ASSERT_NE (masterBus, nullptr);
    EXPECT_TRUE (masterBus->isMasterBus());
    EXPECT_EQ (daw->getMasterMixBusPlugin(), masterBus);
    // A null track stands for the master. Its fader is the edit's master volume plugin, and its
    // trim must be a different plugin.
    EXPECT_EQ (daw->getFaderPlugin (nullptr), daw->edit->getMasterVolumePlugin());
    EXPECT_NE (daw->getTrimPlugin (nullptr), daw->edit->getMasterVolumePlugin());
}

TEST_F (DawEngineTest, TrackInfoIsAddedOnlyByGetTrackInfo)
{
    auto* track = daw->addTrack ("Bass", nullptr, DE::audio);
    // Erased so the predicates run on a track without a record. The count of 0 after them shows
    // that asking does not add one.
    daw->trackInfo.erase (track->itemID);

    EXPECT_TRUE (daw->isAudioTrack (track)) << "a track without a record is an audio track";
    EXPECT_FALSE (daw->isMidiTrack (track));
    EXPECT_FALSE (daw->isAuxTrack (track));
    EXPECT_FALSE (daw->hasMidiKind (track));
    EXPECT_EQ (daw->trackInfo.count (track->itemID), 0u);

    // This call does insert, with the defaults audio, 1.0 and -1. Code that just wants to look has
    // to use find() or count().
    const auto& info = daw->getTrackInfo (track->itemID);
    EXPECT_EQ (info.kind, DE::audio);
    EXPECT_DOUBLE_EQ (info.loraScale, 1.0);
    EXPECT_EQ (info.lastSeed, -1);
    EXPECT_EQ (daw->trackInfo.count (track->itemID), 1u);
}

TEST_F (DawEngineTest, PredicatesFollowKindTypeAndAuxReturn)
{
    auto* aiTrack = daw->addTrack ("AI", nullptr, DE::aiAudio);
    EXPECT_TRUE (daw->isAudioTrack (aiTrack));
    EXPECT_FALSE (daw->isMidiTrack (aiTrack));

    auto* group = daw->addSubmixGroup ("Drums", nullptr);
    // A group can carry the MIDI kind in its record. hasMidiKind reads just that, while
    // isMidiTrack also asks for the right type of track and so says no.
    daw->getTrackInfo (group->itemID).kind = DE::midi;
    EXPECT_FALSE (daw->isMidiTrack (group));
    EXPECT_FALSE (daw->isAudioTrack (group));
    EXPECT_TRUE (daw->hasMidiKind (group));

    // A MIDI-kind track holding an aux return is an aux track, neither MIDI nor audio.
    auto* odd = daw->addTrack ("Odd", nullptr, DE::midi);
    // The aux return outweighs the kind in the record, which is still MIDI.
    odd->getPluginList().insertPlugin (daw->edit->getPluginCache().createNewPlugin ("auxreturn"), 0);
    EXPECT_TRUE (daw->isAuxTrack (odd));
    EXPECT_FALSE (daw->isMidiTrack (odd));
    EXPECT_FALSE (daw->isAudioTrack (odd));

    EXPECT_FALSE (daw->isAuxTrack (nullptr));
    EXPECT_FALSE (daw->canPasteClipOnto (aiTrack)) << "nothing copied yet";
}

TEST_F (DawEngineTest, SettingsPathsAreEmptyUntilSetAndUnchangedValuesAreNotWritten)
{
    EXPECT_EQ (daw->getCustomNodesDir(), juce::File());
    // A stored empty text must read like a setting that was never made.
    daw->getSettings()->setValue ("customNodesDir", "");
    EXPECT_EQ (daw->getCustomNodesDir(), juce::File());

    const auto settingsFile = configHome().getChildFile ("Tolvan/Tolvan.settings");
    daw->setCustomNodesDir ("/srv/nodes");
    ASSERT_TRUE (settingsFile.existsAsFile());
    EXPECT_EQ (daw->getCustomNodesDir(), juce::File ("/srv/nodes"));

    // Deleting the file makes a write visible: if the second call stored the value again, the file
    // would be back.
    settingsFile.deleteFile();
    daw->setCustomNodesDir ("/srv/nodes");
    EXPECT_FALSE (settingsFile.existsAsFile()) << "the same value must not be written again";

    daw->setOrvexModelPath ("/models/qwen.gguf");
    EXPECT_EQ (daw->getOrvexModelPath(), juce::File ("/models/qwen.gguf"));
}

TEST_F (DawEngineTest, AllowMultiplePluginWindowsIsReadFromSettings)
{
    daw->getSettings()->setValue ("allowMultiplePluginWindows", true);
    // Written to disk now, since the facade created below reads the setting from there when it
    // starts.
    tolvan::SharedSettings::saveNow (*daw->getSettings());
    daw.reset();

    daw = std::make_unique<DawEngine>();
    EXPECT_TRUE (daw->allowMultiplePluginWindows);
}

TEST_F (DawEngineTest, TempoIsClampedLoggedAndPrefixedOntoPrompts)
{
    // Tempos are held between 20 and 300, so 0 becomes 20 and 500 becomes 300. The log gives the
    // tempo in force, not the one asked for.
    daw->setBpm (0.0);
    EXPECT_TRUE (logContains ("Project BPM set to 20.00"));   // the tempo in force, with a clamp warning
    EXPECT_DOUBLE_EQ (daw->getBpm(), 20.0);

    daw->setBpm (500.0);
    EXPECT_TRUE (logContains ("Project BPM set to 300.00"));
    EXPECT_DOUBLE_EQ (daw->getBpm(), 300.0);

    // The prefix uses a whole number, so 127.6 turns into 128.
    daw->setBpm (127.6);
    EXPECT_EQ (daw->prefixPromptWithBpm ("warm synth pads"), "128 BPM, warm synth pads");
    // A prompt that already mentions bpm, in any letter case, is left alone, even without a number
    // beside it.
    for (const auto* prompt : { "house at 124 BPM", "Bpm 90 ballad", "bpm" })
        EXPECT_EQ (daw->prefixPromptWithBpm (prompt), juce::String (prompt));
}

TEST_F (DawEngineTest, EveryOperationWithoutAnEditReturnsItsNeutralValue)
{
    auto* track = daw->addTrack ("Keep", nullptr, DE::audio);
    // Something is on the clipboard now, so the null from pasteChannel below is due to the absent
    // edit and not to an empty clipboard.
    daw->copyChannel (*track);
    // Holds a reference so the track object outlives the edit.
    audio_engine::Track::Ptr keep (track);
    daw->edit.reset();

    EXPECT_EQ (daw->addTrack ("x", nullptr, DE::audio), nullptr);
    EXPECT_EQ (daw->addAuxReturn ("x", -1), nullptr);
    EXPECT_EQ (daw->addSubmixGroup ("x", nullptr), nullptr);
    EXPECT_EQ (daw->groupTracksIntoSubmix ("x", {}), nullptr);
    EXPECT_EQ (daw->pasteChannel (nullptr), nullptr);
    EXPECT_TRUE (daw->getAuxBuses().empty());
    EXPECT_TRUE (daw->getAuxTracks().isEmpty());
    EXPECT_TRUE (daw->getMainMixerTracks().isEmpty());
    EXPECT_TRUE (daw->getSubmixGroups().isEmpty());
    EXPECT_EQ (daw->getTrimPlugin (nullptr), nullptr);
    EXPECT_EQ (daw->getFaderPlugin (nullptr), nullptr);
    EXPECT_EQ (daw->getFaderBoostPlugin (nullptr, true), nullptr);
    EXPECT_EQ (daw->getOrCreateLevelMeter (nullptr), nullptr);
    EXPECT_EQ (daw->getMasterMixBusPlugin(), nullptr);
    EXPECT_FLOAT_EQ (daw->getMasterLoudness (DE::lufsIntegrated), -100.0f);
    EXPECT_FLOAT_EQ (daw->getFaderDb (nullptr), 0.0f);
    EXPECT_DOUBLE_EQ (daw->getBpm(), 120.0);
    // Naming works without an edit: no names are taken, so numbering starts at 1.
    EXPECT_EQ (daw->makeUniqueTrackName ("", DE::midi), "MIDI 1");

    // setBpm logs when there is an edit, so an unchanged count shows that these calls return
    // before doing so.
    const auto entriesBefore = ActivityLog::getInstance().getEntries().size();
    daw->setBpm (90.0);
    daw->ensureMasterChain();
    daw->setFaderDb (nullptr, 3.0f, false);
    daw->setInsertsBypassed (nullptr, true);
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entriesBefore);
}

//==============================================================================
TEST (TrackNaming, FollowsTheNumberingRules)
{
    // An empty base, or one equal to the default apart from case and outer spaces, gets a number
    // from the start: "MIDI 1". Other names stay as they are while free. If taken, a trailing
    // number is dropped and counting starts at 2, so "Guitar 3" becomes "Guitar 2", or "Guitar 4"
    // when 2 is taken as well. "2b" is no number, hence "Take 2b 2". Existing names are compared
    // without case or outer spaces, so "guitar " blocks "Guitar".
    const struct
    {
        const char* base;
        const char* defaultBase;
        juce::StringArray existing;
        const char* expected;
    } cases[] = {
        { "", "Audio", { "Audio 1", "audio 2" }, "Audio 3" },
        { "audio", "Audio", { "Audio 1", "audio 2" }, "Audio 3" },
        { "  AUDIO  ", "Audio", { "Audio 1", "audio 2" }, "Audio 3" },
        { "", "MIDI", {}, "MIDI 1" },
        { "aux", "AUX", { "AUX 1" }, "AUX 2" },
        { "Guitar", "Audio", { "Bass" }, "Guitar" },
        { "Guitar", "Audio", { "guitar " }, "Guitar 2" },
        { "Guitar 3", "Audio", { "Guitar 3" }, "Guitar 2" },
        { "Guitar 3", "Audio", { "Guitar 3", "Guitar 2" }, "Guitar 4" },
        { "Take 2b", "Audio", { "Take 2b" }, "Take 2b 2" },
        { "  Pad  ", "Audio", {}, "Pad" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tolvan::track_naming::makeUnique (c.base, c.defaultBase, c.existing), juce::String (c.expected))
            << "base '" << c.base << "'";
}

TEST (TrackNaming, FallsBackWhenEveryNumberIsTaken)
{
    juce::StringArray taken { "Loop" };
    // Takes "Loop 1" to "Loop 9999" besides "Loop" itself, which uses up the numbers that are
    // tried.
    for (int n = 1; n <= 9999; ++n)
        taken.add ("Loop " + juce::String (n));

    // The search ends instead of running on, and the result is then a name already in use: the
    // base itself, or number 1 for the default base.
    EXPECT_EQ (tolvan::track_naming::makeUnique ("Loop", "Audio", taken), "Loop");
    EXPECT_EQ (tolvan::track_naming::makeUnique ("", "Loop", taken), "Loop 1");
}
} // namespace
