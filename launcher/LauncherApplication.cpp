/*
 * Opens the launcher's window at start-up, turns termination signals and the window's close button
 * into application quits, and destroys the window at shutdown.
 */
#include "launcher/LauncherApplication.h"

#include "platform/Platform.h"

class LauncherApplication::Window final : public juce::DocumentWindow
{
public:
    explicit Window (const juce::String& title)
        : DocumentWindow (title, juce::Colour (0xff0c0d10), DocumentWindow::closeButton | DocumentWindow::minimiseButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new juce::Component(), false);
        centreWithSize (720, 520);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

const juce::String LauncherApplication::getApplicationVersion()
{
    return TOLVAN_VERSION_STRING;
}

void LauncherApplication::initialise (const juce::String&)
{
    tolvan::platform::quitOnTerminationSignals ([] { juce::JUCEApplicationBase::quit(); });
    window = std::make_unique<Window> (getApplicationName());
}

void LauncherApplication::shutdown()
{
    // Released here because a JUCE window has to go before the GUI system is torn down; waiting
    // for this object's destructor would be too late.
    window.reset();
}
