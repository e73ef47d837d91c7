/*
 * Helpers that let UI tests draw into memory and check the result without opening a window. A test
 * makes a transparent image, draws into it directly or through a component, and then reads pixels
 * back. Because the image starts transparent, an alpha of 0 means that nothing visible was painted
 * there.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace tolvan::test
{
// A transparent off-screen image to draw into.
inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

// Paints the component (with its look-and-feel) into a transparent image of its size.
inline juce::Image paintToImage (juce::Component& component)
{
    // The component needs its size before this call, since the image takes its width and height
    // from it.
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// Compares alpha and the colour channels separately, each within the tolerance inclusive. Faint
// colours need a wider one: at alpha 56, one stored premultiplied step is about 4.6 levels once
// converted back.
inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    auto near = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

inline bool isTransparent (const juce::Image& image, int x, int y)
{
    // JUCE returns transparent black for coordinates outside the image, so a mistyped point also
    // counts as transparent.
    return image.getPixelAt (x, y).getAlpha() == 0;
}

inline bool imageIsEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! isTransparent (image, x, y))
                return false;
    return true;
}
} // namespace tolvan::test
