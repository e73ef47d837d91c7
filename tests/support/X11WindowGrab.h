#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pixels of an X window as the X server holds them (0xRRGGBB, row by row), read with XGetImage on a
// connection of its own; empty when the window cannot be read. Kept apart from JUCE's headers, which
// clash with Xlib's macros.
namespace tolvan::test
{
struct WindowPixels
{
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

WindowPixels grabX11Window (unsigned long windowId);

// A text property of an X window (STRING or UTF8_STRING) as the X server holds it; empty when unset.
std::string readX11TextProperty (unsigned long windowId, const char* propertyName);
} // namespace tolvan::test
