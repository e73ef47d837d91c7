/*
 * Composes short pieces of music whose note times are known exactly and renders them to mono WAV
 * files. makeLoops and makeSoloParts draw each piece from one seeded random generator, and
 * Composer and the compose functions turn grooves and chord progressions into the notes of a Loop.
 * renderLoops then describes the loops as text, asks the material cache for the folder belonging
 * to that text, and passes renderInto to fill it by way of MIDI files, fluidsynth and finish. The
 * generator is shared by all steps, so adding, removing or reordering a single draw changes the
 * music that follows it.
 */
#include "tests/analysis/LoopMaterial.h"

#include "tests/analysis/AnalysisTestSignals.h"
#include "tests/analysis/MaterialCache.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace loop_material
{
namespace
{
// MIDI channels counted from 1; General MIDI reserves channel 10 for percussion. The other three
// just have to differ, because programs are set per channel and pitchedNotes, drumHits and the
// MIDI writer tell drums from the rest by channel.
constexpr int drumChannel = 10;
constexpr int bassChannel = 2;
constexpr int chordChannel = 3;
constexpr int melodyChannel = 1;

// General MIDI drum notes.
constexpr int kick = 36, sideStick = 37, snare = 38, clap = 39, closedHat = 42, lowTom = 45, pedalHat = 44,
              openHat = 46, midTom = 47, crash = 49, highTom = 50, ride = 51;

struct DrumVoice
{
    int note;
    // Needs beatsPerBar * stepsPerBeat characters, as do the bass and chord lines: 16 for four
    // beats of sixteenths, 12 for four beats of triplets or a waltz bar. grooveBars indexes by
    // step without looking at the length, so a shorter string would be read past its end.
    const char* pattern; // one character per step: 'X' accent, 'x' normal, 'o' ghost, '.' nothing
};

// Bass steps: R root, 3 third, 5 fifth, 6 sixth, 8 octave, W walking quarter, '-' holds the note
// before, '.' rest. Chord steps: C chord, '-' hold, '.' rest.
struct GrooveDefinition
{
    Groove groove;
    const char* name;
    int beatsPerBar;
    int stepsPerBeat;  // 4: sixteenths, 3: triplets
    double swing;      // delays off-beat eighths (sixteenth grids) towards the triplet position
    double minBpm, maxBpm;
    std::vector<DrumVoice> drums;
    const char* bass;
    const char* chords;
    std::vector<int> bassPrograms;
    std::vector<int> chordPrograms;
};

// Built on first use and kept for the life of the program, so references into the table stay
// valid. Rows must stand in the order of the Groove enumerators, because definitionOf uses the
// enumerator's value as the index; a row out of place would quietly pair a groove with another
// one's patterns.
const std::vector<GrooveDefinition>& grooves()
{
    static const std::vector<GrooveDefinition> all {
        { Groove::ballad, "ballad", 4, 4, 0.0, 55, 78,
          { { kick, "X.......x.o....." }, { snare, "....x.......x..." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R-------R---5---", "C---------------", { 33, 35, 32 }, { 0, 4, 48, 89 } },
        { Groove::reggaeOneDrop, "reggae", 4, 4, 0.3, 60, 84,
          { { kick, "........X......." }, { sideStick, "........X......." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R--.R.5-8-5.R-..", "..C...C...C...C.", { 33, 34, 38 }, { 16, 27, 4 } },
        { Groove::swungHipHop, "hiphop", 4, 4, 0.7, 78, 100,
          { { kick, "X.....x...x..x.." }, { snare, "....X.......X..." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R-----R-..5-....", "C-------C-------", { 33, 38, 39 }, { 4, 5, 0 } },
        { Groove::funk, "funk", 4, 4, 0.0, 90, 118,
          { { kick, "X..x..x...X..x.." }, { snare, "....X..o.o..X..o" }, { closedHat, "xoxoxoxoxoxoxoxo" } },
          "R..R..5.8..R.5..", "..C.C....C..C...", { 36, 33, 38 }, { 7, 27, 4 } },
        { Groove::pop, "pop", 4, 4, 0.0, 95, 128,
          { { kick, "X.......X.x....." }, { snare, "....X.......X..." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R.R.R.R.R.R.5.5.", "C-------C-------", { 33, 34, 38 }, { 0, 1, 24, 48 } },
        { Groove::rock, "rock", 4, 4, 0.0, 105, 160,
          { { kick, "X.....x.X.x....." }, { snare, "....X.......X..." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R.R.R.R.R.R.R.R.", "C---C---C---C---", { 34, 33 }, { 29, 30, 27 } },
        { Groove::house, "house", 4, 4, 0.0, 118, 132,
          { { kick, "X...X...X...X..." }, { clap, "....X.......X..." }, { openHat, "..x...x...x...x." } },
          "..R...R...R...R.", "C-.C-.C.....C-..", { 38, 39 }, { 4, 81, 0 } },
        { Groove::disco, "disco", 4, 4, 0.0, 112, 132,
          { { kick, "X...X...X...X..." }, { snare, "....X.......X..." }, { closedHat, "x...x...x...x..." },
            { openHat, "..x...x...x...x." } },
          "R.8.R.8.R.8.R.8.", "..C...C...C...C.", { 33, 38 }, { 27, 48, 4 } },
        { Groove::shuffle, "shuffle", 4, 3, 0.0, 85, 140,
          { { kick, "X.....x....." }, { snare, "...X.....X.." }, { closedHat, "x.xx.xx.xx.x" } },
          "R.35.56.65.3", "C..C..C..C..", { 33, 34 }, { 0, 16, 26 } },
        { Groove::jazzSwing, "jazz", 4, 3, 0.0, 110, 210,
          { { ride, "x..x.xx..x.x" }, { pedalHat, "...x.....x.." }, { kick, "o..o..o..o.." }, { snare, "........o..." } },
          "W..W..W..W..", "C....C......", { 32, 35 }, { 0, 26, 4 } },
        { Groove::trapHalfTime, "trap", 4, 4, 0.0, 130, 160,
          { { kick, "X......x..x....." }, { clap, "........X......." }, { closedHat, "xoxoxoxoxoxoxoxo" } },
          "R-----R---------", "C---------------", { 38, 39 }, { 89, 0, 88 } },
        { Groove::drumAndBass, "dnb", 4, 4, 0.0, 160, 180,
          { { kick, "X.........X....." }, { snare, "....X.......X..." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R-------5-----..", "C---------------", { 38, 39, 33 }, { 89, 4, 48 } },
        { Groove::waltz, "waltz", 3, 4, 0.0, 84, 180,
          { { kick, "X..........." }, { snare, "....x...x..." }, { closedHat, "x.x.x.x.x.x." } },
          "R---........", "....C-..C-..", { 32, 33 }, { 0, 21, 24 } },
        { Groove::bossa, "bossa", 4, 4, 0.0, 115, 150,
          { { kick, "X..xX..xX..xX..x" }, { sideStick, "x..x..x...x..x.." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R-.5-...R-.5-...", "C..C..C...C..C..", { 32, 33 }, { 24, 0, 4 } },
        { Groove::punk, "punk", 4, 4, 0.0, 165, 210,
          { { kick, "X.......X.x....." }, { snare, "....X.......X..." }, { closedHat, "x.x.x.x.x.x.x.x." } },
          "R.R.R.R.R.R.R.R.", "C-C-C-C-C-C-C-C-", { 34, 33 }, { 30, 29 } },
    };
    return all;
}

const GrooveDefinition& definitionOf (Groove groove) { return grooves()[static_cast<size_t> (groove)]; }

// General MIDI programs counted from 0, as in instrumentName: 0 is the acoustic grand and 73 the
// flute.
const std::vector<int> melodyPrograms { 0, 11, 12, 24, 26, 27, 40, 46, 56, 65, 68, 71, 73, 80, 81 };
const std::vector<int> keysPrograms { 0, 1, 2, 4, 5, 6, 7, 16, 18 };

struct ChordName
{
    int offset; // semitones above the key
    bool minor;
};

// One chord per bar, repeated from the start when the piece is longer. In key 0 the first row
// reads C, G, A minor, F. The rows must not be empty, since grooveBars and composeKeys take the
// bar number modulo the row's length.
const std::vector<std::vector<ChordName>> progressions {
    { { 0, false }, { 7, false }, { 9, true }, { 5, false } },
    { { 9, true }, { 5, false }, { 0, false }, { 7, false } },
    { { 0, false }, { 9, true }, { 5, false }, { 7, false } },
    { { 2, true }, { 7, false }, { 0, false }, { 0, false } },
    { { 0, false }, { 5, false }, { 0, false }, { 7, false } },
    { { 9, true }, { 2, true }, { 7, false }, { 0, false } },
};

double uniform (juce::Random& random, double lo, double hi) { return lo + (hi - lo) * random.nextDouble(); }

// Takes one draw and returns a reference into the list, so the list must outlive the result. It
// must also hold at least one element, as nextInt needs a limit above zero.
template <typename T>
const T& pick (juce::Random& random, const std::vector<T>& from)
{
    return from[static_cast<size_t> (random.nextInt (static_cast<int> (from.size())))];
}

// The spread of 0.06 either way keeps the three levels apart: accents land in 0.89 to 1.0 (cut at
// the top), normal steps in 0.69 to 0.81, ghosts in 0.36 to 0.48. Any other character counts as a
// ghost, so callers filter out rests first.
float velocityOf (char c, juce::Random& random)
{
    const auto base = c == 'X' ? 0.95 : c == 'x' ? 0.75 : 0.42;
    return static_cast<float> (juce::jlimit (0.08, 1.0, base + uniform (random, -0.06, 0.06)));
}

// Composes the notes of a loop or solo part; timing is humanised by a few milliseconds.
class Composer
{
public:
    Composer (Loop& target, juce::Random& rng) : loop (target), random (rng) {}

    double beatSeconds() const { return 60.0 / loop.bpm; }

    // Single entry point for composed notes. It shifts the start by up to 4 ms either way, but not
    // before 0, drops notes starting in the last 20 ms, and cuts the rest at the loop's end. The
    // minimum length of 30 ms wins over that cut, so a very late note can overrun by up to 10 ms.
    // The draw is taken for dropped notes too, which leaves the random sequence independent of the
    // drop.
    void add (double seconds, double duration, int channel, int note, float velocity)
    {
        const auto t = std::max (0.0, seconds + uniform (random, -0.004, 0.004));
        if (t < loop.seconds - 0.02)
            loop.notes.push_back ({ t, std::max (0.03, std::min (duration, loop.seconds - t)), channel, note, velocity });
    }

    // Lays the groove's patterns over loop.bars bars, counted from firstDownbeatSeconds; tempo,
    // bars, length and downbeat must therefore be set in the loop beforehand. Solo parts switch on
    // a single voice. Parts that are off take no random draws, so the same seed gives different
    // timing with another choice of flags.
    void grooveBars (const GrooveDefinition& g, bool drums, bool bass, bool chords,
                     const std::vector<ChordName>& progression, int keyRoot)
    {
        const auto steps = g.beatsPerBar * g.stepsPerBeat;
        const auto stepSeconds = beatSeconds() / g.stepsPerBeat;
        const auto barSeconds = beatSeconds() * g.beatsPerBar;
        // Step 2 of each beat of sixteenths is the off-beat eighth. Full swing moves it from 1/2
        // to 2/3 of the beat, a delay of 1/6 beat. With swing 0.7 at 100 BPM the beat is 0.6 s, so
        // the eighth moves by 0.7 * 0.6 / 6 = 0.07 s, from 0.30 to 0.37 s. Steps 1 and 3 stay on
        // the straight grid, and triplet grids are left alone.
        const auto stepTime = [&] (double barStart, int step)
        {
            auto t = barStart + step * stepSeconds;
            if (g.stepsPerBeat == 4 && step % 4 == 2)
                t += g.swing * beatSeconds() / 6.0;
            return t;
        };
        // Length in steps of the note at this step: itself plus the '-' characters right after it.
        // In \"R-------R---5---\" the first R gives 8, the second 4. The count stops at the end of
        // the bar, so a note is not held over into the next one.
        const auto held = [&] (const char* pattern, int step)
        {
            int length = 1;
            while (step + length < steps && pattern[step + length] == '-')
                ++length;
            return length;
        };
        const auto count = static_cast<int> (progression.size());

        for (int bar = 0; bar < loop.bars; ++bar)
        {
            const auto barStart = loop.firstDownbeatSeconds + bar * barSeconds;
            const auto chord = progression[static_cast<size_t> (bar % count)];
            const auto nextChord = progression[static_cast<size_t> ((bar + 1) % count)];
            // Folds key plus chord offset into the octave 36 to 47: key 9 with a chord 7 semitones
            // up gives 16 % 12 = 4, so note 40.
            const auto bassRoot = 36 + (keyRoot + chord.offset) % 12;

            for (int step = 0; step < steps; ++step)
            {
                const auto t = stepTime (barStart, step);
                if (drums)
                    for (const auto& voice : g.drums)
                        if (voice.pattern[step] != '.')
                            add (t, 0.1, drumChannel, voice.note, velocityOf (voice.pattern[step], random));

                if (bass && g.bass[step] != '.' && g.bass[step] != '-')
                {
                    const auto note = bassNote (g.bass[step], bassRoot, chord, nextChord, keyRoot, step, steps);
                    // The factor 0.92 leaves a small gap before the next note. applyTouch divides
                    // by the same number to get back to the written length, so the two must change
                    // together.
                    add (t, 0.92 * held (g.bass, step) * stepSeconds, bassChannel, note, velocityOf (step == 0 ? 'X' : 'x', random));
                }

                if (chords && g.chords[step] == 'C')
                    addChord (t, 0.92 * held (g.chords, step) * stepSeconds, keyRoot, chord, step == 0 ? 'X' : 'x');
            }
            // Added after the steps of bar one, so the notes are now out of time order; makeLoops
            // sorts them once composing is done.
            if (drums && bar == 0 && crashOnBarOne)
                add (barStart, 0.5, drumChannel, crash, 0.85f);
        }
    }

    // One velocity is drawn for the whole chord, so its notes differ in time but not in loudness.
    // The four notes are root, third, fifth and octave.
    void addChord (double t, double duration, int keyRoot, ChordName chord, char accent)
    {
        // The 5 makes up for starting at 55, which is a G: key 0 with offset 0 gives 55 + 5 = 60,
        // a C.
        const auto root = 55 + (keyRoot + chord.offset + 5) % 12; // G3..F#4
        const int third = chord.minor ? 3 : 4;
        const auto velocity = velocityOf (accent, random) * 0.8f;
        double strum = 0.0;
        for (int interval : { 0, third, 7, 12 })
        {
            add (t + strum, duration, chordChannel, root + interval, velocity);
            strum += uniform (random, 0.0, 0.006); // a played chord is never quite together
        }
    }

    // The pickupBeats before bar one, as bands play them: a drum fill with a bass walk-up, the fill
    // alone, the walk-up alone, or chords pushed in on the off-beats; fills from soft to loud.
    void pickup (const GrooveDefinition& g, int keyRoot, const ChordName& firstChord)
    {
        if (loop.pickupBeats <= 0.0)
            return;
        // makeLoops places bar one at the silence plus the pickup's length, so the pickup begins
        // exactly where the silence ends.
        const auto start = loop.firstDownbeatSeconds - loop.pickupBeats * beatSeconds();
        const auto style = random.nextInt (4); // 0 fill and walk-up, 1 fill, 2 walk-up, 3 chords
        const auto loud = random.nextBool();
        if (style <= 1)
        {
            // Strokes per beat: triplets on a triplet grid, eighths above 140 BPM, sixteenths
            // otherwise. A pickup of 1.5 beats has 6 strokes in sixteenths. In triplets 4.5 rounds
            // up to 5, and the last stroke, at 4/3 beats, still falls before bar one.
            const auto division = g.stepsPerBeat == 3 ? 3 : loop.bpm > 140.0 ? 2 : 4;
            const auto stepSeconds = beatSeconds() / division;
            const auto count = static_cast<int> (std::round (loop.pickupBeats * division));
            for (int i = 0; i < count; ++i)
            {
                // Climbs from 0 on the first stroke to 1 on the last, taking loud fills from 0.7
                // to 1.0 and soft ones from 0.45 to 0.85. A single stroke gets the full level,
                // which also avoids dividing by zero.
                const auto rise = count > 1 ? static_cast<float> (i) / static_cast<float> (count - 1) : 1.0f;
                const auto inLastBeat = (count - i) <= division;
                const int note = inLastBeat && useToms ? (i % 3 == 0 ? highTom : i % 3 == 1 ? midTom : lowTom) : snare;
                add (start + i * stepSeconds, 0.1, drumChannel, note, (loud ? 0.7f : 0.45f) + (loud ? 0.3f : 0.4f) * rise);
            }
        }

        // Walk-up on eighths (quarters when fast): chromatic approach to bar one's root.
        const auto walkStep = loop.bpm > 140.0 ? beatSeconds() : beatSeconds() / 2.0;
        const auto notes = std::max (1, static_cast<int> (std::round (loop.pickupBeats * beatSeconds() / walkStep)));
        // An octave above the bass root that grooveBars plays in bar one. The walk-up ends a half
        // step below this note: four eighths towards 48 are 44, 45, 46, 47.
        const auto target = 48 + (keyRoot + firstChord.offset) % 12;
        if (style == 0 || style == 2)
            for (int i = 0; i < notes; ++i)
                add (start + i * walkStep, 0.9 * walkStep, bassChannel, target - (notes - i), loud ? 0.85f : 0.7f);

        if (style == 3)
            for (double beat = 0.0; beat < loop.pickupBeats - 0.25; beat += 0.5)
            {
                // Looks at the distance to bar one, not to the pickup's start. In a pickup of 1.5
                // beats the chords lie 1.5, 1.0 and 0.5 beats ahead, so the first and last are off
                // the beat and accented. The loop's limit of a quarter beat keeps a chord from
                // landing on bar one itself.
                const auto offBeat = std::fmod (loop.pickupBeats - beat, 1.0) > 0.25;
                addChord (start + beat * beatSeconds(), 0.45 * beatSeconds(), keyRoot, firstChord, offBeat ? 'X' : 'x');
            }
    }

    // Both switches must be set before pickup and grooveBars run. makeLoops draws them at random;
    // solo parts leave them off.
    bool crashOnBarOne = false;
    bool useToms = false;

private:
    // Turns one pattern character into a note above the root. Just 'W' draws random numbers; 'R'
    // and characters without a case of their own give the plain root.
    int bassNote (char c, int root, ChordName chord, ChordName nextChord, int keyRoot, int step, int steps)
    {
        switch (c)
        {
            case '3': return root + (chord.minor ? 3 : 4);
            case '5': return root + 7;
            case '6': return root + 9;
            case '8': return root + 12;
            case 'W':
            {
                if (step == 0)
                    return root;
                // In the twelve-step jazz pattern the walking notes fall on steps 0, 3, 6 and 9,
                // and 9 is the first to pass this test. It leads into the next bar's chord, from a
                // half step above or below its root, which is why grooveBars looks one bar ahead.
                if (step >= steps - 3) // last beat: a half step from the next root
                    return 36 + (keyRoot + nextChord.offset) % 12 + (random.nextBool() ? 1 : -1);
                const int tones[] { chord.minor ? 3 : 4, 7, 9, 12 };
                return root + tones[random.nextInt (4)];
            }
            default: return root;
        }
    }

    // Borrowed, not owned: the loop and the generator must outlive the composer. Draws made here
    // advance the caller's generator as well.
    Loop& loop;
    juce::Random& random;
};

// The text by which renderLoops asks the cache for its folder, so a value that changes the sound
// has to appear in it. Times are written to 10 microseconds and velocities to three decimals;
// smaller differences leave the text as it is. The soundfont enters by its path, not its contents,
// and the steps in fluidsynthCommand and finish do not show up at all.
juce::String describe (const Loop& loop)
{
    const auto& r = loop.rendering;
    juce::String text;
    text << loop.name << " " << loop.bpm << " " << loop.seconds << " " << (loop.synthesisedDrums ? 1 : 0) << " "
         << soundfontFile (r.soundfont).getFullPathName() << " " << r.sampleRate << " "
         << (r.peakDb.has_value() ? juce::String (*r.peakDb, 2) : juce::String ("as rendered")) << " " << r.reverb << ";";
    for (const auto& [channel, program] : loop.programs)
        text << channel << ":" << program << ",";
    for (const auto& n : loop.notes)
        text << juce::String (n.seconds, 5) << "/" << juce::String (n.duration, 4) << "/" << n.channel << "/" << n.note << "/"
             << juce::String (n.velocity, 3) << ";";
    return text;
}

// The MIDI file of a loop's notes (drum notes left out when the drums are synthesised), on a
// clock of 120 BPM so seconds map to ticks directly.
bool writeMidi (const Loop& loop, const juce::File& file)
{
    // 960 ticks per quarter at two quarters a second make 1920 ticks per second, so a note at 0.5
    // s sits at tick 960 and rounding moves it by about a quarter of a millisecond at most. The
    // loop's own tempo is not stored in the file.
    constexpr int ticksPerQuarter = 960;
    constexpr double ticksPerSecond = ticksPerQuarter * 2.0;
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    juce::MidiMessageSequence track;
    for (const auto& [channel, program] : loop.programs)
        track.addEvent (juce::MidiMessage::programChange (channel, program), 0.0);
    // Controller 91 is the reverb send, scaled from 0..1 to 0..127 and set on all sixteen
    // channels. Whether the synthesiser runs its reverb at all is decided in fluidsynthCommand.
    const auto reverbSend = static_cast<int> (std::lround (127.0 * loop.rendering.reverb));
    for (int channel = 1; channel <= 16; ++channel)
        track.addEvent (juce::MidiMessage::controllerEvent (channel, 91, reverbSend), 0.0);
    for (const auto& n : loop.notes)
    {
        if (n.channel == drumChannel && loop.synthesisedDrums)
            continue;
        // The lower limit is 1 because a note-on with velocity 0 means note-off in MIDI.
        const auto velocity = static_cast<juce::uint8> (juce::jlimit (1, 127, static_cast<int> (std::lround (n.velocity * 127.0f))));
        track.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, velocity), std::round (n.seconds * ticksPerSecond));
        track.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), std::round ((n.seconds + n.duration) * ticksPerSecond));
    }
    // An event at the loop's end makes the track last at least as long as the loop, even when the
    // last note stops earlier.
    track.addEvent (juce::MidiMessage::allNotesOff (1), std::round (loop.seconds * ticksPerSecond));
    track.updateMatchedPairs();
    track.sort();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (tempo);
    midi.addTrack (track);
    juce::MemoryOutputStream data;
    if (! midi.writeTo (data, 1))
        return false;
    // Comparing the size on disk catches a write that was cut short, for instance by a full disk.
    return file.replaceWithData (data.getData(), data.getDataSize())
        && file.getSize() == static_cast<juce::int64> (data.getDataSize());
}

// Folds the drum kit into three synthesised voices. Toms sound as kicks, side stick and clap as
// snares, and whatever is left, cymbals included, as hats.
analysis_test::Drum synthesisedDrumFor (int note)
{
    switch (note)
    {
        case kick: case lowTom: case midTom: case highTom: return analysis_test::Drum::kick;
        case sideStick: case snare: case clap: return analysis_test::Drum::snare;
        default: return analysis_test::Drum::hat;
    }
}

// Renders the very notes that writeMidi leaves out when synthesisedDrums is set, so each drum hit
// is heard once, from one source or the other.
juce::AudioBuffer<float> synthesisedDrums (const Loop& loop)
{
    std::vector<analysis_test::Hit> hits;
    for (const auto& n : loop.notes)
        if (n.channel == drumChannel)
            hits.push_back ({ n.seconds, synthesisedDrumFor (n.note), n.velocity });
    return analysis_test::renderHits (hits, loop.seconds, loop.rendering.sampleRate);
}

// The loop's final file: fluidsynth's render mixed to mono (as the analysis mixes it; half the
// disk space in the cache), cut or padded to the loop's length, with synthesised drums added when
// the loop has them, and scaled to the rendering's peak level. 16-bit samples, which hold even the
// quietest level with room to spare. Read back to make sure the whole file arrived on disk.
bool finish (const Loop& loop, const juce::File& fluidsynthRender, const juce::File& target)
{
    const auto rate = loop.rendering.sampleRate;
    const auto length = static_cast<int> (std::lround (loop.seconds * rate));
    juce::AudioBuffer<float> stereo (2, length);
    stereo.clear();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A part made up solely of synthesised drums has no fluidsynth render. The reader is then null
    // and the cleared buffer serves as a silent backing.
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (fluidsynthRender) })
        reader->read (&stereo, 0, static_cast<int> (std::min<juce::int64> (length, reader->lengthInSamples)), 0, true, true);

    juce::AudioBuffer<float> audio (1, length);
    audio.clear();
    // Half of each side, so a sound that is equal on both channels keeps its level in the mono
    // mix.
    audio.addFrom (0, 0, stereo, 0, 0, length, 0.5f);
    audio.addFrom (0, 0, stereo, 1, 0, length, 0.5f);
    if (loop.synthesisedDrums)
    {
        const auto drums = synthesisedDrums (loop);
        // Drums go in before the peak is measured, so the scaling below covers the whole mix. The
        // shorter of the two lengths guards against reading or writing past either buffer.
        audio.addFrom (0, 0, drums, 0, 0, std::min (length, drums.getNumSamples()), 0.6f);
    }
    // Example: a target of -6 dB is a gain of about 0.5, so a mix peaking at 0.25 is doubled.
    // Silence is left as it is, since dividing by its peak would be a division by zero, and
    // without a target the rendered level stays.
    if (loop.rendering.peakDb.has_value())
        if (const auto peak = audio.getMagnitude (0, 0, length); peak > 0.0f)
            audio.applyGain (juce::Decibels::decibelsToGain (static_cast<float> (*loop.rendering.peakDb)) / peak);

    // A JUCE file stream opened on an existing file writes on at its end, so an old file has to go
    // first.
    target.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (target);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    // Until a writer exists the stream still belongs to the unique_ptr, which closes it on this
    // return. Releasing it any earlier would leak it.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
        return false;
    // Destroying the writer completes the WAV header and closes the file; the check below could
    // not read the right length before that.
    writer.reset();
    std::unique_ptr<juce::AudioFormatReader> check { formats.createReaderFor (target) };
    return check != nullptr && check->lengthInSamples == length;
}

// False for a drum part played entirely by the synthesiser, whose MIDI file has no notes.
// renderInto then neither starts fluidsynth nor expects a raw file.
bool hasRenderableNotes (const Loop& loop)
{
    return std::any_of (loop.notes.begin(), loop.notes.end(),
                        [&] (const Note& n) { return n.channel != drumChannel || ! loop.synthesisedDrums; });
}

juce::StringArray fluidsynthCommand (const Loop& loop, const juce::File& output, const juce::File& midi)
{
    const auto& r = loop.rendering;
    juce::StringArray command { "fluidsynth", "-n", "-i", "-q", "-C", "0", "-g", "0.5",
                                "-r", juce::String (juce::roundToInt (r.sampleRate)) };
    // The reverb amount sets the room size as well as the send level in writeMidi: 0.25 gives a
    // room of 0.35, 1.0 a room of 0.8. At 0 the effect is switched off altogether.
    if (r.reverb > 0.0)
        command.addArray ({ "-R", "1", "-o", "synth.reverb.room-size=" + juce::String (0.2 + 0.6 * r.reverb, 2),
                            "-o", "synth.reverb.level=0.9" });
    else
        command.addArray ({ "-R", "0" });
    command.addArray ({ "-F", output.getFullPathName(), soundfontFile (r.soundfont).getFullPathName(), midi.getFullPathName() });
    return command;
}

// Works in three passes: write all MIDI files, run all fluidsynth commands as one batch, then
// finish each loop. Files are named after loop.name, so names must differ within one call or loops
// overwrite each other. Success leaves one WAV per loop in the folder; the MIDI and raw files are
// deleted along the way. A false return can leave some of them behind.
bool renderInto (const std::vector<Loop>& loops, const juce::File& folder)
{
    std::vector<juce::StringArray> commands;
    for (const auto& loop : loops)
    {
        const auto midi = folder.getChildFile (loop.name + ".mid");
        if (! writeMidi (loop, midi))
            return false;
        if (hasRenderableNotes (loop))
            commands.push_back (fluidsynthCommand (loop, folder.getChildFile (loop.name + ".raw.wav"), midi));
    }
    analysis_test::runCommands (commands);

    for (const auto& loop : loops)
    {
        const auto raw = folder.getChildFile (loop.name + ".raw.wav");
        // A missing raw file is how a failed fluidsynth run is noticed, as nothing is taken from
        // runCommands itself.
        if (hasRenderableNotes (loop) && ! raw.existsAsFile())
            return false;
        if (! finish (loop, raw, folder.getChildFile (loop.name + ".wav")))
            return false;
        raw.deleteFile();
        folder.getChildFile (loop.name + ".mid").deleteFile();
    }
    return true;
}

// How a player shapes a part: how long notes sound against their written length (staccato to
// legato) and its dynamics: soft, medium or loud, or swelling between soft and loud over a few
// bars; each note varies a little around the level of its moment.
struct Touch
{
    // Fraction of the written length that a note sounds; 1.0 reaches right up to the next note.
    double articulation;
    double quietest, loudest;
    // Period and starting angle of the swell. The period is a divisor in levelAt and must not be
    // 0; touchOf draws it from 4 to 10 s.
    double swellSeconds, swellPhase;

    double levelAt (double seconds) const
    {
        // The sine is mapped to 0..1, so the level stays between quietest and loudest. With phase
        // 0 it starts halfway: 0.65 for a range of 0.3 to 1.0.
        const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * seconds / swellSeconds + swellPhase);
        return quietest + (loudest - quietest) * swell;
    }
};

Touch touchOf (juce::Random& random)
{
    static const double articulations[] { 0.35, 0.6, 0.92, 1.0 };
    static const std::pair<double, double> dynamics[] { { 0.3, 0.45 }, { 0.55, 0.75 }, { 0.85, 1.0 }, { 0.3, 1.0 } };
    const auto range = dynamics[random.nextInt (4)];
    // Braces evaluate their entries from left to right, which fixes the order of the draws. In the
    // arguments of an ordinary function call that order would be up to the compiler, and the same
    // seed could give other music.
    return { articulations[random.nextInt (4)], range.first, range.second, uniform (random, 4.0, 10.0),
             uniform (random, 0.0, juce::MathConstants<double>::twoPi) };
}

// Varies the level by up to 0.07 either way, but not below 0.2, so the quietest playing still
// gives an audible velocity.
float velocityIn (const Touch& touch, juce::Random& random, double seconds)
{
    return static_cast<float> (juce::jlimit (0.2, 1.0, touch.levelAt (seconds) + uniform (random, -0.07, 0.07)));
}

// A monophonic line: note values from a sixteenth up to a half note (none shorter than the onset
// spacing), some rests and runs of repeated notes, moving through a major or minor scale, played
// with the clip's touch (some notes detached, some slurred into the next).
void composeMelody (Loop& loop, juce::Random& random, int lowest, int highest)
{
    static const int major[] { 0, 2, 4, 5, 7, 9, 11 };
    static const int minor[] { 0, 2, 3, 5, 7, 8, 10 };
    // Lengths in sixteenths; repeated entries are more likely. An eighth (2) comes up three times
    // in nine, a quarter (4) twice, a half note (8) once.
    static const int values[] { 1, 2, 2, 2, 3, 4, 4, 6, 8 };
    const auto* scale = random.nextBool() ? major : minor;
    const auto sixteenth = 60.0 / loop.bpm / 4.0;
    const auto tonic = lowest + random.nextInt (12);
    const auto touch = touchOf (random);
    // Middle of the two octaves of scale steps, 0 to 14, so the line can move either way from the
    // start.
    int degree = 7;
    Composer composer (loop, random);
    for (double t = loop.firstDownbeatSeconds; t < loop.seconds - 0.2;)
    {
        auto sixteenths = values[random.nextInt (9)];
        // Lengthens the value until the next onset is far enough away. At 165 BPM a sixteenth
        // lasts about 0.091 s, so a spacing of 0.1 s would turn it into an eighth.
        while (sixteenths * sixteenth < minOnsetSpacing)
            ++sixteenths;
        const auto duration = sixteenths * sixteenth;
        if (random.nextInt (7) == 0)
        {
            t += duration; // a rest
            continue;
        }
        if (random.nextInt (5) != 0) // otherwise the same note again
            degree = juce::jlimit (0, 14, degree + random.nextInt (7) - 3);
        // Seven steps make an octave: degree 9 in major is 12 + 4 = 16 semitones above the tonic.
        // The top degree over tonic 71 would be 95, which the loop below brings down to 83 when
        // highest is 86.
        auto note = tonic + 12 * (degree / 7) + scale[degree % 7];
        while (note > highest)
            note -= 12;
        const auto articulation = random.nextInt (4) == 0 ? 0.5 : touch.articulation;
        composer.add (t, duration * articulation, melodyChannel, note, velocityIn (touch, random, t));
        // The written duration moves time on, not the sounding one, so articulation and the small
        // shifts made in add never build up into drift.
        t += duration;
    }
}

// Keys as players comp: block chords in varied rhythms (re-struck chords included), broken chords
// over a held pedal, or a left-hand bass note against right-hand chords; voicings of three to five
// notes in several registers, with the clip's touch.
void composeKeys (Loop& loop, juce::Random& random, const std::vector<ChordName>& progression, int keyRoot)
{
    static const char* const rhythms[] { "C.C.C.C.", "C..C..C.", "C---C---", "C.CC.C.C", "C-------", "..C...C.",
                                         "C.C..C.C", "C--C--C-", "CCCCCCCC" };
    const auto beat = 60.0 / loop.bpm;
    // Steps are eighths, or quarters when eighths would come closer together than the onset
    // spacing. A bar then has four steps instead of eight, and just the first half of a rhythm
    // string is used.
    const auto step = beat / 2.0 >= minOnsetSpacing ? beat / 2.0 : beat;
    const auto style = random.nextInt (3); // 0 block chords, 1 broken chords, 2 bass and chords
    const auto touch = touchOf (random);
    const auto count = static_cast<int> (progression.size());
    Composer composer (loop, random);

    for (int bar = 0; bar < loop.bars; ++bar)
    {
        const auto barStart = loop.firstDownbeatSeconds + bar * 4 * beat;
        const auto chord = progression[static_cast<size_t> (bar % count)];
        const auto root = 48 + (keyRoot + chord.offset) % 12 + 12 * random.nextInt (2);
        std::vector<int> tones { 0, chord.minor ? 3 : 4, 7 };
        if (random.nextBool())
            tones.push_back (random.nextBool() ? 12 : (chord.minor ? 10 : 11));
        // Each inversion moves the lowest tone up an octave: 0, 4, 7 becomes 4, 7, 12 and then 7,
        // 12, 16.
        for (int inversion = random.nextInt (3); inversion > 0; --inversion)
        {
            tones.push_back (tones.front() + 12);
            tones.erase (tones.begin());
        }
        if (random.nextInt (4) == 0)
            tones.push_back (tones.back() + (chord.minor ? 3 : 4)); // a colour note on top
        // Takes the tones by reference, so it plays the bar's finished voicing. The velocity is
        // drawn once per chord, while the notes follow one another by up to 8 ms each.
        const auto chordAt = [&] (double t, double length)
        {
            double strum = 0.0;
            const auto velocity = velocityIn (touch, random, t);
            for (auto interval : tones)
            {
                composer.add (t + strum, length, chordChannel, root + interval, velocity);
                strum += uniform (random, 0.0, 0.008);
            }
        };

        const auto steps = static_cast<int> (std::round (4 * beat / step));
        if (style == 1)
        {
            // Up and down the chord, each note ringing on to the end of the half bar as under the pedal.
            const auto half = std::max (1, steps / 2);
            for (int i = 0; i < steps; ++i)
            {
                // Runs up the tones and back without repeating the ends. Three tones give a cycle
                // of 4 with the indices 0, 1, 2, 1. There are at least three tones, so the cycle
                // length is never 0.
                const auto position = i % (2 * static_cast<int> (tones.size()) - 2);
                const auto index = position < static_cast<int> (tones.size()) ? position : 2 * static_cast<int> (tones.size()) - 2 - position;
                // With eight steps, half is 4: the note on step 1 rings until step 4, three steps
                // long, and the one on step 5 until step 8.
                const auto ringsUntil = (i / half + 1) * half;
                composer.add (barStart + i * step, (ringsUntil - i) * step * touch.articulation, chordChannel,
                              root + tones[static_cast<size_t> (index)], velocityIn (touch, random, barStart + i * step));
            }
            continue;
        }

        const auto* rhythm = rhythms[random.nextInt (static_cast<int> (std::size (rhythms)))];
        for (int i = 0; i < steps && i < 8; ++i)
        {
            if (style == 2)
            {
                // Bass on steps 0 and 4, an octave below the chord's root, and chords on steps 2
                // and 6, each two steps long. The rhythm drawn above is not used here, but its
                // draw still moves the generator on.
                if (i % 4 == 0)
                    composer.add (barStart + i * step, 2 * step * touch.articulation, chordChannel, root - 12,
                                  velocityIn (touch, random, barStart + i * step));
                else if (i % 4 == 2)
                    chordAt (barStart + i * step, 2 * step * touch.articulation);
                continue;
            }
            if (rhythm[i] != 'C')
                continue;
            int held = 1;
            while (i + held < 8 && rhythm[i + held] == '-')
                ++held;
            chordAt (barStart + i * step, held * step * touch.articulation);
        }
    }
}

// A groove's bass or drum part played with the clip's touch: the pattern's accents kept, spread
// over the touch's velocity range; bass notes shortened or held to the touch's articulation; a fill
// on the toms in every fourth bar of some drum parts.
void applyTouch (Loop& loop, juce::Random& random, bool drumFills)
{
    const auto touch = touchOf (random);
    for (auto& n : loop.notes)
    {
        // The factor keeps accents above ghosts while narrowing the gap. At a level of 0.6 a note
        // of 0.95 becomes about 0.62 and one of 0.42 about 0.46.
        n.velocity = static_cast<float> (juce::jlimit (0.2, 1.0, touch.levelAt (n.seconds) * (0.55 + 0.5 * n.velocity)));
        // Undoes the 0.92 of grooveBars before applying the touch. A bass note written as 0.5 s
        // arrives as 0.46 s and leaves as 0.3 s when the articulation is 0.6. Drum hits keep their
        // length.
        if (n.channel != drumChannel)
            n.duration = std::max (0.03, n.duration * touch.articulation / 0.92);
    }
    if (! drumFills)
        return;

    const auto beat = 60.0 / loop.bpm;
    const auto step = beat / 2.0 >= minOnsetSpacing ? beat / 2.0 : beat;
    Composer composer (loop, random);
    for (int bar = 3; bar < loop.bars; bar += 4)
    {
        // Beats three and four of bars 4, 8, 12 and so on, counting four beats to the bar.
        // soloPart picks from grooves with four beats for this reason.
        const auto fillStart = loop.firstDownbeatSeconds + (bar * 4 + 2) * beat;
        // Clears the old pattern under the fill, whatever the channel, which suits a part with
        // nothing but drums. The window opens and closes 10 ms early because add may have moved a
        // note up to 4 ms ahead: early hits on beat three go, and an early hit on the next
        // downbeat stays.
        loop.notes.erase (std::remove_if (loop.notes.begin(), loop.notes.end(),
                                          [&] (const Note& n) { return n.seconds >= fillStart - 0.01 && n.seconds < fillStart + 2 * beat - 0.01; }),
                          loop.notes.end());
        // Four strokes on eighths run high, mid, low, low, as 4 / 3 is 1 and 8 / 3 is 2 in whole
        // numbers. Two strokes on quarters give mid, low.
        const auto hits = static_cast<int> (std::round (2 * beat / step));
        for (int i = 0; i < hits; ++i)
            composer.add (fillStart + i * step, 0.1, drumChannel, i < hits / 3 ? highTom : i < 2 * hits / 3 ? midTom : lowTom,
                          velocityIn (touch, random, fillStart + i * step));
    }
}

// A key or string is let go before it is struck again: a note ends by 85 % of the way to the next
// note of the same pitch on its channel (a fully held re-struck note has no audible attack on an
// organ or a pad, and no player would count it as one).
void releaseBeforeRepeats (Loop& loop)
{
    // Sorting makes the first match found further along the list the next strike of that key. It
    // also puts fills, which applyTouch appends at the end, in their place.
    std::sort (loop.notes.begin(), loop.notes.end(), [] (const Note& a, const Note& b) { return a.seconds < b.seconds; });
    for (size_t i = 0; i < loop.notes.size(); ++i)
        for (size_t j = i + 1; j < loop.notes.size(); ++j)
        {
            auto& n = loop.notes[i];
            const auto& next = loop.notes[j];
            if (next.channel == n.channel && next.note == n.note)
            {
                // Strikes 0.5 s apart leave at most 0.425 s of sound; a note that is already
                // shorter keeps its length.
                n.duration = std::min (n.duration, 0.85 * (next.seconds - n.seconds));
                break;
            }
        }
}

// Drops every onset (with the notes merged into it) that comes sooner than the onset spacing after
// the onset kept before it, so the part can be scored against detectors with a minimum gap.
void keepOnsetsApart (Loop& loop)
{
    std::sort (loop.notes.begin(), loop.notes.end(), [] (const Note& a, const Note& b) { return a.seconds < b.seconds; });
    std::vector<Note> kept;
    // The start of -10 lets the first onset through, as no earlier one has been kept.
    double groupStart = -1.0, lastKept = -10.0;
    bool keeping = false;
    for (const auto& n : loop.notes)
    {
        // A new onset begins more than 30 ms after the first note of the current group, not after
        // the previous note. Its notes are kept or dropped together, so a chord is not torn apart.
        // A dropped onset leaves lastKept alone, and the next one is measured from the last onset
        // that stayed.
        if (groupStart < 0.0 || n.seconds - groupStart > 0.03)
        {
            groupStart = n.seconds;
            keeping = groupStart - lastKept >= minOnsetSpacing;
            if (keeping)
                lastKept = groupStart;
        }
        if (keeping)
            kept.push_back (n);
    }
    loop.notes = std::move (kept);
}

// A rendering drawn for one piece: the set's soundfont, 44.1 or 48 kHz, a peak level from -1 to
// -30 dBFS, and half of the pieces with reverb.
Rendering renderingFor (const MaterialSet& set, juce::Random& random)
{
    static const std::vector<double> peakLevels { -1.0, -6.0, -14.0, -22.0, -30.0 };
    Rendering r;
    r.soundfont = set.soundfont;
    r.sampleRate = random.nextBool() ? 44100.0 : 48000.0;
    r.peakDb = pick (random, peakLevels);
    // Dry pieces get exactly 0, which is what fluidsynthCommand tests for. The amount is drawn
    // just for pieces with reverb, so the two cases use up different numbers of draws.
    r.reverb = random.nextBool() ? uniform (random, 0.25, 1.0) : 0.0;
    return r;
}

// A tempo that is not a whole number, drawn evenly on a log scale.
double tempoBetween (juce::Random& random, double lo, double hi)
{
    // Even on a log scale means equal ratios are equally likely: between 60 and 165 half the
    // tempos lie below about 99.5. Rounding to hundredths can still hit a whole number, and 120
    // then becomes 120.37. A draw at the very top may exceed hi by that 0.37.
    auto bpm = std::round (std::exp (uniform (random, std::log (lo), std::log (hi))) * 100.0) / 100.0;
    if (bpm == std::round (bpm))
        bpm += 0.37;
    return bpm;
}

// Bars for a piece of 8..20 s after its lead-in (at least minBars).
int barsFor (juce::Random& random, double barSeconds, double leadInSeconds, int minBars)
{
    const auto target = uniform (random, 8.0, 20.0) - leadInSeconds;
    return std::max (minBars, static_cast<int> (std::floor (target / barSeconds)));
}

// The groove whose bass line a solo bass part of each kind plays, its General MIDI programs, and,
// for the slap riff, its own line: sixteenths with octave pops and a fifth.
struct BassStyle
{
    std::vector<Groove> grooves;
    std::vector<int> programs;
    // Read with the step count of the chosen groove, so it needs as many characters as that
    // groove's bass line, here 16 for funk.
    const char* ownLine; // replaces the groove's bass line when set
};

// The styles are static, so the reference returned stays valid and soloPart can hold on to it. The
// last return covers values outside the enumerators.
const BassStyle& bassStyleOf (BassKind kind)
{
    static const BassStyle walking { { Groove::jazzSwing }, { 32 }, nullptr };
    static const BassStyle finger { { Groove::pop, Groove::ballad, Groove::reggaeOneDrop, Groove::swungHipHop, Groove::bossa,
                                      Groove::shuffle }, { 33, 35 }, nullptr };
    static const BassStyle picked { { Groove::rock, Groove::punk, Groove::disco, Groove::pop }, { 34 }, nullptr };
    static const BassStyle slap { { Groove::funk }, { 36, 37 }, "R.8.R..8.RR.85.8" };
    static const BassStyle synth { { Groove::house, Groove::drumAndBass, Groove::trapHalfTime, Groove::disco }, { 38, 39 }, nullptr };
    switch (kind)
    {
        case BassKind::walkingAcoustic: return walking;
        case BassKind::finger: return finger;
        case BassKind::picked: return picked;
        case BassKind::slap: return slap;
        case BassKind::synth: return synth;
    }
    return finger;
}

// Names the kind of bass heard in a full loop from its program. Finger and fretless bass, 33 and
// 35, fall under the default, in line with the finger style above.
BassKind bassKindOfProgram (int program)
{
    switch (program)
    {
        case 32: return BassKind::walkingAcoustic;
        case 34: return BassKind::picked;
        case 36: case 37: return BassKind::slap;
        case 38: case 39: return BassKind::synth;
        default: return BassKind::finger;
    }
}

// Builds one clip with a single instrument. Tempo, bars and length come first because the
// composing functions read them from the loop; the touch follows, then the rendering, and the two
// clean-up passes run last on the finished notes. bassKind affects the music of basslines alone.
Loop soloPart (Part part, BassKind bassKind, const MaterialSet& set, int index, juce::Random& random)
{
    Loop loop;
    loop.soloPart = true;
    loop.part = part;
    loop.bassKind = bassKind;
    const auto slap = part == Part::bassline && bassKind == BassKind::slap;
    // At 112 BPM a sixteenth lasts about 0.134 s, at 165 BPM about 0.091 s.
    loop.bpm = tempoBetween (random, 60.0, slap ? 112.0 : 165.0); // a slap riff's sixteenths stay playable
    loop.silenceSeconds = 0.3;
    loop.firstDownbeatSeconds = loop.silenceSeconds;
    // The extra 0.5 s is the tail added to loop.seconds on the next line, counted here so that it
    // comes out of the drawn length.
    loop.bars = std::min (8, barsFor (random, 4 * 60.0 / loop.bpm, loop.silenceSeconds + 0.5, 2));
    loop.seconds = loop.firstDownbeatSeconds + loop.bars * 4 * 60.0 / loop.bpm + 0.5;
    loop.name = setName (set) + "-" + partName (part) + (part == Part::bassline ? juce::String ("-") + bassKindName (bassKind) : juce::String())
              + "-" + juce::String (index).paddedLeft ('0', 2);

    // The waltz is left out, since composeKeys, applyTouch and the length worked out above count
    // four beats to a bar.
    static const std::vector<Groove> fourBeatGrooves { Groove::ballad, Groove::reggaeOneDrop, Groove::swungHipHop,
                                                        Groove::funk, Groove::pop, Groove::rock, Groove::house,
                                                        Groove::disco, Groove::shuffle, Groove::jazzSwing, Groove::bossa,
                                                        Groove::trapHalfTime, Groove::drumAndBass, Groove::punk };
    const auto& style = bassStyleOf (bassKind);
    // A copy, so that putting in the slap line below leaves the shared groove table as it was.
    auto g = definitionOf (part == Part::bassline ? pick (random, style.grooves) : pick (random, fourBeatGrooves));
    if (part == Part::bassline && style.ownLine != nullptr)
        g.bass = style.ownLine;
    loop.groove = g.groove;
    const auto keyRoot = random.nextInt (12);
    const auto& progression = pick (random, progressions);
    Composer composer (loop, random);

    switch (part)
    {
        case Part::melody:
            loop.programs = { { melodyChannel, pick (random, melodyPrograms) } };
        {
            const auto low = random.nextInt (3) == 0;
            // One melody in three lies low, between notes 45 and 72, the others between 60 and 86.
            composeMelody (loop, random, low ? 45 : 60, low ? 72 : 86);
            break;
        }
        case Part::bassline:
            loop.programs = { { bassChannel, pick (random, style.programs) } };
            composer.grooveBars (g, false, true, false, progression, keyRoot);
            applyTouch (loop, random, false);
            if (bassKind == BassKind::walkingAcoustic)
                for (auto& n : loop.notes)
                    n.duration = std::max (n.duration, 0.9 * 60.0 / loop.bpm); // a walking line is legato
            break;
        case Part::keys:
            loop.programs = { { chordChannel, pick (random, keysPrograms) } };
            composeKeys (loop, random, progression, keyRoot);
            break;
        case Part::drums:
            loop.synthesisedDrums = random.nextInt (3) == 0;
            composer.grooveBars (g, true, false, false, progression, keyRoot);
            applyTouch (loop, random, random.nextBool());
            break;
    }
    loop.rendering = renderingFor (set, random);
    // Both passes sort by time, so the notes leave here in order even though strums, shifts and
    // fills were added out of order.
    releaseBeforeRepeats (loop);
    keepOnsetsApart (loop);
    return loop;
}
} // namespace

const char* grooveName (Groove groove) { return definitionOf (groove).name; }

const char* leadInName (LeadIn leadIn)
{
    switch (leadIn)
    {
        case LeadIn::onDownbeat: return "downbeat";
        case LeadIn::silence: return "silence";
        case LeadIn::pickup: return "pickup";
        case LeadIn::silenceAndPickup: return "silence+pickup";
    }
    return "";
}

const char* partName (Part part)
{
    switch (part)
    {
        case Part::melody: return "melody";
        case Part::bassline: return "bassline";
        case Part::keys: return "keys";
        case Part::drums: return "drums";
    }
    return "";
}

const char* bassKindName (BassKind kind)
{
    switch (kind)
    {
        case BassKind::walkingAcoustic: return "walking";
        case BassKind::finger: return "finger";
        case BassKind::picked: return "picked";
        case BassKind::slap: return "slap";
        case BassKind::synth: return "synth";
    }
    return "";
}

// Groups General MIDI drum notes for scoring by class. It knows more notes than the grooves play,
// such as 35 and 40, and unlike synthesisedDrumFor it keeps toms and cymbals as classes of their
// own.
DrumClass drumClassOf (int note)
{
    switch (note)
    {
        case 35: case kick: return DrumClass::kick;
        case sideStick: case snare: case clap: case 40: return DrumClass::snare;
        case closedHat: case pedalHat: case openHat: return DrumClass::hat;
        case 41: case 43: case lowTom: case midTom: case 48: case highTom: return DrumClass::tom;
        case crash: case ride: case 52: case 53: case 55: case 57: case 59: return DrumClass::cymbal;
        default: return DrumClass::other;
    }
}

const char* drumClassName (DrumClass drumClass)
{
    switch (drumClass)
    {
        case DrumClass::kick: return "kick";
        case DrumClass::snare: return "snare";
        case DrumClass::hat: return "hat";
        case DrumClass::tom: return "tom";
        case DrumClass::cymbal: return "cymbal";
        case DrumClass::other: return "other";
    }
    return "";
}

juce::String instrumentName (int program)
{
    static const char* const names[128] {
        "acoustic grand", "bright piano", "electric grand", "honky-tonk", "electric piano 1", "electric piano 2", "harpsichord", "clavinet",
        "celesta", "glockenspiel", "music box", "vibraphone", "marimba", "xylophone", "tubular bells", "dulcimer",
        "drawbar organ", "percussive organ", "rock organ", "church organ", "reed organ", "accordion", "harmonica", "tango accordion",
        "nylon guitar", "steel guitar", "jazz guitar", "clean guitar", "muted guitar", "overdriven guitar", "distortion guitar", "guitar harmonics",
        "acoustic bass", "finger bass", "picked bass", "fretless bass", "slap bass 1", "slap bass 2", "synth bass 1", "synth bass 2",
        "violin", "viola", "cello", "contrabass", "tremolo strings", "pizzicato strings", "harp", "timpani",
        "string ensemble 1", "string ensemble 2", "synth strings 1", "synth strings 2", "choir aahs", "voice oohs", "synth voice", "orchestra hit",
        "trumpet", "trombone", "tuba", "muted trumpet", "french horn", "brass section", "synth brass 1", "synth brass 2",
        "soprano sax", "alto sax", "tenor sax", "baritone sax", "oboe", "english horn", "bassoon", "clarinet",
        "piccolo", "flute", "recorder", "pan flute", "blown bottle", "shakuhachi", "whistle", "ocarina",
        "square lead", "saw lead", "calliope lead", "chiff lead", "charang", "voice lead", "fifths lead", "bass and lead",
        "new age pad", "warm pad", "polysynth pad", "choir pad", "bowed pad", "metallic pad", "halo pad", "sweep pad",
        "rain", "soundtrack", "crystal", "atmosphere", "brightness", "goblins", "echoes", "sci-fi",
        "sitar", "banjo", "shamisen", "koto", "kalimba", "bagpipe", "fiddle", "shanai",
        "tinkle bell", "agogo", "steel drums", "woodblock", "taiko drum", "melodic tom", "synth drum", "reverse cymbal",
        "guitar fret noise", "breath noise", "seashore", "bird tweet", "telephone ring", "helicopter", "applause", "gunshot"
    };
    // Numbers outside 0 to 127 are spelled out, for example \"program 130\", so the table is not
    // read out of bounds.
    return program >= 0 && program < 128 ? juce::String (names[program]) : juce::String ("program ") + juce::String (program);
}

const char* soundfontName (Soundfont soundfont)
{
    switch (soundfont)
    {
        case Soundfont::timGm6mb: return "timgm6mb";
        case Soundfont::fluidR3: return "fluidr3";
        case Soundfont::museScoreGeneral: return "musescore";
        case Soundfont::csoundGm: return "csound";
    }
    return "";
}

juce::File soundfontFile (Soundfont soundfont)
{
    switch (soundfont)
    {
        case Soundfont::timGm6mb: return juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2");
        case Soundfont::fluidR3: return juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
        case Soundfont::museScoreGeneral: return juce::File ("/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");
        case Soundfont::csoundGm: return juce::File ("/usr/share/sounds/sf2/sf_GMbank.sf2");
    }
    // A value outside the enumerators gives an empty File, which does not exist as a file, so
    // canRender answers false for it.
    return {};
}

// Seed 2 with FluidR3 gives \"fluidr32\". Piece names start with this, so sets with different
// soundfonts or seeds do not share file names.
juce::String setName (const MaterialSet& set) { return juce::String (soundfontName (set.soundfont)) + juce::String (set.seed); }

// Sets whose soundfont is not installed are skipped, so the list can be shorter or empty and
// callers must cope with that.
std::vector<MaterialSet> reportSets()
{
    std::vector<MaterialSet> sets;
    for (const MaterialSet set : { MaterialSet { 2, Soundfont::fluidR3 }, MaterialSet { 3, Soundfont::museScoreGeneral },
                                   MaterialSet { 4, Soundfont::csoundGm } })
        if (canRender (set.soundfont))
            sets.push_back (set);
    return sets;
}

// The seed alone decides the music; the soundfont takes no draws, so two sets with the same seed
// play the same notes on different instruments. Loops are drawn one after another, so a larger
// count keeps the earlier ones unchanged and adds more at the end.
std::vector<Loop> makeLoops (const MaterialSet& set, int count)
{
    juce::Random random (static_cast<juce::int64> (set.seed) * 7919 + 17);
    std::vector<Loop> loops;
    for (int i = 0; i < count; ++i)
    {
        const auto& g = grooves()[static_cast<size_t> (i % grooveCount)];
        Loop loop;
        loop.groove = g.groove;
        // Each full round through the grooves shifts the lead-in by one: the first groove gets
        // lead-in 0 in round one and 1 in round two. Without the i / grooveCount term a round
        // length divisible by leadInCount would tie each groove to one lead-in.
        loop.leadIn = static_cast<LeadIn> ((i % grooveCount + i / grooveCount) % leadInCount);
        loop.bpm = tempoBetween (random, g.minBpm, g.maxBpm);
        loop.beatsPerBar = g.beatsPerBar;
        const bool silence = loop.leadIn == LeadIn::silence || loop.leadIn == LeadIn::silenceAndPickup;
        const bool pickup = loop.leadIn == LeadIn::pickup || loop.leadIn == LeadIn::silenceAndPickup;
        loop.silenceSeconds = silence ? std::round (uniform (random, 0.2, 3.0) * 100.0) / 100.0 : 0.0;
        // Half a beat to three beats, in half-beat steps.
        loop.pickupBeats = pickup ? 0.5 * (1 + random.nextInt (6)) : 0.0;
        loop.synthesisedDrums = random.nextInt (3) == 0;
        loop.firstDownbeatSeconds = loop.silenceSeconds + loop.pickupBeats * 60.0 / loop.bpm;
        loop.bars = barsFor (random, loop.beatsPerBar * 60.0 / loop.bpm, loop.firstDownbeatSeconds, 3);
        // Ends exactly on a bar line, with no tail as in the solo parts, so the music from bar one
        // on is a whole number of bars.
        loop.seconds = loop.firstDownbeatSeconds + loop.bars * loop.beatsPerBar * 60.0 / loop.bpm;
        loop.name = setName (set) + "-" + juce::String (i).paddedLeft ('0', 3) + "-" + g.name;
        loop.programs = { { bassChannel, pick (random, g.bassPrograms) }, { chordChannel, pick (random, g.chordPrograms) } };
        // The bass must stay the first entry in programs, as front() reads it here. Jazz counts as
        // walking even when the program is the fretless bass.
        loop.bassKind = g.groove == Groove::jazzSwing ? BassKind::walkingAcoustic : bassKindOfProgram (loop.programs.front().second);

        const auto keyRoot = random.nextInt (12);
        const auto& progression = pick (random, progressions);
        Composer composer (loop, random);
        composer.crashOnBarOne = random.nextBool();
        composer.useToms = random.nextBool();
        composer.pickup (g, keyRoot, progression.front());
        composer.grooveBars (g, true, true, true, progression, keyRoot);
        std::sort (loop.notes.begin(), loop.notes.end(), [] (const Note& a, const Note& b) { return a.seconds < b.seconds; });
        loop.rendering = renderingFor (set, random);
        loops.push_back (std::move (loop));
    }
    return loops;
}

std::vector<Loop> makeSoloParts (const MaterialSet& set, int perPart)
{
    // Another multiplier and offset than in makeLoops, so one seed gives the two functions
    // separate sequences: 15855 there and 209461 here for seed 2.
    juce::Random random (static_cast<juce::int64> (set.seed) * 104729 + 3);
    std::vector<Loop> parts;
    for (int p = 0; p < partCount; ++p)
    {
        const auto part = static_cast<Part> (p);
        const auto kinds = part == Part::bassline ? bassKindCount : 1;
        // Rounds up to a multiple of the kinds so that each bass kind gets the same number of
        // clips: 12 clips over 5 kinds become (12 + 4) / 5 * 5 = 15. The parts share one
        // generator, so changing perPart also changes the music of the parts after the first.
        const auto clips = (perPart + kinds - 1) / kinds * kinds;
        for (int i = 0; i < clips; ++i)
            parts.push_back (soloPart (part, static_cast<BassKind> (i % kinds), set, i, random));
    }
    return parts;
}

Part soloPartOf (const Loop& loop) { return loop.part; }

std::vector<Note> pitchedNotes (const Loop& loop)
{
    std::vector<Note> notes;
    std::copy_if (loop.notes.begin(), loop.notes.end(), std::back_inserter (notes), [] (const Note& n) { return n.channel != drumChannel; });
    return notes;
}

std::vector<Note> drumHits (const Loop& loop)
{
    std::vector<Note> notes;
    std::copy_if (loop.notes.begin(), loop.notes.end(), std::back_inserter (notes), [] (const Note& n) { return n.channel == drumChannel; });
    return notes;
}

// Merges notes struck together into one onset. The gap is measured from the first note of the
// group: with 0.03 s, starts at 0.00, 0.02 and 0.04 give onsets at 0.00 and 0.04, though each lies
// within 0.03 of the one before.
std::vector<double> onsetTimes (const Loop& loop, double mergeSeconds)
{
    std::vector<double> starts;
    for (const auto& n : loop.notes)
        starts.push_back (n.seconds);
    std::sort (starts.begin(), starts.end());

    std::vector<double> onsets;
    double groupStart = -1.0;
    for (auto t : starts)
        if (onsets.empty() || t - groupStart > mergeSeconds)
        {
            onsets.push_back (t);
            groupStart = t;
        }
    return onsets;
}

bool canRender (Soundfont soundfont)
{
    return juce::File ("/usr/bin/fluidsynth").existsAsFile() && soundfontFile (soundfont).existsAsFile();
}

// Returns one file per loop, in the same order, or an empty list when there is nothing to render,
// a soundfont or fluidsynth is absent, or rendering fails. Callers should check for the empty list
// before indexing.
std::vector<juce::File> renderLoops (const std::vector<Loop>& loops)
{
    if (loops.empty())
        return {};
    for (const auto& loop : loops)
        if (! canRender (loop.rendering.soundfont))
            return {};

    // The number here is part of the text that selects the cache folder. Raise it when the
    // rendering or finishing steps change, because describe does not reflect them and the text
    // would otherwise match the earlier one.
    juce::String description ("loop material 3\n");
    for (const auto& loop : loops)
        description << describe (loop) << "\n";
    // The callback borrows loops, which live until this call is over. An empty File in return
    // stands for failure.
    const auto folder = material_cache::folderFor (description, [&] (const juce::File& f) { return renderInto (loops, f); });
    if (folder == juce::File())
        return {};

    std::vector<juce::File> files;
    for (const auto& loop : loops)
        files.push_back (folder.getChildFile (loop.name + ".wav"));
    return files;
}
} // namespace loop_material
