// The strip's context menu and dragging strips onto each other.
#include "mixer/MixerStripComponent.h"

#include "mixer/ChannelMenuItems.h"
#include "mixer/MixerStripDragDrop.h"
#include "mixer/PluginTypeMenus.h"

using namespace audio_engine;

namespace
{
using namespace channel_menu;

// These ids share one menu and one switch with the channel_menu ids, so they must stay distinct
// from them. 0 is not usable, as JUCE returns it for a dismissed menu.
enum StripMenuId
{
    removeAuxFromSubmix = 1,
    noSubmixGroups = 9999,
    firstSubmixGroup = 10000   // one id per folder, past every fixed id
};

// Null covers three cases alike: no open edit, an invalid id, and a track that no longer exists.
Track* findTrack (DawEngine& engine, EditItemID id)
{
    return engine.edit != nullptr && id.isValid() ? engine.edit->findTrackForID (id) : nullptr;
}
} // namespace

juce::PopupMenu MixerStripComponent::buildStripContextMenu()
{
    const bool busy = isAiBusy && isAiBusy();
    auto* audioTrack = dynamic_cast<AudioTrack*> (track);
    // Going through audioTrack also proves that track is not null, which the aux section below
    // relies on.
    const bool aux = audioTrack != nullptr && engine.isAuxTrack (track);
    const bool samPossible = ! busy && (! hasAudioClipForAi || hasAudioClipForAi (audioTrack));

    juce::PopupMenu menu;
    menu.addItem (generateAudio, busyText ("Generate Audio...", busy), ! busy);
    menu.addItem (generateMidi, busyText ("Generate MIDI...", busy), ! busy);
    menu.addItem (samAudio, busyText ("SAM Audio...", busy), samPossible);
    menu.addItem (createSubmixGroup, "Create Submix Group", ! aux);

    if (aux)
    {
        menu.addSeparator();
        juce::PopupMenu groups;
        const auto folders = engine.getSubmixGroups();
        // The id carries the folder's index: the third folder gets 10002. The handler maps it back
        // through its own list, so both must take the folders in the same order. The tick marks
        // the folder the aux is in now.
        for (int i = 0; i < folders.size(); ++i)
            groups.addItem (firstSubmixGroup + i, folders[i]->getName(), true, track->getParentFolderTrack() == folders[i]);
        if (folders.isEmpty())
            groups.addItem (noSubmixGroups, "(No Submix Groups yet)", false);
        menu.addSubMenu ("Add aux to submix...", groups);
        if (track->getParentFolderTrack() != nullptr)
            menu.addItem (removeAuxFromSubmix, "Remove Aux from Submix (Route to Master)");
    }

    menu.addSeparator();
    const bool isAudio = audioTrack != nullptr;
    const bool folder = dynamic_cast<FolderTrack*> (track) != nullptr;
    // A folder can be deleted at any time, but an audio track only while there are at least two,
    // so this menu can't remove the last one.
    const bool deletable = folder || (isAudio && engine.edit != nullptr && getTracksOfType<AudioTrack> (*engine.edit, true).size() >= 2);
    menu.addItem (copyChannel, "Copy", isAudio);
    menu.addItem (pasteChannel, "Paste", engine.channelClipboard.isValid());
    menu.addItem (duplicateChannel, "Duplicate", isAudio);
    menu.addItem (deleteChannel, "Delete", deletable);
    return menu;
}

std::function<void (int)> MixerStripComponent::stripContextMenuHandler()
{
    // The folder list as it was shown: an answer names a folder by id, not by a position that a
    // folder added meanwhile could shift.
    juce::Array<EditItemID> groupIds;
    for (auto* folder : engine.getSubmixGroups())
        groupIds.add (folder->itemID);

    // The menu's answer arrives later, when the strip may be deleted; the safe pointer is null
    // then and the answer is dropped. A result of 0 means the menu was dismissed.
    return [safeThis = juce::Component::SafePointer<MixerStripComponent> (this),
            trackId = track != nullptr ? track->itemID : EditItemID(), groupIds] (int result)
    {
        if (safeThis != nullptr && result != 0)
            safeThis->handleStripMenuResult (trackId, groupIds, result);
    };
}

// Carries out a menu choice on the track found by id, not on the member pointer. Each case checks
// the type it needs, since the item may have been chosen on a folder or on the master strip.
void MixerStripComponent::handleStripMenuResult (EditItemID trackId, const juce::Array<EditItemID>& groupIds, int result)
{
    // An invalid id stands for the master strip and goes on with null, so pasting still works
    // there.
    auto* found = findTrack (engine, trackId);
    if (trackId.isValid() && found == nullptr)
        return;   // the strip's track went away while the menu was open
    auto* audioTrack = dynamic_cast<AudioTrack*> (found);
    auto* folder = dynamic_cast<FolderTrack*> (found);

    // Callbacks below may rebuild the mixer and so delete this strip: copy what is needed first.
    const auto structureChanged = onStructureChanged;
    switch (result)
    {
        case generateAudio: if (onGenerateAudio) onGenerateAudio (audioTrack); break;
        case generateMidi:  if (onGenerateMidi) onGenerateMidi (audioTrack); break;
        case samAudio:      if (onSamAudio) onSamAudio (audioTrack); break;
        case createSubmixGroup:
            // The local copy keeps the function alive while it runs, even if it deletes this
            // strip.
            if (auto createGroup = onCreateSubmixGroup)
                createGroup (found);
            break;
        case copyChannel:
            if (audioTrack != nullptr)
                engine.copyChannel (*audioTrack);
            break;
        case pasteChannel:
            // A null result means nothing was pasted, so no rebuild is asked for.
            if (engine.pasteChannel (found) != nullptr && structureChanged)
                structureChanged();
            break;
        case duplicateChannel:
            if (audioTrack != nullptr)
            {
                engine.duplicateTrack (*audioTrack);
                if (structureChanged)
                    structureChanged();
            }
            break;
        case deleteChannel:
        {
            const bool deleted = folder != nullptr ? engine.deleteSubmixGroup (*folder)
                                 : audioTrack != nullptr ? engine.deleteTrack (*audioTrack) : false;
            if (deleted && structureChanged)
                structureChanged();
            break;
        }
        case removeAuxFromSubmix:
            if (audioTrack != nullptr)
            {
                // A null folder takes the aux out of its submix.
                engine.routeAuxToSubmix (*audioTrack, nullptr);
                if (structureChanged)
                    structureChanged();
            }
            break;
        default:
            if (result >= firstSubmixGroup && audioTrack != nullptr)
            {
                // An answer of 10002 gives index 2 in the recorded list. If that folder has been
                // deleted since, the lookup gives null and the aux stays where it is.
                const auto index = result - firstSubmixGroup;
                if (juce::isPositiveAndBelow (index, groupIds.size()))
                    if (auto* group = dynamic_cast<FolderTrack*> (findTrack (engine, groupIds[index])))
                        engine.routeAuxToSubmix (*audioTrack, group);
                if (structureChanged)
                    structureChanged();
            }
            break;
    }
}

void MixerStripComponent::showStripContextMenu (juce::Point<int> screenPosition)
{
    plugin_menus::showAt (buildStripContextMenu(), stripContextMenuHandler(), screenPosition);
}

//==============================================================================
void MixerStripComponent::mouseDown (const juce::MouseEvent& e)
{
    // Presses may also arrive from child controls; those leave the flag false, so dragging such a
    // control doesn't drag the strip.
    pressStartedOnStrip = e.eventComponent == this || e.eventComponent == &nameLabel || e.eventComponent == &sendsLabel;
    pressPosition = e.getScreenPosition();
    if (e.mods.isRightButtonDown())
        showStripContextMenu (e.getScreenPosition());
}

void MixerStripComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The master strip has no track and can't be dragged. A distance of 7.4 rounds to 7 and is
    // still a click, 7.6 starts the drag.
    if (track == nullptr || ! pressStartedOnStrip || ! strip_drag::dragHasStarted (e.getDistanceFromDragStart()))
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // Drag events keep coming while the mouse moves, so a drag already under way must not be
    // started again.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    // The payload's prefix decides which strips accept the drop. Given an empty image, JUCE draws
    // a snapshot of the strip under the mouse.
    container->startDragging (strip_drag::makePayload (kind == Kind::auxReturn, track->itemID), this,
                              juce::ScaledImage (juce::Image(), 1.0), false);
}

bool MixerStripComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // Aux strips take only aux strips and other tracks only non-aux ones; the master strip takes
    // nothing.
    return strip_drag::targetAccepts (track != nullptr, kind == Kind::auxReturn, details.description.toString());
}

void MixerStripComponent::updateDropHover (const SourceDetails& details)
{
    int position = strip_drag::none;
    const auto sourceId = strip_drag::parseSourceId (details.description.toString());
    // Hovering over itself, or with a source that can't be found, leaves the position at none, so
    // no landing place is marked.
    if (track != nullptr && sourceId != track->itemID)
        if (auto* source = findTrack (engine, sourceId))
            position = strip_drag::hoverPosition (kind == Kind::submixFolder, source->isFolderTrack(),
                                                  details.localPosition.x, getWidth());

    // Move events come in quick succession, so the strip repaints only when the marker changes.
    if (position != dropPosition || ! dragHover)
    {
        dragHover = true;
        dropPosition = position;
        repaint();
    }
}

void MixerStripComponent::itemDragEnter (const SourceDetails& details)
{
    dragHover = true;
    updateDropHover (details);
}

void MixerStripComponent::itemDragMove (const SourceDetails& details)
{
    updateDropHover (details);
}

void MixerStripComponent::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    dropPosition = strip_drag::none;
    repaint();
}

void MixerStripComponent::itemDropped (const SourceDetails& details)
{
    // Reset here because JUCE may not send itemDragExit after a drop, and before the move, since
    // the strip may not survive the callback at the end.
    dragHover = false;
    dropPosition = strip_drag::none;
    repaint();

    const auto description = details.description.toString();
    if (track == nullptr || ! (description.startsWith (strip_drag::trackPrefix) || description.startsWith (strip_drag::auxPrefix)))
        return;
    auto* source = findTrack (engine, strip_drag::parseSourceId (description));
    if (source == nullptr || source == track)
        return;

    // Uses the same x and width as the hover marker. On a folder strip 200 px wide the limit is
    // 50, so an audio track dropped at x = 60 goes into the group.
    const auto decision = strip_drag::dropDecision (kind == Kind::submixFolder, source->isFolderTrack(), details.localPosition.x, getWidth());
    const auto structureChanged = onStructureChanged;
    // A refused move changes nothing, so the mixer isn't rebuilt.
    if (engine.moveTrack (*source, track, decision.insertBefore, decision.intoGroup) && structureChanged)
        structureChanged();
}
