#pragma once

#include "audio_engine/core/UIBehaviour.h"

// The engine's hook into the program's user interface. It keeps the address of the facade's
// "allow multiple plug-in windows" flag and reads it each time a plug-in window is made: in
// single-window mode every other showing window is closed first, otherwise the new window is
// cascaded by the number of windows already showing.
class DawUIBehaviour final : public audio_engine::UIBehaviour
{
public:
    explicit DawUIBehaviour (const bool* allowMultiplePluginWindows) : allowMultipleWindows (allowMultiplePluginWindows) {}

    bool allowsMultiplePluginWindows() const { return allowMultipleWindows != nullptr && *allowMultipleWindows; }

    std::unique_ptr<juce::Component> createPluginWindow (audio_engine::PluginWindowState&) override;

private:
    const bool* allowMultipleWindows;
};
