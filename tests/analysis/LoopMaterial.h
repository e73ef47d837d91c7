#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Generated musical material with known truth for scoring the analysis code: loops of drums, bass
// and chords in fifteen grooves at 55..210 BPM (with lead-ins of silence and pickups), and solo
// parts (melody, bassline, keys, drums) whose note onsets are known. Everything follows from a seed,
// so one seed can be used for tuning and another kept apart for reporting. Tonal parts (and the
// General MIDI kit) are rendered by fluidsynth; some loops use the synthesised drums of
// AnalysisTestSignals instead. Rendered files are cached in the temporary folder under a name
// derived from the material's description, so the test processes of one binary render them once.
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

struct Note
{
    double seconds;
    double duration;
    int channel;   // 1..16; 10 is the General MIDI drum channel
    int note;
    float velocity; // 0..1
};

struct Loop
{
    juce::String name;            // unique within its set, usable as a file name
    Groove groove = Groove::pop;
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
    std::vector<Note> notes;
};

// count loops: the grooves in turn, each with every lead-in kind in turn, tempos, bar counts,
// silences, pickups, instruments and drum kinds drawn from the seed.
std::vector<Loop> makeLoops (juce::uint32 seed, int count);

// Solo parts for onset scoring: perClip clips of each part at 60..165 BPM, each with its own
// instrument and touch (staccato to legato, soft to loud or a wide range of dynamics): melodies with
// repeated notes and slurs in a high or low register, basslines and drum parts from the grooves
// (some drum parts with tom fills), keys as block chords in varied rhythms, broken chords over a
// pedal, or bass notes against chords. No two onsets of a clip are closer than minOnsetSpacing
// seconds (chord notes within 30 ms count as one onset).
constexpr double minOnsetSpacing = 0.15;
std::vector<Loop> makeSoloParts (juce::uint32 seed, int perClip);
Part soloPartOf (const Loop& loop);

// Onset times of a loop's notes: ascending, notes within mergeSeconds of the onset before them
// merged into it.
std::vector<double> onsetTimes (const Loop& loop, double mergeSeconds = 0.03);

// fluidsynth and a General MIDI soundfont are installed.
bool canRender();

// The rendered files of `loops` (44.1 kHz mono WAV, loop.seconds long), in order; rendered on the
// first call for this exact material and found in the cache afterwards. Empty when rendering failed.
std::vector<juce::File> renderLoops (const std::vector<Loop>& loops);
} // namespace loop_material
