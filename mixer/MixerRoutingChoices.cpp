/*
 * Turns the engine's tracks and devices into tables of routing choices, and turns a picked choice
 * back into an engine call. The two build functions put a fixed default at index 0 and mark the
 * entry that matches the current routing. The two apply functions look the target up again by its
 * item id, because a table can outlive the track it names.
 */
#include "mixer/MixerRoutingChoices.h"

using namespace audio_engine;

RoutingChoices buildOutputChoices (DawEngine& engine, const Track* track)
{
    RoutingChoices choices;
    choices.entries.push_back ({ RoutingChoice::master, "Out: Master", {}, {} });
    // Without an edit or a track the table still holds the master entry, so selectedIndex 0 stays
    // valid.
    if (engine.edit == nullptr || track == nullptr)
        return choices;

    const auto* parent = track->getParentFolderTrack();
    for (auto* group : engine.getSubmixGroups())
    {
        if (group == track)
            continue;
        // Taken before the push, the size is the index the new entry will get: with only the
        // master present it is 1, and the group lands at index 1.
        if (group == parent)
            choices.selectedIndex = (int) choices.entries.size();
        choices.entries.push_back ({ RoutingChoice::submixGroup, "Grp: " + group->getName(), group->itemID, {} });
    }

    const auto* audioTrack = dynamic_cast<const AudioTrack*> (track);
    const auto* destination = audioTrack != nullptr ? audioTrack->getOutput().getOutputTrack() : nullptr;
    const bool trackIsAux = engine.isAuxTrack (track);
    for (auto* other : getTracksOfType<AudioTrack> (*engine.edit, true))
    {
        if (other == track || (trackIsAux && engine.isAuxTrack (other)))
            continue;
        // Runs after the groups, so a track that has both a parent folder and a direct output
        // track shows the output track as selected. If neither matches, index 0, the master, stays
        // selected.
        if (other == destination)
            choices.selectedIndex = (int) choices.entries.size();
        choices.entries.push_back ({ RoutingChoice::audioTrack, "-> " + other->getName(), other->itemID, {} });
    }
    return choices;
}

RoutingChoices buildInputChoices (DawEngine& engine, const AudioTrack& track)
{
    RoutingChoices choices;
    choices.entries.push_back ({ RoutingChoice::noInput, "In: None", {}, {} });
    if (engine.edit == nullptr)
        return choices;

    const auto current = engine.getTrackInputName (track);
    const auto addDevices = [&] (const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            // The current input is matched on the bare device name; the "In: " prefix belongs to
            // the displayed text only.
            if (name == current)
                choices.selectedIndex = (int) choices.entries.size();
            choices.entries.push_back ({ RoutingChoice::inputDevice, "In: " + name, {}, name });
        }
    };

    if (engine.getTrackInfo (track.itemID).kind != DawEngine::midi)
    {
        addDevices (engine.getAudioInputDeviceNames());
        return choices;
    }

    for (auto* source : engine.getMidiTracksExcept (&track))
    {
        // For a MIDI source the engine's input name is expected to carry the "MIDI: " prefix, so
        // the comparison adds it to the track name.
        if ("MIDI: " + source->getName() == current)
            choices.selectedIndex = (int) choices.entries.size();
        choices.entries.push_back ({ RoutingChoice::midiSourceTrack, "In: MIDI: " + source->getName(), source->itemID, {} });
    }
    addDevices (engine.getMidiInputDeviceNames());
    return choices;
}

bool applyOutputChoice (DawEngine& engine, AudioTrack& track, const RoutingChoice& choice)
{
    if (engine.edit == nullptr)
        return false;
    // A null target stands for the master, so this case needs no lookup.
    if (choice.kind == RoutingChoice::master)
        return engine.routeTrackOutput (track, nullptr);

    auto* target = engine.edit->findTrackForID (choice.target);
    if (target == nullptr || target == &track)
        return false;
    // A group choice must still resolve to a folder track; an id that now finds another type is
    // refused.
    if (choice.kind == RoutingChoice::submixGroup && dynamic_cast<FolderTrack*> (target) == nullptr)
        return false;
    return engine.routeTrackOutput (track, target);
}

bool applyInputChoice (DawEngine& engine, AudioTrack& track, const RoutingChoice& choice)
{
    if (engine.edit == nullptr)
        return false;
    switch (choice.kind)
    {
        case RoutingChoice::noInput:
            return engine.assignTrackInput (&track, "None");
        case RoutingChoice::inputDevice:
            return engine.assignTrackInput (&track, choice.deviceName);
        case RoutingChoice::midiSourceTrack:
            if (auto* source = dynamic_cast<AudioTrack*> (engine.edit->findTrackForID (choice.target)); source != nullptr && source != &track)
                return engine.routeMidiFromTrack (track, source);
            return false;
        // The output kinds, such as master or submixGroup, end here and change nothing.
        default:
            return false;
    }
}
