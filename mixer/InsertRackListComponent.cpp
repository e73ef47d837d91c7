/*
 * Shows and edits the insert chain of one track, or of the master when built without a track.
 * rebuildRows makes the rows from the list that findPluginList looks up. A click on a row opens a
 * plug-in window or a menu; the menu's result travels through a handler to handleSlotResult or
 * handleAddResult, which change the chain, rebuild the rows and call onChanged. The rows are a
 * snapshot, so a change made to the chain elsewhere needs a rebuildRows call to show.
 */
#include "mixer/InsertRackListComponent.h"

#include "base/ActivityLog.h"
#include "audio_engine/plugins/AuxPlugins.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"
#include "mixer/PluginTypeMenus.h"

using namespace audio_engine;

namespace
{
constexpr int rowHeight = 20;
// The ids start at 1 because a JUCE popup menu reports 0 when it is dismissed.
enum SlotMenuId
{
    openUi = 1,
    toggleBypass = 2,
    moveUp = 3,
    moveDown = 4,
    removePlugin = 6
};
} // namespace

InsertRackListComponent::InsertRackListComponent (DawEngine& e, Track* t)
    : engine (e), track (t), trackId (t != nullptr ? t->itemID : EditItemID())
{
    rebuildRows();
}

InsertRackListComponent::~InsertRackListComponent() = default;

PluginList* InsertRackListComponent::findPluginList() const
{
    if (engine.edit == nullptr)
        return nullptr;
    // An invalid id comes from construction without a track and selects the master chain. A valid
    // id whose track cannot be found gives null instead, so an edit meant for a deleted track does
    // not land on the master.
    if (! trackId.isValid())
        return &engine.edit->getMasterPluginList();
    auto* found = engine.edit->findTrackForID (trackId);
    return found != nullptr ? &found->getPluginList() : nullptr;
}

// Decides which members of the list get no row. Null counts as hidden, so a row without a plug-in
// can only be the "+ Insert" row that rebuildRows appends.
bool InsertRackListComponent::isHiddenPlugin (Plugin* plugin) const
{
    if (plugin == nullptr || dynamic_cast<VolumeAndPanPlugin*> (plugin) != nullptr || dynamic_cast<LevelMeterPlugin*> (plugin) != nullptr
        || dynamic_cast<AuxSendPlugin*> (plugin) != nullptr || dynamic_cast<AuxReturnPlugin*> (plugin) != nullptr
        || dynamic_cast<DoublePrecisionMixBusPlugin*> (plugin) != nullptr)
        return true;

    // The instrument has no type of its own to test for, so it is recognised by comparing with the
    // engine's answer. For the master the track is null, the cast gives null and this check is
    // skipped.
    if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
        return plugin == engine.getInstrumentPlugin (*audioTrack);
    return false;
}

Plugin* InsertRackListComponent::getPluginOfRow (int row) const
{
    // OwnedArray returns null for an index out of range, so a bad row number and the "+ Insert"
    // row both give null.
    auto* slot = rows[row];
    return slot != nullptr ? slot->plugin.get() : nullptr;
}

void InsertRackListComponent::rebuildRows()
{
    // Deletes the old rows and with them their references to the plug-ins.
    rows.clear();
    if (auto* list = findPluginList())
        for (auto* plugin : list->getPlugins())
            if (! isHiddenPlugin (plugin))
                addAndMakeVisible (rows.add (new SlotRow (*this, plugin)));
    // Outside the list check, so the "+ Insert" row is there even when no list was found.
    addAndMakeVisible (rows.add (new SlotRow (*this, nullptr)));

    // Three inserts and the empty row make 20 * 4 + 4 = 84 pixels, which leaves 2 above and 2
    // below the rows.
    setSize (juce::jmax (getWidth(), 96), juce::jmax (rowHeight * rows.size() + 4, 20));
    // setSize calls resized only when the size changes; without this call, new rows in a rack of
    // the same size would have no bounds.
    resized();
    repaint();
}

int InsertRackListComponent::getInsertPosition() const
{
    auto* list = findPluginList();
    if (list == nullptr)
        return -1;
    // Searches from the end so that the last fader decides. With that fader at index 3 the answer
    // is 3 pre-fader and 4 post-fader.
    for (int i = list->size(); --i >= 0;)
        if (dynamic_cast<VolumeAndPanPlugin*> ((*list)[i]) != nullptr)
            return i + (postFader ? 1 : 0);
    return -1;
}

void InsertRackListComponent::resized()
{
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, 2 + rowHeight * i, juce::jmax (getWidth(), 0), rowHeight);
}

void InsertRackListComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e1015));
}

//==============================================================================
juce::PopupMenu InsertRackListComponent::buildSlotContextMenu (Plugin& plugin) const
{
    juce::PopupMenu menu;
    menu.addItem (openUi, "Open Plugin UI");
    menu.addItem (toggleBypass, plugin.isEnabled() ? "Bypass Plugin" : "Enable Plugin");
    menu.addSeparator();
    menu.addItem (moveUp, "Move Up in Chain");
    menu.addItem (moveDown, "Move Down in Chain");
    menu.addSeparator();
    menu.addItem (removePlugin, "Remove Plugin");
    return menu;
}

std::function<void (int)> InsertRackListComponent::slotContextMenuHandler (Plugin& plugin)
{
    // The id is copied while the plug-in is known to exist; handleSlotResult turns it back into a
    // plug-in when the answer arrives.
    return [safeThis = juce::Component::SafePointer<InsertRackListComponent> (this), pluginId = plugin.itemID] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleSlotResult (pluginId, result);
    };
}

void InsertRackListComponent::handleSlotResult (EditItemID pluginId, int result)
{
    auto* list = findPluginList();
    // The counted pointer keeps the plug-in alive through the switch, even when removePlugin takes
    // it out of its list.
    Plugin::Ptr plugin = list != nullptr && engine.edit != nullptr ? engine.edit->findPluginForID (pluginId) : nullptr;
    // The id is searched for in the whole edit, so membership of this rack's own list is checked
    // as well.
    if (plugin != nullptr && list->indexOf (plugin.get()) >= 0)
    {
        switch (result)
        {
            case openUi:        engine.openPluginWindow (*plugin); break;
            case toggleBypass:  plugin->setEnabled (! plugin->isEnabled()); break;
            case moveUp:        engine.movePlugin (*list, *plugin, -1); break;
            case moveDown:      engine.movePlugin (*list, *plugin, 1); break;
            case removePlugin:  plugin->deleteFromParent(); break;
            default: break;
        }
    }

    // Also reached for a dismissed menu or a plug-in that was not found, so the rows are refreshed
    // and onChanged is called even if the chain stayed the same.
    rebuildRows();
    if (onChanged)
        onChanged();
}

juce::PopupMenu InsertRackListComponent::buildAddPluginMenu (const juce::Array<juce::PluginDescription>& knownTypes)
{
    juce::PopupMenu stock;
    for (const auto& [id, name] : plugin_menus::creatableStockEffects (engine))
        stock.addItem (id, name);

    juce::PopupMenu menu;
    menu.addSubMenu ("Stock & Airwindows FX", stock);
    menu.addSubMenu ("VST3 Plugins", plugin_menus::makeKnownTypesMenu (knownTypes, [] (const juce::PluginDescription& type)
                                                                      { return type.name + " (" + type.manufacturerName + ")"; }));
    return menu;
}

std::function<void (int)> InsertRackListComponent::addPluginMenuHandler (juce::Array<juce::PluginDescription> knownTypes)
{
    // The handler owns its copy of the types, because the result id is resolved against the array
    // the menu was built from.
    return [safeThis = juce::Component::SafePointer<InsertRackListComponent> (this), types = std::move (knownTypes)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleAddResult (types, result);
    };
}

void InsertRackListComponent::handleAddResult (const juce::Array<juce::PluginDescription>& knownTypes, int result)
{
    if (result == 0)
        return;
    // Tested before the plug-in ids below. A scan leaves the chain as it is, so there is no
    // rebuild and no onChanged.
    if (result == plugin_menus::scanItemId)
    {
        engine.scanVst3Plugins();
        return;
    }

    auto* list = findPluginList();
    if (list == nullptr)
        return;

    const auto position = getInsertPosition();
    Plugin* inserted = nullptr;
    juce::String name;
    bool isVst3 = false;
    // Ids from firstKnownTypeId upwards stand for known VST3 types, lower ones for stock effects.
    // An id that matches no entry leaves the chain untouched.
    if (result >= plugin_menus::firstKnownTypeId)
    {
        const auto* type = plugin_menus::knownTypeForId (knownTypes, result);
        if (type == nullptr)
            return;
        name = type->name;
        isVst3 = true;
        inserted = engine.insertVst3Plugin (list, *type, position);
    }
    else
    {
        name = plugin_menus::stockEffectNameForId (result);
        if (name.isEmpty())
            return;
        inserted = engine.insertStockPlugin (list, name, position);
    }

    if (inserted == nullptr)
    {
        tolvan::activity::warn ("Plugins", "Could not insert '" + name + "'; the chain is unchanged.");
        return;
    }

    // Follows the insert so that the new plug-in is already in the list when the engine applies
    // the rack's fader mode.
    engine.setInsertsPostFader (*list, postFader);
    rebuildRows();
    // A VST3 plug-in shows its window at once; a stock effect waits for a click on its row.
    if (isVst3)
        engine.openPluginWindow (*inserted);
    if (onChanged)
        onChanged();
}

void InsertRackListComponent::showAddPluginMenu()
{
    // One copy feeds both the menu and its handler, so that ids and entries agree.
    auto types = plugin_menus::copyKnownTypes (engine);
    plugin_menus::showAt (buildAddPluginMenu (types), addPluginMenuHandler (types));
}

void InsertRackListComponent::showSlotContextMenu (Plugin& plugin, juce::Point<int> screenPosition)
{
    plugin_menus::showAt (buildSlotContextMenu (plugin), slotContextMenuHandler (plugin), screenPosition);
}

//==============================================================================
InsertRackListComponent::SlotRow::SlotRow (InsertRackListComponent& owner, Plugin* p) : rack (owner), plugin (p) {}

void InsertRackListComponent::SlotRow::mouseDown (const juce::MouseEvent& e)
{
    // The null test comes first: either mouse button on the empty row opens the add menu, and the
    // branches after it can dereference the plug-in.
    if (plugin == nullptr)
        rack.showAddPluginMenu();
    else if (e.mods.isRightButtonDown())
        rack.showSlotContextMenu (*plugin, e.getScreenPosition());
    else
        rack.engine.openPluginWindow (*plugin);
}

void InsertRackListComponent::SlotRow::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // Clamped so that a row smaller than its margins gives empty shapes, not negative sizes.
    const auto innerW = (float) juce::jmax (w - 2, 0), innerH = (float) juce::jmax (h - 2, 0);
    const auto outline = juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (innerW - 1.0f, 0.0f), juce::jmax (innerH - 1.0f, 0.0f));

    if (plugin == nullptr)
    {
        g.setColour (juce::Colour (0x990c0d10));
        g.fillRoundedRectangle (1.0f, 1.0f, innerW, innerH, 4.0f);
        g.setColour (juce::Colour (0xff262a35));
        g.drawRoundedRectangle (outline, 4.0f, 1.0f);
        g.setColour (juce::Colour (0xbf8b93a7));
        g.setFont (juce::Font (10.0f));
        g.drawText ("+ Insert", juce::Rectangle<float> (1.0f, 1.0f, innerW, innerH), juce::Justification::centred, false);
        return;
    }

    const bool enabled = plugin->isEnabled();
    // Amber marks a post-fader rack and cyan a pre-fader one; a bypassed plug-in is drawn in greys
    // instead.
    const auto accent = juce::Colour (rack.postFader ? 0xfff59e0b : 0xff22d3ee);

    g.setColour (juce::Colour (enabled ? 0xff242833 : 0xff13151a));
    g.fillRoundedRectangle (1.0f, 1.0f, innerW, innerH, 4.0f);
    g.setColour (enabled ? accent.withAlpha ((juce::uint8) 0x73) : juce::Colour (0xff262a35));
    g.drawRoundedRectangle (outline, 4.0f, 1.0f);
    g.setColour (enabled ? accent : juce::Colour (0x598b93a7));
    // In a row 20 high, innerH is 18 and the dot's centre is at 18 / 2 + 1 = 10, the middle of the
    // row.
    g.fillEllipse (6.0f, (float) ((int) innerH / 2 + 1) - 2.5f, 5.0f, 5.0f);

    g.setColour (juce::Colour (enabled ? 0xfff1f5f9 : 0xff8b93a7));
    g.setFont (juce::Font (10.0f));
    // A row 100 wide leaves 98 - 13 - 4 = 81 pixels for the name, which starts at x 16 to clear
    // the dot.
    const auto textWidth = juce::jmax (juce::jmax ((int) innerW - 13, 0) - 4, 0);
    g.drawText (plugin->getName(), juce::Rectangle<int> (16, 1, textWidth, (int) innerH), juce::Justification::centredLeft, true);
}
