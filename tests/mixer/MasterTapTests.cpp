/*
 * Tests a ring buffer that a writer fills with audio blocks and a reader copies the newest 4096
 * frames from, together with the sample rate and the total frame count. Each written sample
 * encodes its own frame number, so a reader can work out from the total what each position must
 * hold. The tests cover the silent start, a partly filled window, wrapping, mono and empty input,
 * and finally a reader running against a writer on another thread.
 */
#include "mixer/MasterTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Frame k carries k (mod 2^20) on the left and its negation on the right: exact in a float.
float frameValue (uint64_t k) { return (float) (k & 0xfffff); }

// Writes consecutive numbered frames, so callers must pass the running total as firstFrame for the
// values to match the tap's own count. The rate of 44100 differs from the initial 48000, so
// reading it back shows that a write delivered it.
void writeFrames (MasterTap& tap, uint64_t firstFrame, int count, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, count);
    for (int i = 0; i < count; ++i)
    {
        block.setSample (0, i, frameValue (firstFrame + (uint64_t) i));
        if (channels > 1)
            block.setSample (1, i, -frameValue (firstFrame + (uint64_t) i));
    }
    tap.write (block, 0, count, 44100.0);
}

struct Snapshot
{
    // Both arrays start at 1 rather than 0, so expected zeros must have been written by read and
    // cannot be left over from construction.
    std::vector<float> left = std::vector<float> (MasterTap::readFrames, 1.0f);
    std::vector<float> right = std::vector<float> (MasterTap::readFrames, 1.0f);
    double rate = 0.0;
    uint64_t frames = 0;
    int result = -1;

    // Reads in the constructor body, after the members have their initial values; a Snapshot is
    // therefore one complete read.
    explicit Snapshot (const MasterTap& tap) { result = tap.read (left.data(), right.data(), rate, frames); }
};

class MasterTapTest : public ::testing::Test
{
protected:
    std::unique_ptr<MasterTap> tap = std::make_unique<MasterTap>();
};

TEST_F (MasterTapTest, StartsSilentAt48kWithNoFrames)
{
    Snapshot s (*tap);
    EXPECT_EQ (s.result, 4096);
    EXPECT_EQ (s.rate, 48000.0);
    EXPECT_EQ (s.frames, 0u);
    EXPECT_EQ (s.left, std::vector<float> (4096, 0.0f));
    EXPECT_EQ (s.right, std::vector<float> (4096, 0.0f));
}

TEST_F (MasterTapTest, FewFramesEndTheWindowAfterZeros)
{
    // The newest frame sits at the end of the window: 100 frames occupy positions 3996 to 4095,
    // and the 3996 positions before them are zero.
    writeFrames (*tap, 0, 100);
    Snapshot s (*tap);
    EXPECT_EQ (s.frames, 100u);
    EXPECT_EQ (s.rate, 44100.0);
    for (int i = 0; i < 3996; ++i)
        ASSERT_EQ (s.left[(size_t) i], 0.0f);
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ (s.left[(size_t) (3996 + i)], frameValue ((uint64_t) i));
        ASSERT_EQ (s.right[(size_t) (3996 + i)], -frameValue ((uint64_t) i));
    }
}

TEST_F (MasterTapTest, RingIndexWrapsAfterMoreThan32768Frames)
{
    // Blocks of 1000 do not divide 32768, so the block of frames 32000 to 32999 runs over the end
    // of the ring. The window read afterwards starts at frame 40000 - 4096 = 35904.
    for (uint64_t k = 0; k < 40000; k += 1000)
        writeFrames (*tap, k, 1000);
    Snapshot s (*tap);
    EXPECT_EQ (s.frames, 40000u);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (s.left[(size_t) i], frameValue (35904u + (uint64_t) i)) << i;
}

TEST_F (MasterTapTest, MonoBlockFillsBothSides)
{
    // For a mono block the right side must equal the left with the same sign, whereas stereo
    // frames carry the negated value. The ten frames end the window, from position 4086 on.
    writeFrames (*tap, 7, 10, 1);
    Snapshot s (*tap);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (s.right[(size_t) (4086 + i)], frameValue (7u + (uint64_t) i));
}

TEST_F (MasterTapTest, MissingArrayReturnsZeroButStillReportsRateAndCount)
{
    writeFrames (*tap, 0, 50);
    std::vector<float> left (4096, 3.0f);
    double rate = 0.0;
    uint64_t frames = 0;
    // A null array makes the read return 0 and leave the other array alone, which the fill value
    // of 3 reveals.
    EXPECT_EQ (tap->read (left.data(), nullptr, rate, frames), 0);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (frames, 50u);
    EXPECT_EQ (left[0], 3.0f) << "nothing copied";
}

TEST_F (MasterTapTest, EmptyOrChannelLessBlocksWriteNothing)
{
    // Covers both ways of having nothing to write: a frame count without channels, then channels
    // with a frame count of 0.
    juce::AudioBuffer<float> none;
    tap->write (none, 0, 10, 44100.0);
    juce::AudioBuffer<float> block (2, 10);
    tap->write (block, 0, 0, 44100.0);
    EXPECT_EQ (tap->getFramesWritten(), 0u);
}

TEST_F (MasterTapTest, ConcurrentReaderNeverSeesATornOrMisorderedWindow)
{
    std::atomic<bool> stop { false };
    std::thread writer ([this, &stop]
    {
        // Paced like a fast audio device, with odd block sizes so blocks straddle the ring end.
        uint64_t k = 0;
        int block = 37;
        while (! stop.load())
        {
            writeFrames (*tap, k, block);
            k += (uint64_t) block;
            // The sizes run 37, 98, 159 and so on, and stay between 61 and 560 after the first.
            block = block % 500 + 61;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    int reads = 0;
    uint64_t lastFrames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    while (std::chrono::steady_clock::now() < end)
    {
        Snapshot s (*tap);
        // The total may stay the same between two reads but must not go back.
        ASSERT_GE (s.frames, lastFrames);
        lastFrames = s.frames;
        // Until 4096 frames exist, only the end of the window holds written frames, so the check
        // is limited to those.
        const uint64_t count = std::min<uint64_t> (s.frames, 4096);
        for (uint64_t i = 0; i < count; ++i)
        {
            const size_t index = 4096 - count + i;
            // With 10000 frames written, index 0 must hold frame 5904 and index 4095 frame 9999.
            // Any mix of old and new data breaks this sequence.
            const uint64_t k = s.frames - count + i;
            ASSERT_EQ (s.left[index], frameValue (k)) << "frame " << k;
            ASSERT_EQ (s.right[index], -frameValue (k)) << "frame " << k;
        }
        ++reads;
    }

    stop = true;
    writer.join();
    // These two checks keep the test from passing without real work: the reader must have looped,
    // and the writer must have filled more than one window.
    EXPECT_GT (reads, 10);
    EXPECT_GT (lastFrames, 4096u) << "the writer made progress";
}
} // namespace
