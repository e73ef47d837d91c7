/*
 * Turns mouse presses, drags, wheel turns, key strokes and file drops on the timeline into edits,
 * selection changes and view changes. A press stores a dragMode and the starting values of the
 * gesture, and the drag and release methods read them on later events, so they depend on the press
 * having run first. Selection is held in separate fields for clips, tracks and one group, and each
 * handler decides which to clear. Changes made here to lanes, row heights or vertical scroll are
 * followed by markRowsDirty, and getRows is called before the row list is read.
 */
#include "editors/TimelineComponent.h"

#include "base/ActivityLog.h"

#include <cmath>

using namespace timeline;

namespace
{
bool isRightClick (const juce::MouseEvent& e) { return e.mods.isPopupMenu(); }
// An empty area marks a control the row does not have. Without the first test, growing it by 2
// pixels would still leave a 4 by 4 target that could be hit.
bool hits (juce::Rectangle<int> area, juce::Point<int> p) { return ! area.isEmpty() && area.expanded (2).contains (p); }
} // namespace

//==============================================================================
// Rulers

void TimelineComponent::pressRuler (const juce::MouseEvent& e)
{
    if (engine.edit == nullptr)
        return;
    auto& transport = engine.edit->getTransport();
    const int x = e.x, y = e.y;

    if (y <= 14 && std::abs (x - timeToX (transport.getPosition())) <= 9)
    {
        dragMode = DragMode::playheadScrub;
        transport.stop (false, false);
        playbackStartedByGrab = false;
        // Time of the latest grab or scrub movement; dragRuler renews it on each move. The flag
        // above is cleared so that a new grab starts with no playback of its own.
        playheadGrabMs = juce::Time::getMillisecondCounterHiRes();
        return;
    }

    if (transport.looping.get() && y >= 20 && y <= 31)
    {
        const auto loop = transport.getLoopRange();
        // The start handle is tested first, so it wins when a short loop puts both ends within 8
        // pixels of the pointer.
        if (std::abs (x - timeToX (loop.start)) <= 8)
        {
            dragMode = DragMode::loopStart;
            return;
        }
        if (std::abs (x - timeToX (loop.end)) <= 8)
        {
            dragMode = DragMode::loopEnd;
            return;
        }
    }

    dragMode = DragMode::rulerSelect;
    // The view can be scrolled to before time zero, so the snapped time is clamped to keep the
    // position and selection from going negative.
    const auto t = juce::jmax (0.0, snapTime (xToTime (x)));
    const auto beats = t / beatLength();
    // The selection is kept in beats. A press without a drag selects four beats: a press at beat 8
    // gives 8 to 12, and the anchor stays at 8 for dragRuler.
    selectionAnchorBeats = selectionStartBeats = beats;
    selectionEndBeats = beats + 4.0;
    transport.setPosition (t);
    // Unlike the selection fields, the head is in seconds. pasteAtSelectionHead uses it once the
    // flag below is set.
    engine.selectionHead = t;
    engine.selectionHeadSet = true;
    if (onPlayheadMoved)
        onPlayheadMoved();
}

void TimelineComponent::dragRuler (const juce::MouseEvent& e)
{
    if (engine.edit == nullptr)
        return;
    auto& transport = engine.edit->getTransport();

    if (dragMode == DragMode::rulerSelect)
    {
        // The pointer may cross the anchor in either direction. With the anchor at 8, dragging to
        // 5 selects 5 to 8, while staying at 8 selects 8 to 9 because at least one beat is kept.
        const auto d = juce::jmax (0.0, snapTime (xToTime (e.x))) / beatLength();
        selectionStartBeats = juce::jmin (d, selectionAnchorBeats);
        selectionEndBeats = juce::jmax (juce::jmax (d, selectionAnchorBeats), selectionStartBeats + 1.0);
    }
    else if (dragMode == DragMode::playheadScrub)
    {
        // Playback that began while the playhead was held has to stop before the position is moved
        // again.
        if (playbackStartedByGrab)
        {
            transport.stop (false, false);
            playbackStartedByGrab = false;
        }
        // Scrubbing follows the pointer without snapping, unlike the selection and the loop
        // handles.
        transport.setPosition (juce::jmax (0.0, xToTime (e.x)));
        playheadGrabMs = juce::Time::getMillisecondCounterHiRes();
    }
    else
    {
        // Loop handle drags end up here. Holding Shift bypasses snapping.
        auto t = xToTime (e.x);
        if (! e.mods.isShiftDown())
            t = snapTime (t);
        const auto g = juce::jmax (0.0, t);
        const auto loop = transport.getLoopRange();
        // The dragged end stops 0.05 seconds short of the other, so the loop cannot turn inside
        // out. With the end at 4.0, dragging the start to 5.0 gives 3.95.
        if (dragMode == DragMode::loopStart)
            transport.setLoopRange ({ juce::jmax (0.0, juce::jmin (g, loop.end - 0.05)), loop.end });
        else
            transport.setLoopRange ({ loop.start, juce::jmax (g, loop.start + 0.05) });
    }
    repaint();
}

//==============================================================================
// Header column

void TimelineComponent::addAutomationLane (const TimelineRow& row)
{
    // A null track stands for the master row.
    addStackedLane (row.isMaster ? nullptr : row.track);
}

void TimelineComponent::toggleAutomationLanes (const TimelineRow& row)
{
    auto& set = lanesFor (row);
    set.shown = ! set.shown;
    // Opening a row with no lanes adds its first automatable parameter, so there is something to
    // show. Lanes chosen earlier survive hiding and come back as they were.
    if (set.shown && set.params.empty())
    {
        const auto parameters = getAutomatableParameters (row.track, row.isMaster);
        if (! parameters.empty())
            set.params.push_back (parameters.front());
    }
    markRowsDirty();
}

void TimelineComponent::toggleArm (AudioTrack& track)
{
    const bool armed = engine.isTrackArmed (track);
    // A default input only for a track that has none: an input or MIDI route the user chose stays.
    if (! armed && engine.getTrackInputName (track) == "None")
    {
        // The first listed device of the track's kind is taken. With no device available the track
        // is still armed, just without an input being assigned.
        const auto inputs = engine.hasMidiKind (&track) ? engine.getMidiInputDeviceNames()
                                                        : engine.getAudioInputDeviceNames();
        if (! inputs.isEmpty())
            engine.assignTrackInput (&track, inputs[0]);
    }
    engine.setTrackArmed (track, ! armed);
}

void TimelineComponent::pressHeader (const juce::MouseEvent& e, const TimelineRow& row)
{
    const auto p = e.getPosition();
    const auto layout = layoutHeader (row.y, row.height, row.indent(), row.isAux, row.isFolder, row.isMaster);

    // Both lane buttons are handled before the master check below, because the master row has
    // automation lanes but no mute, solo or routing here.
    if (hits (layout.addLane, p))
    {
        addAutomationLane (row);
        return;
    }
    if (hits (layout.automation, p))
    {
        toggleAutomationLanes (row);
        return;
    }
    if (row.isMaster || row.track == nullptr)
        return;

    auto& track = *row.track;
    if (hits (layout.mute, p))
    {
        // Passing false asks for the track's own mute, not one inherited through its routing, so
        // the toggle flips the same flag it read. Solo works likewise.
        track.setMute (! track.isMuted (false));
        return;
    }
    if (hits (layout.solo, p))
    {
        track.setSolo (! track.isSolo (false));
        return;
    }

    if (row.audioTrack != nullptr)
    {
        auto& audioTrack = *row.audioTrack;
        selectedGroupId = {};
        if (hits (layout.arm, p))
        {
            toggleArm (audioTrack);
            return;
        }

        // Right clicks open the menu and return. A left click on a row too small for routing boxes
        // drops through to selectTrackRow.
        if (isRightClick (e) || ! layout.showsRoutingBoxes)
        {
            selectedClipId = {};
            if (isRightClick (e))
            {
                selectedClipIds.clear();
                // A right click inside a multiple selection keeps it; one outside replaces it with
                // the clicked track.
                if (selectedTrackIds.count (audioTrack.itemID) == 0)
                    selectedTrackIds = { audioTrack.itemID };
                requestMenu ("trackHeader", audioTrack.itemID, -1, 0.0, e.getScreenPosition());
                return;
            }
        }
        else
        {
            // The routing menus return before selectTrackRow, so opening one leaves the track
            // selection as it was.
            if (! row.isAux && hits (layout.input, p))
            {
                requestMenu ("input", audioTrack.itemID, -1, 0.0, e.getScreenPosition());
                return;
            }
            if (hits (layout.output, p))
            {
                requestMenu ("output", audioTrack.itemID, -1, 0.0, e.getScreenPosition());
                return;
            }
            selectedClipId = {};
        }
        selectTrackRow (audioTrack, e.mods, e.y);
        return;
    }

    // A submix group row.
    selectedGroupId = track.itemID;
    selectedTrackIds.clear();
    selectedClipId = {};
    selectedClipIds.clear();
    if (isRightClick (e))
    {
        requestMenu ("groupHeader", track.itemID, -1, 0.0, e.getScreenPosition());
        return;
    }
    // This only prepares a drag. trackDragActive stays false until dragHeader sees enough
    // movement, so a plain click moves nothing.
    dragMode = DragMode::trackDrag;
    draggedTrackId = track.itemID;
    trackDragY = e.y;
    trackDragActive = false;
}

void TimelineComponent::selectTrackRow (Track& track, const juce::ModifierKeys& mods, int y)
{
    selectedClipIds.clear();
    const auto id = track.itemID;
    if (mods.isCommandDown())
    {
        // erase returns 0 when the track was not selected, which makes this a toggle. No drag is
        // prepared in this branch or the Shift branch.
        if (selectedTrackIds.erase (id) == 0)
            selectedTrackIds.insert (id);
    }
    else if (mods.isShiftDown() && selectionAnchorTrackId.isValid())
    {
        const auto tracks = getAudioTracks();
        int anchor = -1, here = -1;
        for (int i = 0; i < tracks.size(); ++i)
        {
            if (tracks[i]->itemID == selectionAnchorTrackId)
                anchor = i;
            if (tracks[i]->itemID == id)
                here = i;
        }
        // The range is added to what is already selected. With the anchor at index 4 and a click
        // at 1, tracks 1 to 4 are inserted. If either track is not in the list, nothing is added.
        if (anchor >= 0 && here >= 0)
            for (int i = juce::jmin (anchor, here); i <= juce::jmax (anchor, here); ++i)
                selectedTrackIds.insert (tracks[i]->itemID);
    }
    else
    {
        selectedTrackIds = { id };
        dragMode = DragMode::trackDrag;
        draggedTrackId = id;
        trackDragY = y;
        trackDragActive = false;
    }
    // The anchor moves on Shift clicks too, so the next range starts from the track clicked last.
    selectionAnchorTrackId = id;
}

void TimelineComponent::pressLaneHeader (const juce::MouseEvent& e, const TimelineRow& row)
{
    // Left of x 232 a press opens the parameter menu; from there rightwards it removes the lane.
    if (e.x < 232)
    {
        requestMenu ("autoParam", row.track != nullptr ? row.track->itemID : EditItemID(), row.laneIndex, 0.0,
                     e.getScreenPosition());
        return;
    }

    auto& set = lanesFor (row);
    if (row.laneIndex < (int) set.params.size())
        set.params.erase (set.params.begin() + row.laneIndex);
    // Removing the last lane also hides the set, so the next toggle opens it again with a default
    // parameter.
    if (set.params.empty())
        set.shown = false;
    markRowsDirty();
}

//==============================================================================
// Reordering and resizing rows

void TimelineComponent::dragHeader (const juce::MouseEvent& e)
{
    // Six pixels of movement are needed to begin. Once active, returning near the press point does
    // not cancel the drag.
    if (! trackDragActive && roundedDistance (e.getPosition(), e.getMouseDownPosition()) < 6)
        return;
    trackDragActive = true;
    trackDragY = e.y;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void TimelineComponent::releaseHeader (int y)
{
    if (! trackDragActive)
        return;
    // The track is looked up again by ID, since it may have gone since the press.
    auto* dragged = findTrack (draggedTrackId);
    if (dragged == nullptr)
        return;

    // Called for its refresh of the rows member, which the drop search reads next.
    getRows();
    const auto drop = findTrackDropTarget (rows, y, tracksBottom, auxTop, dragged, engine.isAuxTrack (dragged), getWidth());
    if (drop.valid && engine.moveTrack (*dragged, drop.target, drop.before, drop.intoGroup))
    {
        markRowsDirty();
        if (onTracksChanged)
            onTracksChanged();
    }
}

void TimelineComponent::startResize (const TimelineRow& row, int y)
{
    // The row must have a track, as it is dereferenced without a test.
    dragMode = DragMode::trackResize;
    resizeTrackId = row.track->itemID;
    resizeStartY = y;
    resizeStartHeight = row.height;
    dropIndicatorY = row.bottom();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void TimelineComponent::dragResize (int y)
{
    // Height is worked out from the press values rather than added up per event. A 60 pixel row
    // pressed at y 200 and dragged to 230 asks for 90, within the limits.
    trackHeights[resizeTrackId] = juce::jlimit (minRowHeight, maxRowHeight, resizeStartHeight + y - resizeStartY);
    markRowsDirty();
    // The row's bottom is read from the rebuilt list. Lane rows can carry the same track, so
    // isOwnRow keeps the indicator on the track's own row.
    for (const auto& row : getRows())
        if (row.isOwnRow() && row.track != nullptr && row.track->itemID == resizeTrackId)
            dropIndicatorY = row.bottom();
    repaint();
}

//==============================================================================
// Wheel

void TimelineComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto dx = (double) wheel.deltaX;
    const auto dy = (double) wheel.deltaY;

    if (e.mods.isCommandDown() || e.y < rulersHeight)
    {
        // Only the wheel's direction counts here, not its size. One step in and one out nearly
        // cancel, as 1.18 times 0.85 is 1.003.
        if (dy > 0.001)
            zoomBy (1.18);
        else if (dy < -0.001)
            zoomBy (0.85);
        return;
    }

    double a = 0.0;
    // Real horizontal movement takes priority; otherwise Shift turns the vertical wheel into a
    // horizontal scroll.
    if (std::abs (dx) > 0.001)
        a = -dx;
    else if (e.mods.isShiftDown())
        a = -dy;

    if (std::abs (a) > 0.001)
    {
        const auto bar = 4.0 * beatLength();
        // One wheel unit is 180 pixels, converted to seconds. At 90 pixels per second, an amount
        // of 0.5 scrolls 1 second. The divisor is held at 2 or more, and the view stops 32
        // four-beat bars before zero.
        scrollSeconds = juce::jmax (-32.0 * bar, scrollSeconds + 180.0 / juce::jmax (pixelsPerSecond, 2.0) * a);
        repaint();
        return;
    }

    if (std::abs (dy) > 0.001)
    {
        // A positive delta scrolls towards the top, where the offset stops at 0. A delta of 0.5
        // moves 36 pixels.
        verticalScroll = juce::jmax (0, verticalScroll - juce::roundToInt (72.0 * dy));
        markRowsDirty();
        repaint();
    }
}

//==============================================================================
// Keys

bool TimelineComponent::pasteAtSelectionHead()
{
    // False lets keyPressed go on with the key. Past the track test the result is true even if the
    // paste was refused, so the key counts as used.
    if (! engine.clipClipboard.isValid())
        return false;
    auto* track = selectedAudioTrack();
    if (track == nullptr)
        return false;

    // An unsuitable track is refused by the facade, which says why in the log.
    const auto at = engine.selectionHeadSet ? engine.selectionHead : transportPosition();
    if (auto* pasted = engine.pasteClip (track, at))
        selectClip (pasted->itemID);
    repaint();
    return true;
}

void TimelineComponent::selectAllClips()
{
    selectedTrackIds.clear();
    selectedGroupId = {};
    selectedClipIds.clear();
    selectedClipId = {};
    for (auto* track : getAudioTracks())
        for (auto* clip : track->getClips())
        {
            selectedClipIds.insert (clip->itemID);
            // The first clip found becomes the single selected clip that the cut, copy and
            // duplicate keys act on.
            if (selectedClipId.isInvalid())
                selectedClipId = clip->itemID;
        }
    repaint();
}

bool TimelineComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool command = mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown();
    // Lower-casing the key code lets one comparison match either letter case.
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    auto* clip = engine.findClipById (selectedClipId);

    if (command && code == 'x' && clip != nullptr)
    {
        engine.cutClip (*clip);
        // The selection still names the clip just cut, so it is dropped before listeners are told.
        clearSelection();
        if (onEditChanged)
            onEditChanged();
        repaint();
        return true;
    }
    if (command && code == 'c' && clip != nullptr)
    {
        engine.copyClip (*clip);
        return true;
    }
    if (command && code == 'v' && pasteAtSelectionHead())
        return true;
    if (command && code == 'd' && clip != nullptr)
    {
        if (auto* copy = engine.duplicateClip (*clip))
            selectClip (copy->itemID);
        repaint();
        return true;
    }
    if (command && code == 'a')
    {
        selectAllClips();
        return true;
    }
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
        && ! mods.isShiftDown() && ! mods.isCommandDown() && ! mods.isAltDown())
        return deleteSelectedClips();
    return false;
}

//==============================================================================
// File drop

bool TimelineComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One supported file is enough to accept the whole drag; filesDropped skips unsupported ones
    // when making new tracks.
    for (const auto& name : files)
        for (auto* extension : { ".wav", ".mid", ".midi", ".flac", ".aif", ".aiff", ".mp3", ".ogg" })
            if (name.endsWithIgnoreCase (extension))
                return true;
    return false;
}

void TimelineComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The header column has no time of its own, so a drop there uses the left edge of the view,
    // clamped to zero.
    const auto t = juce::jmax (0.0, snapTime (x < headerWidth ? scrollSeconds : xToTime (x)));
    const auto warnUnsuitable = []
    {
        tolvan::activity::warn ("Import", "Drop audio/MIDI files onto a matching track or into empty timeline space.");
    };

    getRows();
    if (const auto* row = findRowAt (rows, y, auxTop))
    {
        if (row->audioTrack != nullptr && ! row->isFolder && ! row->isAux && ! row->isMaster)
        {
            auto* track = row->audioTrack;
            // Every file dropped on an existing track is imported at the same time t, not one
            // after another.
            for (const auto& path : files)
                engine.importFileToTrack (juce::File (path), *track, t, DawEngine::ProjectSubfolder::importedSamples, false);
        }
        else
        {
            warnUnsuitable();
        }
        repaint();
        return;
    }

    // New tracks are made only for drops below the rulers and above the aux area.
    if (y < rulersHeight || y >= auxTop)
    {
        warnUnsuitable();
        repaint();
        return;
    }

    bool createdTrack = false;
    for (const auto& path : files)
    {
        const juce::File file (path);
        const auto extension = file.getFileExtension().toLowerCase();
        int kind = -1;
        if (juce::StringArray { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" }.contains (extension))
            kind = DawEngine::audio;
        else if (extension == ".mid" || extension == ".midi")
            kind = DawEngine::midi;
        // An unsupported file is passed over without stopping the rest of the batch.
        if (kind < 0)
            continue;

        auto* track = engine.addTrack ({}, nullptr, kind);
        if (track == nullptr)
            continue;
        // Set before the import, so the rows are refreshed even when the new track is deleted
        // again.
        createdTrack = true;
        // A file that would not import leaves no empty track behind.
        if (! engine.importFileToTrack (file, *track, t, DawEngine::ProjectSubfolder::importedSamples, false))
            engine.deleteTrack (*track);
    }

    // The refresh and callback run once after the loop, however many tracks were added.
    if (createdTrack)
    {
        markRowsDirty();
        if (onTracksChanged)
            onTracksChanged();
    }
    repaint();
}
