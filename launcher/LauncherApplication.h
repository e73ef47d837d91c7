#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The launcher's application object: sets up and starts the AI sidecar and the workstation.
class LauncherApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tolvan Launcher"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }

private:
    class Window;
    std::unique_ptr<juce::DocumentWindow> window;
};
