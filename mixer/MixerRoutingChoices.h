#pragma once

#include "engine/DawEngine.h"

#include <vector>

// The entries of a strip's input and output boxes. Each entry keeps the item id (or device name) it
// stands for, and menu ids are positions in the table, so no count of tracks or groups can make two
// entries share an id, and a choice acts on the object it named even if the lists changed meanwhile.
struct RoutingChoice
{
    enum Kind
    {
        noInput,
        master,
        submixGroup,
        audioTrack,
        midiSourceTrack,
        inputDevice
    };

    Kind kind = master;
    juce::String text;
    audio_engine::EditItemID target;
    juce::String deviceName;
};

struct RoutingChoices
{
    std::vector<RoutingChoice> entries;
    int selectedIndex = 0;

    static int menuIdOf (int index) { return index + 1; }
    const RoutingChoice* forMenuId (int menuId) const
    {
        return menuId >= 1 && menuId <= (int) entries.size() ? &entries[(size_t) (menuId - 1)] : nullptr;
    }
};

// "Out: Master", then "Grp: " + each submix folder other than the track, then "-> " + each audio
// track other than the track (an aux track never lists another aux track).
RoutingChoices buildOutputChoices (DawEngine&, const audio_engine::Track*);
// "In: None", then for MIDI tracks "In: MIDI: " + each other MIDI track and the MIDI inputs, for other
// tracks the audio inputs.
RoutingChoices buildInputChoices (DawEngine&, const audio_engine::AudioTrack&);

// Apply a choice to an audio track; false when it names something that is gone or not allowed.
bool applyOutputChoice (DawEngine&, audio_engine::AudioTrack&, const RoutingChoice&);
bool applyInputChoice (DawEngine&, audio_engine::AudioTrack&, const RoutingChoice&);
