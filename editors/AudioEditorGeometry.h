#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The audio editor's fixed geometry and the pure maths behind its editing: clip time and pixels, zoom
// and scroll clamps, the seconds ruler, varispeed pitch arithmetic, fade clamps, warp-marker picking and
// drag snapping. No component and no engine, so all of it is tested headless.
namespace audioeditor
{
constexpr int headerBottom = 30;       // controls 0..29, line at 30
constexpr int barRulerTop = 48;        // seconds ruler 30..47, bar ruler 48..69
constexpr int waveformTop = 70;
constexpr double shortestClip = 0.05;
constexpr double minZoom = 1.0;
constexpr double maxZoom = 24.0;
constexpr int markerPickPixels = 10;

// The visible window onto a clip of length L (at least 0.05 s): the span L / zoom from scrollSeconds.
struct View
{
    double length = shortestClip;
    double zoom = 1.0;
    double scrollSeconds = 0.0;
    int width = 0;

    double span() const { return juce::jmax (length / zoom, 0.001); }
    int timeToX (double clipTime) const;
    double xToTime (int x) const;
    // The scroll kept inside the clip: 0..max(L - L / zoom, 0).
    double clampScroll (double scroll) const;
};

double clipLength (double start, double end);
double clampZoom (double zoom);

// Seconds ruler: the first step from 5 ms to 10 min whose ticks stand 70 px apart, and its labels.
double secondsRulerStep (double pixelsPerSecond);
juce::String secondsRulerLabel (double seconds, double step);

// Bars between labels: the first power of two from 1 to 256 whose labels stand 48 px apart.
int barLabelStride (double pixelsPerBar);

// A fade slider's value as the clip may take it: never below 0, and the two fades together never
// longer than the clip minus 0.01 s.
double clampFade (double wanted, double otherFade, double clipLength);

// The marker nearest to x within the pick distance (the first of equally near ones), or -1.
int pickMarker (const std::vector<int>& markerXs, int x);

// A dragged marker's clip time on the grid measured from the clip start (step = grid beats, at least
// 1/128, at the tempo), never below 0.
double snapMarkerTime (double clipTime, double gridBeats, double bpm);

// The stretch box item of a mode: 1 for no stretch, else the first name after "No Stretch" whose mode
// matches; 0 when none does (the box then shows no entry).
int stretchBoxItemFor (bool stretchDisabled, const juce::StringArray& names, const std::function<bool (const juce::String&)>& matches);
} // namespace audioeditor
