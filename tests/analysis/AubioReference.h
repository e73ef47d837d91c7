#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The free aubio command-line tools as a reference for the detectors' accuracy, run on the same
// files. Every function gives an empty result when aubio is not installed, so the comparison skips.
namespace aubio_reference
{
bool available();

// Beat times in seconds per file from "aubiotrack" at its defaults.
std::vector<std::vector<double>> beatTimes (const std::vector<juce::File>& files);

// Onset times in seconds per file from "aubioonset" at its defaults.
std::vector<std::vector<double>> onsetTimes (const std::vector<juce::File>& files);

// 60 / the median interval between beats; 0 for fewer than two beats. ("aubio tempo" averages the
// instantaneous tempos, so the tracker's settling beats at the start of a short loop pull its figure
// far off; the median beat period is the tracker's fair reading.)
double tempoOfBeats (const std::vector<double>& beats);

// The first beat of aubio's grid where the music starts: the tracker needs a few beats to lock on,
// so its first reported beat comes late; its beat grid (median period) is stepped back from there
// while the earlier beat is no more than a quarter period before the first of `onsets`. A beat,
// not necessarily bar one. -1 when there are fewer than two beats or no onsets.
double firstBeatProjectedBack (const std::vector<double>& beats, const std::vector<double>& onsets);

// One note of "aubionotes": its MIDI pitch rounded to the nearest note and its onset in seconds.
struct NoteOnset
{
    int pitch;
    double seconds;
};

// The notes per file from "aubionotes -u midi" at its defaults; empty when aubionotes is absent.
std::vector<std::vector<NoteOnset>> notes (const std::vector<juce::File>& files);

// Beat-tracker tempos per file, as above.
std::vector<double> trackerTempos (const std::vector<juce::File>& files);
} // namespace aubio_reference
