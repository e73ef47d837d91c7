#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Geometry of the analyzer's modular page: eight layouts of up to four slots.
namespace tolvan
{
constexpr int analyzerLayoutCount = 8;
constexpr int analyzerMaxSlots = 4;

// The layouts' names in menu order (box item id = index + 1).
juce::StringArray analyzerLayoutNames();

// Slots a layout shows: 4, 3, 3, 4, 2, 2, 4, 1; an index outside 0..7 counts as layout 0.
int slotCountForLayout (int layout) noexcept;

// The slot rectangles of a layout inside area, 4 pixels apart; those beyond the layout's slot count,
// and all four when the area is narrower or lower than 20 pixels, are empty.
std::array<juce::Rectangle<int>, analyzerMaxSlots> computeSlotBounds (juce::Rectangle<int> area, int layout);
} // namespace tolvan
