/*
 * Checks the loudness meter, true-peak detector, limiter, quantiser and wrap layer count on short
 * synthetic signals. Loudness and the limiter's output peak are mostly judged against libebur128,
 * the rest against values worked out by hand. makeSignal renders a frame function into a stereo
 * buffer, and measure streams that through a fresh meter before asking for the integrated value.
 * The limiter delays its output, so its test shifts by getLatency before comparing.
 */
#include "RenderTestSupport.h"

#include "audio_engine/render/LoudnessMeasure.h"
#include "audio_engine/render/TruePeakLimiter.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
juce::AudioBuffer<float> makeSignal (double rate, double seconds, const FunctionSource::Frame& frame)
{
    juce::AudioBuffer<float> b (2, (int) std::lround (seconds * rate));
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto [l, r] = frame (i);
        b.setSample (0, i, l);
        b.setSample (1, i, r);
    }
    return b;
}

// With mono set, the right pointer is null. A refused reading is recorded as a failure, but the
// test carries on with whatever lufs holds.
double measure (const juce::AudioBuffer<float>& b, double rate, bool mono = false)
{
    LoudnessMeasure m (rate);
    // Uneven blocks: block edges must not matter.
    for (int done = 0; done < b.getNumSamples();)
    {
        // Sizes start 1000, 1326, 1304; the last block takes what remains.
        const int n = std::min (b.getNumSamples() - done, 1000 + done % 337);
        m.process (b.getReadPointer (0, done), mono ? nullptr : b.getReadPointer (1, done), n);
        done += n;
    }
    double lufs = 0.0;
    EXPECT_TRUE (m.getIntegratedLoudness (lufs));
    return lufs;
}

TEST (LoudnessMeasure, AgreesWithLibebur128)
{
    juce::Random random (3);
    struct Case
    {
        const char* name;
        double rate;
        FunctionSource::Frame frame;
    };
    const Case cases[] = {
        { "1 kHz -20 dBFS 48k", 48000.0, sine (1000.0, 48000.0, 0.1f) },
        { "100 Hz 44.1k", 44100.0, sine (100.0, 44100.0, 0.5f, 0.3f) },
        { "8 kHz 96k", 96000.0, sine (8000.0, 96000.0, 0.2f) },
        { "noise 32k", 32000.0, [&random] (int64_t) { return std::make_pair (random.nextFloat() - 0.5f, random.nextFloat() - 0.5f); } },
        { "quiet then loud", 48000.0, [] (int64_t f) {
              // The first 2 s peak near -50 dBFS, the last 2 s near -6 dBFS. Gating drops the
              // quiet half; a plain mean over everything would read about 3 dB lower.
              const float v = (f < 96000 ? 0.003f : 0.5f) * (float) std::sin ((double) f * 0.1);
              return std::make_pair (v, v);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rendered once and given to both meters: a second render of the noise case would draw new
        // random values.
        const auto signal = makeSignal (c.rate, 4.0, c.frame);
        EXPECT_NEAR (measure (signal, c.rate), measureWithEbur128 (signal, c.rate).integratedLufs, 0.05);
    }

    // A full-scale 997 Hz stereo sine reads -0.0 LUFS... per channel -3.01 dB, summed over two: +0.0.
    EXPECT_NEAR (measure (makeSignal (48000.0, 3.0, sine (997.0, 48000.0, 1.0f)), 48000.0), 0.0, 0.05);
}

TEST (LoudnessMeasure, MonoCountsAsDualMono)
{
    const auto signal = makeSignal (48000.0, 3.0, sine (500.0, 48000.0, 0.25f));
    juce::AudioBuffer<float> mono (1, signal.getNumSamples());
    mono.copyFrom (0, 0, signal, 0, 0, signal.getNumSamples());
    // Without the doubling, one channel alone would read 3.01 LU below the stereo pair.
    EXPECT_NEAR (measure (signal, 48000.0, true), measure (signal, 48000.0), 1.0e-9);
    EXPECT_NEAR (measure (signal, 48000.0, true), measureWithEbur128 (mono, 48000.0, true).integratedLufs, 0.05);
}

TEST (LoudnessMeasure, SilenceAndShortSignalsAreUndefined)
{
    LoudnessMeasure silent (48000.0);
    // Two seconds is ample for 400 ms blocks, so the refusal comes from the level alone.
    std::vector<float> zeros (48000 * 2, 0.0f);
    silent.process (zeros.data(), zeros.data(), (int) zeros.size());
    double lufs = 0.0;
    EXPECT_FALSE (silent.getIntegratedLoudness (lufs));

    LoudnessMeasure tooShort (48000.0);
    std::vector<float> tone (19000, 0.5f);
    tooShort.process (tone.data(), nullptr, (int) tone.size());   // under 400 ms
    EXPECT_FALSE (tooShort.getIntegratedLoudness (lufs));
}

TEST (TruePeakDetector, FindsThePeakBetweenSamples)
{
    // fs/4 at 45 degrees: every sample is at 0.707 of the amplitude, the wave itself reaches 1.
    TruePeakDetector detector (1);
    float peak = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        const float v = (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0);
        // The samples alone give 0.707, far outside the 0.02 tolerance, so passing needs
        // interpolation. push takes one frame, one value per channel.
        peak = std::max (peak, detector.push (&v));
    }
    EXPECT_NEAR (peak, 1.0f, 0.02f);
}

TEST (TruePeakLimiter, HoldsTheCeilingAndLeavesQuietAudioAlone)
{
    const double rate = 48000.0;
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    auto loud = makeSignal (rate, 2.0, [] (int64_t f) {
        // The 0.6 tone is on for 50 ms out of every 150 ms, so peaks alternate between about 0.9,
        // just over the 0.891 ceiling, and up to 1.5.
        const float v = (float) (0.9 * std::sin (f * 2.4) + ((f / 2400) % 3 == 0 ? 0.6 : 0.0) * std::sin (f * 0.01));
        return std::make_pair (v, -v);
    });
    const auto original = loud;
    TruePeakLimiter limiter (2, rate, ceiling);
    const int latency = limiter.getLatency();
    EXPECT_EQ (latency, TruePeakDetector::latency + 96);

    // Run with the latency flushed by silence, then drop it.
    juce::AudioBuffer<float> padded (2, loud.getNumSamples() + latency);
    // A new buffer's contents are undefined, and the tail must be silence to push the last frames
    // out.
    padded.clear();
    for (int ch = 0; ch < 2; ++ch)
        padded.copyFrom (ch, 0, loud, ch, 0, loud.getNumSamples());
    for (int done = 0; done < padded.getNumSamples(); done += 512)
    {
        auto* channels = padded.getArrayOfWritePointers();
        float* pieces[] = { channels[0] + done, channels[1] + done };
        limiter.process (pieces, std::min (512, padded.getNumSamples() - done));
    }
    juce::AudioBuffer<float> out (2, loud.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, 0, padded, ch, latency, loud.getNumSamples());

    // Proves that the input exceeds the ceiling by over 2 dB; otherwise the next check could pass
    // with no limiting at all.
    EXPECT_GT (measureWithEbur128 (original, rate).truePeakDb, 1.0);
    EXPECT_LE (measureWithEbur128 (out, rate).truePeakDb, -1.0 + 0.1);

    // Far below the ceiling: exactly the input, delayed.
    TruePeakLimiter gentle (1, rate, ceiling);
    std::vector<float> quiet (4000);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 0.2f * (float) std::sin ((double) i * 0.05);
    auto processed = quiet;
    float* channel = processed.data();
    gentle.process (&channel, (int) processed.size());
    for (size_t i = (size_t) gentle.getLatency(); i < quiet.size(); ++i)
        ASSERT_FLOAT_EQ (processed[i], quiet[i - (size_t) gentle.getLatency()]);
}

TEST (RenderPostProcess, QuantiserRoundsToTheNearestStepAndClips)
{
    RenderPostProcess::Quantiser q16 (16, false);
    // Results sit in the top 16 bits of an int, so one step is 1 << 16. Counted in steps, 0.4 goes
    // to 0, 0.6 to 1 and -1.6 to -2.
    const float in[] = { 0.0f, 0.4f / 32768.0f, 0.6f / 32768.0f, -1.6f / 32768.0f, 1.0f, -1.0f, 2.0f };
    int out[7];
    q16.process (in, out, 7);
    EXPECT_EQ (out[0], 0);
    EXPECT_EQ (out[1], 0);
    EXPECT_EQ (out[2], 1 << 16);
    EXPECT_EQ (out[3], -2 * (1 << 16));
    EXPECT_EQ (out[4], 32767 << 16);   // full scale clips to the largest step
    EXPECT_EQ (out[5], -32768 * 65536);
    EXPECT_EQ (out[6], 32767 << 16);
}

TEST (RenderPostProcess, WrapLayers)
{
    // A partial layer counts as a whole one: 350 over 100 is 3.5, so 4, while an exact fit adds
    // none.
    EXPECT_EQ ((RenderPostProcess::WrapLayout { 100, 100 }).numLayers(), 1);
    EXPECT_EQ ((RenderPostProcess::WrapLayout { 100, 101 }).numLayers(), 2);
    EXPECT_EQ ((RenderPostProcess::WrapLayout { 100, 350 }).numLayers(), 4);
}
} // namespace
} // namespace audio_engine::test
