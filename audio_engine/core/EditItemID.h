#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>

namespace audio_engine
{
class Edit;

// The id of a track, clip or plug-in: unique within its edit, stable across save and load.
class EditItemID
{
public:
    EditItemID() = default;

    static EditItemID fromRawID (uint64_t raw) { EditItemID id; id.rawID = raw; return id; }
    static EditItemID fromString (const juce::String& text);
    static EditItemID fromVar (const juce::var& value);
    static EditItemID fromProperty (const juce::ValueTree& tree, const juce::Identifier& property);

    uint64_t getRawID() const noexcept { return rawID; }
    bool isValid() const noexcept { return rawID != 0; }
    bool isInvalid() const noexcept { return rawID == 0; }

    juce::String toString() const { return juce::String ((juce::uint64) rawID); }
    juce::var toVar() const { return juce::var (toString()); }

    // Gives every "id" in the subtree a fresh id (document order) and rewrites references inside the
    // subtree that named a remapped id; references leaving the subtree are kept.
    static void remapIDs (juce::ValueTree& subtree, Edit& edit);

    bool operator== (const EditItemID& other) const noexcept { return rawID == other.rawID; }
    bool operator!= (const EditItemID& other) const noexcept { return rawID != other.rawID; }
    bool operator< (const EditItemID& other) const noexcept { return rawID < other.rawID; }
    bool operator> (const EditItemID& other) const noexcept { return rawID > other.rawID; }
    bool operator<= (const EditItemID& other) const noexcept { return rawID <= other.rawID; }
    bool operator>= (const EditItemID& other) const noexcept { return rawID >= other.rawID; }

private:
    uint64_t rawID = 0;
};
} // namespace audio_engine

template <>
struct std::hash<audio_engine::EditItemID>
{
    size_t operator() (const audio_engine::EditItemID& id) const noexcept { return std::hash<uint64_t>() (id.getRawID()); }
};
