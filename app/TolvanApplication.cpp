#include "app/TolvanApplication.h"

#include "app/MainWindow.h"
#include "app/ProjectStartupWindow.h"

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

    // A named project that is not there is said, not silently replaced by the start-up choice.
    juce::String missing;
    for (const auto& [option, file] : { std::pair<const char*, juce::File> { "--project", options.projectFile },
                                        std::pair<const char*, juce::File> { "--script", options.scriptFile } })
        if (file != juce::File() && ! file.existsAsFile())
        {
            ActivityLog::getInstance().warn ("Project", juce::String (option) + " names no existing file: " + file.getFullPathName());
            missing << (missing.isEmpty() ? "" : "\n") << option << " " << file.getFullPathName();
        }

    showStartupWindow();

    if (missing.isNotEmpty())
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("File Not Found")
                                          .withMessage ("No such file, so nothing was opened:\n" + missing)
                                          .withButton ("OK")
                                          .withAssociatedComponent (startupWindow.get()),
                                      nullptr);
}

void TolvanApplication::showStartupWindow()
{
    startupWindow = std::make_unique<ProjectStartupWindow> (
        [this] (const StartupProjectConfig& chosen)
        {
            // Posted: the report comes from inside a control of the window about to be destroyed.
            juce::MessageManager::callAsync ([this, config = chosen]
            {
                if (startupWindow == nullptr)
                    return;
                startupWindow.reset();
                createMainWindow (config);
            });
        },
        [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
}

void TolvanApplication::createMainWindow (const StartupProjectConfig& config)
{
    auto previous = std::move (mainWindow);
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), config);
    previous.reset();
}

void TolvanApplication::shutdown()
{
    startupWindow.reset();
    mainWindow.reset();
}
