#pragma once

#include "Plugin.h"

namespace audio_engine
{
// A plug-in whose type nobody registered (or a hosted one not available here): its state is kept
// exactly, so a save loses nothing, and audio and MIDI pass through.
class UnknownPlugin : public Plugin
{
public:
    explicit UnknownPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getPluginType() override { return state[juce::Identifier ("type")].toString(); }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override {}   // buffer and MIDI left as they are
};
} // namespace audio_engine
