/*
 * Puts a borrowed component into a visible, resizable window with a native title bar. The close
 * button only calls onClose; hiding or deleting the window is left to that callback.
 */
#include "app/DetachableModuleWindow.h"

#include "ui/DarkTitleBar.h"

namespace main_window
{
DetachableModuleWindow::DetachableModuleWindow (const juce::String& title, juce::Component* module,
                                                juce::Point<int> dropPoint, int width, int height,
                                                std::function<void()> closeCallback)
    : juce::DocumentWindow (title, juce::Colour (0xff0c0d10), juce::DocumentWindow::allButtons, true),
      onClose (std::move (closeCallback))
{
    setUsingNativeTitleBar (true);
    // `false` keeps the window from fitting itself to the module; its size comes from boundsFor.
    setContentNonOwned (module, false);
    setResizable (true, true);
    setBounds (boundsFor (dropPoint, width, height));
    setVisible (true);
    applyDarkTitleBar (this);
    toFront (true);
}

DetachableModuleWindow::~DetachableModuleWindow()
{
    onClose = nullptr;
    // The module belongs to the main window: the window only lets go of it.
    clearContentComponent();
}

void DetachableModuleWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

juce::Rectangle<int> DetachableModuleWindow::boundsFor (juce::Point<int> dropPoint, int width, int height)
{
    // For a drop at (500, 30) and a width of 400, x is 300 and y is max (10, 24) = 24.
    return { dropPoint.x - width / 2, juce::jmax (dropPoint.y - 20, 24), width, height };
}
} // namespace main_window
