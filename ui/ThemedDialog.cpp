/*
 * Wraps a content component in a native-titled dialog window, shows it modally without blocking
 * and hands back the window.
 */
#include "ui/ThemedDialog.h"

#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

juce::DialogWindow* launchThemedDialog (const juce::String& title, juce::Component* contentToOwn, juce::Component* centreAround,
                                        bool resizable, juce::Colour background)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.content.setOwned (contentToOwn);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;

    auto* window = options.create();
    // No modal callback is attached, so the exit result reaches nobody here; the last argument
    // deletes the window, and its content, on dismissal.
    window->enterModalState (true, nullptr, true);
    applyDarkTitleBar (window);
    return window;
}
