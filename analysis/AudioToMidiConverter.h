#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tolvan
{
// Turns a span of an audio file into MIDI notes by signal analysis alone. Four modes share one
// front end (file checks, span, decoding, mono mix, normalisation to a peak of 0.89) and one tidying
// pass (quantize, clamp to the span, sort, merge near-duplicates, trim overlaps). Keeps no state:
// every call has its own reader and buffers and may run on any thread.
class AudioToMidiConverter
{
public:
    enum Mode { polyphonic = 0, monophonic = 1, bassline = 2, drums = 3 };

    struct Options
    {
        int mode = polyphonic;
        float sensitivity = 0.55f;        // clamped to 0.1..1 by every mode; higher finds more
        double quantizeGridBeats = 0.0;   // above 0.001: starts and lengths snap to the grid
        double minNoteLengthMs = 55.0;    // pitched modes
        int maxVoices = 8;                // polyphonic mode, limited to 1..10
        double bpm = 120.0;               // clamped to 20..300 wherever it is used
        double startSeconds = 0.0;        // 0 or less: the file's first sample
        double lengthSeconds = -1.0;      // 0 or less: to the end of the file
        bool reversed = false;
    };

    struct Note
    {
        double start = 0.0;   // beats from the first sample of the analysed span
        double length = 0.0;  // beats
        int pitch = 60;
        int velocity = 100;
    };

    struct Result
    {
        bool ok = false;
        juce::String error;
        std::vector<Note> notes;

        // An array of objects { "id", "beat", "pitch", "dur", "vel" }, one per note in list order.
        juce::var toVar() const;
    };

    // The analysed span is at most 600 seconds. Files above 48 kHz are analysed resampled to 48 kHz,
    // so every rate sees the same pitch range.
    static Result convert (juce::AudioFormatManager& formats, const juce::File& source, const Options& options);

    // The modes, on a mono signal already normalised to a peak of 0.89. Notes in beats from the
    // signal's first sample, in emission order (not yet tidied).
    static Result transcribePolyphonic (const std::vector<float>& mono, double sampleRate, const Options& options);
    static Result transcribeMonophonic (const std::vector<float>& mono, double sampleRate, const Options& options, bool bassline);
    static Result transcribeDrums (const std::vector<float>& mono, double sampleRate, const Options& options);

    // Quantizes, clamps to the span of totalBeats, sorts by start (then pitch), folds repeats of one
    // pitch less than 0.02 beats apart and shortens a note that runs into the next of its pitch.
    static void tidyNotes (std::vector<Note>& notes, const Options& options, double totalBeats);

    // 28..124 from a level relative to a reference (109 at the reference, 64 without a level).
    static int velocityForLevel (float level, float reference);
    static double frequencyToMidi (double frequencyHz);
    static double midiToFrequency (double midiNote);
    // Linear interpolation between neighbouring values; 0 outside 0 < x < size - 2.
    static float sampleLinear (const std::vector<float>& values, double position);

    // The sample rate the modes see for a file of `fileRate` (the rate itself up to 48 kHz).
    static double analysisRateFor (double fileRate);
};
} // namespace tolvan
