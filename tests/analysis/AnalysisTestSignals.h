#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Test material with known event times: click trains and synthesised drum loops made here, and
// General MIDI drum loops rendered by fluidsynth when it and a soundfont are installed.
namespace analysis_test
{
constexpr double sampleRate = 44100.0;

enum class Drum { kick, snare, hat };

struct Hit
{
    double seconds;
    Drum drum;
    float velocity; // 0..1
};

// One bar = 16 sixteenths. Swing 0..1 delays every off-beat eighth towards the triplet position
// (1 = a full 2:1 shuffle).
struct LoopSpec
{
    double bpm = 120.0;
    double swing = 0.0;
    double seconds = 16.0;
    double leadInSeconds = 0.0;  // silence before anything sounds
    int pickupSixteenths = 0;    // soft hats/snare ghost notes in the sixteenths before bar one
};

// The hits of a rock-ish loop: kick on 1 and 3 (and an extra off-beat kick in odd bars), snare on 2
// and 4, hats on every eighth, with the pickup before bar one.
std::vector<Hit> makeLoopHits (const LoopSpec& spec);

// The time of bar one's first kick in a loop of `spec`.
double firstDownbeatSeconds (const LoopSpec& spec);

// Deterministic synthesised drums, mono, at `rate` samples per second.
juce::AudioBuffer<float> renderHits (const std::vector<Hit>& hits, double seconds, double rate = sampleRate);

// Short bursts (decaying noise over a 60 Hz thump) starting exactly at the given times.
juce::AudioBuffer<float> makeClickTrain (const std::vector<double>& clickSeconds, double seconds);

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = sampleRate);

// fluidsynth with a General MIDI soundfont; both can be absent, and then the tests that need them skip.
bool fluidsynthAvailable();
juce::File generalMidiSoundfont();

// Writes a type-1 MIDI file of the hits on the drum channel (GM kick 36, snare 38, closed hat 42).
bool writeDrumMidi (const juce::File& file, const std::vector<Hit>& hits, double seconds);

// Renders MIDI files to WAV at 44.1 kHz (dry, no reverb or chorus), all at once; true when every
// output exists.
bool renderWithFluidsynth (const std::vector<std::pair<juce::File, juce::File>>& midiToWav);

// Runs the commands, at most maxParallel at a time (the machine is shared), and returns the standard
// output of each in order; empty where a command could not start.
std::vector<juce::String> runCommands (const std::vector<juce::StringArray>& commands, int maxParallel = 6,
                                       int timeoutMs = 120000);

// A soft sustained chord (A minor around 220-330 Hz) added to `audio` from startSeconds to
// endSeconds, with a raised-cosine attack and release of attackSeconds; peak amplitude `level`.
void addPad (juce::AudioBuffer<float>& audio, double startSeconds, double endSeconds, double attackSeconds, float level);

// writeDrumMidi with a held chord on a melodic channel under the drums: General MIDI `program`
// (0-based), notes A3 C4 E4 at `velocity` from startSeconds to endSeconds.
struct PadNotes
{
    int program = 89; // "Pad 2 (warm)"
    float velocity = 0.3f;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};
bool writeDrumMidi (const juce::File& file, const std::vector<Hit>& hits, double seconds, const PadNotes& pad);
} // namespace analysis_test
