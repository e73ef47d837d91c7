#pragma once

#include "app/StartupProjectConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The workstation's application object: one instance at a time (a second start leaves at once and the
// running one ignores its command line), one main window.
class TolvanApplication final : public juce::JUCEApplication
{
public:
    class MainWindow;
    class ProjectStartupWindow;

    TolvanApplication();
    ~TolvanApplication() override;

    const juce::String getApplicationName() override { return "Tolvan"; }
    const juce::String getApplicationVersion() override { return TOLVAN_VERSION_STRING; }
    // JUCE asks this just before it looks for a running instance; a second start says on stderr why it
    // leaves, since Linux has no channel to hand its arguments to the running one.
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void createMainWindow (const StartupProjectConfig&);
    // Asks what to open first; the choice is handed to a new main window once this window is gone.
    void showStartupWindow();

    ProjectStartupWindow* getStartupWindow() const noexcept { return startupWindow.get(); }

private:
    std::unique_ptr<ProjectStartupWindow> startupWindow;
    std::unique_ptr<MainWindow> mainWindow;
};
