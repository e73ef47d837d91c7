#include "app/TolvanApplication.h"

#include "app/ActivityLog.h"
#include "platform/Platform.h"

const juce::String TolvanApplication::getApplicationVersion()
{
    return TOLVAN_VERSION_STRING;
}

void TolvanApplication::initialise (const juce::String&)
{
    tolvan::platform::quitOnTerminationSignals ([] { juce::JUCEApplicationBase::quit(); });
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    ActivityLog::getInstance().info ("Engine", "Tolvan " + getApplicationVersion() + " started");
}

void TolvanApplication::shutdown()
{
    mainWindow.reset();
}
