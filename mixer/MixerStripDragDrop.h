#pragma once

#include "audio_engine/core/EditItemID.h"

#include <juce_core/juce_core.h>

// The arithmetic of dragging strips onto each other: the payload text and where a drop lands.
namespace strip_drag
{
inline const juce::String trackPrefix { "MixerTrack:" };
inline const juce::String auxPrefix { "MixerAux:" };

enum DropPosition
{
    none = 0,
    before = -1,
    after = 1,
    into = 2
};

juce::String makePayload (bool isAux, audio_engine::EditItemID);
// The decimal id after the first ":"; the invalid id when there is none or it is not a number.
audio_engine::EditItemID parseSourceId (const juce::String& description);
bool targetAccepts (bool targetHasTrack, bool targetIsAux, const juce::String& description);

// The hover marker: on a folder (for a source that is not a folder) the left max(18, W / 4) px mean
// before and the rest into; elsewhere the left half means before and the right half after.
int hoverPosition (bool targetIsFolder, bool sourceIsFolder, int x, int width);

struct DropDecision
{
    bool insertBefore = false;
    bool intoGroup = false;
};
DropDecision dropDecision (bool targetIsFolder, bool sourceIsFolder, int x, int width);

// A press starts a drag once the mouse is more than 7 px (rounded) from where it started.
inline bool dragHasStarted (float distance) { return juce::roundToInt (distance) > 7; }
} // namespace strip_drag
