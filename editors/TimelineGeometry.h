#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The timeline's fixed geometry and the pure maths behind it: time and pixels, the grid, the header
// layout of one row and the ruler's texts. No component and no engine: all of it is tested headless.
namespace timeline
{
constexpr int headerWidth = 258;     // lanes start here
constexpr int timeRulerBottom = 20;  // time ruler 0..20, bar ruler 20..44
constexpr int rulersHeight = 44;     // rows start here
constexpr double minPixelsPerSecond = 2.0;
constexpr double maxPixelsPerSecond = 24000.0;
constexpr int minRowHeight = 34;
constexpr int maxRowHeight = 260;
constexpr int laneRowHeight = 44;
constexpr int masterRowHeight = 50;

struct Zoom
{
    double pixelsPerSecond = 52.0;
    double scrollSeconds = 0.0;

    int timeToX (double seconds) const { return juce::roundToInt ((seconds - scrollSeconds) * pixelsPerSecond) + headerWidth; }
    double xToTime (int x) const { return (x - headerWidth) / pixelsPerSecond + scrollSeconds; }
};

// A fixed grid (gridBeats > 0) is returned as it is; Auto picks the finest power-of-two division of a
// beat whose steps stay at least 14 px wide, or 2 and 4 beats when even a beat is too narrow.
double gridBeatsFor (double gridBeats, double pixelsPerSecond, double bpm);

// The multiple of gridSeconds nearest to the time, halves away from zero.
double snapToGrid (double seconds, double gridSeconds);

struct GridChoice
{
    int id;
    const char* text;
    double beats;
    bool triplet;
};

const std::array<GridChoice, 15>& gridChoices();
// Any id outside the table counts as Auto (the first entry).
const GridChoice& gridChoiceForId (int id);

// The header controls of one row; empty rectangles are not drawn and not hit.
struct HeaderLayout
{
    juce::Rectangle<int> name, addLane, automation, arm, mute, solo, input, output, groupOutput;
    bool showsRoutingBoxes = false;
    bool narrowRoutingBoxes = false;
};

HeaderLayout layoutHeader (int rowY, int rowHeight, int indent, bool isAux, bool isFolder, bool isMaster);

// Ruler: the tick interval in seconds for a zoom, and the texts of the ruler and the read-out.
double timeRulerTickInterval (double pixelsPerSecond);
juce::String timeRulerLabel (double seconds, double tickInterval);
juce::String readoutTimeText (double seconds);
juce::String readoutBarText (double seconds, double bpm);

// Bars between labels: the first power of two from 1 to 256 whose labels stand 48 px apart.
int barLabelStep (double pixelsPerBar);
// The dense grid's drawn step in beats: the grid doubled until a step is at least minStepPixels wide
// (or a bar long); a doubled triplet step that lands off the bar becomes the bar.
double denseGridStepBeats (double gridBeats, double pixelsPerBeat, double minStepPixels = 9.0);

// Fade shapes: 1 linear, 2 convex, 3 concave, 4 S-curve.
float fadeCurveValue (int fadeType, double x);
int nextFadeType (int fadeType);

// Straight-line distance of two points, rounded to the nearest pixel (drag thresholds).
int roundedDistance (juce::Point<int> a, juce::Point<int> b);
} // namespace timeline
