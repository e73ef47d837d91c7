#include "analysis/TempoDetection.h"
#include "tests/analysis/AnalysisTestSignals.h"
#include "tests/analysis/AubioReference.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>

using namespace analysis_test;

namespace
{
struct TempoCase
{
    double bpm;
    double swing;
};

// Tempos across 70..174 BPM, straight and swung, both ends with a full shuffle too.
const std::vector<TempoCase> tempoCases {
    { 70, 0 }, { 70, 1 }, { 75, 0.5 }, { 80, 0 }, { 85, 1 }, { 87, 0 }, { 90, 0.6 }, { 95, 0 }, { 100, 1 },
    { 105, 0 }, { 110, 0.5 }, { 117.5, 0 }, { 120, 0 }, { 124, 0.4 }, { 128, 0 }, { 132.5, 0.7 }, { 136, 0 },
    { 140, 0 }, { 145, 0.5 }, { 150, 0 }, { 155, 1 }, { 160, 0 }, { 165, 0.5 }, { 170, 0 }, { 174, 0 },
    { 174, 0.5 }, { 174, 1 },
};

// Eight-bar loops: 27 s at 70 BPM, 11 s at 174 BPM.
constexpr int loopBars = 8;

bool tempoCorrect (double detected, double truth)
{
    return std::abs (detected - truth) <= 0.01 * truth || snapDetectedTempo (detected) == truth;
}

LoopSpec loopFor (const TempoCase& c)
{
    LoopSpec spec;
    spec.bpm = c.bpm;
    spec.swing = c.swing;
    spec.seconds = loopBars * 4 * 60.0 / c.bpm;
    return spec;
}

bool tempoOrOctaveCorrect (double detected, double truth)
{
    return tempoCorrect (detected, truth) || tempoCorrect (detected, truth / 2.0) || tempoCorrect (detected, truth * 2.0);
}

struct Score
{
    int correct = 0, total = 0; // within 1 % or exact after snapping
    int octaveCorrect = 0;      // the same for the tempo, its half or its double

    void add (double detected, double truth)
    {
        correct += tempoCorrect (detected, truth) ? 1 : 0;
        octaveCorrect += tempoOrOctaveCorrect (detected, truth) ? 1 : 0;
        ++total;
    }

    void print (const char* label) const
    {
        std::cout << "  " << label << ": within 1 % " << correct << " of " << total << "; allowing half/double "
                  << octaveCorrect << " of " << total << "\n";
    }

    // At least 90 % at the right tempo over the whole 70..174 BPM table: half or double time is a miss.
    void expectAccurate() const { EXPECT_GE (correct, 0.9 * total); }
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

// Lags run from max(8, floor(rate * 60 / 210)) to n / 2 - 1 frames and need more than four between
// them: at 44.1 kHz (minLag 57) that takes 126 frames, at 8 kHz (125 frames/s, minLag 35) 82.
TEST (TempoDetection, TooFewLagsBelowTheRangeBoundary)
{
    struct Case { double frameRate; int lastRefused; };
    for (auto c : { Case { 44100.0 / 221.0, 125 }, Case { 125.0, 81 } })
    {
        for (int n : { c.lastRefused, c.lastRefused + 1 })
        {
            OnsetEnvelope envelope;
            envelope.frameRate = c.frameRate;
            envelope.onsetStrength.assign (static_cast<size_t> (n), 0.0f);
            for (size_t i = 5; i < envelope.onsetStrength.size(); i += 40)
                envelope.onsetStrength[i] = 1.0f;
            if (n == c.lastRefused)
                EXPECT_EQ (detectTempo (envelope), 0.0) << c.frameRate << " frames/s, " << n << " frames";
            else
                EXPECT_GT (detectTempo (envelope), 0.0) << c.frameRate << " frames/s, " << n << " frames";
        }
    }
}

// Evenly spaced equal clicks: fast trains must not read at half time, nor slow ones at double time.
TEST (TempoDetection, ClickTrainsReadAtTheirOwnTempo)
{
    for (double bpm : { 65.0, 100.0, 130.0, 160.0, 174.0, 190.0 })
    {
        std::vector<double> clicks;
        for (double t = 0.1; t < 20.0; t += 60.0 / bpm)
            clicks.push_back (t);
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (makeClickTrain (clicks, 20.0), sampleRate, envelope, tempoAnalysisSeconds));
        EXPECT_NEAR (detectTempo (envelope), bpm, 0.01 * bpm) << bpm << " BPM";
    }
}

namespace
{
double eightBars (double bpm)
{
    return 8 * 4 * 60.0 / bpm;
}

// Eight bars of one hit on every beat and another halfway between (their times are ignored).
std::vector<Hit> beatsAndOffBeats (double bpm, Hit onBeat, Hit offBeat)
{
    const auto beat = 60.0 / bpm;
    std::vector<Hit> hits;
    for (double t = 0.0; t < eightBars (bpm); t += beat)
    {
        hits.push_back ({ t, onBeat.drum, onBeat.velocity });
        hits.push_back ({ t + beat / 2.0, offBeat.drum, offBeat.velocity });
    }
    return hits;
}
} // namespace

// Hats halfway between the kicks subdivide the beat however loud they are: no double time.
TEST (TempoDetection, LoudHatsBetweenKicksDoNotDoubleTheTempo)
{
    for (double bpm : { 70.0, 80.0, 96.0, 100.0 })
    {
        const auto seconds = eightBars (bpm);
        const auto hits = beatsAndOffBeats (bpm, { 0.0, Drum::kick, 0.8f }, { 0.0, Drum::hat, 1.0f });
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (hits, seconds), sampleRate, envelope, tempoAnalysisSeconds));
        EXPECT_NEAR (detectTempo (envelope), bpm, 0.01 * bpm) << bpm << " BPM";
    }
}

// A steady rumble below 150 Hz rises and falls at every phase alike, so it says nothing about
// where the beats are: hats accented on the beat keep their tempo over it.
TEST (TempoDetection, LowRumbleIsNoEvidenceOfDoubleTime)
{
    for (double bpm : { 80.0, 90.0, 100.0 })
    {
        const auto seconds = eightBars (bpm);
        auto audio = renderHits (beatsAndOffBeats (bpm, { 0.0, Drum::hat, 1.0f }, { 0.0, Drum::hat, 0.4f }), seconds);
        juce::Random random (3);
        double low = 0.0;
        for (int s = 0; s < audio.getNumSamples(); ++s)
        {
            low += (random.nextFloat() * 2.0 - 1.0 - low) * 0.01; // about 70 Hz one-pole low-pass
            audio.addSample (0, s, static_cast<float> (2.0 * low));
        }
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (audio, sampleRate, envelope, tempoAnalysisSeconds));
        EXPECT_NEAR (detectTempo (envelope), bpm, 0.01 * bpm) << bpm << " BPM";
    }
}

// Synthesised drum loops at known tempos: at least 90 % within 1 % (or exact after snapping) over
// 70..174 BPM.
TEST (TempoDetection, SynthesisedLoopsAtKnownTempos)
{
    Score score;
    std::cout << "Tempo of synthesised loops (" << loopBars << " bars each):\n";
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

    const auto aubio = aubio_reference::trackerTempos (wavs);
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
    theirs.print ("aubio beat tracker");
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

namespace
{
// Eight bars of kick on one and three, snare on two and four, hats on the eighths, and a softer
// low hit (a bass note) on every off-beat eighth.
std::vector<Hit> grooveWithEighthNoteBass (double bpm)
{
    const auto beat = 60.0 / bpm;
    std::vector<Hit> hits;
    for (int b = 0; b * beat < eightBars (bpm); ++b)
    {
        const auto t = b * beat;
        hits.push_back ({ t, b % 2 == 0 ? Drum::kick : Drum::snare, 1.0f });
        hits.push_back ({ t, Drum::hat, 0.6f });
        hits.push_back ({ t + beat / 2.0, Drum::kick, 0.3f });
        hits.push_back ({ t + beat / 2.0, Drum::hat, 0.5f });
    }
    return hits;
}
} // namespace

// A bass on the off-beat eighths puts low onsets between the beats of a groove at 90 to 100 BPM;
// reading it at 180 to 200 would take those for beats. It stays at its tempo.
TEST (TempoDetection, OffBeatBassUnderASlowGrooveDoesNotDoubleItPastOneEighty)
{
    for (double bpm : { 92.0, 96.0, 99.0 })
    {
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (grooveWithEighthNoteBass (bpm), eightBars (bpm)), sampleRate, envelope,
                                           tempoAnalysisSeconds));
        EXPECT_NEAR (detectTempo (envelope), bpm, 0.01 * bpm) << bpm << " BPM";
    }
}

namespace
{
// Eight bars of hats on every sixteenth (accented on the eighths) over a kick and a snare: either
// half a bar apart with a syncopated kick (a half-time trap beat) or on the beats of a backbeat.
std::vector<Hit> grooveWithSixteenthHats (double bpm, bool halfTime)
{
    const auto sixteenth = 15.0 / bpm;
    std::vector<Hit> hits;
    for (int step = 0; step * sixteenth < eightBars (bpm); ++step)
    {
        const auto t = step * sixteenth;
        const auto inBar = step % 16;
        hits.push_back ({ t, Drum::hat, step % 2 == 0 ? 0.7f : 0.45f });
        if (halfTime ? (inBar == 0 || inBar == 7 || inBar == 10) : (inBar == 0 || inBar == 8))
            hits.push_back ({ t, Drum::kick, inBar == 0 ? 1.0f : 0.8f });
        if (halfTime ? inBar == 8 : (inBar == 4 || inBar == 12))
            hits.push_back ({ t, Drum::snare, 1.0f });
    }
    return hits;
}
} // namespace

// A trap beat's kick and snare alone read as a slow groove; its hats on every sixteenth show the
// tempo, which is read as notated. A slow backbeat with hats on sixteenths stays slow.
TEST (TempoDetection, HalfTimeGrooveWithSixteenthHatsReadsAtItsNotatedTempo)
{
    struct Case { double bpm; bool halfTime; };
    for (auto c : { Case { 136.0, true }, Case { 144.0, true }, Case { 156.0, true }, Case { 70.0, false }, Case { 80.0, false } })
    {
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (grooveWithSixteenthHats (c.bpm, c.halfTime), eightBars (c.bpm)), sampleRate,
                                           envelope, tempoAnalysisSeconds));
        EXPECT_NEAR (detectTempo (envelope), c.bpm, 0.01 * c.bpm) << c.bpm << " BPM" << (c.halfTime ? " half time" : "");
    }
}
