#pragma once

#include "tests/support/X11WindowGrab.h"

#include <juce_graphics/juce_graphics.h>

namespace tolvan::test
{
// An X window's pixels as the X server holds them (what an OpenGL context really drew there), as an
// image; invalid when the window cannot be read.
inline juce::Image grabWindowImage (unsigned long windowId)
{
    const auto pixels = grabX11Window (windowId);
    if (pixels.width == 0)
        return {};
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000 | pixels.rgb[(size_t) (y * pixels.width + x)]));
    return image;
}
} // namespace tolvan::test
