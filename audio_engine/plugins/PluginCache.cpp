/*
 * Turns plug-in type names and "PLUGIN" state trees into Plugin objects, built by the engine's
 * plug-in manager. A new plug-in gets a newly made state with its own item ID. An existing state
 * is first looked up by ID in the edit's item index, so asking again for the same state can give
 * back the plug-in that already shows it.
 */
#include "PluginCache.h"

#include "PluginManager.h"
#include "UnknownPlugin.h"
#include "../core/Engine.h"
#include "../core/Identifiers.h"
#include "../model/Edit.h"

namespace audio_engine
{
juce::ValueTree PluginCache::newPluginState (const juce::String& type) const
{
    juce::ValueTree pluginState (IDs::PLUGIN);
    pluginState.setProperty (IDs::type, type, nullptr);
    pluginState.setProperty (IDs::id, edit.createNewItemID().toVar(), nullptr);
    return pluginState;
}

Plugin::Ptr PluginCache::createFromState (const juce::String& type, const juce::ValueTree& pluginState) const
{
    return edit.engine.getPluginManager().createPlugin (type, { edit, pluginState, true });
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::String& type)
{
    // Checked before the state is built, so an unknown type uses up no item ID.
    if (! edit.engine.getPluginManager().isTypeRegistered (type))
        return {};
    return createFromState (type, newPluginState (type));
}

Plugin::Ptr PluginCache::getOrCreatePluginFor (const juce::ValueTree& pluginState)
{
    auto id = EditItemID::fromProperty (pluginState, IDs::id);
    auto& known = edit.getItemIndex()->plugins;
    // ValueTree equality means the same underlying node, not equal contents, so a copy that still
    // carries the original's ID does not get the original's plug-in.
    if (auto found = known.find (id); found != known.end() && found->second->state == pluginState)
        return found->second;

    auto type = pluginState[IDs::type].toString();
    PluginCreationInfo info { edit, pluginState, false };
    auto plugin = edit.engine.getPluginManager().createPlugin (type, info);
    if (plugin == nullptr)
        plugin = new UnknownPlugin (info);
    plugin->restorePluginStateFromValueTree (pluginState);
    return plugin;
}
} // namespace audio_engine
