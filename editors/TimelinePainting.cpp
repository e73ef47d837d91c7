/*
 * Draws the timeline from back to front: rulers and grid, selection and loop, track rows, aux and
 * master rows, and last the overlays with the playhead. paint drives this order, and paintRow
 * sends each row either to the track painter or to the automation lane painter. Horizontal
 * positions in time go through timeToX and xToTime, so the grid, clips, notes and automation
 * points line up. Pending trims and fades replace a clip's stored values while it is drawn, which
 * is how a drag is previewed.
 */
#include "editors/TimelineComponent.h"

#include "editors/EditorDrawing.h"

#include <cmath>

using namespace timeline;

namespace
{
using editors::argb;
using editors::bold;
using editors::drawLeft;
using editors::plain;

// Takes 0xRRGGBB and a separate opacity, whereas argb is given the alpha in its top byte. For
// example rgbAt (0x22d3ee, 0.16f) gives that cyan with an alpha of about 41 out of 255.
juce::Colour rgbAt (juce::uint32 rgb, float alpha) { return juce::Colour (0xff000000u | rgb).withAlpha (alpha); }
juce::Font italic (float size) { return juce::Font (size, juce::Font::italic); }

// Fitting text is costly, so it is skipped when the area lies outside the region being repainted.
// The text is held to one line: a long name is squeezed and then shortened with an ellipsis, not
// wrapped.
void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                 juce::Justification justification = juce::Justification::centredLeft)
{
    if (g.clipRegionIntersects (area))
        g.drawFittedText (text, area, justification, 1);
}
} // namespace

void TimelineComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (argb (0xff0c0d10));
    g.setColour (argb (0xff0f1116));
    g.fillRect (0, 0, w, timeRulerBottom);
    g.setColour (argb (0xff13151a));
    g.fillRect (0, timeRulerBottom, w, 24);
    g.setColour (argb (0xff262a35));
    g.drawHorizontalLine (20, 0.0f, (float) w);
    g.drawHorizontalLine (43, 0.0f, (float) w);
    g.drawVerticalLine (headerWidth, 0.0f, (float) rulersHeight);

    paintRulerReadout (g);
    paintTimeRuler (g);
    paintBarGrid (g);

    // Darkens the part of the lanes before time zero. This comes after the grid so that the grid
    // lines there are dimmed too. The width is cut at the right edge: with zero at x 1500 in a
    // view 1200 wide, the shade stops at 1200.
    const int zeroX = timeToX (0.0);
    if (zeroX > headerWidth)
    {
        g.setColour (argb (0x28000000));
        g.fillRect (headerWidth, rulersHeight, juce::jmin (zeroX, w) - headerWidth, h - rulersHeight);
    }

    paintRangesAndLoop (g);

    // Called for its effect, as the result is dropped; the loops below read rows directly.
    getRows();
    {
        // The clip keeps a partly scrolled row from painting over the rulers or the aux section.
        // It must end with this block, because the aux and master rows drawn later lie outside the
        // band. The test in the loop drops rows that are entirely out of view.
        juce::Graphics::ScopedSaveState clipToTrackBand (g);
        g.reduceClipRegion (0, rulersHeight, w, auxTop - rulersHeight);
        paintAddTrackArea (g);
        for (const auto& row : rows)
            if (! row.isAux && ! row.isMaster && row.bottom() > rulersHeight && row.y < auxTop)
                paintRow (g, row);
    }

    // masterTop - 4 is where the divider drawn by paintOverlays begins, so the heading appears
    // only when the aux section has some height above it.
    if (auxTop < masterTop - 4)
    {
        g.setColour (argb (0xff1a1d24));
        g.fillRect (0, auxTop, w, 20);
        g.setColour (argb (0xff3b4254));
        g.drawHorizontalLine (auxTop, 0.0f, (float) w);
        g.setColour (argb (0xff22d3ee));
        g.setFont (bold (9.5f));
        drawFitted (g, "SENDS / AUX RETURNS", { 10, auxTop + 2, 220, 16 });
    }
    for (const auto& row : rows)
        if (row.isAux || row.isMaster)
            paintRow (g, row);

    paintOverlays (g);
}

void TimelineComponent::paintRulerReadout (juce::Graphics& g)
{
    // Read once, so that the time and the bar text describe the same moment even while the
    // transport is moving.
    const auto p = transportPosition();
    g.setFont (bold (10.5f));
    g.setColour (argb (0xff22d3ee));
    drawLeft (g, "TIME  " + readoutTimeText (p), { 8, 2, 242, 16 });
    g.setColour (argb (0xff8b93a7));
    drawLeft (g, readoutBarText (p, getBpm()), { 8, 23, 108, 18 });
}

void TimelineComponent::paintTimeRuler (juce::Graphics& g)
{
    const int w = getWidth();
    const auto t0 = xToTime (headerWidth);
    const auto t1 = xToTime (w) + 0.001;
    const auto interval = timeRulerTickInterval (pixelsPerSecond);

    g.setFont (plain (9.5f));
    // Each tick time is its index times the interval, not a running sum, so rounding errors don't
    // pile up far from zero. With an interval of 0.5 and a view from 1.3 to 2.6 s, j runs from 2
    // to 6, which is 1.0 to 3.0 s; the ticks at 1.0 and 3.0 fall outside and are skipped by the x
    // test.
    for (auto j = (juce::int64) std::floor (t0 / interval); j <= (juce::int64) std::ceil (t1 / interval); ++j)
    {
        const auto t = (double) j * interval;
        const int x = timeToX (t);
        if (x < headerWidth || x > w)
            continue;
        g.setColour (argb (0xff2a2f3d));
        g.drawVerticalLine (x, 10.0f, 20.0f);
        // Ticks before time zero are fainter; the small margin keeps zero itself at full strength.
        g.setColour (t < -1e-6 ? rgbAt (0x8b93a7, 0.55f) : argb (0xff8b93a7));
        drawLeft (g, timeRulerLabel (t, interval), { x + 3, 2, 62, 16 });
    }
}

void TimelineComponent::paintBarGrid (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto beat = beatLength();
    // A bar is taken as four beats here, whatever the time signature. At 100 pixels per second and
    // a beat of 0.5 s, a beat is 50 pixels wide and a bar 200.
    const auto bar = 4.0 * beat;
    const auto ppb = pixelsPerSecond * beat;
    const auto ppbar = 4.0 * ppb;
    const auto t0 = xToTime (headerWidth);
    // The extra millisecond keeps a bar line that falls right on the edge from being lost to
    // rounding. Lines that then land outside are dropped by the x tests.
    const auto t1 = xToTime (w) + 0.001;
    // Used as a divisor below, so it must not be zero.
    const int labelStep = barLabelStep (ppbar);

    // Bars count from 0 at time zero, so earlier bars get negative numbers and a fainter colour.
    const auto barLabel = [&g] (juce::int64 n, int x, int width)
    {
        g.setFont (bold (11.0f));
        g.setColour (n < 0 ? rgbAt (0x8b93a7, 0.75f) : argb (0xfff1f5f9));
        drawLeft (g, juce::String (n), { x + 4, 24, width, 16 }, juce::Justification::topLeft);
    };

    // Below 24 pixels per bar, beats would run together, so only bar lines are drawn and the
    // method ends here.
    if (ppbar < 24.0)
    {
        // Number of bars between lines. Each bar gets one from 10 pixels up; below that, lines
        // come at half the label step. With a label step of 8 and 6 pixels per bar, k is 4: lines
        // are 24 pixels apart and labels 48. A label step of 1 halves to 0, which would keep the
        // loop from advancing, hence the fallback to 1.
        const juce::int64 k = (ppbar >= 10.0 || labelStep / 2 < 2) ? 1 : labelStep / 2;
        auto first = (juce::int64) std::floor (t0 / bar);
        // Rounds down to a multiple of k, also for negative bars, where % alone gives a negative
        // remainder. For first = -3 and k = 4 the corrected remainder is 1, so first becomes -4.
        // This ties the lines to the same bars while the view scrolls.
        first -= ((first % k) + k) % k;
        for (auto n = first; (double) n * bar <= t1; n += k)
        {
            const int x = timeToX ((double) n * bar);
            if (x < headerWidth || x > w)
                continue;
            g.setColour (argb (n == 0 ? 0xff3b4254 : n % labelStep == 0 ? 0xff20242e : 0xff151820));
            g.drawVerticalLine (x, (float) rulersHeight, (float) h);
            if (n % labelStep == 0)
                barLabel (n, x, 46);
        }
        return;
    }

    // The step between grid lines in beats. subSteps is how many such steps make up one beat: 0.25
    // gives 4, while a step of a beat or more gives 1.
    const auto g0 = denseGridStepBeats (getGridBeats(), ppb);
    const auto subSteps = juce::jmax (1, juce::roundToInt (1.0 / juce::jmin (g0, 1.0)));
    const auto stepSeconds = g0 * beat;
    for (auto i = (juce::int64) std::floor (t0 / stepSeconds); i <= (juce::int64) std::ceil (t1 / stepSeconds); ++i)
    {
        const auto b = (double) i * g0;
        const int x = timeToX (b * beat);
        if (x < headerWidth || x > w)
            continue;
        // Splits the position into bar n, beats into the bar r and whole beat j. For b = 6.75 that
        // is n = 1, r = 2.75 and j = 2. Using floor keeps this right before zero: b = -1 gives n =
        // -1 and r = 3. The small additions matter for steps such as a third of a beat, where a
        // product just under 4 would otherwise count as the end of the previous bar.
        const auto n = (juce::int64) std::floor (b / 4.0 + 1e-7);
        const auto r = b - 4.0 * (double) n;
        const auto j = (int) std::floor (r + 1e-5);

        // Three kinds of line, tested from strongest to weakest: the start of a bar, a whole beat,
        // then a subdivision. The tolerance is needed because r is rarely an exact whole number
        // when the step is a fraction.
        if (std::abs (r) < 1e-4)
        {
            g.setColour (argb (n == 0 ? 0xff3b4254 : 0xff20242e));
            g.drawVerticalLine (x, (float) rulersHeight, (float) h);
            if (n % labelStep == 0)
                barLabel (n, x, 44);
        }
        else if (std::abs (r - std::round (r)) < 1e-4)
        {
            g.setColour (argb (0xff171a22));
            g.drawVerticalLine (x, (float) rulersHeight, (float) h);
            // Labelled only when a beat is wide enough for the text. Beats count from 1 although
            // bars count from 0, so b = 6 reads "1.3".
            if (ppb >= 42.0)
            {
                g.setFont (plain (10.0f));
                g.setColour (argb (0xff8b93a7));
                drawLeft (g, juce::String (n) + "." + juce::String (j + 1), { x + 3, 25, 42, 15 }, juce::Justification::topLeft);
            }
        }
        else
        {
            g.setColour (argb (0xff12141b));
            g.drawVerticalLine (x, (float) rulersHeight, (float) h);
            if (stepSeconds * pixelsPerSecond >= 48.0)
            {
                // Index of the step within the beat. With four steps per beat, b = 6.75 has 0.75
                // of a beat left over, so u is 3 and the label reads "1.3.4".
                const auto u = juce::roundToInt ((r - j) * subSteps);
                g.setFont (plain (9.0f));
                g.setColour (argb (0xff5b6375));
                drawLeft (g, juce::String (n) + "." + juce::String (j + 1) + "." + juce::String (u + 1),
                          { x + 2, 28, 48, 13 }, juce::Justification::topLeft);
            }
        }
    }
}

void TimelineComponent::paintRangesAndLoop (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // The left end is held at the header edge, so a selection that starts off screen doesn't cover
    // the header. A selection without length still shows as a mark 4 pixels wide.
    const auto range = getSelectionTimeRange();
    const int x1 = timeToX (range.end);
    if (x1 > headerWidth)
    {
        const int x0 = juce::jmax (headerWidth, timeToX (range.start));
        g.setColour (rgbAt (0x22d3ee, 0.16f));
        g.fillRect (x0, 20, juce::jmax (4, x1 - x0), 24);
    }

    // The selection above needs no edit, but the loop is read from the edit's transport.
    if (engine.edit == nullptr)
        return;
    auto& transport = engine.edit->getTransport();
    const auto loop = transport.getLoopRange();
    // A loop of 10 ms or less is treated as no loop, even with looping switched on.
    if (! transport.looping.get() || loop.getLength() <= 0.01)
        return;

    const int xa = timeToX (juce::jmin (loop.start, loop.end));
    const int xb = timeToX (juce::jmax (loop.start, loop.end));
    if (xb >= headerWidth && xa <= w)
    {
        // Cut to the visible lane area, and at least 2 pixels wide so that a short loop stays
        // visible when zoomed out.
        const int left = juce::jmax (headerWidth, xa);
        const int width = juce::jmax (2, juce::jmin (xb, w) - left);
        g.setColour (rgbAt (0x10b981, 0.28f));
        g.fillRect (left, 20, width, 12);
        g.setColour (argb (0xff10b981));
        g.drawHorizontalLine (21, (float) left, (float) (left + width));
    }

    // direction turns the flag towards the inside of the loop: at x 500, 1 draws it from 500 to
    // 509 and -1 from 500 to 491. Each end is tested separately, so a loop that is half out of
    // view keeps the marker of its visible end.
    const auto marker = [&g, h] (int x, int direction)
    {
        juce::Path triangle;
        triangle.addTriangle ((float) x, 20.0f, (float) (x + 9 * direction), 20.0f, (float) x, 32.0f);
        g.setColour (argb (0xff10b981));
        g.fillPath (triangle);
        g.setColour (rgbAt (0x10b981, 0.35f));
        g.drawVerticalLine (x, (float) rulersHeight, (float) h);
    };
    if (xa >= headerWidth && xa <= w)
        marker (xa, 1);
    if (xb >= headerWidth && xb <= w)
        marker (xb, -1);
}

void TimelineComponent::paintAddTrackArea (juce::Graphics& g)
{
    // The free height between the last track and the aux section. With 27 pixels or less, neither
    // the header background nor the button is drawn.
    const int gap = auxTop - tracksBottom;
    if (gap <= 27)
        return;

    g.setColour (argb (0xff0f1116));
    g.fillRect (0, tracksBottom, headerWidth, gap);
    g.setColour (argb (0xff262a35));
    g.drawVerticalLine (headerWidth, (float) tracksBottom, (float) auxTop);

    const auto button = getAddTrackButtonBounds().toFloat();
    if (button.isEmpty())
        return;
    const bool hover = addTrackButtonHover;
    g.setColour (hover ? rgbAt (0x22d3ee, 0.12f) : rgbAt (0x1a1d24, 0.45f));
    g.fillRoundedRectangle (button, 6.0f);

    // createDashedStroke returns the outlines of the dashes as shapes, so the result is filled,
    // not stroked. Dashes are 5 pixels long with gaps of 4.
    juce::Path outline, dashed;
    outline.addRoundedRectangle (button.reduced (0.5f), 6.0f);
    const float dashes[] = { 5.0f, 4.0f };
    juce::PathStrokeType (1.1f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (hover ? rgbAt (0x22d3ee, 0.85f) : rgbAt (0x3b4254, 0.65f));
    g.fillPath (dashed);

    const auto c = button.getCentreY();
    g.setColour (hover ? argb (0xff22d3ee) : rgbAt (0x8b93a7, 0.8f));
    // The plus sign is centred on x 129, a fixed place in the header; only its height follows the
    // button.
    g.drawLine (122.5f, c, 135.5f, c, 1.8f);
    g.drawLine (129.0f, c - 6.5f, 129.0f, c + 6.5f, 1.8f);
}

//==============================================================================
void TimelineComponent::paintRow (juce::Graphics& g, const TimelineRow& row)
{
    if (! g.clipRegionIntersects ({ 0, row.y, getWidth(), row.height }))
        return;
    if (row.isOwnRow())
        paintTrackRow (g, row);
    else
        paintLaneRow (g, row);
}

void TimelineComponent::paintTrackRow (juce::Graphics& g, const TimelineRow& row)
{
    const int w = getWidth();
    const int y = row.y;
    const int h = row.height;
    const auto c = juce::Colour (row.colour);
    const bool coloured = row.isColoured();

    // A folder is selected through selectedGroupId. Other tracks count as selected either as the
    // current audio track or as members of the multiple selection. The master row stays
    // unselected.
    bool selected = false;
    if (row.isFolder)
        selected = row.track != nullptr && row.track->itemID == selectedGroupId;
    else if (row.track != nullptr)
        selected = (row.audioTrack != nullptr && row.audioTrack == selectedAudioTrack())
                   || selectedTrackIds.count (row.track->itemID) > 0;

    // The order of the tests decides the look, because a folder or aux row can have a colour too
    // and must be caught before the general cases. Tints are laid over an opaque base, so the
    // header hides whatever was painted beneath it.
    juce::Colour headerColour;
    if (row.isMaster)
        headerColour = argb (0xff171921);
    else if (row.isFolder)
        headerColour = argb (0xff13151a).overlaidWith (c.withAlpha (selected ? 0.36f : 0.18f));
    else if (row.isAux)
        headerColour = coloured ? argb (0xff12151d).overlaidWith (c.withAlpha (0.18f))
                                : argb (selected ? 0xff1c222d : 0xff12151d);
    else if (row.inSubmix && coloured)
        headerColour = selected ? argb (0xff242833).overlaidWith (c.withAlpha (0.2f))
                                : argb (0xff13151a).overlaidWith (c.withAlpha (0.07f));
    else
        headerColour = argb (selected ? 0xff242833 : 0xff13151a);
    g.setColour (headerColour);
    // One pixel row is left at the bottom for the separator line drawn below.
    g.fillRect (0, y, headerWidth, h - 1);

    // Plain audio rows get no fill here, so the grid painted earlier shows through their lanes.
    // Master, folder and aux rows cover it. The comma keeps both calls inside the single statement
    // of each branch.
    if (row.isMaster)
        g.setColour (argb (0xff111319)), g.fillRect (headerWidth, y, w - headerWidth, h - 1);
    else if (row.isFolder)
        g.setColour (argb (0xff0c0d10).overlaidWith (c.withAlpha (0.06f))), g.fillRect (headerWidth, y, w - headerWidth, h - 1);
    else if (row.isAux)
        g.setColour (argb (0xff0e1016)), g.fillRect (headerWidth, y, w - headerWidth, h - 1);

    g.setColour (argb (0xff262a35));
    g.drawHorizontalLine (y + h - 1, 0.0f, (float) w);
    g.drawVerticalLine (headerWidth, (float) y, (float) (y + h));

    const auto fy = (float) y;
    const auto fh = (float) h;
    if (row.isFolder)
        g.setColour (c), g.fillRoundedRectangle (2.0f, fy + 3.0f, 4.0f, fh - 6.0f, 2.0f);
    else if (row.inSubmix && coloured)
    {
        g.setColour (c);
        g.fillRect (8, y, 3, h);
        // A short tick from the colour bar towards the name, like a branch of a tree. It sits
        // halfway down a low row but no more than 14 pixels from the top: 10 for a height of 20,
        // 14 for a height of 60.
        g.fillRect (11, y + juce::jmin (h / 2, 14), 5, 2);
    }
    else if (row.isMaster)
        g.setColour (argb (0xfff59e0b)), g.fillRoundedRectangle (2.0f, fy + 4.0f, 3.5f, fh - 8.0f, 1.75f);
    else if (row.isAux)
        g.setColour (coloured ? c : argb (0xff22d3ee)), g.fillRoundedRectangle (2.0f, fy + 4.0f, 3.5f, fh - 8.0f, 1.75f);
    else if (selected)
        g.setColour (argb (0xff22d3ee)), g.fillRoundedRectangle (2.0f, fy + 4.0f, 3.0f, fh - 8.0f, 1.5f);

    paintRowHeader (g, row, c, selected);

    // Painted after the header, so the tint lies over the name and buttons of the track being
    // dragged.
    if (trackDragActive && dragMode == DragMode::trackDrag && row.track != nullptr && row.track->itemID == draggedTrackId)
    {
        g.setColour (rgbAt (0x22d3ee, 0.14f));
        g.fillRect (0, y, headerWidth, h);
        g.setColour (rgbAt (0x22d3ee, 0.55f));
        g.drawRect (0, y, headerWidth, h, 1);
    }

    if (row.audioTrack != nullptr)
    {
        // Drawn before the clip region is narrowed to the lane, which would cut off the header.
        // The call with false comes after the clips, so the larger box lies on top of them.
        paintAiProgress (g, row, true);
        juce::Graphics::ScopedSaveState clipToLane (g);
        // Without this, a clip that starts left of the visible lane would paint over the header.
        g.reduceClipRegion (headerWidth, y, w - headerWidth, h);
        for (auto* clip : row.audioTrack->getClips())
            paintClip (g, row, *clip);
        paintAiProgress (g, row, false);
    }
    else if (row.isFolder && row.track != nullptr)
    {
        g.setFont (italic (10.5f));
        g.setColour (c.withAlpha (0.55f));
        // Centred vertically, but at least 4 pixels from the top: a row 40 high puts the text 11
        // pixels down, and one 24 high uses 4 instead of 3.
        drawLeft (g, row.track->getName() + " (Submix Group Bus - bus only, click A / + for automation)",
                  { 268, y + juce::jmax (4, (h - 18) / 2), 460, 18 }, juce::Justification::topLeft);
    }
    else if (row.isMaster)
    {
        g.setFont (italic (10.5f));
        g.setColour (rgbAt (0x8b93a7, 0.6f));
        drawLeft (g, "Master Bus (Click A / + to stack Master automation lanes)",
                  { 268, y + juce::jmax (4, (h - 18) / 2), 380, 18 }, juce::Justification::topLeft);
    }
}

void TimelineComponent::paintRowHeader (juce::Graphics& g, const TimelineRow& row, juce::Colour c, bool)
{
    // All positions come from the layout, and both drawing helpers skip an empty rectangle, so a
    // control the layout leaves out needs no test here.
    const auto layout = layoutHeader (row.y, row.height, row.indent(), row.isAux, row.isFolder, row.isMaster);

    g.setFont (bold (row.height > 43 ? 11.5f : 10.5f));
    if (row.isMaster)
        g.setColour (argb (0xfff59e0b));
    else if (row.isFolder || (row.isAux && row.isColoured()))
        g.setColour (c.brighter (0.3f));
    else
        g.setColour (argb (0xfff1f5f9));
    // Every row except the master must have a track by this point, as its name is read without a
    // check.
    drawFitted (g, row.isMaster ? juce::String ("MASTER BUS") : row.track->getName(), layout.name);

    const auto inactiveFill = argb (0xff1a1d24), inactiveOutline = argb (0xff262a35), inactiveText = argb (0xff8b93a7);
    drawHeaderButton (g, layout.addLane, inactiveFill, inactiveOutline, inactiveText, "+", 11.0f);

    bool lanesShown = masterAutomationLanes.shown;
    if (! row.isMaster)
    {
        // Looked up with find, since operator[] would add an entry for a track without lanes
        // merely by painting it.
        const auto found = automationLanes.find (row.track->itemID);
        lanesShown = found != automationLanes.end() && found->second.shown;
    }
    if (lanesShown)
        drawHeaderButton (g, layout.automation, rgbAt (0xa78bfa, 0.28f), argb (0xffa78bfa), argb (0xffffffff), "A", 10.0f);
    else
        drawHeaderButton (g, layout.automation, inactiveFill, inactiveOutline, inactiveText, "A", 10.0f);

    const auto red = argb (0xfff43f5e);
    if (row.audioTrack != nullptr)
    {
        if (engine.isTrackArmed (*row.audioTrack))
            drawHeaderButton (g, layout.arm, red, red.brighter (0.2f), argb (0xffffffff), "R", 10.0f);
        else
            drawHeaderButton (g, layout.arm, inactiveFill, inactiveOutline, inactiveText, "R", 10.0f);
    }

    if (! row.isMaster && row.track != nullptr)
    {
        if (row.track->isMuted (false))
            drawHeaderButton (g, layout.mute, red, red.brighter (0.2f), argb (0xffffffff), "M", 10.0f);
        else
            drawHeaderButton (g, layout.mute, inactiveFill, inactiveOutline, inactiveText, "M", 10.0f);
        const auto amber = argb (0xfff59e0b);
        if (row.track->isSolo (false))
            drawHeaderButton (g, layout.solo, amber, amber.brighter (0.2f), argb (0xff000000), "S", 10.0f);
        else
            drawHeaderButton (g, layout.solo, inactiveFill, inactiveOutline, inactiveText, "S", 10.0f);
    }

    if (! layout.showsRoutingBoxes || row.track == nullptr)
        return;

    // Narrow boxes use the short prefixes "I:" and "O:", and drawInfoBox picks a smaller font for
    // them.
    const bool narrow = layout.narrowRoutingBoxes;
    const auto outputText = (narrow ? "O:" : "Out: ") + engine.getOutputDestinationName (*row.track);
    if (row.isFolder)
    {
        if (! layout.groupOutput.isEmpty())
        {
            g.setFont (italic (9.5f));
            g.setColour (c.withAlpha (0.75f));
            drawFitted (g, "Submix Bus -> Master", layout.groupOutput);
        }
        return;
    }
    // Folder and aux rows return early, so the input box is drawn for audio rows alone.
    if (row.isAux)
    {
        drawInfoBox (g, layout.output, "Out: " + engine.getOutputDestinationName (*row.track), rgbAt (0xf1f5f9, 0.88f), narrow);
        return;
    }
    if (row.audioTrack != nullptr)
    {
        drawInfoBox (g, layout.input, (narrow ? "I:" : "In: ") + engine.getTrackInputName (*row.audioTrack),
                     argb (0xff8b93a7), narrow);
        drawInfoBox (g, layout.output, outputText, rgbAt (0xf1f5f9, 0.88f), narrow);
    }
}

// Draws one of two views of the same progress: a thin bar in the header, or a box with status text
// in the lane. The row must have an audio track. Progress close to 0 or 1 draws nothing, so the
// bar disappears at both ends of the range.
void TimelineComponent::paintAiProgress (juce::Graphics& g, const TimelineRow& row, bool header)
{
    const auto& info = engine.getTrackInfo (row.audioTrack->itemID);
    const auto progress = (double) info.aiProgress;
    if (! (progress > 0.001 && progress < 0.999))
        return;

    const bool midi = engine.hasMidiKind (row.audioTrack);
    const int y = row.y;
    const int h = row.height;

    if (header)
    {
        const float width = row.inSubmix ? 230.0f : 242.0f;
        const juce::Rectangle<float> bar ((float) row.indent(), (float) (y + h - 8), width, 6.0f);
        g.setColour (argb (0xff0c0d10));
        g.fillRoundedRectangle (bar, 3.0f);
        // The gradient runs to a fixed x, not to the end of the filled part, so the colours stay
        // put and growing progress uncovers more of them.
        g.setGradientFill (juce::ColourGradient (argb (midi ? 0xffa78bfa : 0xff22d3ee), bar.getX(), 0.0f,
                                                 argb (midi ? 0xff22d3ee : 0xff10b981), 250.0f, 0.0f, false));
        // At least 4 pixels, so the first progress is visible: 1 % of 242 would be only 2.42.
        g.fillRoundedRectangle (bar.withWidth (juce::jmax (4.0f, width * (float) progress)), 3.0f);
        g.setColour (rgbAt (midi ? 0xa78bfa : 0x22d3ee, 0.65f));
        g.drawRoundedRectangle (bar, 3.0f, 0.8f);
        return;
    }

    // The box is 16 to 24 pixels high and centred in the row: a row 60 high gives 24, placed 18
    // below its top. The width leaves 10 pixels free on the right and stays between 60 and 360, so
    // a view 500 wide gives 222.
    const int f = juce::jlimit (16, 24, h - 10);
    const int v = y + (h - f) / 2;
    const int gw = juce::jlimit (60, 360, getWidth() - 278);
    const juce::Rectangle<float> box (268.0f, (float) v, (float) gw, (float) f);
    g.setColour (argb (0xdc0b0e14));
    g.fillRoundedRectangle (box, 5.0f);
    g.setGradientFill (juce::ColourGradient (argb (midi ? 0x85a78bfa : 0x8522d3ee), 268.0f, (float) v,
                                             argb (midi ? 0x7322d3ee : 0x7310b981), (float) (268 + gw), (float) v, false));
    g.fillRoundedRectangle (box.withWidth (juce::jmax (6.0f, (float) (gw * progress))), 5.0f);
    g.setColour (argb (midi ? 0xe6a78bfa : 0xe622d3ee));
    g.drawRoundedRectangle ({ 268.5f, (float) v + 0.5f, (float) gw - 1.0f, (float) f - 1.0f }, 5.0f, 1.2f);

    // Held to 1 to 99, so work that is still running doesn't read 0 or 100 %: a progress of 0.003
    // shows as 1 and 0.997 as 99.
    const int percent = juce::jlimit (1, 99, juce::roundToInt (progress * 100.0));
    const auto text = info.aiStatus.isNotEmpty() ? info.aiStatus + "  " + juce::String (percent) + "%"
                                                 : juce::String (midi ? "Generating MIDI...  " : "Generating...  ")
                                                       + juce::String (percent) + "%";
    g.setColour (argb (0xffffffff));
    g.setFont (bold (10.5f));
    drawFitted (g, text, { 276, v, juce::jmax (0, gw - 16), f });
}

//==============================================================================
void TimelineComponent::paintClip (juce::Graphics& g, const TimelineRow& row, Clip& clip)
{
    const int w = getWidth();
    const int h = row.height;
    // Low rows use a margin of 2 pixels and others 4. A row 60 high gives a clip 52 high; the
    // minimum of 18 takes over in very low rows.
    const int e = h < 44 ? 2 : 4;
    const int top = row.y + e;
    const int b = juce::jmax (18, h - 2 * e);

    auto position = clip.getPosition();
    double s = position.getStart(), t = position.getEnd(), o = position.getOffset();
    // While this clip is being trimmed, the pending start, end and offset replace the stored ones.
    // They are passed on to the waveform, fades and notes, so everything inside the clip follows
    // the drag.
    if (pendingTrim && pendingTrimClipId == clip.itemID)
        s = pendingTrimStart, t = pendingTrimEnd, o = pendingTrimOffset;

    const int x0 = timeToX (s);
    const int x1 = timeToX (t);
    if (x1 < headerWidth || x0 > w)
        return;
    // At least 10 pixels, so a very short clip stays visible when zoomed out. Its body may then
    // reach past its real end.
    const int cw = juce::jmax (10, x1 - x0);
    // The test area is one pixel larger on each side to take in the edge of the outline.
    if (! g.clipRegionIntersects ({ x0 - 1, top - 1, cw + 2, b + 2 }))
        return;

    const auto k = row.isColoured() ? juce::Colour (row.colour) : argb (clip.isMidi() ? 0xffa78bfa : 0xff22d3ee);
    const bool selected = isClipSelected (clip.itemID);
    const juce::Rectangle<float> body ((float) x0, (float) top, (float) cw, (float) b);

    g.setColour (argb (0xff1a1d24).overlaidWith (k.withAlpha (selected ? 0.16f : 0.08f)));
    g.fillRoundedRectangle (body, 5.0f);

    // A quarter of the clip height within 12 to 20 pixels, or 11 in low rows; a clip 52 high gets
    // 13.
    const int tb = h > 43 ? juce::jlimit (12, 20, b / 4) : 11;
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path shape;
        shape.addRoundedRectangle (body, 5.0f);
        // The title band is a plain rectangle; clipping to the rounded body keeps its corners from
        // sticking out.
        g.reduceClipRegion (shape);
        g.setColour (k.withAlpha (selected ? 0.45f : 0.24f));
        g.fillRect (x0, top, cw, tb);
        g.setColour (k.withAlpha (0.35f));
        g.drawHorizontalLine (top + tb, (float) x0, (float) (x0 + cw));
    }

    const int contentTop = top + tb + (h <= 43 ? 2 : 3);
    // Height left under the title band. For a row 60 high this is 52 - 13 - 1 - 4 = 34, starting
    // 16 below the clip's top, so 2 pixels stay free at the bottom. The outer limit stops it from
    // going negative.
    const int ch = juce::jmax (0, juce::jmax (0, b - tb - 1) + (h < 44 ? 2 : 0) - 4);
    const juce::Rectangle<int> content (x0, contentTop, cw, ch);

    if (auto* audio = dynamic_cast<AudioClipBase*> (&clip))
    {
        paintWaveform (g, *audio, content, s, t, o, row.isColoured() ? k.brighter (0.25f) : argb (0xff22d3ee));
        paintFades (g, *audio, x0, cw, top, b, s, t);

        // Kept above zero because marker times are divided by it.
        const auto ratio = juce::jmax (0.01, audio->getSpeedRatio());
        const auto markers = DawEngine::getWarpMarkerTimes (*audio);
        for (int i = 0; i < (int) markers.size(); ++i)
        {
            // Converts a marker's time to a place on the timeline: undo the speed, then shift by
            // clip start and offset. A marker at 6 with ratio 2, start 10 and offset 1 lands at 6
            // / 2 + 10 - 1 = 12 s. Markers in a trimmed part fall outside the clip and are
            // skipped.
            const int x = timeToX (markers[(size_t) i].second / ratio + s - o);
            if (x < x0 - 2 || x > x0 + cw + 2)
                continue;
            // The index alone would also match markers in other clips, so the clip must be the
            // selected one as well.
            const bool dragged = dragMode == DragMode::warpMarker && dragWarpMarkerIndex == i && clip.itemID == selectedClipId;
            g.setColour (argb (dragged ? 0xffffffff : 0xfff59e0b));
            g.drawVerticalLine (x, (float) (top + tb), (float) (top + b - 2));
            // The line marks the exact time, but the dot is held 4 pixels inside the clip so that
            // it stays within the body.
            const int cx = juce::jlimit (x0 + 4, juce::jmax (x0 + 4, x0 + cw - 4), x);
            g.fillEllipse ((float) cx - 3.5f, (float) (top + tb), 7.0f, 7.0f);
        }
    }
    else if (auto* midi = dynamic_cast<MidiClip*> (&clip))
    {
        paintMidiNotes (g, *midi, content, s, t, o);
    }

    // Drawn after the contents so that the waveform and fades don't cover the edge. The half pixel
    // offsets centre the stroke on whole pixels.
    if (selected)
        g.setColour (argb (0xffff7a18)), g.drawRoundedRectangle ({ x0 + 0.5f, top + 0.5f, cw - 1.0f, b - 1.0f }, 5.0f, 1.8f);
    else
        g.setColour (k.withAlpha ((juce::uint8) 0x8c)), g.drawRoundedRectangle ({ x0 + 0.5f, top + 0.5f, cw - 1.0f, b - 1.0f }, 5.0f, 1.0f);

    // The title comes last, on top of the fade shading, which starts at the clip's top edge. A
    // detected tempo is added to this local string, with two decimals.
    auto name = clip.getName();
    if (! clip.isMidi() && engine.hasDetectedClipTempo (&clip))
        name << "  [" << juce::String (engine.getDetectedClipTempo (&clip), 2) << " BPM]";
    g.setColour (argb (0xffffffff));
    g.setFont (bold (h > 43 ? 10.5f : 9.5f));
    drawFitted (g, name, { x0 + 8, top, juce::jmax (0, cw - 16), tb });
}

// s, t and o are the clip's start, end and offset on the timeline, possibly from a pending trim.
// They are turned into the time range the clip plays, then drawn from the file's thumbnail in one
// piece or, for a warped clip, segment by segment.
void TimelineComponent::paintWaveform (juce::Graphics& g, AudioClipBase& clip, juce::Rectangle<int> content, double s,
                                       double t, double o, juce::Colour colour)
{
    if (content.isEmpty() || ! g.clipRegionIntersects (content))
        return;
    auto* thumbnail = getThumbnail (clip.getCurrentSourceFile().getFullPathName());
    // Without a thumbnail of some length there is nothing to draw, and the clip body stays plain.
    if (thumbnail == nullptr || thumbnail->getTotalLength() <= 0.0)
        return;

    const auto ratio = juce::jmax (0.01, clip.getSpeedRatio());
    // Timeline seconds times the speed ratio give source seconds. With start 10, end 14, offset 1
    // and ratio 2, the window is 2 to 10: eight seconds of source within four seconds of timeline.
    const auto windowStart = o * ratio;
    const auto windowEnd = (juce::jmax (0.01, t - s) + o) * ratio;
    const auto length = thumbnail->getTotalLength();
    const bool reversed = clip.getIsReversed();

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (content);
    // Flips drawing left to right about the middle of the content area. drawRange does the other
    // half by counting its times from the end of the file.
    if (reversed)
        g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f, (float) content.getCentreX(), 0.0f));
    g.setColour (colour);

    const auto drawRange = [&] (juce::Rectangle<int> area, double from, double to)
    {
        if (reversed)
        {
            // With a length of 20, the range 2 to 10 becomes 10 to 18, and the flip puts second 18
            // at the left edge. The limits keep the start from going below zero and the end at
            // least a millisecond after it.
            const auto start = juce::jmax (0.0, length - to);
            thumbnail->drawChannels (g, area, start, juce::jmax (length - from, start + 0.001), 0.95f);
        }
        else
        {
            thumbnail->drawChannels (g, area, from, to, 0.95f);
        }
    };

    const auto segments = engine.getWarpSegments (clip);
    // No segments means no warping, so the whole window maps evenly onto the content.
    if (segments.empty())
    {
        drawRange (content, windowStart, windowEnd);
        return;
    }

    for (const auto& segment : segments)
    {
        // The part of the segment inside the visible window, both in warped time. Segments trimmed
        // away give an empty or negative length and are skipped.
        const auto from = juce::jmax (windowStart, segment.warpStart);
        const auto to = juce::jmin (windowEnd, segment.warpEnd);
        if (to - from < 1e-6)
            continue;
        // Reverses the window calculation to get back to timeline time: 6 with ratio 2, offset 1
        // and start 10 gives 12 s. A piece that shrinks to no width after clamping is dropped.
        const int xa = juce::jlimit (content.getX(), content.getRight(), timeToX (from / ratio - o + s));
        const int xb = juce::jlimit (content.getX(), content.getRight(), timeToX (to / ratio - o + s));
        if (xb <= xa)
            continue;
        const auto warpLength = segment.warpEnd - segment.warpStart;
        const auto sourceLength = segment.sourceEnd - segment.sourceStart;
        // Maps warped time to source time in a straight line within the segment. If warped 2 to 6
        // covers source 2 to 4, then warped 4 gives 2 + 2 / 4 * 2 = 3. A segment without warped
        // length returns its source start, which avoids dividing by zero.
        const auto toSource = [&] (double warp)
        {
            return warpLength > 0.0 ? segment.sourceStart + (warp - segment.warpStart) / warpLength * sourceLength
                                    : segment.sourceStart;
        };
        const juce::Rectangle<int> span (xa, content.getY(), xb - xa, content.getHeight());
        // Tints stretched parts cyan and compressed parts amber. Four warped seconds from two
        // source seconds give 2.0, which counts as stretched. Changes within 2 % stay untinted.
        if (sourceLength > 0.0 && warpLength / sourceLength > 1.02)
            g.setColour (rgbAt (0x22d3ee, 0.08f)), g.fillRect (span);
        else if (sourceLength > 0.0 && warpLength / sourceLength < 0.98)
            g.setColour (rgbAt (0xf59e0b, 0.09f)), g.fillRect (span);
        // The tint changed the current colour, so it has to be set again before the waveform is
        // drawn.
        g.setColour (colour);
        drawRange (span, toSource (from), toSource (to));
    }
}

void TimelineComponent::paintFades (juce::Graphics& g, AudioClipBase& clip, int x0, int cw, int top, int b, double s, double t)
{
    double fadeIn = clip.getFadeIn(), fadeOut = clip.getFadeOut();
    // While a fade handle of this clip is dragged, the pending lengths replace the stored ones.
    if (pendingFade && pendingFadeClipId == clip.itemID)
        fadeIn = pendingFadeIn, fadeOut = pendingFadeOut;

    // Both ends are held inside the drawn clip, so a fade longer than the clip can't spill out of
    // it.
    const int xi = juce::jlimit (x0, x0 + cw, timeToX (s + fadeIn));
    const int xo = juce::jlimit (x0, x0 + cw, timeToX (t - fadeOut));
    const auto ftop = (float) top, fb = (float) b;

    const auto drawFade = [&g] (juce::Path& area, juce::Path& curve)
    {
        g.setColour (argb (0x55080a10));
        g.fillPath (area);
        g.setColour (argb (0xfff59e0b));
        g.strokePath (curve, juce::PathStrokeType (1.6f));
    };

    // Fades of 4 ms or less, or at most a pixel wide, are left out.
    if (fadeIn > 0.004 && xi > x0 + 1)
    {
        juce::Path area, curve;
        // The shaded area is the part above the fade curve: along the top edge to the end of the
        // fade, then back down the curve in 16 steps. A curve value of 1 lies on the top edge and
        // 0 on the bottom edge. The same points also form a separate open path, so that only the
        // curve itself is stroked.
        area.startNewSubPath ((float) x0, ftop);
        area.lineTo ((float) xi, ftop);
        for (int n = 16; n >= 0; --n)
        {
            const juce::Point<float> p ((float) x0 + (float) (xi - x0) * (float) n / 16.0f,
                                        ftop + fb - fadeCurveValue (clip.getFadeInType(), n / 16.0) * fb);
            area.lineTo (p);
            n == 16 ? curve.startNewSubPath (p) : curve.lineTo (p);
        }
        area.closeSubPath();
        drawFade (area, curve);
    }
    if (fadeOut > 0.004 && xo < x0 + cw - 1)
    {
        juce::Path area, curve;
        area.startNewSubPath ((float) xo, ftop);
        area.lineTo ((float) (x0 + cw), ftop);
        area.lineTo ((float) (x0 + cw), ftop + fb);
        // The position is passed as 1 - n / 16, so the curve function receives 0 at the clip's end
        // and 1 where the fade-out begins. This mirrors the fade-in.
        for (int n = 16; n >= 0; --n)
        {
            const juce::Point<float> p ((float) xo + (float) (x0 + cw - xo) * (float) n / 16.0f,
                                        ftop + fb - fadeCurveValue (clip.getFadeOutType(), 1.0 - n / 16.0) * fb);
            area.lineTo (p);
            n == 16 ? curve.startNewSubPath (p) : curve.lineTo (p);
        }
        area.closeSubPath();
        drawFade (area, curve);
    }

    // Handles are left out on clips narrower than 24 pixels, where the two squares would crowd
    // each other. They sit at the ends of the fades, so without fades they mark the clip's
    // corners.
    if (cw > 23 && fadeHandleClipIds.count (clip.itemID) > 0)
    {
        g.setColour (argb (0xfff59e0b));
        g.fillRect (xi - 3, top + 2, 6, 6);
        g.fillRect (xo - 3, top + 2, 6, 6);
    }
}

void TimelineComponent::paintMidiNotes (juce::Graphics& g, MidiClip& clip, juce::Rectangle<int> content, double s,
                                        double t, double o)
{
    const auto notes = clip.getSequence().getNotes();
    if (notes.isEmpty() || content.isEmpty())
        return;

    // The limits start reversed, so the first note sets both.
    int lo = 127, hi = 0;
    for (auto* note : notes)
        lo = juce::jmin (lo, note->getNoteNumber()), hi = juce::jmax (hi, note->getNoteNumber());
    // At least 12 semitones are shown, so a few close notes aren't spread over the full height.
    // Notes 60 and 64 use the minimum of 12; in content 34 high each note is then 2 high, with 32
    // pixels left for placing them.
    const int span = juce::jmax (12, hi - lo + 2);
    const int ch = content.getHeight();
    const int nh = juce::jlimit (2, 10, ch / span);
    const int uh = juce::jmax (1, ch - nh);
    const auto beat = beatLength();

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (content);
    g.setColour (argb (0xffc4b5fd));
    for (auto* note : notes)
    {
        // Beats are converted at the current beat length, then shifted by the clip's start and
        // offset. Beat 4 at 0.5 s per beat, start 10 and offset 1 begins at 11 s.
        const auto ns = note->getStartBeat() * beat + s - o;
        const auto ne = ns + note->getLengthBeats() * beat;
        if (ne <= s || ns >= t)
            continue;
        const int xa = timeToX (ns);
        const int xb = timeToX (ne);
        if (juce::jmax (xa + 2, xb) <= headerWidth - 1 || xa > getWidth())
            continue;
        // Higher notes sit higher up. In the example above, note 60 is at 32 from the top of the
        // content and note 64 at (1 - 4 / 12) * 32, rounded to 21.
        const int ny = content.getY() + juce::roundToInt ((1.0 - (double) (note->getNoteNumber() - lo) / span) * uh);
        // A very short note is still drawn 2 pixels wide; the visibility test above allows for the
        // same width.
        g.fillRoundedRectangle ((float) xa, (float) ny, (float) (xa + 2 < xb ? xb - xa : 2), (float) nh, 1.0f);
    }
}

//==============================================================================
int TimelineComponent::valueToLaneY (const AutomatableParameter& parameter, float value, int rowTop, int rowHeight) const
{
    // Maps a value to a height in the lane, leaving 6 pixels free at top and bottom. In a row at
    // 100 that is 60 high, 0.5 in a range of 0 to 1 gives 154 - 48 * 0.5 = 130. The smallest span
    // keeps a range with a single value from dividing by zero.
    const auto range = parameter.getValueRange();
    const auto lo = range.start;
    const auto span = juce::jmax (1e-4f, juce::jmax (lo, range.end) - lo);
    const auto normalised = juce::jlimit (0.0f, 1.0f, (value - lo) / span);
    return juce::roundToInt ((float) (rowTop + rowHeight - 6) - (float) (rowHeight - 12) * normalised);
}

// The reverse of valueToLaneY: y 130 in that row gives (160 - 130 - 6) / 48 = 0.5. Positions in
// the margins or beyond give the nearest end of the range. rowHeight must be more than 12, since
// the height without the margins is the divisor.
double TimelineComponent::laneValueAt (const AutomatableParameter& parameter, int rowTop, int rowHeight, int y) const
{
    const auto range = parameter.getValueRange();
    const auto lo = (double) range.start;
    const auto span = juce::jmax (1e-4, juce::jmax (lo, (double) range.end) - lo);
    return lo + span * juce::jlimit (0.0, 1.0, (double) (rowTop + rowHeight - y - 6) / (double) (rowHeight - 12));
}

void TimelineComponent::paintLaneRow (juce::Graphics& g, const TimelineRow& row)
{
    const int w = getWidth();
    const int y = row.y;
    const int h = row.height;

    g.setColour (argb (0xff0c111a));
    g.fillRect (0, y, w, h - 1);
    g.setColour (argb (0xff1a1d24));
    g.fillRect (0, y, headerWidth, h - 1);
    if (row.isColoured())
        g.setColour (juce::Colour (row.colour).withAlpha (0.65f)), g.fillRect (row.inSubmix ? 8 : 2, y, 3, h);
    g.setColour (argb (0xff262a35));
    g.drawHorizontalLine (y + h - 1, 0.0f, (float) w);
    g.drawVerticalLine (headerWidth, (float) y, (float) (y + h));

    auto& set = lanesFor (row);
    // A row whose index has no parameter slot keeps its plain background.
    if (row.laneIndex >= (int) set.params.size())
        return;
    auto* parameter = set.params[(size_t) row.laneIndex].get();

    // Only parameters still held by a plug-in of the edit are read: a removed plug-in may be gone.
    bool live = false;
    if (parameter != nullptr && engine.edit != nullptr)
        for (auto* plugin : engine.edit->getAllPlugins())
            if (plugin->getAutomatableParameters().contains (parameter))
                live = true;

    // This text serves both an unset lane and one whose parameter is no longer live. Such a row
    // still gets its label and minus box, and painting then stops before the curve is touched.
    juce::String label = "Select Param";
    if (live)
        label = parameter->getPlugin().getName() + ": " + parameter->getParameterName();

    const int labelX = row.inSubmix ? 18 : 10;
    g.setColour (rgbAt (0xa78bfa, 0.25f));
    g.fillRoundedRectangle ((float) labelX, (float) (y + 9), row.inSubmix ? 210.0f : 218.0f, 24.0f, 3.0f);
    g.setColour (argb (0xfff1f5f9));
    g.setFont (plain (10.5f));
    drawFitted (g, label, { row.inSubmix ? 22 : 14, y + 9, row.inSubmix ? 202 : 210, 24 });

    g.setColour (argb (0xff242833));
    g.fillRoundedRectangle (234.0f, (float) (y + 11), 18.0f, 20.0f, 3.0f);
    g.setColour (argb (0xfff43f5e));
    drawFitted (g, "-", { 234, y + 11, 18, 20 }, juce::Justification::centred);

    if (! live)
        return;

    auto& curve = parameter->getCurve();
    const auto points = curve.getPoints();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (headerWidth, y, w - headerWidth, h);
    // Without points there is no curve to follow, so a flat line shows the parameter's current
    // value.
    if (points.empty())
    {
        g.setColour (rgbAt (0xa78bfa, 0.65f));
        g.drawHorizontalLine (valueToLaneY (*parameter, parameter->getCurrentValue(), y, h), (float) headerWidth, (float) w);
        return;
    }

    const auto pointAt = [&] (const audio_engine::AutomationCurve::Point& p)
    { return juce::Point<float> ((float) timeToX (p.time), (float) valueToLaneY (*parameter, p.value, y, h)); };

    juce::Path path;
    // The value is held before the first point and after the last, so the path runs level from the
    // header edge and on to the right edge. If the first point is scrolled out to the left, the
    // stretch beyond the header is hidden by the clip region.
    path.startNewSubPath ((float) headerWidth, pointAt (points.front()).y);
    path.lineTo (pointAt (points.front()));
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto previous = pointAt (points[i - 1]);
        const auto current = pointAt (points[i]);
        // The bend is stored on the left point of each stretch. A positive value pulls the curve
        // upwards: in a row 60 high, a bend of 1 puts the control point 60 * 0.35 = 21 pixels
        // above the midpoint. Tiny bends are drawn as straight lines.
        const auto bend = points[i - 1].curve;
        if (std::abs (bend) < 0.01f)
            path.lineTo (current);
        else
            path.quadraticTo ((previous + current) * 0.5f - juce::Point<float> (0.0f, (float) h * 0.35f * bend), current);
    }
    path.lineTo ((float) w, pointAt (points.back()).y);
    g.setColour (argb (0xffa78bfa));
    g.strokePath (path, juce::PathStrokeType (1.8f));

    for (const auto& p : points)
    {
        const auto centre = pointAt (p);
        // Points scrolled left of the lane still shape the path above but get no dot.
        if (centre.x < (float) headerWidth)
            continue;
        g.setColour (argb (0xff22d3ee));
        g.fillEllipse (centre.x - 4.0f, centre.y - 4.0f, 8.0f, 8.0f);
        g.setColour (argb (0xffffffff));
        g.drawEllipse (centre.x - 4.0f, centre.y - 4.0f, 8.0f, 8.0f, 1.0f);
    }
}

//==============================================================================
void TimelineComponent::paintOverlays (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // A position outside the area between the rulers and the master row draws no line. The line is
    // stronger while a track is being resized.
    if (dropIndicatorY >= rulersHeight && dropIndicatorY <= masterTop)
    {
        g.setColour (rgbAt (0x22d3ee, dragMode == DragMode::trackResize ? 0.95f : 0.65f));
        g.fillRect (0, dropIndicatorY - 1, w, 2);
    }

    if (dragMode == DragMode::trackDrag && trackDragActive)
        if (auto* dragged = findTrack (draggedTrackId))
        {
            // Worked out afresh on each paint from the current drag height. Dropping into a group
            // outlines that group's header; other valid drops show a line with a dot where the
            // track would go.
            const auto drop = findTrackDropTarget (rows, trackDragY, tracksBottom, auxTop, dragged,
                                                   engine.isAuxTrack (dragged), w);
            if (drop.valid && drop.intoGroup && ! drop.highlight.isEmpty())
            {
                g.setColour (rgbAt (0x22d3ee, 0.18f));
                g.fillRect (drop.highlight.withWidth (headerWidth));
                g.setColour (argb (0xff22d3ee));
                g.drawRect (drop.highlight.withWidth (headerWidth), 2);
            }
            else if (drop.valid && drop.indicatorY >= rulersHeight && drop.indicatorY <= masterTop)
            {
                g.setColour (argb (0xff22d3ee));
                g.fillRect (0, drop.indicatorY - 1, w, 3);
                g.fillEllipse (3.0f, (float) drop.indicatorY - 4.0f, 8.0f, 8.0f);
            }
        }

    // The divider above the master row, painted after the rows so that they can't cover it.
    g.setColour (argb (0xff13151a));
    g.fillRect (0, masterTop - 4, w, 4);
    g.setColour (rgbAt (0xf59e0b, 0.75f));
    g.drawHorizontalLine (masterTop - 4, 0.0f, (float) w);
    g.setColour (argb (0xff262a35));
    g.drawHorizontalLine (masterTop - 1, 0.0f, (float) w);

    if (dragMode == DragMode::rubberBand && rubberBandActive && ! rubberBandRect.isEmpty())
    {
        g.setColour (rgbAt (0x22d3ee, 0.16f));
        g.fillRect (rubberBandRect);
        g.setColour (rgbAt (0x22d3ee, 0.85f));
        g.drawRect (rubberBandRect, 1);
    }

    // A dashed line through the rows with a diamond in the bar ruler, centred on y 39. As with the
    // add-track button, the dashes come as shapes to fill.
    if (engine.selectionHeadSet)
    {
        const int x = timeToX (engine.selectionHead);
        if (x >= headerWidth && x <= w)
        {
            juce::Path line, dashed;
            line.startNewSubPath ((float) x, (float) rulersHeight);
            line.lineTo ((float) x, (float) h);
            const float dashes[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.3f).createDashedStroke (dashed, line, dashes, 2);
            g.setColour (rgbAt (0xf59e0b, 0.8f));
            g.fillPath (dashed);

            juce::Path diamond;
            diamond.addQuadrilateral ((float) x, 34.5f, (float) x + 4.5f, 39.0f, (float) x, 43.5f, (float) x - 4.5f, 39.0f);
            g.setColour (argb (0xfff59e0b));
            g.fillPath (diamond);
        }
    }

    // The playhead comes last, so it lies above everything else, and it crosses the rulers as well
    // as the rows. It turns green while it is being dragged.
    const int px = timeToX (transportPosition());
    if (px >= headerWidth && px <= w)
    {
        const auto colour = argb (dragMode == DragMode::playheadScrub ? 0xff10b981 : 0xff22d3ee);
        g.setColour (colour.withAlpha (0.18f));
        // A faint band 3 pixels wide under the 1 pixel line makes the playhead easier to see on
        // busy clips.
        g.fillRect (px - 1, 0, 3, h);
        g.setColour (colour);
        g.drawVerticalLine (px, 0.0f, (float) h);
        juce::Path head;
        const auto fx = (float) px;
        head.startNewSubPath (fx - 5.5f, 0.0f);
        head.lineTo (fx + 5.5f, 0.0f);
        head.lineTo (fx + 5.5f, 6.0f);
        head.lineTo (fx, 11.5f);
        head.lineTo (fx - 5.5f, 6.0f);
        head.closeSubPath();
        g.fillPath (head);
    }
}

void TimelineComponent::drawHeaderButton (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour fill,
                                          juce::Colour outline, juce::Colour text, const juce::String& label, float size)
{
    // Lets callers pass a layout rectangle straight through when the control has no room.
    if (area.isEmpty())
        return;
    const auto r = area.toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (outline);
    // Inset by half a pixel so the outline stays sharp and inside the area; the limits avoid a
    // negative size.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), 4.0f, 1.0f);
    g.setColour (text);
    g.setFont (bold (size));
    drawFitted (g, label, area, juce::Justification::centred);
}

void TimelineComponent::drawInfoBox (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text,
                                     juce::Colour colour, bool narrow)
{
    if (area.isEmpty())
        return;
    const auto r = area.toFloat();
    g.setColour (rgbAt (0x0c0d10, 0.75f));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (argb (0xff262a35));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), 4.0f, 1.0f);
    g.setColour (colour);
    g.setFont (plain (narrow ? 8.5f : 9.0f));
    // The text keeps 4 pixels free on each side, so a long device name is shortened before it
    // reaches the outline.
    drawFitted (g, text, area.reduced (4, 0));
}
