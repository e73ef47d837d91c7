/*
 * Plays a virtual MIDI keyboard into tracks and listens to what comes out. Messages are handed
 * straight to the input device, blocks run only when a test asks for them, and levels are read
 * from the captured output, so a check covers just the blocks it ran. The fixture assigns the
 * input to a track and rebuilds the playback plan; the tests then start, stop, jump, mute or
 * reroute with a key down and expect the note neither to hang nor to be cut without cause. A
 * counting plugin shows the messages themselves, and the last test watches for heap allocations.
 */
#include "tests/support/AllocationHook.h"
#include "tests/audio_engine/GraphTestSupport.h"

#include "mixer/DoublePrecisionMixBusPlugin.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace audio_engine::test
{
namespace
{
constexpr int monitorBlock = 256;
// 1.0e-6 is -120 dB relative to full scale, and a peak below it counts as silence.
constexpr float silent = 1.0e-6f;

// Counts what reaches its place in a chain (audio thread writes, the test reads between blocks).
class NoteCounterPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "test_note_counter" };
    using Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}

    // Only counts: audio and MIDI go on unaltered. A block may come without a MIDI buffer, hence
    // the null check. All-notes-off is a flag of the whole buffer, so it adds at most one per
    // block.
    void applyToBuffer (const PluginRenderContext& c) override
    {
        if (c.bufferForMidiMessages == nullptr)
            return;
        allNotesOffs += c.bufferForMidiMessages->isAllNotesOff ? 1 : 0;
        for (auto& m : *c.bufferForMidiMessages)
        {
            noteOns += m.message.isNoteOn() ? 1 : 0;
            noteOffs += m.message.isNoteOff() ? 1 : 0;
        }
    }

    int noteOns = 0, noteOffs = 0, allNotesOffs = 0;
};

// A virtual MIDI input played into tracks of an edit on the Dummy device in manual pace: blocks run
// only when the test asks, and the test's calls stand in for the MIDI thread.
class LiveMidiMonitoringTest : public ManualDeviceTest
{
protected:
    LiveMidiMonitoringTest() : ManualDeviceTest (monitorBlock, 20.0)
    {
        keys = &devices->createVirtualMidiInput ("Test Keys");
        // context() dereferences the current playback context without a check, so one has to exist
        // before the first test body runs.
        transport().ensureContextAllocated();
    }

    EditPlaybackContext& context() { return *transport().getCurrentPlaybackContext(); }

    AudioTrack* addSynthTrack()
    {
        auto* track = addAudioTrack();
        // Index 0 puts the synth ahead of the plugins the track starts with. The panning test
        // relies on this when it takes the volume and pan plugin from index 1.
        track->getPluginList().insertPlugin (edit->getPluginCache().createNewPlugin ("4osc"), 0);
        return track;
    }

    InputDeviceInstance& keysInstance()
    {
        for (auto* instance : context().getAllInputs())
            if (&instance->getInputDevice() == keys)
                return *instance;
        // Throwing ends the test with a message, where a null pointer would crash in the caller.
        throw std::runtime_error ("the virtual input has no instance");
    }

    void assignKeys (Track& track)
    {
        // The index is the current number of targets, so a new track is added after the earlier
        // ones, which stay assigned. Rebuilding at once lets the very next block run with the new
        // target.
        keysInstance().setTarget (track.itemID, false, nullptr, keysInstance().getTargets().size());
        context().rebuildPlanNow();
    }

    void send (const juce::MidiMessage& m) { keys->handleIncomingMidiMessage (nullptr, m); }
    void noteOn (int note = 60) { send (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)); }
    void noteOff (int note = 60) { send (juce::MidiMessage::noteOff (1, note)); }

    // Peak level of the next blocks of output, per channel (0 = left, 1 = right, -1 = both).
    float peakOfNext (double seconds, int channel = -1)
    {
        // Remembered before running, so the peak covers only what this call captures. As the call
        // advances the device in any case, tests also use it just to let time pass.
        auto before = device().getNumCapturedSamples();
        // Rounded up to whole blocks, at least one: 0.05 s at 48 kHz would be 2400 samples or 9.4
        // blocks, so 10 run.
        device().processBlocks (juce::jmax (1, (int) std::ceil (seconds * graphRate / monitorBlock)));
        auto& out = device().getCapturedOutput();
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            if (channel < 0 || channel == ch)
                peak = juce::jmax (peak, out.getMagnitude (ch, before, device().getNumCapturedSamples() - before));
        return peak;
    }

    // Blocks until a plan rebuilt after a change of the edit is running.
    void runUntilANewPlanRuns()
    {
        // To be called right after the change. If the new plan were already in place when this
        // pointer is taken, the loop would wait for yet another one.
        auto* plan = context().getCurrentPlanForTesting();
        ASSERT_TRUE (runUntil ([&] {
            device().processBlocks (1);
            return context().getCurrentPlanForTesting() != plan;
        }));
    }

    MidiInputDevice* keys = nullptr;
};

//==============================================================================
class MonitoringWithTransport : public LiveMidiMonitoringTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (MonitoringWithTransport, AHeldNoteSoundsUntilReleasedAndItsTailRingsOut)
{
    auto* track = addSynthTrack();
    assignKeys (*track);
    if (GetParam())
        transport().play (false);

    EXPECT_LT (peakOfNext (0.05), silent);

    noteOn();
    EXPECT_GT (peakOfNext (0.02), 0.01f) << "the note sounds within the next blocks";
    peakOfNext (0.5);
    EXPECT_GT (peakOfNext (0.05), 0.05f) << "and keeps sounding while held";

    noteOff();
    EXPECT_GT (peakOfNext (0.05), 0.01f) << "the release tail (0.3 s) rings";
    peakOfNext (0.3);
    EXPECT_LT (peakOfNext (0.2), silent) << "silence once the tail has ended";

    EXPECT_EQ (transport().isPlaying(), GetParam());
    if (GetParam())
    {
        // The windows above add up to 1.17 s, each rounded up to whole blocks, so a transport that
        // really ran is past 1.0.
        EXPECT_GT (transport().getPosition(), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P (StoppedAndPlaying, MonitoringWithTransport, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? std::string ("Playing") : std::string ("Stopped"); });

TEST_F (LiveMidiMonitoringTest, OnlyTheTargetTracksChainHearsTheInput)
{
    auto* synth = addSynthTrack();
    auto* target = addAudioTrack();   // no instrument: its chain turns notes into nothing
    assignKeys (*target);

    noteOn();
    EXPECT_LT (peakOfNext (0.2), silent) << "an unassigned instrument track stays silent";
    noteOff();

    assignKeys (*synth);
    noteOn (64);
    EXPECT_GT (peakOfNext (0.2), 0.05f);
    noteOff (64);
}

TEST_F (LiveMidiMonitoringTest, TwoTargetTracksBothSound)
{
    auto* left = addSynthTrack();
    auto* right = addSynthTrack();
    // Hard left and hard right let the stereo output tell which track sounds.
    dynamic_cast<VolumeAndPanPlugin*> (left->getPluginList()[1])->setPan (-1.0f);
    dynamic_cast<VolumeAndPanPlugin*> (right->getPluginList()[1])->setPan (1.0f);

    assignKeys (*left);
    noteOn();
    EXPECT_GT (peakOfNext (0.2, 0), 0.05f);
    EXPECT_LT (peakOfNext (0.2, 1), silent) << "the panned tracks really are apart";
    noteOff();
    peakOfNext (0.6);

    assignKeys (*right);
    ASSERT_EQ (keysInstance().getTargets().size(), 2);
    noteOn();
    EXPECT_GT (peakOfNext (0.2, 0), 0.05f);
    EXPECT_GT (peakOfNext (0.2, 1), 0.05f);
    noteOff();
    peakOfNext (0.6);
    EXPECT_LT (peakOfNext (0.2), silent);
}

TEST_F (LiveMidiMonitoringTest, AMutedTargetTakesNoLiveNotes)
{
    auto* track = addSynthTrack();
    assignKeys (*track);
    track->setMute (true);

    noteOn();
    EXPECT_LT (peakOfNext (0.1), silent);
    // The key is still down here. Its note-on met a muted track, so there is nothing to resume and
    // only the next press may sound.
    track->setMute (false);
    EXPECT_LT (peakOfNext (0.2), silent) << "a note pressed while muted does not start on unmute";
    noteOff();

    noteOn (67);
    EXPECT_GT (peakOfNext (0.1), 0.05f);
    noteOff (67);
}

// What the chain is sent for one held note: one note-on however long it is held, an all-notes-off
// and a restart at each jump, the stop's all-notes-off, and the one note-off of the key.
TEST_F (LiveMidiMonitoringTest, AHeldNoteReachesTheChainOnceAndIsRestartedOnlyByJumps)
{
    engine->getPluginManager().createBuiltInType<NoteCounterPlugin>();
    auto* track = addAudioTrack();
    auto* counter = dynamic_cast<NoteCounterPlugin*> (
        track->getPluginList().insertPlugin (edit->getPluginCache().createNewPlugin (NoteCounterPlugin::xmlTypeName), 0));
    ASSERT_NE (counter, nullptr);
    assignKeys (*track);

    noteOn();
    device().processBlocks (50);   // stopped
    EXPECT_EQ (counter->noteOns, 1);
    EXPECT_EQ (counter->allNotesOffs, 0) << "stopped blocks are no jumps";

    transport().play (false);
    device().processBlocks (50);
    // The key went down before playback, so the start sends an all-notes-off and then the held
    // note again: two note-ons, one all-notes-off.
    EXPECT_EQ (counter->noteOns, 2) << "restarted where playback starts";
    EXPECT_EQ (counter->allNotesOffs, 1);

    transport().setPosition (3.0);
    device().processBlocks (10);
    EXPECT_EQ (counter->noteOns, 3);
    EXPECT_EQ (counter->allNotesOffs, 2);

    transport().stop (false, false);
    device().processBlocks (10);
    transport().play (false);
    device().processBlocks (10);
    // The stop brings the third all-notes-off and drops the held note. The new start brings the
    // fourth but finds nothing to restart, so the note-ons stay at 3.
    EXPECT_EQ (counter->noteOns, 3) << "stopping forgets held notes";
    EXPECT_EQ (counter->allNotesOffs, 4);

    noteOff();
    device().processBlocks (10);
    EXPECT_EQ (counter->noteOffs, 1);
}

//==============================================================================
// A note is held, something happens to the graph, and the note must neither hang nor be cut for no
// reason: expectations for the time the key is still down after the change, then after release.
struct HeldNoteCase
{
    const char* name;
    bool playing;
    // Takes the base fixture because the derived one is declared further down; the functions there
    // cast back to their own type.
    std::function<void (LiveMidiMonitoringTest&, AudioTrack&)> change;
    bool soundsWhileStillHeld;
};

class HeldNoteThroughAChange : public LiveMidiMonitoringTest, public ::testing::WithParamInterface<HeldNoteCase>
{
public:
    static void removeTarget (LiveMidiMonitoringTest& t, AudioTrack& track)
    {
        // The cast holds because these functions run only from this suite's TEST_P. It is also
        // needed for access: a derived class reaches protected members such as keysInstance() only
        // through its own type, not through a reference to the base.
        auto& self = static_cast<HeldNoteThroughAChange&> (t);
        self.keysInstance().removeTarget (track.itemID, nullptr);
        self.runUntilANewPlanRuns();
    }

    static void retarget (LiveMidiMonitoringTest& t, AudioTrack& track)
    {
        auto& self = static_cast<HeldNoteThroughAChange&> (t);
        // The new track has no instrument, so once the input has moved, nothing may sound.
        auto* other = self.addAudioTrack();
        self.keysInstance().setTarget (other->itemID, false, nullptr);
        self.keysInstance().removeTarget (track.itemID, nullptr);   // one rebuild for both changes
        self.runUntilANewPlanRuns();
    }

    static void rebuildForAnotherReason (LiveMidiMonitoringTest& t, AudioTrack&)
    {
        auto& self = static_cast<HeldNoteThroughAChange&> (t);
        self.addAudioTrack();
        self.runUntilANewPlanRuns();
    }

    static void stop (LiveMidiMonitoringTest& t, AudioTrack&) { static_cast<HeldNoteThroughAChange&> (t).transport().stop (false, false); }
    static void seek (LiveMidiMonitoringTest& t, AudioTrack&) { static_cast<HeldNoteThroughAChange&> (t).transport().setPosition (5.0); }
    static void play (LiveMidiMonitoringTest& t, AudioTrack&) { static_cast<HeldNoteThroughAChange&> (t).transport().play (false); }

    static void muteAndUnmute (LiveMidiMonitoringTest& t, AudioTrack& track)
    {
        track.setMute (true);
        // Blocks run between the two calls; without them the mute could be undone before any block
        // had seen it.
        static_cast<HeldNoteThroughAChange&> (t).peakOfNext (0.05);
        track.setMute (false);
    }

    static void loopAround (LiveMidiMonitoringTest& t, AudioTrack&)
    {
        auto& self = static_cast<HeldNoteThroughAChange&> (t);
        // Playback has run for 0.1 s by now, so the loop end at 0.3 s comes about 0.2 s into the
        // 0.35 s that follow.
        self.transport().setLoopRange ({ 0.0, 0.3 });   // the play head is inside it
        self.transport().looping = true;
        self.peakOfNext (0.35);
    }
};

TEST_P (HeldNoteThroughAChange, NoNoteHangsAndNoneIsCutWithoutCause)
{
    auto& testCase = GetParam();
    auto* track = addSynthTrack();
    assignKeys (*track);
    if (testCase.playing)
        transport().play (false);

    noteOn();
    ASSERT_GT (peakOfNext (0.1), 0.05f);

    testCase.change (*this, *track);
    peakOfNext (0.6);   // longer than the release tail
    const auto whileHeld = peakOfNext (0.1);
    if (testCase.soundsWhileStillHeld)
        EXPECT_GT (whileHeld, 0.05f) << "the held note goes on";
    else
        EXPECT_LT (whileHeld, silent) << "the held note was released";

    // Sent in every case, even where the change has already ended the note, so a late note-off
    // must not leave anything sounding either.
    noteOff();
    peakOfNext (0.6);
    EXPECT_LT (peakOfNext (0.1), silent) << "nothing hangs after the key is up";
}

// Removing the target, moving the input, stopping and muting end the note for good. A rebuild that
// keeps the assignment, a start, a jump and a loop let it go on, the last three by restarting it.
INSTANTIATE_TEST_SUITE_P (
    Changes, HeldNoteThroughAChange,
    ::testing::Values (HeldNoteCase { "TargetRemovedWhileStopped", false, HeldNoteThroughAChange::removeTarget, false },
                       HeldNoteCase { "TargetRemovedWhilePlaying", true, HeldNoteThroughAChange::removeTarget, false },
                       HeldNoteCase { "InputMovedToAnotherTrack", false, HeldNoteThroughAChange::retarget, false },
                       HeldNoteCase { "PlanRebuiltForAnotherReason", false, HeldNoteThroughAChange::rebuildForAnotherReason, true },
                       HeldNoteCase { "TransportStopped", true, HeldNoteThroughAChange::stop, false },
                       HeldNoteCase { "JumpWhilePlaying", true, HeldNoteThroughAChange::seek, true },
                       HeldNoteCase { "PlayStarted", false, HeldNoteThroughAChange::play, true },
                       HeldNoteCase { "LoopJumps", true, HeldNoteThroughAChange::loopAround, true },
                       HeldNoteCase { "MutedAndUnmuted", false, HeldNoteThroughAChange::muteAndUnmute, false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The track's MIDI, live notes included, reaches the program's track-to-track route as clip notes do.
TEST_F (LiveMidiMonitoringTest, LiveNotesFollowTheTrackToTrackMidiRoute)
{
    engine->getPluginManager().createBuiltInType<DoublePrecisionMixBusPlugin>();
    auto insertMixBus = [this] (Track& track) {
        // Index 0 again: on the synth track the bus lands ahead of the synth, so notes that arrive
        // over the route still pass through the instrument.
        auto plugin = edit->getPluginCache().createNewPlugin (DoublePrecisionMixBusPlugin::xmlTypeName);
        return dynamic_cast<DoublePrecisionMixBusPlugin*> (track.getPluginList().insertPlugin (plugin, 0));
    };

    auto* keyboardTrack = addAudioTrack();   // no instrument of its own
    auto* synth = addSynthTrack();
    auto* sourceBus = insertMixBus (*keyboardTrack);
    auto* destinationBus = insertMixBus (*synth);
    // Each bus declares the track that owns it, and the destination then names the keyboard track
    // as its source. Only that track is assigned to the keys and it has no instrument, so any
    // sound proves that the notes took the route.
    ASSERT_GE (setMidiRouteOwner (*sourceBus, keyboardTrack->itemID), 0);
    ASSERT_GE (setMidiRouteOwner (*destinationBus, synth->itemID), 0);
    ASSERT_GE (setMidiRouteSource (*destinationBus, keyboardTrack->itemID), 0);
    assignKeys (*keyboardTrack);

    noteOn();
    EXPECT_GT (peakOfNext (0.2), 0.05f);
    noteOff();
    peakOfNext (0.6);
    EXPECT_LT (peakOfNext (0.1), silent);
}

//==============================================================================
TEST_F (LiveMidiMonitoringTest, AudioThreadNeverAllocatesWhileNotesStreamIn)
{
    if (! allocation_hook::isAvailable())
        GTEST_SKIP() << "allocation hook replaced by a sanitizer";

    auto* first = addSynthTrack();
    auto* second = addSynthTrack();
    auto clip = first->insertMIDIClip ("notes", { 0.0, 2.0 });
    for (int i = 0; i < 8; ++i)
        clip->getSequence().addNote (48 + i, i * 0.5, 0.4, 90, 0, nullptr);
    assignKeys (*first);
    assignKeys (*second);
    transport().setLoopRange ({ 0.0, 1.0 });
    transport().looping = true;
    device().processBlocks (4);   // the first blocks may settle lazily built state

    int allocations = 0;
    for (int block = 0; block < 1000; ++block)
    {
        // Playing lasts from block 300 to 700. Those 400 blocks of 256 are over 2 s at 44.1 or 48
        // kHz, so the 1 s loop wraps twice.
        if (block == 300)
            transport().play (false);
        if (block == 700)
            transport().stop (false, false);
        // This hits blocks 100, 350, 600 and 850: two rebuilds while stopped and two while
        // playing.
        if (block % 250 == 100)
            context().rebuildPlanNow();   // message thread: a swap with held notes follows

        // Opened after the transport calls and the rebuild, which may allocate, so only the
        // incoming messages and the block itself are counted.
        allocation_hook::ScopedAllocationWatch watch;
        auto note = 40 + block % 40;
        noteOn (note);
        send (juce::MidiMessage::pitchWheel (1, 8192 + block % 100));
        // Each of the 40 notes is struck every 40 blocks but lifted only every 120, so keys are
        // struck again while still down and many are held at a rebuild.
        if (block % 3 == 0)
            noteOff (40 + (block + 20) % 40);
        device().processBlocks (1);
        allocations += watch.count();
    }
    EXPECT_EQ (allocations, 0);
    // A count of zero would mean little if messages had been thrown away on the way, so both drop
    // counters must be 0 as well.
    EXPECT_EQ (keys->getNumDroppedMessages(), 0);
    EXPECT_EQ (context().getNumDroppedLiveMidiMessages(), 0);
}
} // namespace
} // namespace audio_engine::test
