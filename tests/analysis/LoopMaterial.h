#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

// Generated musical material with known truth for scoring the analysis code: loops of drums, bass
// and chords in fifteen grooves at 55..210 BPM (with lead-ins of silence and pickups), and solo
// parts (melody, bass in five playing kinds, keys, drums) with every note known: pitch, onset,
// length and, for drums, the class of each hit. Everything follows from a seed. Tonal parts (and
// the General MIDI kits) are rendered by fluidsynth with one of several General MIDI soundfonts, at
// 44.1 or 48 kHz, dry or with reverb, at a peak level from -1 to -30 dBFS; some loops use the
// synthesised drums of AnalysisTestSignals instead. The detectors are tuned on one soundfont and
// seed (tuningSet) and their figures are reported on the others (reportSets), which no tuning ever
// looked at. Rendered files are kept in the user's own cache folder (MaterialCache), so a set is
// rendered once and the test processes of one binary share it.
namespace loop_material
{
enum class Groove
{
    ballad, reggaeOneDrop, swungHipHop, funk, pop, rock, house, disco, shuffle, jazzSwing,
    trapHalfTime, drumAndBass, waltz, bossa, punk
};
constexpr int grooveCount = 15;
const char* grooveName (Groove groove);

// How the file begins: on bar one's downbeat, after silence, after a pickup (a drum fill and a bass
// walk-up), or after silence and then a pickup.
enum class LeadIn { onDownbeat, silence, pickup, silenceAndPickup };
constexpr int leadInCount = 4;
const char* leadInName (LeadIn leadIn);

// The solo parts scored for onsets.
enum class Part { melody, bassline, keys, drums };
constexpr int partCount = 4;
const char* partName (Part part);

// How a solo bass part is played: a walking line on the acoustic bass (legato quarters), fingered
// and picked electric bass, a slap riff (sixteenths with octave pops), and a synth bass.
enum class BassKind { walkingAcoustic, finger, picked, slap, synth };
constexpr int bassKindCount = 5;
const char* bassKindName (BassKind kind);

// The class of a General MIDI drum note: kick (35, 36), snare (side stick, snare, clap), hi-hat
// (closed, pedal, open), tom, cymbal (crash, ride, splash, china) and anything else.
enum class DrumClass { kick, snare, hat, tom, cymbal, other };
DrumClass drumClassOf (int generalMidiNote);
const char* drumClassName (DrumClass drumClass);

// The General MIDI name of a program (0-based), for reports per instrument.
juce::String instrumentName (int program);

// The General MIDI soundfonts the material is rendered with (Debian packages timgm6mb-soundfont,
// fluid-soundfont-gm, musescore-general-soundfont-small, csound-soundfont).
enum class Soundfont { timGm6mb, fluidR3, museScoreGeneral, csoundGm };
constexpr int soundfontCount = 4;
const char* soundfontName (Soundfont soundfont);
juce::File soundfontFile (Soundfont soundfont); // a file that does not exist when it is not installed

// How one piece is rendered.
struct Rendering
{
    Soundfont soundfont = Soundfont::timGm6mb;
    double sampleRate = 44100.0;
    std::optional<double> peakDb; // the file is scaled to this peak (dBFS); fluidsynth's own level when absent
    double reverb = 0.0;          // 0: dry; up to 1: fluidsynth's reverb, its room size and each channel's send
};

// A seed and the soundfont its pieces are rendered with.
struct MaterialSet
{
    juce::uint32 seed;
    Soundfont soundfont;
};
juce::String setName (const MaterialSet& set);

// The only material the detectors were tuned on.
constexpr MaterialSet tuningSet { 1, Soundfont::timGm6mb };

// The material figures are reported on: each installed soundfont other than the tuning set's, with
// a seed of its own.
std::vector<MaterialSet> reportSets();

struct Note
{
    double seconds;
    double duration;
    int channel;   // 1..16; 10 is the General MIDI drum channel
    int note;      // MIDI pitch, or the General MIDI drum note on channel 10
    float velocity; // 0..1
};

struct Loop
{
    juce::String name;            // unique within its set, usable as a file name
    Groove groove = Groove::pop;
    bool soloPart = false;        // a solo part (then `part` says which); else a whole loop
    Part part = Part::drums;
    BassKind bassKind = BassKind::finger; // how the bass (of a loop or a bass part) is played
    Rendering rendering;
    LeadIn leadIn = LeadIn::onDownbeat;
    double bpm = 120.0;           // notated quarter-note tempo (a half-time groove at 140 is 140)
    int beatsPerBar = 4;
    int bars = 8;
    double silenceSeconds = 0.0;
    double pickupBeats = 0.0;
    bool synthesisedDrums = false;
    double firstDownbeatSeconds = 0.0;
    double seconds = 0.0;          // file length
    std::vector<std::pair<int, int>> programs; // (channel, General MIDI program, 0-based)
    std::vector<Note> notes;      // ascending by onset
};

// A loop's notes on tonal channels (every channel but 10), and its drum hits.
std::vector<Note> pitchedNotes (const Loop& loop);
std::vector<Note> drumHits (const Loop& loop);

// count loops: the grooves in turn, each with every lead-in kind in turn (60 loops hold each pair
// once); tempos (not whole numbers), bar counts (8..20 s), silences, pickups, instruments, drum
// kinds and renderings drawn from the seed.
std::vector<Loop> makeLoops (const MaterialSet& set, int count);

// Solo parts: perPart clips of melody, keys and drums, and of bass (rounded up to a whole number
// per bass kind, the kinds in turn), at 60..165 BPM (not whole numbers), 8..20 s long, each with
// its own instrument, touch (staccato to legato, soft to loud or a wide range of dynamics) and
// rendering: melodies with repeated notes and slurs in a high or low register, bass parts in their
// kinds, drum parts from the grooves (some with tom fills), keys as block chords in varied rhythms,
// broken chords over a pedal, or bass notes against chords. No two onsets of a clip are closer than
// minOnsetSpacing seconds (chord notes within 30 ms count as one onset).
constexpr double minOnsetSpacing = 0.15;
std::vector<Loop> makeSoloParts (const MaterialSet& set, int perPart);
Part soloPartOf (const Loop& loop);

// Onset times of a loop's notes: ascending, notes within mergeSeconds of the onset before them
// merged into it.
std::vector<double> onsetTimes (const Loop& loop, double mergeSeconds = 0.03);

// fluidsynth and the soundfont are installed.
bool canRender (Soundfont soundfont = Soundfont::timGm6mb);

// The rendered files of `loops` (mono WAV at each loop's rendering, loop.seconds long), in order;
// rendered on the first call for this exact material and found in the cache afterwards. Empty when
// rendering failed.
std::vector<juce::File> renderLoops (const std::vector<Loop>& loops);
} // namespace loop_material
