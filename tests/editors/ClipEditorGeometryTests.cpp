/*
 * Calls the editors' geometry functions and small value structs with fixed numbers and compares
 * the results with worked values. The first group covers pitch rows, beats, snapping with swing,
 * velocity and clip time; the second covers the audio view, its ruler, pitch changes, fades,
 * markers and the stretch box. The tests share no state, so they can run in any order. Many cases
 * sit right on a rounding or clamping boundary, so a changed constant or rounding direction shows
 * up here first.
 */
#include "editors/AudioEditorGeometry.h"
#include "editors/PianoRollGeometry.h"
#include "engine/ClipPitchChange.h"

#include <gtest/gtest.h>

#include <cmath>

// The piano roll's and the audio editor's pure maths, without a window.

TEST (PianoRollGeometry, PitchRowsAndKeys)
{
    using namespace pianoroll;
    // Rows are 12 px high and run downwards from note 84, so the top of note n is 50 + 12 * (84 -
    // n): note 36 gives 50 + 576 = 626.
    EXPECT_EQ (noteRowTop (84), 50);
    EXPECT_EQ (noteRowTop (36), 626);
    // The pairs 61/62 and 626/637 pin the row edges, since a row owns its top pixel but not the
    // one 12 px below. A y above or below the rows takes the nearest end note instead of failing.
    const struct { int y, note; } rows[] = { { 50, 84 }, { 61, 84 }, { 62, 83 }, { 626, 36 }, { 637, 36 }, { 700, 36 }, { 49, 84 },
                                             { 10, 84 }, { 0, 84 } };
    for (const auto& row : rows)
        EXPECT_EQ (yToNoteNumber (row.y), row.note) << "y " << row.y;

    const bool black[12] = { false, true, false, true, false, false, true, false, true, false, true, false };
    for (int n = 36; n < 48; ++n)
        EXPECT_EQ (isBlackKey (n), black[n % 12]) << n;

    // The keyboard column takes the first 54 px, so beat 1.5 at 64 px per beat lies at 54 + 96 =
    // 150.
    EXPECT_EQ (beatToX (0.0, 64.0), 54);
    EXPECT_EQ (beatToX (1.5, 64.0), 150);
    EXPECT_DOUBLE_EQ (xToBeat (150, 64.0), 1.5);
    EXPECT_DOUBLE_EQ (xToBeat (20, 64.0), 0.0) << "the keyboard column reads as beat 0";
    EXPECT_DOUBLE_EQ (clampZoom (500.0), 220.0);
    EXPECT_DOUBLE_EQ (clampZoom (3.0), 24.0);
}

TEST (PianoRollGeometry, SnapBeatWithAndWithoutSwing)
{
    using pianoroll::snapBeat;
    // With swing, the nearest point is sought among the shifted points, not by rounding first and
    // shifting afterwards. On grid 0.5 at 100 % the points are 0, 0.75 and 1, so 0.3 goes to 0,
    // although a straight grid would round it up to 0.5.
    const struct { double beat; bool snap; double grid, swing, expected; } cases[] = {
        { 0.13, false, 0.25, 0.0, 0.13 },      // snap off: only the lower bound
        { -1.0, false, 0.25, 0.0, 0.0 },
        { 0.125, true, 0.25, 0.0, 0.25 },      // half a step rounds up
        { 0.12, true, 0.25, 0.0, 0.0 },
        { 0.3, true, 0.25, 0.0, 0.25 },
        { -0.4, true, 0.25, 0.0, 0.0 },
        { 0.3, true, 0.25, 100.0, 0.375 },     // 100 % swing on 1/16: odd sixteenths 0.125 late
        { 0.36, true, 0.25, 100.0, 0.375 },
        { 0.5, true, 0.25, 100.0, 0.5 },       // even points stay
        { 1.3, true, 0.25, 100.0, 1.375 },
        { 0.26, true, 0.25, 50.0, 0.3125 },    // 50 %: a quarter step late
        { 0.3, true, 0.5, 100.0, 0.0 },
        { 0.7, true, 0.5, 100.0, 0.75 },       // swing offset on 1/8 is 0.25
        { 0.2, true, 1.0 / 3.0, 0.0, 1.0 / 3.0 },
    };
    // The tolerance is needed because a third of a beat has no exact binary value.
    for (const auto& c : cases)
        EXPECT_NEAR (snapBeat (c.beat, c.snap, c.grid, c.swing), c.expected, 1e-12)
            << c.beat << " grid " << c.grid << " swing " << c.swing;
}

TEST (PianoRollGeometry, SwungGridReadsNotesBackToTheirIndex)
{
    // At 100 % the odd points lie halfway between straight ones: index 1 is at 0.25 + 0.125 =
    // 0.375. Dividing that by the step gives 1.5, which would round to 2, so the index has to be
    // found against the swung points.
    const pianoroll::SwungGrid swung { 0.25, pianoroll::swingOffsetFor (0.25, 100.0) };
    for (int64_t i = 0; i < 16; ++i)
        EXPECT_EQ (swung.nearestIndex (swung.pointAt (i)), i);
    EXPECT_DOUBLE_EQ (pianoroll::swingOffsetBelowBar (4.0, 100.0), 0.0) << "a bar-long grid has no swing";
    EXPECT_DOUBLE_EQ (pianoroll::swingOffsetBelowBar (1.0, 100.0), 0.5);
}

TEST (PianoRollGeometry, VelocityFromTheLane)
{
    // A component 700 px high: the lane spans y 640..700.
    const struct { int y, velocity; } cases[] = { { 640, 127 }, { 670, 63 }, { 699, 2 }, { 700, 1 }, { 720, 1 }, { 600, 127 } };
    // Velocity is (1 - (y - 640) / 60) * 127, truncated and held within 1..127. At y 670 this is
    // 63.5, hence 63; at y 700 it is 0, which is raised to 1.
    for (const auto& c : cases)
        EXPECT_EQ (pianoroll::velocityFromLaneY (c.y, 700), c.velocity) << c.y;
}

TEST (PianoRollGeometry, NoteSpansAreAtLeastSixPixels)
{
    // 0.01 beat is only 0.64 px wide at this zoom, so the minimum width applies.
    EXPECT_EQ (pianoroll::noteSpan (1.0, 0.01, 64.0).width(), 6);
    EXPECT_EQ (pianoroll::noteSpan (1.0, 0.5, 64.0).width(), 32);
    // The span is measured from beat 0 without the 54 px keyboard column, unlike beatToX, so beat
    // 1 is at 64 and not at 118.
    EXPECT_EQ (pianoroll::noteSpan (1.0, 0.5, 64.0).x1, 64);
}

TEST (PianoRollGeometry, GroupPitchDeltaKeepsTheSelectionInRange)
{
    using pianoroll::clampGroupPitchDelta;
    // The delta is limited to 36 - low downwards and 84 - high upwards, and a limit that has
    // already been passed counts as 0. For low 40 and high 64 the allowed range is -4..20, so -30
    // becomes -4.
    const struct { int wanted, low, high, expected; } cases[] = {
        { 0, 30, 90, 0 },    // nothing moves: notes outside the range keep their pitches
        { 5, 60, 64, 5 },
        { 30, 60, 64, 20 },  // the highest note stops at 84, the rest keep their intervals
        { -30, 40, 64, -4 }, // the lowest stops at 36
        { 3, 30, 70, 3 },    // a note already below the range may move up
        { -3, 30, 70, 0 },   // but never further down
        { 2, 40, 90, 0 },
        { -2, 40, 90, -2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (clampGroupPitchDelta (c.wanted, c.low, c.high), c.expected) << c.wanted << " " << c.low << ".." << c.high;
}

TEST (PianoRollGeometry, ClipTimeCountsTheOffsetAsPlaybackDoes)
{
    // A clip at 4 s whose start was trimmed by 1 s: its note list starts at 3 s. 120 bpm.
    const pianoroll::ClipTiming timing { 4.0, 1.0, 0.5 };
    // Clip beats are (seconds - start + offset) / seconds per beat: (4 - 4 + 1) / 0.5 = 2 at the
    // clip's visible start.
    EXPECT_DOUBLE_EQ (timing.secondsToClipBeats (3.0), 0.0);
    EXPECT_DOUBLE_EQ (timing.secondsToClipBeats (4.0), 2.0);
    EXPECT_DOUBLE_EQ (timing.clipBeatsToSeconds (2.0), 4.0);
    EXPECT_DOUBLE_EQ (timing.clipBeatsToSeconds (timing.secondsToClipBeats (5.25)), 5.25);
    // Start 0.5 minus offset 1.0 would put beat 0 at -0.5 s, so the result is held at 0.
    EXPECT_DOUBLE_EQ (pianoroll::ClipTiming ({ 0.5, 1.0, 0.5 }).clipBeatsToSeconds (0.0), 0.0) << "never before 0";
}

TEST (PianoRollGeometry, DisplayGridAndBarLabels)
{
    using namespace pianoroll;
    EXPECT_NEAR (displayGridStep (1.0 / 12.0, 24.0), 1.0 / 6.0, 1e-12) << "1/32T at 24 px per beat is drawn every 1/6 beat";
    EXPECT_NEAR (displayGridStep (1.0 / 12.0, 64.0), 1.0 / 12.0, 1e-12);
    // Doubling 2/3 would pass through 4/3 and 8/3; the expected 4.0 is a whole bar instead, which
    // keeps the coarse lines on bar starts.
    EXPECT_DOUBLE_EQ (displayGridStep (2.0 / 3.0, 2.0), 4.0);
    EXPECT_EQ (barLabelStride (64.0), 1);
    EXPECT_EQ (barLabelStride (24.0), 1);
    // A bar is 4 * 9 = 36 px wide here, so labelling every second bar leaves 72 px for each label.
    EXPECT_EQ (barLabelStride (9.0), 2);
    EXPECT_DOUBLE_EQ (gridBeatsForId (8), 1.0 / 12.0);
    // An id outside the list falls back to the 1/16 grid.
    EXPECT_DOUBLE_EQ (gridBeatsForId (99), 0.25);
    EXPECT_STREQ (gridDivisions()[9].text, "Grid 1/64T");
}

//==============================================================================
TEST (AudioEditorGeometry, TimeAndPixels)
{
    // The values are clip length in seconds, zoom, scroll in seconds and width in pixels.
    audioeditor::View view { 10.0, 1.0, 0.0, 1000 };
    EXPECT_EQ (view.timeToX (5.0), 500);
    EXPECT_DOUBLE_EQ (view.xToTime (250), 2.5);
    EXPECT_DOUBLE_EQ (view.xToTime (-40), 0.0);
    EXPECT_DOUBLE_EQ (view.xToTime (5000), 10.0);
    EXPECT_DOUBLE_EQ (view.clampScroll (3.0), 0.0) << "at zoom 1 nothing scrolls";

    // Zoom 4 shows 10 / 4 = 2.5 s at a time. With the left edge at 5 s, 6.25 s falls in the
    // middle, and the scroll can go no further than 10 - 2.5 = 7.5 s.
    view.zoom = 4.0;
    view.scrollSeconds = 5.0;
    EXPECT_EQ (view.timeToX (6.25), 500);
    EXPECT_DOUBLE_EQ (view.xToTime (500), 6.25);
    EXPECT_DOUBLE_EQ (view.clampScroll (9.0), 7.5);
    EXPECT_DOUBLE_EQ (view.clampScroll (-1.0), 0.0);
    EXPECT_DOUBLE_EQ (audioeditor::clipLength (2.0, 2.01), 0.05) << "a clip shorter than 0.05 s counts as 0.05 s";
    EXPECT_DOUBLE_EQ (audioeditor::clampZoom (30.0), 24.0);
}

TEST (AudioEditorGeometry, SecondsRuler)
{
    using namespace audioeditor;
    EXPECT_DOUBLE_EQ (secondsRulerStep (100.0), 1.0);
    EXPECT_DOUBLE_EQ (secondsRulerStep (100000.0), 0.005);
    EXPECT_DOUBLE_EQ (secondsRulerStep (0.01), 600.0);
    // The number of decimals follows the ruler step, not the time, so that neighbouring labels
    // stay distinct. From 60 s on the label changes to minutes and seconds, and a step below one
    // second adds hundredths.
    const struct { double t, step; const char* text; } labels[] = {
        { 0.25, 0.01, "0.250s" }, { 0.5, 0.25, "0.50s" }, { 4.0, 2.0, "4.0s" }, { 30.0, 15.0, "30s" },
        { 65.0, 5.0, "1:05" },    { 75.0, 15.0, "1:15" }, { 60.5, 0.5, "1:00.50" }, { 120.0, 60.0, "2:00" },
    };
    for (const auto& l : labels)
        EXPECT_EQ (secondsRulerLabel (l.t, l.step), juce::String (l.text));
}

TEST (AudioEditorGeometry, PitchChangeScalesTheClip)
{
    // A 4 s clip with offset 1 s and fades of 1 s and 2 s at speed ratio 1.
    auto up = tolvan::planClipPitchChange (12.0, 1.0, 10.0, 14.0, 1.0, 1.0, 2.0);
    // Twelve semitones double the speed ratio, so length, offset and both fades are all multiplied
    // by old ratio / new ratio = 0.5. This keeps the same part of the source audible.
    EXPECT_DOUBLE_EQ (up.ratio, 2.0);
    EXPECT_DOUBLE_EQ (up.length, 2.0);
    EXPECT_DOUBLE_EQ (up.offset, 0.5);
    EXPECT_DOUBLE_EQ (up.fadeIn, 0.5);
    EXPECT_DOUBLE_EQ (up.fadeOut, 1.0);

    auto down = tolvan::planClipPitchChange (-12.0, 1.0, 10.0, 14.0, 1.0, 1.0, 2.0);
    EXPECT_DOUBLE_EQ (down.length, 8.0);
    EXPECT_DOUBLE_EQ (down.offset, 2.0);
    EXPECT_DOUBLE_EQ (down.fadeIn, 2.0);
    EXPECT_DOUBLE_EQ (down.fadeOut, 4.0);

    // The fade-in never exceeds 98 % of the new length; the fade-out keeps 5 ms from it.
    auto full = tolvan::planClipPitchChange (12.0, 1.0, 0.0, 4.0, 0.0, 4.0, 4.0);
    // Both 4 s fades scale to 2 s, the whole new length. The fade-in is cut to 1.96 s first, and
    // the fade-out gets what remains, 0.035 s.
    EXPECT_DOUBLE_EQ (full.fadeIn, 0.98 * 2.0);
    EXPECT_NEAR (full.fadeOut, 2.0 - 1.96 - 0.005, 1e-12);

    EXPECT_DOUBLE_EQ (tolvan::planClipPitchChange (50.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0).semitones, 36.0);
    // The second argument is the ratio already in force: returning from 2 to 1 doubles a 1 s clip.
    EXPECT_DOUBLE_EQ (tolvan::planClipPitchChange (0.0, 2.0, 0.0, 1.0, 0.0, 0.0, 0.0).length, 2.0) << "back from +12";
    EXPECT_DOUBLE_EQ (tolvan::planClipPitchChange (36.0, 1.0, 0.0, 0.1, 0.0, 0.0, 0.0).length, 0.02) << "never below 0.02 s";
}

TEST (AudioEditorGeometry, FadeClamps)
{
    using audioeditor::clampFade;
    EXPECT_DOUBLE_EQ (clampFade (-1.0, 0.0, 4.0), 0.0);
    EXPECT_DOUBLE_EQ (clampFade (1.0, 0.5, 4.0), 1.0);
    // The limit is length - other fade - 0.01 s, here 4 - 0 - 0.01. When the other fade is longer
    // than the clip the limit turns negative, and the result is 0.
    EXPECT_DOUBLE_EQ (clampFade (5.0, 0.0, 4.0), 3.99);
    EXPECT_DOUBLE_EQ (clampFade (3.0, 2.0, 4.0), 1.99);
    EXPECT_DOUBLE_EQ (clampFade (3.0, 5.0, 4.0), 0.0);
}

TEST (AudioEditorGeometry, MarkerPickAndDragSnap)
{
    using namespace audioeditor;
    const std::vector<int> xs { 100, 200, 210 };
    EXPECT_EQ (pickMarker (xs, 110), 0) << "10 px away still picks";
    EXPECT_EQ (pickMarker (xs, 111), -1);
    EXPECT_EQ (pickMarker (xs, 205), 1) << "equally near: the first wins";
    EXPECT_EQ (pickMarker (xs, 207), 2);
    EXPECT_EQ (pickMarker ({}, 0), -1);

    // 120 bpm, 1/16 grid: 0.125 s steps; the finest step is 1/128 beat.
    EXPECT_DOUBLE_EQ (snapMarkerTime (0.3, 0.25, 120.0), 0.25);
    // 0.32 / 0.125 = 2.56 rounds to step 3, while 0.3 / 0.125 = 2.4 rounds to step 2.
    EXPECT_DOUBLE_EQ (snapMarkerTime (0.32, 0.25, 120.0), 0.375);
    EXPECT_DOUBLE_EQ (snapMarkerTime (-0.3, 0.25, 120.0), 0.0);
    // A grid of 0 is replaced by the finest step, 0.0078125 beat * 0.5 s, which avoids dividing by
    // zero; 0.01 s is nearest to its third multiple.
    EXPECT_DOUBLE_EQ (snapMarkerTime (0.01, 0.0, 120.0), 0.0078125 * 0.5 * 3.0);
}

TEST (AudioEditorGeometry, StretchBoxShowsNoStaleEntry)
{
    const juce::StringArray names { "No Stretch", "Rubber Band", "SoundTouch" };
    // The inner lambda copies the wanted name because it is called after the outer one has
    // returned.
    const auto matching = [] (const juce::String& wanted) { return [wanted] (const juce::String& name) { return name == wanted; }; };
    // Items count from 1, and 0 means no selection. With true the first item wins whatever the
    // matcher accepts; otherwise it is list index + 1, or 0 for a name not in the list.
    EXPECT_EQ (audioeditor::stretchBoxItemFor (true, names, matching ("SoundTouch")), 1);
    EXPECT_EQ (audioeditor::stretchBoxItemFor (false, names, matching ("SoundTouch")), 3);
    EXPECT_EQ (audioeditor::stretchBoxItemFor (false, names, matching ("Elastique")), 0);
}
