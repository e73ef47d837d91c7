// The converter's notes on generated solo parts rendered with several General MIDI soundfonts,
// against the notes they were rendered from and beside aubionotes on the same files. The
// converter's constants were set on the tuning set only; the report sets (other soundfonts and
// seeds) give the figures the tables assert: every part's mean and a floor for every bass kind and
// melody instrument, a little below what the converter reached on them. The tuning set's figures
// are printed beside them.
#include "analysis/AudioToMidiConverter.h"
#include "tests/analysis/AubioReference.h"
#include "tests/analysis/LoopMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace loop_material;
using tolvan::AudioToMidiConverter;

namespace
{
constexpr int clipsPerPart = 16; // as the transient table, so both read the same renders
constexpr double onsetTolerance = 0.05;
constexpr double converterBpm = 120.0; // two beats a second

struct Event
{
    double seconds;
    int key; // MIDI pitch, or the drum class
};

// Detections matched one to one with the truth: each true event takes the nearest unused
// detection within 50 ms with the same key.
struct NoteScore
{
    int matched = 0, detections = 0, truths = 0;

    void add (const std::vector<Event>& detected, const std::vector<Event>& truth)
    {
        std::vector<bool> used (detected.size(), false);
        for (const auto& t : truth)
        {
            int best = -1;
            for (size_t i = 0; i < detected.size(); ++i)
                if (! used[i] && detected[i].key == t.key && std::abs (detected[i].seconds - t.seconds) <= onsetTolerance
                    && (best < 0 || std::abs (detected[i].seconds - t.seconds) < std::abs (detected[static_cast<size_t> (best)].seconds - t.seconds)))
                    best = static_cast<int> (i);
            if (best >= 0)
            {
                used[static_cast<size_t> (best)] = true;
                ++matched;
            }
        }
        detections += static_cast<int> (detected.size());
        truths += static_cast<int> (truth.size());
    }

    void add (const NoteScore& other)
    {
        matched += other.matched;
        detections += other.detections;
        truths += other.truths;
    }

    double f1() const { return truths + detections > 0 ? 2.0 * matched / (truths + detections) : 1.0; }
};

int modeFor (Part part)
{
    switch (part)
    {
        case Part::melody: return AudioToMidiConverter::monophonic;
        case Part::bassline: return AudioToMidiConverter::bassline;
        case Part::keys: return AudioToMidiConverter::polyphonic;
        case Part::drums: break;
    }
    return AudioToMidiConverter::drums;
}

int keyOf (const Loop& loop, int note) { return loop.part == Part::drums ? static_cast<int> (drumClassOf (note)) : note; }

std::vector<Event> truthOf (const Loop& loop)
{
    std::vector<Event> events;
    for (const auto& n : loop.part == Part::drums ? drumHits (loop) : pitchedNotes (loop))
        events.push_back ({ n.seconds, keyOf (loop, n.note) });
    return events;
}

std::vector<Event> converted (juce::AudioFormatManager& formats, const Loop& loop, const juce::File& file)
{
    AudioToMidiConverter::Options options;
    options.mode = modeFor (loop.part);
    options.bpm = converterBpm;
    const auto result = AudioToMidiConverter::convert (formats, file, options);
    EXPECT_TRUE (result.ok) << result.error;
    std::vector<Event> events;
    for (const auto& note : result.notes)
        events.push_back ({ note.start * 60.0 / converterBpm, keyOf (loop, note.pitch) });
    return events;
}

std::vector<Event> aubioEvents (const Loop& loop, const std::vector<aubio_reference::NoteOnset>& found)
{
    std::vector<Event> events;
    for (const auto& n : found)
        events.push_back ({ n.seconds, keyOf (loop, n.pitch) });
    return events;
}

// The groups a part is scored in: its part, its part on its soundfont, its bass kind, its instrument.
juce::StringArray groupsOf (const Loop& loop, const MaterialSet& set)
{
    const juce::String part (partName (loop.part));
    juce::StringArray groups { "part " + part, "soundfont " + juce::String (soundfontName (set.soundfont)) + " " + part };
    if (loop.part == Part::bassline)
        groups.add (juce::String ("bass kind ") + bassKindName (loop.bassKind));
    if (loop.part != Part::drums && ! loop.programs.empty())
        groups.add ("instrument " + part + " " + instrumentName (loop.programs.front().second));
    return groups;
}

struct Scores
{
    std::map<juce::String, NoteScore> ours, aubio;
};

Scores scoreSets (const std::vector<MaterialSet>& sets)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Scores scores;
    for (const auto& set : sets)
    {
        const auto loops = makeSoloParts (set, clipsPerPart);
        const auto files = renderLoops (loops);
        if (files.size() != loops.size())
            return {};
        const auto aubio = aubio_reference::notes (files);
        for (size_t i = 0; i < loops.size(); ++i)
        {
            const auto truth = truthOf (loops[i]);
            NoteScore clip, aubioClip;
            clip.add (converted (formats, loops[i], files[i]), truth);
            if (! aubio.empty())
                aubioClip.add (aubioEvents (loops[i], aubio[i]), truth);
            for (const auto& group : groupsOf (loops[i], set))
            {
                scores.ours[group].add (clip);
                if (! aubio.empty())
                    scores.aubio[group].add (aubioClip);
            }
        }
    }
    return scores;
}

std::vector<MaterialSet> reportSetsThatRender()
{
    std::vector<MaterialSet> sets;
    for (const auto& set : reportSets())
        if (canRender (set.soundfont))
            sets.push_back (set);
    return sets;
}

double f1Of (const std::map<juce::String, NoteScore>& scores, const juce::String& group)
{
    const auto found = scores.find (group);
    return found == scores.end() ? -1.0 : found->second.f1();
}

// The lowest F1 among the groups whose name starts with the prefix.
double leastOf (const std::map<juce::String, NoteScore>& scores, const juce::String& prefix, juce::String& which)
{
    double least = 1.0;
    for (const auto& [name, score] : scores)
        if (name.startsWith (prefix) && score.f1() < least)
        {
            least = score.f1();
            which = name;
        }
    return least;
}
} // namespace

TEST (AudioToMidiOnSoundfonts, NotesPerPartBassKindAndInstrument)
{
    const auto untunedSets = reportSetsThatRender();
    if (! canRender (tuningSet.soundfont) || untunedSets.empty())
        GTEST_SKIP() << "fluidsynth or the General MIDI soundfonts are not installed";

    const auto tuned = scoreSets ({ tuningSet });
    const auto untuned = scoreSets (untunedSets);
    ASSERT_FALSE (tuned.ours.empty() || untuned.ours.empty()) << "rendering failed";

    std::printf ("Converter notes within 50 ms and on the same pitch (drums: the same class), F1; tuning set %s, untuned",
                 setName (tuningSet).toRawUTF8());
    for (const auto& set : untunedSets)
        std::printf (" %s", setName (set).toRawUTF8());
    std::printf ("\n  %-44s %8s %8s %14s %14s\n", "group", "tuned", "untuned", "aubio tuned", "aubio untuned");
    for (const auto& [name, score] : untuned.ours)
        std::printf ("  %-44s %8.3f %8.3f %14.3f %14.3f\n", name.toRawUTF8(), f1Of (tuned.ours, name), score.f1(),
                     f1Of (tuned.aubio, name), f1Of (untuned.aubio, name));

    auto ours = untuned.ours;
    const std::map<juce::String, double> meanAtLeast { { "part melody", 0.80 }, { "part bassline", 0.87 },
                                                       { "part keys", 0.63 }, { "part drums", 0.60 } };
    for (const auto& [group, atLeast] : meanAtLeast)
        EXPECT_GE (ours[group].f1(), atLeast) << group;
    juce::String which;
    EXPECT_GE (leastOf (ours, "bass kind", which), 0.64) << which;
    EXPECT_GE (leastOf (ours, "instrument melody", which), 0.45) << which;
}
