#pragma once

#include "ai/JobRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// The small decisions of the ACE-Step audio workflows, kept apart from dialogs and submissions so that
// they can be checked on their own.
namespace ai_workflow_rules
{
// A seed field: trimmed; empty means random (-1); otherwise the leading signed decimal number,
// 0 when there is none, saturating at the 64-bit limits.
int64_t readSeedText (const juce::String& text);

// A timestep list as typed: numbers split at commas, semicolons, blanks and square brackets.
juce::Array<double> parseTimesteps (const juce::String& text);

// Whether the sidecar's last memory report shows a card of less than 11.5 GB (and more than 0.5 GB).
bool hasSmallGraphicsMemory (const acestep::MemoryTelemetry&);

// Generate Audio's model: the automatic choice only swaps the large turbo model for the small one.
juce::String chooseGenerateModel (bool autoCheckpoint, const juce::String& checkpoint, const acestep::MemoryTelemetry&);
// Cover's model: "auto" (or nothing) picks the SFT model that fits the card; any other name stays.
juce::String chooseCoverModel (const juce::String& checkpoint, const acestep::MemoryTelemetry&);
// Lego's model: "auto" in any case (or nothing) picks the base model that fits the card.
juce::String chooseLegoModel (const juce::String& checkpoint, const acestep::MemoryTelemetry&);

// The Generate Audio dialog's rule for quality models (50 steps, CFG 7): a non-turbo checkpoint item,
// or the automatic item with a task that works on audio (cover, repaint, extend). Ids as in the boxes.
bool usesQualityModel (int checkpointItemId, int taskItemId);

// The name of the track a Generate Audio job fills.
juce::String generateTrackName (int taskMode, bool hasReference);

// The Lego stems: box text and the id the sidecar receives as the track name.
struct LegoStem
{
    const char* text;
    const char* id;
};
constexpr int legoStemCount = 12;
const LegoStem& legoStem (int index); // index clamped to the table
int legoStemIndexFor (const juce::String& stemName); // ignoring case; 0 when unknown
// "backing_vocals" gives "Backing vocals".
juce::String legoStemDisplayName (const juce::String& stemId);

// The clip's length as the Cover and Lego dialogs show it: at least the given floor, two decimals.
juce::String secondsText (double seconds);
} // namespace ai_workflow_rules
