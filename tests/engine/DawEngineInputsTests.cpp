/*
 * Checks the engine facade's handling of sample rate, tempo, input names, input assignment, MIDI
 * routes and arming without rendering audio. Most tests call the facade, then compare three
 * things: the return value, the state read back and the text or level of the log. A track's device
 * input and its MIDI route are treated as one setting, so many checks make sure that setting one
 * removes the other and that a refused change leaves both alone.
 */
#include "DawEngineInputsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvan::test
{
namespace
{
using InputsTest = DawEngineInputsTest;

TEST_F (InputsTest, FacadeOpensTheDeviceAndReportsItsRate)
{
    ASSERT_NE (daw->deviceManager, nullptr);
    EXPECT_TRUE (daw->deviceManager->isDeviceOpen());
    EXPECT_EQ (daw->getSampleRate(), daw->deviceManager->getSampleRate());
    EXPECT_TRUE (daw->deviceManager->getDummyDevice() != nullptr);

    // Closes the device underneath the facade, which then has to fall back to 44100 Hz instead of
    // reporting the last open rate.
    daw->deviceManager->deviceManager.closeAudioDevice();
    EXPECT_EQ (daw->getSampleRate(), 44100.0);
}

TEST_F (InputsTest, SampleRateSwitch)
{
    struct Case { double rate; bool switched; juce::String log; int level; };
    // The cases run in order on one engine. The refused rate comes last, so the rate that must
    // survive it is the 96000 Hz set just before.
    const Case cases[] = {
        { 48000.0, true, "Sample rate set to 48000 Hz", ActivityLog::Info },
        { 96000.0, true, "Sample rate set to 96000 Hz", ActivityLog::Info },
        { 12345.0, false, "Sample rate switch failed: the device does not run at 12345 Hz", ActivityLog::Error },
    };
    for (const auto& c : cases)
    {
        const auto before = daw->getSampleRate();
        EXPECT_EQ (daw->setSampleRate (c.rate), c.switched) << c.rate;
        EXPECT_EQ (lastLogLine(), c.log);
        EXPECT_EQ (lastLogLevel(), c.level);
        EXPECT_EQ (daw->getSampleRate(), c.switched ? c.rate : before);
    }
}

TEST_F (InputsTest, TempoOutsideTheEngineRangeLogsTheTempoInForceAndWarns)
{
    struct Case { double request; double inForce; juce::String info; juce::String warning; };
    // The first warning names 0.01 although 0.0 was requested: the request is raised to 0.01
    // before it is compared with the range of 20 to 300. An in-range tempo such as 127.5 passes
    // unchanged and has no warning.
    const Case cases[] = {
        { 0.0, 20.0, "Project BPM set to 20.00", "Requested 0.01 BPM was clamped to 20.00" },
        { 500.0, 300.0, "Project BPM set to 300.00", "Requested 500.00 BPM was clamped to 300.00" },
        { 127.5, 127.5, "Project BPM set to 127.50", {} },
    };
    for (const auto& c : cases)
    {
        // Without this, the warning left by the 500 BPM case would make the 127.5 case fail, as
        // that one expects no "Requested" entry at all.
        ActivityLog::getInstance().clear();
        daw->setBpm (c.request);
        EXPECT_DOUBLE_EQ (daw->getBpm(), c.inForce);
        EXPECT_TRUE (logHas (ActivityLog::Info, c.info)) << c.request;
        if (c.warning.isEmpty())
            EXPECT_FALSE (logHasPrefix (ActivityLog::Warn, "Requested")) << c.request;
        else
            EXPECT_TRUE (logHas (ActivityLog::Warn, c.warning)) << c.request;
    }
}

TEST_F (InputsTest, ATempoThatIsNotANumberChangesNothing)
{
    daw->setBpm (97.0);
    for (const auto bad : { std::nan (""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
    {
        // Cleared on each pass so that every bad value has to produce its own warning.
        ActivityLog::getInstance().clear();
        daw->setBpm (bad);
        EXPECT_DOUBLE_EQ (daw->getBpm(), 97.0);
        EXPECT_TRUE (logHas (ActivityLog::Warn, "Ignored a tempo that is not a number."));
        // Goes past the facade to the tempo object itself, so the old tempo must also survive a
        // caller that does not use setBpm.
        daw->edit->getTempoSequence().getTempo (0)->setBpm (bad, true);
        EXPECT_DOUBLE_EQ (daw->getBpm(), 97.0) << "the engine refuses it too";
    }
}

TEST_F (InputsTest, PromptGetsTheRoundedTempoUnlessItNamesOne)
{
    // 127.6 tells rounding from truncation: 128 is expected, where cutting off the fraction would
    // give 127.
    daw->setBpm (127.6);
    EXPECT_EQ (daw->prefixPromptWithBpm ("warm pads"), "128 BPM, warm pads");
    // The word alone is enough, in any case and at any position; "at bpm 100" has no number in
    // front of it and is still left as it is.
    for (auto prompt : { "slow BPM groove", "90 Bpm", "at bpm 100" })
        EXPECT_EQ (daw->prefixPromptWithBpm (prompt), juce::String (prompt));
}

TEST_F (InputsTest, InputNameListsByDeviceType)
{
    EXPECT_EQ (daw->getAudioInputDeviceNames(), juce::StringArray ({ "In 1-2" }));
    EXPECT_EQ (daw->getMidiInputDeviceNames(), juce::StringArray ({ "All MIDI Ins" }));

    daw->deviceManager->createVirtualMidiInput ("Test Keys");
    auto config = manualConfig();
    // An odd channel count shows the pairing: channels 1 to 4 form two stereo inputs and the fifth
    // is left as a mono one.
    config.numInputs = 5;
    reopenDummy (config);
    EXPECT_EQ (daw->getAudioInputDeviceNames(), juce::StringArray ({ "In 1-2", "In 3-4", "In 5" }));
    EXPECT_EQ (daw->getMidiInputDeviceNames(), juce::StringArray ({ "All MIDI Ins", "Test Keys" }));

    // With no edit loaded, both lists must come back empty, even though the device is still open.
    daw->edit.reset();
    EXPECT_TRUE (daw->getAudioInputDeviceNames().isEmpty());
    EXPECT_TRUE (daw->getMidiInputDeviceNames().isEmpty());
}

TEST_F (InputsTest, InputAssignmentAndMidiRouteShareTheInputName)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::midi);
    auto* b = daw->addTrack ("B", nullptr, DawEngine::midi);

    EXPECT_EQ (daw->getTrackInputName (*a), "None");
    EXPECT_TRUE (daw->routeMidiFromTrack (*a, b));
    EXPECT_EQ (lastLogLine(), "Routed MIDI track 'B' -> A");
    EXPECT_EQ (daw->getTrackInputName (*a), "MIDI: B");

    // A device input replaces the MIDI route, so besides the new name the stored source track id
    // must become invalid.
    EXPECT_TRUE (daw->assignTrackInput (a, "In 1-2"));
    EXPECT_EQ (lastLogLine(), "Assigned input 'In 1-2' -> A");
    EXPECT_EQ (daw->getTrackInputName (*a), "In 1-2");
    EXPECT_FALSE (daw->getTrackInfo (a->itemID).midiSourceTrackId.isValid());

    // A track has one input: choosing another device drops the first.
    EXPECT_TRUE (daw->assignTrackInput (a, "All MIDI Ins"));
    EXPECT_EQ (daw->getTrackInputName (*a), "All MIDI Ins");
    // Looks at the edit's input state directly, because a leftover destination on the first device
    // might not show in the track's input name.
    EXPECT_FALSE (daw->edit->getInputDeviceState().getDestinations ("In 1-2").size() > 0);

    // One undo must bring back the previous input, so replacing an input has to stay within a
    // single undo step.
    daw->edit->getUndoManager().undo();
    EXPECT_EQ (daw->getTrackInputName (*a), "In 1-2");

    for (auto none : { "None", "none", "NONE", "" })
    {
        // Assigned again on each pass, so that every spelling clears a real input and not one
        // already cleared.
        ASSERT_TRUE (daw->assignTrackInput (a, "In 1-2"));
        EXPECT_TRUE (daw->assignTrackInput (a, none));
        EXPECT_EQ (lastLogLine(), "Cleared input on A");
        EXPECT_EQ (daw->getTrackInputName (*a), "None") << none;
    }
}

TEST_F (InputsTest, UnknownInputNameLeavesTheTrackAsItWas)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);
    auto* b = daw->addTrack ("B", nullptr, DawEngine::midi);
    auto* c = daw->addTrack ("C", nullptr, DawEngine::midi);
    ASSERT_TRUE (daw->assignTrackInput (a, "In 1-2"));
    ASSERT_TRUE (daw->routeMidiFromTrack (*c, b));

    struct Case { AudioTrack* track; juce::String expected; };
    // Covers a track with a device input and one with a MIDI route. Both must survive a failed
    // lookup, so the name has to be resolved before the current input is dropped.
    for (const auto& [track, expected] : { Case { a, "In 1-2" }, Case { c, "MIDI: B" } })
        for (auto name : { "in 1-2", "All Midi Ins", "No Such Device" })
        {
            // Device names are matched with case, unlike "None": "in 1-2" does not find "In 1-2".
            EXPECT_FALSE (daw->assignTrackInput (track, name));
            EXPECT_EQ (lastLogLine(), "Input device not found: " + juce::String (name));
            EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
            EXPECT_EQ (daw->getTrackInputName (*track), expected) << name;
        }
}

TEST_F (InputsTest, RoutingEdgeCases)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::midi);
    auto* b = daw->addTrack ("B", nullptr, DawEngine::midi);
    auto* mixBusA = DawEngine::findMixBusPlugin (a->getPluginList());
    auto* mixBusB = DawEngine::findMixBusPlugin (b->getPluginList());
    ASSERT_NE (mixBusA, nullptr);
    ASSERT_NE (mixBusB, nullptr);

    // Adding tracks may write to the log, so it is emptied here to prove that refusing a
    // self-route is silent.
    ActivityLog::getInstance().clear();
    EXPECT_FALSE (daw->routeMidiFromTrack (*a, a));
    EXPECT_FALSE (daw->getTrackInfo (a->itemID).midiSourceTrackId.isValid());
    EXPECT_TRUE (ActivityLog::getInstance().getEntries().empty());

    ASSERT_TRUE (daw->routeMidiFromTrack (*a, b));
    // The destination's plugin stores the source track's id and a slot number, while the source's
    // plugin is marked with its own track as the owner of what it publishes.
    EXPECT_EQ (mixBusA->getMidiSourceTrackId(), b->itemID);
    EXPECT_GE (mixBusA->getMidiSourceSlot(), 0);
    EXPECT_EQ (mixBusB->getMidiOwnerTrackId(), b->itemID);

    ActivityLog::getInstance().clear();
    // A null source clears the route. That counts as success, but it is not logged.
    EXPECT_TRUE (daw->routeMidiFromTrack (*a, nullptr));
    EXPECT_TRUE (ActivityLog::getInstance().getEntries().empty());
    EXPECT_FALSE (daw->getTrackInfo (a->itemID).midiSourceTrackId.isValid());
    EXPECT_FALSE (mixBusA->getMidiSourceTrackId().isValid());
    // -1 means no slot; a live route has a slot of 0 or more.
    EXPECT_EQ (mixBusA->getMidiSourceSlot(), -1);
    EXPECT_EQ (mixBusA->getMidiOwnerTrackId(), a->itemID);   // still publishes its own MIDI
    EXPECT_EQ (daw->getTrackInputName (*a), "None");
}

TEST_F (InputsTest, MidiTracksExcept)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::midi);
    daw->addTrack ("Voice", nullptr, DawEngine::audio);
    auto* b = daw->addTrack ("B", nullptr, DawEngine::midi);
    // "Voice" is missing because it is an audio track, and A because it is the excluded one.
    EXPECT_EQ (daw->getMidiTracksExcept (a), juce::Array<AudioTrack*> ({ b }));
    juce::StringArray names;
    // Null excludes no track, so both MIDI tracks are expected, in the same order as in the edit.
    for (auto* track : daw->getMidiTracksExcept (nullptr))
        names.add (track->getName());
    auto expected = topLevelNames();   // the edit's order
    expected.removeString ("Voice");
    EXPECT_EQ (names, expected);
    // Guards the comparison above, which would also pass if both lists were empty.
    EXPECT_EQ (names.size(), 2);
}

TEST_F (InputsTest, ArmingNeedsAnAssignedInput)
{
    auto* a = daw->addTrack ("A", nullptr, DawEngine::audio);

    // setTrackArmed's result is not used here, so the refusal is read from the armed flag, the
    // warning level and the absence of "A ARMED".
    daw->setTrackArmed (*a, true);
    EXPECT_FALSE (daw->isTrackArmed (*a));
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_FALSE (logContains ("A ARMED"));

    ASSERT_TRUE (daw->assignTrackInput (a, "In 1-2"));
    daw->setTrackArmed (*a, true);
    EXPECT_TRUE (daw->isTrackArmed (*a));
    EXPECT_EQ (lastLogLine(), "A ARMED");
    daw->setTrackArmed (*a, false);
    EXPECT_FALSE (daw->isTrackArmed (*a));
    EXPECT_EQ (lastLogLine(), "A disarmed");
}

TEST_F (InputsTest, RecordingWithNothingArmedRecordsNothing)
{
    daw->addTrack ("A", nullptr, DawEngine::audio);
    // The transport must not start at all, neither recording nor plain playback, when no input is
    // armed.
    daw->toggleRecording();
    EXPECT_FALSE (daw->edit->getTransport().isRecording());
    EXPECT_FALSE (daw->edit->getTransport().isPlaying());
    EXPECT_FALSE (logContains ("Started live audio recording."));
    EXPECT_EQ (lastLogLine(), "Nothing to record: no armed input.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
}
} // namespace
} // namespace tolvan::test
