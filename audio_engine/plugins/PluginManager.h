#pragma once

#include "Plugin.h"
#include "../core/EngineLog.h"

#include <functional>
#include <map>

namespace audio_engine
{
// The engine's registry of plug-in types by their "type" name.
class PluginManager
{
public:
    using Factory = std::function<Plugin::Ptr (const PluginCreationInfo&)>;

    explicit PluginManager (const EngineLog& log) : log (log) {}

    // A repeated name is ignored (and logged).
    void registerBuiltInType (const juce::String& type, Factory);

    template <typename PluginType>
    void createBuiltInType()
    {
        registerBuiltInType (PluginType::xmlTypeName,
                             [] (const PluginCreationInfo& info) { return Plugin::Ptr (new PluginType (info)); });
    }

    bool isTypeRegistered (const juce::String& type) const { return factories.count (type) > 0; }
    juce::StringArray getRegisteredTypes() const;

    // Null when nobody registered the type.
    Plugin::Ptr createPlugin (const juce::String& type, const PluginCreationInfo&) const;

private:
    const EngineLog& log;
    std::map<juce::String, Factory> factories;
};
} // namespace audio_engine
