#include "app/TolvanApplication.h"

#include "app/MainWindow.h"

#include "app/StartupCommandLine.h"
#include "base/ActivityLog.h"
#include "platform/Platform.h"

#include <iostream>

TolvanApplication::TolvanApplication() = default;
TolvanApplication::~TolvanApplication() = default;

bool TolvanApplication::moreThanOneInstanceAllowed()
{
    // The same lock JUCE's single-instance check takes next; probing it and letting go at once leaves
    // that check to decide.
    juce::InterProcessLock probe ("juceAppLock_" + getApplicationName());
    if (probe.enter (0))
        probe.exit();
    else
        std::cerr << "Tolvan is already running; this start leaves at once and its arguments were not passed on."
                  << std::endl;
    return false;
}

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
