#pragma once

#include "analysis/OnsetEnvelope.h"

// Clip tempo estimation from the onset-strength curve: a coarse 60..200 BPM search scored by the
// autocorrelation at one to four beats (with a prior around 115 BPM), then half, double, 2/3 and
// 3/2 of the winner refined in 0.05 BPM steps by how strongly the onsets fall on a beat grid. A
// winner whose off-beats carry low-band hits (kick and snare) nearly as strong as its beats is read
// at double time, so fast loops do not come out at half their tempo; a double above 180 BPM needs
// off-beats about as strong as the beats, so a slow groove with a busy bass stays slow. A slow
// winner (90 BPM or less) whose upper band rises on nearly every eighth of its beat is a half-time
// groove under sixteenth hats and is read at double time too.

// The refined tempo in BPM before snapping, or 0 when the curve is too short (under 80 frames),
// offers too few lags, or is silent.
double detectTempo (const OnsetEnvelope& envelope);

// The stored form of a detected tempo: the nearest integer when within 0.08 BPM of it, otherwise
// rounded to two decimals (119.95 -> 120, 128.15 -> 128.15).
double snapDetectedTempo (double bpm);

struct TempoDetectionResult
{
    enum class Status
    {
        detected,       // bpm holds the snapped tempo
        analysisFailed, // the file is missing, undecodable or under 40 frames: report an error
        notDetected     // decoded, but too short or silent: return 0 without a log line
    };

    Status status = Status::notDetected;
    double bpm = 0.0;
};

// Seconds of audio that tempo and downbeat detection look at.
constexpr double tempoAnalysisSeconds = 90.0;

// Tempo of the first 90 seconds of an audio file, snapped for storage. Blocks while decoding.
TempoDetectionResult detectTempoOfFile (juce::AudioFormatManager& formats, const juce::File& file);
