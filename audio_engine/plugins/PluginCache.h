#pragma once

#include "Plugin.h"

namespace juce { class PluginDescription; }

namespace audio_engine
{
// Makes the plug-in views of one edit: fresh ones by type, and views of existing states.
class PluginCache
{
public:
    explicit PluginCache (Edit& edit) : edit (edit) {}

    // A fresh "PLUGIN" state with "type" and "id", not yet in any list; null for an unregistered type.
    Plugin::Ptr createNewPlugin (const juce::String& type);
    // For "vst": a state carrying the description, null when the plug-in cannot be loaded; any other
    // type ignores the description. (Defined with the external hosting in ExternalPlugin.cpp.)
    Plugin::Ptr createNewPlugin (const juce::String& type, const juce::PluginDescription&);

    // The live view of the state, or a new one; an unregistered type gives an UnknownPlugin that
    // keeps the state as it is.
    Plugin::Ptr getOrCreatePluginFor (const juce::ValueTree& pluginState);

private:
    Edit& edit;

    // "PLUGIN" with "type" and a fresh "id"; the caller adds what the type needs before creating.
    juce::ValueTree newPluginState (const juce::String& type) const;
    Plugin::Ptr createFromState (const juce::String& type, const juce::ValueTree& state) const;
};
} // namespace audio_engine
