#include "analysis/FirstDownbeatDetection.h"
#include "tests/analysis/AnalysisTestSignals.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace analysis_test;

namespace
{
struct DownbeatCase
{
    double bpm;
    double swing;
    double leadIn;
    int pickup;             // sixteenths of soft hats and ghost snares before bar one
    float pickupKick = 0;   // velocity of a kick on the pickup's first sixteenth, 0 for none
    bool pad = false;       // a soft chord held from the file's start, under the lead-in and the loop
};

const std::vector<DownbeatCase> downbeatCases {
    { 120, 0, 0.5, 0 }, { 120, 0, 1.37, 0 }, { 90, 0.5, 2.0, 0 }, { 140, 0, 0.25, 4 }, { 100, 0, 0.8, 2 },
    { 87, 0.6, 1.1, 3 }, { 128, 0, 3.3, 6 }, { 174, 0, 0.6, 4 }, { 70, 1, 0.9, 4 }, { 110, 0.4, 0.05, 2 },
    { 120, 0, 1.6, 4, 0.6f }, { 96, 0, 1.0, 2, 0.6f }, { 105, 0, 1.8, 0, 0, true }, { 132, 0.3, 0.4, 3, 0, true },
    // Cut on the first sample: on the downbeat, or on a pickup.
    { 120, 0, 0, 0 }, { 93, 0.5, 0, 0 }, { 160, 0, 0, 0 }, { 120, 0, 0, 2 }, { 100, 0, 0, 3, 0.6f }, { 112, 0, 0, 0, 0, true },
};

constexpr float synthesisedPadLevel = 0.05f; // about -25 dB under the kick
constexpr float renderedPadVelocity = 0.35f;

LoopSpec loopFor (const DownbeatCase& c)
{
    LoopSpec spec;
    spec.bpm = c.bpm;
    spec.swing = c.swing;
    spec.leadInSeconds = c.leadIn;
    spec.pickupSixteenths = c.pickup;
    spec.seconds = firstDownbeatSeconds (spec) + 6.0;
    return spec;
}

std::vector<Hit> hitsFor (const DownbeatCase& c, const LoopSpec& spec)
{
    auto hits = makeLoopHits (spec);
    if (c.pickupKick > 0.0f)
        hits.push_back ({ spec.leadInSeconds, Drum::kick, c.pickupKick });
    std::sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.seconds < b.seconds; });
    return hits;
}

juce::AudioBuffer<float> synthesise (const DownbeatCase& c, const LoopSpec& spec)
{
    auto audio = renderHits (hitsFor (c, spec), spec.seconds);
    if (c.pad)
        addPad (audio, 0.0, spec.seconds, 0.05, synthesisedPadLevel);
    return audio;
}

void expectDownbeats (const std::function<FirstDownbeatResult (const DownbeatCase&, const LoopSpec&)>& detect)
{
    for (const auto& c : downbeatCases)
    {
        const auto spec = loopFor (c);
        const auto truth = firstDownbeatSeconds (spec);
        const auto result = detect (c, spec);
        std::cout << "  " << c.bpm << " BPM, lead-in " << c.leadIn << " s, pickup " << c.pickup << "/16"
                  << (c.pickupKick > 0.0f ? " from a kick" : "") << (c.pad ? ", pad" : "") << ": truth " << truth
                  << " s, detected " << result.seconds << " s (error " << (result.seconds - truth) * 1000.0 << " ms)\n";
        EXPECT_EQ (result.status, FirstDownbeatResult::Status::found) << c.bpm << " " << c.leadIn;
        EXPECT_NEAR (result.seconds, truth, 0.010) << c.bpm << " BPM, lead-in " << c.leadIn << ", pickup " << c.pickup
                                                   << ", pickup kick " << c.pickupKick << ", pad " << c.pad;
    }
}
} // namespace

TEST (FirstDownbeat, SynthesisedLoopsWithLeadInAndPickups)
{
    expectDownbeats ([] (const DownbeatCase& c, const LoopSpec& spec)
    {
        OnsetEnvelope envelope;
        EXPECT_TRUE (computeOnsetEnvelope (synthesise (c, spec), sampleRate, envelope, 90.0));
        return detectFirstDownbeat (envelope, c.bpm);
    });
}

namespace
{
LoopSpec afterSilence (double bpm, double leadInSeconds, double seconds)
{
    LoopSpec spec;
    spec.bpm = bpm;
    spec.leadInSeconds = leadInSeconds;
    spec.seconds = seconds;
    return spec;
}
} // namespace

TEST (FirstDownbeat, ShortLeadInWithoutPickupLandsOnTheFirstKick)
{
    for (auto bpm : { 100.0, 120.0, 140.0 })
    {
        const auto spec = afterSilence (bpm, 0.5, 6.0);
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (makeLoopHits (spec), spec.seconds), sampleRate, envelope, 90.0));
        const auto result = detectFirstDownbeat (envelope, bpm);
        EXPECT_EQ (result.status, FirstDownbeatResult::Status::found);
        EXPECT_NEAR (result.seconds, 0.5, 0.010) << bpm;
    }
}

TEST (FirstDownbeat, TempoIsClampedToTwentyToThreeHundred)
{
    LoopSpec spec;
    spec.leadInSeconds = 0.7;
    spec.seconds = 8.0;
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (renderHits (makeLoopHits (spec), spec.seconds), sampleRate, envelope, 90.0));
    EXPECT_EQ (detectFirstDownbeat (envelope, 10.0).seconds, detectFirstDownbeat (envelope, 20.0).seconds);
    EXPECT_EQ (detectFirstDownbeat (envelope, 400.0).seconds, detectFirstDownbeat (envelope, 300.0).seconds);
}

TEST (FirstDownbeat, FailuresAreReportedNotTurnedIntoTimeZero)
{
    using Status = FirstDownbeatResult::Status;
    juce::AudioBuffer<float> silence (1, 44100 * 2);
    silence.clear();
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (silence, sampleRate, envelope, 90.0));
    const auto silent = detectFirstDownbeat (envelope, 120.0);
    EXPECT_EQ (silent.status, Status::silent);
    EXPECT_FALSE (silent.succeeded());

    for (auto bpm : { 0.0, -5.0, std::nan ("") })
        EXPECT_EQ (detectFirstDownbeat (envelope, bpm).status, Status::invalidTempo) << bpm;

    LoopSpec spec;
    spec.seconds = 4.0;
    OnsetEnvelope loop;
    ASSERT_TRUE (computeOnsetEnvelope (renderHits (makeLoopHits (spec), spec.seconds), sampleRate, loop, 90.0));
    ASSERT_EQ (detectFirstDownbeat (loop, 120.0).status, Status::found);
    for (auto curve : { &OnsetEnvelope::rms, &OnsetEnvelope::lowRms, &OnsetEnvelope::novelty, &OnsetEnvelope::lowNovelty })
    {
        auto broken = loop; // a curve one frame short must not be read past its end
        (broken.*curve).pop_back();
        EXPECT_EQ (detectFirstDownbeat (broken, 120.0).status, Status::silent);
    }
}

TEST (FirstDownbeat, QuietOpeningBarsAreWeighedByTheirOwnAccents)
{
    // Two bars at a lower level, then the full loop. Half level is still sustained music whose
    // downbeat counts; a fifth of the level is too quiet to hold a downbeat, and then the answer is
    // the loud section's first bar, not some point in the quiet bars before it.
    LoopSpec spec;
    spec.leadInSeconds = 1.2;
    spec.pickupSixteenths = 2;
    spec.seconds = 12.0;
    const auto firstBar = firstDownbeatSeconds (spec);
    const auto loudBar = firstBar + 2 * 4 * 60.0 / spec.bpm;

    for (auto [quietGain, truth] : { std::pair { 0.5f, firstBar }, std::pair { 0.2f, loudBar } })
    {
        auto hits = makeLoopHits (spec);
        for (auto& hit : hits)
            if (hit.seconds < loudBar - 0.05)
                hit.velocity *= quietGain;

        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (hits, spec.seconds), sampleRate, envelope, 90.0));
        const auto result = detectFirstDownbeat (envelope, spec.bpm);
        EXPECT_EQ (result.status, FirstDownbeatResult::Status::found) << quietGain;
        EXPECT_NEAR (result.seconds, truth, 0.010) << quietGain;
    }
}

TEST (FirstDownbeat, WithoutAQualifyingPeakTheEntryPointIsGiven)
{
    // A swelling tone has loudness but no sharp onset: the result is one beat before it gets loud.
    juce::AudioBuffer<float> swell (1, 44100 * 4);
    for (int s = 0; s < swell.getNumSamples(); ++s)
    {
        const auto t = s / sampleRate;
        const auto gain = t < 1.0 ? 0.0 : std::min (1.0, (t - 1.0) / 1.5);
        swell.setSample (0, s, static_cast<float> (gain * 0.5 * std::sin (juce::MathConstants<double>::twoPi * 4.0 * s / 221.0)));
    }
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (swell, sampleRate, envelope, 90.0));
    const auto result = detectFirstDownbeat (envelope, 120.0);
    ASSERT_TRUE (result.succeeded());
    EXPECT_EQ (result.status, FirstDownbeatResult::Status::entryPointOnly);
    EXPECT_GT (result.seconds, 0.5);
    EXPECT_LT (result.seconds, 2.5);
}

class FirstDownbeatFiles : public tolvan::test::TempFolderTest
{
protected:
    FirstDownbeatFiles() { formats.registerBasicFormats(); }
    juce::AudioFormatManager formats;
};

TEST_F (FirstDownbeatFiles, MissingOrUndecodableFilesFail)
{
    temp.file ("bad.wav").replaceWithText ("garbage", false, false, "\n");
    for (const auto& file : { temp.file ("missing.wav"), temp.file ("bad.wav"), temp.path() })
    {
        const auto result = detectFirstDownbeatOfFile (formats, file, 120.0);
        EXPECT_EQ (result.status, FirstDownbeatResult::Status::analysisFailed) << file.getFullPathName();
        EXPECT_FALSE (result.succeeded());
    }
}

TEST_F (FirstDownbeatFiles, RenderedGeneralMidiLoopsWithLeadInAndPickups)
{
    if (! fluidsynthAvailable())
        GTEST_SKIP() << "fluidsynth or a General MIDI soundfont is not installed";

    std::vector<std::pair<juce::File, juce::File>> renders;
    for (size_t i = 0; i < downbeatCases.size(); ++i)
    {
        const auto& c = downbeatCases[i];
        const auto spec = loopFor (c);
        const auto midi = temp.file ("db" + juce::String (i) + ".mid");
        PadNotes pad;
        pad.velocity = renderedPadVelocity;
        pad.endSeconds = spec.seconds;
        ASSERT_TRUE (c.pad ? writeDrumMidi (midi, hitsFor (c, spec), spec.seconds, pad)
                           : writeDrumMidi (midi, hitsFor (c, spec), spec.seconds));
        renders.emplace_back (midi, temp.file ("db" + juce::String (i) + ".wav"));
    }
    ASSERT_TRUE (renderWithFluidsynth (renders));

    size_t index = 0;
    expectDownbeats ([&] (const DownbeatCase& c, const LoopSpec&)
    {
        return detectFirstDownbeatOfFile (formats, renders[index++].second, c.bpm);
    });
}

namespace
{
// The hits (in any order) rendered by the drum synthesiser over `seconds`: the first downbeat at
// `bpm` is found within 10 ms of barOne.
void expectDownbeatOfHits (std::vector<Hit> hits, double seconds, double bpm, double barOne)
{
    std::sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.seconds < b.seconds; });
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (renderHits (hits, seconds), sampleRate, envelope, 90.0));
    const auto result = detectFirstDownbeat (envelope, bpm);
    EXPECT_EQ (result.status, FirstDownbeatResult::Status::found) << bpm;
    EXPECT_NEAR (result.seconds, barOne, 0.010) << bpm << " BPM";
}
} // namespace

// A fill of loud kicks and snares on the sixteenths just before bar one is as strong as the
// downbeat itself; the beats the loop keeps afterwards show the fill's notes fall between them.
TEST (FirstDownbeat, LoudFillOnTheSixteenthsBeforeBarOneIsPassedOver)
{
    for (double bpm : { 96.0, 120.0, 150.0 })
    {
        const auto spec = afterSilence (bpm, 1.0, 12.0);
        const auto barOne = firstDownbeatSeconds (spec);
        const auto sixteenth = 15.0 / bpm;
        auto hits = makeLoopHits (spec);
        for (int before : { 3, 2, 1 })
        {
            const auto velocity = 1.0f - 0.05f * static_cast<float> (before);
            hits.push_back ({ barOne - before * sixteenth, Drum::kick, velocity });
            hits.push_back ({ barOne - before * sixteenth, Drum::snare, velocity });
        }
        expectDownbeatOfHits (hits, spec.seconds, bpm, barOne);
    }
}

// A one-drop: the bar's loudest hit, kick and snare together, falls on beat three; beat one only
// has a soft low note under the hats. After silence the downbeat is that soft note, which the
// rest of the loop plays again bar after bar, not the drop two beats later.
TEST (FirstDownbeat, OneDropAfterSilenceStartsOnItsSoftFirstBeat)
{
    for (double bpm : { 66.0, 76.0, 84.0 })
    {
        const auto beat = 60.0 / bpm;
        const auto barOne = 1.2;
        const auto seconds = barOne + 10 * 4 * beat;
        std::vector<Hit> hits;
        for (int bar = 0; bar < 10; ++bar)
        {
            const auto start = barOne + bar * 4 * beat;
            hits.push_back ({ start, Drum::kick, 0.35f });
            for (int eighth = 0; eighth < 8; ++eighth)
                hits.push_back ({ start + eighth * beat / 2.0, Drum::hat, 0.5f });
            hits.push_back ({ start + 2 * beat, Drum::kick, 1.0f });
            hits.push_back ({ start + 2 * beat, Drum::snare, 1.0f });
        }
        expectDownbeatOfHits (hits, seconds, bpm, barOne);
    }
}

namespace
{
// Ten bars of a funk groove from barOne: kicks and ghost snares on the sixteenths between the beats,
// hats on every sixteenth, with `pickupSixteenths` rising ghost snares before bar one.
std::vector<Hit> funkGroove (double bpm, double barOne, int pickupSixteenths)
{
    const auto sixteenth = 15.0 / bpm;
    std::vector<Hit> hits;
    for (int step = -pickupSixteenths; step < 0; ++step)
        hits.push_back ({ barOne + step * sixteenth, Drum::snare, 0.25f + 0.05f * static_cast<float> (step + pickupSixteenths) });
    for (int step = 0; step < 10 * 16; ++step)
    {
        const auto t = barOne + step * sixteenth;
        const auto inBar = step % 16;
        hits.push_back ({ t, Drum::hat, inBar % 2 == 0 ? 0.55f : 0.35f });
        if (inBar == 0 || inBar == 3 || inBar == 6 || inBar == 10 || inBar == 13)
            hits.push_back ({ t, Drum::kick, inBar == 0 || inBar == 10 ? 1.0f : 0.7f });
        if (inBar == 4 || inBar == 12)
            hits.push_back ({ t, Drum::snare, 0.95f });
        if (inBar == 7 || inBar == 9 || inBar == 15)
            hits.push_back ({ t, Drum::snare, 0.4f });
    }
    return hits;
}
} // namespace

// Kicks and ghost snares on the sixteenths between the beats draw the onsets of a funk groove's
// first bars off the beat grid, yet bar one's kick is the downbeat: after a pickup of ghost notes
// it is the loudest hit of its bar and played again bar after bar; after silence it is where the
// music starts.
TEST (FirstDownbeat, SyncopatedGrooveStartsOnBarOnesKick)
{
    for (int pickup : { 4, 0 })
        for (double bpm : { 96.0, 104.0, 112.0 })
        {
            const auto barOne = 0.8 + 15.0 / bpm * pickup;
            expectDownbeatOfHits (funkGroove (bpm, barOne, pickup), barOne + 10 * 4 * 60.0 / bpm, bpm, barOne);
        }
}
