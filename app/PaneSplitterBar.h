#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace main_window
{
// The bar between two panes of the main window: dragged vertically it resizes them, double-clicked it
// collapses or restores, and dragged out of the window it asks for the pane below to be detached.
class PaneSplitterBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    PaneSplitterBar();
    ~PaneSplitterBar() override;

    std::function<void()> onDragStart;
    // Vertical distance in screen pixels from the press point, down positive.
    std::function<void (int)> onDrag;
    std::function<void()> onDoubleClick;
    // Once per press, when the pointer leaves the window that holds the bar.
    std::function<void (juce::Point<int>)> onDetachRequested;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The press and drag steps by screen position, as the mouse handlers run them.
    void pressAt (int screenY);
    void dragTo (juce::Point<int> screenPosition);

    int dragStartScreenY = 0;
    bool highlighted = false; // drawn as a wide cyan grip
    bool detachFired = false;
};
} // namespace main_window
