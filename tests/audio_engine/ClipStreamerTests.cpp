#include "GraphTestSupport.h"
#include "audio_engine/playback/ClipStreamer.h"

#include <gtest/gtest.h>

#include <thread>

namespace audio_engine::test
{
namespace
{
class ClipStreamerTest : public GraphTest
{
protected:
    juce::AudioFormatManager formats;

    ClipStreamerTest() { formats.registerBasicFormats(); }

    std::shared_ptr<ClipStreamer> liveStreamer (const juce::File& file)
    {
        ClipStreamSettings settings;
        settings.clipID = 1;
        settings.file = file;
        settings.outputRate = graphRate;
        auto streamer = std::make_shared<ClipStreamer> (settings, formats);
        ClipStreamer::registerForStreaming (streamer);
        return streamer;
    }

    static bool waitUntilReady (const ClipStreamer& streamer, juce::int64 sample)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (! streamer.isReadyFor (sample))
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// The audio thread reads small blocks as fast as the streaming thread fills the ring, so the thread
// moves the ring's start (to refill it) while reads are under way: a read of audio the ring holds
// never fails, and what it returns is the file's audio.
TEST_F (ClipStreamerTest, ReadsOfReadyAudioNeverFailWhileTheRingRefills)
{
    const auto signal = sine (440.0);
    auto streamer = liveStreamer (writeSignal ("sine.wav", 22.0, signal));
    streamer->prepareFor (0);
    ASSERT_TRUE (waitUntilReady (*streamer, 0));
    ASSERT_TRUE (streamer->isValid());   // known once the streaming thread has opened the file

    constexpr int block = 64;
    const int total = (int) (20.0 * graphRate);   // some 230 refills of the ring
    juce::AudioBuffer<float> played (2, total);
    played.clear();
    int failedReads = 0;

    // Only reads in the loop, so they overlap the streaming thread's refills as often as they can.
    for (int start = 0; start + block <= total; start += block)
    {
        ASSERT_TRUE (waitUntilReady (*streamer, start)) << "at sample " << start;
        if (! streamer->read (start, played.getWritePointer (0, start), played.getWritePointer (1, start), block))
            ++failedReads;
    }

    float worstError = 0.0f;
    for (int i = 0; i < total; ++i)
        worstError = juce::jmax (worstError, std::abs (played.getSample (0, i) - signal (i, graphRate)),
                                 std::abs (played.getSample (1, i) + signal (i, graphRate)));
    EXPECT_EQ (failedReads, 0);
    EXPECT_LT (worstError, 1.0e-6f);
}
} // namespace
} // namespace audio_engine::test
