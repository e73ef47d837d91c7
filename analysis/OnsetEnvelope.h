#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Loudness and onset curves of a piece of audio on frames of about 5 ms, the common ground of the
// clip tempo, first-downbeat and transient detectors. Frame 0 starts at the first sample.
struct OnsetEnvelope
{
    double frameRate = 200.0;           // frames per second (sample rate / hop)
    std::vector<float> rms;             // full-band RMS per frame
    std::vector<float> lowRms;          // RMS below 150 Hz per frame
    std::vector<float> novelty;         // positive rise of log1p(120 * rms), 0 at frame 0
    std::vector<float> lowNovelty;      // positive rise of log1p(120 * lowRms), 0 at frame 0
    std::vector<float> onsetStrength;   // weighted four-band onset strength, local mean removed, smoothed

    int numFrames() const { return static_cast<int> (onsetStrength.size()); }
};

// Hop in samples for a sample rate: about 5 ms, never below 64 samples.
int onsetEnvelopeHop (double sampleRate);

// Decodes `file` (its first maxSeconds when maxSeconds > 0, else all of it) through `formats` and
// fills `envelope`. False when the path is empty, names no file (or a folder), cannot be decoded,
// has a sample rate of 1000 Hz or less, or yields fewer than 40 frames; the record is then not
// meaningful. Samples that are not finite count as silence. Blocks the calling thread while the
// file is read.
bool computeOnsetEnvelope (juce::AudioFormatManager& formats, const juce::File& file,
                           OnsetEnvelope& envelope, double maxSeconds);

// The same analysis on an open reader (the reader is not deleted).
bool computeOnsetEnvelope (juce::AudioFormatReader& reader, OnsetEnvelope& envelope, double maxSeconds);

// The same analysis on samples already in memory; all channels of `audio` are mixed.
bool computeOnsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate,
                           OnsetEnvelope& envelope, double maxSeconds);
