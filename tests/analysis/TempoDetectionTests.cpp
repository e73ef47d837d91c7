#include "analysis/TempoDetection.h"
#include "tests/analysis/AnalysisTestSignals.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>

using namespace analysis_test;

namespace
{
struct TempoCase
{
    double bpm;
    double swing;
};

// Tempos across 70..174 BPM, straight and swung.
const std::vector<TempoCase> tempoCases {
    { 70, 0 }, { 75, 0.5 }, { 80, 0 }, { 85, 1 }, { 87, 0 }, { 90, 0.6 }, { 95, 0 }, { 100, 1 }, { 105, 0 },
    { 110, 0.5 }, { 117.5, 0 }, { 120, 0 }, { 124, 0.4 }, { 128, 0 }, { 132.5, 0.7 }, { 136, 0 }, { 140, 0 },
    { 145, 0.5 }, { 150, 0 }, { 155, 1 }, { 160, 0 }, { 165, 0.5 }, { 170, 0 }, { 174, 0 }, { 174, 0.5 },
};

constexpr double loopSeconds = 14.0;

bool tempoCorrect (double detected, double truth)
{
    return std::abs (detected - truth) <= 0.01 * truth || snapDetectedTempo (detected) == truth;
}

LoopSpec loopFor (const TempoCase& c)
{
    LoopSpec spec;
    spec.bpm = c.bpm;
    spec.swing = c.swing;
    spec.seconds = loopSeconds;
    return spec;
}

bool tempoOrOctaveCorrect (double detected, double truth)
{
    return tempoCorrect (detected, truth) || tempoCorrect (detected, truth / 2.0) || tempoCorrect (detected, truth * 2.0);
}

// The detector favours tempos near 115 BPM, so loops above about 150 BPM may read at half time:
// the strict figure is held over 70..145 BPM, the octave-tolerant one over the whole table.
constexpr double strictCeilingBpm = 145.0;

struct Score
{
    int correct = 0, total = 0;             // within 1 %, all cases
    int correctBelow = 0, totalBelow = 0;   // within 1 %, up to strictCeilingBpm
    int octaveCorrect = 0;                  // within 1 % of the tempo, its half or its double

    void add (double detected, double truth)
    {
        const auto ok = tempoCorrect (detected, truth);
        correct += ok ? 1 : 0;
        ++total;
        octaveCorrect += tempoOrOctaveCorrect (detected, truth) ? 1 : 0;
        if (truth <= strictCeilingBpm)
        {
            correctBelow += ok ? 1 : 0;
            ++totalBelow;
        }
    }

    void print (const char* label) const
    {
        std::cout << "  " << label << ": within 1 % " << correct << " of " << total << "; up to " << strictCeilingBpm
                  << " BPM " << correctBelow << " of " << totalBelow << "; allowing half/double " << octaveCorrect
                  << " of " << total << "\n";
    }

    void expectAccurate() const
    {
        EXPECT_GE (correctBelow, 0.9 * totalBelow);
        EXPECT_GE (octaveCorrect, 0.9 * total);
    }
};

void printRow (const char* label, const TempoCase& c, double detected, double aubio = -1.0)
{
    std::cout << "  " << label << " " << std::setw (6) << c.bpm << " BPM swing " << c.swing << ": detected "
              << std::setw (7) << detected << (tempoCorrect (detected, c.bpm) ? " ok " : " MISS");
    if (aubio >= 0.0)
        std::cout << "  aubio " << std::setw (7) << aubio << (tempoCorrect (aubio, c.bpm) ? " ok" : " MISS");
    std::cout << "\n";
}
} // namespace

TEST (TempoSnap, IntegersWithinEightHundredthsElseTwoDecimals)
{
    struct Case { double in, out; };
    for (auto c : { Case { 119.95, 120 }, Case { 128.15, 128.15 }, Case { 120.08, 120 }, Case { 120.09, 120.09 },
                    Case { 99.91, 99.91 }, Case { 87.0, 87.0 }, Case { 140.555, 140.56 } })
        EXPECT_DOUBLE_EQ (snapDetectedTempo (c.in), c.out) << c.in;
}

TEST (TempoDetection, TooShortOrSilentCurvesGiveNothing)
{
    OnsetEnvelope envelope;
    envelope.frameRate = 44100.0 / 221.0;
    envelope.onsetStrength.assign (79, 1.0f);
    EXPECT_EQ (detectTempo (envelope), 0.0) << "under 80 frames";

    envelope.onsetStrength.assign (2000, 0.0f);
    EXPECT_EQ (detectTempo (envelope), 0.0) << "silent";

    envelope.onsetStrength.assign (120, 0.0f); // maxLag = 59 is no more than minLag + 4 = 61
    envelope.onsetStrength[10] = envelope.onsetStrength[70] = 1.0f;
    EXPECT_EQ (detectTempo (envelope), 0.0) << "too few lags";
}

// Synthesised drum loops at known tempos: at least 90 % within 1 % (or exact after snapping) up to
// 145 BPM, and at least 90 % within 1 % of the tempo or its half or double over 70..174 BPM.
TEST (TempoDetection, SynthesisedLoopsAtKnownTempos)
{
    Score score;
    std::cout << "Tempo of synthesised loops (" << loopSeconds << " s each):\n";
    for (const auto& c : tempoCases)
    {
        const auto spec = loopFor (c);
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (makeLoopHits (spec), spec.seconds), sampleRate, envelope, tempoAnalysisSeconds));
        const auto detected = snapDetectedTempo (detectTempo (envelope));
        printRow ("synth", c, detected);
        score.add (detected, c.bpm);
    }
    score.print ("detector");
    score.expectAccurate();
}

// General MIDI drum loops rendered by fluidsynth, compared with aubio's tempo estimate on the same
// files: as accurate as above, and never fewer correct than aubio.
class RenderedLoopTempo : public tolvan::test::TempFolderTest
{
protected:
    RenderedLoopTempo() { formats.registerBasicFormats(); }
    juce::AudioFormatManager formats;
};

TEST_F (RenderedLoopTempo, KnownTemposAndNoWorseThanAubio)
{
    if (! fluidsynthAvailable())
        GTEST_SKIP() << "fluidsynth or a General MIDI soundfont is not installed";

    std::vector<std::pair<juce::File, juce::File>> renders;
    std::vector<juce::File> wavs;
    for (size_t i = 0; i < tempoCases.size(); ++i)
    {
        const auto spec = loopFor (tempoCases[i]);
        const auto midi = temp.file ("loop" + juce::String (i) + ".mid");
        const auto wav = temp.file ("loop" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeDrumMidi (midi, makeLoopHits (spec), spec.seconds));
        renders.emplace_back (midi, wav);
        wavs.push_back (wav);
    }
    ASSERT_TRUE (renderWithFluidsynth (renders));

    const auto aubio = aubioTempos (wavs);
    Score ours, theirs;
    std::cout << "Tempo of fluidsynth-rendered General MIDI loops:\n";
    for (size_t i = 0; i < wavs.size(); ++i)
    {
        const auto result = detectTempoOfFile (formats, wavs[i]);
        ASSERT_EQ (result.status, TempoDetectionResult::Status::detected) << wavs[i].getFileName();
        const auto& c = tempoCases[i];
        printRow ("gm", c, result.bpm, aubio.empty() ? -1.0 : aubio[i]);
        ours.add (result.bpm, c.bpm);
        if (! aubio.empty())
            theirs.add (aubio[i], c.bpm);
    }
    ours.print ("detector");
    ours.expectAccurate();
    if (theirs.total == 0)
        GTEST_SKIP() << "aubio is not installed: the comparison was not made";
    theirs.print ("aubio tempo");
    EXPECT_GE (ours.correct, theirs.correct);
    EXPECT_GE (ours.octaveCorrect, theirs.octaveCorrect);
}

class TempoOfFiles : public tolvan::test::TempFolderTest
{
protected:
    TempoOfFiles() { formats.registerBasicFormats(); }
    juce::AudioFormatManager formats;
};

TEST_F (TempoOfFiles, FailuresAreToldApartFromNothingDetected)
{
    using Status = TempoDetectionResult::Status;
    temp.file ("noise.wav").replaceWithText ("RIFF nonsense", false, false, "\n");
    EXPECT_EQ (detectTempoOfFile (formats, temp.file ("missing.wav")).status, Status::analysisFailed);
    EXPECT_EQ (detectTempoOfFile (formats, temp.file ("noise.wav")).status, Status::analysisFailed);

    juce::AudioBuffer<float> silence (1, 44100 * 2);
    silence.clear();
    ASSERT_TRUE (writeWav (temp.file ("silence.wav"), silence));
    const auto silent = detectTempoOfFile (formats, temp.file ("silence.wav"));
    EXPECT_EQ (silent.status, Status::notDetected);
    EXPECT_EQ (silent.bpm, 0.0);

    const auto tooShort = makeClickTrain ({ 0.05, 0.2 }, 0.3); // 59 frames: analysable, too short for a tempo
    ASSERT_TRUE (writeWav (temp.file ("short.wav"), tooShort));
    EXPECT_EQ (detectTempoOfFile (formats, temp.file ("short.wav")).status, Status::notDetected);
}

TEST_F (TempoOfFiles, OnlyTheFirstNinetySecondsCount)
{
    // 92 s of clicks at 100 BPM then a burst at another tempo after 90 s that must not change the result.
    std::vector<double> clicks;
    for (double t = 0.1; t < 90.0; t += 0.6)
        clicks.push_back (t);
    for (double t = 90.05; t < 92.0; t += 0.23)
        clicks.push_back (t);
    ASSERT_TRUE (writeWav (temp.file ("long.wav"), makeClickTrain (clicks, 92.0)));
    const auto result = detectTempoOfFile (formats, temp.file ("long.wav"));
    ASSERT_EQ (result.status, TempoDetectionResult::Status::detected);
    EXPECT_EQ (result.bpm, 100.0);
}
