/*
 * Builds and carries out the context menus of track headers, track lanes and submix group headers.
 * Each build method fills a MenuModel with entries plus the item ID and name of what was clicked,
 * and the matching handle method gets that model back with the chosen entry's ID. No track or
 * group pointer travels between the two: the handler looks its subject up again by item ID and
 * gives up if it has gone. Grouping, routing, duplicating and rendering end in
 * tracksChangedByMenu(), which refreshes the rows and tells the listener.
 */
#include "editors/TimelineComponent.h"

#include "base/ActivityLog.h"
#include "mixer/ChannelMenuItems.h"

using channel_menu::busyText;
using timeline::MenuItem;

namespace
{
// IDs from firstAuxGroupId to just below noGroupsId (200 to 9998) stand for submix groups by
// position, so no fixed entry may use a number in that range. removeAuxFromSubmixId is 199, just
// outside it, and is therefore handled in the switch.
enum TrackMenuId
{
    pasteId = 1,
    addLaneId = 2,
    duplicateTrackId = 3,
    renderTrackId = 4,
    deleteTrackId = 5,
    createSubmixId = 6,
    renameTrackId = 7,
    generateAudioId = 20,
    generateMidiId = 21,
    removeAuxFromSubmixId = 199,
    firstAuxGroupId = 200,
    noGroupsId = 9999
};

// These values may repeat those of TrackMenuId because each handler reads only its own menu's IDs.
// The lane menu also borrows generateAudioId and generateMidiId, though, so 20 and 21 must stay
// unused here.
enum LaneMenuId
{
    pasteHereId = 1,
    insertMidiClipId = 2
};

enum GroupMenuId
{
    renameGroupId = 1,
    addGroupLaneId = 2,
    deleteGroupId = 3
};

constexpr double insertedClipBeats = 16.0;
} // namespace

//==============================================================================
DawEngine::AudioTrack* TimelineComponent::findAudioTrack (EditItemID id) const
{
    for (auto* track : getAudioTracks())
        if (track->itemID == id)
            return track;
    return nullptr;
}

// Finds the menu's track again by ID, since it may have been deleted while the menu was open. A
// miss is logged under the name saved when the menu was built, and callers must handle the null
// result.
DawEngine::AudioTrack* TimelineComponent::findMenuTrack (const MenuModel& menu) const
{
    auto* track = findAudioTrack (menu.subject);
    if (track == nullptr)
        logVanished ("track", menu.subjectName);
    return track;
}

DawEngine::FolderTrack* TimelineComponent::findSubmixGroup (EditItemID id) const
{
    for (auto* group : engine.getSubmixGroups())
        if (group->itemID == id)
            return group;
    return nullptr;
}

// The rows are marked dirty before the callback, so they are already flagged when the listener
// runs.
void TimelineComponent::tracksChangedByMenu()
{
    markRowsDirty();
    if (onTracksChanged)
        onTracksChanged();
    repaint();
}

// A null track means the master. The lookup by item ID creates the lane set on a track's first
// use.
void TimelineComponent::addStackedLane (Track* track)
{
    auto& set = track != nullptr ? automationLanes[track->itemID] : masterAutomationLanes;
    set.shown = true;
    const auto parameters = getAutomatableParameters (track, track == nullptr);
    // The next parameter is picked by the number of lanes already there, wrapping round at the
    // end. With 3 parameters, a set holding 2 lanes gets parameter 2, and one holding 3 starts
    // again at parameter 0. The emptiness check also keeps the modulo from dividing by zero.
    if (! parameters.empty())
        set.params.push_back (parameters[set.params.size() % parameters.size()]);
    markRowsDirty();
}

//==============================================================================
TimelineComponent::MenuModel TimelineComponent::buildTrackHeaderMenu (AudioTrack& track)
{
    auto menu = MenuModel::about (MenuModel::Kind::trackHeader, track.itemID, track.getName());

    const bool aux = engine.isAuxTrack (&track);
    const bool busy = aiBusy();

    // Generation entries stay visible but disabled while an AI job is running.
    menu.addItem (generateAudioId, busyText ("Generate Audio...", busy), ! busy);
    if (engine.isMidiTrack (&track))
        menu.addItem (generateMidiId, busyText ("Generate MIDI...", busy), ! busy);
    menu.addSeparator();
    menu.addItem (renameTrackId, "Rename Track...");
    menu.addItem (pasteId, "Paste Clip at Playhead (Ctrl+V)", engine.canPasteClipOnto (&track));
    menu.addItem (addLaneId, "Add Stacked Automation Lane");

    if (aux)
    {
        auto& groups = menu.addSubMenu ("Add aux to submix...");
        const auto* parent = track.getParentFolderTrack();
        const auto all = engine.getSubmixGroups();
        for (int i = 0; i < all.size(); ++i)
        {
            // Groups that would feed back into this track are left out, but the IDs still count
            // positions in the full list. With three groups of which the second would loop, the
            // entries get 200 and 202.
            if (routingWouldLoop (track, *all[i]))
                continue;
            MenuItem item;
            item.id = firstAuxGroupId + i;
            item.text = all[i]->getName();
            item.ticked = all[i] == parent;
            // The group's own ID and name go with the entry, so the handler need not rely on its
            // position, which may be different by the time of the choice.
            item.target = all[i]->itemID;
            item.targetName = all[i]->getName();
            groups.subItems.push_back (item);
        }
        // A disabled placeholder keeps the submenu from being empty.
        if (groups.subItems.empty())
        {
            MenuItem none;
            none.id = noGroupsId;
            none.text = "(No Submix Groups yet)";
            none.enabled = false;
            groups.subItems.push_back (none);
        }
        if (parent != nullptr)
            menu.addItem (removeAuxFromSubmixId, "Remove Aux from Submix (Route to Master)");
    }
    else
    {
        // With nothing selected the count shows 1, because createSubmixGroupFrom() then falls back
        // to the clicked track.
        const auto count = juce::jmax (1, (int) selectedTrackIds.size());
        menu.addItem (createSubmixId, "Create Submix Group (" + juce::String (count) + " selected)");
    }

    menu.addItem (duplicateTrackId, "Duplicate Track");
    menu.addItem (renderTrackId, "Render Track in Place (New Track Below)");
    menu.addSeparator();
    menu.addItem (deleteTrackId, selectedTrackIds.size() < 2 ? juce::String ("Delete Track (Del)")
                                                            : "Delete " + juce::String ((int) selectedTrackIds.size())
                                                                  + " Selected Tracks (Del)");
    return menu;
}

void TimelineComponent::handleTrackHeaderChoice (const MenuModel& menu, int id)
{
    auto* track = findMenuTrack (menu);
    if (track == nullptr)
        return;

    // Submix choices have IDs made at run time, so they are dealt with before the switch over the
    // fixed ones.
    if (id >= firstAuxGroupId && id < noGroupsId)
    {
        const auto* item = menu.find (id);
        if (item == nullptr)
            return;
        auto* group = findSubmixGroup (item->target);
        if (group == nullptr)
        {
            logVanished ("submix group", item->targetName);
            return;
        }
        // Checked again although the menu left out looping groups, because routing can change
        // between building the menu and choosing from it.
        if (routingWouldLoop (*track, *group))
        {
            tolvan::activity::warn ("Routing", "Blocked feedback loop: '" + group->getName() + "' already feeds '"
                                                   + track->getName() + "'.");
            return;
        }
        engine.routeAuxToSubmix (*track, group);
        tracksChangedByMenu();
        return;
    }

    switch (id)
    {
        case generateAudioId:
            if (onGenerateAudio)
                onGenerateAudio (track, nullptr);
            break;
        case generateMidiId:
            if (onGenerateMidi)
                onGenerateMidi (track, getSelectionTimeRange());
            break;
        case renameTrackId:
            showRenameTrackDialog (track);
            break;
        case pasteId:
            // The selection moves only if the paste produced a clip; a null result leaves it as it
            // was.
            if (auto* pasted = engine.pasteClip (track, transportPosition()))
                selectClip (pasted->itemID);
            repaint();
            break;
        case addLaneId:
            addStackedLane (track);
            repaint();
            break;
        case removeAuxFromSubmixId:
            // A null group takes the aux out of its submix and routes it to the master.
            engine.routeAuxToSubmix (*track, nullptr);
            tracksChangedByMenu();
            break;
        case createSubmixId:
            createSubmixGroupFrom (*track);
            break;
        case duplicateTrackId:
            engine.duplicateTrack (*track);
            tracksChangedByMenu();
            break;
        case renderTrackId:
            engine.renderTrackInPlace (*track);
            tracksChangedByMenu();
            break;
        case deleteTrackId:
            // The clicked track joins the tracks already selected before the deletion call;
            // inserting one that is already there changes nothing.
            selectedTrackIds.insert (track->itemID);
            deleteSelectedClips();
            repaint();
            break;
        default:
            break;
    }
}

// Groups the selected tracks in the order getAudioTracks() gives them, leaving out aux tracks. If
// that yields nothing, because there is no selection or only aux tracks are selected, the clicked
// track is grouped alone.
void TimelineComponent::createSubmixGroupFrom (AudioTrack& clicked)
{
    juce::Array<Track*> members;
    for (auto* track : getAudioTracks())
        if (selectedTrackIds.count (track->itemID) > 0 && ! engine.isAuxTrack (track))
            members.add (track);
    if (members.isEmpty())
        members.add (&clicked);

    engine.groupTracksIntoSubmix ({}, members);
    tracksChangedByMenu();
}

//==============================================================================
TimelineComponent::MenuModel TimelineComponent::buildLaneMenu (AudioTrack& track, double clickedSeconds)
{
    auto menu = MenuModel::about (MenuModel::Kind::lane, track.itemID, track.getName());
    // The snapped time is stored in the model so that paste and insert use the place that was
    // clicked. It is held at zero or later, since snapping may land before the start.
    menu.time = juce::jmax (snapTime (clickedSeconds), 0.0);

    const bool busy = aiBusy();
    const bool midi = engine.isMidiTrack (&track);
    menu.addItem (generateAudioId, busyText ("Generate Audio...", busy), ! busy);
    if (midi)
        menu.addItem (generateMidiId, busyText ("Generate MIDI...", busy), ! busy);
    menu.addSeparator();
    menu.addItem (pasteHereId, "Paste Clip Here (Ctrl+V)", engine.canPasteClipOnto (&track));
    if (midi)
        menu.addItem (insertMidiClipId, "Insert 4-Bar MIDI Clip Here");
    return menu;
}

void TimelineComponent::handleLaneChoice (const MenuModel& menu, int id)
{
    auto* track = findMenuTrack (menu);
    if (track == nullptr)
        return;

    const auto t = menu.time;
    // Beats become seconds at the tempo from getBpm(): at 120 BPM, 16 * 60 / 120 gives 8 seconds,
    // so a click at 3 s yields the range 3 to 11 s. getBpm() never returns less than 0.01, which
    // keeps the division valid.
    const audio_engine::TimeRange sixteenBeats { t, t + insertedClipBeats * 60.0 / engine.getBpm() };
    switch (id)
    {
        case generateAudioId:
            if (onGenerateAudio)
                onGenerateAudio (track, nullptr);
            break;
        case generateMidiId:
            if (onGenerateMidi)
            {
                auto range = getSelectionTimeRange();
                // A time selection shorter than a quarter of a second, an empty one included, is
                // replaced by 16 beats from the clicked position.
                if (range.getLength() < 0.25)
                    range = sixteenBeats;
                onGenerateMidi (track, range);
            }
            break;
        case pasteHereId:
            if (auto* pasted = engine.pasteClip (track, t))
                selectClip (pasted->itemID);
            repaint();
            break;
        case insertMidiClipId:
            // The new clip is selected before the listener is asked to open it; if creation fails,
            // neither happens.
            if (auto* clip = engine.createMidiClip (*track, sixteenBeats, "MIDI Clip"))
            {
                selectClip (clip->itemID);
                if (onOpenMidiClip)
                    onOpenMidiClip (clip);
            }
            repaint();
            break;
        default:
            break;
    }
}

//==============================================================================
TimelineComponent::MenuModel TimelineComponent::buildGroupHeaderMenu (FolderTrack& group)
{
    auto menu = MenuModel::about (MenuModel::Kind::groupHeader, group.itemID, group.getName());
    menu.addItem (renameGroupId, "Rename Submix Group...");
    menu.addItem (addGroupLaneId, "Add Stacked Automation Lane");
    menu.addSeparator();
    menu.addItem (deleteGroupId, "Delete Submix Group (Del)");
    return menu;
}

void TimelineComponent::handleGroupHeaderChoice (const MenuModel& menu, int id)
{
    auto* group = findSubmixGroup (menu.subject);
    if (group == nullptr)
    {
        logVanished ("submix group", menu.subjectName);
        return;
    }

    switch (id)
    {
        case renameGroupId:
            showRenameTrackDialog (group);
            repaint();
            break;
        case addGroupLaneId:
            addStackedLane (group);
            repaint();
            break;
        case deleteGroupId:
        {
            // The ID is copied first because the group must not be touched once it has been
            // deleted. It is then used to clear the selection if that pointed at this group, and
            // only after a successful deletion.
            const auto groupId = group->itemID;
            if (engine.deleteSubmixGroup (*group))
            {
                if (selectedGroupId == groupId)
                    selectedGroupId = {};
                tracksChangedByMenu();
            }
            repaint();
            break;
        }
        default:
            break;
    }
}
