#include "app/TolvanApplication.h"

#include "app/MainWindow.h"
#include "app/ProjectStartupWindow.h"

#include "app/StartupCommandLine.h"
#include "base/ActivityLog.h"
#include "platform/Platform.h"
#include "ui/AlreadyRunningNotice.h"
#include "ui/DarkTitleBar.h"

#include <iostream>

#include <unistd.h>

namespace
{
bool namesMissingFile (const juce::File& file)
{
    return file != juce::File() && ! file.existsAsFile();
}

// In the log and on standard error, so a script that started the program sees it too.
void reportMissingFile (const char* option, const juce::File& file, const juce::String& consequence)
{
    const auto text = juce::String (option) + " names no existing file: " + file.getFullPathName() + consequence;
    ActivityLog::getInstance().warn ("Project", text);
    std::cerr << text << std::endl;
}
} // namespace

TolvanApplication::TolvanApplication()
{
    // The launcher sends standard output to the install's log file: it gets every entry the console shows.
    ActivityLog::getInstance().echoTo (STDOUT_FILENO);
}

TolvanApplication::~TolvanApplication() = default;

void TolvanApplication::initialise (const juce::String& commandLine)
{
    tolvan::platform::quitOnTerminationSignals ([] { juce::JUCEApplicationBase::quit(); });
    darkenWindowsAsTheyTakeFocus();

    const auto instance = instanceLock.acquire();
    if (instance == tolvan::platform::SingleInstanceLock::Outcome::heldElsewhere)
    {
        leaveAsSecondInstance (getApplicationName());
        return;
    }

    ActivityLog::getInstance().info ("Engine", "Tolvan " + getApplicationVersion() + " started");
    if (instance == tolvan::platform::SingleInstanceLock::Outcome::unavailable)
        ActivityLog::getInstance().warn ("Engine", "The single-instance lock could not be taken in the user's private folder:"
                                                   " a second Tolvan of this user would not be stopped.");

    const auto options = StartupCommandLine::parse (commandLine, juce::File::getCurrentWorkingDirectory());
    if (const auto config = options.configForImmediateMainWindow())
    {
        // The script runs on the untitled project then; the project the user named is said to be missing.
        if (namesMissingFile (options.projectFile))
            reportMissingFile ("--project", options.projectFile, "; the script runs on the untitled project");
        createMainWindow (*config);
        return;
    }

    // A named project that is not there is said, not silently replaced by the start-up choice.
    juce::String missing;
    for (const auto& [option, file] : { std::pair<const char*, juce::File> { "--project", options.projectFile },
                                        std::pair<const char*, juce::File> { "--script", options.scriptFile } })
        if (namesMissingFile (file))
        {
            reportMissingFile (option, file, {});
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
