/*
 * Drives Renderer::renderSourceToFile with computed signals in place of an edit, so the expected
 * content of every frame is known. A test fills a parameter set, gives it a function from frame
 * number to a left and right value, renders into a temporary folder and reads the file back.
 * Covered are formats and bit depths, length, wrapping and trimming, mono, dither, normalisation
 * and limiting, tags, and refused, cancelled or failed renders. Loudness and true peak are
 * measured by libebur128, so the renderer is not judged by its own meter. Several tests also list
 * the folder, as a render may leave nothing behind but its target.
 */
#include "RenderTestSupport.h"

#include "audio_engine/render/FlacTags.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
class RendererFileTest : public tolvan::test::TempFolderTest
{
protected:
    // Parameters refer to a format by pointer, so the formats are members and live as long as the
    // test.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    OpusAudioFormat opus;

    // The range starts at 2 s instead of 0, which tells edit time apart from the frame count: the
    // source still sees frame 0 first. The low default rate keeps files small; one second is 8000
    // frames, or 63 blocks of 128 with the last one half full.
    Renderer::Parameters parameters (juce::AudioFormat& format, int bitDepth, const juce::String& name,
                                     double seconds = 1.0, double rate = 8000.0)
    {
        Renderer::Parameters p;
        p.destFile = temp.file (name);
        p.audioFormat = &format;
        p.bitDepth = bitDepth;
        p.sampleRateForAudio = rate;
        p.time = { 2.0, 2.0 + seconds };
        p.blockSizeForAudio = 128;
        return p;
    }

    // For renders that should succeed: the returned file has to be the destination and the error
    // has to stay empty. Tests of failures call renderSourceToFile directly. The result can be
    // null, so callers check it before use.
    std::unique_ptr<ReadBack> render (const Renderer::Parameters& p, FunctionSource::Frame frame)
    {
        FunctionSource source (std::move (frame));
        juce::String error;
        const auto file = Renderer::renderSourceToFile (p, source, &error);
        EXPECT_EQ (file, p.destFile) << error;
        EXPECT_TRUE (error.isEmpty()) << error;
        return readBack (p.destFile);
    }

    static FunctionSource::Frame constant (float left, float right)
    {
        return [=] (int64_t) { return std::make_pair (left, right); };
    }

    // Only the target (if any) is left in the folder: no temporary or first-pass file.
    void expectOnlyFiles (juce::StringArray names)
    {
        juce::StringArray present;
        for (auto& f : allFilesIn (temp.path()))
            present.add (f.getFileName());
        // A folder listing has no set order and callers name files in any order, so both lists are
        // sorted before they are compared.
        present.sort (false);
        names.sort (false);
        EXPECT_EQ (present, names);
    }
};

// One row of the format table. The tolerance is one quantisation step of the bit depth, for
// example 1/32768 at 16 bits, and 0 for float, which has no such step.
struct FormatCase
{
    const char* name;
    int bitDepth;
    bool isFloat;
    double tolerance;   // of a read-back sample
};

TEST_F (RendererFileTest, EachFormatAndBitDepthWritesWhatReadsBack)
{
    const FormatCase cases[] = {
        { "out16.wav", 16, false, 1.0 / 32768.0 },  { "out24.wav", 24, false, 1.0 / 8388608.0 },
        { "out32.wav", 32, true, 0.0 },             { "out16.aiff", 16, false, 1.0 / 32768.0 },
        { "out24.aiff", 24, false, 1.0 / 8388608.0 }, { "out16.flac", 16, false, 1.0 / 32768.0 },
        { "out24.flac", 24, false, 1.0 / 8388608.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The casts give all three branches the same type; without them the conditional operator
        // has no common type for three different format classes.
        auto& format = juce::File (c.name).hasFileExtension ("wav")    ? (juce::AudioFormat&) wav
                       : juce::File (c.name).hasFileExtension ("aiff") ? (juce::AudioFormat&) aiff
                                                                        : (juce::AudioFormat&) flac;
        auto p = parameters (format, c.bitDepth, c.name, 0.5, 22050.0);
        // The value depends on the frame number alone, so the same function feeds the render and
        // later yields the expected samples. The channels have opposite signs, so swapped channels
        // would show.
        const auto source = sine (441.0, 22050.0, 0.5f, -0.5f);
        auto result = render (p, source);
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->sampleRate, 22050.0);
        EXPECT_EQ (result->numChannels, 2);
        EXPECT_EQ (result->bitsPerSample, c.bitDepth);
        EXPECT_EQ (result->isFloat, c.isFloat);
        ASSERT_EQ (result->samples.getNumSamples(), 11025);

        // The largest error over both channels is kept and checked once, which gives one message
        // per format instead of thousands. At 16 bits the limit is 0.5 / 32768, about 0.0000153,
        // plus the slack.
        double worst = 0.0;
        for (int i = 0; i < 11025; ++i)
        {
            const auto [l, r] = source (i);
            worst = std::max ({ worst, std::abs ((double) result->samples.getSample (0, i) - l),
                                std::abs ((double) result->samples.getSample (1, i) - r) });
        }
        // Rounding to the nearest step: at most half a step off (plus float slack).
        EXPECT_LE (worst, c.tolerance * 0.5 + 1.0e-7);
    }
}

TEST_F (RendererFileTest, BlocksAskForConsecutiveEditTimesFromTheRangeStart)
{
    auto p = parameters (wav, 32, "times.wav", 0.1, 8000.0);
    FunctionSource source (constant (0.1f, 0.1f));
    ASSERT_EQ (Renderer::renderSourceToFile (p, source), p.destFile);
    // Six full blocks cover 768 frames and the seventh asks for the last 32. Block i starts at 2 +
    // i * 0.016 s, so the last begins at 2.096 s.
    ASSERT_EQ (source.blockTimes.size(), 7u);   // 800 frames in blocks of 128
    // The expected time is worked out from the block index, not summed up, so a renderer that
    // piled up rounding errors from block to block would drift away from it.
    for (size_t i = 0; i < source.blockTimes.size(); ++i)
        EXPECT_DOUBLE_EQ (source.blockTimes[i], 2.0 + (double) i * 128.0 / 8000.0);
}

TEST_F (RendererFileTest, RateAndEndAllowanceSetTheLength)
{
    auto p = parameters (wav, 32, "tail.wav", 1.0, 44100.0);
    // Length is (1.0 + 0.5) s * 44100 = 66150 frames. Without wrapping or trimming the allowance
    // simply lengthens the file.
    p.endAllowance = 0.5;
    auto result = render (p, constant (0.25f, 0.25f));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->sampleRate, 44100.0);
    EXPECT_EQ (result->samples.getNumSamples(), 66150);
}

TEST_F (RendererFileTest, WrapAddsTheRemainderOntoTheStartRepeatedly)
{
    // Range 1 s at 8 kHz, 2.5 s allowance: layers 0..3, the fourth half long.
    auto p = parameters (wav, 32, "wrap.wav", 1.0, 8000.0);
    p.endAllowance = 2.5;
    p.shouldWrapRemainder = true;
    auto result = render (p, [] (int64_t frame) {
        // Integer division gives each second its own level: 0.01, 0.02, 0.03 and 0.04. The sums
        // then tell which layers were added, and the right channel is the negative of the left.
        const float v = 0.01f * (float) (frame / 8000 + 1);
        return std::make_pair (v, -v);
    });
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (result->samples.getNumSamples(), 8000);
    // The first half of the file gets all four layers, 0.01 + 0.02 + 0.03 + 0.04 = 0.10. From
    // frame 4000 on the half-long fourth is missing, which leaves 0.06.
    EXPECT_NEAR (result->samples.getSample (0, 0), 0.10f, 1.0e-6f);
    EXPECT_NEAR (result->samples.getSample (0, 3999), 0.10f, 1.0e-6f);
    EXPECT_NEAR (result->samples.getSample (0, 4000), 0.06f, 1.0e-6f);
    EXPECT_NEAR (result->samples.getSample (1, 7999), -0.06f, 1.0e-6f);
}

TEST_F (RendererFileTest, TrimCutsFramesAtOrBelowMinus80dBFSAtBothEnds)
{
    auto p = parameters (wav, 32, "trim.wav", 1.0, 8000.0);
    p.trimSilenceAtEnds = true;
    p.endAllowance = 0.5;
    p.shouldWrapRemainder = true;   // trim wins over wrap
    auto result = render (p, [] (int64_t frame) {
        // -80 dBFS is a level of 0.0001, and a frame exactly there still counts as silent. Frames
        // 1000 to 6999 remain, which makes 6000; wrapping would have given 8000.
        if (frame < 1000 || frame > 6999)
            return std::make_pair (1.0e-4f, -1.0e-4f);   // at the threshold: silent
        // The first kept frame sounds only on the left and the last only on the right, so one
        // channel above the threshold is enough to keep a frame. The zeros between them stay,
        // because only the ends are cut.
        return std::make_pair (frame == 1000 ? 0.5f : 0.0f, frame == 6999 ? 2.0e-4f : 0.0f);
    });
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (result->samples.getNumSamples(), 6000);
    EXPECT_EQ (result->samples.getSample (0, 0), 0.5f);
    EXPECT_EQ (result->samples.getSample (1, 5999), 2.0e-4f);
}

// With no sounding frame there are no ends to cut to. The render keeps its full 0.5 s * 8000 =
// 4000 frames instead of becoming an empty file.
TEST_F (RendererFileTest, TrimKeepsARenderThatIsSilentThroughout)
{
    auto p = parameters (wav, 16, "silent.wav", 0.5, 8000.0);
    p.trimSilenceAtEnds = true;
    auto result = render (p, constant (0.0f, 0.0f));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->samples.getNumSamples(), 4000);
}

TEST_F (RendererFileTest, MonoFlags)
{
    // The left channel is 0.6 in every case, so the right value decides whether the channels
    // match. For the forced mix the first channel becomes (0.6 + 0.2) / 2 = 0.4.
    struct Case
    {
        bool must, can;
        float right;
        int channels;
        float firstChannel;
    };
    const Case cases[] = {
        { false, false, 0.2f, 2, 0.6f },   // default: stereo even when different
        { false, false, 0.6f, 2, 0.6f },   // default: stereo even when identical
        { true, false, 0.2f, 1, 0.4f },    // must: (L + R) / 2
        { true, true, 0.2f, 1, 0.4f },
        { false, true, 0.6f, 1, 0.6f },    // can: identical channels
        { false, true, 0.2f, 2, 0.6f },    // can: different channels stay stereo
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (index);
        // The index goes into the name so that each case writes a file of its own.
        auto p = parameters (wav, 32, "mono" + juce::String (index++) + ".wav", 0.25);
        p.mustRenderInMono = c.must;
        p.canRenderInMono = c.can;
        auto result = render (p, constant (0.6f, c.right));
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->numChannels, c.channels);
        EXPECT_FLOAT_EQ (result->samples.getSample (0, 100), c.firstChannel);
        EXPECT_EQ (result->samples.getNumSamples(), 2000);
    }
}

TEST_F (RendererFileTest, DitherOnlyWhenAskedAndOnlyBelow32Bits)
{
    struct Case
    {
        int bits;
        bool dither;
        bool expectNoise;
    };
    // The source is silent, so a sample that is not zero can only be dither. The 32-bit row asks
    // for dither and must not get it, since float samples are not cut down to a step.
    const Case cases[] = { { 16, false, false }, { 16, true, true }, { 24, true, true }, { 32, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + (c.dither ? " dither" : ""));
        auto p = parameters (wav, c.bits, "dither" + juce::String (c.bits) + (c.dither ? "d" : "") + ".wav", 0.5);
        p.ditheringEnabled = c.dither;
        auto result = render (p, constant (0.0f, 0.0f));
        ASSERT_NE (result, nullptr);

        // One step of the bit depth, 1/32768 at 16 bits. 32 is left out because shifting an int by
        // 31 would overflow it, and no noise is expected there anyway.
        const double lsb = c.bits < 32 ? 1.0 / (double) (1 << (c.bits - 1)) : 0.0;
        int nonZero = 0;
        double largest = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < result->samples.getNumSamples(); ++i)
            {
                const double v = std::abs (result->samples.getSample (ch, i));
                nonZero += v != 0.0 ? 1 : 0;
                largest = std::max (largest, v);
            }
        if (c.expectNoise)
        {
            // 0.5 s at 8000 Hz on two channels gives 8000 values, so at least one in eight has to
            // differ from zero.
            EXPECT_GT (nonZero, 1000);                // most of 8000 values
            EXPECT_LE (largest, lsb * 1.0 + 1.0e-12); // TPDF of +-1 LSB rounds to at most one step
        }
        else
        {
            EXPECT_EQ (nonZero, 0);
        }
    }
}

// Whole files are compared byte for byte, header included. The noise may therefore not depend on
// time, on a changing seed or on an earlier render, also when normalising adds a second pass.
TEST_F (RendererFileTest, DitheredRendersAreDeterministic)
{
    auto a = parameters (wav, 16, "a.wav", 0.5);
    auto b = parameters (wav, 16, "b.wav", 0.5);
    a.ditheringEnabled = b.ditheringEnabled = true;
    a.normaliseMode = b.normaliseMode = Renderer::NormaliseMode::peak;
    a.normaliseTarget = b.normaliseTarget = -3.0;
    render (a, sine (100.0, 8000.0, 0.1f));
    render (b, sine (100.0, 8000.0, 0.1f));
    juce::MemoryBlock first, second;
    a.destFile.loadFileAsData (first);
    b.destFile.loadFileAsData (second);
    EXPECT_EQ (first, second);
}

TEST_F (RendererFileTest, PeakAndRmsNormalisation)
{
    auto peak = parameters (wav, 32, "peak.wav", 1.0);
    peak.normaliseMode = Renderer::NormaliseMode::peak;
    peak.normaliseTarget = -6.0;
    // At 100 Hz and 8000 Hz a cycle has 80 frames, so frame 20 lands right on the crest. The peak
    // is 0.5, found on the right channel, and the gain to -6 dBFS is about 0.5012 / 0.5 = 1.002.
    auto peaked = render (peak, sine (100.0, 8000.0, 0.1f, -0.5f));
    ASSERT_NE (peaked, nullptr);
    EXPECT_NEAR (20.0 * std::log10 (peaked->samples.getMagnitude (0, peaked->samples.getNumSamples())), -6.0, 0.01);

    // A full-scale sine has an RMS of -3.01 dBFS; normalising to -20 puts it there.
    auto rms = parameters (wav, 32, "rms.wav", 1.0);
    rms.normaliseMode = Renderer::NormaliseMode::rms;
    rms.normaliseTarget = -20.0;
    auto rmsed = render (rms, sine (100.0, 8000.0, 1.0f));
    ASSERT_NE (rmsed, nullptr);
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rmsed->samples.getNumSamples(); ++i)
            sum += juce::square ((double) rmsed->samples.getSample (ch, i));
    // The sum holds squares over both channels, so the mean is a power and takes 10 * log10 rather
    // than 20.
    EXPECT_NEAR (10.0 * std::log10 (sum / (2.0 * rmsed->samples.getNumSamples())), -20.0, 0.01);
    // The crest of a sine lies 3.01 dB above its RMS: -20 + 3.01 = -16.99 dBFS, a level of about
    // 0.141.
    EXPECT_NEAR (rmsed->samples.getMagnitude (0, 0, rmsed->samples.getNumSamples()), std::pow (10.0, -16.99 / 20.0), 0.002);
}

// Silence has no level to scale from: a gain of target over level would divide by zero. Each mode
// has to leave the samples at exactly 0 and still write the file.
TEST_F (RendererFileTest, SilenceIsNotNormalised)
{
    for (auto mode : { Renderer::NormaliseMode::peak, Renderer::NormaliseMode::rms, Renderer::NormaliseMode::loudness })
    {
        auto p = parameters (wav, 32, "quiet" + juce::String ((int) mode) + ".wav", 0.5);
        p.normaliseMode = mode;
        p.normaliseTarget = 0.0;
        auto result = render (p, constant (0.0f, 0.0f));
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->samples.getMagnitude (0, result->samples.getNumSamples()), 0.0f);
    }
}

TEST_F (RendererFileTest, LoudnessNormalisationHitsTheTargetByLibebur128)
{
    struct Case
    {
        const char* name;
        bool mono;
        double target;
        FunctionSource::Frame source;
    };
    juce::Random random (7);
    // Three seconds at 48 kHz, as long as the renders below. The noise case indexes this buffer by
    // frame number, so a longer render would read past its end. The fixed seed repeats the same
    // noise in every run.
    std::vector<float> noise (48000 * 3);
    for (auto& v : noise)
        v = random.nextFloat() * 0.2f - 0.1f;
    // The sine is 20 dB louder on the right, so measuring one channel would miss the target. The
    // noise plays backwards on the right, which makes the channels differ frame by frame. The
    // burst starts after 72000 frames, 1.5 s of silence that gating leaves out of the measurement.
    const Case cases[] = {
        { "sine.wav", false, -23.0, sine (997.0, 48000.0, 0.05f, 0.5f) },
        { "noise.wav", false, -16.0, [&noise] (int64_t f) { return std::make_pair (noise[(size_t) f], noise[(size_t) (143999 - f)]); } },
        { "mono.wav", true, -14.0, sine (440.0, 48000.0, 0.3f) },
        // A burst after silence: the gates matter.
        { "gated.wav", false, -20.0, [] (int64_t f) {
              const float v = f < 72000 ? 0.0f : 0.4f * (float) std::sin ((double) f * 0.05);
              return std::make_pair (v, v);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = parameters (wav, 32, c.name, 3.0, 48000.0);
        p.normaliseMode = Renderer::NormaliseMode::loudness;
        p.normaliseTarget = c.target;
        p.mustRenderInMono = c.mono;
        auto result = render (p, c.source);
        ASSERT_NE (result, nullptr);
        // The finished file is measured, so gain, mono mix and writing are all included. The mono
        // flag has to reach the meter as well, because one channel and two equal ones differ in
        // loudness.
        EXPECT_NEAR (measureWithEbur128 (result->samples, 48000.0, c.mono).integratedLufs, c.target, 0.1);
    }
}

TEST_F (RendererFileTest, TruePeakLimitingHoldsTheCeilingByLibebur128)
{
    // Loud, peaky material pushed up to -6 LUFS: without the limiter it would sit far above the ceiling.
    const auto source = [] (int64_t f) {
        // The three parts add up to at most 1.0. The tone near a quarter of the sample rate has
        // crests between the samples, where true peak exceeds sample peak, and the 20-frame step
        // every 0.1 s makes a hard transient.
        const double t = (double) f / 48000.0;
        const float v = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 11025.0 * t + 0.7)
                                 + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)
                                 + ((f % 4800) < 20 ? 0.5 : 0.0));
        return std::make_pair (v, -v * 0.8f);
    };
    for (const double ceiling : { -1.0, -3.0 })
    {
        SCOPED_TRACE (ceiling);
        auto p = parameters (wav, 24, "limited" + juce::String ((int) -ceiling) + ".wav", 2.0, 48000.0);
        p.normaliseMode = Renderer::NormaliseMode::loudness;
        p.normaliseTarget = -6.0;
        p.limitTruePeak = true;
        p.truePeakCeilingDb = ceiling;
        p.ditheringEnabled = true;
        auto result = render (p, source);
        ASSERT_NE (result, nullptr);
        // 2 s at 48 kHz: the limiter's delay may neither lengthen the file nor cut off its end.
        ASSERT_EQ (result->samples.getNumSamples(), 96000);
        const auto figures = measureWithEbur128 (result->samples, 48000.0);
        EXPECT_LE (figures.truePeakDb, ceiling + 0.1);
        EXPECT_GT (figures.truePeakDb, ceiling - 1.5);   // limited, not just turned down
    }

    // Shorter than the limiter's delay: every frame still comes out, limited.
    auto shortRender = parameters (wav, 32, "short.wav", 100.0 / 48000.0, 48000.0);
    shortRender.normaliseMode = Renderer::NormaliseMode::loudness;   // undefined over 2 ms: no gain
    shortRender.limitTruePeak = true;
    shortRender.truePeakCeilingDb = -6.0;
    auto tiny = render (shortRender, constant (0.9f, -0.9f));
    ASSERT_NE (tiny, nullptr);
    ASSERT_EQ (tiny->samples.getNumSamples(), 100);
    // -6 dB is a level of about 0.501, so the constant 0.9 has to come down. The lower bound below
    // rules out a file filled with the silence of the delay.
    EXPECT_LE (tiny->samples.getMagnitude (0, 100), juce::Decibels::decibelsToGain (-6.0f) + 1.0e-4f);
    EXPECT_GT (tiny->samples.getMagnitude (0, 100), 0.1f);

    // The flag does nothing outside loudness mode.
    auto peak = parameters (wav, 32, "peakmode.wav", 0.5, 48000.0);
    peak.normaliseMode = Renderer::NormaliseMode::peak;
    peak.normaliseTarget = 0.0;
    peak.limitTruePeak = true;
    auto unlimited = render (peak, source);
    ASSERT_NE (unlimited, nullptr);
    // Peak mode brings the largest sample to 0 dBFS, a level of 1.0.
    EXPECT_NEAR (unlimited->samples.getMagnitude (0, unlimited->samples.getNumSamples()), 1.0f, 1.0e-5f);
}

// With the true-peak limit, what the limiter takes away is made up: the file reaches its loudness
// target (by libebur128) with the ceiling held, whenever that needs no more than 6 dB of added gain.
// A target out of reach keeps the ceiling, and the loudness reached and the reason are reported.
TEST_F (RendererFileTest, LimitedLoudnessNormalisationReachesItsTargetWhenTheCeilingAllows)
{
    constexpr double rate = 48000.0;
    // The lambdas below read rate without a capture because it is constexpr. This value is a plain
    // const double and has to be captured.
    const auto twoPi = juce::MathConstants<double>::twoPi;
    // A soft chord with a 5 ms accent every 0.6 s; louder accents need the limiter at -14 LUFS.
    const auto padWithPeaks = [twoPi] (double accentLevel) {
        return [twoPi, accentLevel] (int64_t f) {
            const double t = (double) f / rate;
            const double chord = 0.12 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));
            const double accent = (f % 28800) < 240 ? accentLevel * std::sin (twoPi * 880.0 * t) : 0.0;
            return std::make_pair ((float) (chord + accent), (float) (chord * 0.9 - accent));
        };
    };
    // Decaying noise hits twice a second over a quiet bed: a drum loop's crest factor.
    juce::Random random (11);
    // Four seconds, matching the length of the renders below, since drumHits looks up one value
    // per frame.
    std::vector<float> noise ((size_t) (rate * 4));
    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;
    const auto drumHits = [&noise] (int64_t f) {
        const auto sinceHit = (double) (f % 24000) / rate;
        // A hit starts at 0.81 of the noise level. After 0.1 s the decay is exp(-3), about 0.05,
        // which leaves 0.04 plus the 0.01 bed, so the peaks stand far above the average.
        const auto v = noise[(size_t) f] * (float) (0.8 * std::exp (-sinceHit * 30.0) + 0.01);
        return std::make_pair (v, v * 0.8f);
    };
    // Single-sample clicks in near silence: no gain the limiter allows gets them near -14 LUFS.
    const auto clicks = [] (int64_t f) {
        // One frame in 4800 at 0.9 has a mean square of 0.81 / 4800, about -38 dB, while its peak
        // is already close to full scale.
        const float v = (f % 4800) == 0 ? 0.9f : 0.0f;
        return std::make_pair (v, v);
    };

    struct Case
    {
        const char* name;
        double target;
        FunctionSource::Frame source;
        bool reachable;
    };
    const Case cases[] = {
        { "pad -14", -14.0, padWithPeaks (0.5), true },
        { "pad with loud accents -14", -14.0, padWithPeaks (1.5), true },
        { "pad -23", -23.0, padWithPeaks (0.5), true },
        { "drums -23", -23.0, drumHits, true },
        { "drums -14", -14.0, drumHits, false },   // would need about 10 dB of limiting
        { "clicks -14", -14.0, clicks, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = parameters (wav, 32, juce::String (c.name).replaceCharacter (' ', '_') + ".wav", 4.0, rate);
        p.normaliseMode = Renderer::NormaliseMode::loudness;
        p.normaliseTarget = c.target;
        p.limitTruePeak = true;
        p.truePeakCeilingDb = -1.0;
        juce::StringArray warnings;
        // Warnings are gathered through the callback because a missed target is no error: render()
        // still expects an empty error text and a finished file.
        p.onWarning = [&warnings] (const juce::String& text) { warnings.add (text); };
        auto result = render (p, c.source);
        ASSERT_NE (result, nullptr);
        const auto figures = measureWithEbur128 (result->samples, rate);
        // The ceiling is checked before the split, since it has to hold whether or not the target
        // is reached.
        EXPECT_LE (figures.truePeakDb, -1.0 + 0.1);
        if (c.reachable)
        {
            EXPECT_NEAR (figures.integratedLufs, c.target, 0.1);
            EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
        }
        else
        {
            // Exactly one warning, although the loudness is worked on in more than one step. It
            // names the target with one decimal, as in "-14.0".
            EXPECT_LT (figures.integratedLufs, c.target - 0.1);
            ASSERT_EQ (warnings.size(), 1);
            EXPECT_TRUE (warnings[0].contains ("not the target of " + juce::String (c.target, 1) + " LUFS")) << warnings[0];
            // The number right after "reached " is parsed and set against the measured loudness,
            // so the warning has to report the level of the file and not an estimate far from it.
            const auto reached = warnings[0].fromFirstOccurrenceOf ("reached ", false, false).getDoubleValue();
            EXPECT_NEAR (reached, figures.integratedLufs, 0.2) << warnings[0];
        }
    }
}

TEST_F (RendererFileTest, MetadataReadsBackPerFormat)
{
    // Two sets of keys for the same facts, handed as a whole to each format. WAV is read back by
    // the four-letter keys, the other formats by the id3 ones and "encoder".
    juce::StringPairArray metadata;
    metadata.set ("INAM", "Night Drive");
    metadata.set ("IART", "Tolvan Band");
    metadata.set ("IPRD", "Roads");
    metadata.set ("ISFT", "Tolvan");
    metadata.set ("id3title", "Night Drive");
    metadata.set ("id3artist", "Tolvan Band");
    metadata.set ("id3album", "Roads");
    metadata.set ("encoder", "Tolvan");

    auto wavParams = parameters (wav, 24, "tags.wav", 0.5);
    wavParams.metadata = metadata;
    auto wavResult = render (wavParams, sine (200.0, 8000.0, 0.3f));
    ASSERT_NE (wavResult, nullptr);
    EXPECT_EQ (wavResult->metadata["INAM"], "Night Drive");
    EXPECT_EQ (wavResult->metadata["IART"], "Tolvan Band");
    EXPECT_EQ (wavResult->metadata["IPRD"], "Roads");
    EXPECT_EQ (wavResult->metadata["ISFT"], "Tolvan");

    // The casts give the list a single element type. Each file takes its extension from the
    // format, which leads to the names checked at the end.
    for (auto* format : { (juce::AudioFormat*) &ogg, (juce::AudioFormat*) &opus })
    {
        SCOPED_TRACE (format->getFormatName());
        auto p = parameters (*format, 32, "tags" + format->getFileExtensions()[0], 1.0, 44100.0);
        p.metadata = metadata;
        p.quality = 3;
        auto result = render (p, sine (440.0, 44100.0, 0.3f));
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->metadata["id3title"], "Night Drive");
        EXPECT_EQ (result->metadata["id3artist"], "Tolvan Band");
        EXPECT_EQ (result->metadata["id3album"], "Roads");
        EXPECT_EQ (result->metadata["encoder"], "Tolvan");
    }

    // FLAC: comments written after the audio, through libFLAC; the audio still decodes.
    auto flacParams = parameters (flac, 16, "tags.flac", 0.5);
    flacParams.metadata = metadata;
    flacParams.normaliseMode = Renderer::NormaliseMode::peak;   // two passes: comments still land
    flacParams.normaliseTarget = -1.0;
    auto flacResult = render (flacParams, sine (200.0, 8000.0, 0.3f));
    ASSERT_NE (flacResult, nullptr);
    EXPECT_EQ (flacResult->samples.getNumSamples(), 4000);
    // The tags are read with FlacTags and not taken from the audio reader's metadata. The sample
    // count above shows that adding them left the audio whole.
    const auto tags = FlacTags::read (flacParams.destFile);
    EXPECT_EQ (tags["id3title"], "Night Drive");
    EXPECT_EQ (tags["id3artist"], "Tolvan Band");
    EXPECT_EQ (tags["id3album"], "Roads");
    EXPECT_EQ (tags["encoder"], "Tolvan");

    // Four renders, four files: the passes for normalising and tagging may not leave their own
    // files behind.
    expectOnlyFiles ({ "tags.wav", "tags.ogg", "tags.opus", "tags.flac" });
}

TEST_F (RendererFileTest, OpusRenderDecodesAt48kWithTheRightLength)
{
    auto p = parameters (opus, 32, "out.opus", 2.0, 44100.0);
    p.quality = 0;
    auto result = render (p, sine (1000.0, 44100.0, 0.5f));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->sampleRate, 48000.0);
    EXPECT_EQ (result->numChannels, 2);
    // 88200 frames at 44.1 kHz become 96000 at 48 kHz. One frame either way is allowed for
    // rounding in the rate conversion.
    EXPECT_NEAR (result->samples.getNumSamples(), 96000, 1);
    // Lossy, but the level is kept.
    EXPECT_NEAR (result->samples.getRMSLevel (0, 4800, 86400), 0.5f / std::sqrt (2.0f), 0.02f);
}

TEST_F (RendererFileTest, RefusedParametersWriteNothing)
{
    // Each case takes valid parameters and breaks one thing, so the refusal has a single cause.
    // The two rates lie 1 Hz outside the range of 8000 to 192000.
    struct Case
    {
        const char* what;
        std::function<void (Renderer::Parameters&)> spoil;
    };
    const Case cases[] = {
        { "no format", [] (Renderer::Parameters& p) { p.audioFormat = nullptr; } },
        { "bit depth the format lacks", [] (Renderer::Parameters& p) { p.bitDepth = 12; } },
        { "rate too low", [] (Renderer::Parameters& p) { p.sampleRateForAudio = 7999.0; } },
        { "rate too high", [] (Renderer::Parameters& p) { p.sampleRateForAudio = 192001.0; } },
        { "empty range", [] (Renderer::Parameters& p) { p.time = { 3.0, 3.0 }; } },
        { "block size", [] (Renderer::Parameters& p) { p.blockSizeForAudio = 8; } },
        { "no destination", [] (Renderer::Parameters& p) { p.destFile = juce::File(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = parameters (wav, 24, "refused.wav");
        c.spoil (p);
        FunctionSource source (constant (0.5f, 0.5f));
        juce::String error;
        EXPECT_EQ (Renderer::renderSourceToFile (p, source, &error), juce::File());
        EXPECT_TRUE (error.isNotEmpty());
        // No block was asked for, so the check comes before any rendering. The folder is empty
        // too: the destination is not created first and removed later.
        EXPECT_TRUE (source.blockTimes.empty());
        expectOnlyFiles ({});
    }
}

TEST_F (RendererFileTest, CancelLeavesNoFileAndKeepsAnExistingTarget)
{
    for (const bool twoPasses : { false, true })
    {
        SCOPED_TRACE (twoPasses ? "two passes" : "one pass");
        auto p = parameters (wav, 16, "keep.wav", 5.0, 48000.0);
        ASSERT_TRUE (p.destFile.replaceWithText ("the old render", false, false, "\n"));
        if (twoPasses)
            p.trimSilenceAtEnds = true;

        int calls = 0;
        // Returning false asks for the cancel, here on the second report. The count of exactly 2
        // below shows that no further report follows.
        p.onProgress = [&calls] (float) { return ++calls < 2; };
        FunctionSource source (constant (0.5f, 0.5f));
        // Progress is reported about every 100 ms: make blocks slow enough to be asked twice.
        source.frameAt = [] (int64_t f) {
            // The render has 240000 frames, so this sleeps 59 times, about 0.9 s in all. That
            // leaves room for the second report well before the end.
            if (f % 4096 == 0)
                juce::Thread::sleep (15);
            return std::make_pair (0.5f, 0.5f);
        };
        juce::String error;
        EXPECT_EQ (Renderer::renderSourceToFile (p, source, &error), juce::File());
        EXPECT_EQ (error, "cancelled");
        EXPECT_EQ (calls, 2);
        EXPECT_LT (source.position, 240000);
        // The old text survives, so the target is replaced only once a render is complete.
        EXPECT_EQ (p.destFile.loadFileAsString(), "the old render");
        expectOnlyFiles ({ "keep.wav" });
    }
}

// A writer that takes a few blocks and then reports a failed write (a full disk).
class FailingFormat : public juce::AudioFormat
{
public:
    FailingFormat() : juce::AudioFormat ("Failing", ".wav") {}
    // Lists the rate and bit depth the test uses, so the parameters are accepted and the render
    // gets as far as writing.
    juce::Array<int> getPossibleSampleRates() override { return { 8000, 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16, 24 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    // No reader is needed, as the test looks at the target only as text.
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool) override { return nullptr; }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* out, double rate, unsigned int channels, int bits,
                                              const juce::StringPairArray&, int) override
    {
        // The writer owns the stream from here on and deletes it when it is destroyed, as
        // juce::AudioFormatWriter does.
        return new Writer (out, rate, channels, bits);
    }

private:
    struct Writer : public juce::AudioFormatWriter
    {
        Writer (juce::OutputStream* out, double rate, unsigned int channels, int bits)
            : juce::AudioFormatWriter (out, "Failing", rate, channels, (unsigned int) bits) {}
        bool write (const int**, int) override
        {
            // Real bytes go out before the failure, so there is an unfinished file to clean up.
            // The first two calls succeed and the third returns false.
            output->writeText ("partial", false, false, nullptr);
            return ++calls < 3;
        }
        int calls = 0;
    };
};

TEST_F (RendererFileTest, AFailedWriteLeavesNoFileAndKeepsAnExistingTarget)
{
    FailingFormat failing;
    for (const bool twoPasses : { false, true })
    {
        SCOPED_TRACE (twoPasses ? "two passes" : "one pass");
        auto p = parameters (failing, 16, "mix.wav", 1.0);
        ASSERT_TRUE (p.destFile.replaceWithText ("previous", false, false, "\n"));
        // Peak normalising has to see the whole signal before it knows the gain, which brings in
        // the second pass. Both routes must give the same error and leave the old target alone.
        p.normaliseMode = twoPasses ? Renderer::NormaliseMode::peak : Renderer::NormaliseMode::none;
        FunctionSource source (constant (0.5f, 0.5f));
        juce::String error;
        EXPECT_EQ (Renderer::renderSourceToFile (p, source, &error), juce::File());
        EXPECT_EQ (error, "write failed");
        EXPECT_EQ (p.destFile.loadFileAsString(), "previous");
        expectOnlyFiles ({ "mix.wav" });
    }
}

TEST_F (RendererFileTest, ProgressRisesToOne)
{
    auto p = parameters (wav, 24, "progress.wav", 1.0);
    p.normaliseMode = Renderer::NormaliseMode::peak;
    std::vector<float> seen;
    p.onProgress = [&seen] (float f) {
        seen.push_back (f);
        // True lets the render go on.
        return true;
    };
    render (p, constant (0.1f, 0.1f));
    ASSERT_FALSE (seen.empty());
    // Equal neighbours pass, a step back does not, so the two passes have to share one scale
    // instead of each running from 0 to 1. The last report is exactly 1.
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_EQ (seen.back(), 1.0f);
}
} // namespace
} // namespace audio_engine::test
