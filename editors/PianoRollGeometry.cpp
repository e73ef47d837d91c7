/*
 * Converts between the piano roll's pixels and its beats, pitches and velocities, and holds edits
 * within range. Nothing is kept between calls but one constant table, so callers pass zoom, snap
 * and swing each time. A swing percent goes through swingOffsetFor into a SwungGrid; snapBeat and
 * latestNoteStart both read their points from it, so they agree on where swung points lie.
 */
#include "editors/PianoRollGeometry.h"

#include "editors/TimelineGeometry.h"

#include <cmath>

namespace pianoroll
{
int beatToX (double beat, double pixelsPerBeat)
{
    return keyboardWidth + juce::roundToInt (beat * pixelsPerBeat);
}

double xToBeat (int x, double pixelsPerBeat)
{
    return juce::jmax (0.0, (x - keyboardWidth) / pixelsPerBeat);
}

// 1058 is gridTop + rowHeight * highestNote (50 + 12 * 84), so it has to change with those
// constants.
int noteRowTop (int noteNumber)
{
    return 1058 - rowHeight * noteNumber;
}

int yToNoteNumber (int y)
{
    return juce::jlimit (lowestNote, highestNote, highestNote - (y - gridTop) / rowHeight);
}

bool isBlackKey (int noteNumber)
{
    // The bits set in 1354 are 1, 3, 6, 8 and 10, the black keys counted from C. The second modulo
    // brings negative notes into 0..11, so the shift stays valid.
    return ((1354 >> (((noteNumber % 12) + 12) % 12)) & 1) != 0;
}

double clampZoom (double pixelsPerBeat)
{
    return juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat, pixelsPerBeat);
}

int64_t SwungGrid::nearestIndex (double beat) const
{
    const auto steps = beat / grid;
    // Past 2^53 steps no grid point can be told apart; NaN and infinity have none.
    if (! (std::abs (steps) < 9007199254740992.0))
        return 0;
    const auto k = juce::jmax ((int64_t) 0, (int64_t) std::llround (steps));
    if (swingOffset <= 1.0e-9)
        return k;

    // A late odd point can make a neighbour of k the closer one. With grid 0.25 and offset 0.125,
    // beat 0.17 rounds to index 1 at 0.375, yet index 0 is nearer.
    auto best = juce::jmax ((int64_t) 0, k - 1);
    auto bestDistance = std::abs (pointAt (best) - beat);
    for (auto i = best + 1; i <= k + 1; ++i)
    {
        const auto distance = std::abs (pointAt (i) - beat);
        if (distance < bestDistance)
            best = i, bestDistance = distance;
    }
    return best;
}

double swingOffsetFor (double grid, double swingPercent)
{
    return juce::jlimit (0.0, 100.0, swingPercent) / 100.0 * grid / 2.0;
}

double swingOffsetBelowBar (double grid, double swingPercent)
{
    return grid < 4.0 ? swingOffsetFor (grid, swingPercent) : 0.0;
}

double snapBeat (double beat, bool snapOn, double gridBeats, double swingPercent)
{
    if (! snapOn)
        return juce::jmax (0.0, beat);
    const auto grid = juce::jmax (gridBeats, 1.0e-6);
    const SwungGrid swung { grid, swingOffsetFor (grid, swingPercent) };
    return juce::jmax (0.0, swung.pointAt (swung.nearestIndex (beat)));
}

double latestNoteStart (double endBeat, bool snapOn, double gridBeats, double swingPercent)
{
    if (! snapOn)
        return endBeat - shortestNoteBeats;

    const auto grid = juce::jmax (gridBeats, 1.0e-6);
    const SwungGrid swung { grid, swingOffsetFor (grid, swingPercent) };
    // Starts at or past the end and walks back. With end 1.0, grid 0.25 and offset 0.125, index 4
    // lies on the end and index 3 gives 0.875.
    for (auto index = juce::jmax ((int64_t) 0, (int64_t) std::ceil (endBeat / grid)); index >= 0; --index)
        if (swung.pointAt (index) < endBeat - 1.0e-9)
            return swung.pointAt (index);
    return -1.0;
}

double clampGroupStartDelta (double wantedDelta, double latestStart, double latestAllowed)
{
    // Negative deltas pass unchanged; only movement to the right is limited.
    return juce::jmin (wantedDelta, juce::jmax (0.0, latestAllowed - latestStart));
}

int velocityFromLaneY (int y, int height)
{
    // The lane's top edge gives 127 and its bottom edge 0, which the clamp lifts to 1.
    const auto velocity = (int) ((1.0 - (double) (y - (height - velocityLaneHeight)) / velocityLaneHeight) * 127.0);
    return juce::jlimit (1, 127, velocity);
}

NoteSpan noteSpan (double startBeat, double lengthBeats, double pixelsPerBeat)
{
    // Rounding both edges from beats, not the width, lets a note's end meet the next note's start
    // without a gap.
    return { juce::roundToInt (startBeat * pixelsPerBeat), juce::roundToInt ((startBeat + lengthBeats) * pixelsPerBeat) };
}

int clampGroupPitchDelta (int wantedDelta, int minNote, int maxNote)
{
    const auto lowest = juce::jmin (0, lowestNote - minNote);
    const auto highest = juce::jmax (0, highestNote - maxNote);
    return juce::jlimit (lowest, highest, wantedDelta);
}

double displayGridStep (double gridBeats, double pixelsPerBeat)
{
    return timeline::denseGridStepBeats (gridBeats, pixelsPerBeat, 3.5);
}

int barLabelStride (double pixelsPerBeat)
{
    int stride = 1;
    // At 2 px a beat a bar is 8 px, so the stride doubles up to 8 (64 px).
    while (stride < 64 && stride * 4.0 * pixelsPerBeat < 38.0)
        stride *= 2;
    return stride;
}

const std::array<GridDivision, 11>& gridDivisions()
{
    static const std::array<GridDivision, 11> divisions { {
        { 1, "Grid 1/4", 1.0 },
        { 2, "Grid 1/4T", 2.0 / 3.0 },
        { 3, "Grid 1/8", 0.5 },
        { 4, "Grid 1/8T", 1.0 / 3.0 },
        { 5, "Grid 1/16", 0.25 },
        { 6, "Grid 1/16T", 1.0 / 6.0 },
        { 7, "Grid 1/32", 0.125 },
        { 8, "Grid 1/32T", 1.0 / 12.0 },
        { 9, "Grid 1/64", 0.0625 },
        { 10, "Grid 1/64T", 1.0 / 24.0 },
        { 11, "Grid 1/128", 0.03125 },
    } };
    return divisions;
}

double gridBeatsForId (int id)
{
    for (const auto& division : gridDivisions())
        if (division.id == id)
            return division.beats;
    return 0.25;
}
} // namespace pianoroll
