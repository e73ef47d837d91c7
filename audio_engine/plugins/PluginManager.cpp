/*
 * Maps type names to factory functions and builds a plug-in by calling the factory stored under
 * its name, so a type has to be registered before it can be created.
 */
#include "PluginManager.h"

namespace audio_engine
{
void PluginManager::registerBuiltInType (const juce::String& type, Factory factory)
{
    // Calling an empty std::function throws, so none gets into the map that createPlugin calls
    // from.
    if (type.isEmpty() || factory == nullptr)
        return;

    if (isTypeRegistered (type))
    {
        log.warning ("Plugins", "Plug-in type \"" + type + "\" is already registered; the repeat is ignored");
        return;
    }
    factories[type] = std::move (factory);
}

juce::StringArray PluginManager::getRegisteredTypes() const
{
    juce::StringArray types;
    // The map is ordered by key, so the names come out sorted, not in order of registration.
    for (auto& entry : factories)
        types.add (entry.first);
    return types;
}

Plugin::Ptr PluginManager::createPlugin (const juce::String& type, const PluginCreationInfo& info) const
{
    auto found = factories.find (type);
    if (found == factories.end())
        return {};
    return found->second (info);
}
} // namespace audio_engine
