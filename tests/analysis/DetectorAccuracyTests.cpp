/*
 * Runs the detectors on rendered audio whose tempo, first downbeat and onsets are known from the
 * generator, and counts how often they agree. Loops feed the tempo and downbeat tests and solo
 * parts the transient test; each kind is rendered on first use and then shared. A test prints a
 * line per file, then its totals by group, and checks floors only when the report sets are scored.
 * The aubio results are optional: when they are empty, a test still makes its own checks and then
 * ends as skipped.
 */
#include "analysis/FirstDownbeatDetection.h"
#include "analysis/TempoDetection.h"
#include "analysis/TransientDetection.h"
#include "tests/analysis/AubioReference.h"
#include "tests/analysis/LoopMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

// Scores of the tempo, first-downbeat and transient detectors on generated loops and solo parts,
// beside aubio's tools on the same files. The figures come from the report sets: soundfonts and
// seeds that no tuning looked at. Each table asserts its mean and a floor for every lead-in kind,
// part and bass kind, a little below what the detectors reached, so a regression fails.
// TOLVAN_DETECTOR_MATERIAL=tuning scores the tuning set instead, printing the same tables.
using namespace loop_material;

namespace
{
constexpr int loopsPerReportSet = 60;  // every groove with every lead-in kind
constexpr int loopsInTuningSet = 120;  // twice that
constexpr int clipsPerPart = 16;
constexpr float mediumSensitivity = 0.55f;

// The value must be exactly "tuning"; anything else, or no variable at all, selects the report
// sets.
bool scoringTheTuningSet()
{
    return juce::SystemStats::getEnvironmentVariable ("TOLVAN_DETECTOR_MATERIAL", {}) == "tuning";
}

std::vector<MaterialSet> scoredSets() { return scoringTheTuningSet() ? std::vector<MaterialSet> { tuningSet } : reportSets(); }

// Parallel vectors: index i gives a loop, its rendered file and the set it came from. An empty
// Material stands for a failed rendering.
struct Material
{
    std::vector<Loop> loops;
    std::vector<juce::File> files;
    std::vector<MaterialSet> sets; // per loop
};

// One set that does not render in full discards the others as well, so no figure is ever taken
// from part of the material. The tests notice the empty loops and stop there.
Material renderSets (const std::function<std::vector<Loop> (const MaterialSet&)>& make)
{
    Material m;
    for (const auto& set : scoredSets())
    {
        const auto loops = make (set);
        const auto files = renderLoops (loops);
        if (files.size() != loops.size())
            return {};
        m.loops.insert (m.loops.end(), loops.begin(), loops.end());
        m.files.insert (m.files.end(), files.begin(), files.end());
        // The set is repeated once per loop, which keeps sets[i] in step with loops[i].
        m.sets.insert (m.sets.end(), loops.size(), set);
    }
    return m;
}

// The first call renders and later calls reuse the result, a failed one included, so a failure is
// not retried within the same run.
const Material& scoredLoops()
{
    static const auto m = renderSets ([] (const MaterialSet& set)
                                      { return makeLoops (set, scoringTheTuningSet() ? loopsInTuningSet : loopsPerReportSet); });
    return m;
}

// Kept apart from the loops so that running the transient test alone does not render them.
const Material& scoredSoloParts()
{
    static const auto m = renderSets ([] (const MaterialSet& set) { return makeSoloParts (set, clipsPerPart); });
    return m;
}

class DetectorAccuracy : public ::testing::Test
{
protected:
    // A new AudioFormatManager knows no formats, so without this the detectors could not open the
    // rendered files.
    DetectorAccuracy() { formats.registerBasicFormats(); }

    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so nothing is rendered.
        if (scoredSets().empty())
            GTEST_SKIP() << "fluidsynth or the untuned soundfonts (fluid-soundfont-gm, musescore-general-soundfont-small, "
                            "csound-soundfont) are not installed";
        std::printf ("Scored material:");
        for (const auto& set : scoredSets())
            std::printf (" %s", setName (set).toRawUTF8());
        std::printf (" (%s)\n", scoringTheTuningSet() ? "the tuning set" : "never used for tuning");
    }

    // The floors belong to the report sets; a tuning run prints its tables without being held to
    // them.
    static bool asserting() { return ! scoringTheTuningSet(); }

    juce::AudioFormatManager formats;
};

struct Fraction
{
    int hits = 0, total = 0;
    void add (bool hit) { hits += hit ? 1 : 0; ++total; }
    // An empty fraction counts as 0 rather than 1, so a score with no data fails a floor instead
    // of passing it.
    double value() const { return total > 0 ? static_cast<double> (hits) / total : 0.0; }
    juce::String text() const { return juce::String (hits) + "/" + juce::String (total) + " = " + juce::String (value(), 3); }
};

// A fraction overall and per group (lead-in kind, soundfont), printed on one line.
struct GroupedFraction
{
    Fraction all;
    std::map<juce::String, Fraction> groups;

    // One result counts once in the total and once in each named group, so the groups' totals add
    // up to more than the overall total.
    void add (bool hit, const juce::StringArray& groupNames)
    {
        all.add (hit);
        for (const auto& g : groupNames)
            groups[g].add (hit);
    }

    void print (const char* what) const
    {
        std::printf ("  %s: %s\n", what, all.text().toRawUTF8());
        for (const auto& [name, f] : groups)
            std::printf ("      %-16s %s\n", name.toRawUTF8(), f.text().toRawUTF8());
    }

    // Groups are compared by their own fraction, whatever their size. With no matching group the
    // result is 1.0, which passes any floor, so the prefix must agree with the names built in
    // groupsOf.
    double least (const juce::String& prefix) const
    {
        double lowest = 1.0;
        for (const auto& [name, f] : groups)
            if (name.startsWith (prefix))
                lowest = std::min (lowest, f.value());
        return lowest;
    }
};

juce::StringArray groupsOf (const Loop& loop, const MaterialSet& set)
{
    return { juce::String ("lead-in ") + leadInName (loop.leadIn), juce::String ("soundfont ") + soundfontName (set.soundfont) };
}

// The tolerance is a share of the truth: at 120 BPM and 0.04, values from 115.2 to 124.8 pass. A
// truth of zero or less never matches.
bool within (double value, double truth, double relative) { return truth > 0.0 && std::abs (value - truth) <= relative * truth; }

// The 4 % applies to the multiplied tempo, so the window scales with it. For a truth of 120, half
// tempo is accepted from 57.6 to 62.4 and double tempo from 230.4 to 249.6.
bool withinAllowingMultiples (double value, double truth)
{
    for (auto factor : { 1.0, 2.0, 3.0, 0.5, 1.0 / 3.0 })
        if (within (value, truth * factor, 0.04))
            return true;
    return false;
}

// Both ends are included. Loops outside the range are still analysed and printed, but do not enter
// the fractions.
bool inScoredTempoRange (const Loop& loop) { return loop.bpm >= 60.0 && loop.bpm <= 180.0; }

// Detections matched one to one with the truth, each within 50 ms.
struct OnsetScore
{
    int truePositives = 0, detections = 0, truths = 0;

    // Truths choose in order, and a detection once taken is gone. With truths at 1.00 and 1.04 and
    // one detection at 1.03, the first truth takes it although the second is nearer, giving one
    // match out of two.
    void add (const std::vector<double>& detected, const std::vector<double>& truth)
    {
        std::vector<bool> used (detected.size(), false);
        for (auto t : truth)
        {
            int best = -1;
            // best < 0 is tested before detected[best] is read, which keeps the index valid. The
            // strict comparison leaves a tie with the earlier detection.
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

    // Adds counts rather than averaging ratios, so clips weigh by their number of onsets.
    // Precisions of 1/2 and 9/10 combine to 10/12 = 0.833, not to 0.7.
    void add (const OnsetScore& other)
    {
        truePositives += other.truePositives;
        detections += other.detections;
        truths += other.truths;
    }

    double precision() const { return detections > 0 ? static_cast<double> (truePositives) / detections : 0.0; }
    double recall() const { return truths > 0 ? static_cast<double> (truePositives) / truths : 0.0; }
    // With 8 matches, 10 detections and 16 truths, precision is 0.8, recall 0.5 and F1 0.8 / 1.3 =
    // 0.615. The guard avoids dividing zero by zero when nothing matched.
    double f1() const { return precision() + recall() > 0.0 ? 2.0 * precision() * recall() / (precision() + recall()) : 0.0; }
};

// The groups a solo part's onsets are scored in: its part, its bass kind, its soundfont and the
// part on that soundfont, and its instrument.
juce::StringArray onsetGroupsOf (const Loop& loop, const MaterialSet& set)
{
    const juce::String part (partName (loop.part));
    juce::StringArray groups { "part " + part, "soundfont " + juce::String (soundfontName (set.soundfont)) + " " + part };
    if (loop.part == Part::bassline)
        groups.add (juce::String ("bass kind ") + bassKindName (loop.bassKind));
    // The first program names the instrument group; the empty check must come before front().
    if (loop.part != Part::drums && ! loop.programs.empty())
        groups.add ("instrument " + part + " " + instrumentName (loop.programs.front().second));
    return groups;
}

void printOnsetGroups (const std::map<juce::String, OnsetScore>& ours, const std::map<juce::String, OnsetScore>& theirs)
{
    for (const auto& [name, score] : ours)
    {
        std::printf ("  %-40s detector F1 %.3f (precision %.3f, recall %.3f)", name.toRawUTF8(), score.f1(), score.precision(),
                     score.recall());
        // Without aubio its map is empty, and the line ends after the detector's figures.
        if (const auto t = theirs.find (name); t != theirs.end())
            std::printf ("; aubioonset F1 %.3f (precision %.3f, recall %.3f)", t->second.f1(), t->second.precision(),
                         t->second.recall());
        std::printf ("\n");
    }
}
} // namespace

TEST_F (DetectorAccuracy, ClipTempoOnGeneratedLoops)
{
    const auto& m = scoredLoops();
    ASSERT_FALSE (m.loops.empty()) << "rendering failed";
    const auto aubio = aubio_reference::trackerTempos (m.files);

    GroupedFraction ours, oursMultiples, theirs, theirsMultiples;
    std::printf ("Clip tempo (notated quarter-note tempo is the truth; loops at 60..180 BPM):\n");
    for (size_t i = 0; i < m.loops.size(); ++i)
    {
        const auto& loop = m.loops[i];
        const auto result = detectTempoOfFile (formats, m.files[i]);
        // The 0.0 is for the printed column only; the scoring below checks for aubio again, so a
        // missing tool is not counted as misses.
        const auto aubioBpm = aubio.empty() ? 0.0 : aubio[i];
        if (inScoredTempoRange (loop))
        {
            ours.add (within (result.bpm, loop.bpm, 0.04), groupsOf (loop, m.sets[i]));
            oursMultiples.add (withinAllowingMultiples (result.bpm, loop.bpm), groupsOf (loop, m.sets[i]));
            if (! aubio.empty())
            {
                theirs.add (within (aubioBpm, loop.bpm, 0.04), groupsOf (loop, m.sets[i]));
                theirsMultiples.add (withinAllowingMultiples (aubioBpm, loop.bpm), groupsOf (loop, m.sets[i]));
            }
        }
        std::printf ("  %-26s %-15s %6.2f BPM: detected %7.2f %s  aubio %7.2f\n", loop.name.toRawUTF8(), leadInName (loop.leadIn),
                     loop.bpm, result.bpm,
                     within (result.bpm, loop.bpm, 0.04) ? "ok  " : withinAllowingMultiples (result.bpm, loop.bpm) ? "mult" : "MISS",
                     aubioBpm);
    }
    ours.print ("detector within 4 %");
    oursMultiples.print ("detector within 4 % allowing x2 x3 1/2 1/3");
    if (! aubio.empty())
    {
        theirs.print ("aubio within 4 %");
        theirsMultiples.print ("aubio within 4 % allowing x2 x3 1/2 1/3");
    }

    if (asserting())
    {
        EXPECT_GE (ours.all.value(), 0.85);
        EXPECT_GE (ours.least ("lead-in"), 0.8);
        EXPECT_GE (oursMultiples.all.value(), 0.95);
        if (! aubio.empty())
        {
            // Both fractions cover the same loops, since they are filled under the same tempo
            // range check.
            EXPECT_GE (ours.all.value(), theirs.all.value());
        }
    }
    // Placed after the checks on purpose: a failed expectation above still makes the test fail,
    // while a passing run is reported as skipped to show that the comparison is absent.
    if (aubio.empty())
        GTEST_SKIP() << "aubio is not installed: its figures on the same loops were not measured";
}

TEST_F (DetectorAccuracy, FirstDownbeatOnGeneratedLoops)
{
    const auto& m = scoredLoops();
    ASSERT_FALSE (m.loops.empty()) << "rendering failed";
    const auto aubioBeats = aubio_reference::beatTimes (m.files);
    const auto aubioOnsets = aubio_reference::onsetTimes (m.files);

    GroupedFraction ours, theirsProjected;
    std::printf ("First downbeat within 70 ms, at the notated tempo:\n");
    for (size_t i = 0; i < m.loops.size(); ++i)
    {
        const auto& loop = m.loops[i];
        // Passing the notated tempo keeps a wrong tempo estimate from showing up here as a missed
        // downbeat.
        const auto result = detectFirstDownbeatOfFile (formats, m.files[i], loop.bpm);
        const bool hit = result.succeeded() && std::abs (result.seconds - loop.firstDownbeatSeconds) <= 0.07;
        ours.add (hit, groupsOf (loop, m.sets[i]));
        // Stays at -1 in the printed line when there is no aubio grid to project.
        double aubioProjected = -1.0;
        // Both lists are indexed by the same i, so they must be equally long before either is
        // used.
        if (! aubioBeats.empty() && aubioOnsets.size() == aubioBeats.size())
        {
            aubioProjected = aubio_reference::firstBeatProjectedBack (aubioBeats[i], aubioOnsets[i]);
            theirsProjected.add (std::abs (aubioProjected - loop.firstDownbeatSeconds) <= 0.07, groupsOf (loop, m.sets[i]));
        }
        std::printf ("  %-26s %-15s %6.2f BPM truth %6.3f s: detected %6.3f %s  aubio's grid projected back %6.3f\n",
                     loop.name.toRawUTF8(), leadInName (loop.leadIn), loop.bpm, loop.firstDownbeatSeconds, result.seconds,
                     hit ? "ok  " : "MISS", aubioProjected);
    }
    ours.print ("detector");
    if (theirsProjected.all.total > 0)
        theirsProjected.print ("aubio's beat grid projected back to its first onset");

    if (asserting())
    {
        EXPECT_GE (ours.all.value(), 0.88);
        EXPECT_GE (ours.least ("lead-in"), 0.82);
    }
    if (aubioBeats.empty())
        GTEST_SKIP() << "aubio is not installed: its figures on the same loops were not measured";
}

TEST_F (DetectorAccuracy, TransientsOnGeneratedSoloParts)
{
    const auto& m = scoredSoloParts();
    ASSERT_FALSE (m.loops.empty()) << "rendering failed";
    const auto aubio = aubio_reference::onsetTimes (m.files);

    std::map<juce::String, OnsetScore> ours, theirs;
    std::printf ("Transient markers at sensitivity %.2f, onsets within 50 ms (chord notes within 30 ms merged):\n", mediumSensitivity);
    for (size_t i = 0; i < m.loops.size(); ++i)
    {
        const auto& loop = m.loops[i];
        const auto truth = onsetTimes (loop);
        const auto result = detectTransientsOfFile (formats, m.files[i], mediumSensitivity);
        // The clip is matched once and its counts are then added to its groups: two for drums, and
        // up to three for melody and keys or four for a bassline.
        OnsetScore clip, aubioClip;
        clip.add (result.times, truth);
        if (! aubio.empty())
            aubioClip.add (aubio[i], truth);
        for (const auto& group : onsetGroupsOf (loop, m.sets[i]))
        {
            ours[group].add (clip);
            if (! aubio.empty())
                theirs[group].add (aubioClip);
        }
        // A peak level that was not set prints as 0 dB, and aubio's columns read 0.00 when it is
        // not installed.
        std::printf ("  %-30s %-8s %-20s %6.2f BPM %5.0f Hz %4.0f dB reverb %.2f: %3d onsets, %3d markers, precision %.2f recall %.2f; "
                     "aubio %.2f %.2f\n",
                     loop.name.toRawUTF8(), grooveName (loop.groove),
                     loop.programs.empty() ? "drums" : instrumentName (loop.programs.front().second).toRawUTF8(), loop.bpm,
                     loop.rendering.sampleRate, loop.rendering.peakDb.value_or (0.0), loop.rendering.reverb, clip.truths,
                     clip.detections, clip.precision(), clip.recall(), aubioClip.precision(), aubioClip.recall());
    }
    printOnsetGroups (ours, theirs);

    if (asserting())
    {
        const std::map<juce::String, double> least { { "part melody", 0.88 }, { "part bassline", 0.96 }, { "part keys", 0.89 },
                                                     { "part drums", 0.96 } };
        // Indexing creates an empty score for a group that no clip fell into. Its F1 is 0, so a
        // part missing from the material fails its floor.
        for (const auto& [group, atLeast] : least)
            EXPECT_GE (ours[group].f1(), atLeast) << group;
        // Walks the kinds by number, so BassKind must run from 0 to bassKindCount - 1 without
        // gaps, and the material must contain each kind for its floor to be met.
        for (int kind = 0; kind < bassKindCount; ++kind)
        {
            const auto group = juce::String ("bass kind ") + bassKindName (static_cast<BassKind> (kind));
            EXPECT_GE (ours[group].f1(), 0.9) << group;
        }
    }
    if (aubio.empty())
        GTEST_SKIP() << "aubio is not installed: its figures on the same parts were not measured";
}
