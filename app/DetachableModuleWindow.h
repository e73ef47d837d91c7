#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace main_window
{
// A floating window around one module of the main window. The module is shown, not owned: deleting
// the window leaves it alive, and the owner moves it back into the main window.
class DetachableModuleWindow : public juce::DocumentWindow
{
public:
    // Centred horizontally on dropPoint (screen coordinates) with its top 20 px above it, never higher
    // than 24 px from the top of the screen.
    DetachableModuleWindow (const juce::String& title, juce::Component* module, juce::Point<int> dropPoint, int width,
                            int height, std::function<void()> onClose);
    ~DetachableModuleWindow() override;

    void closeButtonPressed() override;

    static juce::Rectangle<int> boundsFor (juce::Point<int> dropPoint, int width, int height);

    std::function<void()> onClose;
};
} // namespace main_window
