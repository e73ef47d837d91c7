/*
 * Converts between clip time and pixels and computes ruler steps, fade limits, marker hits and
 * snapped times from its arguments alone. View holds the window that the conversions share;
 * timeToX lets results fall outside it, while xToTime limits them. The free functions keep no
 * state, so they may be called in any order.
 */
#include "editors/AudioEditorGeometry.h"

#include "editors/TimelineGeometry.h"
#include "engine/NumberText.h"

#include <cmath>
#include <functional>

namespace audioeditor
{
// Times outside the window give x below 0 or beyond the width. span() is at least 0.001 s, so the
// division is defined.
int View::timeToX (double clipTime) const
{
    return juce::roundToInt (width * (clipTime - scrollSeconds) / span());
}

double View::xToTime (int x) const
{
    const auto fraction = juce::jlimit (0.0, 1.0, (double) x / juce::jmax (width, 1));
    return juce::jmin (length, juce::jmax (0.0, fraction * length / zoom + scrollSeconds));
}

double View::clampScroll (double scroll) const
{
    return juce::jlimit (0.0, juce::jmax (length - length / zoom, 0.0), scroll);
}

double clipLength (double start, double end)
{
    return juce::jmax (end - start, shortestClip);
}

double clampZoom (double zoom)
{
    return juce::jlimit (minZoom, maxZoom, zoom);
}

// At 100 px per second 0.5 s gives 50 px, too little, so the step is 1 s.
double secondsRulerStep (double pixelsPerSecond)
{
    static const double steps[] = { 0.005, 0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600 };
    for (auto step : steps)
        if (step * pixelsPerSecond >= 70.0)
            return step;
    return 600.0;
}

// With step 0.5, 65.5 s becomes "1:05.50".
juce::String secondsRulerLabel (double seconds, double step)
{
    const auto plain = [] (double value) { return tolvan::plainNumber (value); };
    if (seconds >= 60.0)
    {
        const auto minutes = (int) std::floor (seconds / 60.0);
        const auto rest = seconds - 60.0 * minutes;
        const auto restText = step < 1.0 ? juce::String (rest, 2) : plain (rest);
        return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + restText;
    }
    if (step < 0.05)
        return juce::String (seconds, 3) + "s";
    if (step < 1.0)
        return juce::String (seconds, 2) + "s";
    if (step < 10.0)
        return juce::String (seconds, 1) + "s";
    return plain (seconds) + "s";
}

int barLabelStride (double pixelsPerBar)
{
    return timeline::barLabelStep (pixelsPerBar);
}

// A 4 s clip with another fade of 1.5 s cuts a wanted 3 s to 2.49 s.
double clampFade (double wanted, double otherFade, double clipLength)
{
    if (wanted < 0.0)
        return 0.0;
    return juce::jmin (juce::jmax (clipLength - otherFade - 0.01, 0.0), wanted);
}

int pickMarker (const std::vector<int>& markerXs, int x)
{
    int best = -1;
    // One more than the limit, so a marker exactly 10 px away still counts.
    int bestDistance = markerPickPixels + 1;
    for (int i = 0; i < (int) markerXs.size(); ++i)
    {
        const auto distance = std::abs (markerXs[(size_t) i] - x);
        if (distance < bestDistance)
            best = i, bestDistance = distance;
    }
    return best;
}

double snapMarkerTime (double clipTime, double gridBeats, double bpm)
{
    // A quarter beat at 120 bpm is 0.125 s, so 0.3 s snaps to 0.25 s.
    const auto step = juce::jmax (gridBeats, 0.0078125) * 60.0 / bpm;
    return juce::jmax (std::round (clipTime / step) * step, 0.0);
}

int stretchBoxItemFor (bool stretchDisabled, const juce::StringArray& names, const std::function<bool (const juce::String&)>& matches)
{
    if (stretchDisabled)
        return 1;
    for (int i = 1; i < names.size(); ++i)
        if (names[i].isNotEmpty() && matches (names[i]))
            return i + 1;
    return 0;
}
} // namespace audioeditor
