/*
 * Turns a list of node types into a pop-up menu grouped by category and turns the menu's answer
 * back into a list index. Item ids are derived from list positions, so the answer must be decoded
 * against the same, unchanged list.
 */
#include "ai/NodeGraphAddNodeMenu.h"

#include <map>

namespace acestep::nodegraph
{
juce::String addNodeCategoryKey (const NativeNodeSchema& schema)
{
    // Without a "/" the whole text is returned: "audio/acestep" and "audio" both give "audio".
    const auto key = schema.category.upToFirstOccurrenceOf ("/", false, false);
    if (key.isNotEmpty())
        return key;
    return schema.isCustom ? "custom_nodes" : "general";
}

std::vector<AddNodeMenuGroup> groupSchemasForAddNodeMenu (const std::vector<NativeNodeSchema>& schemas)
{
    // juce::String orders by character code, case-sensitively.
    std::map<juce::String, std::vector<int>> byKey;
    for (size_t i = 0; i < schemas.size(); ++i)
    {
        auto& indices = byKey[addNodeCategoryKey (schemas[i])];
        // Types past the limit are left out of the menu, but the stored indices still refer to the
        // full list.
        if (indices.size() < (size_t) addNodeMenuTypesPerCategory)
            indices.push_back ((int) i);
    }

    std::vector<AddNodeMenuGroup> groups;
    for (auto& [key, indices] : byKey)
        groups.push_back ({ key, std::move (indices) });
    return groups;
}

juce::PopupMenu buildAddNodeMenu (const std::vector<NativeNodeSchema>& schemas)
{
    juce::PopupMenu menu;
    for (const auto& group : groupSchemasForAddNodeMenu (schemas))
    {
        juce::PopupMenu sub;
        for (const auto index : group.schemaIndices)
        {
            const auto& schema = schemas[(size_t) index];
            sub.addItem (addNodeMenuFirstItemId + index, schema.displayName.isNotEmpty() ? schema.displayName : schema.classType);
        }
        menu.addSubMenu (group.key, sub);
    }
    return menu;
}

int schemaIndexForAddNodeMenuResult (int result, size_t schemaCount)
{
    // A dismissed menu answers 0, which ends here.
    if (result < addNodeMenuFirstItemId)
        return -1;
    const auto index = (size_t) (result - addNodeMenuFirstItemId);
    return index < schemaCount ? (int) index : -1;
}
} // namespace acestep::nodegraph
