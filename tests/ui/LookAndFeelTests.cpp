/*
 * Calls the look-and-feel's drawing methods and checks the pixels they leave. Buttons and toggles
 * are painted as components with the fixture's look-and-feel attached, while scrollbars, menus and
 * sliders are drawn by calling the method directly on a blank image. The sampled coordinates
 * follow from the sizes passed in and the insets used in the drawing code, so changing an inset or
 * a minimum size there means working out these points again.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/AceStepLookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using namespace tolvan::test;
namespace palette = acestep_ui::palette;

// Gives each test its own look-and-feel, built by the constructor that fills the colour table. It
// is a fixture member, so it outlives the components declared inside a test body.
class LookAndFeelTest : public ::testing::Test
{
protected:
    acestep_ui::AceStepLookAndFeel laf;
};

TEST_F (LookAndFeelTest, SetsThePaletteOnTheColourIds)
{
    const std::vector<std::pair<int, juce::Colour>> table = {
        { juce::ResizableWindow::backgroundColourId, palette::windowBackground },
        { juce::TextButton::buttonColourId, palette::control },
        { juce::TextButton::buttonOnColourId, palette::accentDark },
        { juce::ToggleButton::tickColourId, palette::accent },
        { juce::ComboBox::arrowColourId, palette::muted },
        { juce::PopupMenu::backgroundColourId, palette::panel },
        { juce::PopupMenu::highlightedBackgroundColourId, palette::hover },
        { juce::TextEditor::highlightColourId, juce::Colour (0x4722d3ee) },
        { juce::TooltipWindow::outlineColourId, palette::outlineStrong },
        { juce::ScrollBar::trackColourId, juce::Colour (0x00000000) },
    };
    // The loop reports the failing id in hex, the form in which JUCE declares its colour ids.
    for (const auto& [id, colour] : table)
        EXPECT_EQ (laf.findColour (id), colour) << "colour id " << std::hex << id;
}

TEST_F (LookAndFeelTest, UsesTheInstalledUiFontFamily)
{
    // juce::Font (12.0f) carries the default sans-serif placeholder, so the answer comes from the
    // family name set in the constructor. The check also needs that family to be installed on the
    // machine running it.
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f))->getName(), "DejaVu Sans");
    EXPECT_EQ (laf.getDefaultScrollbarWidth(), 8);
}

TEST_F (LookAndFeelTest, ShortScrollbarThumbIsStillFourteenPixelsLong)
{
    juce::ScrollBar bar (true);
    auto image = blankImage (8, 60);
    {
        juce::Graphics g (image);
        laf.drawScrollbar (g, bar, 0, 0, 8, 60, true, 20, 10, false, true);
    }
    // Thumb from y 21 to 35 (14 px), pressed: accent at 0.9.
    EXPECT_TRUE (pixelIs (image, 4, 28, palette::accent.withAlpha (0.9f)));
    // A thumb of size 10 without the minimum would be 8 px long and end at y 29, so a painted
    // pixel at y 33 shows that the minimum length applies.
    EXPECT_FALSE (isTransparent (image, 4, 33));
    EXPECT_TRUE (isTransparent (image, 4, 37));
    EXPECT_TRUE (isTransparent (image, 4, 19));

    auto empty = blankImage (8, 60);
    {
        juce::Graphics g (empty);
        // A thumb size of 0 means there is nothing to scroll, and the method returns before
        // painting.
        laf.drawScrollbar (g, bar, 0, 0, 8, 60, true, 20, 0, false, false);
    }
    EXPECT_TRUE (imageIsEmpty (empty));
}

TEST_F (LookAndFeelTest, TextButtonConnectedOnBothSidesHasSquareCornersAndAWideSheen)
{
    juce::TextButton button;
    button.setLookAndFeel (&laf);
    button.setSize (60, 24);

    auto rounded = paintToImage (button);
    EXPECT_TRUE (isTransparent (rounded, 0, 0));
    EXPECT_TRUE (pixelIs (rounded, 30, 12, palette::control));

    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    auto square = paintToImage (button);
    EXPECT_FALSE (isTransparent (square, 0, 0));
    const auto sheen = palette::control.overlaidWith (juce::Colours::white.withAlpha (0.05f));
    // With both sides connected the sheen runs from x 1.5 to 58.5 in row 1, so it covers pixels 2
    // and 57 completely. On an unconnected button it runs from 4.35 to 55.65 and would miss both.
    EXPECT_TRUE (pixelIs (square, 2, 1, sheen));
    EXPECT_TRUE (pixelIs (square, 57, 1, sheen));

    // Detaches the button while the look-and-feel still exists.
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, TextButtonThatIsOnUsesTheDarkAccent)
{
    juce::TextButton button;
    button.setLookAndFeel (&laf);
    button.setSize (60, 24);
    button.setToggleState (true, juce::dontSendNotification);
    // The button has no text, and row 12 is below the sheen in row 1, so the centre pixel shows
    // the plain fill.
    EXPECT_TRUE (pixelIs (paintToImage (button), 30, 12, palette::accentDark));
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, TenPixelHighToggleDrawsAFourPixelBox)
{
    juce::ToggleButton toggle;
    toggle.setLookAndFeel (&laf);
    toggle.setSize (30, 10);
    auto image = paintToImage (toggle);
    // Box from (3, 3) to (7, 7).
    EXPECT_FALSE (isTransparent (image, 5, 5));
    // The 1.1 px outline reaches about 0.55 px beyond the box, to 2.45 and 7.55, so the four
    // pixels checked here stay clear.
    EXPECT_TRUE (isTransparent (image, 1, 5));
    EXPECT_TRUE (isTransparent (image, 9, 5));
    EXPECT_TRUE (isTransparent (image, 5, 1));
    EXPECT_TRUE (isTransparent (image, 5, 8));
    toggle.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, NarrowPopupMenuDrawsNoSeparator)
{
    auto image = blankImage (20, 12);
    {
        juce::Graphics g (image);
        // The separator is inset by 10 px on both sides, which leaves a 20 px wide item with no
        // room for a line.
        laf.drawPopupMenuItem (g, { 0, 0, 20, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_TRUE (imageIsEmpty (image));

    auto wide = blankImage (60, 12);
    {
        juce::Graphics g (wide);
        laf.drawPopupMenuItem (g, { 0, 0, 60, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    // At width 60 the line runs from x 10 to 50 in row 6, so pixels 5 and 55 fall in the insets.
    EXPECT_TRUE (pixelIs (wide, 30, 6, palette::outline));
    EXPECT_TRUE (isTransparent (wide, 5, 6));
    EXPECT_TRUE (isTransparent (wide, 55, 6));
}

TEST_F (LookAndFeelTest, HighlightedPopupItemIsFilledWithHover)
{
    auto image = blankImage (120, 22);
    {
        juce::Graphics g (image);
        laf.drawPopupMenuItem (g, { 0, 0, 120, 22 }, false, true, true, false, false, {}, {}, nullptr, nullptr);
    }
    // The highlight is inset by 4 px at the sides and 1 px above and below, so it spans x 4 to 116
    // and leaves pixel 2 untouched.
    EXPECT_TRUE (pixelIs (image, 60, 11, palette::hover));
    EXPECT_TRUE (isTransparent (image, 2, 11));
}

TEST_F (LookAndFeelTest, MenuBarHasAnOutlineAlongItsBottomRow)
{
    juce::MenuBarComponent bar;
    auto image = blankImage (80, 24);
    {
        juce::Graphics g (image);
        laf.drawMenuBarBackground (g, 80, 24, false, bar);
    }
    EXPECT_TRUE (pixelIs (image, 40, 10, palette::windowBackground));
    EXPECT_TRUE (pixelIs (image, 0, 23, palette::outline));
    EXPECT_TRUE (pixelIs (image, 79, 23, palette::outline));
}

TEST_F (LookAndFeelTest, PopupMenuBackgroundIsPanel)
{
    auto image = blankImage (100, 60);
    {
        juce::Graphics g (image);
        laf.drawPopupMenuBackground (g, 100, 60);
    }
    EXPECT_TRUE (pixelIs (image, 50, 30, palette::panel));
    // The background has 6 px rounded corners, so the corner pixel stays transparent.
    EXPECT_TRUE (isTransparent (image, 0, 0));
}

TEST_F (LookAndFeelTest, RotarySliderDrawsAValueArcOnlyAboveTheThreshold)
{
    juce::Slider slider;
    const float start = juce::MathConstants<float>::pi * 1.2f;
    const float end = juce::MathConstants<float>::pi * 2.8f;
    // Counts bright blue-green pixels over an opaque background. The pointer is drawn at any
    // proportion, so the count at 0 is the baseline that the arc has to exceed.
    auto countAccentPixels = [&] (float proportion)
    {
        auto image = blankImage (100, 100);
        {
            juce::Graphics g (image);
            g.fillAll (palette::windowBackground);
            laf.drawRotarySlider (g, 0, 0, 100, 100, proportion, start, end, slider);
        }
        int count = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (image.getPixelAt (x, y).getBlue() > 0xc0 && image.getPixelAt (x, y).getGreen() > 0xa0)
                    ++count;
        return count;
    };

    const int pointerOnly = countAccentPixels (0.0f);
    EXPECT_GT (pointerOnly, 0);
    // At 0.002 the arc is a short dot at its start, drawn twice (halo and line) with round ends.
    EXPECT_GT (countAccentPixels (0.002f), pointerOnly);
    // The sweep is 1.6 pi and the radius 43 px, so half the range gives an arc of about 108 px,
    // against roughly 0.4 px at 0.002.
    EXPECT_GT (countAccentPixels (0.5f), countAccentPixels (0.002f) + 50);
}

TEST_F (LookAndFeelTest, HorizontalSliderFillsAccentUpToThePosition)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    auto image = blankImage (108, 20);
    {
        juce::Graphics g (image);
        laf.drawLinearSlider (g, 0, 0, 108, 20, 80.0f, 4.0f, 104.0f, juce::Slider::LinearHorizontal, slider);
    }
    // The track runs from x 4 to 104 and the thumb sits at 80. Pixel 40 is in the filled part, and
    // pixel 95 lies beyond the 12 px disc around the thumb, which ends at 86.
    EXPECT_TRUE (pixelIs (image, 40, 10, palette::windowBackground.overlaidWith (palette::accent.withAlpha (0.85f)), 4));
    EXPECT_TRUE (pixelIs (image, 95, 10, palette::windowBackground, 4));
    EXPECT_TRUE (pixelIs (image, 80, 10, juce::Colours::white, 4));
}
} // namespace
