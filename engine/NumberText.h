#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
// The shortest plain decimal form for log texts: 8 gives "8", 6.75 gives "6.75", -0 gives "0"
// (at most six decimals).
juce::String plainNumber (double value);
} // namespace tolvan
