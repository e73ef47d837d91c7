/*
 * Drives MixBusProcessor directly, with no engine or plug-in around it, and checks what it does to
 * samples, to the master tap and to MIDI. The gain tests push seeded noise through processAudio,
 * which works in place, and compare the block with a copy taken beforehand. The master tests read
 * back the loudness values and a MasterTap after processing, and the MIDI test joins two
 * processors through one route table. Wherever audio is processed, prepare comes first, because it
 * fixes the sample rate.
 */
#include "MixerTestSignals.h"

#include "mixer/MixBusProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using namespace mixer_test;

// The same seed gives the same block, so a failure can be repeated. The generator state runs on
// from one channel to the next, which makes the channels differ.
juce::AudioBuffer<float> noiseBlock (int channels, int samples, uint32_t seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    uint32_t state = seed;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits give 0 to 2^24 - 1; dividing by 2^23 and subtracting 1 maps them to
            // [-1, 1). Such values fit a float exactly, so the cast does not round.
            buffer.setSample (ch, i, (float) ((double) (state >> 8) / (double) (1u << 23) - 1.0));
        }
    return buffer;
}

// Compares bytes, not values: == would accept -0.0 for 0.0 and would reject a NaN that came
// through unchanged.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

class MixBusTrim : public ::testing::TestWithParam<float> {};

TEST_P (MixBusTrim, MatchesADoublePrecisionReferenceBitForBit)
{
    const float gainDb = GetParam();
    MixBusProcessor bus;
    bus.prepare (48000.0, 256);

    // A block larger than the prepared size and more than two channels still goes through exactly.
    for (int blockSize : { 64, 256, 1000 })
    {
        auto block = noiseBlock (3, blockSize, 17u + (uint32_t) blockSize);
        const auto original = block;
        bus.processAudio (block, 0, blockSize, gainDb);

        // The gain and the product stay in double and are rounded to float once, at the end. A
        // float gain would round twice and could miss the last bit.
        const double gain = std::pow (10.0, (double) gainDb / 20.0);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float expected = (float) (gain * (double) original.getSample (ch, i));
                ASSERT_EQ (std::memcmp (&expected, block.getReadPointer (ch) + i, sizeof (float)), 0)
                    << "gain " << gainDb << " ch " << ch << " sample " << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (Gains, MixBusTrim, ::testing::Values (-24.0f, -6.0f, -0.1f, 0.5f, 6.0f, 24.0f));

TEST (MixBusProcessor, TrimBelowOneMillionthOfADecibelIsBitTransparent)
{
    MixBusProcessor bus;
    bus.prepare (48000.0, 512);
    // At 0.0000009 dB the gain is about 1 + 1.04e-7, more than half a float step for a sample of
    // any size. Multiplying would therefore alter samples, so equality here means that the
    // multiplication is skipped.
    for (float gainDb : { 0.0f, 0.0000009f, -0.0000009f })
    {
        auto block = noiseBlock (2, 512, 5u);
        const auto original = block;
        bus.processAudio (block, 0, 512, gainDb);
        EXPECT_TRUE (bitIdentical (block, original)) << gainDb;
    }
}

TEST (MixBusProcessor, TrimTouchesOnlyTheContextRange)
{
    MixBusProcessor bus;
    bus.prepare (48000.0, 512);
    auto block = noiseBlock (2, 300, 9u);
    const auto original = block;
    bus.processAudio (block, 100, 100, 6.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
        {
            const bool inside = i >= 100 && i < 200;
            if (inside)
                EXPECT_NE (block.getSample (ch, i), original.getSample (ch, i));
            else
                EXPECT_EQ (block.getSample (ch, i), original.getSample (ch, i)) << i;
        }
}

TEST (MixBusProcessor, DeclickRunsBeforeTheTrim)
{
    MixBusProcessor bus;
    bus.prepare (48000.0, 512);
    // At 48 kHz the 1.0 ms hold is 48 samples. The fade out covers 0 to 31, the hold 32 to 79 and
    // the fade in 80 to 111, so sample 31 is the first full zero, 60 lies in the hold and 150 is
    // past the envelope.
    bus.armDeclickEnvelope (0.0f, 1.0f, 0.0f); // 32 out, 48 hold, 32 in

    juce::AudioBuffer<float> block (2, 200);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 200);
    bus.processAudio (block, 0, 200, 6.0f);

    const double gain = std::pow (10.0, 6.0 / 20.0);
    EXPECT_EQ (block.getSample (0, 31), 0.0f);
    EXPECT_EQ (block.getSample (1, 60), 0.0f);
    EXPECT_EQ (block.getSample (0, 150), (float) (gain * 0.5));
}

TEST (MixBusProcessor, OnlyTheMasterInstanceMeasuresAndFeedsTheTap)
{
    // Declared before the processor that is given a reference to it, so it is destroyed after it.
    auto tap = std::make_unique<MasterTap>();
    MixBusProcessor bus;
    bus.setMasterTap (*tap);
    bus.prepare (48000.0, 4800);

    auto signal = toBuffer (stereoSine (997.0, 0.0, 0.5, 48000.0));
    auto copy = signal;
    bus.processAudio (copy, 0, copy.getNumSamples(), 0.0f);
    EXPECT_EQ (tap->getFramesWritten(), 0u);
    EXPECT_EQ (bus.getLoudness().momentaryLufs.load(), -100.0f);

    bus.setMasterBus (true);
    copy = signal;
    bus.processAudio (copy, 0, copy.getNumSamples(), -6.0f);
    EXPECT_EQ (tap->getFramesWritten(), (uint64_t) signal.getNumSamples());
    // The same signal without a trim would read about 0 LUFS, so -6 shows that the meter sits
    // behind the gain.
    EXPECT_NEAR (bus.getLoudness().momentaryLufs.load(), -6.0f, 0.05f) << "measured after the trim";

    std::vector<float> left (4096), right (4096);
    double rate = 0.0;
    uint64_t frames = 0;
    tap->read (left.data(), right.data(), rate, frames);
    // The read fills the arrays with the newest 4096 frames, oldest first, so the last element is
    // the last sample processed.
    EXPECT_EQ (left.back(), copy.getSample (0, copy.getNumSamples() - 1)) << "the tap sees the trimmed block";
}

TEST (MixBusProcessor, LowSampleRateIsRaisedForTheTapAndTheMeter)
{
    auto tap = std::make_unique<MasterTap>();
    MixBusProcessor bus;
    bus.setMasterTap (*tap);
    bus.setMasterBus (true);
    bus.prepare (4000.0, 128);
    EXPECT_EQ (bus.getSampleRate(), 8000.0);
    // 800 frames are 100 ms at the raised rate of 8000 Hz; the requested 4000 Hz would have given
    // 400.
    EXPECT_EQ (bus.getLoudness().getBlockSize(), 800);

    juce::AudioBuffer<float> block (1, 64);
    block.clear();
    bus.processAudio (block, 0, 64, 0.0f);
    std::vector<float> left (4096), right (4096);
    double rate = 0.0;
    uint64_t frames = 0;
    tap->read (left.data(), right.data(), rate, frames);
    EXPECT_EQ (rate, 8000.0);
}

TEST (MixBusProcessor, RoutesMidiWithoutAnAudioBuffer)
{
    auto table = std::make_unique<MidiRouteTable>();
    MixBusProcessor source (*table), destination (*table);
    ASSERT_GE (setMidiRouteOwner (source, 11), 0);
    // The owner has to claim its slot first, because the reader looks up the slot by the same key,
    // 11.
    ASSERT_EQ (setMidiRouteSource (destination, 11), source.getMidiRoute().getOwnerSlot());

    MidiEventBuffer sourceMidi (16), destinationMidi (16);
    const uint8_t noteOn[] { 0x90, 60, 100 };
    sourceMidi.add (noteOn, 3, 0.001);
    // The source runs before the destination, so the note crosses within the same block.
    source.process (nullptr, 0, 0, &sourceMidi, 0.0f);
    destination.process (nullptr, 0, 0, &destinationMidi, 0.0f);
    ASSERT_EQ (destinationMidi.size(), 1);
    EXPECT_EQ (destinationMidi[0].bytes[1], 60);
}
} // namespace
