/*
 * Builds JUCE mouse events and calls a component's handlers directly, so no hit test or native
 * window takes part and the coordinates are the target's own. A press or double click stores its
 * position, and later drags report it as the place where the button went down.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan::test
{
// Synthetic pointer events handed straight to a component, as the GUI tests drive gestures. The press
// position is kept, since JUCE reports it with every drag that follows.
class SyntheticPointer
{
public:
    static juce::ModifierKeys left (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }
    static juce::ModifierKeys right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }
    // Keyboard modifiers survive: left (shiftModifier) becomes shift alone.
    static juce::ModifierKeys released (juce::ModifierKeys mods)
    {
        return juce::ModifierKeys (mods.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers);
    }

    juce::MouseEvent event (juce::Component& target, int x, int y, juce::ModifierKeys mods, int clicks = 1,
                            bool dragged = false) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y }, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                                 pressPoint.toFloat(), now, clicks, dragged);
    }

    void press (juce::Component& target, int x, int y, juce::ModifierKeys mods = left())
    {
        // Set before event() runs, as event() reads it. After a press at (10, 10), a drag to (30,
        // 10) reports an offset of 20 across.
        pressPoint = { x, y };
        target.mouseDown (event (target, x, y, mods));
    }

    void drag (juce::Component& target, int x, int y, juce::ModifierKeys mods = left())
    {
        target.mouseDrag (event (target, x, y, mods, 1, true));
    }

    void doubleClick (juce::Component& target, int x, int y)
    {
        pressPoint = { x, y };
        // Only the double-click handler runs, with no mouseDown before it.
        target.mouseDoubleClick (event (target, x, y, left(), 2));
    }

protected:
    juce::Point<int> pressPoint;
};
} // namespace tolvan::test
