#include "analysis/FirstDownbeatDetection.h"
#include "analysis/TempoDetection.h"
#include "analysis/TransientDetection.h"
#include "tests/analysis/AubioReference.h"
#include "tests/analysis/LoopMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

// Scores of the tempo, first-downbeat and transient detectors on generated loops and solo parts,
// beside aubio's tools on the same files. The figures are measured on a seed that was never used
// for tuning; the thresholds sit a little below what the detectors reached, so a regression fails.
// TOLVAN_DETECTOR_SEED=<n> scores another seed (the tuning seed is 1), printing the same tables.
using namespace loop_material;

namespace
{
constexpr juce::uint32 tuningSeed = 1;
constexpr juce::uint32 reportSeed = 2;
constexpr int loopCount = 120;    // every groove with every lead-in kind, twice
constexpr int clipsPerPart = 16;
constexpr float mediumSensitivity = 0.55f;

juce::uint32 scoredSeed()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("TOLVAN_DETECTOR_SEED", {});
    return chosen.isNotEmpty() ? static_cast<juce::uint32> (chosen.getIntValue()) : reportSeed;
}

bool scoringTheReportSeed() { return scoredSeed() == reportSeed; }

struct Material
{
    std::vector<Loop> loops;
    std::vector<juce::File> files;
};

// Rendered once per seed (and found in the cache by the other test processes).
template <typename MakeMaterial>
const Material& renderedOnce (std::map<juce::uint32, Material>& cache, juce::uint32 seed, MakeMaterial make)
{
    auto& m = cache[seed];
    if (m.loops.empty())
    {
        m.loops = make (seed);
        m.files = renderLoops (m.loops);
    }
    return m;
}

const Material& loopsOf (juce::uint32 seed)
{
    static std::map<juce::uint32, Material> cache;
    return renderedOnce (cache, seed, [] (juce::uint32 s) { return makeLoops (s, loopCount); });
}

const Material& soloPartsOf (juce::uint32 seed)
{
    static std::map<juce::uint32, Material> cache;
    return renderedOnce (cache, seed, [] (juce::uint32 s) { return makeSoloParts (s, clipsPerPart); });
}

class DetectorAccuracy : public ::testing::Test
{
protected:
    DetectorAccuracy() { formats.registerBasicFormats(); }

    void SetUp() override
    {
        if (! canRender())
            GTEST_SKIP() << "fluidsynth or a General MIDI soundfont is not installed";
        std::printf ("Scored seed %u (tuning seed %u)\n", scoredSeed(), tuningSeed);
    }

    juce::AudioFormatManager formats;
};

struct Fraction
{
    int hits = 0, total = 0;
    void add (bool hit) { hits += hit ? 1 : 0; ++total; }
    double value() const { return total > 0 ? static_cast<double> (hits) / total : 0.0; }
    juce::String text() const { return juce::String (hits) + "/" + juce::String (total) + " = " + juce::String (value(), 2); }
};

bool within (double value, double truth, double relative) { return truth > 0.0 && std::abs (value - truth) <= relative * truth; }

bool withinAllowingMultiples (double value, double truth)
{
    for (auto factor : { 1.0, 2.0, 3.0, 0.5, 1.0 / 3.0 })
        if (within (value, truth * factor, 0.04))
            return true;
    return false;
}

struct TempoScore
{
    Fraction inRange;   // within 4 % for loops at 60..180 BPM
    Fraction all;       // within 4 % for every loop
    Fraction multiples; // within 4 % of the tempo or x2, x3, 1/2, 1/3, every loop
    std::map<LeadIn, Fraction> byKind; // within 4 %, per lead-in kind

    void add (double detected, const Loop& loop)
    {
        const auto truth = loop.bpm;
        if (truth >= 60.0 && truth <= 180.0)
            inRange.add (within (detected, truth, 0.04));
        all.add (within (detected, truth, 0.04));
        multiples.add (withinAllowingMultiples (detected, truth));
        byKind[loop.leadIn].add (within (detected, truth, 0.04));
    }

    void print (const char* who) const
    {
        std::printf ("  %-10s 60..180 BPM within 4%%: %s; all loops within 4%%: %s; allowing x2 x3 1/2 1/3: %s\n", who,
                     inRange.text().toRawUTF8(), all.text().toRawUTF8(), multiples.text().toRawUTF8());
        std::printf ("  %-10s within 4%% by lead-in", who);
        for (const auto& [kind, f] : byKind)
            std::printf ("; %s %s", leadInName (kind), f.text().toRawUTF8());
        std::printf ("\n");
    }
};

// Detections matched one to one with the truth, each within 50 ms.
struct OnsetScore
{
    int truePositives = 0, detections = 0, truths = 0;

    void add (const std::vector<double>& detected, const std::vector<double>& truth)
    {
        std::vector<bool> used (detected.size(), false);
        for (auto t : truth)
        {
            int best = -1;
            for (size_t i = 0; i < detected.size(); ++i)
                if (! used[i] && std::abs (detected[i] - t) <= 0.05
                    && (best < 0 || std::abs (detected[i] - t) < std::abs (detected[static_cast<size_t> (best)] - t)))
                    best = static_cast<int> (i);
            if (best >= 0)
            {
                used[static_cast<size_t> (best)] = true;
                ++truePositives;
            }
        }
        detections += static_cast<int> (detected.size());
        truths += static_cast<int> (truth.size());
    }

    double precision() const { return detections > 0 ? static_cast<double> (truePositives) / detections : 0.0; }
    double recall() const { return truths > 0 ? static_cast<double> (truePositives) / truths : 0.0; }
    double f1() const { return precision() + recall() > 0.0 ? 2.0 * precision() * recall() / (precision() + recall()) : 0.0; }
};
} // namespace

TEST_F (DetectorAccuracy, ClipTempoOnGeneratedLoops)
{
    const auto& m = loopsOf (scoredSeed());
    ASSERT_EQ (m.files.size(), m.loops.size()) << "rendering failed";
    const auto aubio = aubio_reference::trackerTempos (m.files);

    TempoScore ours, theirs;
    std::printf ("Clip tempo (notated quarter-note tempo is the truth):\n");
    for (size_t i = 0; i < m.loops.size(); ++i)
    {
        const auto& loop = m.loops[i];
        const auto result = detectTempoOfFile (formats, m.files[i]);
        ours.add (result.bpm, loop);
        if (! aubio.empty())
            theirs.add (aubio[i], loop);
        std::printf ("  %-22s %-15s %6.2f BPM: detected %7.2f %s  aubio %7.2f\n", loop.name.toRawUTF8(), leadInName (loop.leadIn),
                     loop.bpm, result.bpm, within (result.bpm, loop.bpm, 0.04) ? "ok  " : withinAllowingMultiples (result.bpm, loop.bpm) ? "mult" : "MISS",
                     aubio.empty() ? 0.0 : aubio[i]);
    }
    ours.print ("detector");
    if (! aubio.empty())
        theirs.print ("aubio");

    if (scoringTheReportSeed())
    {
        EXPECT_GE (ours.inRange.value(), 0.9);
        EXPECT_GE (ours.multiples.value(), 0.94);
    }
    if (aubio.empty())
        GTEST_SKIP() << "aubio is not installed: its figures on the same loops were not measured";
}

TEST_F (DetectorAccuracy, FirstDownbeatOnGeneratedLoops)
{
    const auto& m = loopsOf (scoredSeed());
    ASSERT_EQ (m.files.size(), m.loops.size()) << "rendering failed";
    const auto aubioBeats = aubio_reference::beatTimes (m.files);
    const auto aubioOnsets = aubio_reference::onsetTimes (m.files);

    Fraction ours, theirs, theirsProjected;
    std::map<LeadIn, Fraction> oursByKind, theirsByKind, theirsProjectedByKind;
    std::printf ("First downbeat within 70 ms, at the notated tempo:\n");
    for (size_t i = 0; i < m.loops.size(); ++i)
    {
        const auto& loop = m.loops[i];
        const auto result = detectFirstDownbeatOfFile (formats, m.files[i], loop.bpm);
        const bool hit = result.succeeded() && std::abs (result.seconds - loop.firstDownbeatSeconds) <= 0.07;
        ours.add (hit);
        oursByKind[loop.leadIn].add (hit);
        double aubioFirst = -1.0, aubioProjected = -1.0;
        if (! aubioBeats.empty())
        {
            aubioFirst = aubioBeats[i].empty() ? -1.0 : aubioBeats[i].front();
            const bool aubioHit = std::abs (aubioFirst - loop.firstDownbeatSeconds) <= 0.07;
            theirs.add (aubioHit);
            theirsByKind[loop.leadIn].add (aubioHit);
        }
        if (! aubioBeats.empty() && aubioOnsets.size() == aubioBeats.size())
        {
            aubioProjected = aubio_reference::firstBeatProjectedBack (aubioBeats[i], aubioOnsets[i]);
            const bool projectedHit = std::abs (aubioProjected - loop.firstDownbeatSeconds) <= 0.07;
            theirsProjected.add (projectedHit);
            theirsProjectedByKind[loop.leadIn].add (projectedHit);
        }
        std::printf ("  %-22s %-15s %6.2f BPM truth %6.3f s: detected %6.3f %s  aubio first beat %6.3f, projected back %6.3f\n",
                     loop.name.toRawUTF8(), leadInName (loop.leadIn), loop.bpm, loop.firstDownbeatSeconds, result.seconds,
                     hit ? "ok  " : "MISS", aubioFirst, aubioProjected);
    }
    std::printf ("  detector: %s", ours.text().toRawUTF8());
    for (const auto& [kind, f] : oursByKind)
        std::printf ("; %s %s", leadInName (kind), f.text().toRawUTF8());
    std::printf ("\n");
    if (! aubioBeats.empty())
    {
        std::printf ("  aubio's first tracked beat: %s", theirs.text().toRawUTF8());
        for (const auto& [kind, f] : theirsByKind)
            std::printf ("; %s %s", leadInName (kind), f.text().toRawUTF8());
        std::printf ("\n");
    }
    if (theirsProjected.total > 0)
    {
        std::printf ("  aubio's beat grid projected back to its first onset: %s", theirsProjected.text().toRawUTF8());
        for (const auto& [kind, f] : theirsProjectedByKind)
            std::printf ("; %s %s", leadInName (kind), f.text().toRawUTF8());
        std::printf ("\n");
    }

    if (scoringTheReportSeed())
    {
        EXPECT_GE (ours.value(), 0.86);
        for (const auto& [kind, f] : oursByKind)
            EXPECT_GE (f.value(), 0.8) << leadInName (kind);
    }
    if (aubioBeats.empty())
        GTEST_SKIP() << "aubio is not installed: its figures on the same loops were not measured";
}

TEST_F (DetectorAccuracy, TransientsOnGeneratedSoloParts)
{
    const auto& m = soloPartsOf (scoredSeed());
    ASSERT_EQ (m.files.size(), m.loops.size()) << "rendering failed";
    const auto aubio = aubio_reference::onsetTimes (m.files);

    std::map<Part, OnsetScore> ours, theirs;
    std::printf ("Transient markers at sensitivity %.2f, onsets within 50 ms (chord notes within 30 ms merged):\n", mediumSensitivity);
    for (size_t i = 0; i < m.loops.size(); ++i)
    {
        const auto& loop = m.loops[i];
        const auto truth = onsetTimes (loop);
        const auto result = detectTransientsOfFile (formats, m.files[i], mediumSensitivity);
        OnsetScore clip;
        clip.add (result.times, truth);
        ours[soloPartOf (loop)].add (result.times, truth);
        OnsetScore aubioClip;
        if (! aubio.empty())
        {
            theirs[soloPartOf (loop)].add (aubio[i], truth);
            aubioClip.add (aubio[i], truth);
        }
        std::printf ("  %-22s %-8s program %3d %6.2f BPM: %3d onsets, %3d markers, precision %.2f recall %.2f; aubio %.2f %.2f\n",
                     loop.name.toRawUTF8(), grooveName (loop.groove), loop.programs.empty() ? -1 : loop.programs.front().second,
                     loop.bpm, clip.truths, clip.detections, clip.precision(), clip.recall(), aubioClip.precision(), aubioClip.recall());
    }
    for (const auto& [part, score] : ours)
    {
        std::printf ("  %-8s detector F1 %.3f (precision %.3f, recall %.3f)", partName (part), score.f1(), score.precision(), score.recall());
        if (theirs.count (part) > 0)
            std::printf ("; aubioonset F1 %.3f (precision %.3f, recall %.3f)", theirs[part].f1(), theirs[part].precision(), theirs[part].recall());
        std::printf ("\n");
    }

    if (scoringTheReportSeed())
    {
        const std::map<Part, double> least { { Part::melody, 0.93 }, { Part::bassline, 0.98 }, { Part::keys, 0.86 }, { Part::drums, 0.97 } };
        for (const auto& [part, score] : ours)
            EXPECT_GE (score.f1(), least.at (part)) << partName (part);
    }
    if (aubio.empty())
        GTEST_SKIP() << "aubio is not installed: its figures on the same parts were not measured";
}

