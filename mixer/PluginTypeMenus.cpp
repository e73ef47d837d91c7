/*
 * Numbers menu entries for stock effects and known plug-in types, and turns a chosen id back into
 * what it stood for. An id is a list position plus a fixed base, so it only means something
 * against the list that built the menu. For known types the order is copyKnownTypes,
 * makeKnownTypesMenu, showAt, then knownTypeForId on the same copy.
 */
#include "mixer/PluginTypeMenus.h"

namespace plugin_menus
{
std::vector<std::pair<int, juce::String>> creatableStockEffects (DawEngine& engine)
{
    std::vector<std::pair<int, juce::String>> offered;
    const auto names = DawEngine::getStockPluginDisplayNames();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto type = DawEngine::findStockPluginType (names[i]);
        // The id keeps the place in the full list, so a skipped name leaves a gap: without the
        // second name the ids run 100, 102, and stockEffectNameForId still finds the third name
        // under 102.
        if (engine.engine != nullptr && engine.engine->getPluginManager().isTypeRegistered (type))
            offered.emplace_back (firstStockEffectId + i, names[i]);
    }
    return offered;
}

juce::String stockEffectNameForId (int itemId)
{
    return DawEngine::getStockPluginDisplayNames()[itemId - firstStockEffectId];
}

juce::Array<juce::PluginDescription> copyKnownTypes (DawEngine& engine)
{
    return engine.engine != nullptr ? engine.getKnownPluginList().getTypes() : juce::Array<juce::PluginDescription>();
}

juce::PopupMenu makeKnownTypesMenu (const juce::Array<juce::PluginDescription>& types,
                                    const std::function<juce::String (const juce::PluginDescription&)>& itemText)
{
    juce::PopupMenu menu;
    if (types.isEmpty())
    {
        menu.addItem (scanItemId, "Scan System VST3 Folder...");
        return menu;
    }

    for (int i = 0; i < types.size(); ++i)
        menu.addItem (firstKnownTypeId + i, itemText (types.getReference (i)));
    menu.addSeparator();
    menu.addItem (scanItemId, "Re-scan VST3 Plugins...");
    return menu;
}

const juce::PluginDescription* knownTypeForId (const juce::Array<juce::PluginDescription>& types, int itemId)
{
    // The scan item (999) gives -1 and a dismissed menu (0) gives -1000, both null. The pointer
    // reaches into the caller's array and is valid only while that array stays unchanged.
    const auto index = itemId - firstKnownTypeId;
    return juce::isPositiveAndBelow (index, types.size()) ? &types.getReference (index) : nullptr;
}

void showAt (juce::PopupMenu menu, std::function<void (int)> handler, std::optional<juce::Point<int>> screenPosition)
{
    auto options = juce::PopupMenu::Options();
    if (screenPosition.has_value())
        options = options.withTargetScreenArea ({ screenPosition->x, screenPosition->y, 1, 1 });
    // This returns before a choice is made, so the handler must not refer to the caller's locals.
    menu.showMenuAsync (options, std::move (handler));
}
} // namespace plugin_menus
