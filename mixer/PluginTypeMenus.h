#pragma once

#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The menu parts the insert rack and the instrument slot share: the stock effects that can be made
// here and the known VST3 types (a copy, so a scan while the menu is open cannot shift its ids).
namespace plugin_menus
{
constexpr int scanItemId = 999;
constexpr int firstStockEffectId = 100;
constexpr int firstKnownTypeId = 1000;

// The stock display names with their item ids (100 + position in the stock list), leaving out the
// names whose plug-in type this build cannot create.
std::vector<std::pair<int, juce::String>> creatableStockEffects (DawEngine&);
juce::String stockEffectNameForId (int itemId);

// The known plug-in types, copied under the list's lock.
juce::Array<juce::PluginDescription> copyKnownTypes (DawEngine&);

// One item per known type (1000 + index) with the given text, then "Re-scan VST3 Plugins..." (999);
// only "Scan System VST3 Folder..." (999) when there are none.
juce::PopupMenu makeKnownTypesMenu (const juce::Array<juce::PluginDescription>&,
                                    const std::function<juce::String (const juce::PluginDescription&)>& itemText);

// The copied type a menu id names, or null.
const juce::PluginDescription* knownTypeForId (const juce::Array<juce::PluginDescription>&, int itemId);

// An asynchronous menu at the mouse, or at a screen point when one is given.
void showAt (juce::PopupMenu, std::function<void (int)> handler, std::optional<juce::Point<int>> screenPosition = {});
} // namespace plugin_menus
