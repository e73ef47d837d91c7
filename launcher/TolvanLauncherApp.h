#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The launcher's application object: one fixed-size window holding the LauncherComponent.
class TolvanLauncherApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tolvan Launcher"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    class LauncherWindow;

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
