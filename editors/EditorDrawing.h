#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Small drawing helpers shared by the editors' paint code.
namespace editors
{
inline juce::Colour argb (juce::uint32 value) { return juce::Colour (value); }
inline juce::Font plain (float size) { return juce::Font (size); }
inline juce::Font bold (float size) { return juce::Font (size, juce::Font::bold); }

// Text is laid out before it is clipped, so text outside the region being repainted is skipped first:
// narrow playhead strips must not pay for every label of the view.
inline void drawLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification = juce::Justification::centredLeft)
{
    if (g.clipRegionIntersects (area))
        g.drawText (text, area, justification, true);
}

// The header drag of a pane: once the drag is longer than 14 px and the pointer has left the top-level
// window, asks for the pane to be detached there. True when it asked (once per gesture).
inline bool requestDetachWhenOutside (juce::Component& pane, const juce::MouseEvent& e,
                                      const std::function<void (juce::Point<int>)>& onDetachRequested)
{
    if (e.getDistanceFromDragStart() <= 14 || ! onDetachRequested)
        return false;
    const auto screen = e.getScreenPosition();
    auto* top = pane.getTopLevelComponent();
    if (top == nullptr || top->getScreenBounds().contains (screen))
        return false;
    onDetachRequested (screen);
    return true;
}
} // namespace editors
