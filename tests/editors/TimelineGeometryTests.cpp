/*
 * Pins the timeline's layout arithmetic to fixed numbers: time against pixels, grid steps, header
 * rectangles, ruler text and fade curves. The tests call free functions and a small Zoom value
 * directly, without the edit and mouse fixture the other timeline tests use, so they share no
 * state and can run in any order. Several inputs sit just on either side of a switch, such as row
 * heights 45 and 46, so moving a threshold in the geometry code means changing both neighbours
 * here.
 */
#include "editors/TimelineGeometry.h"

#include <gtest/gtest.h>

using namespace timeline;

TEST (TimelineGeometry, TimeAndPixelsAtSeveralZooms)
{
    struct Case { double pps, scroll, seconds; int x; };
    // x is 258 + (seconds - scroll) * pps, rounded to a whole pixel: 0.01 s at 52 px per second is
    // 258.52 and gives 259.
    const Case cases[] = {
        { 52.0, 0.0, 0.0, 258 },   { 52.0, 0.0, 1.0, 310 },      { 52.0, 2.0, 3.0, 310 },
        { 2.0, 0.0, 100.0, 458 },  { 24000.0, 0.0, 0.01, 498 },  { 52.0, -4.0, 0.0, 466 },
        { 52.0, 0.0, 0.01, 259 },  { 100.0, 1.5, 1.0, 208 },
    };
    for (const auto& c : cases)
    {
        const Zoom zoom { c.pps, c.scroll };
        EXPECT_EQ (zoom.timeToX (c.seconds), c.x) << c.pps << " " << c.seconds;
        // Rounding to a pixel loses up to half a pixel, so the way back may be off by 0.5 / pps
        // seconds.
        EXPECT_NEAR (zoom.xToTime (c.x), c.seconds, 0.5 / c.pps) << c.pps << " " << c.x;
    }
}

TEST (TimelineGeometry, AutoGridFollowsZoom)
{
    // pixels per beat at 120 bpm = pixels per second / 2
    struct Case { double pixelsPerBeat, beats; };
    // 26 and 28 px lie on either side of the switch from a whole beat to half a beat; at 28 px the
    // half beat is 14 px wide.
    const Case cases[] = { { 26, 1.0 }, { 28, 0.5 }, { 9, 4.0 }, { 15, 2.0 }, { 3600, 1.0 / 128 }, { 56, 0.25 }, { 19.9, 2.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (gridBeatsFor (0.0, c.pixelsPerBeat * 2.0, 120.0), c.beats) << c.pixelsPerBeat;

    EXPECT_DOUBLE_EQ (gridBeatsFor (0.25, 2.0, 120.0), 0.25) << "a fixed grid ignores the zoom";
}

TEST (TimelineGeometry, SnapTakesHalvesAwayFromZero)
{
    EXPECT_DOUBLE_EQ (snapToGrid (0.74, 0.5), 0.5);
    // 0.75 / 0.5 is 1.5 steps, which rounds to 2 and gives 1.0.
    EXPECT_DOUBLE_EQ (snapToGrid (0.75, 0.5), 1.0);
    EXPECT_DOUBLE_EQ (snapToGrid (-0.75, 0.5), -1.0);
    // A grid of zero leaves the time unchanged.
    EXPECT_DOUBLE_EQ (snapToGrid (3.3, 0.0), 3.3);
}

TEST (TimelineGeometry, GridChoicesTable)
{
    EXPECT_EQ (gridChoices().size(), 15u);
    EXPECT_STREQ (gridChoiceForId (4).text, "1/2T");
    // A half note is 2 beats, and its triplet is two thirds of that.
    EXPECT_DOUBLE_EQ (gridChoiceForId (4).beats, 4.0 / 3.0);
    EXPECT_TRUE (gridChoiceForId (14).triplet);
    EXPECT_DOUBLE_EQ (gridChoiceForId (15).beats, 0.03125);
    // An unknown id falls back to the Auto entry.
    EXPECT_STREQ (gridChoiceForId (99).text, "Auto");
}

TEST (TimelineGeometry, HeaderLayoutByRowHeight)
{
    // 45 px: compact, one line, M and S beside the name.
    auto compact = layoutHeader (100, 45, 8, false, false, false);
    // The 18 px line is centred in the row: (45 - 18) / 2 rounds down to 13, so y is 113.
    EXPECT_EQ (compact.name, juce::Rectangle<int> (8, 113, 128, 18));
    EXPECT_EQ (compact.mute, juce::Rectangle<int> (140, 113, 20, 18));
    EXPECT_EQ (compact.arm, juce::Rectangle<int> (232, 113, 20, 18));
    EXPECT_FALSE (compact.showsRoutingBoxes);

    // 46 px: two lines, both routing boxes side by side with short labels.
    auto twoLine = layoutHeader (100, 46, 8, false, false, false);
    EXPECT_EQ (twoLine.name, juce::Rectangle<int> (8, 103, 174, 18));
    EXPECT_EQ (twoLine.mute, juce::Rectangle<int> (8, 124, 20, 17));
    EXPECT_EQ (twoLine.solo, juce::Rectangle<int> (31, 124, 20, 17));
    EXPECT_TRUE (twoLine.narrowRoutingBoxes);
    EXPECT_EQ (twoLine.input, juce::Rectangle<int> (55, 124, 96, 17));
    EXPECT_EQ (twoLine.output, juce::Rectangle<int> (155, 124, 97, 17));

    auto sixtyThree = layoutHeader (0, 63, 20, false, false, false);
    EXPECT_TRUE (sixtyThree.narrowRoutingBoxes);
    EXPECT_EQ (sixtyThree.input.getY(), sixtyThree.output.getY());

    // 64 px: each box on its own line, one pixel lower.
    auto tall = layoutHeader (0, 64, 8, false, false, false);
    EXPECT_FALSE (tall.narrowRoutingBoxes);
    EXPECT_EQ (tall.name.getY(), 4);
    // The full width equals the two narrow boxes and their gap: 96 + 4 + 97.
    EXPECT_EQ (tall.input, juce::Rectangle<int> (55, 25, 197, 17));
    EXPECT_EQ (tall.output, juce::Rectangle<int> (55, 46, 197, 17));

    auto folder = layoutHeader (0, 46, 8, false, true, false);
    EXPECT_EQ (folder.groupOutput, juce::Rectangle<int> (55, 24, 197, 17));
    EXPECT_TRUE (folder.input.isEmpty());

    auto aux = layoutHeader (0, 46, 8, true, false, false);
    EXPECT_EQ (aux.output, juce::Rectangle<int> (55, 24, 197, 17));
    EXPECT_TRUE (aux.input.isEmpty());

    auto master = layoutHeader (0, 50, 8, false, false, true);
    EXPECT_FALSE (master.showsRoutingBoxes);
    EXPECT_TRUE (master.mute.isEmpty());
    EXPECT_FALSE (master.automation.isEmpty());
}

TEST (TimelineGeometry, RulerTicksAndLabels)
{
    // 2 s at 52 px per second puts the ticks 104 px apart.
    EXPECT_DOUBLE_EQ (timeRulerTickInterval (52.0), 2.0);
    EXPECT_DOUBLE_EQ (timeRulerTickInterval (24000.0), 0.005);
    EXPECT_DOUBLE_EQ (timeRulerTickInterval (0.1), 600.0);
    EXPECT_EQ (timeRulerLabel (4.0, 2.0), "4.0s");
    EXPECT_EQ (timeRulerLabel (0.005, 0.005), "0.005s");
    EXPECT_EQ (timeRulerLabel (60.0, 2.0), "1:00");
    EXPECT_EQ (timeRulerLabel (65.5, 0.5), "1:05.50");
    EXPECT_EQ (timeRulerLabel (-2.0, 2.0), "-2.0s");
    EXPECT_EQ (timeRulerLabel (30.0, 15.0), "30s");
    EXPECT_EQ (readoutTimeText (12.5), "12.50 s");
    EXPECT_EQ (readoutTimeText (65.25), "1:05.25");
    EXPECT_EQ (readoutTimeText (-1.0), "-1.00 s");
    EXPECT_EQ (readoutBarText (0.0, 120.0), "BAR 0.1");
    // 2.5 s at 120 bpm is 5 beats, one full bar and one beat; bars count from 0 and beats from 1.
    EXPECT_EQ (readoutBarText (2.5, 120.0), "BAR 1.2");
}

TEST (TimelineGeometry, BarGridSteps)
{
    EXPECT_EQ (barLabelStep (104.0), 1);
    EXPECT_EQ (barLabelStep (4.0), 16);
    EXPECT_EQ (barLabelStep (0.01), 256);
    EXPECT_DOUBLE_EQ (denseGridStepBeats (1.0, 26.0), 1.0);
    // Quarter beats would be 2.5 px apart here, so the step grows to a whole beat, 10 px.
    EXPECT_DOUBLE_EQ (denseGridStepBeats (0.25, 10.0), 1.0);
    EXPECT_DOUBLE_EQ (denseGridStepBeats (2.0 / 3.0, 6.5), 4.0) << "triplet steps coarsen to a bar";
}

TEST (TimelineGeometry, FadeCurves)
{
    EXPECT_FLOAT_EQ (fadeCurveValue (1, 0.25), 0.25f);
    EXPECT_FLOAT_EQ (fadeCurveValue (2, 0.25), 0.5f);
    EXPECT_FLOAT_EQ (fadeCurveValue (3, 0.5), 0.25f);
    EXPECT_FLOAT_EQ (fadeCurveValue (4, 0.5), 0.5f);
    // Progress is limited to 1 first; squaring 2.0 would give 4.
    EXPECT_FLOAT_EQ (fadeCurveValue (3, 2.0), 1.0f);
    EXPECT_EQ (nextFadeType (1), 2);
    EXPECT_EQ (nextFadeType (4), 1);
    // A type outside 1 to 4 restarts the cycle.
    EXPECT_EQ (nextFadeType (9), 1);
}
