#include "PluginTestSupport.h"

namespace audio_engine::test
{
namespace
{
constexpr float halfAmplitudeDb = -6.0206f;   // 20 log10 (0.5)

class LevelMeasurerTest : public ::testing::Test
{
protected:
    LevelMeasurerTest()
    {
        measurer.initialise (testSampleRate);
        measurer.addClient (client);
    }

    ~LevelMeasurerTest() override { measurer.removeClient (client); }

    void process (const juce::AudioBuffer<float>& buffer) { measurer.processBuffer (buffer, 0, buffer.getNumSamples()); }

    // Whole seconds of the test sine in blocks, phase continuous.
    void processSine (double seconds)
    {
        const int numBlocks = (int) (seconds * testSampleRate / testBlockSize);
        for (int b = 0; b < numBlocks; ++b)
            process (makeSine (testBlockSize, (double) b * testBlockSize));
    }

    LevelMeasurer measurer;
    LevelMeasurer::Client client;
};
} // namespace

TEST_F (LevelMeasurerTest, PeakSinceLastReadThenResetToSilence)
{
    EXPECT_EQ (client.getAndClearPeak (0).dB, -100.0f);

    auto before = juce::Time::getCurrentTime();
    process (makeSine (testBlockSize));
    process (makeConstant (testBlockSize, 0.25f));   // a lower block does not lower the held peak

    auto left = client.getAndClearPeak (0);
    EXPECT_NEAR (left.dB, halfAmplitudeDb, 0.01f);
    EXPECT_GE (left.time.toMilliseconds(), before.toMilliseconds());
    EXPECT_NEAR (client.getAndClearPeak (1).dB, halfAmplitudeDb, 0.01f);
    EXPECT_EQ (client.getAndClearPeak (0).dB, -100.0f);   // read once: reset

    process (makeConstant (testBlockSize, 0.0f));
    EXPECT_EQ (client.getAndClearPeak (0).dB, -100.0f);
    EXPECT_EQ (client.getAndClearPeak (5).dB, -100.0f);   // no such channel
}

TEST_F (LevelMeasurerTest, RmsOfASineSettlesThreeDecibelsBelowItsPeak)
{
    processSine (3.0);   // ten time constants
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (client.getRmsDb (ch), halfAmplitudeDb - 3.0103f, 0.05f) << ch;
}

// One time constant of a unit step: mean square 1 - 1/e.
TEST_F (LevelMeasurerTest, RmsFollowsWithAThreeHundredMillisecondTimeConstant)
{
    const int numBlocks = (int) (0.3 * testSampleRate) / 100;
    for (int b = 0; b < numBlocks; ++b)
        process (makeConstant (100, 1.0f));
    EXPECT_NEAR (client.getRmsDb (0), 10.0f * std::log10 (1.0f - std::exp (-1.0f)), 0.02f);

    measurer.initialise (testSampleRate);   // clears
    process (makeConstant (100, 0.0f));
    EXPECT_EQ (client.getRmsDb (0), -100.0f);
}

// The audio thread never waits for a reader: a busy client keeps the peak and gets it next block.
TEST_F (LevelMeasurerTest, BusyClientGetsTheHeldPeakNextBlock)
{
    {
        const juce::SpinLock::ScopedLockType readerHoldsIt (client.lock);
        process (makeSine (testBlockSize));
        EXPECT_EQ (client.levels[0].dB, -100.0f);   // not delivered while busy
    }

    process (makeConstant (testBlockSize, 0.01f));
    EXPECT_NEAR (client.getAndClearPeak (0).dB, halfAmplitudeDb, 0.01f);
    EXPECT_EQ (client.getAndClearPeak (0).dB, -100.0f);
}

TEST_F (LevelMeasurerTest, ClientsReadIndependentlyAndRemovedOnesStopHearing)
{
    LevelMeasurer::Client second;
    measurer.addClient (second);
    process (makeSine (testBlockSize));

    EXPECT_NEAR (client.getAndClearPeak (0).dB, halfAmplitudeDb, 0.01f);
    EXPECT_NEAR (second.getAndClearPeak (0).dB, halfAmplitudeDb, 0.01f);   // its own copy, not reset by the first

    measurer.removeClient (second);
    process (makeSine (testBlockSize));
    EXPECT_EQ (second.getAndClearPeak (0).dB, -100.0f);
    EXPECT_NEAR (client.getAndClearPeak (0).dB, halfAmplitudeDb, 0.01f);
}

TEST_F (PluginProcessingTest, LevelMeterPluginMeasuresAndPassesAudioUnchanged)
{
    auto meter = makeInitialised<LevelMeterPlugin> ("level");
    LevelMeasurer::Client client;
    meter->getLevelMeasurer().addClient (client);

    auto input = makeSine (testBlockSize);
    auto buffer = input;
    auto context = makeContext (buffer);
    context.bufferStartSample = testBlockSize / 2;   // only the second half counts
    context.bufferNumSamples = testBlockSize / 2;
    buffer.applyGain (0, testBlockSize / 2, 2.0f);
    input = buffer;
    meter->applyToBuffer (context);

    EXPECT_TRUE (buffersAreBitIdentical (buffer, input));
    EXPECT_NEAR (client.getAndClearPeak (0).dB, halfAmplitudeDb, 0.01f);
    meter->getLevelMeasurer().removeClient (client);
}
} // namespace audio_engine::test
