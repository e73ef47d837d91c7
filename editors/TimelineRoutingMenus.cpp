/*
 * Builds three popup menus as MenuModel values (input, output and automation parameter) and
 * applies the choice made in each. A build method stores ids, names and targets in the model. Its
 * handler later takes that same model with the chosen id and looks tracks and groups up again,
 * because the project may have changed while the menu was open. Targets that have vanished or
 * would form a loop are logged and leave the routing alone. Successful routing changes go through
 * the engine and end in tracksChangedByMenu(), while a parameter choice replaces one lane entry
 * and repaints.
 */
#include "editors/TimelineComponent.h"

#include "base/ActivityLog.h"

#include <set>

using timeline::MenuItem;

namespace
{
// Item ids are a range start plus a list index, and the handlers tell the ranges apart by
// comparing from the highest start down. Values may repeat across menus, as 1 does, since each
// handler reads its own menu. Within one menu the ranges must not meet: an input device index has
// to stay below 400 to keep its id under 500.
enum RoutingMenuId
{
    noInputId = 1,
    masterId = 1,
    firstDeviceId = 100,
    firstGroupId = 200,
    firstMidiSourceId = 500,
    firstTrackId = 1000
};

constexpr int firstParameterId = 100;

// Stores the target's ID and name rather than a pointer, so a handler can look it up again and
// still name it in the log if it is gone.
MenuItem targetItem (int id, const juce::String& text, bool ticked, const audio_engine::Track& target)
{
    MenuItem item;
    item.id = id;
    item.text = text;
    item.ticked = ticked;
    item.target = target.itemID;
    item.targetName = target.getName();
    return item;
}

// The first argument is the track or group that would receive the signal, the second the one that
// would send it.
void warnLoop (const audio_engine::Track& destination, const audio_engine::Track& track)
{
    tolvan::activity::warn ("Routing", "Blocked feedback loop: '" + destination.getName() + "' already feeds '"
                                           + track.getName() + "'.");
}
} // namespace

//==============================================================================
bool TimelineComponent::outputPathLeadsTo (const Track& start, const Track& target)
{
    // Remembers visited tracks so that the walk ends even if the routing already contains a cycle.
    std::set<const Track*> visited;
    for (const Track* t = &start; t != nullptr && visited.insert (t).second;)
    {
        // The start counts as part of its own path, so equal arguments give true.
        if (t == &target)
            return true;
        // An audio track is followed through its output, any other track through its parent
        // folder. A null next step ends the walk with false.
        if (auto* audio = dynamic_cast<const AudioTrack*> (t))
            t = audio->getOutput().getDestinationTrack();
        else
            t = t->getParentFolderTrack();
    }
    return false;
}

// Used both to leave entries out of the output menu and to check the choice again before it is
// applied.
bool TimelineComponent::routingWouldLoop (const Track& track, const Track& destination) const
{
    // A group sums its members, and an aux return inside a group is allowed although the group sends to
    // it (the engine cuts that send): only the group's own output path counts. A track destination
    // follows the engine's rule, which also counts sends and MIDI taken from other tracks.
    if (dynamic_cast<const FolderTrack*> (&destination) != nullptr)
        return outputPathLeadsTo (destination, track);
    return engine.edit->wouldCreateFeedbackLoop (track, destination);
}

//==============================================================================
TimelineComponent::MenuModel TimelineComponent::buildInputRoutingMenu (AudioTrack& track)
{
    auto menu = MenuModel::about (MenuModel::Kind::inputRouting, track.itemID, track.getName());

    // Ticks are set by comparing this text with each entry, so "None", the "MIDI: " prefix and the
    // device names must match what getTrackInputName() returns.
    const auto current = engine.getTrackInputName (track);
    const bool midi = engine.hasMidiKind (&track);
    menu.addItem (noInputId, "None", true, current == "None");

    if (midi)
    {
        const auto sources = engine.getMidiTracksExcept (&track);
        bool separated = false;
        // The id uses j even when earlier sources were skipped, so ids can have gaps. With the
        // first of three left out, the others get 501 and 502.
        for (int j = 0; j < sources.size(); ++j)
        {
            // A track this one already feeds would take its own signal back.
            if (engine.edit->wouldCreateFeedbackLoop (*sources[j], track))
                continue;
            if (! separated)
                menu.addSeparator();
            separated = true;
            const auto text = "MIDI: " + sources[j]->getName();
            menu.items.push_back (targetItem (firstMidiSourceId + j, text, current == text, *sources[j]));
        }
    }

    const auto inputs = midi ? engine.getMidiInputDeviceNames() : engine.getAudioInputDeviceNames();
    if (! inputs.isEmpty())
        menu.addSeparator();
    // The device name travels in the item's value, so the handler does not depend on the device
    // list keeping its order.
    for (int j = 0; j < inputs.size(); ++j)
        menu.addItem (firstDeviceId + j, inputs[j], true, current == inputs[j]).value = inputs[j];
    return menu;
}

void TimelineComponent::handleInputChoice (const MenuModel& menu, int id)
{
    auto* track = findMenuTrack (menu);
    if (track == nullptr)
        return;
    const auto* item = menu.find (id);
    if (item == nullptr)
        return;

    // The highest range is tested first: a MIDI id such as 502 would also pass the device test.
    if (id >= firstMidiSourceId)
    {
        auto* source = findAudioTrack (item->target);
        if (source == nullptr || source == track)
        {
            logVanished ("track", item->targetName);
            return;
        }
        // Checked again because the routing may differ from when the menu was built. The source
        // comes first, then the track that receives from it.
        if (engine.edit->wouldCreateFeedbackLoop (*source, *track))
        {
            warnLoop (*track, *source);
            return;
        }
        engine.routeMidiFromTrack (*track, source);
    }
    else if (id >= firstDeviceId)
    {
        engine.assignTrackInput (track, item->value);
    }
    else
    {
        engine.assignTrackInput (track, "None");
    }
    // Reached only after one of the engine calls above; every early return skips it.
    tracksChangedByMenu();
}

//==============================================================================
TimelineComponent::MenuModel TimelineComponent::buildOutputRoutingMenu (AudioTrack& track)
{
    auto menu = MenuModel::about (MenuModel::Kind::outputRouting, track.itemID, track.getName());

    const bool aux = engine.isAuxTrack (&track);
    const auto* parent = track.getParentFolderTrack();
    const auto* destination = track.getOutput().getOutputTrack();
    // Master is ticked when the track has neither a parent folder nor a destination track.
    menu.addItem (masterId, "Out: Master", true, parent == nullptr && destination == nullptr);

    // Destinations whose signal already reaches this track are left out: choosing one would close a loop.
    const auto groups = engine.getSubmixGroups();
    if (! groups.isEmpty())
        menu.addSeparator();
    for (int i = 0; i < groups.size(); ++i)
        if (! routingWouldLoop (track, *groups[i]))
            menu.items.push_back (targetItem (firstGroupId + i, "Submix: " + groups[i]->getName(), groups[i] == parent,
                                              *groups[i]));

    menu.addSeparator();
    const auto tracks = getAudioTracks();
    for (int i = 0; i < tracks.size(); ++i)
    {
        auto* other = tracks[i];
        // Leaves out the track itself, other aux tracks when this one is aux, and anything that
        // would loop.
        if (other == &track || (aux && engine.isAuxTrack (other)) || routingWouldLoop (track, *other))
            continue;
        menu.items.push_back (targetItem (firstTrackId + i, "-> " + other->getName(), other == destination, *other));
    }
    // The separator before the track entries was added without knowing whether any would follow,
    // so it is removed here if none did.
    menu.trimTrailingSeparator();
    return menu;
}

void TimelineComponent::handleOutputChoice (const MenuModel& menu, int id)
{
    auto* track = findMenuTrack (menu);
    if (track == nullptr)
        return;
    const auto* item = menu.find (id);
    if (item == nullptr)
        return;

    // Null has two meanings: for ids below firstGroupId it stands for Master, for higher ids it
    // means the target no longer exists.
    Track* destination = nullptr;
    if (id >= firstTrackId)
        destination = findAudioTrack (item->target);
    else if (id >= firstGroupId)
        destination = findSubmixGroup (item->target);

    if (id >= firstGroupId)
    {
        if (destination == nullptr)
        {
            logVanished (id >= firstTrackId ? "track" : "submix group", item->targetName);
            return;
        }
        if (destination == track)
            return;
        // The routing may have changed while the menu was open.
        if (routingWouldLoop (*track, *destination))
        {
            warnLoop (*destination, *track);
            return;
        }
    }
    // A null destination gets here only for the Master choice.
    engine.routeTrackOutput (*track, destination);
    tracksChangedByMenu();
}

//==============================================================================
TimelineComponent::MenuModel TimelineComponent::buildAutoParamMenu (Track* track, bool master, int laneIndex)
{
    MenuModel menu;
    menu.kind = MenuModel::Kind::automationParameter;
    // A null track is treated as master, so the subject ID is left empty and no track is read.
    menu.master = master || track == nullptr;
    menu.subject = menu.master ? EditItemID() : track->itemID;
    menu.subjectName = menu.master ? juce::String ("Master") : track->getName();
    menu.index = laneIndex;
    // The list is kept in the model because the ids index into it; the handler must read this
    // copy, not a newly fetched list.
    menu.parameters = getAutomatableParameters (menu.master ? nullptr : track, menu.master);

    for (size_t i = 0; i < menu.parameters.size(); ++i)
    {
        const auto& parameter = *menu.parameters[i];
        const auto text = parameter.getPlugin().getName() + " : " + parameter.getParameterName();
        menu.addItem (firstParameterId + (int) i, text).targetName = text;
    }
    return menu;
}

void TimelineComponent::handleAutoParamChoice (const MenuModel& menu, int id)
{
    // Turns the id back into a list index: 103 gives 3. Ids outside the list are ignored.
    const auto index = id - firstParameterId;
    if (index < 0 || index >= (int) menu.parameters.size())
        return;

    Track* track = nullptr;
    if (! menu.master)
    {
        track = findTrack (menu.subject);
        if (track == nullptr)
        {
            logVanished ("track", menu.subjectName);
            return;
        }
    }

    // The parameter must still belong to the track: its plug-in may have been removed meanwhile.
    const auto& chosen = menu.parameters[(size_t) index];
    const auto current = getAutomatableParameters (track, menu.master);
    // The stored entry is searched for by equality in a fresh list, so a changed order does not
    // matter.
    if (std::find (current.begin(), current.end(), chosen) == current.end())
    {
        logVanished ("parameter", menu.find (id) != nullptr ? menu.find (id)->targetName : juce::String());
        return;
    }

    // The track is dereferenced only in the non-master case, where the lookup above has already
    // ruled out null.
    auto& lanes = menu.master ? masterAutomationLanes : automationLanes[track->itemID];
    // The lane may have been removed since the menu opened, so its index is checked against the
    // current lanes.
    if (menu.index < 0 || menu.index >= (int) lanes.params.size())
        return;
    lanes.params[(size_t) menu.index] = chosen;
    repaint();
}
