/*
 * Works out a clip's new speed, length, offset and fades when its pitch changes, without touching
 * the clip itself.
 */
#include "engine/ClipPitchChange.h"

#include <algorithm>
#include <cmath>

namespace tolvan
{
ClipPitchChange planClipPitchChange (double semitones, double oldRatio, double start, double end, double offset, double fadeIn,
                                     double fadeOut)
{
    ClipPitchChange change;
    change.semitones = std::clamp (semitones, -36.0, 36.0);
    change.ratio = std::pow (2.0, change.semitones / 12.0);
    change.scale = std::max (oldRatio, 0.01) / change.ratio;
    change.length = std::max (std::max (end - start, 0.01) * change.scale, 0.02);
    change.offset = std::max (offset, 0.0) * change.scale;
    // The fade-in is settled first and the fade-out gets the rest: at length 2, a fade-in of 3
    // becomes 1.96 and leaves at most 0.035.
    change.fadeIn = std::min (std::max (0.98 * change.length, 0.0), std::max (fadeIn, 0.0) * change.scale);
    change.fadeOut = std::min (std::max (change.length - change.fadeIn - 0.005, 0.0), std::max (fadeOut, 0.0) * change.scale);
    return change;
}
} // namespace tolvan
