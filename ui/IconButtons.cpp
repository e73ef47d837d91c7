/*
 * Paints view tabs and transport buttons from vector shapes, sized from the component's current
 * bounds at each repaint. JUCE calls paintButton with the hover and press state; it picks palette
 * colours, draws the rounded box, then passes an ink colour to the icon or glyph chosen by kind.
 * The small line and triangle helpers draw in the colour already set on the Graphics, so callers
 * must set it first.
 */
#include "ui/IconButtons.h"

#include "ui/Palette.h"

#include <cmath>

namespace acestep_ui
{
namespace
{
using namespace palette;

// The half-pixel inset puts a one-pixel outline on whole pixels: a 40 by 30 button gives a 39 by
// 29 box at (0.5, 0.5). The clamp keeps a component of zero size from yielding negative sizes.
juce::Rectangle<float> boxOf (const juce::Component& c)
{
    return { 0.5f, 0.5f, juce::jmax (0.0f, (float) c.getWidth() - 1.0f), juce::jmax (0.0f, (float) c.getHeight() - 1.0f) };
}

juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void strokeLine (juce::Graphics& g, float x0, float y0, float x1, float y1, float width)
{
    juce::Path path;
    path.startNewSubPath (x0, y0);
    path.lineTo (x1, y1);
    g.strokePath (path, roundStroke (width));
}

void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path path;
    path.addTriangle (a, b, c);
    g.fillPath (path);
}

// The drawing area inside a tab. The default left and top are half of the 15 and 11 pixels that
// NavIconButton::paintButton takes off the width and height, which centres the icon; change them
// together.
struct IconBox
{
    float left = 7.5f, top = 5.5f, width = 0.0f, height = 0.0f;
};

// Draws four lanes, each a faint line with seven upright bars across it. spans holds the start and
// end of a lane as fractions of the icon width.
void drawLanesIcon (juce::Graphics& g, IconBox box, juce::Colour mainInk, juce::Colour secondInk, bool selected)
{
    static constexpr float spans[4][2] = { { 0.0f, 0.58f }, { 0.24f, 0.92f }, { 0.08f, 0.72f }, { 0.36f, 1.0f } };
    static constexpr float heights[9] = { 0.32f, 0.75f, 1.0f, 0.52f, 0.88f, 0.42f, 0.92f, 0.56f, 0.28f };

    const float laneHeight = box.height / 4.0f;
    // The tallest bar covers 0.88 of its lane, which leaves a gap to the next one; the minimum
    // keeps bars visible in a low button.
    const float amplitude = juce::jmax (0.44f * laneHeight, 1.2f);
    for (int u = 0; u < 4; ++u)
    {
        const float y = box.top + ((float) u + 0.5f) * laneHeight;
        const float x0 = box.left + box.width * spans[u][0];
        const float x1 = box.left + box.width * spans[u][1];
        g.setColour (secondInk.withAlpha (selected ? 0.55f : 0.35f));
        strokeLine (g, x0, y, x1, y, 0.9f);

        g.setColour (mainInk);
        const float span = juce::jmax (x1 - x0, 4.0f);
        for (int i = 0; i < 7; ++i)
        {
            // Bars sit in the middle of seven equal slots: a span of 70 puts them 5, 15, and so on
            // up to 65 from x0.
            const float bx = x0 + ((float) i + 0.5f) / 7.0f * span;
            // Each lane starts two entries further on, so the lanes differ while sharing one
            // table; lane 3 reads entries 6, 7, 8, 0, 1, 2, 3.
            const float k = heights[(2 * u + i) % 9];
            strokeLine (g, bx, y - amplitude * k, bx, y + amplitude * k, 1.25f);
        }
    }
}

// Draws four level columns of five segments, counted from the bottom up; litCounts says how many
// are lit in each.
void drawMetersIcon (juce::Graphics& g, IconBox box, juce::Colour mainInk, bool selected)
{
    static constexpr int litCounts[4] = { 4, 3, 5, 2 };
    // 6.4 is the four gaps of 1.6 between five segments, so a height of 26.4 gives segments of 4.
    // Below a height of 13.4 the minimum of 1.4 applies.
    const float segment = juce::jmax ((box.height - 6.4f) / 5.0f, 1.4f);
    const float bottom = box.top + box.height;
    for (int c = 0; c < 4; ++c)
    {
        // Centres a 3.2 wide column in its quarter of the width: for a width of 64 the first
        // begins 8 - 1.6 = 6.4 from the left.
        const float left = box.left + ((float) c + 0.5f) * box.width / 4.0f - 1.6f;
        for (int i = 0; i < 5; ++i)
        {
            const bool isLit = i < litCounts[c];
            const bool isTop = i == litCounts[c] - 1;
            // In a selected tab the highest lit segment takes the accent colour, like a peak
            // marker.
            g.setColour (! isLit ? mainInk.withAlpha (0.22f) : (isTop && selected ? accent : mainInk));
            const float top = bottom - (float) (i + 1) * segment - 1.6f * (float) i;
            g.fillRoundedRectangle (left, top, 3.2f, segment, 0.8f);
        }
    }
}

// Lays out four nodes as a diamond, with cables running from the left node through the top and
// bottom ones to the right.
void drawNodeGraphIcon (juce::Graphics& g, IconBox box, juce::Colour mainInk, juce::Colour secondInk)
{
    const float w = juce::jmax (0.24f * box.width, 4.5f);
    const float h = juce::jmax (0.28f * box.height, 3.8f);
    const float cx = box.left + box.width * 0.5f;
    const float cy = box.top + box.height * 0.5f;
    const juce::Rectangle<float> left (box.left, cy - h * 0.5f, w, h);
    const juce::Rectangle<float> top (cx - w * 0.5f, box.top, w, h);
    const juce::Rectangle<float> bottom (cx - w * 0.5f, box.top + box.height - h, w, h);
    const juce::Rectangle<float> right (box.left + box.width - w, cy - h * 0.5f, w, h);

    auto rightMiddle = [] (juce::Rectangle<float> r) { return juce::Point<float> (r.getRight(), r.getCentreY()); };
    auto leftMiddle = [] (juce::Rectangle<float> r) { return juce::Point<float> (r.getX(), r.getCentreY()); };

    g.setColour (secondInk);
    // Cables go first so that the node outlines cover their ends.
    drawIconCable (g, rightMiddle (left), leftMiddle (top));
    drawIconCable (g, rightMiddle (left), leftMiddle (bottom));
    drawIconCable (g, rightMiddle (top), leftMiddle (right));
    drawIconCable (g, rightMiddle (bottom), leftMiddle (right));

    for (auto node : { left, top, bottom, right })
    {
        g.setColour (mainInk.withAlpha (0.22f));
        g.fillRoundedRectangle (node, 1.4f);
        g.setColour (mainInk);
        g.drawRoundedRectangle (node, 1.4f, 1.15f);
    }
}

void drawMicroscopeIcon (juce::Graphics& g, IconBox box, juce::Colour mainInk, bool selected)
{
    // Working in the largest centred square keeps the microscope's proportions in a wide tab; at()
    // maps fractions from 0 to 1 onto it.
    const float side = juce::jmin (box.width, box.height);
    const float ox = box.left + (box.width - side) * 0.5f;
    const float oy = box.top + (box.height - side) * 0.5f;
    auto at = [=] (float fx, float fy) { return juce::Point<float> (ox + fx * side, oy + fy * side); };
    auto line = [&] (juce::Point<float> a, juce::Point<float> b, float width)
    { strokeLine (g, a.x, a.y, b.x, b.y, width); };

    g.setColour (mainInk);
    line (at (0.14f, 0.92f), at (0.86f, 0.92f), 1.75f);
    line (at (0.18f, 0.70f), at (0.62f, 0.70f), 1.45f);

    juce::Path arm;
    arm.startNewSubPath (at (0.70f, 0.91f));
    arm.cubicTo (at (0.88f, 0.76f), at (0.86f, 0.42f), at (0.58f, 0.34f));
    g.strokePath (arm, roundStroke (1.65f));

    // The tube is a rectangle built around the line from a, its upper end, to b. normal is that
    // line turned by a right angle and scaled to length 1, so off is half the tube's width and the
    // whole is 0.21 of the square.
    const juce::Point<float> a (0.54f, 0.08f), b (0.36f, 0.54f);
    const auto along = b - a;
    // The floor prevents a division by zero should a and b ever be made equal.
    const float length = juce::jmax (along.getDistanceFromOrigin(), 0.001f);
    const juce::Point<float> normal (-along.y / length, along.x / length);
    const auto off = normal * 0.105f;

    juce::Path tube;
    tube.startNewSubPath (at ((a + off).x, (a + off).y));
    tube.lineTo (at ((b + off).x, (b + off).y));
    tube.lineTo (at ((b - off).x, (b - off).y));
    tube.lineTo (at ((a - off).x, (a - off).y));
    tube.closeSubPath();
    g.setColour (mainInk.withAlpha (0.28f));
    g.fillPath (tube);
    g.setColour (mainInk);
    g.strokePath (tube, { 1.25f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded });

    // Reaches a quarter further out than the tube's sides, so the cap overhangs the upper end.
    const auto eyepiece = off * 1.25f;
    line (at ((a + eyepiece).x, (a + eyepiece).y), at ((a - eyepiece).x, (a - eyepiece).y), 1.7f);
    line (at (0.36f, 0.54f), at (0.33f, 0.60f), 1.6f);

    g.setColour (selected ? accent : mainInk);
    // The dot keeps its 3.2 pixels at any icon size.
    g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (at (0.62f, 0.35f)));
}
} // namespace

// Both control points share the middle x and keep the height of their own end, so the cable leaves
// and arrives horizontally. From (0, 0) to (20, 10) they are (10, 0) and (10, 10).
void drawIconCable (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    const float d = (to.x - from.x) * 0.5f;
    juce::Path cable;
    cable.startNewSubPath (from);
    cable.cubicTo (from.x + d, from.y, to.x - d, to.y, to.x, to.y);
    g.strokePath (cable, { 1.15f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
}

NavIconButton::NavIconButton (const juce::String& name, int kindToShow)
    : juce::Button (name), kind (kindToShow)
{
    setToggleable (false);
    setClickingTogglesState (false);
}

void NavIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool selected = getToggleState();
    const auto box = boxOf (*this);

    // Pressed wins over highlighted, and both win over the resting fill; a selected tab shows the
    // same steps as stronger accent tints.
    g.setColour (selected ? accent.withAlpha (down ? 0.36f : (highlighted ? 0.30f : 0.24f))
                          : (down ? navPressed : (highlighted ? hover : control)));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (selected ? accent.withAlpha (0.88f) : (highlighted ? outlineStrong : outline));
    g.drawRoundedRectangle (box, 5.0f, selected ? 1.25f : 1.0f);

    const auto mainInk = selected ? white : (highlighted ? palette::text : palette::text.withAlpha (0.78f));
    const auto secondInk = selected ? accent : mainInk.withAlpha (0.6f);

    IconBox icon;
    icon.width = juce::jmax ((float) getWidth() - 15.0f, 0.0f);
    icon.height = juce::jmax ((float) getHeight() - 11.0f, 0.0f);
    // A tab at most 15 wide or 11 high shows just its box.
    if (icon.width <= 0.0f || icon.height <= 0.0f)
        return;

    switch (kind)
    {
        case arrangement: drawLanesIcon (g, icon, mainInk, secondInk, selected); break;
        case mixer: drawMetersIcon (g, icon, mainInk, selected); break;
        case nodeGraph: drawNodeGraphIcon (g, icon, mainInk, secondInk); break;
        case analyzer: drawMicroscopeIcon (g, icon, mainInk, selected); break;
        // kind is a plain public int, so a value outside the enum leaves the box without an icon.
        default: break;
    }
}

TransportIconButton::TransportIconButton (const juce::String& name, int kindToShow, juce::Colour accent)
    : juce::Button (name), kind (kindToShow), accentColour (accent)
{
    // The component name doubles as the tooltip.
    setTooltip (name);
}

void TransportIconButton::setLit (bool shouldBeLit)
{
    // An unchanged state costs no repaint, so this can be called repeatedly.
    if (lit == shouldBeLit)
        return;
    lit = shouldBeLit;
    repaint();
}

void TransportIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Either the lit flag or the toggle state gives the box its running look; the record glyph
    // looks at lit alone.
    const bool isLit = lit || getToggleState();
    const auto box = boxOf (*this);

    auto fill = isLit ? accentColour.withAlpha (0.22f) : control;
    // Pressing brightens whichever fill applies and takes priority over the hover fill.
    if (down)
        fill = fill.brighter (0.16f);
    else if (highlighted)
        fill = isLit ? accentColour.withAlpha (0.30f) : hover;
    g.setColour (fill);
    g.fillRoundedRectangle (box, 5.5f);

    const float sheenEnd = (float) getWidth() - 4.0f;
    // The highlight line along the top runs from 4.5 to 4 pixels short of the right edge, so a
    // button 8.5 wide or less has no room for it.
    if (sheenEnd > 4.5f)
    {
        g.setColour (white.withAlpha (isLit ? 0.14f : 0.05f));
        g.fillRect (4.5f, 1.0f, sheenEnd - 4.5f, 1.0f);
    }

    g.setColour (isLit ? accentColour.withAlpha (0.9f) : (highlighted ? outlineStrong : outline));
    g.drawRoundedRectangle (box, 5.5f, isLit ? 1.3f : 1.0f);

    paintGlyph (g, isLit ? accentColour.brighter (0.25f) : (highlighted ? white : palette::text));
}

void TransportIconButton::paintGlyph (juce::Graphics& g, juce::Colour glyphColour) const
{
    // W and H match the box from boxOf, and adding 0.5 gives its centre. Z is the glyph's unit: a
    // 41 by 31 button has W 40, H 30 and Z 8.1. p() places points in these units around the
    // centre, with positive dy pointing down.
    const float W = (float) getWidth() - 1.0f;
    const float H = (float) getHeight() - 1.0f;
    const float cx = W * 0.5f + 0.5f;
    const float cy = H * 0.5f + 0.5f;
    const float Z = 0.27f * juce::jmin (W, H);
    auto p = [=] (float dx, float dy) { return juce::Point<float> (cx + dx * Z, cy + dy * Z); };

    g.setColour (glyphColour);
    switch (kind)
    {
        case rewind10s:
            fillTriangle (g, p (-0.2f, -0.78f), p (-0.2f, 0.78f), p (-1.15f, 0.0f));
            g.setFont (juce::Font (9.5f, juce::Font::bold));
            // The label starts just right of the centre, clear of the triangle; rounding down puts
            // its left edge on a whole pixel. forward10s mirrors this with right-aligned text.
            g.drawText ("10", juce::Rectangle<float> (std::floor (cx - 1.0f), 0.0f, W * 0.5f, H),
                        juce::Justification::centredLeft, false);
            break;
        case reverseScrub:
            fillTriangle (g, p (0.0f, -0.82f), p (0.0f, 0.82f), p (-1.05f, 0.0f));
            // Its tip touches the base of the first triangle at the centre, so the pair reads as
            // one double arrow.
            fillTriangle (g, p (1.05f, -0.82f), p (1.05f, 0.82f), p (0.0f, 0.0f));
            break;
        case play: fillTriangle (g, p (-0.7f, -0.95f), p (-0.7f, 0.95f), p (1.0f, 0.0f)); break;
        case stop: g.fillRoundedRectangle (cx - 0.8f * Z, cy - 0.8f * Z, 1.6f * Z, 1.6f * Z, 2.0f); break;
        case fastForward2x:
            fillTriangle (g, p (-1.05f, -0.82f), p (-1.05f, 0.82f), p (0.0f, 0.0f));
            fillTriangle (g, p (0.0f, -0.82f), p (0.0f, 0.82f), p (1.05f, 0.0f));
            break;
        case forward10s:
            fillTriangle (g, p (0.2f, -0.78f), p (0.2f, 0.78f), p (1.15f, 0.0f));
            g.setFont (juce::Font (9.5f, juce::Font::bold));
            g.drawText ("10", juce::Rectangle<float> (2.0f, 0.0f, W * 0.5f, H), juce::Justification::centredRight,
                        false);
            break;
        case record:
            if (lit)
            {
                // The qualifier is needed because plain record names the enumerator inside this
                // class. The halo, 2.5 Z across, goes under the 1.64 Z dot, and both replace
                // glyphColour with the record colour.
                g.setColour (palette::record.withAlpha (0.28f));
                g.fillEllipse (juce::Rectangle<float> (2.5f * Z, 2.5f * Z).withCentre ({ cx, cy }));
            }
            g.setColour (palette::record.withAlpha (lit ? 1.0f : 0.88f));
            g.fillEllipse (juce::Rectangle<float> (1.64f * Z, 1.64f * Z).withCentre ({ cx, cy }));
            break;
        case enableLoop:
        {
            // Angles are radians clockwise from the top. endAngle is one full turn plus 0.14, so
            // the arc takes the long way round, about 298 degrees, and leaves a gap of about 62; a
            // plain 0.14 would sweep the short way back.
            constexpr float startAngle = 1.22f, endAngle = 6.4231853f;
            const float r = 0.9f * Z;
            juce::Path arc;
            arc.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
            g.strokePath (arc, roundStroke (1.85f));

            // Sine for x and negative cosine for y, because the angle starts at the top and y
            // grows downwards.
            const juce::Point<float> end (cx + r * std::sin (endAngle), cy - r * std::cos (endAngle));
            // The direction of clockwise travel at the arc's end, which is where the arrowhead
            // points.
            const juce::Point<float> tangent (std::cos (endAngle), std::sin (endAngle));
            const juce::Point<float> normal (-tangent.y, tangent.x);
            // The tip lies 0.34 Z past the arc's end and the base 0.36 Z behind the tip, so the
            // head overlaps the arc by 0.02 Z and no gap shows.
            const auto tip = end + tangent * (0.34f * Z);
            const auto base = tip - tangent * (0.36f * Z);
            fillTriangle (g, tip, base + normal * (0.4f * Z), base - normal * (0.4f * Z));
            break;
        }
        default: break;
    }
}
} // namespace acestep_ui
