#include "app/TolvanApplication.h"

#include "app/MainWindow.h"

#include "app/StartupCommandLine.h"
#include "base/ActivityLog.h"
#include "platform/Platform.h"

TolvanApplication::TolvanApplication() = default;
TolvanApplication::~TolvanApplication() = default;

void TolvanApplication::initialise (const juce::String& commandLine)
{
    tolvan::platform::quitOnTerminationSignals ([] { juce::JUCEApplicationBase::quit(); });
    ActivityLog::getInstance().info ("Engine", "Tolvan " + getApplicationVersion() + " started");

    const auto options = StartupCommandLine::parse (commandLine, juce::File::getCurrentWorkingDirectory());
    if (const auto config = options.configForImmediateMainWindow())
    {
        createMainWindow (*config);
        return;
    }

    // Without a project named on the command line the main window opens on the untitled project; a
    // named script still runs there, or is reported missing.
    StartupProjectConfig untitled;
    untitled.scriptFile = options.scriptFile;
    createMainWindow (untitled);
}

void TolvanApplication::createMainWindow (const StartupProjectConfig& config)
{
    auto previous = std::move (mainWindow);
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), config);
    previous.reset();
}

void TolvanApplication::shutdown()
{
    mainWindow.reset();
}
