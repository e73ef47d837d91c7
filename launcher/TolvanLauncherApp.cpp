/*
 * Runs the launcher's life cycle: initialise installs the signal handling, takes the instance lock
 * and only then builds the window, which shutdown destroys.
 */
#include "launcher/TolvanLauncherApp.h"

#include "launcher/LauncherComponent.h"
#include "platform/Platform.h"
#include "ui/AlreadyRunningNotice.h"
#include "ui/DarkTitleBar.h"

class TolvanLauncherApp::LauncherWindow final : public juce::DocumentWindow
{
public:
    LauncherWindow()
        : DocumentWindow ("Tolvan - Launcher", juce::Colour (0xff0c0d10), DocumentWindow::minimiseButton | DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // The true sizes the window to the component, so getWidth() and getHeight() below already
        // fit it.
        setContentOwned (new LauncherComponent(), true);
        setResizable (false, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

void TolvanLauncherApp::initialise (const juce::String&)
{
    tolvan::platform::quitOnTerminationSignals ([] { juce::JUCEApplicationBase::quit(); });
    darkenWindowsAsTheyTakeFocus();
    // A second instance leaves before any window exists.
    if (instanceLock.acquire() == tolvan::platform::SingleInstanceLock::Outcome::heldElsewhere)
    {
        leaveAsSecondInstance (getApplicationName());
        return;
    }
    window = std::make_unique<LauncherWindow>();
    applyDarkTitleBar (window.get());
}

void TolvanLauncherApp::shutdown()
{
    // The window must go before JUCE shuts down its GUI. For a second instance it is null, and
    // reset does nothing.
    window.reset();
}
