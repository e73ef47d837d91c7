/*
 * Turns mouse presses and drags on the bar into callbacks and leaves the resizing to its owner. A
 * press records the start position and rearms detaching; later drag steps report their distance
 * from that press until one leaves the window and asks for a detach, after which the rest of the
 * drag is ignored.
 */
#include "app/PaneSplitterBar.h"

namespace main_window
{
PaneSplitterBar::PaneSplitterBar()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTooltip ("Drag vertically to resize, double-click to collapse/restore, or drag outside window to detach");
}

PaneSplitterBar::~PaneSplitterBar() = default;

void PaneSplitterBar::mouseDown (const juce::MouseEvent& e)
{
    // Screen coordinates stay valid while the bar itself moves under the pointer during a resize.
    pressAt (e.getScreenY());
}

void PaneSplitterBar::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.getScreenPosition());
}

void PaneSplitterBar::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void PaneSplitterBar::pressAt (int screenY)
{
    dragStartScreenY = screenY;
    detachFired = false;
    if (onDragStart)
        onDragStart();
}

void PaneSplitterBar::dragTo (juce::Point<int> screenPosition)
{
    if (detachFired)
        return;

    // Without a detach handler, a drag beyond the window goes on resizing.
    if (onDetachRequested)
    {
        const auto windowArea = getTopLevelComponent()->getScreenBounds();
        if (! windowArea.contains (screenPosition))
        {
            detachFired = true;
            onDetachRequested (screenPosition);
            return;
        }
    }

    // A press at 600 dragged to 560 reports -40.
    if (onDrag)
        onDrag (screenPosition.y - dragStartScreenY);
}

void PaneSplitterBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0d10));

    if (getWidth() > 0)
    {
        g.setColour (juce::Colour (0xb2262a35));
        g.fillRect (0, 0, getWidth(), 1);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    const int gripWidth = highlighted ? 52 : 38;
    g.setColour (highlighted ? juce::Colour (0xff22d3ee) : juce::Colour (0xff3b4254));
    g.fillRoundedRectangle ((float) ((getWidth() - gripWidth) / 2), (float) getHeight() / 2.0f - 1.0f, (float) gripWidth, 3.0f, 1.5f);
}
} // namespace main_window
