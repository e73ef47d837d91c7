#pragma once

#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The insert chain of one strip: one row per user insert (the fixed channel plug-ins and the
// instrument are hidden), then an empty "+ Insert" row. A click opens a plug-in's window, a right
// click offers bypass, move and remove; the empty row offers the stock effects and the known VST3
// types. Menu answers find the rack, the list and the plug-in again by id when they arrive, so a
// rebuild while a menu is open makes them do nothing.
class InsertRackListComponent final : public juce::Component
{
public:
    std::function<void()> onChanged;

    InsertRackListComponent (DawEngine&, audio_engine::Track*);
    ~InsertRackListComponent() override;

    void rebuildRows();
    void setPostFader (bool shouldBePostFader) { postFader = shouldBePostFader; }
    bool isPostFader() const noexcept { return postFader; }

    bool isHiddenPlugin (audio_engine::Plugin*) const;
    int getNumRows() const noexcept { return rows.size(); }
    audio_engine::Plugin* getPluginOfRow (int row) const;
    // The list position new inserts go to: just before the last fader, or just after it post-fader;
    // the end (-1) when there is no fader.
    int getInsertPosition() const;

    // The menus as models and their answers, so they can be read and answered by id.
    juce::PopupMenu buildSlotContextMenu (audio_engine::Plugin&) const;
    std::function<void (int)> slotContextMenuHandler (audio_engine::Plugin&);
    juce::PopupMenu buildAddPluginMenu (const juce::Array<juce::PluginDescription>& knownTypes);
    std::function<void (int)> addPluginMenuHandler (juce::Array<juce::PluginDescription> knownTypes);

    void showAddPluginMenu();
    void showSlotContextMenu (audio_engine::Plugin&, juce::Point<int> screenPosition);

    void resized() override;
    void paint (juce::Graphics&) override;

    class SlotRow final : public juce::Component
    {
    public:
        SlotRow (InsertRackListComponent&, audio_engine::Plugin*);
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        InsertRackListComponent& rack;
        audio_engine::Plugin::Ptr plugin;   // kept alive until the next rebuild
    };

private:
    audio_engine::PluginList* findPluginList() const;
    void handleSlotResult (audio_engine::EditItemID pluginId, int result);
    void handleAddResult (const juce::Array<juce::PluginDescription>& knownTypes, int result);

    DawEngine& engine;
    audio_engine::Track* track;
    audio_engine::EditItemID trackId;
    bool postFader = false;
    juce::OwnedArray<SlotRow> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertRackListComponent)
};
