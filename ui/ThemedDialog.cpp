#include "ui/ThemedDialog.h"

#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

void launchThemedDialog (const juce::String& title, juce::Component* contentToOwn, juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = acestep_ui::palette::windowBackground;
    options.content.setOwned (contentToOwn);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    auto* window = options.create();
    window->enterModalState (true, nullptr, true);
    applyDarkTitleBar (window);
}
