/*
 * Reads item IDs from text, vars and tree properties, and gives a copied subtree IDs of its own.
 * Input that is not a plain decimal number in the 64-bit range yields a default-constructed ID.
 * remapIDs works in two passes that share one map from old to new IDs.
 */
#include "EditItemID.h"

#include "Identifiers.h"
#include "../model/Edit.h"

#include <limits>
#include <unordered_map>

namespace audio_engine
{
EditItemID EditItemID::fromString (const juce::String& text)
{
    auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return {};
    uint64_t value = 0;
    for (auto c : trimmed)
    {
        auto digit = (uint64_t) (c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. The largest
        // value ends in 5: with that digit the limit equals the value so far and it passes, with a
        // 6 the limit is one lower and it fails.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return {};   // does not fit: not one of our ids
        value = value * 10 + digit;
    }
    return fromRawID (value);
}

EditItemID EditItemID::fromVar (const juce::var& value)
{
    // A negative integer keeps its bits, so -1 becomes the largest ID, while the text "-1" is
    // refused.
    if (value.isInt() || value.isInt64())
        return fromRawID ((uint64_t) (juce::int64) value);
    return fromString (value.toString());
}

EditItemID EditItemID::fromProperty (const juce::ValueTree& tree, const juce::Identifier& property)
{
    return fromVar (tree.getProperty (property));
}

namespace
{
void giveFreshIDs (juce::ValueTree& tree, Edit& edit, std::unordered_map<EditItemID, EditItemID>& remapped)
{
    if (tree.hasProperty (IDs::id))
    {
        auto oldID = EditItemID::fromProperty (tree, IDs::id);
        auto newID = edit.createNewItemID();
        // An item without a valid old ID still gets a new one, but nothing can refer to it.
        if (oldID.isValid())
            remapped[oldID] = newID;
        tree.setProperty (IDs::id, newID.toVar(), nullptr);
    }

    for (auto child : tree)
        giveFreshIDs (child, edit, remapped);
}

void rewriteReferences (juce::ValueTree& tree, const std::unordered_map<EditItemID, EditItemID>& remapped)
{
    for (auto* property : { &IDs::outputTrackID, &IDs::targetID })
    {
        if (! tree.hasProperty (*property))
            continue;
        auto found = remapped.find (EditItemID::fromProperty (tree, *property));
        // A reference to an item outside the subtree is not in the map and stays. With 5 remapped
        // to 20, a targetID of 5 becomes 20 and one of 7 is kept.
        if (found != remapped.end())
            tree.setProperty (*property, found->second.toVar(), nullptr);
    }

    for (auto child : tree)
        rewriteReferences (child, remapped);
}
} // namespace

void EditItemID::remapIDs (juce::ValueTree& subtree, Edit& edit)
{
    std::unordered_map<EditItemID, EditItemID> remapped;
    // The map must be complete before references are rewritten, because one may come earlier in
    // the tree than the item it names.
    giveFreshIDs (subtree, edit, remapped);
    rewriteReferences (subtree, remapped);
}
} // namespace audio_engine
