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

    TolvanApplication();
    ~TolvanApplication() override;

    const juce::String getApplicationName() override { return "Tolvan"; }
    const juce::String getApplicationVersion() override { return TOLVAN_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void createMainWindow (const StartupProjectConfig&);

private:
    std::unique_ptr<MainWindow> mainWindow;
};
