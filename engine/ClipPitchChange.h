#pragma once

// A varispeed pitch change of an audio clip: the new speed ratio and what the clip's times become.
// The clip's length, offset and fades scale by old ratio / new ratio; the fade-in keeps within 98 % of
// the new length and the fade-out leaves 5 ms between the fades.
namespace tolvan
{
struct ClipPitchChange
{
    double semitones = 0.0;   // clamped to -36..36
    double ratio = 1.0;       // 2^(semitones / 12)
    double scale = 1.0;       // old ratio / new ratio
    double length = 0.0, offset = 0.0, fadeIn = 0.0, fadeOut = 0.0;
};

ClipPitchChange planClipPitchChange (double semitones, double oldRatio, double start, double end, double offset, double fadeIn,
                                     double fadeOut);
} // namespace tolvan
