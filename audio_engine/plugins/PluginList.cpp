/*
 * Keeps an array of plug-in views in step with the "PLUGIN" children of a ValueTree. Edits go to
 * the tree and not to the array: the tree's callbacks run sync(), which rebuilds the array in
 * child order, so undo and redo update it by the same path.
 */
#include "PluginList.h"

#include "PluginCache.h"
#include "../core/Identifiers.h"
#include "../model/Edit.h"
#include "../model/Track.h"

namespace audio_engine
{
PluginList::PluginList (Edit& e, const juce::ValueTree& listState) : edit (e), state (listState)
{
    // The listener reports later changes only, so children already in the tree are read here.
    sync();
    state.addListener (this);
}

PluginList::~PluginList()
{
    state.removeListener (this);
}

int PluginList::indexOf (const Plugin* plugin) const
{
    for (int i = 0; i < plugins.size(); ++i)
        if (plugins.getObjectPointerUnchecked (i) == plugin)
            return i;
    return -1;
}

// Children of other types also count in the tree, so the two indexes can differ: with children X,
// A, B where X is no plug-in, plug-in index 1 (B) gives tree index 2. Out of range gives -1, which
// addChild takes as append.
int PluginList::treeIndexForPluginIndex (int index) const
{
    if (index < 0 || index >= plugins.size())
        return -1;
    return state.indexOf (plugins[index]->state);
}

Plugin* PluginList::insertPlugin (Plugin::Ptr plugin, int index)
{
    if (plugin == nullptr || &plugin->edit != &edit)
        return nullptr;

    auto* um = &edit.getUndoManager();
    auto oldParent = plugin->state.getParent();

    if (oldParent == state)
    {
        int from = state.indexOf (plugin->state);
        int to = treeIndexForPluginIndex (index);
        // Taking the child out shifts later ones down by one. With A B C D, moving A (0) in front
        // of D (3) needs target 2, giving B C A D.
        state.moveChild (from, to < 0 ? state.getNumChildren() - 1 : (to > from ? to - 1 : to), um);
        return plugin.get();
    }

    // A tree node has one parent, so it leaves its old list first, under the same undo manager so
    // that undo can put it back.
    if (oldParent.isValid())
        oldParent.removeChild (plugin->state, um);

    state.addChild (plugin->state, treeIndexForPluginIndex (index), um);
    return plugin.get();
}

Plugin* PluginList::insertPlugin (const juce::ValueTree& pluginState, int index)
{
    if (! pluginState.hasType (IDs::PLUGIN))
        return nullptr;

    // A copy, so the caller's tree keeps its own parent and ID.
    auto copy = pluginState.createCopy();
    auto id = EditItemID::fromProperty (copy, IDs::id);
    if (id.isInvalid() || edit.isItemIDInUse (id))
        {
        copy.setProperty (IDs::id, "0", nullptr);
        EditItemID::remapIDs (copy, edit);
    }

    auto plugin = edit.getPluginCache().getOrCreatePluginFor (copy);
    plugin->restorePluginStateFromValueTree (copy);
    return insertPlugin (plugin, index);
}

bool PluginList::removePlugin (Plugin& plugin)
{
    if (indexOf (&plugin) < 0)
        return false;
    return plugin.deleteFromParent();
}

Track* PluginList::getOwnerTrack() const
{
    if (! state.hasType (IDs::PLUGINS))
        return nullptr;
    return edit.findTrackForID (EditItemID::fromProperty (state.getParent(), IDs::id));
}

void PluginList::sync()
{
    // The old array holds its references while the new one fills, so plug-ins that stay in the
    // list are not released halfway.
    juce::ReferenceCountedArray<Plugin> views;
    for (auto child : state)
        if (child.hasType (IDs::PLUGIN))
            if (auto plugin = edit.getPluginCache().getOrCreatePluginFor (child))
                views.add (plugin);
    plugins.swapWith (views);
}
} // namespace audio_engine
