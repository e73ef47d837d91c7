/*
 * Builds the top-level window around a MainComponent, sized from that content and then centred,
 * and routes the close button through the project's closing step, with the application's quit
 * request as the action to run afterwards.
 */
#include "app/MainWindow.h"

#include "app/MainComponent.h"
#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

TolvanApplication::MainWindow::MainWindow (const juce::String& title, const StartupProjectConfig& startup)
    : DocumentWindow (title, acestep_ui::palette::windowBackground, DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    // Before the content: a start-up script runs while the main component is built.
    closeRequestProbe = std::make_unique<WindowCloseRequestProbe> (*this);
    setContentOwned (new MainComponent (startup), true);
    setResizable (true, true);
    setResizeLimits (1024, 600, 10000, 10000);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    applyDarkTitleBar (this);
}

MainComponent& TolvanApplication::MainWindow::getMainComponent() const
{
    // The cast holds because the constructor installs a MainComponent as the content.
    return *static_cast<MainComponent*> (getContentComponent());
}

void TolvanApplication::MainWindow::closeButtonPressed()
{
    getMainComponent().closeProjectThen ([] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
}
