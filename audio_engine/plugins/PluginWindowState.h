#pragma once

#include <juce_core/juce_core.h>

namespace audio_engine
{
// What the engine keeps about a plug-in window. The window itself belongs to the program's
// UIBehaviour; its position lives in the plug-in's "windowX"/"windowY".
class PluginWindowState
{
public:
    virtual ~PluginWindowState() = default;

    bool wasExplicitlyClosed = false;
    juce::Time windowOpenTime;
};
} // namespace audio_engine
