/*
 * Paints the standard JUCE widgets in the application's palette. The constructor fills the colour
 * table, and JUCE then calls the draw methods with a graphics context, a size and the widget's
 * current state. The methods keep nothing between calls, so what they paint depends on their
 * arguments, the widget and the palette. Shared helpers supply the half-pixel box, the stroke
 * styles and the enabled test. Within a method, later shapes cover earlier ones, so the drawing
 * order is part of the look.
 */
#include "ui/AceStepLookAndFeel.h"

#include "ui/Palette.h"

namespace acestep_ui
{
namespace
{
using namespace palette;

// Insets the area by half a pixel, so that a 1 px outline centred on its edge fills whole pixels
// instead of blurring over two. A 60 by 24 widget gives a box from 0.5 to 59.5 and 0.5 to 23.5.
// Sizes below 1 give a zero extent, not a negative one.
juce::Rectangle<float> boxOf (int width, int height)
{
    return { 0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f) };
}

// Round caps extend a line by half its width at both ends, which matters when placing short
// strokes such as ticks and arrows.
juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Mitred joins keep the corners sharp where a connected button has square ones.
juce::PathStrokeType miterStroke (float width)
{
    return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

// Strokes the points as one open path, so the joins are rounded as well as the ends. The first
// point has to open the sub-path, and the last is not joined back to it.
void strokePolyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float width)
{
    juce::Path path;
    bool first = true;
    for (auto p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    g.strokePath (path, roundStroke (width));
}

void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width)
{
    strokePolyline (g, { from, to }, width);
}

// A component without a parent is judged by its own state alone, so a loose widget can still be
// drawn as enabled.
bool isEnabledWithParent (const juce::Component& c)
{
    auto* parent = c.getParentComponent();
    return c.isEnabled() && (parent == nullptr || parent->isEnabled());
}

// Screen y grows downwards, hence the minus before the cosine: angle 0 gives the point straight
// above the centre, and pi / 2 the point to its right.
juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    // Angles run clockwise from 12 o'clock, as in juce::Path::addCentredArc.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

AceStepLookAndFeel::AceStepLookAndFeel()
{
    // Fonts created without a name, like juce::Font (12.0f) in the methods below, take this family
    // when this object is the default look-and-feel.
    setDefaultSansSerifTypefaceName (uiTypefaceName);

    // These entries are defaults that a single component can override. The text editor and combo
    // box methods read their colours through findColour, but the scrollbar, popup, toggle and
    // slider methods use the palette directly, so changing an entry here does not restyle those.
    setColour (juce::ResizableWindow::backgroundColourId, windowBackground);
    setColour (juce::TextButton::buttonColourId, control);
    setColour (juce::TextButton::buttonOnColourId, accentDark);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, white);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, accent);
    setColour (juce::ToggleButton::tickDisabledColourId, muted);
    setColour (juce::ComboBox::backgroundColourId, control);
    setColour (juce::ComboBox::outlineColourId, outline);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::arrowColourId, muted);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, hover);
    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::TextEditor::backgroundColourId, panel);
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::TextEditor::textColourId, text);
    // The first byte is the alpha, 0x47 of 0xff or about 28 percent, so the selection is
    // translucent.
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x4722d3ee));
    setColour (juce::CaretComponent::caretColourId, accent);
    setColour (juce::TooltipWindow::backgroundColourId, panel);
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::TooltipWindow::outlineColourId, outlineStrong);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, panel);
    setColour (juce::Slider::textBoxOutlineColourId, outline);
    setColour (juce::Label::textColourId, text);
    setColour (juce::AlertWindow::backgroundColourId, panel);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, outlineStrong);
    setColour (juce::ScrollBar::thumbColourId, outlineStrong);
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0x00000000));
}

void AceStepLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                        bool isVertical, int thumbStart, int thumbSize, bool isMouseOver,
                                        bool isMouseDown)
{
    if (thumbSize < 1)
        return;

    // Pressed takes precedence over hover, which takes precedence over idle.
    auto colour = isMouseDown ? accent.withAlpha (0.9f)
                              : outlineStrong.withAlpha (isMouseOver ? 0.72f : 0.42f);
    // Takes 1 px off both ends of the thumb but keeps at least 14 px so that it stays visible. A
    // size of 40 draws 38 px, while a size of 10 draws 14 px and so extends past the range passed
    // in.
    const auto length = (float) juce::jmax (thumbSize - 2, 14);
    const auto start = (float) thumbStart + 1.0f;

    juce::Rectangle<float> thumb = isVertical
        ? juce::Rectangle<float> ((float) x + 1.5f, start, juce::jmax ((float) width - 3.0f, 3.0f), length)
        : juce::Rectangle<float> (start, (float) y + 1.5f, length, juce::jmax ((float) height - 3.0f, 3.0f));

    g.setColour (colour);
    // Half the shorter side as the radius gives a pill shape: an 8 px bar has a 5 px thumb with a
    // radius of 2.5.
    g.fillRoundedRectangle (thumb, juce::jmin (thumb.getWidth(), thumb.getHeight()) * 0.5f);
}

int AceStepLookAndFeel::getDefaultScrollbarWidth() { return 8; }

void AceStepLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    const bool enabled = isEnabledWithParent (button);
    // The on colour is looked up on the button, so a colour set on one button wins over the table.
    // The off colour arrives from the caller.
    auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    if (enabled)
    {
        if (down)
            base = base.brighter (0.14f);
        else if (highlighted)
            base = base.brighter (0.08f);
    }
    else
    {
        // A disabled button ignores hover and press. withAlpha sets the alpha outright, so any
        // alpha the base colour had is replaced.
        base = base.withAlpha (0.45f);
    }

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    auto box = boxOf (button.getWidth(), button.getHeight());

    juce::Path shape;
    // The flags are in the order top left, top right, bottom left, bottom right. A connected side
    // gets two square corners, so neighbouring buttons meet without a notch.
    shape.addRoundedRectangle (box.getX(), box.getY(), box.getWidth(), box.getHeight(), 5.5f, 5.5f,
                               ! left, ! right, ! left, ! right);
    g.setColour (base);
    g.fillPath (shape);

    if (enabled)
    {
        // The sheen stops short of the rounded corners but runs almost to the edge on a connected
        // side. On an 8 px wide unconnected button x0 is 4.35 and x1 is 3.65, so the test below
        // skips it.
        const float x0 = (left ? 1.0f : 3.85f) + 0.5f;
        const float x1 = (float) button.getWidth() - 0.5f - (right ? 1.0f : 3.85f);
        if (x1 - x0 > 0.0f)
        {
            g.setColour (white.withAlpha (on ? 0.14f : (highlighted ? 0.09f : 0.05f)));
            g.fillRect (x0, 1.0f, x1 - x0, 1.0f);
        }
    }

    // The on state decides the outline before hover does. For a disabled button the 0.4 alpha then
    // replaces the 0.75 as well.
    auto outlineColour = on ? accent.withAlpha (0.75f) : (highlighted ? outlineStrong : outline);
    if (! enabled)
        outlineColour = outlineColour.withAlpha (0.4f);
    g.setColour (outlineColour);
    g.strokePath (shape, miterStroke (on ? 1.25f : 1.0f));
}

void AceStepLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const bool on = button.getToggleState();
    const float height = (float) button.getHeight();
    // The box leaves 3 px above and below and grows to at most 14 px. A height of 24 gives s = 14
    // and top = 5.
    const float s = juce::jmin (height - 6.0f, 14.0f);
    const float top = (height - s) * 0.5f;
    juce::Rectangle<float> tickBox (3.0f, top, s, s);

    g.setColour (on ? accent.withAlpha (0.22f) : (highlighted ? hover : control));
    g.fillRoundedRectangle (tickBox, 3.5f);
    g.setColour (on ? accent : (highlighted ? outlineStrong : outline));
    g.drawRoundedRectangle (tickBox, 3.5f, 1.1f);

    if (on)
    {
        g.setColour (accent);
        // The tick scales with the box. For s = 14 and top = 5 its points are (6.36, 12.5), (9.16,
        // 15.5) and (13.92, 8.64).
        strokePolyline (g, { { 3.0f + 0.24f * s, top + s * 0.5f + 0.5f },
                             { 3.0f + 0.44f * s, top + 0.75f * s },
                             { 3.0f + 0.78f * s, top + 0.26f * s } },
                        1.8f);
    }

    // The disabled state is tested first, so a ticked but disabled toggle still gets dimmed text.
    g.setColour (! isEnabledWithParent (button) ? muted.withAlpha (0.45f) : (on ? text : muted));
    g.setFont (juce::Font (11.5f));
    // The box ends at s + 3, so the text starts 5 px after it. On a very narrow toggle the text
    // width is held at 0.
    const int textX = juce::roundToInt (s + 8.0f);
    g.drawText (button.getButtonText(), textX, 0, juce::jmax (0, button.getWidth() - textX), button.getHeight(),
                juce::Justification::centredLeft, true);
}

void AceStepLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (boxOf (width, height), 4.5f);
}

void AceStepLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor gets no outline at all, just the fill from fillTextEditorBackground.
    if (! isEnabledWithParent (editor))
        return;

    // Passing true also counts focus held by a child component. A read-only editor keeps the plain
    // outline even when focused, since it accepts no typing.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
    {
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId).withAlpha (0.85f));
        g.drawRoundedRectangle (boxOf (width, height), 4.5f, 1.4f);
    }
    else
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle (boxOf (width, height), 4.5f, 1.0f);
    }
}

void AceStepLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (panel);
    // The fill covers the whole area while the outline sits on the inset box, so the outline is
    // painted over the fill's edge.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
    g.setColour (outlineStrong);
    g.drawRoundedRectangle (boxOf (width, height), 6.0f, 1.0f);
}

void AceStepLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& itemText, const juce::String& shortcutKeyText,
                                            const juce::Drawable*, const juce::Colour* textColour)
{
    const auto x = (float) area.getX();
    const auto y = (float) area.getY();
    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();
    const float cy = y + h * 0.5f;

    if (isSeparator)
    {
        const float x0 = x + 10.0f;
        // Below 21 px the two 10 px insets leave no line, so both ends coincide and nothing is
        // drawn. At 21 px the line is 1 px long.
        const float x1 = area.getWidth() < 21 ? x0 : x + w - 10.0f;
        if (x1 > x0)
        {
            g.setColour (outline);
            // Rounding down keeps the line on one pixel row: a height of 11 gives cy = 5.5 and row
            // 5.
            g.fillRect (x0, std::floor (cy), x1 - x0, 1.0f);
        }
        // Separators end here, so highlight, tick and text do not apply to them.
        return;
    }

    if (isHighlighted && isActive)
    {
        const auto fill = juce::Rectangle<float> (x + 4.0f, y + 1.0f, w - 8.0f, h - 2.0f);
        // Items up to 8 px wide or 2 px high leave nothing to fill after the insets.
        if (! fill.isEmpty())
        {
            g.setColour (hover);
            g.fillRoundedRectangle (fill, 4.5f);
        }
    }

    // A colour supplied by the caller wins over everything else, including the dimmed look of an
    // inactive item.
    const auto colour = textColour != nullptr ? *textColour
                        : isActive            ? (isHighlighted ? white : text)
                                              : muted.withAlpha (0.42f);

    const float tickX = x + 12.0f;
    const float tickWidth = juce::jlimit (0.0f, 16.0f, w - 12.0f);
    const float textX = x + 28.0f;
    // The columns share the item's width. At 120 px the tick has x 12 to 28 and the text 28 to
    // 108. A submenu shortens the text to end at 96, and its arrow spans 100 to 104.
    const float textWidth = juce::jmax (0.0f, w - 40.0f - (hasSubMenu ? 12.0f : 0.0f));
    const juce::Rectangle<float> textArea (textX, y + 1.0f, textWidth, h - 2.0f);

    if (isTicked)
    {
        const float cx = tickX + tickWidth * 0.5f;
        g.setColour (accent);
        strokePolyline (g, { { cx - 4.0f, cy }, { cx - 1.0f, cy + 3.0f }, { cx + 4.5f, cy - 3.5f } }, 1.8f);
    }

    if (hasSubMenu)
    {
        const float ax = textArea.getRight() + 6.0f;
        g.setColour (isHighlighted ? accent : muted);
        strokePolyline (g, { { ax - 2.0f, cy - 3.5f }, { ax + 2.0f, cy }, { ax - 2.0f, cy + 3.5f } }, 1.4f);
    }

    g.setFont (juce::Font (12.0f));
    // The shortcut and the item text use the same area from opposite ends. The item text is
    // painted second, so it lies on top if the two meet.
    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (muted);
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
    // The tick, arrow and shortcut have changed the current colour, so it has to be set again
    // here.
    g.setColour (colour);
    g.drawText (itemText, textArea, juce::Justification::centredLeft, true);
}

void AceStepLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool,
                                                juce::MenuBarComponent&)
{
    g.fillAll (windowBackground);
    g.setColour (outline);
    // Painted after the full fill so that the outline keeps the last row: y 23 for a height of 24.
    g.fillRect (0, height - 1, width, 1);
}

void AceStepLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                          bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    // An open menu keeps its title lit after the mouse has moved on to the menu's items.
    const bool lit = isMouseOverItem || isMenuOpen;
    if (lit)
    {
        g.setColour (hover);
        g.fillRoundedRectangle (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, 4.5f);
    }
    g.setColour (lit ? white : menuBarText);
    g.setFont (juce::Font (12.0f));
    g.drawText (itemText, 0, 0, width, height, juce::Justification::centred, true);
}

void AceStepLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                       juce::ComboBox& box)
{
    const bool focused = box.hasKeyboardFocus (true);
    auto fill = box.findColour (juce::ComboBox::backgroundColourId);
    // An open or pressed box takes precedence over focus, so the two brightenings do not add up.
    if (isButtonDown)
        fill = fill.brighter (0.1f);
    else if (focused)
        fill = fill.brighter (0.05f);

    const auto shape = boxOf (width, height);
    g.setColour (fill);
    g.fillRoundedRectangle (shape, 5.0f);
    g.setColour (isButtonDown || focused ? outlineStrong : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (shape, 5.0f, 1.0f);

    const float w = (float) width;
    const float midY = (float) height * 0.5f;
    g.setColour (focused ? accent : muted);
    // The arrow is placed from the right edge and ignores the button rectangle that JUCE passes. A
    // width of 100 puts its points at x 85.5, 89 and 92.5.
    strokePolyline (g, { { w - 14.5f, midY - 1.5f }, { w - 11.0f, midY + 2.0f }, { w - 7.5f, midY - 1.5f } }, 1.4f);
}

// Draws the two plain linear styles itself, with the value shown as a filled stretch of track
// under a thumb. minSliderPos and maxSliderPos matter only to the fallback at the end.
void AceStepLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearVertical)
    {
        // The track keeps 4 px free at both ends, and sliders less than 18 px high still get a 10
        // px track.
        const float trackLength = juce::jmax ((float) height - 8.0f, 10.0f);
        const float centreX = (float) x + (float) width * 0.5f;
        const juce::Rectangle<float> track (centreX - 1.75f, (float) y + 4.0f, 3.5f, trackLength);
        g.setColour (windowBackground);
        g.fillRoundedRectangle (track, 1.75f);
        g.setColour (outline);
        g.drawRoundedRectangle (track, 1.75f, 1.0f);

        // Limiting the position to the track keeps the filled part from running past its ends.
        const float pos = juce::jlimit (track.getY(), track.getBottom(), sliderPos);
        g.setColour (accent.withAlpha (0.75f));
        // Larger values have a smaller y, so the fill runs from the thumb down to the bottom of
        // the track.
        g.fillRoundedRectangle (track.withTop (pos), 1.75f);

        const juce::Rectangle<float> thumb (centreX - 11.0f, pos - 5.5f, 22.0f, 11.0f);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff383e4f), thumb.getY(),
                                                           juce::Colour (0xff1d212b), thumb.getBottom()));
        g.fillRoundedRectangle (thumb, 3.0f);
        g.setColour (outlineStrong);
        g.drawRoundedRectangle (thumb, 3.0f, 1.0f);
        g.setColour (accent);
        // The marker is 16 px wide, the 22 px thumb less 3 px on both sides, and is centred on the
        // exact position.
        g.fillRect (thumb.getX() + 3.0f, pos - 0.5f, 16.0f, 1.0f);
        return;
    }

    if (style == juce::Slider::LinearHorizontal)
    {
        const float trackLength = juce::jmax ((float) width - 8.0f, 10.0f);
        const float centreY = (float) y + (float) height * 0.5f;
        const juce::Rectangle<float> track ((float) x + 4.0f, centreY - 2.0f, trackLength, 4.0f);
        g.setColour (windowBackground);
        g.fillRoundedRectangle (track, 2.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (track, 2.0f, 0.8f);

        const float pos = juce::jlimit (track.getX(), track.getRight(), sliderPos);
        g.setColour (accent.withAlpha (0.85f));
        g.fillRoundedRectangle (track.withRight (pos), 2.0f);

        g.setColour (windowBackground);
        // A 12 px disc in the background colour goes under the 9 px thumb and leaves a 1.5 px gap
        // between the thumb and the filled track. It has to come after the fill and before the
        // thumb.
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ pos, centreY }));
        const auto disc = juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ pos, centreY });
        g.setColour (white);
        g.fillEllipse (disc);
        g.setColour (accent);
        g.drawEllipse (disc, 1.2f);
        return;
    }

    // Other styles, such as bars and two-value sliders, keep the JUCE V4 drawing.
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void AceStepLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                           float startAngle, float endAngle, juce::Slider&)
{
    // The radius is 43 percent of the shorter side, which leaves room for the strokes: a 100 by
    // 100 dial gets 43 px around (50, 50), 7 px short of the edge.
    const float r = 0.43f * (float) juce::jmin (width, height);
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (outline);
    g.strokePath (background, roundStroke (2.4f));

    // Interpolates between the end angles. With 1.2 pi and 2.8 pi, a proportion of 0.5 gives 2 pi,
    // which points straight up.
    const float valueAngle = startAngle + proportion * (endAngle - startAngle);
    // The arc is left out at the bottom of the range, so a dial at its minimum shows accent on the
    // pointer alone.
    if (proportion > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, r, r, 0.0f, startAngle, valueAngle, true);
        g.setColour (accent.withAlpha (0.18f));
        // The wide faint stroke goes first and the narrow solid one covers its middle, leaving a
        // glow of 1.4 px on both sides.
        g.strokePath (value, roundStroke (5.0f));
        g.setColour (accent);
        g.strokePath (value, roundStroke (2.2f));
    }

    // The knob sits 3.8 px inside the arc but has a radius of at least 4 px. A radius of 43 gives
    // 39.2, while a 16 px dial with a radius of 6.88 gets 4.
    const float k = juce::jmax (r - 3.8f, 4.0f);
    const auto knob = juce::Rectangle<float> (2.0f * k, 2.0f * k).withCentre (centre);
    g.setGradientFill (juce::ColourGradient::vertical (hover, knob.getY(), panel, knob.getBottom()));
    g.fillEllipse (knob);
    g.setColour (outlineStrong.withAlpha (0.85f));
    g.drawEllipse (knob, 1.0f);

    g.setColour (accent);
    // The pointer uses the same angle as the arc's end, so the two line up. It is drawn after the
    // knob that would otherwise cover it, and for k = 39.2 it runs from 9.8 to about 30.6 px from
    // the centre.
    strokeLine (g, pointOnCircle (centre, 0.25f * k, valueAngle), pointOnCircle (centre, 0.78f * k, valueAngle), 1.8f);
}
} // namespace acestep_ui
