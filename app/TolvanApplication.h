#pragma once

#include "app/StartupProjectConfig.h"
#include "platform/SingleInstanceLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The workstation's application object: one instance per user at a time (a second start says so and
// leaves with exit code 1; the running one never sees its command line), one main window.
class TolvanApplication final : public juce::JUCEApplication
{
public:
    class MainWindow;
    class ProjectStartupWindow;

    TolvanApplication();
    ~TolvanApplication() override;

    const juce::String getApplicationName() override { return "Tolvan"; }
    const juce::String getApplicationVersion() override { return TOLVAN_VERSION_STRING; }
    // JUCE's own check would lock one file for every user of the machine; the per-user lock taken in
    // initialise replaces it.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void createMainWindow (const StartupProjectConfig&);
    // Asks what to open first; the choice is handed to a new main window once this window is gone.
    void showStartupWindow();

    ProjectStartupWindow* getStartupWindow() const noexcept { return startupWindow.get(); }

private:
    tolvan::platform::SingleInstanceLock instanceLock { tolvan::platform::workstationInstanceName };
    std::unique_ptr<ProjectStartupWindow> startupWindow;
    std::unique_ptr<MainWindow> mainWindow;
};
