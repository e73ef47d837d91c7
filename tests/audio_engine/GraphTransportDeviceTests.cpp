/*
 * Plays edits through a dummy device whose blocks run only on request, so position, captured audio
 * and allocations can be checked after an exact number of samples. A typical test fills the
 * inherited edit, calls startPlaying(), runs blocks, then reads the transport or the captured
 * output. Work done by the message loop or the streaming threads does not advance with the blocks,
 * so tests that depend on it wait with pump(), runUntil() or short sleeps. The last tests create
 * their own DeviceManager to check the internal clock, the saved set-up and the environment
 * variable.
 */
#include "tests/support/AllocationHook.h"
#include "GraphTestSupport.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
// At 48 kHz a block lasts 5.33 ms. The expected positions below are multiples of it.
constexpr int liveBlock = 256;

class LiveDeviceTest : public ManualDeviceTest
{
protected:
    // Ten seconds of capture hold 480000 samples, or 1875 blocks.
    LiveDeviceTest() : ManualDeviceTest (liveBlock, 10.0) {}

    // Content added before this call is in the plan from the first block, because the plan is
    // rebuilt here at once. Later edits go through the coalesced rebuild and need the message loop
    // to run.
    void startPlaying()
    {
        transport().ensureContextAllocated();
        transport().getCurrentPlaybackContext()->rebuildPlanNow();
        transport().play (false);
    }
};

TEST_F (LiveDeviceTest, DummyOnlyOpensTheDummyDevice)
{
    EXPECT_TRUE (devices->isDummyOnly());
    ASSERT_NE (devices->getDummyDevice(), nullptr);
    EXPECT_TRUE (devices->isDeviceOpen());
    EXPECT_EQ (devices->getSampleRate(), graphRate);
    EXPECT_EQ (DeviceManager::findFor (*engine), devices.get());
    EXPECT_FALSE (devices->getSetupFile().existsAsFile());   // a forced set-up is never saved
}

// The second check counts all 13 blocks from the start, 3328 samples or 0.0693 s, so a rounding
// error carried from one call to the next would show.
TEST_F (LiveDeviceTest, PositionAdvancesByExactlyTheBlocksRun)
{
    transport().setPosition (1.0);
    startPlaying();
    device().processBlocks (10);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 1.0 + 10 * liveBlock / graphRate);
    device().processBlocks (3);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 1.0 + 13 * liveBlock / graphRate);
}

TEST_F (LiveDeviceTest, LoopJumpsInsideTheBlock)
{
    transport().setLoopRange ({ 0.1, 0.2 });
    transport().looping = true;
    startPlaying();
    auto blocks = 40;   // 0.2133 s: crosses the loop end once
    device().processBlocks (blocks);
    auto played = (juce::int64) blocks * liveBlock;
    auto loopStart = (juce::int64) (0.1 * graphRate), loopEnd = (juce::int64) (0.2 * graphRate);
    // 40 blocks play 10240 samples. The loop ends at 9600, which is 128 samples into the 38th
    // block, so 640 samples remain after the jump and the position is 4800 + 640 = 5440, or 0.1133
    // s. A jump delayed to the block edge would miss this.
    auto expected = loopStart + (played - loopEnd);
    EXPECT_DOUBLE_EQ (transport().getPosition(), (double) expected / graphRate);

    // Started after the loop end, playback plays on.
    transport().stop (false, false);
    transport().setPosition (0.5);
    transport().play (false);
    device().processBlocks (4);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.5 + 4 * liveBlock / graphRate);
}

TEST_F (LiveDeviceTest, LoopJumpsNeverStarveTheClips)
{
    // A loop longer than the read-ahead ring, so its start has left the ring when the jump comes.
    auto file = writeSignal ("sine.wav", 3.0, sine (1000.0));
    auto* track = addAudioTrack();
    addWave (*track, file, 0.0, 3.0);
    transport().setLoopRange ({ 0.5, 1.7 });
    transport().looping = true;
    transport().setPosition (1.2);
    startPlaying();
    pump (200);   // the streaming threads fill the ring and the audio kept from the loop start

    // Close to a sound card's pace (a block is 5.3 ms): the streaming threads are given the time a
    // device gives them, also on a machine busy with other tests.
    auto blocks = (int) (1.0 * graphRate) / liveBlock;   // across the loop end
    // From 1.2 s the loop end at 1.7 s comes after 93.75 blocks. The 187 blocks therefore go on
    // from 0.5 s to just under 1.0 s.
    for (int i = 0; i < blocks; ++i)
    {
        device().processBlocks (1);
        juce::Thread::sleep (4);
    }
    auto* plan = transport().getCurrentPlaybackContext()->getCurrentPlanForTesting();
    EXPECT_EQ (plan->streamerUnderruns.load(), 0);
    auto& out = device().getCapturedOutput();
    // No block ran before the loop above, so block i of the capture is block i of playback. A full
    // block of the 0.5 sine has an rms near 0.354; losing more than about 28 % of its samples
    // takes it below 0.3, so partial gaps count too.
    int silentBlocks = 0;
    for (int i = 0; i < blocks; ++i)
        if (rms (out, i * liveBlock, (i + 1) * liveBlock) < 0.3)
            ++silentBlocks;
    EXPECT_EQ (silentBlocks, 0);
}

// The steps build on each other: each expected position is the total of blocks run while playing,
// so a step moved or removed changes all the later ones.
TEST_F (LiveDeviceTest, StopKeepsThePositionAndFlagsFollowTheState)
{
    startPlaying();
    EXPECT_TRUE (transport().isPlaying());
    device().processBlocks (5);
    transport().stop (false, false);
    EXPECT_FALSE (transport().isPlaying());
    auto stoppedAt = 5 * liveBlock / graphRate;
    EXPECT_DOUBLE_EQ (transport().getPosition(), stoppedAt);
    device().processBlocks (5);   // stopped, the graph runs but the clock stands
    EXPECT_DOUBLE_EQ (transport().getPosition(), stoppedAt);

    // Playback can also be started by writing the state property, so the transport has to react to
    // the property and not only to its methods.
    transport().transportState.setProperty ("playing", true, nullptr);   // same as play()
    device().processBlocks (1);
    EXPECT_DOUBLE_EQ (transport().getPosition(), stoppedAt + liveBlock / graphRate);

    transport().stop (false, true);   // clearDevices frees the context
    // The position must outlive the context: six played blocks, 0.032 s, are still reported once
    // it is gone.
    EXPECT_EQ (transport().getCurrentPlaybackContext(), nullptr);
    EXPECT_DOUBLE_EQ (transport().getPosition(), stoppedAt + liveBlock / graphRate);

    transport().play (true);   // we send no MMC: nothing starts
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_FALSE (transport().record (false));   // nothing armed
    EXPECT_FALSE (transport().isRecording());
}

TEST_F (LiveDeviceTest, LiveOutputMatchesTheOfflineRender)
{
    auto file = writeSignal ("sine.wav", 2.0, sine (1000.0));
    auto* track = addAudioTrack();
    addWave (*track, file, 0.0, 2.0);
    volumeOf (*track)->setVolumeDb (-6.0f);
    // Rendered before playback starts, from the same edit but with a plan of its own.
    auto offline = render (0.0, 0.5);

    startPlaying();
    auto blocks = (int) (0.5 * graphRate) / liveBlock;
    device().processBlocks (blocks);
    auto& captured = device().getCapturedOutput();
    ASSERT_GE (device().getNumCapturedSamples(), blocks * liveBlock);
    // The render is one block of 24000 samples and the live run is 93 blocks of 256, yet they must
    // agree exactly, so the result may not depend on block size. The 23808 samples compared stay
    // inside both buffers. The right channel carries the negated signal, so swapped channels would
    // show as well.
    EXPECT_EQ (maxDifference (captured, offline, 0, 0, blocks * liveBlock), 0.0f);
    EXPECT_EQ (maxDifference (captured, offline, 1, 0, blocks * liveBlock), 0.0f);
}

TEST_F (LiveDeviceTest, AudioThreadNeverAllocatesWhilePlayingThirtyTwoTracks)
{
    // Without the hook the count would mean nothing, so the test is skipped rather than passed.
    if (! allocation_hook::isAvailable())
        GTEST_SKIP() << "allocation hook replaced by a sanitizer";
    auto file = writeSignal ("sine.wav", 3.0, sine (440.0), 44100.0);   // resampled live
    auto midiTrack = addAudioTrack();
    auto midiClip = midiTrack->insertMIDIClip ("notes", { 0.0, 2.0 });
    for (int i = 0; i < 20; ++i)
        midiClip->getSequence().addNote (60 + i % 12, i * 0.25, 0.2, 100, 0, nullptr);
    // These 31 wave tracks and the MIDI track make the 32.
    for (int i = 0; i < 31; ++i)
    {
        auto* t = addAudioTrack();
        addWave (*t, file, 0.0, 3.0);
        auto* send = dynamic_cast<AuxSendPlugin*> (appendPlugin (*t, "auxsend"));
        send->setGainDb (-12.0f);
        send->setEnabled (true);
    }
    dynamic_cast<AuxReturnPlugin*> (appendPlugin (*midiTrack, "auxreturn"))->setBusNumber (0);
    // The volume moves during the first second, so automation is at work while allocations are
    // counted.
    auto& curve = volumeOf (*midiTrack)->volParam->getCurve();
    curve.addPoint (0.0, 0.2f, 0.0f, nullptr);
    curve.addPoint (1.0, 0.8f, 0.0f, nullptr);

    startPlaying();
    device().processBlocks (4);   // first blocks may settle lazily-built state

    int allocations = 0;
    {
        // Begins only after the settling blocks. The 300 blocks reach about 1.62 s; the jump back
        // to 0.5 s then passes through part of the automation again. The count is copied out so
        // that the check runs after the watch has ended.
        allocation_hook::ScopedAllocationWatch watch;
        device().processBlocks (300);
        transport().setPosition (0.5);   // a jump: streamers restart, notes restart
        device().processBlocks (100);
        allocations = watch.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST_F (LiveDeviceTest, EditsWhilePlayingRebuildThePlanAndMuteNeedsNone)
{
    auto file = writeSignal ("sine.wav", 2.0, sine (1000.0));
    auto* track = addAudioTrack();
    startPlaying();
    auto* context = transport().getCurrentPlaybackContext();
    device().processBlocks (2);
    // Kept only to be compared. The replacement is built while this plan is still current, so the
    // two cannot share an address.
    auto* firstPlan = context->getCurrentPlanForTesting();
    ASSERT_NE (firstPlan, nullptr);

    addWave (*track, file, 0.0, 2.0);   // coalesced rebuild, published once its streamer is filled
    ASSERT_TRUE (runUntil ([&] {
        device().processBlocks (1);
        juce::Thread::sleep (2);   // roughly the device's pace, so the clip is still under the play head
        return context->getCurrentPlanForTesting() != firstPlan;
    }));
    // The clip ends at 2.0 s. A slow wait could carry the play head past it and make the level
    // check below fail for the wrong reason.
    ASSERT_LT (transport().getPosition(), 1.5);
    auto* secondPlan = context->getCurrentPlanForTesting();
    device().processBlocks (8);
    // Only the last four of the eight blocks are measured, which gives the clip four blocks to
    // come in.
    EXPECT_GT (rms (device().getCapturedOutput(), device().getNumCapturedSamples() - 4 * liveBlock, device().getNumCapturedSamples()), 0.3);

    track->setMute (true);
    auto before = device().getNumCapturedSamples();
    device().processBlocks (4);
    // The same plan must still be running, and the output must be exactly zero from the first
    // block after the mute, with no fade left over.
    EXPECT_EQ (context->getCurrentPlanForTesting(), secondPlan);
    EXPECT_EQ (rms (device().getCapturedOutput(), before, device().getNumCapturedSamples()), 0.0);
    pump (30);   // the retired plan is deleted on the message thread
    EXPECT_EQ (context->getNumRetiredPlansPending(), 0);
}

TEST_F (LiveDeviceTest, InstancesAreDeinitialisedWhenTheirLastPlanRetiresAndNotBefore)
{
    auto* track = addAudioTrack();
    // The counted references keep both plugins alive after removal from the track, so their state
    // can still be read. A new track has its volume at index 0 and its meter at index 1.
    Plugin::Ptr meter = track->getPluginList()[1];
    Plugin::Ptr volume = track->getPluginList()[0];
    startPlaying();
    device().processBlocks (2);
    EXPECT_TRUE (meter->isInitialised());

    meter->deleteFromParent();
    auto* context = transport().getCurrentPlaybackContext();
    auto* before = context->getCurrentPlanForTesting();
    // Blocks must keep running here, as the device takes up the new plan while processing.
    ASSERT_TRUE (runUntil ([&] {
        device().processBlocks (1);
        return context->getCurrentPlanForTesting() != before;
    }));
    // The swap alone does not deinitialise the meter. That follows when the old plan is retired,
    // so the test waits for it, up to a second.
    EXPECT_TRUE (runUntil ([&] { return ! meter->isInitialised(); }, 1000));
    EXPECT_TRUE (volume->isInitialised());   // still in the running plan: keeps its state

    // Frees the last plan that uses the volume plugin, which must then be deinitialised although
    // it is still on its track.
    transport().freePlaybackContext();
    EXPECT_FALSE (volume->isInitialised());
}

TEST_F (LiveDeviceTest, AJumpWhilePlayingResumesWithinTensOfMilliseconds)
{
    auto file = writeSignal ("sine.wav", 4.0, sine (1000.0));
    auto* track = addAudioTrack();
    // The clip covers 2 to 4 s and playback starts at 0, so the jump to 3.0 s lands in the middle
    // of audio that has not been played up to.
    addWave (*track, file, 2.0, 2.0);
    startPlaying();
    device().processBlocks (8);
    transport().setPosition (3.0);
    int silentBlocks = 0;
    for (int i = 0; i < 200; ++i)
    {
        // Marks where the next block begins in the capture, so each pass measures just the block
        // it ran.
        auto before = device().getNumCapturedSamples();
        device().processBlocks (1);
        if (rms (device().getCapturedOutput(), before, device().getNumCapturedSamples()) > 0.3)
            break;
        ++silentBlocks;
        juce::Thread::sleep (1);   // the streaming threads run at their own pace here
    }
    // Counts audio time, not the time slept: 18 silent blocks are 0.096 s and pass, 19 are 0.101 s
    // and fail. If sound never returns, the loop ends with 200.
    EXPECT_LT (silentBlocks * liveBlock / graphRate, 0.1);
    EXPECT_GE (transport().getPosition(), 3.0);
}

TEST_F (LiveDeviceTest, DestroyingAPlayingEditStopsItCleanly)
{
    auto file = writeSignal ("sine.wav", 2.0, sine (1000.0));
    auto* track = addAudioTrack();
    addWave (*track, file, 0.0, 2.0);
    startPlaying();
    device().processBlocks (4);
    // Destroyed while playing, with no stop() first. The fixture's destructor allows for the
    // missing edit.
    edit.reset();
    device().processBlocks (4);   // nothing of the edit is reached any more
    // Eight blocks ran in all, four of them after the edit was destroyed. The last two of those,
    // samples 1536 to 2047, must be exactly silent.
    EXPECT_EQ (rms (device().getCapturedOutput(), 8 * liveBlock - 2 * liveBlock, 8 * liveBlock), 0.0);
}

// Uses GraphTest because LiveDeviceTest would already have opened a device on this engine.
TEST_F (GraphTest, WithoutADevicePlayRunsTheSilentInternalClock)
{
    tolvan::test::ScopedEnvironment environment;
    environment.set ("TOLVAN_AUDIO", "dummy");
    DeviceManager devices (*engine);   // never initialised: no device is open
    auto& transport = edit->getTransport();
    transport.play (false);
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_TRUE (devices.isInternalClockRunning());
    EXPECT_FALSE (devices.isDeviceOpen());
    // The internal clock moves on its own, with no blocks to run, so the test waits for a position
    // instead of expecting an exact one.
    EXPECT_TRUE (runUntil ([&] { return transport.getPosition() > 0.05; }, 2000));
    transport.stop (false, false);
    EXPECT_FALSE (devices.isInternalClockRunning());
    auto stoppedAt = transport.getPosition();
    pump (30);
    EXPECT_EQ (transport.getPosition(), stoppedAt);
    // The local manager is destroyed when the test ends, before the fixture's edit, so the context
    // has to be freed here.
    transport.freePlaybackContext();
}

TEST (DeviceManagerSetup, ASecondManagerRestoresTheSavedSetup)
{
    tolvan::test::TempFolder folder;
    tolvan::test::ScopedEnvironment environment;
    // With the variable set to dummy the set-up would be forced, and a forced set-up is never
    // saved.
    environment.unset ("TOLVAN_AUDIO");
    EngineOptions options;
    options.applicationName = "TolvanDeviceTest";
    options.storageFolder = folder.file ("storage");
    // Offers the dummy next to the system devices, so it can be chosen and saved like an ordinary
    // device.
    options.deviceTypes = EngineOptions::DeviceTypes::systemAndDummy;
    Engine engine (std::move (options));
    {
        DeviceManager devices (engine);
        devices.initialise();
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        // The type is switched first so that the set-up read next is the dummy's; then only its
        // rate and buffer size are changed.
        devices.deviceManager.setCurrentAudioDeviceType (DummyAudioIODeviceType::typeName, true);
        setup = devices.deviceManager.getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 128;
        devices.deviceManager.setAudioDeviceSetup (setup, true);
        // The file is written some time after the change, so the message loop runs until the new
        // buffer size appears in it. The first manager is destroyed only after that, and the
        // second then has something to restore.
        ASSERT_TRUE (tolvan::test::runMessageLoopUntil (
            [&] { return devices.getSetupFile().loadFileAsString().contains ("audioDeviceBufferSize=\"128\""); }, 5000))
            << devices.getSetupFile().loadFileAsString() << devices.deviceManager.getCurrentAudioDeviceType();
    }
    DeviceManager restored (engine);
    restored.initialise();
    ASSERT_NE (restored.getDummyDevice(), nullptr);
    EXPECT_EQ (restored.getSampleRate(), 48000.0);
    EXPECT_EQ (restored.getBlockSize(), 128);
}

TEST (DeviceManagerEnvironment, TolvanAudioDummyForcesDummyOnly)
{
    tolvan::test::TempFolder folder;
    EngineOptions options;
    options.applicationName = "TolvanDeviceTest";
    options.storageFolder = folder.file ("storage");
    // Only system devices are asked for, so a dummy-only result can come from nothing but the
    // variable.
    options.deviceTypes = EngineOptions::DeviceTypes::system;
    Engine engine (std::move (options));
    tolvan::test::ScopedEnvironment forceDummy;
    forceDummy.set ("TOLVAN_AUDIO", "dummy");
    DeviceManager devices (engine);
    EXPECT_TRUE (devices.isDummyOnly());
    auto& types = devices.deviceManager.getAvailableDeviceTypes();
    // Asserted, not just expected, because the next line reads the first entry.
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->getTypeName(), DummyAudioIODeviceType::typeName);
}
} // namespace
} // namespace audio_engine::test
