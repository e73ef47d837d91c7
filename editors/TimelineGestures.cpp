/*
 * Turns mouse input on the timeline into selections and edits. mouseDown tests the ruler, then the
 * row edges, then the row under the pointer, and either acts at once or records the gesture in
 * dragMode together with values from the moment of the press. mouseDrag dispatches on dragMode,
 * and mouseUp completes the gesture and calls resetDrag. Clip moves and trims are computed from
 * the press values, not from the previous event, so snapping errors do not add up. While the
 * transport plays, trims and fades are held as pending values and reach the clip on release
 * through performDeclickedEdit.
 */
#include "editors/TimelineComponent.h"

#include <cmath>

using namespace timeline;

namespace
{
bool isRightClick (const juce::MouseEvent& e) { return e.mods.isPopupMenu(); }
} // namespace

void TimelineComponent::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    dropVanishedAutomationLanes();
    const int x = e.x, y = e.y;

    if (y < rulersHeight && x > headerWidth - 1)
    {
        pressRuler (e);
        repaint();
        return;
    }

    // Called before the hit tests, which read the cached rows and the edges auxTop, masterTop and
    // tracksBottom.
    getRows();
    // A resize edge wins over the row beneath it, but only for the left button; a right click
    // there goes on to the row.
    if (! isRightClick (e))
        if (const auto* edge = findResizeRow (rows, y, auxTop, masterTop))
        {
            startResize (*edge, y);
            repaint();
            return;
        }

    const auto* found = findRowAt (rows, y, auxTop);
    if (found == nullptr)
    {
        if (! isRightClick (e))
        {
            // In the header column, an empty spot between the last track and the aux area opens
            // the create dialog. In the lane area, an empty spot starts a rubber band.
            if (x <= headerWidth - 1 && y >= tracksBottom && y < auxTop)
                showCreateTrackDialog();
            else if (x > headerWidth - 1 && y > rulersHeight - 1)
                startRubberBand (e.getPosition());
        }
        repaint();
        return;
    }

    const auto row = *found; // the cache may be rebuilt by what follows
    // Runs before the press is passed on, so a click on a clip, an automation lane or a header
    // control also selects the track it belongs to.
    if (row.audioTrack != nullptr)
    {
        selectedTrackIndex = indexOfAudioTrack (row.audioTrack);
        if (onTrackSelected)
            onTrackSelected (selectedTrackIndex);
    }

    if (! row.isOwnRow())
    {
        // pressAutomationLane indexes params without a check of its own, so a row whose lane no
        // longer exists must be stopped here.
        if (row.laneIndex < (int) lanesFor (row).params.size())
        {
            if (x > headerWidth - 1)
                pressAutomationLane (e, row);
            else
                pressLaneHeader (e, row);
        }
    }
    else if (x > headerWidth - 1)
    {
        pressLane (e, row);
    }
    else
    {
        pressHeader (e, row);
    }
    repaint();
}

void TimelineComponent::pressLane (const juce::MouseEvent& e, const TimelineRow& row)
{
    // The tests below run in order of precedence: command click, fade handle, warp marker, Alt
    // click, context menu, then trim or move. Earlier branches return, so a fade handle at the
    // clip's edge is not taken for a trim.
    const auto hit = hitTestClip (e.x, e.y);
    if (hit.clip == nullptr)
    {
        // On empty lane space the left button starts a rubber band. The right button opens the
        // lane menu with the snapped time, though not on aux or folder rows.
        if (! isRightClick (e))
            startRubberBand (e.getPosition());
        else if (row.audioTrack != nullptr && ! row.isAux && ! row.isFolder)
            requestMenu ("lane", row.audioTrack->itemID, -1, juce::jmax (0.0, snapTime (xToTime (e.x))),
                         e.getScreenPosition());
        return;
    }

    auto& clip = *hit.clip;
    const auto id = clip.itemID;
    // Selecting a clip drops the track and group selection, so Delete has one kind of target.
    selectedTrackIds.clear();
    selectedGroupId = {};

    if (e.mods.isCommandDown())
    {
        // Command click toggles the clip and starts no drag. If the primary clip is removed, the
        // first ID left in the set takes over, or an invalid ID when the set is empty.
        if (selectedClipIds.erase (id) > 0)
        {
            if (selectedClipId == id)
                selectedClipId = selectedClipIds.empty() ? EditItemID() : *selectedClipIds.begin();
        }
        else
        {
            selectedClipIds.insert (id);
            selectedClipId = id;
        }
        return;
    }

    // Pressing a clip that is already selected keeps the whole selection, so a menu command can
    // still act on all of it. The pressed clip becomes the primary one, which is the clip that a
    // drag changes.
    if (selectedClipIds.count (id) == 0)
        selectedClipIds = { id };
    selectedClipId = id;

    auto* audio = dynamic_cast<AudioClipBase*> (&clip);
    const auto position = clip.getPosition();

    if (audio != nullptr && (hit.onFadeIn || hit.onFadeOut))
    {
        // Alt click or right click on a fade handle steps to the next curve shape as its own undo
        // step, without starting a drag.
        if (e.mods.isAltDown() || isRightClick (e))
        {
            audio->getUndoManager()->beginNewTransaction ("Change Fade Curve");
            if (hit.onFadeIn)
                audio->setFadeInType (nextFadeType (audio->getFadeInType()));
            else
                audio->setFadeOutType (nextFadeType (audio->getFadeOutType()));
            if (onEditChanged)
                onEditChanged();
            return;
        }
        // The transaction is opened once at the press, so the fade changes made during the drag
        // share one undo step.
        audio->getUndoManager()->beginNewTransaction ("Change Fade");
        dragMode = hit.onFadeIn ? DragMode::fadeIn : DragMode::fadeOut;
        dragClipStart = position.getStart();
        dragClipEnd = position.getEnd();
        pendingFadeIn = audio->getFadeIn();
        pendingFadeOut = audio->getFadeOut();
        return;
    }

    if (audio != nullptr && hit.warpMarkerIndex >= 0)
    {
        if (isRightClick (e))
        {
            // The marker index goes along with the request; the plain clip menu further down
            // passes -1 instead.
            requestMenu ("clip", id, hit.warpMarkerIndex, 0.0, e.getScreenPosition());
            return;
        }
        audio->getUndoManager()->beginNewTransaction ("Move Warp Marker");
        dragMode = DragMode::warpMarker;
        dragWarpMarkerIndex = hit.warpMarkerIndex;
        dragClipStart = position.getStart();
        dragClipOffset = position.getOffset();
        return;
    }

    if (audio != nullptr && e.mods.isAltDown())
    {
        // Converts the pointer's time into the clip's warp time: distance from the clip start,
        // plus offset, times speed. For a clip at 4 s with offset 1 s and speed 2, a click at 6 s
        // gives (6 - 4 + 1) * 2 = 6. The speed is held at 0.01 or more so that it cannot collapse
        // the result to zero.
        const auto u = juce::jmax (0.0, (xToTime (e.x) - position.getStart() + position.getOffset())
                                            * juce::jmax (0.01, audio->getSpeedRatio()));
        audio->getUndoManager()->beginNewTransaction ("Add Warp Marker");
        // Both times are equal, so the new marker starts without displacement. It is grabbed at
        // once, and the same press can go on to move it.
        const auto index = engine.addWarpMarker (*audio, u, u);
        dragMode = DragMode::warpMarker;
        dragWarpMarkerIndex = index;
        dragClipStart = position.getStart();
        dragClipOffset = position.getOffset();
        if (onEditChanged)
            onEditChanged();
        return;
    }

    if (isRightClick (e))
    {
        requestMenu ("clip", id, -1, 0.0, e.getScreenPosition());
        return;
    }

    // One undo step per gesture.
    clip.getUndoManager()->beginNewTransaction (hit.nearStart || hit.nearEnd ? "Trim Clip" : "Move Clip");
    // The press time and the clip's range are frozen here; moves and trims add the pointer's
    // travel to them.
    dragStartTime = xToTime (e.x);
    dragClipStart = position.getStart();
    dragClipEnd = position.getEnd();
    dragClipOffset = position.getOffset();
    // On a clip so short that both edges are hit, the start edge wins.
    dragMode = hit.nearStart ? DragMode::trimStart : hit.nearEnd ? DragMode::trimEnd : DragMode::moveClip;
}

//==============================================================================
void TimelineComponent::startRubberBand (juce::Point<int> origin)
{
    // The band starts inactive, and a press that never activates it is treated by mouseUp as a
    // click.
    dragMode = DragMode::rubberBand;
    rubberBandOrigin = origin;
    rubberBandRect = {};
    rubberBandActive = false;
}

void TimelineComponent::dragRubberBand (juce::Point<int> pointer)
{
    // The pointer has to travel 5 px before a band appears. Once active it stays so, even when the
    // pointer returns to the origin.
    if (! rubberBandActive && roundedDistance (pointer, rubberBandOrigin) < 5)
        return;
    rubberBandActive = true;

    const auto a = rubberBandOrigin;
    const auto b = pointer;
    // The corners are sorted so that dragging in either direction works, and clamped to keep the
    // band out of the header column and the rulers.
    const int left = juce::jmax (headerWidth, juce::jmin (a.x, b.x));
    const int right = juce::jmax (headerWidth, juce::jmax (a.x, b.x));
    const int top = juce::jmax (rulersHeight, juce::jmin (a.y, b.y));
    const int bottom = juce::jmax (rulersHeight, juce::jmax (a.y, b.y));
    rubberBandRect = { left, top, right - left, bottom - top };

    // The selection is rebuilt from nothing on each drag step, so clips drop out again when the
    // band shrinks. Whatever was selected before is replaced, not extended.
    selectedClipIds.clear();
    selectedClipId = {};
    selectedTrackIds.clear();
    selectedGroupId = {};

    getRows();
    for (const auto& row : rows)
    {
        if (! row.isOwnRow() || row.audioTrack == nullptr)
            continue;
        // The box has to follow the clip's drawn area. A 34 px row gives a box from y + 2 with
        // height 30, a 60 px row one from y + 4 with height 52. The width is at least 10 px, so
        // very short clips can still be caught.
        const int compact = row.height < 44 ? 1 : 0;
        for (auto* clip : row.audioTrack->getClips())
        {
            const auto position = clip->getPosition();
            const int x0 = timeToX (position.getStart());
            const int x1 = juce::jmax (x0 + 10, timeToX (position.getEnd()));
            const juce::Rectangle<int> box (x0, row.y + 4 - 2 * compact, x1 - x0,
                                            juce::jmax (18, row.height - (compact ? 4 : 8)));
            if (! rubberBandRect.isEmpty() && box.intersects (rubberBandRect))
            {
                selectedClipIds.insert (clip->itemID);
                // The first clip hit, in row order, becomes the primary one.
                if (selectedClipId.isInvalid())
                    selectedClipId = clip->itemID;
            }
        }
    }
    repaint();
}

void TimelineComponent::finishRubberBandClick (int x)
{
    // A click on empty lane space clears the clip selection and puts both the selection head and
    // the transport at the snapped time. showSplitClipDialog later reads that head as its split
    // point.
    clearClipSelection();
    const auto t = juce::jmax (0.0, snapTime (xToTime (x)));
    engine.selectionHead = t;
    engine.selectionHeadSet = true;
    setTransportPosition (t);
    if (onPlayheadMoved)
        onPlayheadMoved();
}

//==============================================================================
void TimelineComponent::mouseDrag (const juce::MouseEvent& e)
{
    switch (dragMode)
    {
        case DragMode::rulerSelect:
        case DragMode::playheadScrub:
        case DragMode::loopStart:
        case DragMode::loopEnd:
            dragRuler (e);
            break;
        case DragMode::trackDrag:
            dragHeader (e);
            break;
        case DragMode::trackResize:
            dragResize (e.y);
            break;
        case DragMode::rubberBand:
            dragRubberBand (e.getPosition());
            break;
        case DragMode::automationPoint:
        case DragMode::automationCurve:
            dragAutomation (e);
            break;
        case DragMode::moveClip:
        case DragMode::trimStart:
        case DragMode::trimEnd:
        case DragMode::fadeIn:
        case DragMode::fadeOut:
        case DragMode::warpMarker:
            dragClip (e);
            break;
        case DragMode::none:
            break;
    }
}

void TimelineComponent::dragClip (const juce::MouseEvent& e)
{
    // The clip is looked up by ID on each event, since it may have been deleted during the drag;
    // in that case the gesture ends here.
    auto* clip = engine.findClipById (selectedClipId);
    if (clip == nullptr)
    {
        dragMode = DragMode::none;
        return;
    }

    const auto t = juce::jmax (0.0, xToTime (e.x));
    // Holding Shift turns snapping off, and it can be pressed or released in mid-drag. Fades do
    // not snap.
    const bool snap = ! e.mods.isShiftDown();
    const bool playing = transportPlaying();
    auto* audio = dynamic_cast<AudioClipBase*> (clip);

    switch (dragMode)
    {
        case DragMode::moveClip: dragMove (*clip, t, snap, e.y); break;
        case DragMode::trimStart: dragTrimStart (*clip, t, snap, playing); break;
        case DragMode::trimEnd: dragTrimEnd (*clip, t, snap, playing); break;
        case DragMode::fadeIn:
        case DragMode::fadeOut:
            if (audio != nullptr)
                dragFade (*audio, t, playing);
            break;
        case DragMode::warpMarker:
            // A negative index means that no marker is held, so there is nothing to move.
            if (audio != nullptr && dragWarpMarkerIndex >= 0)
                dragWarp (*audio, t, snap);
            break;
        default: break;
    }
}

void TimelineComponent::dragMove (Clip& clip, double t, bool snap, int y)
{
    // The distance between pointer and clip start is kept. A clip at 4.0 s grabbed at 5.0 s and
    // pulled to 7.3 s gets the start 6.3 s, which is then snapped.
    auto start = juce::jmax (0.0, t - dragStartTime + dragClipStart);
    if (snap)
        start = snapTime (start);
    start = juce::jmax (0.0, start);
    // Length and offset come from the press, so the content travels unchanged with the clip. A
    // length below 0.1 s is raised to that minimum.
    clip.setPosition ({ { start, start + juce::jmax (0.1, dragClipEnd - dragClipStart) }, dragClipOffset });

    const auto* row = rowAt (y);
    // The clip changes track only over another ordinary track of its own kind, MIDI or audio. Over
    // any other row it keeps its track and still follows the pointer in time.
    if (row != nullptr && row->isOwnRow() && row->audioTrack != nullptr && ! row->isFolder && ! row->isAux
        && ! row->isMaster && row->audioTrack != clip.getTrack())
    {
        auto* target = row->audioTrack;
        const bool suits = clip.isMidi() ? engine.isMidiTrack (target) : engine.isAudioTrack (target);
        if (suits && clip.moveTo (*target))
        {
            selectedTrackIndex = indexOfAudioTrack (target);
            if (onTrackSelected)
                onTrackSelected (selectedTrackIndex);
        }
    }
    repaint();
}

namespace
{
// A trim that cuts into the audio gets a short fade so the cut does not click; a fade longer than the
// clip shrinks to fit.
void fitFadeInAfterTrim (audio_engine::AudioClipBase& audio, double length, double offset)
{
    // A 3 s fade on a clip trimmed to 2 s becomes 1.99 s. Otherwise a start cut more than 0.5 ms
    // into the source gets a 5 ms fade, unless a fade of 4 ms or more is there already or the clip
    // is 20 ms or shorter.
    if (audio.getFadeIn() > length)
        audio.setFadeIn (juce::jmax (0.0, length - 0.01));
    else if (offset > 0.0005 && audio.getFadeIn() < 0.004 && length > 0.02)
        audio.setFadeIn (0.005);
}
} // namespace

bool TimelineComponent::previewOrApplyTrim (Clip& clip, double start, double end, double offset, bool playing)
{
    // During playback the clip is left untouched and the new range is only stored; mouseUp hands
    // it to releasePendingTrim. The true result tells the caller to stop, because its fade
    // adjustment and onEditChanged belong to an edit that has been applied.
    if (playing)
    {
        pendingTrim = true;
        pendingTrimClipId = clip.itemID;
        pendingTrimStart = start;
        pendingTrimEnd = end;
        pendingTrimOffset = offset;
        repaint();
        return true;
    }

    // Applied at once: an older preview from while the transport played must not override it on release.
    pendingTrim = false;
    pendingTrimClipId = {};
    clip.setPosition ({ { start, end }, offset });
    return false;
}

void TimelineComponent::dragTrimStart (Clip& clip, double t, bool snap, bool playing)
{
    auto* audio = dynamic_cast<AudioClipBase*> (&clip);
    // Not before the source's start: a MIDI clip's notes would otherwise move in time with the offset
    // clamped at zero. Only a looping audio clip may grow freely to the left.
    const auto lo = (audio != nullptr && audio->isLooping()) ? 0.0 : juce::jmax (0.0, dragClipStart - dragClipOffset);
    // Leaves at least 0.1 s of the clip. The jmax keeps hi from falling below lo, as jlimit needs
    // an ordered range. A clip from 4 to 8 s with offset 1 s can start between 3 and 7.9 s.
    const auto hi = juce::jmax (dragClipEnd - 0.1, lo);
    auto start = juce::jlimit (lo, hi, t - dragStartTime + dragClipStart);
    // Clamped again, because the nearest grid line may lie outside the range.
    if (snap)
        start = juce::jlimit (lo, hi, snapTime (start));
    // The offset moves by as much as the start, so the content stays in place in time. In the
    // example above, a start of 3 s gives offset 0 and a start of 5 s gives offset 2 s.
    const auto offset = juce::jmax (0.0, start - dragClipStart + dragClipOffset);

    if (previewOrApplyTrim (clip, start, dragClipEnd, offset, playing))
        return;
    if (audio != nullptr)
        fitFadeInAfterTrim (*audio, juce::jmax (0.1, dragClipEnd - start), offset);
    if (onEditChanged)
        onEditChanged();
    repaint();
}

void TimelineComponent::dragTrimEnd (Clip& clip, double t, bool snap, bool playing)
{
    // The end stays at least 0.1 s behind the start, and the limit is repeated after snapping
    // because a grid line may lie closer or even before the start.
    auto end = juce::jmax (t - dragStartTime + dragClipEnd, dragClipStart + 0.1);
    if (snap)
        end = juce::jmax (snapTime (end), dragClipStart + 0.1);

    if (previewOrApplyTrim (clip, dragClipStart, end, dragClipOffset, playing))
        return;
    if (auto* audio = dynamic_cast<AudioClipBase*> (&clip))
    {
        const auto length = juce::jmax (0.1, end - dragClipStart);
        // A fade-out longer than the shortened clip is cut to 10 ms less than its length.
        if (audio->getFadeOut() > length)
            audio->setFadeOut (juce::jmax (0.0, length - 0.01));
    }
    if (onEditChanged)
        onEditChanged();
    repaint();
}

void TimelineComponent::dragFade (AudioClipBase& clip, double t, bool playing)
{
    // While a preview for this clip is pending, its values replace the clip's own, which do not
    // change before the release. Without this, the first preview would be ignored by the steps
    // after it.
    const bool previewing = pendingFade && pendingFadeClipId == clip.itemID;
    const auto currentIn = previewing ? pendingFadeIn : clip.getFadeIn();
    const auto currentOut = previewing ? pendingFadeOut : clip.getFadeOut();
    const auto length = juce::jmax (0.05, dragClipEnd - dragClipStart);

    double fadeIn = currentIn, fadeOut = currentOut;
    // The two fades may not overlap and keep 20 ms between them: in a 4 s clip with a 1 s
    // fade-out, the fade-in ends at 2.98 s at most. The inner jmax keeps the upper limit from
    // going negative when the other fade fills the clip.
    if (dragMode == DragMode::fadeIn)
        fadeIn = juce::jlimit (0.0, juce::jmax (0.0, length - currentOut - 0.02), t - dragClipStart);
    else
        fadeOut = juce::jlimit (0.0, juce::jmax (0.0, length - currentIn - 0.02), dragClipEnd - t);

    // Both fades are stored, although only one is being dragged, because releasePendingFade writes
    // both.
    if (playing)
    {
        pendingFade = true;
        pendingFadeClipId = clip.itemID;
        pendingFadeIn = fadeIn;
        pendingFadeOut = fadeOut;
        repaint();
        return;
    }

    // The transport is not playing, so any older preview is dropped and the dragged fade is
    // written directly.
    pendingFade = false;
    pendingFadeClipId = {};
    if (dragMode == DragMode::fadeIn)
        clip.setFadeIn (fadeIn);
    else
        clip.setFadeOut (fadeOut);
    if (onEditChanged)
        onEditChanged();
    repaint();
}

void TimelineComponent::dragWarp (AudioClipBase& clip, double t, bool snap)
{
    auto time = snap ? snapTime (t) : t;
    time = juce::jmax (0.0, time);
    // The same conversion as when a marker is added by Alt click, but with the start and offset
    // from the press. With start 4 s, offset 1 s and speed 1.5, a pointer at 6 s gives 4.5 s.
    const auto warpTime = juce::jmax (0.0, juce::jmax (0.01, clip.getSpeedRatio()) * (time - dragClipStart + dragClipOffset));
    // A refused move changes nothing, so there is no notification and no repaint.
    if (! DawEngine::moveWarpMarker (clip, dragWarpMarkerIndex, warpTime, false))
        return;
    if (onEditChanged)
        onEditChanged();
    repaint();
}

//==============================================================================
void TimelineComponent::pressAutomationLane (const juce::MouseEvent& e, const TimelineRow& row)
{
    auto& set = lanesFor (row);
    auto parameter = set.params[(size_t) row.laneIndex];
    if (parameter == nullptr || engine.edit == nullptr)
        return;

    auto& curve = parameter->getCurve();
    auto* undo = &engine.edit->getUndoManager();
    const auto pointer = e.getPosition().toFloat();

    // A point counts as hit within 8 px of the pointer, measured in both directions, and the first
    // one in curve order wins. A right click removes it as its own undo step, other presses pick
    // it up for dragging.
    for (int i = 0; i < curve.getNumPoints(); ++i)
    {
        const auto point = curve.getPoint (i);
        const juce::Point<float> at ((float) timeToX (point.time), (float) valueToLaneY (*parameter, point.value, row.y, row.height));
        if (at.getDistanceFrom (pointer) > 8.0f)
            continue;
        if (isRightClick (e))
        {
            undo->beginNewTransaction ("Remove Automation Point");
            curve.removePoint (i, undo);
            return;
        }
        dragMode = DragMode::automationPoint;
        dragParameter = parameter;
        dragPointIndex = i;
        // The lane's position and height are remembered so that the drag can turn y into a value
        // without finding the row again, even when the pointer leaves the lane.
        dragLaneTop = row.y;
        dragLaneHeight = row.height;
        return;
    }

    auto t = xToTime (e.x);
    if (! e.mods.isShiftDown())
        t = snapTime (t);
    t = juce::jmax (0.0, t);

    // Alt bends the segment around the pointer instead of adding a point, which takes two points
    // at least. The bend is stored on the segment's left point, j. A time before the first or
    // after the last point matches no segment and falls through to adding a point.
    if (e.mods.isAltDown() && curve.getNumPoints() >= 2)
        for (int j = 0; j + 1 < curve.getNumPoints(); ++j)
            if (curve.getPoint (j).time <= t && t <= curve.getPoint (j + 1).time)
            {
                dragMode = DragMode::automationCurve;
                dragParameter = parameter;
                dragPointIndex = j;
                dragCurveStart = curve.getPoint (j).curve;
                dragStartY = e.y;
                return;
            }

    undo->beginNewTransaction ("Add Automation Point");
    const auto value = (float) laneValueAt (*parameter, row.y, row.height, e.y);
    // The index returned by addPoint makes the new point the dragged one, so one press can place
    // it and move it on.
    dragPointIndex = curve.addPoint (t, value, 0.0f, undo);
    dragMode = DragMode::automationPoint;
    dragParameter = parameter;
    dragLaneTop = row.y;
    dragLaneHeight = row.height;
}

void TimelineComponent::dragAutomation (const juce::MouseEvent& e)
{
    dropVanishedAutomationLanes();
    if (dragParameter == nullptr || engine.edit == nullptr)
        return;
    auto& curve = dragParameter->getCurve();
    // The curve may have changed since the press, so the index is checked before it is used.
    if (dragPointIndex < 0 || dragPointIndex >= curve.getNumPoints())
        return;
    auto* undo = &engine.edit->getUndoManager();

    if (dragMode == DragMode::automationCurve)
    {
        // Upward travel raises the bend by 1 for each 36 px: starting at 0.2, a pull of 18 px up
        // gives 0.7. The result stays within -1 to 1.
        const auto bend = juce::jlimit (-1.0f, 1.0f, (float) (dragStartY - e.y) / 36.0f + dragCurveStart);
        curve.setCurveValue (dragPointIndex, bend, undo);
        repaint();
        return;
    }

    auto t = xToTime (e.x);
    if (! e.mods.isShiftDown())
        t = snapTime (t);
    t = juce::jmax (0.0, t);
    const auto value = (float) laneValueAt (*dragParameter, dragLaneTop, dragLaneHeight, e.y);
    // The bend is read before the point is removed, since it would be lost with it. Moving means
    // removing and adding again, and the point may pass a neighbour on the way, so dragPointIndex
    // has to take the index that addPoint returns.
    const auto bend = curve.getPoint (dragPointIndex).curve;
    curve.removePoint (dragPointIndex, undo);
    dragPointIndex = curve.addPoint (t, value, bend, undo);
    repaint();
}

//==============================================================================
void TimelineComponent::mouseUp (const juce::MouseEvent& e)
{
    // The pending edits come first because they still need dragMode and the press values;
    // resetDrag must stay last, as it clears what the steps in between read.
    if (pendingFade && (dragMode == DragMode::fadeIn || dragMode == DragMode::fadeOut))
        releasePendingFade();
    if (pendingTrim && (dragMode == DragMode::trimStart || dragMode == DragMode::trimEnd))
        releasePendingTrim();

    if (dragMode == DragMode::warpMarker && dragWarpMarkerIndex >= 0)
        if (auto* audio = dynamic_cast<AudioClipBase*> (engine.findClipById (selectedClipId)))
        {
            // dragWarp moves the marker without refreshing the clip, so the refresh happens once
            // here, and only if the clip has a stretch mode and warping is on.
            if (audio->getTimeStretchMode() != 0 && audio->getWarpTime())
                engine.refreshClipWarp (*audio);
            if (onEditChanged)
                onEditChanged();
        }

    if (dragMode == DragMode::playheadScrub && engine.edit != nullptr)
    {
        engine.edit->getTransport().stop (false, false);
        playbackStartedByGrab = false;
    }
    if (dragMode == DragMode::trackDrag)
        releaseHeader (e.y);
    if (dragMode == DragMode::trackResize || dragMode == DragMode::trackDrag)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    // The band never reached its 5 px threshold, so the press was a click.
    if (dragMode == DragMode::rubberBand && ! rubberBandActive)
        finishRubberBandClick (e.x);

    resetDrag();
}

void TimelineComponent::resetDrag()
{
    // Ends the gesture but leaves pendingFade and pendingTrim set. Their release callbacks clear
    // those flags after writing the values, and clearing them here could drop a preview before its
    // edit is applied.
    dragMode = DragMode::none;
    draggedTrackId = {};
    trackDragY = -1;
    trackDragActive = false;
    resizeTrackId = {};
    dropIndicatorY = -1;
    rubberBandRect = {};
    rubberBandActive = false;
    dragParameter = nullptr;
    dragPointIndex = -1;
    dragWarpMarkerIndex = -1;
    repaint();
}

void TimelineComponent::releasePendingFade()
{
    auto* clip = engine.findClipById (pendingFadeClipId);
    // The values are copied for the callback, so it does not depend on members that another drag
    // might overwrite before it runs.
    const auto id = pendingFadeClipId;
    const auto fadeIn = pendingFadeIn, fadeOut = pendingFadeOut;
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    engine.performDeclickedEdit (clip != nullptr ? clip->getTrack() : nullptr, [safeThis, id, fadeIn, fadeOut]
    {
        if (safeThis == nullptr)
            return;
        if (auto* audio = dynamic_cast<AudioClipBase*> (safeThis->engine.findClipById (id)))
        {
            audio->setFadeIn (fadeIn);
            audio->setFadeOut (fadeOut);
        }
        // Cleared even when the clip no longer exists, so that no preview is left behind.
        safeThis->pendingFade = false;
        safeThis->pendingFadeClipId = {};
        if (safeThis->onEditChanged)
            safeThis->onEditChanged();
        safeThis->repaint();
    });
}

void TimelineComponent::releasePendingTrim()
{
    auto* clip = engine.findClipById (pendingTrimClipId);
    const auto id = pendingTrimClipId;
    const auto start = pendingTrimStart, end = pendingTrimEnd, offset = pendingTrimOffset;
    // Captured now because mouseUp resets dragMode right after this method returns, and a later
    // press may replace dragClipEnd.
    const bool startTrim = dragMode == DragMode::trimStart;
    const auto originalEnd = dragClipEnd;
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    engine.performDeclickedEdit (clip != nullptr ? clip->getTrack() : nullptr,
                                 [safeThis, id, start, end, offset, startTrim, originalEnd]
    {
        if (safeThis == nullptr)
            return;
        if (auto* target = safeThis->engine.findClipById (id))
        {
            target->setPosition ({ { start, end }, offset });
            if (auto* audio = dynamic_cast<AudioClipBase*> (target))
            {
                const auto length = juce::jmax (0.05, end - start);
                // A start trim adjusts the fade-in. An end trim shortens a fade-out that no longer
                // fits, or adds a 5 ms one when the end moved inwards by more than 0.5 ms and the
                // fade is below 4 ms. Lengthening the clip adds no fade.
                if (startTrim)
                    fitFadeInAfterTrim (*audio, length, offset);
                else if (audio->getFadeOut() > length)
                    audio->setFadeOut (juce::jmax (0.0, length - 0.01));
                else if (end < originalEnd - 0.0005 && audio->getFadeOut() < 0.004 && length > 0.02)
                    audio->setFadeOut (0.005);
            }
        }
        safeThis->pendingTrim = false;
        safeThis->pendingTrimClipId = {};
        if (safeThis->onEditChanged)
            safeThis->onEditChanged();
        safeThis->repaint();
    });
}

//==============================================================================
void TimelineComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.y <= rulersHeight - 1)
        return;

    getRows();
    if (! isRightClick (e))
        if (const auto* edge = findResizeRow (rows, e.y, auxTop, masterTop))
        {
            // A double click on a row edge discards the track's stored height. erase returns 0 if
            // there was none, and the rows then stay as they are.
            if (edge->track != nullptr && trackHeights.erase (edge->track->itemID) > 0)
                markRowsDirty();
            repaint();
            return;
        }

    const auto* row = findRowAt (rows, e.y, auxTop);
    // From here on, only the lane area of ordinary tracks reacts; headers, automation lanes,
    // folders, aux rows and the master are left out.
    if (row == nullptr || e.x <= headerWidth - 1 || ! row->isOwnRow() || row->audioTrack == nullptr || row->isFolder
        || row->isAux || row->isMaster)
        return;
    auto* track = row->audioTrack;

    const auto hit = hitTestClip (e.x, e.y);
    if (hit.clip != nullptr)
    {
        selectedClipId = hit.clip->itemID;
        selectedClipIds = { hit.clip->itemID };
        if (auto* midi = dynamic_cast<MidiClip*> (hit.clip))
        {
            if (onOpenMidiClip)
                onOpenMidiClip (midi);
        }
        else if (auto* wave = dynamic_cast<WaveAudioClip*> (hit.clip))
        {
            if (onOpenAudioClip)
                onOpenAudioClip (wave);
        }
        return;
    }

    // Empty space creates a clip on MIDI tracks only. It starts at the snapped time, lasts 16
    // beats, which is 8 s at 0.5 s per beat, and is selected and opened straight away.
    if (! engine.isMidiTrack (track))
        return;
    const auto t = juce::jmax (0.0, snapTime (xToTime (e.x)));
    if (auto* created = engine.createMidiClip (*track, { t, t + 16.0 * beatLength() }, "MIDI Clip"))
    {
        selectedClipId = created->itemID;
        selectedClipIds = { created->itemID };
        if (onOpenMidiClip)
            onOpenMidiClip (created);
        repaint();
    }
}

void TimelineComponent::mouseMove (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y;
    getRows();

    const bool hover = getAddTrackButtonBounds().contains (x, y);
    // Repaints only when the hover state flips, and then just the empty header area that holds the
    // button, since this runs on each mouse movement.
    if (hover != addTrackButtonHover)
    {
        addTrackButtonHover = hover;
        repaint (0, tracksBottom, headerWidth, auxTop - tracksBottom);
    }

    const auto* edge = findResizeRow (rows, y, auxTop, masterTop);
    // The line under a resizable edge uses dropIndicatorY, which resetDrag also clears; -1 means
    // no line.
    const int indicator = edge != nullptr ? edge->bottom() : -1;
    if (indicator != dropIndicatorY)
    {
        dropIndicatorY = indicator;
        repaint();
    }

    auto cursor = juce::MouseCursor::NormalCursor;
    const bool looping = engine.edit != nullptr && engine.edit->getTransport().looping.get();
    const auto loop = engine.edit != nullptr ? engine.edit->getTransport().getLoopRange() : audio_engine::TimeRange();
    // The order decides which cursor wins where zones overlap: row edge, playhead grip within 9
    // px, loop ends within 8 px, add button, then clips. The edge comes first here as it does in
    // mouseDown, so below the rulers the cursor announces what a left press will do.
    if (edge != nullptr)
        cursor = juce::MouseCursor::UpDownResizeCursor;
    else if (x > headerWidth - 1 && y <= 14 && std::abs (x - timeToX (transportPosition())) <= 9)
        cursor = juce::MouseCursor::DraggingHandCursor;
    else if (looping && x > headerWidth - 1 && y >= 20 && y <= 31
             && (std::abs (x - timeToX (loop.start)) <= 8 || std::abs (x - timeToX (loop.end)) <= 8))
        cursor = juce::MouseCursor::LeftRightResizeCursor;
    else if (hover)
        cursor = juce::MouseCursor::PointingHandCursor;
    else
    {
        // The clip hit test is left to the last branch, so it runs only when no other zone has
        // claimed the pointer.
        const auto hit = hitTestClip (x, y);
        if (hit.clip != nullptr)
            cursor = (hit.warpMarkerIndex >= 0 || hit.onFadeIn || hit.onFadeOut || hit.nearStart || hit.nearEnd)
                         ? juce::MouseCursor::LeftRightResizeCursor
                         : juce::MouseCursor::DraggingHandCursor;
    }
    setMouseCursor (cursor);
}
