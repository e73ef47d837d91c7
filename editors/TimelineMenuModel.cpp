/*
 * Builds a timeline menu as a plain tree of values, searches it by id and turns it into a
 * juce::PopupMenu. Items are appended through MenuModel's add methods; finding, listing and
 * converting then recurse through subItems, so sub-menus may nest. Pointers and references handed
 * out point into the model's own vectors, so they last only until that vector reallocates or the
 * model is destroyed.
 */
#include "editors/TimelineMenuModel.h"

namespace timeline
{
namespace
{
void addSeparatorTo (std::vector<MenuItem>& items)
{
    if (items.empty() || items.back().kind == MenuItem::Kind::separator)
        return;
    MenuItem separator;
    separator.kind = MenuItem::Kind::separator;
    items.push_back (separator);
}

// Depth-first in menu order, so with duplicate ids the first one met wins. Separators and sub-menu
// headings are never returned, even for id 0, which they keep as their default.
const MenuItem* findIn (const std::vector<MenuItem>& items, int id)
{
    for (const auto& item : items)
    {
        if (item.kind == MenuItem::Kind::item && item.id == id)
            return &item;
        if (item.kind == MenuItem::Kind::subMenu)
            if (const auto* found = findIn (item.subItems, id))
                return found;
    }
    return nullptr;
}

void collect (const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out)
{
    for (const auto& item : items)
    {
        if (item.kind == MenuItem::Kind::item)
            out.push_back (&item);
        else if (item.kind == MenuItem::Kind::subMenu)
            collect (item.subItems, out);
    }
}

juce::PopupMenu toPopup (const std::vector<MenuItem>& items)
{
    juce::PopupMenu menu;
    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case MenuItem::Kind::separator:
                menu.addSeparator();
                break;
            case MenuItem::Kind::subMenu:
                menu.addSubMenu (item.text, toPopup (item.subItems), item.enabled);
                break;
            case MenuItem::Kind::item:
                menu.addItem (item.id, item.text, item.enabled, item.ticked);
                break;
        }
    }
    return menu;
}
} // namespace

MenuModel MenuModel::about (Kind kind, audio_engine::EditItemID subject, const juce::String& subjectName)
{
    MenuModel menu;
    menu.kind = kind;
    menu.subject = subject;
    menu.subjectName = subjectName;
    return menu;
}

// Fill in target or value through the returned reference before adding again: the next push_back
// may reallocate items and leave it dangling.
MenuItem& MenuModel::addItem (int id, const juce::String& text, bool enabled, bool ticked)
{
    MenuItem item;
    item.id = id;
    item.text = text;
    item.enabled = enabled;
    item.ticked = ticked;
    items.push_back (item);
    return items.back();
}

void MenuModel::addSeparator()
{
    addSeparatorTo (items);
}

// The entries of the sub-menu go into subItems of the returned item, again before the next add to
// this menu.
MenuItem& MenuModel::addSubMenu (const juce::String& text)
{
    MenuItem item;
    item.kind = MenuItem::Kind::subMenu;
    item.text = text;
    items.push_back (item);
    return items.back();
}

void MenuModel::trimTrailingSeparator()
{
    while (! items.empty() && items.back().kind == MenuItem::Kind::separator)
        items.pop_back();
}

const MenuItem* MenuModel::find (int id) const
{
    return findIn (items, id);
}

std::vector<const MenuItem*> MenuModel::allItems() const
{
    std::vector<const MenuItem*> result;
    collect (items, result);
    return result;
}

juce::PopupMenu MenuModel::toPopupMenu() const
{
    return toPopup (items);
}
} // namespace timeline
