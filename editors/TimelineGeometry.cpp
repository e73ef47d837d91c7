/*
 * Implements the timeline's pure calculations: grid choice and snapping, the control rectangles of
 * a row header, ruler spacing and texts, and fade shapes. The functions keep no state between
 * calls; the one static object is the constant table of grid choices. Pixel widths drive most of
 * the choices, so a caller passes its zoom in pixels per second, per beat or per bar. Tempo is
 * divided by in the beat conversions and must be above zero.
 */
#include "editors/TimelineGeometry.h"

#include <cmath>

namespace timeline
{
double gridBeatsFor (double gridBeats, double pixelsPerSecond, double bpm)
{
    if (gridBeats > 0.0)
        return gridBeats;

    // At 120 bpm and 100 px/s a beat is 0.5 s, or 50 px. Halves are 25 px wide and pass the 14 px
    // test, quarters at 12.5 px do not, so the result is 0.5 beats.
    const auto pixelsPerBeat = 60.0 / bpm * pixelsPerSecond;
    if (pixelsPerBeat < 10.0)
        return 4.0;
    if (pixelsPerBeat < 20.0)
        return 2.0;

    // Beats of 20 to just under 28 px stay undivided, since half of that is below 14 px. The loop
    // stops at 1/128 of a beat however far the zoom goes.
    double division = 1.0;
    while (division < 128.0 && pixelsPerBeat / (2.0 * division) >= 14.0)
        division *= 2.0;
    return 1.0 / division;
}

double snapToGrid (double seconds, double gridSeconds)
{
    // Written as a negated comparison so that NaN, as well as zero and negative grids, returns the
    // time unsnapped instead of dividing by it.
    if (! (gridSeconds > 0.0))
        return seconds;
    return std::round (seconds / gridSeconds) * gridSeconds; // std::round takes halves away from zero
}

const std::array<GridChoice, 15>& gridChoices()
{
    // Lengths are in quarter-note beats, and a triplet is two thirds of its straight value: 1/4T
    // is 2/3 of a beat. Auto must stay first because unknown ids fall back to front(), and its 0.0
    // makes gridBeatsFor choose.
    static const std::array<GridChoice, 15> choices { {
        { 1, "Auto", 0.0, false },
        { 2, "1/1", 4.0, false },
        { 3, "1/2", 2.0, false },
        { 4, "1/2T", 4.0 / 3.0, true },
        { 5, "1/4", 1.0, false },
        { 6, "1/4T", 2.0 / 3.0, true },
        { 7, "1/8", 0.5, false },
        { 8, "1/8T", 1.0 / 3.0, true },
        { 9, "1/16", 0.25, false },
        { 10, "1/16T", 1.0 / 6.0, true },
        { 11, "1/32", 0.125, false },
        { 12, "1/32T", 1.0 / 12.0, true },
        { 13, "1/64", 0.0625, false },
        { 14, "1/64T", 1.0 / 24.0, true },
        { 15, "1/128", 0.03125, false },
    } };
    return choices;
}

const GridChoice& gridChoiceForId (int id)
{
    for (const auto& choice : gridChoices())
        if (choice.id == id)
            return choice;
    return gridChoices().front();
}

HeaderLayout layoutHeader (int y, int h, int indent, bool isAux, bool isFolder, bool isMaster)
{
    HeaderLayout layout;
    const int c = indent;

    // Low rows put their controls on one line, centred but at least 2 px from the top: a 34 px row
    // starts them at y + 8. Mute and solo then sit at fixed x positions, so the name ends at 136
    // to leave them room.
    if (h <= 45)
    {
        const int v = y + juce::jmax (2, (h - 18) / 2);
        int nameWidth = juce::jmax (24, 182 - c);
        if (! isMaster)
        {
            layout.mute = { 140, v, 20, 18 };
            layout.solo = { 163, v, 20, 18 };
            nameWidth = juce::jmax (24, 136 - c);
        }
        layout.name = { c, v, nameWidth, 18 };
        layout.addLane = { 186, v, 18, 18 };
        layout.automation = { 208, v, 20, 18 };
        layout.arm = { 232, v, 20, 18 };
        return layout;
    }

    const int e = h >= 64 ? 1 : 0;
    const int lineOne = y + 3 + e;
    const int l = y + 24 + e;
    layout.name = { c, lineOne, juce::jmax (24, 182 - c), 18 };
    layout.addLane = { 186, lineOne, 18, 18 };
    layout.automation = { 208, lineOne, 20, 18 };
    layout.arm = { 232, lineOne, 20, 18 };

    if (isMaster)
        return layout;

    layout.mute = { c, l, 20, 17 };
    layout.solo = { c + 23, l, 20, 17 };
    layout.showsRoutingBoxes = true;

    const int x0 = c + 47;
    // The indent cancels out, so boxes starting at x0 end at x = 252 whatever the indent, until
    // the 54 px minimum takes over.
    const int w0 = 205 - c;
    if (isFolder)
    {
        layout.groupOutput = { x0, l, w0, 17 };
        return layout;
    }

    const int w = juce::jmax (54, w0);
    if (isAux)
    {
        layout.output = { x0, l, w, 17 };
    }
    else if (h < 64)
    {
        layout.narrowRoutingBoxes = true;
        // Input and output share one line with a 4 px gap. With an indent of 12, w0 is 193 and wi
        // 94: input spans 59 to 153 and output 157 to 252.
        const int wi = juce::jmax (24, w0 > 54 ? (201 - c) / 2 : 25);
        layout.input = { x0, l, wi, 17 };
        layout.output = { c + wi + 51, l, w - wi - 4, 17 };
    }
    else
    {
        layout.input = { x0, l, w, 17 };
        // The third line ends at y + 63, which is why it needs a row of at least 64 px.
        layout.output = { x0, y + 46, w, 17 };
    }
    return layout;
}

double timeRulerTickInterval (double pixelsPerSecond)
{
    static constexpr double intervals[] = { 0.005, 0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300 };
    // Takes the first interval at least 70 px wide. At 52 px/s, 1 s gives 52 px and 2 s gives 104
    // px, so ticks stand 2 s apart.
    for (auto interval : intervals)
        if (interval * pixelsPerSecond >= 70.0)
            return interval;
    return 600.0;
}

namespace
{
juce::String withDecimals (double value, int decimals)
{
    if (decimals <= 0)
        return juce::String (juce::roundToInt (value));
    return juce::String (value, decimals);
}

// Minutes and seconds of a non-negative time, rounded first so 59.999 becomes 1:00.00, not 0:60.00.
juce::String minutesText (double seconds, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    const auto rounded = std::round (seconds * scale) / scale;
    // The small bias keeps a quotient just below a whole minute from losing that minute; the jmax
    // below then stops the rest from going slightly negative.
    const auto minutes = (int) std::floor (rounded / 60.0 + 1e-9);
    const auto rest = juce::jmax (0.0, rounded - minutes * 60.0);
    return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + withDecimals (rest, decimals);
}
} // namespace

juce::String timeRulerLabel (double t, double tickInterval)
{
    const juce::String sign = t < -1e-6 ? "-" : "";
    const auto magnitude = std::abs (t);
    if (magnitude >= 60.0)
        return sign + minutesText (magnitude, tickInterval < 1.0 ? 2 : 0);

    const int decimals = tickInterval < 0.05 ? 3 : tickInterval < 1.0 ? 2 : tickInterval < 10.0 ? 1 : 0;
    return sign + withDecimals (magnitude, decimals) + "s";
}

juce::String readoutTimeText (double seconds)
{
    const juce::String sign = seconds < 0.0 ? "-" : "";
    // Rounded before the comparison, so 59.996 reads 1:00.00 and not 60.00 s.
    const auto magnitude = std::round (std::abs (seconds) * 100.0) / 100.0;
    if (magnitude < 60.0)
        return sign + juce::String (magnitude, 2) + " s";
    return sign + minutesText (magnitude, 2);
}

juce::String readoutBarText (double seconds, double bpm)
{
    const auto beatLength = 60.0 / bpm;
    // Assumes four beats to a bar. Bars count from 0 and beats from 1: at 120 bpm, 2.5 s is five
    // beats in and reads BAR 1.2.
    const auto bar = std::floor (seconds / beatLength / 4.0 + 1e-9);
    const auto beat = std::floor (seconds / beatLength - 4.0 * bar + 1e-9) + 1.0;
    return "BAR " + juce::String ((juce::int64) bar) + "." + juce::String ((juce::int64) beat);
}

int barLabelStep (double pixelsPerBar)
{
    for (int step = 1; step <= 256; step *= 2)
        if (step * pixelsPerBar >= 48.0)
            return step;
    return 256;
}

double denseGridStepBeats (double gridBeats, double pixelsPerBeat, double minStepPixels)
{
    auto step = gridBeats;
    while (step < 4.0 && step * pixelsPerBeat < minStepPixels)
        step *= 2.0;
    // A grid of 2/3 beat at 4 px per beat doubles to 4/3 and then 8/3, which is 10.7 px wide but
    // does not divide a bar, so the step becomes 4.
    if (step > 2.5 && std::abs (step - 4.0) > 0.2)
        step = 4.0; // doubled triplet steps coarsen to a bar
    return step;
}

float fadeCurveValue (int fadeType, double x)
{
    const auto v = juce::jlimit (0.0, 1.0, x);
    switch (fadeType)
    {
        case 2: return (float) std::sqrt (v);
        case 3: return (float) (v * v);
        case 4: return (float) (v * v * (3.0 - 2.0 * v));
        default: return (float) v;
    }
}

int nextFadeType (int fadeType)
{
    // Cycles 1, 2, 3, 4 and back to 1; a value outside that range also restarts at 1.
    return fadeType >= 1 && fadeType <= 3 ? fadeType + 1 : 1;
}

int roundedDistance (juce::Point<int> a, juce::Point<int> b)
{
    return juce::roundToInt (a.getDistanceFrom (b));
}
} // namespace timeline
