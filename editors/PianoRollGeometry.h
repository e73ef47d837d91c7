#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// The piano roll's fixed geometry and the pure maths behind its editing: beats and pixels, pitch rows,
// clip time, the swung grid, velocity from the lane and the clamps of note moves. No component and no
// engine, so all of it is tested headless.
namespace pianoroll
{
constexpr int headerHeight = 28;      // controls 0..27
constexpr int rulerTop = 28;          // ruler 28..49
constexpr int gridTop = 50;           // note grid from here to H - velocityLaneHeight
constexpr int keyboardWidth = 54;     // keyboard column 0..53, grid from x 54
constexpr int velocityLaneHeight = 60;
constexpr int rowHeight = 12;
constexpr int lowestNote = 36;
constexpr int highestNote = 84;
constexpr double minPixelsPerBeat = 24.0;
constexpr double maxPixelsPerBeat = 220.0;
constexpr double shortestNoteBeats = 0.03125;
constexpr double velocityReachBeats = 0.35;

int beatToX (double beat, double pixelsPerBeat);
double xToBeat (int x, double pixelsPerBeat);
// Top of the 12 px row of a note number (note 84 at y 50, note 36 at y 626).
int noteRowTop (int noteNumber);
int yToNoteNumber (int y);
bool isBlackKey (int noteNumber);
double clampZoom (double pixelsPerBeat);

// Clip beats count from the start of the clip's note list, which lies `offset` seconds before the clip's
// start on the timeline (a start trim moves the start and the offset together), as playback counts them.
struct ClipTiming
{
    double start = 0.0;
    double offset = 0.0;
    double beatLength = 0.5;

    double secondsToClipBeats (double seconds) const { return (seconds - start + offset) / beatLength; }
    double clipBeatsToSeconds (double beats) const { return juce::jmax (0.0, beats * beatLength + start - offset); }
};

// The swung grid: every odd grid point lies `swingOffset` beats late.
struct SwungGrid
{
    double grid = 0.25;
    double swingOffset = 0.0;

    double pointAt (int64_t index) const { return (double) index * grid + ((index % 2) != 0 ? swingOffset : 0.0); }
    // The index of the grid point nearest to a beat (never below 0; the lower index on a tie).
    int64_t nearestIndex (double beat) const;
};

// Offset of the odd grid points for a swing percent (clamped to 0..100): half a grid step at 100 %.
double swingOffsetFor (double grid, double swingPercent);
// The same, but a grid of a bar or longer has no swing (live swing and quantize).
double swingOffsetBelowBar (double grid, double swingPercent);

// Snapping a beat to the grid with the global swing; without snap only the lower bound 0 applies.
double snapBeat (double beat, bool snapOn, double gridBeats, double swingPercent);

// The latest start a note may take in a clip that ends `endBeat` clip beats in: a note starting at or
// after the end never sounds. With snap, the last (swung) grid point before the end; without, the
// shortest note's length before it. Negative when no start fits.
double latestNoteStart (double endBeat, bool snapOn, double gridBeats, double swingPercent);

// How far right a group of notes may move when its latest note starts at `latestStart`: the wanted
// delta, held so that no note starts after `latestAllowed`. A group already past it moves no further
// right, so a delta of 0 always stays 0.
double clampGroupStartDelta (double wantedDelta, double latestStart, double latestAllowed);

// Velocity 1..127 for a press in the velocity lane of a component `height` high.
int velocityFromLaneY (int y, int height);

// A note's box: x from the grid's left edge, width at least 6 px.
struct NoteSpan
{
    int x1 = 0, x2 = 0;
    int width() const { return juce::jmax (6, x2 - x1); }
};
NoteSpan noteSpan (double startBeat, double lengthBeats, double pixelsPerBeat);

// The pitch delta a group of notes spanning minNote..maxNote may move by: the wanted delta, held so
// that no note leaves 36..84, and never pushing a note that already lies outside further out. A delta
// of 0 always stays 0.
int clampGroupPitchDelta (int wantedDelta, int minNote, int maxNote);

// The ruler's drawn grid step (a grid finer than 3.5 px is coarsened) and the bars between labels.
double displayGridStep (double gridBeats, double pixelsPerBeat);
int barLabelStride (double pixelsPerBeat);

struct GridDivision
{
    int id;
    const char* text;
    double beats;
};
const std::array<GridDivision, 11>& gridDivisions();
// The grid length of a grid box id; any other id reads as 1/16.
double gridBeatsForId (int id);
} // namespace pianoroll
