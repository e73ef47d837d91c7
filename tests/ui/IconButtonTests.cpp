/*
 * Paints icon buttons and a cable curve off screen and compares single pixels or pixel counts with
 * palette colours. A typical test sizes the component, sets its toggle or lit state, paints it
 * through paintToImage and then samples points chosen from the geometry. Size and state have to be
 * set before painting, because the image is a snapshot of that moment. Points near the left edge
 * show the background, and points near the centre show the glyph.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/IconButtons.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using namespace tolvan::test;
namespace palette = acestep_ui::palette;

// Counts pixels with a channel more than 6 levels away from the colour. Right and bottom are
// exclusive, so { 8, 6, 28, 20 } covers x 8 to 35 and y 6 to 25, 560 pixels.
int pixelsDifferingFrom (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! pixelIs (image, x, y, colour, 6))
                ++count;
    return count;
}

TEST (NavIconButton, ClickingNeverTogglesIt)
{
    acestep_ui::NavIconButton button ("Mixer", acestep_ui::NavIconButton::mixer);
    EXPECT_EQ (button.getName(), "Mixer");
    EXPECT_EQ (button.kind, 1);
    // triggerClick posts the click as a message, so without the dispatch loop below the toggle
    // state would be read before the click had been handled.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (button.getToggleState());
}

TEST (NavIconButton, EveryKindDrawsAnIconOnTheControlBackground)
{
    for (int kind = 0; kind < 4; ++kind)
    {
        acestep_ui::NavIconButton button ("View", kind);
        button.setSize (44, 32);
        auto image = paintToImage (button);
        EXPECT_TRUE (pixelIs (image, 3, 16, palette::control)) << "kind " << kind;
        EXPECT_GT (pixelsDifferingFrom (image, palette::control, { 8, 6, 28, 20 }), 20) << "kind " << kind;
    }
}

TEST (NavIconButton, SelectedButtonIsTintedWithTheAccent)
{
    acestep_ui::NavIconButton button ("Arrangement", acestep_ui::NavIconButton::arrangement);
    button.setSize (44, 32);
    button.setToggleState (true, juce::dontSendNotification);
    auto image = paintToImage (button);
    // The image starts transparent, so the painted pixel keeps the tint's own alpha. An opaque
    // control fill under the tint would fail this check.
    EXPECT_TRUE (pixelIs (image, 3, 16, palette::accent.withAlpha (0.24f)));
}

TEST (NavIconButton, TooSmallForAnIconDrawsOnlyTheBackground)
{
    for (int kind = 0; kind < 4; ++kind)
    {
        acestep_ui::NavIconButton button ("View", kind);
        button.setSize (15, 11);
        auto image = paintToImage (button);
        // The sampled area leaves out a 2 pixel margin of the 15 by 11 button, so border pixels do
        // not count as an icon.
        EXPECT_EQ (pixelsDifferingFrom (image, palette::control, { 2, 2, 11, 7 }), 0) << "kind " << kind;
    }
}

TEST (TransportIconButton, TooltipIsItsNameAndLitStartsOff)
{
    acestep_ui::TransportIconButton button ("Play", acestep_ui::TransportIconButton::play, juce::Colour (0xff10b981));
    EXPECT_EQ (button.getTooltip(), "Play");
    EXPECT_FALSE (button.lit);
    button.setLit (true);
    EXPECT_TRUE (button.lit);
}

TEST (TransportIconButton, PlayGlyphIsTextColouredUntilLit)
{
    const juce::Colour green (0xff10b981);
    acestep_ui::TransportIconButton button ("Play", acestep_ui::TransportIconButton::play, green);
    button.setSize (40, 40);
    EXPECT_TRUE (pixelIs (paintToImage (button), 20, 20, palette::text));
    EXPECT_TRUE (pixelIs (paintToImage (button), 3, 20, palette::control));

    button.setLit (true);
    auto lit = paintToImage (button);
    EXPECT_TRUE (pixelIs (lit, 20, 20, green.brighter (0.25f)));
    EXPECT_TRUE (pixelIs (lit, 3, 20, green.withAlpha (0.22f), 6)); // premultiplied storage rounds faint colours
}

TEST (TransportIconButton, RecordGlyphGetsAHaloOnlyFromTheLitFlag)
{
    acestep_ui::TransportIconButton button ("Record", acestep_ui::TransportIconButton::record, palette::record);
    button.setSize (40, 40);
    // Z = 0.27 * 39; the disc has radius 0.82Z (about 8.6 px), the halo 1.25Z (about 13.2 px).
    button.setToggleState (true, juce::dontSendNotification);
    auto toggled = paintToImage (button);
    EXPECT_TRUE (pixelIs (toggled, 20, 20,
                          palette::record.withAlpha (0.22f).overlaidWith (palette::record.withAlpha (0.88f)), 6));
    // Row 31 is about 11 px below the centre, outside the 8.6 px disc but inside the 13.2 px halo.
    // It therefore tells a plain tint from a halo.
    EXPECT_TRUE (pixelIs (toggled, 20, 31, palette::record.withAlpha (0.22f), 6));

    // Toggle state goes off before lit goes on, so the second image shows the effect of the lit
    // flag alone.
    button.setToggleState (false, juce::dontSendNotification);
    button.setLit (true);
    auto lit = paintToImage (button);
    EXPECT_TRUE (pixelIs (lit, 20, 20, palette::record));
    EXPECT_FALSE (pixelIs (lit, 20, 31, palette::record.withAlpha (0.22f), 6));
}

TEST (IconCable, IsAFlatEndedCurveBetweenItsEnds)
{
    auto image = blankImage (40, 20);
    {
        // The inner scope ends the Graphics before the pixels are read.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        acestep_ui::drawIconCable (g, { 5.0f, 5.0f }, { 35.0f, 15.0f });
    }
    EXPECT_FALSE (isTransparent (image, 20, 10)); // the curve's middle
    EXPECT_FALSE (isTransparent (image, 8, 5));   // leaves horizontally
    EXPECT_TRUE (isTransparent (image, 3, 5));    // no round cap beyond the start
    EXPECT_TRUE (isTransparent (image, 20, 3));
}
} // namespace
