#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
// The shortest plain decimal form for log texts: 8 gives "8", 6.75 gives "6.75", -0 gives "0"
// (at most six decimals).
juce::String plainNumber (double value);

// The general form with at most six significant digits and no trailing zeros, for percentages in
// menu and log texts: 100 gives "100", 37.5 gives "37.5", 33.333333 gives "33.3333".
juce::String generalNumber (double value);
} // namespace tolvan
