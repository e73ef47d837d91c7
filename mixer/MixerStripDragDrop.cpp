/*
 * Turns a dragged strip into text and back, and maps the mouse position to a hover marker and a
 * drop, using the same limits for both so that a drop lands where the marker showed.
 */
#include "mixer/MixerStripDragDrop.h"

namespace strip_drag
{
juce::String makePayload (bool isAux, audio_engine::EditItemID id)
{
    return (isAux ? auxPrefix : trackPrefix) + id.toString();
}

audio_engine::EditItemID parseSourceId (const juce::String& description)
{
    if (! description.containsChar (':'))
        return {};
    const auto digits = description.fromFirstOccurrenceOf (":", false, false).trim();
    // A sign, a letter or a twentieth digit yields the invalid id.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 19)
        return {};
    return audio_engine::EditItemID::fromRawID ((juce::uint64) digits.getLargeIntValue());
}

bool targetAccepts (bool targetHasTrack, bool targetIsAux, const juce::String& description)
{
    return targetHasTrack && description.startsWith (targetIsAux ? auxPrefix : trackPrefix);
}

int hoverPosition (bool targetIsFolder, bool sourceIsFolder, int x, int width)
{
    // At width 100 the limit is 25, so x = 24 means before and x = 25 into.
    if (targetIsFolder && ! sourceIsFolder)
        return x < juce::jmax (18, width / 4) ? before : into;
    return x < width / 2 ? before : after;
}

DropDecision dropDecision (bool targetIsFolder, bool sourceIsFolder, int x, int width)
{
    DropDecision decision;
    decision.insertBefore = x < width / 2;
    if (targetIsFolder && ! sourceIsFolder)
    {
        // On a folder insertBefore stays true even in the right half, so callers must check
        // intoGroup too.
        decision.insertBefore = true;
        decision.intoGroup = x >= juce::jmax (18, width / 4);
    }
    return decision;
}
} // namespace strip_drag
