#pragma once

#include "platform/SingleInstanceLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The launcher's application object: one fixed-size window holding the LauncherComponent; one instance
// per user (JUCE's own check would lock one file for every user of the machine).
class TolvanLauncherApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tolvan Launcher"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    class LauncherWindow;

private:
    tolvan::platform::SingleInstanceLock instanceLock { getApplicationName() };
    std::unique_ptr<juce::DocumentWindow> window;
};
