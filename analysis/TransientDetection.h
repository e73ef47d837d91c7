#pragma once

#include "analysis/OnsetEnvelope.h"

#include <vector>

// Attack times of an audio file for warp markers: peaks of the onset-strength curve above a
// sensitivity-dependent threshold (relative to the curve's 95th percentile, or a fifth of its 99th
// where onsets are sparse), on frames loud enough within the first 50 ms of the note, at least a
// minimum gap apart (a much stronger hit inside the gap replaces the previous one), away from the
// first and last 45 ms. A peak must also be a real rise of the level (about 3 dB at the lowest
// sensitivity down to 0.5 dB at the highest, in the full band, above 150 Hz, or below 150 Hz where
// that band carries the sound or the whole level rises a little too), so the ripple of a held chord
// or a low note and the beating or tremolo of a lead get no marker. A quiet hit out of silence or
// between louder hits (a level rise of 6 dB or more) needs only 30 % of the peak threshold and half
// the level gate.

// Sensitivity is clamped to 0.05..1; higher finds more transients. The clamped value and the
// percentage the activity log shows.
float clampTransientSensitivity (float sensitivity);
int transientSensitivityPercent (float sensitivity);

// Transient times in seconds, ascending, for a source `sourceLengthSeconds` long. Empty when the
// envelope is under 16 frames, silent, or nothing passes: the caller then keeps the clip's markers.
std::vector<double> detectTransientTimes (const OnsetEnvelope& envelope, float sensitivity, double sourceLengthSeconds);

struct TransientDetectionResult
{
    enum class Status
    {
        detected,       // times holds at least one transient
        noneFound,      // analysed, nothing passed: keep the existing markers
        missingFile,    // empty path, no such file, or a folder
        analysisFailed  // undecodable or under 40 frames
    };

    Status status = Status::missingFile;
    std::vector<double> times;
};

// Transients of a whole audio file. `sourceLengthSeconds` > 0 overrides the length taken from the
// file (pass the clip's source length as the warp machinery sees it). Blocks while decoding.
TransientDetectionResult detectTransientsOfFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                 float sensitivity, double sourceLengthSeconds = 0.0);

// The stretch mode an unwarped clip switches to before markers are placed (by hand or from
// transients): the first name containing "rubber band" or "soundtouch" (any case; both are real-time
// capable), else the first name; empty when there are none.
juce::String chooseWarpStretchMode (const juce::StringArray& modeNames);
