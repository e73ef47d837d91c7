#pragma once

#include "Plugin.h"

namespace audio_engine
{
// The plug-ins of one "PLUGINS" (a track) or "MASTERPLUGINS" element, in processing order.
class PluginList : private juce::ValueTree::Listener
{
public:
    PluginList (Edit&, const juce::ValueTree& listState);
    ~PluginList() override;

    Edit& edit;
    juce::ValueTree state;

    int size() const { return plugins.size(); }
    Plugin* operator[] (int index) const { return plugins[index].get(); }
    const juce::ReferenceCountedArray<Plugin>& getPlugins() const { return plugins; }
    int indexOf (const Plugin*) const;

    // -1 or past the end = append. A plug-in already in a list is moved. Undoable. Returns the view.
    Plugin* insertPlugin (Plugin::Ptr, int index);
    // Adds a copied "PLUGIN" state (remapped when its id is missing or in use) and returns its view.
    Plugin* insertPlugin (const juce::ValueTree& pluginState, int index);
    bool removePlugin (Plugin&);

    Track* getOwnerTrack() const;   // null for the master list

private:
    juce::ReferenceCountedArray<Plugin> plugins;

    void sync();
    int treeIndexForPluginIndex (int index) const;

    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&) override { if (p == state) sync(); }
    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int) override { if (p == state) sync(); }
    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override { if (p == state) sync(); }
};
} // namespace audio_engine
