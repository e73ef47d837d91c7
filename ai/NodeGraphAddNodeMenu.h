#pragma once

#include "ai/NativeNodeSchema.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The node-graph editor's add-node menu: one sub-menu per category key (the category up to its first
// "/"), keys in character-code order, each listing its first 50 node types in list order. An item's id is
// 1000 plus the type's index in the schema list the menu was built from.
namespace acestep::nodegraph
{
constexpr int addNodeMenuFirstItemId = 1000;
constexpr int addNodeMenuTypesPerCategory = 50;

struct AddNodeMenuGroup
{
    juce::String key;
    std::vector<int> schemaIndices; // at most addNodeMenuTypesPerCategory, in list order
};

// An empty key becomes "custom_nodes" for a custom type and "general" for a built-in one.
juce::String addNodeCategoryKey (const NativeNodeSchema&);
std::vector<AddNodeMenuGroup> groupSchemasForAddNodeMenu (const std::vector<NativeNodeSchema>&);
juce::PopupMenu buildAddNodeMenu (const std::vector<NativeNodeSchema>&);
// The schema index an answer of the menu names, or -1 (dismissed or out of range).
int schemaIndexForAddNodeMenuResult (int result, size_t schemaCount);
} // namespace acestep::nodegraph
