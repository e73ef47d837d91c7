#pragma once

#include "platform/SafeFileWrite.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Checks on painted snapshots, for the tests of components that draw themselves.
namespace tolvan::test
{
// Each of red, green and blue within `tolerance` of the expected colour.
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 4)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    if (diff (actual.getRed(), expected.getRed()) <= tolerance && diff (actual.getGreen(), expected.getGreen()) <= tolerance
        && diff (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not " << expected.toDisplayString (false);
}

// Writes the picture as PNG to the path in the environment variable, when it is set, for a look.
inline void keepSnapshot (const juce::Image& image, const char* pathVariable)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (pathVariable, {});
    if (path.isEmpty())
        return;
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    EXPECT_TRUE (tolvan::writeFileSafely (juce::File (path), png.getData(), png.getDataSize()).wasOk());
}
} // namespace tolvan::test
