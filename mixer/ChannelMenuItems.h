#pragma once

#include <juce_core/juce_core.h>

// The items a strip's context menu shares with the mixer background's menu: the AI actions, submix
// creation and the channel clipboard, with the same ids and texts in both.
namespace channel_menu
{
enum ItemId
{
    generateAudio = 10,
    generateMidi = 11,
    samAudio = 12,
    createSubmixGroup = 13,
    copyChannel = 20,
    pasteChannel = 21,
    duplicateChannel = 22,
    deleteChannel = 23
};

// An item that starts an AI job says so while another job runs.
inline juce::String busyText (const juce::String& text, bool busy)
{
    return busy ? text + " (AI Busy)" : text;
}
} // namespace channel_menu
