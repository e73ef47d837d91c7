#pragma once

#include "audio_engine/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace timeline
{
// One entry of a timeline menu. An item remembers the object it acts on (by item id) and any name it
// stands for, as they were when the menu was built, so the answer acts on exactly what was offered.
struct MenuItem
{
    enum class Kind
    {
        item,
        separator,
        subMenu
    };

    Kind kind = Kind::item;
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    audio_engine::EditItemID target;
    juce::String targetName; // what the log names when the target vanished
    juce::String value;      // a stretch-mode or input-device name
    std::vector<MenuItem> subItems;
};

// A timeline menu as data: what it was opened for, every item with its id, text and state, and what
// the answer needs. Built by the timeline's builders, shown as a juce::PopupMenu, answered by id.
struct MenuModel
{
    enum class Kind
    {
        clip,
        trackHeader,
        lane,
        groupHeader,
        inputRouting,
        outputRouting,
        automationParameter
    };

    Kind kind = Kind::clip;
    audio_engine::EditItemID subject; // the clip, track or group; none for the master
    juce::String subjectName;
    bool master = false;
    int index = -1;    // the warp marker under the mouse (clip menu) or the lane (parameter menu)
    double time = 0.0; // the snapped click time (lane menu)
    std::vector<audio_engine::AutomatableParameter::Ptr> parameters; // what the parameter menu offered
    std::vector<MenuItem> items;

    // An empty menu of the kind, opened for the object with the id and name.
    static MenuModel about (Kind, audio_engine::EditItemID subject, const juce::String& subjectName);

    MenuItem& addItem (int id, const juce::String& text, bool enabled = true, bool ticked = false);
    // Skipped while the menu is empty or already ends with a separator.
    void addSeparator();
    MenuItem& addSubMenu (const juce::String& text);
    // Drops a separator left at the end.
    void trimTrailingSeparator();

    // The item with the id, searched through the sub-menus too; null for none.
    const MenuItem* find (int id) const;
    // Every item that has an id, sub-menu items included, in menu order.
    std::vector<const MenuItem*> allItems() const;
    bool isEmpty() const { return items.empty(); }

    juce::PopupMenu toPopupMenu() const;
};
} // namespace timeline
