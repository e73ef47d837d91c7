#include "analysis/AnalysisMaths.h"
#include "analysis/TransientDetection.h"
#include "tests/analysis/AnalysisTestSignals.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace analysis_test;

namespace
{
// Clicks at least 0.25 s apart (beyond the widest minimum gap), one near each edge of the file.
const std::vector<double> clickTimes { 0.02, 0.25, 0.47, 0.7012, 0.93, 1.16, 1.38, 1.6033, 1.83, 2.05, 2.28, 2.5, 2.72, 2.98 };
constexpr double clickFileSeconds = 3.0;

// A faint noise floor (-66 dB) as in any recording, so the level percentiles are not zero.
juce::AudioBuffer<float> clicksOverNoiseFloor()
{
    auto audio = makeClickTrain (clickTimes, clickFileSeconds);
    juce::Random random (3);
    for (int s = 0; s < audio.getNumSamples(); ++s)
        audio.addSample (0, s, 0.0005f * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

std::vector<double> expectedMarkers()
{
    std::vector<double> inside;
    for (auto t : clickTimes)
        if (t > 0.045 + 0.005 && t < clickFileSeconds - 0.045 - 0.005)
            inside.push_back (t);
    return inside;
}
} // namespace

TEST (TransientDetection, MarkersLandOnKnownClicksAtEverySensitivity)
{
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (clicksOverNoiseFloor(), sampleRate, envelope, 0.0));
    const auto expected = expectedMarkers();
    for (auto sensitivity : { 0.28f, 0.55f, 0.84f })
    {
        const auto times = detectTransientTimes (envelope, sensitivity, clickFileSeconds);
        ASSERT_EQ (times.size(), expected.size()) << "sensitivity " << sensitivity;
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR (times[i], expected[i], 0.005) << "sensitivity " << sensitivity << ", click " << i;
    }
}

TEST (TransientDetection, NothingFoundGivesAnEmptyResult)
{
    OnsetEnvelope envelope;
    juce::AudioBuffer<float> silence (1, 44100);
    silence.clear();
    ASSERT_TRUE (computeOnsetEnvelope (silence, sampleRate, envelope, 0.0));
    EXPECT_TRUE (detectTransientTimes (envelope, 1.0f, 1.0).empty());

    OnsetEnvelope tiny;
    tiny.onsetStrength.assign (15, 1.0f);
    tiny.rms.assign (15, 1.0f);
    EXPECT_TRUE (detectTransientTimes (tiny, 1.0f, 1.0).empty()) << "under 16 frames";
}

// A few clicks in digital silence: the level percentiles over all frames are zero, yet this is
// no silent file.
TEST (TransientDetection, SparseClicksInDigitalSilenceAreFound)
{
    const std::vector<double> sparse { 0.5, 2.0, 3.5, 5.0, 6.5 };
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (makeClickTrain (sparse, 7.0), sampleRate, envelope, 0.0));
    ASSERT_LE (analysis_maths::percentile (envelope.rms, 85), 0.000001f) << "the case under test: silence between hits";
    for (auto sensitivity : { 0.28f, 0.55f, 0.84f })
    {
        const auto times = detectTransientTimes (envelope, sensitivity, 7.0);
        ASSERT_EQ (times.size(), sparse.size()) << "sensitivity " << sensitivity;
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR (times[i], sparse[i], 0.005) << "sensitivity " << sensitivity << ", click " << i;
    }
}

TEST (TransientDetection, AStrongerHitInsideTheGapReplacesTheWeakerOne)
{
    // A soft click followed 40 ms later by a loud one: one marker, on the loud click.
    auto audio = makeClickTrain ({ 0.5 }, 1.5);
    const auto loud = makeClickTrain ({ 0.1, 0.3, 0.54, 0.8, 1.0, 1.2 }, 1.5);
    audio.applyGain (0.15f);
    audio.addFrom (0, 0, loud, 0, 0, loud.getNumSamples());
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (audio, sampleRate, envelope, 0.0));
    const auto times = detectTransientTimes (envelope, 0.55f, 1.5);
    const std::vector<double> expected { 0.1, 0.3, 0.54, 0.8, 1.0, 1.2 };
    ASSERT_EQ (times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (times[i], expected[i], 0.005) << i;
}

// Pairs of like clicks a few frames closer than the minimum gap, and a few frames beyond it: the
// second of a close pair is no stronger than 1.15 times the first, so the first stays alone. The
// pairs come often enough for the strength percentile to stand on the clicks, not the noise floor.
TEST (TransientDetection, MinimumGapFollowsTheSensitivity)
{
    const auto hop = 221.0 / sampleRate;
    struct Case { float sensitivity; int minGapFrames; };
    // 0.22 s at 0.05 down to 0.065 s at 1: 44, 28 (0.55) and 13 frames at 44.1 kHz.
    for (auto c : { Case { 0.05f, 44 }, Case { 0.55f, 28 }, Case { 1.0f, 13 } })
    {
        for (int spacing : { c.minGapFrames - 2, c.minGapFrames + 2 })
        {
            std::vector<double> clicks, firsts;
            for (int pair = 0; pair < 10; ++pair)
            {
                const auto first = (60 + 90 * pair) * hop;
                firsts.push_back (first);
                clicks.push_back (first);
                clicks.push_back (first + spacing * hop);
            }
            auto audio = makeClickTrain (clicks, 5.0);
            juce::Random random (11);
            for (int s = 0; s < audio.getNumSamples(); ++s)
                audio.addSample (0, s, 0.0005f * (random.nextFloat() * 2.0f - 1.0f));

            OnsetEnvelope envelope;
            ASSERT_TRUE (computeOnsetEnvelope (audio, sampleRate, envelope, 0.0));
            const auto times = detectTransientTimes (envelope, c.sensitivity, 5.0);
            const auto& expected = spacing < c.minGapFrames ? firsts : clicks;
            ASSERT_EQ (times.size(), expected.size()) << "sensitivity " << c.sensitivity << ", spacing " << spacing;
            for (size_t i = 0; i < times.size(); ++i)
                EXPECT_NEAR (times[i], expected[i], 0.005) << "sensitivity " << c.sensitivity << ", spacing " << spacing;
        }
    }
}

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A tone of `partials` (frequency, amplitude) from start for `length` seconds, rising linearly over
// attackSeconds and cut off with a 10 ms fade.
void addTone (juce::AudioBuffer<float>& audio, double start, double length, double attackSeconds,
              const std::vector<std::pair<double, double>>& partials)
{
    const auto first = static_cast<int> (start * sampleRate);
    const auto count = static_cast<int> (length * sampleRate);
    for (int k = 0; k < count && first + k < audio.getNumSamples(); ++k)
    {
        const auto t = k / sampleRate;
        const auto envelope = std::min ({ 1.0, t / attackSeconds, (length - t) / 0.01 });
        double v = 0.0;
        for (const auto& [frequency, amplitude] : partials)
            v += amplitude * std::sin (twoPi * frequency * t);
        audio.addSample (0, first + k, static_cast<float> (envelope * v));
    }
}

std::vector<double> markersOf (const juce::AudioBuffer<float>& audio)
{
    OnsetEnvelope envelope;
    if (! computeOnsetEnvelope (audio, sampleRate, envelope, 0.0))
        return {};
    return detectTransientTimes (envelope, 0.55f, audio.getNumSamples() / sampleRate);
}

void expectMarkersAt (const std::vector<double>& times, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ (times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (times[i], expected[i], tolerance) << i;
}
} // namespace

// Bowed or blown notes between short rests, loud, soft and very soft (20 dB down) in turn: each swells
// in over 60 ms, so in its first few milliseconds a soft one is far quieter than the loud notes, and a
// very soft one stays so, yet each is a note start.
TEST (TransientDetection, NotesWithASoftAttackAfterARestAreFound)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (4.0 * sampleRate));
    audio.clear();
    std::vector<double> starts;
    for (int n = 0; n < 7; ++n)
    {
        starts.push_back (0.3 + 0.5 * n);
        const auto level = n % 3 == 0 ? 1.0 : n % 3 == 1 ? 0.25 : 0.1;
        addTone (audio, starts.back(), 0.44, 0.06,
                 { { 330.0 + 20.0 * n, 0.2 * level }, { 660.0 + 40.0 * n, 0.1 * level }, { 990.0 + 60.0 * n, 0.05 * level } });
    }
    expectMarkersAt (markersOf (audio), starts, 0.05);
}

// Hits 26 dB softer than the loud ones around them, each out of silence: a rise of the level that
// large is a hit however small its onset strength beside the loud ones.
TEST (TransientDetection, QuietHitsOutOfSilenceAreFound)
{
    std::vector<double> loudTimes, quietTimes, all;
    for (int n = 0; n < 18; ++n)
    {
        loudTimes.push_back (0.3 + 0.3 * n);
        all.push_back (loudTimes.back());
        if (n % 3 == 1)
        {
            quietTimes.push_back (loudTimes.back() + 0.15);
            all.push_back (quietTimes.back());
        }
    }
    auto audio = makeClickTrain (quietTimes, 6.0);
    audio.applyGain (0.02f);
    const auto loud = makeClickTrain (loudTimes, 6.0);
    audio.addFrom (0, 0, loud, 0, 0, loud.getNumSamples());
    expectMarkersAt (markersOf (audio), all, 0.005);
}

// A held note whose fundamental beats (two slightly detuned oscillators, as in a chorused synth
// lead) under steady upper partials: the level below 150 Hz swells and fades four times a second,
// but that band holds little of the sound, so only the note's start is a transient.
TEST (TransientDetection, TheBeatingOfAHeldNotesFundamentalIsNoTransient)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (4.0 * sampleRate));
    audio.clear();
    addTone (audio, 0.5, 3.2, 0.005, { { 196.0, 0.05 }, { 200.0, 0.05 }, { 800.0, 0.2 }, { 1200.0, 0.15 }, { 1600.0, 0.1 } });
    expectMarkersAt (markersOf (audio), { 0.5 }, 0.02);
}

// Notes of a lead with a tremolo (the level swells and fades by 7 dB four times a second):
// the note starts fill fewer than one frame in twenty, so the 95th percentile of the onset strength
// is the tremolo's, which must still not pass for note starts.
TEST (TransientDetection, TheTremoloOfASparseLeadIsNoTransient)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (6.0 * sampleRate));
    audio.clear();
    std::vector<double> starts;
    for (int n = 0; n < 8; ++n)
    {
        starts.push_back (0.3 + 0.7 * n);
        addTone (audio, starts.back(), 0.55, 0.005, { { 440.0 + 40.0 * n, 0.2 }, { 880.0 + 80.0 * n, 0.1 } });
    }
    for (int s = 0; s < audio.getNumSamples(); ++s)
        audio.setSample (0, s, audio.getSample (0, s) * static_cast<float> (std::pow (10.0, 0.175 * std::sin (twoPi * 3.8 * (s / sampleRate)))));
    expectMarkersAt (markersOf (audio), starts, 0.02);
}

// Hi-hats 200 ms after each kick, while the kick's low boom still rings louder: the whole level
// barely rises at a hat, the part above 150 Hz clearly does.
TEST (TransientDetection, HatsOverTheDecayOfAKickAreFound)
{
    std::vector<Hit> hits;
    std::vector<double> all;
    for (int n = 0; n < 10; ++n)
    {
        const auto kick = 0.3 + 0.45 * n;
        hits.push_back ({ kick, Drum::kick, 1.0f });
        hits.push_back ({ kick + 0.2, Drum::hat, 1.0f });
        all.push_back (kick);
        all.push_back (kick + 0.2);
    }
    expectMarkersAt (markersOf (renderHits (hits, 5.0)), all, 0.01);
}

TEST (TransientDetection, SensitivityIsClamped)
{
    struct Case { float in, clamped; int percent; };
    for (auto c : { Case { 0.0f, 0.05f, 5 }, Case { 2.0f, 1.0f, 100 }, Case { 0.55f, 0.55f, 55 }, Case { 0.284f, 0.284f, 28 } })
    {
        EXPECT_FLOAT_EQ (clampTransientSensitivity (c.in), c.clamped);
        EXPECT_EQ (transientSensitivityPercent (c.in), c.percent);
    }
}

TEST (TransientDetection, StretchModeChoice)
{
    struct Case { juce::StringArray modes; const char* chosen; };
    for (const auto& c : { Case { { "SoundTouch (Normal)", "SoundTouch (Better)", "Rubber Band (Default)" }, "SoundTouch (Normal)" },
                           Case { { "Elastique", "RUBBER BAND (Cheaper)", "SoundTouch (Better)" }, "RUBBER BAND (Cheaper)" },
                           Case { { "Signalsmith", "Elastique", "soundtouch hq" }, "soundtouch hq" },
                           Case { { "Rubber", "Elastique" }, "Rubber" },
                           Case { {}, "" } })
        EXPECT_EQ (chooseWarpStretchMode (c.modes), juce::String (c.chosen)) << c.modes.joinIntoString (", ");
}

class TransientFiles : public tolvan::test::TempFolderTest
{
protected:
    TransientFiles() { formats.registerBasicFormats(); }
    juce::AudioFormatManager formats;
};

TEST_F (TransientFiles, StatusesOfFiles)
{
    using Status = TransientDetectionResult::Status;
    ASSERT_TRUE (writeWav (temp.file ("clicks.wav"), clicksOverNoiseFloor()));
    const auto found = detectTransientsOfFile (formats, temp.file ("clicks.wav"), 0.55f);
    EXPECT_EQ (found.status, Status::detected);
    EXPECT_EQ (found.times.size(), expectedMarkers().size());

    juce::AudioBuffer<float> silence (1, 44100);
    silence.clear();
    ASSERT_TRUE (writeWav (temp.file ("silence.wav"), silence));
    EXPECT_EQ (detectTransientsOfFile (formats, temp.file ("silence.wav"), 0.55f).status, Status::noneFound);

    temp.file ("bad.wav").replaceWithText ("garbage", false, false, "\n");
    EXPECT_EQ (detectTransientsOfFile (formats, temp.file ("bad.wav"), 0.55f).status, Status::analysisFailed);
    EXPECT_EQ (detectTransientsOfFile (formats, temp.file ("missing.wav"), 0.55f).status, Status::missingFile);
    EXPECT_EQ (detectTransientsOfFile (formats, temp.path(), 0.55f).status, Status::missingFile);
    EXPECT_EQ (detectTransientsOfFile (formats, juce::File(), 0.55f).status, Status::missingFile);
}
