#include "GraphTestSupport.h"
#include "audio_engine/playback/ClipStreamer.h"
#include "audio_engine/playback/GraphPlan.h"
#include "audio_engine/playback/ReadAheadPool.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
constexpr int paceBlock = 256;

// Live read-ahead as the playhead moves: which clips hold buffers, and that clip audio is ready where
// the audio thread needs it. Blocks run at about a sound card's pace, so the streaming threads get the
// time a device gives them.
class ClipReadAheadTest : public ManualDeviceTest
{
protected:
    ClipReadAheadTest() : ManualDeviceTest (paceBlock, 12.0) { transport().ensureContextAllocated(); }

    EditPlaybackContext& context() { return *transport().getCurrentPlaybackContext(); }
    const RenderPlan& runningPlan() { return *context().getCurrentPlanForTesting(); }

    // A plan for the edit as it stands, taken by the audio thread.
    void buildAndTakePlan()
    {
        context().rebuildPlanNow();
        device().processBlocks (1);
    }

    bool holdsRing (const Clip& clip)
    {
        auto streamer = streamerOf (clip);
        return streamer != nullptr && streamer->holdsRing();
    }

    bool holdsLoopCache (const Clip& clip)
    {
        auto streamer = streamerOf (clip);
        return streamer != nullptr && streamer->holdsLoopCache();
    }

    // The running plan's streamer of a clip (the clip node on its track that starts where it does).
    std::shared_ptr<ClipStreamer> streamerOf (const Clip& clip)
    {
        if (auto* plan = dynamic_cast<const GraphPlan*> (context().getCurrentPlanForTesting()))
            for (auto& node : plan->nodes)
                if (node->track.get() == clip.getTrack())
                    for (auto& c : node->clips)
                        if (c.start == clip.getPosition().getStart())
                            return c.streamer;
        return {};
    }

    void playPacedUntil (double editTime)
    {
        while (transport().getPosition() < editTime)
        {
            device().processBlocks (1);
            juce::Thread::sleep (4);
        }
    }

    // The streaming threads act on their own: waits (bounded generously) for what they do.
    static bool eventually (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

    int silentBlocksBetween (double from, double to)
    {
        int silent = 0;
        const auto& out = device().getCapturedOutput();
        for (auto s = (int) (from * graphRate); s + paceBlock <= (int) (to * graphRate); s += paceBlock)
            silent += rms (out, s, s + paceBlock) < 0.3 ? 1 : 0;
        return silent;
    }
};

// Two clips one after the other on a track (the second from elsewhere in the file, so with a streamer
// of its own) and one far on: a clip away from the playhead holds no buffer, the second gets its ring
// before the playhead reaches its start, and every block is in time.
TEST_F (ClipReadAheadTest, ClipsGetTheirBuffersAsThePlayheadApproachesAndInTime)
{
    auto file = writeSignal ("sine.wav", 10.0, sine (1000.0));
    auto* track = addAudioTrack();
    Clip::Ptr first = addWave (*track, file, 0.0, 1.5);
    Clip::Ptr next = addWave (*track, file, 1.5, 1.5, 4.0);
    Clip::Ptr far = addWave (*addAudioTrack(), file, 8.0, 1.0);
    buildAndTakePlan();
    ASSERT_NE (streamerOf (*first), streamerOf (*next));
    ASSERT_TRUE (eventually ([&] { return holdsRing (*first); }));
    EXPECT_FALSE (holdsRing (*next));   // 1.5 s away while stopped
    EXPECT_FALSE (holdsRing (*far));

    transport().play (false);
    playPacedUntil (2.5);
    EXPECT_EQ (context().getNumLateClipReads(), 0);
    EXPECT_EQ (silentBlocksBetween (0.1, 2.5), 0);
    EXPECT_TRUE (eventually ([&] { return ! holdsRing (*first); })) << "the playhead has left it";
    EXPECT_FALSE (holdsRing (*far));
}

// The parts of a split clip read through one streamer, which plays on across the cut: in time, and
// sample for sample what the offline render of the parts gives.
TEST_F (ClipReadAheadTest, ThePartsOfASplitClipPlayOnThroughOneStreamer)
{
    auto* track = addAudioTrack();
    Clip::Ptr left = addWave (*track, writeSignal ("sine.wav", 4.0, sine (1000.0)), 0.0, 4.0);
    Clip::Ptr middle = split (*left, 1.0);
    Clip::Ptr right = split (*middle, 1.5);
    const auto offline = render (0.0, 2.5);
    context().rebuildPlanNow();
    transport().play (false);
    device().processBlocks (1);
    ASSERT_NE (streamerOf (*left), nullptr);
    EXPECT_EQ (streamerOf (*left), streamerOf (*middle));
    EXPECT_EQ (streamerOf (*left), streamerOf (*right));
    playPacedUntil (2.5);
    EXPECT_EQ (context().getNumLateClipReads(), 0);
    const auto played = (int) (2.5 * graphRate);
    EXPECT_EQ (maxDifference (device().getCapturedOutput(), offline, 0, 0, played), 0.0f);
    EXPECT_EQ (maxDifference (device().getCapturedOutput(), offline, 1, 0, played), 0.0f);
}

// A clip whose file is missing plays silence and is never late.
TEST_F (ClipReadAheadTest, AClipWithoutItsFileIsNeverLate)
{
    auto file = writeSignal ("gone.wav", 2.0, sine (1000.0));
    addWave (*addAudioTrack(), file, 0.0, 2.0);
    file.deleteFile();
    buildAndTakePlan();
    transport().play (false);
    playPacedUntil (0.5);
    EXPECT_EQ (runningPlan().streamerUnderruns.load(), 0);
}

// Loop 0.5-1.7 s, longer than the ring. A clip that ended before the loop end has given back its
// ring when the jump comes; the audio after the loop start is served from its loop cache, and a clip
// starting just after the loop start from its own. A clip far from the loop start keeps no cache.
TEST_F (ClipReadAheadTest, ALoopJumpIsServedFromTheLoopCache)
{
    auto file = writeSignal ("sine.wav", 10.0, sine (1000.0));
    Clip::Ptr atLoopStart = addWave (*addAudioTrack(), file, 0.3, 0.7);
    Clip::Ptr justAfter = addWave (*addAudioTrack(), file, 0.9, 1.1);
    Clip::Ptr far = addWave (*addAudioTrack(), file, 5.0, 1.0);
    transport().setLoopRange ({ 0.5, 1.7 });
    transport().looping = true;
    transport().setPosition (1.2);
    buildAndTakePlan();
    transport().play (false);
    playPacedUntil (1.6);
    transport().stop (false, false);
    ASSERT_TRUE (eventually ([&] { return ! holdsRing (*atLoopStart) && holdsLoopCache (*atLoopStart); }));
    EXPECT_TRUE (holdsLoopCache (*justAfter));
    EXPECT_FALSE (holdsLoopCache (*far));

    const auto underrunsBefore = runningPlan().streamerUnderruns.load();
    const auto resumedAt = device().getNumCapturedSamples();
    transport().play (false);
    while (device().getNumCapturedSamples() < resumedAt + (int) (0.7 * graphRate))   // over the jump to 1.2 s
    {
        device().processBlocks (1);
        juce::Thread::sleep (4);
    }
    EXPECT_EQ (runningPlan().streamerUnderruns.load(), underrunsBefore);
    const auto jumpedAt = (double) resumedAt / graphRate + 0.1;
    EXPECT_EQ (silentBlocksBetween (jumpedAt, jumpedAt + 0.5), 0);
}

// While two clips play, one is edited so that it needs a streamer of its own: the other plays on
// sample for sample as the offline render has it, from the same streamer.
TEST_F (ClipReadAheadTest, EditingOneClipNeverInterruptsAnother)
{
    Clip::Ptr steady = addWave (*addAudioTrack(), writeSignal ("sine.wav", 4.0, sine (1000.0)), 0.0, 4.0);
    auto* edited = dynamic_cast<AudioClipBase*> (
        addWave (*addAudioTrack(), writeSignal ("silence.wav", 4.0, [] (int, double) { return 0.0f; }), 0.0, 4.0));
    const auto offline = render (0.0, 2.0);
    context().rebuildPlanNow();
    transport().play (false);
    device().processBlocks (1);
    const auto steadyStreamer = streamerOf (*steady);
    const auto editedStreamer = streamerOf (*edited);
    ASSERT_NE (steadyStreamer, editedStreamer);
    playPacedUntil (0.5);
    edited->setSpeedRatio (0.5);
    const auto* before = context().getCurrentPlanForTesting();
    ASSERT_TRUE (runUntil ([&] {   // the rebuild runs on the message thread
        device().processBlocks (1);
        juce::Thread::sleep (4);
        return context().getCurrentPlanForTesting() != before;
    }));
    playPacedUntil (1.9);

    EXPECT_NE (streamerOf (*edited), editedStreamer);
    EXPECT_EQ (streamerOf (*steady), steadyStreamer);
    const auto played = (int) (1.9 * graphRate);
    EXPECT_EQ (maxDifference (device().getCapturedOutput(), offline, 0, 0, played), 0.0f);
    EXPECT_EQ (maxDifference (device().getCapturedOutput(), offline, 1, 0, played), 0.0f);
}

// The buffers of streamers a new plan no longer uses go back to the pool once the old plan retires,
// and all of them when playback ends; the pool keeps only a few spares.
TEST_F (ClipReadAheadTest, ARetiredPlansBuffersAreFreed)
{
    auto& pool = ReadAheadPool::get();
    const auto lentBefore = pool.getNumLent();
    auto file = writeSignal ("sine.wav", 2.0, sine (1000.0));
    juce::Array<AudioClipBase*> clips;
    for (int i = 0; i < 12; ++i)
        clips.add (dynamic_cast<AudioClipBase*> (addWave (*addAudioTrack(), file, 0.0, 1.0, i * 0.01)));   // each its own streamer
    buildAndTakePlan();
    ASSERT_TRUE (eventually ([&] { return pool.getNumLent() == lentBefore + 12; }));
    const auto bytesPerRing = pool.getBytesHeld() / (size_t) (pool.getNumLent() + pool.getNumSpare());

    for (auto* clip : clips)
        clip->setSpeedRatio (0.5);   // every clip a new streamer
    ASSERT_TRUE (runUntil ([&] {
        device().processBlocks (1);
        return context().getNumRetiredPlansPending() == 0 && pool.getNumLent() == lentBefore + 12;
    }));
    EXPECT_LE (pool.getNumSpare(), ReadAheadPool::maxSpares);
    EXPECT_LE (pool.getBytesHeld(), (size_t) (12 + ReadAheadPool::maxSpares) * bytesPerRing);

    transport().freePlaybackContext();
    EXPECT_TRUE (eventually ([&] { return pool.getNumLent() == lentBefore; }));
}
} // namespace
} // namespace audio_engine::test
