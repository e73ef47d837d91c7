#pragma once

#include "audio_engine/core/UIBehaviour.h"

// The engine's hook into the program's user interface. It keeps the address of the facade's
// "allow multiple plug-in windows" flag and reads it each time a plug-in window is made.
class DawUIBehaviour final : public audio_engine::UIBehaviour
{
public:
    explicit DawUIBehaviour (const bool* allowMultiplePluginWindows) : allowMultipleWindows (allowMultiplePluginWindows) {}

    bool allowsMultiplePluginWindows() const { return allowMultipleWindows != nullptr && *allowMultipleWindows; }

private:
    const bool* allowMultipleWindows;
};
