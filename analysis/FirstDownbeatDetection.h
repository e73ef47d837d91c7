#pragma once

#include "analysis/OnsetEnvelope.h"

// Where the music of a file first lands on a strong, sustained beat: searching from one beat before
// the loudness first rises to a substantial level (or from the first strong onset, when that comes
// earlier), the first strong peak of a bass-weighted onset curve that opens a loud bar and is among
// the loudest hits of that bar, or whose beat the loop plays again twelve and twenty-four beats later
// (a one-drop's soft first beat before its kick on three), so soft pickup notes and quiet intro
// sounds are passed over; the loud last notes of a fill give way to a much stronger hit less than a
// beat after them. Peaks on the beat grid the first bars keep are taken first (or loud ones that
// also come back in later bars, as a syncopated groove can pull the grid's phase off the beats), so
// fill notes and pickups that start on an off-beat are passed over; off the grid only when nothing
// on it qualifies within eight beats. A file cut on its first downbeat gives 0: its onset is the
// rise from the silence before the first sample.

struct FirstDownbeatResult
{
    enum class Status
    {
        found,          // a qualifying peak: seconds is its time
        entryPointOnly, // no peak qualified: seconds is one beat before the loudness rises (may be 0)
        analysisFailed, // the file is missing, undecodable or under 40 frames
        silent,         // the curves carry no signal (or do not match in length)
        invalidTempo    // bpm was not a positive number
    };

    Status status = Status::analysisFailed;
    double seconds = 0.0; // from the first sample of the file; meaningful only when succeeded()

    // False means: leave the clip where it is and tell the user the detection failed.
    bool succeeded() const { return status == Status::found || status == Status::entryPointOnly; }
};

// The first downbeat of an envelope at `bpm` (clamped to 20..300). The caller resolves "no clip
// tempo" to the project tempo before calling.
FirstDownbeatResult detectFirstDownbeat (const OnsetEnvelope& envelope, double bpm);

// The same on the first 90 seconds of an audio file. Blocks while decoding.
FirstDownbeatResult detectFirstDownbeatOfFile (juce::AudioFormatManager& formats, const juce::File& file, double bpm);
