// Scored transcription of material rendered by fluidsynth from MIDI made here, against the MIDI it
// came from and beside aubio's own note and onset trackers on the same files. The material is drawn
// from a seed: the converter was tuned on another seed than the one these figures come from
// (TOLVAN_A2M_SEED overrides it, for tuning).
#include "analysis/AudioToMidiConverter.h"
#include "tests/analysis/AubioReference.h"
#include "tests/analysis/LoopMaterial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <random>

using tolvan::AudioToMidiConverter;

// A note of a part as the generators below write it; seconds throughout.
struct MidiNote
{
    // Counted from 1, as MIDI channels are usually written; the drum pieces use 10.
    int channel;
    int pitch;
    double startSeconds;
    // Set by the generators as start plus a sounding length, often shorter than the step to the
    // next note. Scoring ignores it and compares starts.
    double endSeconds;
    int velocity;
};

namespace
{
constexpr int reportSeed = 7;
// Seconds to either side of the reference onset; a distance of exactly this much still matches.
constexpr double onsetTolerance = 0.05;

// Text that is not a number gives seed 0, since atoi returns 0 for it. The seed also goes into the
// loop names, so the generators and render() must see the same value.
int materialSeed()
{
    if (const auto* text = std::getenv ("TOLVAN_A2M_SEED"))
        return std::atoi (text);
    return reportSeed;
}

struct Piece
{
    std::string name;
    std::vector<MidiNote> notes;
    // Index 0 is channel 1. render() passes on no program for a negative entry or for a channel
    // past the end of the list, so the drum pieces on channel 10 get none.
    std::vector<int> programs; // per channel 1..16, -1 = untouched
};

// One random stream shared by a whole set of pieces. Each draw moves the engine on, so adding,
// dropping or reordering a draw changes the material that follows it and with it the scores. The
// standard fixes the output of mt19937 but not of the distributions, so another standard library
// can give other notes for the same seed.
class Dice
{
public:
    explicit Dice (unsigned seed) : engine (seed) {}
    // Both ends are included, and lo must not exceed hi.
    int between (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (engine); }
    double real (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (engine); }
    bool chance (double p) { return real (0.0, 1.0) < p; }
    // The vector must not be empty. The result refers into it, so when the argument is a temporary
    // the value has to be used or copied within the same expression.
    template <typename T> const T& pick (const std::vector<T>& v) { return v[static_cast<size_t> (between (0, static_cast<int> (v.size()) - 1))]; }

private:
    std::mt19937 engine;
};

const std::vector<int> majorScale { 0, 2, 4, 5, 7, 9, 11 };
const std::vector<int> minorScale { 0, 2, 3, 5, 7, 8, 10 };

int scaleNote (int root, const std::vector<int>& scale, int degree)
{
    // Integer division rounds towards zero, so negative degrees need their own form to round down.
    // Degree -1 gives octave -1 and step 6, which in the major scale is root - 12 + 11, one
    // semitone below the root; degree 8 gives octave 1 and step 1, root + 14.
    const auto octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const auto step = degree - octave * 7;
    return root + 12 * octave + scale[static_cast<size_t> (step)];
}

// A melodic line: steps and small leaps in a scale, note values of a sixteenth to a half note,
// some rests, legato or detached.
std::vector<MidiNote> melodyLine (Dice& dice, int channel, int low, int high, double beatSeconds, double seconds,
                                  double minBeats = 0.5)
{
    std::vector<MidiNote> notes;
    const auto& scale = dice.chance (0.5) ? majorScale : minorScale;
    // The root lies within the lowest octave of the range, so small positive degrees start the
    // line above `low`.
    const auto root = low + dice.between (0, 11);
    int degree = dice.between (2, 6);
    double t = dice.real (0.1, 0.4);
    // In beats. Repeated entries are weights: 0.5 and 1.0 are each drawn two times in seven.
    // `minBeats` raises the shorter ones, so with 1.0 no note is shorter than a beat.
    const std::vector<double> values { 0.5, 0.5, 1.0, 1.0, 1.5, 2.0, 0.75 };
    // Drawn once for the line. At 0.75 each note sounds for three quarters of its step; near 1.0
    // it runs up to the next note.
    const auto articulation = dice.real (0.75, 1.0);
    // Limits where a note may start, not where it ends: a long last note can run past `seconds`,
    // and render() sizes the loop from the note ends.
    while (t < seconds - 0.6)
    {
        auto beats = std::max (minBeats, dice.pick (values));
        if (dice.chance (0.12))
        {
            t += beats * beatSeconds; // rest
            continue;
        }
        int pitch;
        int tries = 0;
        do
        {
            // Relative moves in scale degrees; single steps up and down are listed twice and so
            // come up more often than the leaps.
            degree += dice.pick (std::vector<int> { -2, -1, -1, 1, 1, 2, 3, -3, 4 });
            pitch = scaleNote (root, scale, degree);
            // Seven degrees are one octave, so a pitch that left the range is folded back by an
            // octave and then computed again from the corrected degree.
            if (pitch < low) degree += 7;
            if (pitch > high) degree -= 7;
            // A pitch that is still out of range or repeats the previous note is drawn again, at
            // most 20 times in all. After that a repeat is accepted, while an out-of-range pitch
            // is dropped below.
            pitch = scaleNote (root, scale, degree);
        } while ((pitch < low || pitch > high || (! notes.empty() && notes.back().pitch == pitch)) && ++tries < 20);
        // Time does not move on here, so the next pass draws a new length and pitch for the same
        // moment.
        if (pitch < low || pitch > high)
            continue;
        const auto length = beats * beatSeconds;
        notes.push_back ({ channel, pitch, t, t + length * articulation, dice.between (75, 115) });
        t += length;
    }
    return notes;
}

std::vector<Piece> melodyPieces (int seed)
{
    // Wind, string and voice patches with their usual ranges.
    struct Patch { const char* name; int program; int low; int high; };
    const std::vector<Patch> patches { { "flute", 73, 72, 93 }, { "clarinet", 71, 52, 79 }, { "oboe", 68, 60, 84 },
                                       { "alto sax", 65, 53, 77 }, { "violin", 40, 60, 88 }, { "cello", 42, 40, 64 },
                                       { "choir aahs", 52, 55, 74 }, { "voice oohs", 53, 57, 76 } };
    // Each set adds its own number to the scaled seed, so seed 7 gives 7001 to 7004 for the four
    // sets. Changing the draws of one set leaves the other three as they were.
    Dice dice (static_cast<unsigned> (seed) * 1000u + 1u);
    std::vector<Piece> pieces;
    for (const auto& patch : patches)
    {
        // Seconds per beat from a whole-number tempo; 120 BPM gives 0.5 s.
        const auto beat = 60.0 / dice.between (84, 132);
        pieces.push_back ({ patch.name, melodyLine (dice, 1, patch.low, patch.high, beat, 12.0), { patch.program } });
    }
    return pieces;
}

std::vector<Piece> bassPieces (int seed)
{
    Dice dice (static_cast<unsigned> (seed) * 1000u + 2u);
    std::vector<Piece> pieces;
    // Draws the tempo first and then lets the generator draw the notes from the same dice, so the
    // order of the addPiece calls below is part of the material.
    auto addPiece = [&] (const char* name, int program, auto&& makeNotes)
    {
        const auto beat = 60.0 / dice.between (88, 128);
        pieces.push_back ({ name, makeNotes (beat), { program } });
    };

    // Walking: quarter notes through the chord tones and passing notes of a four-chord progression.
    auto walking = [&] (double beat)
    {
        std::vector<MidiNote> notes;
        const auto key = dice.between (28, 38);
        // Semitones above the key, one per bar, repeating after eight bars.
        const std::vector<int> roots { 0, 5, 7, 0, 9, 2, 7, 0 };
        double t = 0.2;
        for (size_t bar = 0; t < 11.0; ++bar)
        {
            const auto root = key + roots[bar % roots.size()];
            // Four quarter notes per bar: root, a note two to four semitones up, the fifth and a
            // note leading on. Braced lists are evaluated left to right, which fixes the order of
            // the two draws. A bar once begun is finished, even when it passes 11 s.
            for (int step : { 0, dice.pick (std::vector<int> { 4, 3, 2 }), 7, dice.pick (std::vector<int> { 9, 10, 5, 11 }) })
            {
                notes.push_back ({ 1, root + step, t, t + beat * 0.9, dice.between (85, 115) });
                t += beat;
            }
        }
        return notes;
    };
    // Octaves: eighths alternating root and octave.
    auto octaves = [&] (double beat)
    {
        std::vector<MidiNote> notes;
        const auto key = dice.between (28, 36);
        double t = 0.2;
        for (int i = 0; t < 11.0; ++i)
        {
            // The root changes every eight eighths, that is each bar of four beats. For i = 17, 17
            // / 8 is 2 and selects 5, and the odd index adds the octave: key + 17.
            const auto root = key + std::vector<int> { 0, 0, 5, 7 }[static_cast<size_t> (i / 8) % 4];
            const auto pitch = root + (i % 2 == 1 ? 12 : 0);
            // Sounds for 0.42 of a beat out of a step of 0.5, leaving a short gap before the next
            // eighth.
            notes.push_back ({ 1, pitch, t, t + beat * 0.42, dice.between (85, 115) });
            t += beat * 0.5;
        }
        return notes;
    };
    // Syncopated riff of eighths and dotted eighths with rests.
    auto riff = [&] (double beat)
    {
        std::vector<MidiNote> notes;
        const auto key = dice.between (31, 40);
        // The values add up to 4.0 beats, so the riff repeats in step with the bar.
        const std::vector<double> pattern { 0.75, 0.75, 0.5, 1.0, 0.5, 0.5 };
        double t = 0.2;
        for (int i = 0; t < 11.0; ++i)
        {
            const auto beats = pattern[static_cast<size_t> (i) % pattern.size()];
            // A rest draws no pitch or velocity, but the time below still advances, so the rhythm
            // keeps its place.
            if (! dice.chance (0.15))
            {
                // The key note is listed twice and is drawn two times in seven.
                const auto pitch = key + dice.pick (std::vector<int> { 0, 0, 3, 5, 7, 10, 12 });
                notes.push_back ({ 1, pitch, t, t + beats * beat * 0.8, dice.between (80, 120) });
            }
            t += beats * beat;
        }
        return notes;
    };

    addPiece ("walking acoustic", 32, walking);
    addPiece ("walking fretless", 35, walking);
    addPiece ("octave finger", 33, octaves);
    addPiece ("octave picked", 34, octaves);
    addPiece ("slap riff", 36, riff);
    addPiece ("slap 2 riff", 37, riff);
    addPiece ("synth 1 riff", 38, riff);
    addPiece ("synth 2 octave", 39, octaves);
    return pieces;
}

// Chords of two to four notes under a melody (three to five voices in all), or plain chords.
std::vector<Piece> keysPieces (int seed)
{
    Dice dice (static_cast<unsigned> (seed) * 1000u + 3u);
    std::vector<Piece> pieces;
    const std::vector<std::pair<const char*, int>> patches { { "piano", 0 }, { "bright piano", 1 }, { "e-piano", 4 },
                                                             { "piano chords", 0 }, { "e-piano 2", 5 }, { "piano 2", 0 } };
    for (const auto& [name, program] : patches)
    {
        const auto beat = 60.0 / dice.between (80, 120);
        std::vector<MidiNote> notes;
        const auto key = dice.between (48, 55);
        // Scale degrees counted from 0, one per bar; 0, 5, 3 and 4 lie 0, 9, 5 and 7 semitones
        // above the key.
        const std::vector<int> degrees { 0, 5, 3, 4, 0, 3, 4, 0 };
        const auto voices = dice.between (2, 4);
        double t = 0.2;
        for (size_t bar = 0; t < 11.0; ++bar)
        {
            const auto root = scaleNote (key, majorScale, degrees[bar % degrees.size()]);
            const auto chordBeats = dice.chance (0.5) ? 2.0 : 4.0;
            for (double at = 0.0; at < 4.0; at += chordBeats)
                for (int v = 0; v < voices; ++v)
                {
                    // Root, major third, fifth and octave in semitones, cut to the first `voices`
                    // entries. The third is lowered to a minor third in about 30% of chords; the
                    // test on `v` comes first, so only the third costs a draw.
                    const auto pitch = root + std::vector<int> { 0, 4, 7, 12 }[static_cast<size_t> (v)] - (v == 1 && dice.chance (0.3) ? 1 : 0);
                    const auto start = t + at * beat;
                    notes.push_back ({ 1, pitch, start, start + chordBeats * beat * 0.95, dice.between (60, 90) });
                }
            t += 4.0 * beat;
        }
        // Compared as a string because `name` is a plain pointer, and comparing pointers would not
        // compare the text.
        if (std::string (name) != "piano chords")
            for (auto note : melodyLine (dice, 1, key + 19, key + 36, beat, 11.0, 1.0))
            {
                // Raises the melody's 75 to 115 to 85 to 125, above most of the chords' 60 to 90.
                note.velocity = std::min (127, note.velocity + 10);
                notes.push_back (note);
            }
        pieces.push_back ({ name, notes, { program } });
    }
    return pieces;
}

std::vector<Piece> drumPieces (int seed)
{
    Dice dice (static_cast<unsigned> (seed) * 1000u + 4u);
    std::vector<Piece> pieces;
    for (int i = 0; i < 6; ++i)
    {
        // A quarter of a beat in seconds: 0.125 s at 120 BPM.
        const auto sixteenth = 60.0 / dice.between (80, 140) / 4.0;
        const bool sixteenthHats = dice.chance (0.4);
        std::vector<MidiNote> notes;
        for (int step = 0; step * sixteenth < 11.5; ++step)
        {
            // Computed from the step number instead of summed up, so rounding errors do not build
            // up over the groove.
            const auto t = 0.2 + step * sixteenth;
            const auto inBar = step % 16;
            auto hit = [&] (int note, int velocity) { notes.push_back ({ 10, note, t, t + 0.05, velocity }); };
            // Beats one and three always, with optional extra hits on steps 10 and 3. The position
            // is tested before the dice, so a chance is drawn only on those two steps.
            if (inBar == 0 || inBar == 8 || (inBar == 10 && dice.chance (0.5)) || (inBar == 3 && dice.chance (0.25)))
                hit (36, dice.between (95, 127));
            if (inBar == 4 || inBar == 12 || (inBar == 15 && dice.chance (0.2)))
                hit (38, dice.between (90, 120));
            // Even steps are eighths; the sixteenth variant fills the odd ones too. Steps on a
            // beat are hit harder, 80 to 105 against 55 to 85.
            if (sixteenthHats || inBar % 2 == 0)
                hit (42, inBar % 4 == 0 ? dice.between (80, 105) : dice.between (55, 85));
        }
        pieces.push_back ({ "groove " + std::to_string (i + 1), notes, { -1 } });
    }
    return pieces;
}

// ---- rendering and scoring ----

struct Rendered
{
    Piece piece;
    juce::File wav;
};

// The pieces as the shared loop material (which renders them with fluidsynth once and keeps the
// files in the temporary folder for the other test processes).
std::vector<Rendered> render (const std::vector<Piece>& pieces, const char* setName)
{
    std::vector<loop_material::Loop> loops;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        loop_material::Loop loop;
        // Set name, seed and index together keep loops of different sets and seeds apart under the
        // shared material.
        loop.name = juce::String ("a2m-") + setName + "-" + juce::String (materialSeed()) + "-" + juce::String (static_cast<int> (i));
        for (size_t ch = 0; ch < pieces[i].programs.size(); ++ch)
            if (pieces[i].programs[ch] >= 0)
                loop.programs.push_back ({ static_cast<int> (ch) + 1, pieces[i].programs[ch] });
        for (const auto& note : pieces[i].notes)
        {
            // The loop format wants a duration instead of an end, and velocity as a fraction: 127
            // becomes 1.0.
            loop.notes.push_back ({ note.startSeconds, note.endSeconds - note.startSeconds, note.channel, note.pitch,
                                    static_cast<float> (note.velocity) / 127.0f });
            // Leaves at least a second after the last note end, so its release is part of the
            // file.
            loop.seconds = std::max (loop.seconds, note.endSeconds + 1.0);
        }
        loops.push_back (loop);
    }

    const auto files = loop_material::renderLoops (loops);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // The loop below runs over the files, so a short list yields fewer pieces.
    EXPECT_EQ (files.size(), pieces.size());
    std::vector<Rendered> out;
    for (size_t i = 0; i < files.size(); ++i)
        out.push_back ({ pieces[i], files[i] });
    return out;
}

struct Event
{
    double seconds;
    int pitch; // MIDI note, or drum class note
};

struct Tally
{
    int matched = 0, reference = 0, detected = 0;
    // Adds up counts instead of averaging scores, so in the total a piece with many notes weighs
    // more than one with few.
    void add (const Tally& t) { matched += t.matched; reference += t.reference; detected += t.detected; }
    // With 8 matches among 10 reference and 9 detected events this is 16 / 19, about 0.84. Nothing
    // expected and nothing found counts as perfect.
    double f1() const { return reference + detected == 0 ? 1.0 : 2.0 * matched / (reference + detected); }
};

// One-to-one matching in time order: each detected event takes the nearest unmatched reference event
// within the onset tolerance (and of the same pitch when `samePitch`).
Tally score (const std::vector<Event>& reference, const std::vector<Event>& detected, bool samePitch)
{
    Tally tally;
    tally.reference = static_cast<int> (reference.size());
    tally.detected = static_cast<int> (detected.size());
    std::vector<bool> used (reference.size(), false);
    for (const auto& d : detected)
    {
        int best = -1;
        // Starting at the tolerance makes it the limit for the first candidate; each hit then
        // narrows it to the nearest so far.
        double bestDistance = onsetTolerance;
        for (size_t r = 0; r < reference.size(); ++r)
        {
            const auto distance = std::abs (reference[r].seconds - d.seconds);
            if (! used[r] && distance <= bestDistance && (! samePitch || reference[r].pitch == d.pitch))
            {
                best = static_cast<int> (r);
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            // A reference event is spent once taken, so extra detections lower the score: two
            // detections around one reference note give 2 * 1 / (1 + 2), about 0.67.
            used[static_cast<size_t> (best)] = true;
            ++tally.matched;
        }
    }
    return tally;
}

std::vector<Event> referenceEvents (const Piece& piece)
{
    std::vector<Event> events;
    for (const auto& note : piece.notes)
        events.push_back ({ note.startSeconds, note.pitch });
    return events;
}

// Onset times only: events closer than 30 ms count as one onset.
std::vector<Event> onsetsOnly (std::vector<Event> events)
{
    // Works on its own copy, and the order is needed because the test below only looks back at the
    // last onset kept.
    std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.seconds < b.seconds; });
    std::vector<Event> onsets;
    // Measured from the last onset kept, not from the last event: of 0.00, 0.02 and 0.04 s the
    // first and the third stay.
    for (const auto& e : events)
        if (onsets.empty() || e.seconds - onsets.back().seconds > 0.03)
            onsets.push_back ({ e.seconds, 0 });
    return onsets;
}

std::vector<Event> convertedEvents (const juce::File& wav, int mode)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    AudioToMidiConverter::Options options;
    options.mode = mode;
    options.bpm = 120.0; // two beats per second
    const auto result = AudioToMidiConverter::convert (formats, wav, options);
    EXPECT_TRUE (result.ok) << result.error;
    std::vector<Event> events;
    // The converter gives starts in beats, so at 120 BPM a start of 3.0 is 1.5 s.
    for (const auto& note : result.notes)
        events.push_back ({ note.start / 2.0, note.pitch });
    return events;
}

std::vector<juce::File> filesOf (const std::vector<Rendered>& pieces)
{
    std::vector<juce::File> files;
    for (const auto& p : pieces)
        files.push_back (p.wav);
    return files;
}

// aubionotes' notes per file; empty when aubio is absent.
std::vector<std::vector<Event>> aubioNotes (const std::vector<Rendered>& pieces)
{
    std::vector<std::vector<Event>> all;
    for (const auto& found : aubio_reference::notes (filesOf (pieces)))
    {
        std::vector<Event> events;
        for (const auto& note : found)
            events.push_back ({ note.seconds, note.pitch });
        all.push_back (events);
    }
    return all;
}

std::vector<std::vector<Event>> aubioOnsets (const std::vector<Rendered>& pieces)
{
    std::vector<std::vector<Event>> all;
    for (const auto& times : aubio_reference::onsetTimes (filesOf (pieces)))
    {
        std::vector<Event> events;
        for (auto t : times)
            events.push_back ({ t, 0 });
        all.push_back (events);
    }
    return all;
}

// aubio reports its onsets a constant few tens of milliseconds late (its analysis buffer); for a fair
// comparison that lag is measured on the same files (median offset to the nearest reference event
// within 150 ms) and taken off every aubio event before scoring.
void removeConstantLag (const std::vector<Rendered>& pieces, std::vector<std::vector<Event>>& detected, bool samePitch)
{
    // Entry i of `detected` must belong to piece i. An empty list, as when aubio is absent, leaves
    // nothing to measure and returns below.
    std::vector<double> offsets;
    for (size_t i = 0; i < detected.size(); ++i)
        for (const auto& d : detected[i])
        {
            // Keeps the signed offset but compares sizes, so early and late events both count. An
            // event with no reference note closer than 150 ms is left out of the median.
            double best = 0.15;
            bool found = false;
            for (const auto& note : pieces[i].piece.notes)
            {
                const auto offset = d.seconds - note.startSeconds;
                if ((! samePitch || note.pitch == d.pitch) && std::abs (offset) < std::abs (best))
                {
                    best = offset;
                    found = true;
                }
            }
            if (found)
                offsets.push_back (best);
        }
    if (offsets.empty())
        return;
    // Puts only the middle element in its sorted place, which is enough for the median; the read
    // below depends on it. An even count takes the upper one: 10, 20, 30 and 40 ms give 30.
    std::nth_element (offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t> (offsets.size() / 2), offsets.end());
    const auto lag = offsets[offsets.size() / 2];
    for (auto& events : detected)
        for (auto& e : events)
            e.seconds -= lag;
    std::cout << "  (aubio's constant lag of " << std::lround (lag * 1000.0) << " ms removed)\n";
}

struct ModeScores
{
    Tally ours, aubio;
    // Lowered only by a score strictly below it, so `worstPiece` stays empty when every piece is
    // perfect.
    double worstPieceF1 = 1.0; // ours, on the piece it does worst on
    std::string worstPiece;
};

ModeScores scorePitchedMode (const std::vector<Rendered>& pieces, int mode, const char* title)
{
    auto aubio = aubioNotes (pieces);
    ModeScores scores;
    std::cout << title << " (seed " << materialSeed() << ")\n";
    // Must come before the scoring loop, which reads the shifted times. Only aubio's events are
    // moved; ours are scored with the timing they came with.
    removeConstantLag (pieces, aubio, true);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto reference = referenceEvents (pieces[i].piece);
        const auto detected = convertedEvents (pieces[i].wav, mode);
        const auto ours = score (reference, detected, true);
        scores.ours.add (ours);
        if (ours.f1() < scores.worstPieceF1)
        {
            scores.worstPieceF1 = ours.f1();
            scores.worstPiece = pieces[i].piece.name;
        }
        std::cout << "  " << std::left << std::setw (18) << pieces[i].piece.name << std::right << std::fixed << std::setprecision (3)
                  << " notes " << std::setw (3) << ours.reference << "  ours F1 " << ours.f1();
        // Without aubio its tally keeps a reference count of 0, which expectScores takes as the
        // sign to skip the comparison.
        if (! aubio.empty())
        {
            const auto theirs = score (reference, aubio[i], true);
            scores.aubio.add (theirs);
            std::cout << "  aubionotes F1 " << theirs.f1();
        }
        std::cout << "\n";
    }
    std::cout << "  all: ours F1 " << scores.ours.f1();
    if (! aubio.empty())
        std::cout << "  aubionotes F1 " << scores.aubio.f1();
    std::cout << std::endl;
    return scores;
}

class AudioToMidiAccuracy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can render without
        // checking again.
        if (! loop_material::canRender())
            GTEST_SKIP() << "fluidsynth or a General MIDI soundfont is not installed";
    }

    // Both limits are on the F1 scale from 0 to 1. The lead is added, not multiplied: with aubio
    // at 0.60 and a lead of 0.3, ours has to reach 0.90.
    static void expectScores (const ModeScores& scores, double atLeast, double aheadOfAubioBy)
    {
        EXPECT_GE (scores.ours.f1(), atLeast);
        if (scores.aubio.reference > 0)
        {
            EXPECT_GE (scores.ours.f1(), scores.aubio.f1() + aheadOfAubioBy);
        }
    }
};
} // namespace

TEST_F (AudioToMidiAccuracy, MonophonicMelodiesOnWindStringAndVoice)
{
    const auto pieces = render (melodyPieces (materialSeed()), "melody");
    expectScores (scorePitchedMode (pieces, AudioToMidiConverter::monophonic, "Monophonic melodies"), 0.87, 0.15);
}

TEST_F (AudioToMidiAccuracy, BasslinesOnTheGeneralMidiBasses)
{
    const auto pieces = render (bassPieces (materialSeed()), "bass");
    const auto scores = scorePitchedMode (pieces, AudioToMidiConverter::bassline, "Basslines");
    expectScores (scores, 0.93, 0.3);
    // Every kind of bass on its own, not only the mean: a plucked or slapped attack that holds no
    // steady pitch at first must still be placed at its attack.
    EXPECT_GE (scores.worstPieceF1, 0.7) << scores.worstPiece;
}

TEST_F (AudioToMidiAccuracy, PolyphonicChordsUnderAMelody)
{
    const auto pieces = render (keysPieces (materialSeed()), "keys");
    expectScores (scorePitchedMode (pieces, AudioToMidiConverter::polyphonic, "Keys, chords under a melody"), 0.81, 0.3);
}

TEST_F (AudioToMidiAccuracy, DrumGrooves)
{
    const auto pieces = render (drumPieces (materialSeed()), "drums");
    auto aubio = aubioOnsets (pieces);
    Tally onsets, classes, aubioTally;
    std::cout << "Drum grooves (seed " << materialSeed() << ")\n";
    // Pitch is ignored because aubioonset's events carry 0 as a placeholder.
    removeConstantLag (pieces, aubio, false);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto reference = referenceEvents (pieces[i].piece);
        const auto detected = convertedEvents (pieces[i].wav, AudioToMidiConverter::drums);
        // Two views of one result. A kick and a hat on the same step are one onset here, but two
        // events below, each needing its own detection with the right note number.
        const auto onsetTally = score (onsetsOnly (reference), onsetsOnly (detected), false);
        const auto classTally = score (reference, detected, true);
        onsets.add (onsetTally);
        classes.add (classTally);
        std::cout << "  " << std::left << std::setw (12) << pieces[i].piece.name << std::right << std::fixed << std::setprecision (3)
                  << " onsets F1 " << onsetTally.f1() << "  hits with the right class, F1 "
                  << classTally.f1();
        if (! aubio.empty())
        {
            // The reference is merged to single onsets, as for ours, while aubioonset's list
            // already holds bare onsets and is scored as it came.
            const auto theirs = score (onsetsOnly (reference), aubio[i], false);
            aubioTally.add (theirs);
            std::cout << "  aubioonset F1 " << theirs.f1();
        }
        std::cout << "\n";
    }
    const auto classRate = classes.f1();
    std::cout << "  all: onsets F1 " << onsets.f1() << "  right class " << classRate;
    if (! aubio.empty())
        std::cout << "  aubioonset F1 " << aubioTally.f1();
    std::cout << std::endl;

    EXPECT_GE (onsets.f1(), 0.95);
    EXPECT_GE (classRate, 0.82);
    // aubioonset finds every onset of these clean renders; ours stays within a few per cent of it.
    if (aubioTally.reference > 0)
    {
        // If aubioonset scores 1.0, ours needs at least 0.96.
        EXPECT_GE (onsets.f1(), aubioTally.f1() - 0.04);
    }
}
