// The measurer against a plain per-sample reference: the peak of each block and the 300 ms one-pole
// mean square stepped sample by sample, over random block sizes from 1 sample to longer than the
// RMS time constant, at several rates and buffer offsets.
#include "PluginTestSupport.h"

#include <cmath>

namespace audio_engine::test
{
namespace
{
struct ReferenceMeter
{
    explicit ReferenceMeter (double sampleRate)
        : coefficient (1.0 - std::exp (-1.0 / (LevelMeasurer::rmsTimeConstantSeconds * sampleRate)))
    {
    }

    // Returns the block's peak (linear) and steps the mean square over it.
    float process (const float* samples, int numSamples, double& meanSquare) const
    {
        float peak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            peak = std::max (peak, std::abs (samples[i]));
            meanSquare += coefficient * ((double) samples[i] * samples[i] - meanSquare);
        }
        return peak;
    }

    double coefficient;
};

float toDb (double power, double factor)
{
    return power > 0.0 ? juce::jmax (LevelMeasurer::silenceDb, (float) (factor * std::log10 (power))) : LevelMeasurer::silenceDb;
}

// Noise whose level jumps between loud, quiet, silent and one-sided stretches, so peaks come from
// either sign and the average both rises and decays across block edges.
void fillSegment (juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::Random& random)
{
    static constexpr float levels[] = { 1.0f, 0.5f, 0.01f, 1.0e-4f, 0.0f, 0.8f };
    const float level = levels[random.nextInt ((int) std::size (levels))];
    const float offset = random.nextBool() ? 0.0f : (random.nextBool() ? -0.5f : 0.5f) * level;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + numSamples; ++i)
            buffer.setSample (ch, i, juce::jlimit (-1.0f, 1.0f, offset + level * (random.nextFloat() * 2.0f - 1.0f)));
}

int randomBlockSize (juce::Random& random, double sampleRate)
{
    const int longerThanTimeConstant = (int) (LevelMeasurer::rmsTimeConstantSeconds * sampleRate * 1.5);
    switch (random.nextInt (6))
    {
        case 0:  return 1;
        case 1:  return 1 + random.nextInt (15);
        case 2:  return longerThanTimeConstant + random.nextInt (100);
        default: return 1 + random.nextInt (1024);
    }
}
} // namespace

class LevelMeasurerAccuracyTest : public ::testing::TestWithParam<double>
{
};

TEST_P (LevelMeasurerAccuracyTest, PeakAndRmsMatchAPerSampleReferenceBlockByBlock)
{
    const double sampleRate = GetParam();
    LevelMeasurer measurer;
    measurer.initialise (sampleRate);
    LevelMeasurer::Client client;
    measurer.addClient (client);
    const ReferenceMeter reference (sampleRate);
    double meanSquare[2] = {};

    juce::Random random (7 + (juce::int64) sampleRate);
    const int maxBlock = (int) (LevelMeasurer::rmsTimeConstantSeconds * sampleRate * 1.5) + 200;
    juce::AudioBuffer<float> buffer (2, maxBlock + 32);
    int checkedLongBlocks = 0, checkedSingleSamples = 0;

    for (int block = 0; block < 400; ++block)
    {
        const int numSamples = randomBlockSize (random, sampleRate);
        const int start = random.nextInt (32);   // the measurer must honour the start offset
        buffer.clear();
        fillSegment (buffer, start, numSamples, random);
        if (start > 0)
            buffer.setSample (0, start - 1, 1.0f);   // outside the measured range: must not count

        measurer.processBuffer (buffer, start, numSamples);
        checkedLongBlocks += numSamples > (int) (LevelMeasurer::rmsTimeConstantSeconds * sampleRate) ? 1 : 0;
        checkedSingleSamples += numSamples == 1 ? 1 : 0;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float peak = reference.process (buffer.getReadPointer (ch, start), numSamples, meanSquare[ch]);
            ASSERT_NEAR (client.getAndClearPeak (ch).dB, toDb (peak, 20.0), 1.0e-5f)
                << "block " << block << " of " << numSamples << " samples, channel " << ch;
            ASSERT_NEAR (client.getRmsDb (ch), toDb (meanSquare[ch], 10.0), 2.0e-5f)
                << "block " << block << " of " << numSamples << " samples, channel " << ch;
        }
    }
    EXPECT_GT (checkedLongBlocks, 0);
    EXPECT_GT (checkedSingleSamples, 0);
    measurer.removeClient (client);
}

INSTANTIATE_TEST_SUITE_P (Rates, LevelMeasurerAccuracyTest, ::testing::Values (8000.0, 44100.0, 96000.0));

// A long run of one-sample blocks and a run of whole blocks must land on the same average: the block
// split must not matter.
TEST (LevelMeasurerBlockSplit, SingleSampleBlocksAndOneLongBlockAgree)
{
    juce::AudioBuffer<float> signal (2, 5003);
    juce::Random random (3);
    fillSegment (signal, 0, signal.getNumSamples(), random);

    LevelMeasurer whole, single;
    LevelMeasurer::Client wholeClient, singleClient;
    for (auto* m : { &whole, &single })
        m->initialise (44100.0);
    whole.addClient (wholeClient);
    single.addClient (singleClient);

    whole.processBuffer (signal, 0, signal.getNumSamples());
    for (int i = 0; i < signal.getNumSamples(); ++i)
        single.processBuffer (signal, i, 1);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (wholeClient.getRmsDb (ch), singleClient.getRmsDb (ch), 2.0e-5f) << ch;
        EXPECT_EQ (wholeClient.getAndClearPeak (ch).dB, singleClient.getAndClearPeak (ch).dB) << ch;
    }
    whole.removeClient (wholeClient);
    single.removeClient (singleClient);
}

// Offline, a meter nobody reads may skip its work; one with a client, and every live meter, measures.
TEST_F (PluginProcessingTest, MeterMeasuresLiveAlwaysAndOfflineOnlyWhenRead)
{
    auto meter = makeInitialised<LevelMeterPlugin> ("level");
    auto& measurer = meter->getLevelMeasurer();
    auto loud = makeConstant (testBlockSize, 0.5f);
    auto context = makeContext (loud);

    // Live without a client: the average still follows, so a meter opened later reads the true level.
    meter->applyToBuffer (context);
    LevelMeasurer::Client client;
    measurer.addClient (client);
    auto silent = makeConstant (1, 0.0f);
    auto silentContext = makeContext (silent);
    meter->applyToBuffer (silentContext);
    EXPECT_GT (client.getRmsDb (0), -40.0f);

    // Offline with a client: measured.
    context.isRendering = true;
    meter->applyToBuffer (context);
    EXPECT_NEAR (client.getAndClearPeak (0).dB, -6.0206f, 0.001f);
    EXPECT_TRUE (buffersAreBitIdentical (loud, makeConstant (testBlockSize, 0.5f)));   // audio passes unchanged

    // Offline without a client: nothing measured, so nothing a later client could see.
    measurer.removeClient (client);
    meter->initialise (makeInitialisationInfo());
    meter->applyToBuffer (context);
    measurer.addClient (client);
    silentContext.isRendering = true;
    meter->applyToBuffer (silentContext);
    EXPECT_EQ (client.getRmsDb (0), LevelMeasurer::silenceDb);
    measurer.removeClient (client);
}
} // namespace audio_engine::test
