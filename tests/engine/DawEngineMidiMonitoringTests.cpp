/*
 * Plays notes on a virtual MIDI keyboard and judges by the captured output of a Dummy device which
 * tracks sound. Time passes only when a test processes blocks, so a test changes the routing,
 * calls settle() until the running plan has taken it over, sends a note and then reads peaks. The
 * tests share the keyboard, the device and its growing capture through the fixture.
 */
#include "DawEngineInputsTestSupport.h"

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
constexpr int block = 256;
constexpr float silent = 1.0e-6f;

// A virtual keyboard assigned to tracks through the facade, heard on the Dummy device in manual pace.
class MidiMonitoringTest : public DawEngineInputsTest
{
protected:
    MidiMonitoringTest()
    {
        keys = &daw->deviceManager->createVirtualMidiInput ("Test Keys");
        auto config = manualConfig();
        config.blockSize = block;
        // Room for 20 seconds, for example 960000 samples at 48000 Hz, which is more than a test
        // here processes.
        config.outputCaptureSamples = (int) (20 * config.sampleRate);
        device = &reopenDummy (config);
        // context() dereferences the playback context unchecked, so it has to exist before the
        // first settle().
        daw->edit->getTransport().ensureContextAllocated();
    }

    audio_engine::EditPlaybackContext& context() { return *daw->edit->getTransport().getCurrentPlaybackContext(); }

    // Lets every rebuild the facade's changes asked for reach the audio thread: blocks run and the
    // message loop turns until the running plan stays the same.
    void settle()
    {
        auto* plan = context().getCurrentPlanForTesting();
        for (int i = 0; i < 100; ++i)
        {
            pump (20);
            device->processBlocks (1);
            auto* now = context().getCurrentPlanForTesting();
            // The first pass can't end the loop: a rebuild may still wait in the message queue, so
            // the plan has to be the same after two passes in a row.
            if (i > 0 && now == plan)
                return;
            plan = now;
        }
        FAIL() << "the plan keeps changing";
    }

    void noteOn() { keys->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)); }
    void noteOff() { keys->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 60)); }

    // Peak of the next blocks of output on one channel (-1: both).
    float peakOfNext (double seconds, int channel = -1)
    {
        const auto before = device->getNumCapturedSamples();
        // Rounds up to whole blocks: 0.05 s at 48000 Hz is 2400 samples or 9.375 blocks, so 10
        // blocks run.
        device->processBlocks (juce::jmax (1, (int) std::ceil (seconds * device->getCurrentSampleRate() / block)));
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            if (channel < 0 || channel == ch)
                peak = juce::jmax (peak, device->getCapturedOutput().getMagnitude (ch, before, device->getNumCapturedSamples() - before));
        return peak;
    }

    audio_engine::MidiInputDevice* keys = nullptr;
    audio_engine::DummyAudioIODevice* device = nullptr;
};

TEST_F (MidiMonitoringTest, AnAssignedMidiTrackPlaysItsInstrumentUnarmedAndStopped)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    ASSERT_TRUE (daw->assignTrackInput (track, "Test Keys"));
    settle();
    EXPECT_FALSE (daw->isTrackArmed (*track));
    EXPECT_FALSE (daw->edit->getTransport().isPlaying());

    noteOn();
    // Only lets time pass for the attack; the peak is dropped.
    peakOfNext (0.2);
    EXPECT_GT (peakOfNext (0.05), 0.01f) << "the held note sounds";
    noteOff();
    peakOfNext (0.6);
    EXPECT_LT (peakOfNext (0.1), silent) << "and ends after its release";

    // Clearing the input while a key is down releases the note.
    noteOn();
    ASSERT_GT (peakOfNext (0.1), 0.01f);
    // No note-off has been sent, so the silence below has to come from the track losing its input.
    ASSERT_TRUE (daw->assignTrackInput (track, "None"));
    settle();
    peakOfNext (0.6);
    EXPECT_LT (peakOfNext (0.1), silent) << "no note hangs on the track that lost its input";
    noteOff();
}

TEST_F (MidiMonitoringTest, LiveNotesFollowTheTrackToTrackMidiRoute)
{
    auto* keyboard = daw->addTrack ("Keyboard", nullptr, DawEngine::midi);
    auto* layer = daw->addTrack ("Layer", nullptr, DawEngine::midi);
    // Hard left and hard right, so that channel 0 tells of the keyboard track and channel 1 of the
    // layer.
    daw->getFaderPlugin (keyboard)->setPan (-1.0f);
    daw->getFaderPlugin (layer)->setPan (1.0f);
    ASSERT_TRUE (daw->assignTrackInput (keyboard, "Test Keys"));
    ASSERT_TRUE (daw->routeMidiFromTrack (*layer, keyboard));
    settle();
    EXPECT_EQ (daw->getTrackInputName (*layer), "MIDI: Keyboard");

    noteOn();
    peakOfNext (0.2);
    EXPECT_GT (peakOfNext (0.05, 0), 0.01f) << "the keyboard track's own instrument";
    EXPECT_GT (peakOfNext (0.05, 1), 0.01f) << "the routed track's instrument";
    noteOff();
    peakOfNext (0.6);
    EXPECT_LT (peakOfNext (0.1), silent);
}
} // namespace
} // namespace tolvan::test
