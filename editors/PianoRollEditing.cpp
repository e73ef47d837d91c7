/*
 * Turns mouse, key, menu and swing-slider input into changes to the clip's notes. mouseDown picks
 * a gesture from the zone and the modifier keys and records it in flags, an anchor note and
 * dragSnapshots; mouseDrag carries it out, and mouseUp completes it and resets that state. Moves
 * are computed from the snapshots taken at the press, so snapping and clamping do not pile up.
 * Selection, anchors and snapshots hold raw note pointers, hence the pruning and isNoteOfClip
 * checks before reuse. Swing and quantize read notes on the grid of appliedSwingPercent before
 * placing them on the new one.
 */
#include "editors/PianoRollComponent.h"

#include "base/ActivityLog.h"
#include "editors/EditorDrawing.h"
#include "engine/NumberText.h"

#include <cmath>

using namespace pianoroll;

namespace
{
const char* const logCategory = "PianoRoll";

void logInfo (const juce::String& message)
{
    tolvan::activity::info (logCategory, message);
}

// The ids start at 1 because JUCE reports 0 when a popup menu is dismissed without a choice.
enum MenuId
{
    copyItem = 1,
    pasteItem = 2,
    deleteItem = 3,
    insertItem = 4,
    selectAllItem = 5,
    quantizeSelectedItem = 6,
    quantizeAllItem = 7
};

// The two limits are compared differently: a copy drag waits while the distance is <= 3, a lasso
// while it is < 4. Distances are whole pixels, so both begin at 4.
constexpr int copyDragThreshold = 3;
constexpr int lassoThreshold = 4;
} // namespace

//==============================================================================
double PianoRollComponent::snapBeat (double beat) const
{
    // The swing comes from the engine, so clicks, drags and pastes land on the swung grid and not
    // on an even one.
    return pianoroll::snapBeat (beat, snapToGrid, gridBeats, engine.swingPercent);
}

// Returns the note under a point, or null, and sets nearRightEdge in either case. The pointer is
// only good while the note stays in the clip.
PianoRollComponent::MidiNote* PianoRollComponent::noteAt (int x, int y, bool& nearRightEdge)
{
    nearRightEdge = false;
    auto* clip = getMidiClip();
    if (clip == nullptr)
        return nullptr;

    const auto notes = clip->getSequence().getNotes();
    // Runs backwards, so where notes overlap the one later in the clip's list is hit.
    for (int i = notes.size(); --i >= 0;)
    {
        auto* note = notes.getUnchecked (i);
        const auto span = noteSpan (note->getStartBeat(), note->getLengthBeats(), pixelsPerBeat);
        const int top = noteRowTop (note->getNoteNumber());
        if (keyboardWidth + span.x1 <= x && x <= span.x2 + 58 && top <= y && y <= top + rowHeight)
        {
            // The resize zone is the right end of the hit area, from span.x2 + 48 to span.x2 + 58.
            // On a very short note it can cover the whole hit area, and a plain drag there
            // resizes.
            nearRightEdge = x >= span.x2 + 48;
            return note;
        }
    }
    return nullptr;
}

// Copies the values next to the pointer: drags compute from these values while the note itself is
// already changing.
PianoRollComponent::NoteSnapshot PianoRollComponent::snapshotOf (MidiNote& note) const
{
    return { &note, note.getStartBeat(), note.getLengthBeats(), note.getNoteNumber(), note.getVelocity() };
}

// Adds a note at the snapped beat, one grid step long but at least 0.0625 beats. Returns null when
// the start lies past the clip's end, so callers must test the result before selecting it.
PianoRollComponent::MidiNote* PianoRollComponent::addClickNote (MidiClip& clip, double beat, int noteNumber)
{
    const auto start = snapBeat (beat);
    // Tested after snapping, because snapping may itself carry the start to the clip's end.
    if (! startsInClip (clip, start))
    {
        reportNotesPastEnd (clip, 1);
        return nullptr;
    }
    return clip.getSequence().addNote (noteNumber, start, juce::jmax (gridBeats, 0.0625), 100, 0, nullptr);
}

bool PianoRollComponent::startsInClip (MidiClip& clip, double startBeat)
{
    // A start exactly at the end counts as outside, and the small margin keeps rounding from
    // letting it through. With the end at beat 4, a start of 3.75 passes and 4.0 does not.
    return startBeat < clipEndBeat (clip) - 1.0e-9;
}

void PianoRollComponent::reportNotesPastEnd (MidiClip& clip, int count)
{
    tolvan::activity::warn (logCategory, juce::String (count) + " MIDI note(s) not placed: a note must start before the end of '"
                                             + clip.getName() + "' (beat " + tolvan::plainNumber (clipEndBeat (clip)) + ").");
}

// The group's latest start decides how far right it can move. Without snapshots the result is 0.
double PianoRollComponent::latestSnapshotStart() const
{
    auto latest = 0.0;
    for (const auto& snapshot : dragSnapshots)
        latest = juce::jmax (latest, snapshot.startBeat);
    return latest;
}

// The group moves as one: its pitch delta is held so that no note leaves 36..84.
int PianoRollComponent::clampedPitchDelta (int wanted) const
{
    // Without snapshots there is no range to hold, so the wanted delta passes unchanged.
    if (dragSnapshots.empty())
        return wanted;
    // Both start beyond the opposite end of the pitch range, so the first snapshot replaces them.
    int lowest = highestNote + 1000, highest = lowestNote - 1000;
    for (const auto& snapshot : dragSnapshots)
    {
        lowest = juce::jmin (lowest, snapshot.noteNumber);
        highest = juce::jmax (highest, snapshot.noteNumber);
    }
    return clampGroupPitchDelta (wanted, lowest, highest);
}

// Moves the selection head, which is kept in seconds, to the snapped beat and takes the transport
// along. Without an edit only the head is stored.
void PianoRollComponent::setSelectionHead (double beat)
{
    const auto seconds = clipBeatsToSeconds (snapBeat (beat));
    engine.selectionHeadSet = true;
    engine.selectionHead = juce::jmax (0.0, seconds);
    if (engine.edit != nullptr)
        engine.edit->getTransport().setPosition (seconds);
}

// Sets the velocity of the first note in list order whose start lies within velocityReachBeats of
// the mouse, then stops. The selection plays no part, and a drag calls this again for each move,
// so sweeping across the lane sets one note after another.
void PianoRollComponent::applyLaneVelocity (MidiClip& clip, int x, int y)
{
    const auto velocity = velocityFromLaneY (y, getHeight());
    const auto beat = mouseBeat (x);
    for (auto* note : clip.getSequence().getNotes())
    {
        if (std::abs (note->getStartBeat() - beat) < velocityReachBeats)
        {
            note->setVelocity (velocity, nullptr);
            notifyNotesChanged();
            repaint();
            return;
        }
    }
}

//==============================================================================
void PianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const int x = e.x, y = e.y, h = getHeight();

    // Tested before the clip is looked up, so the header can be dragged off even when the editor
    // has no clip.
    if (y < headerHeight)
    {
        draggingHeader = true;
        return;
    }

    auto* clip = getMidiClip();
    if (clip == nullptr)
        return;

    if (y <= 49)
    {
        if (x < keyboardWidth || e.mods.isRightButtonDown())
            return;
        draggingHead = true;
        setSelectionHead (mouseBeat (x));
        notifyNotesChanged();
        repaint();
        return;
    }

    if (y >= h - velocityLaneHeight)
    {
        if (x < keyboardWidth)
            return;
        draggingVelocity = true;
        applyLaneVelocity (*clip, x, y);
        return;
    }

    if (x < keyboardWidth)
        return;

    // Notes may have left the clip since the last gesture. The selection is pruned before its
    // pointers are compared or snapshotted below.
    pruneSelectionToClip();
    bool nearRightEdge = false;
    auto* note = noteAt (x, y, nearRightEdge);
    const auto beat = mouseBeat (x);
    const auto noteNumber = yToNoteNumber (y);

    if (e.mods.isRightButtonDown())
    {
        // A right click on an unselected note makes it the whole selection, so the menu acts on
        // what was clicked. On a selected note the group is kept, and on empty grid the selection
        // stays as it is.
        if (note != nullptr && ! isSelected (note))
        {
            selectedNotes.clearQuick();
            selectedNotes.add (note);
            repaint();
        }
        showContextMenu (e.getScreenPosition(), beat, noteNumber);
        return;
    }

    if (note != nullptr)
    {
        // The anchor is the note under the mouse. Its start and the beat where it was grabbed turn
        // later mouse positions into one delta for the group.
        dragAnchorNote = note;
        dragStartBeat = beat;
        anchorStartBeat = note->getStartBeat();
        dragStartNoteNumber = noteNumber;
        dragSnapshots.clear();

        if (e.mods.isCtrlDown())
        {
            // With Ctrl the gesture is still open: it becomes a copy once the mouse has moved far
            // enough, otherwise a selection toggle on release. Until then the selection is left
            // alone.
            copyDragNote = note;
            copyDragNoteWasSelected = isSelected (note);
            copyDragActive = false;
            copyBeatOffset = 0.0;
            copyNoteOffset = 0;
            resizingNote = false;
            for (auto* selected : selectedNotes)
                dragSnapshots.push_back (snapshotOf (*selected));
            // The grabbed note is copied too, even if it is not selected. It is added only then,
            // since otherwise the loop has already taken it and it would be copied twice.
            if (! copyDragNoteWasSelected)
                dragSnapshots.push_back (snapshotOf (*note));
        }
        else
        {
            copyDragNote = nullptr;
            copyDragNoteWasSelected = copyDragActive = false;
            // Dragging a note that is already selected keeps the selection, so the group moves
            // together.
            if (! isSelected (note))
            {
                selectedNotes.clearQuick();
                selectedNotes.add (note);
            }
            resizingNote = nearRightEdge;
            for (auto* selected : selectedNotes)
                dragSnapshots.push_back (snapshotOf (*selected));
        }
        repaint();
        return;
    }

    if (! e.mods.isAltDown())
    {
        // A press on empty grid may turn out to be a lasso or a click; lassoMoved decides, and
        // mouseUp sets the head for a plain click.
        lassoPending = true;
        lassoStart = { x, y };
        lassoRect = { x, y, 0, 0 };
        if (! e.mods.isCtrlDown())
            selectedNotes.clearQuick();
        repaint();
        return;
    }

    // Alt draws a note whose length the drag then sets.
    selectedNotes.clearQuick();
    // Past the clip's end no note is created and no resize is started.
    if (auto* created = addClickNote (*clip, beat, noteNumber))
    {
        selectedNotes.add (created);
        dragAnchorNote = created;
        resizingNote = true;
        dragSnapshots = { snapshotOf (*created) };
    }
    notifyNotesChanged();
    repaint();
}

void PianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingHeader)
    {
        // Once the detach request has gone out the header drag ends, so further moves of the same
        // press do not ask again.
        if (editors::requestDetachWhenOutside (*this, e, onDetachRequested))
            draggingHeader = false;
        return;
    }

    auto* clip = getMidiClip();
    if (clip == nullptr)
        return;

    if (draggingHead)
    {
        setSelectionHead (e.x < keyboardWidth + 1 ? 0.0 : (e.x - keyboardWidth) / pixelsPerBeat);
        notifyNotesChanged();
        repaint();
        return;
    }

    if (draggingVelocity)
    {
        applyLaneVelocity (*clip, e.x, e.y);
        return;
    }

    if (lassoPending)
    {
        dragLasso (*clip, e);
        return;
    }

    if (dragAnchorNote != nullptr)
        dragNotes (*clip, e);
}

void PianoRollComponent::dragLasso (MidiClip& clip, const juce::MouseEvent& e)
{
    // The threshold holds only until the lasso has started; afterwards it may shrink again without
    // being taken for a click.
    if (! lassoMoved && e.getDistanceFromDragStart() < lassoThreshold)
        return;
    lassoMoved = true;

    const int h = getHeight();
    // The corners are ordered so that dragging in any direction works, and they are held inside
    // the note grid, clear of the keyboard, the ruler and the velocity lane.
    const juce::Point<int> from (juce::jmax (keyboardWidth, juce::jmin (e.x, lassoStart.x)), juce::jmax (gridTop, juce::jmin (e.y, lassoStart.y)));
    const juce::Point<int> to (juce::jmax (keyboardWidth, juce::jmax (e.x, lassoStart.x)),
                               juce::jmin (h - velocityLaneHeight, juce::jmax (e.y, lassoStart.y)));
    lassoRect = juce::Rectangle<int> (from, to);

    // The selection is rebuilt on each move, so notes drop out again when the lasso shrinks away
    // from them.
    selectedNotes.clearQuick();
    for (auto* note : clip.getSequence().getNotes())
    {
        const auto span = noteSpan (note->getStartBeat(), note->getLengthBeats(), pixelsPerBeat);
        const juce::Rectangle<int> box (keyboardWidth + span.x1, 1059 - rowHeight * note->getNoteNumber(), span.width(), 10);
        // A lasso without width or height, as in an exactly horizontal drag, selects nothing.
        if (! lassoRect.isEmpty() && lassoRect.intersects (box))
            selectedNotes.add (note);
    }
    repaint();
}

void PianoRollComponent::dragNotes (MidiClip& clip, const juce::MouseEvent& e)
{
    // The clip's notes can change during a drag. If the anchor is gone, the gesture is dropped
    // instead of following a stale pointer.
    if (! isNoteOfClip (clip, dragAnchorNote))
    {
        dragAnchorNote = nullptr;
        copyDragNote = nullptr;
        copyDragActive = false;
        dragSnapshots.clear();
        return;
    }

    const auto beat = mouseBeat (e.x);
    const auto noteNumber = yToNoteNumber (e.y);
    // The anchor's new start keeps the distance at which it was grabbed. Grabbed at beat 1.1 with
    // a start of 1.0, a mouse at 1.6 gives 1.5, which is then snapped if snapping is on.
    const auto movedStart = [&]
    {
        const auto b = juce::jmax (0.0, beat - dragStartBeat + anchorStartBeat);
        return snapToGrid ? snapBeat (b) : b;
    };

    if (copyDragNote != nullptr && ! dragSnapshots.empty())
    {
        if (! copyDragActive)
        {
            if (e.getDistanceFromDragStart() <= copyDragThreshold)
                return;
            copyDragActive = true;
            selectedNotes.addIfNotAlreadyThere (copyDragNote);
        }
        // Only the offsets are stored here. The originals stay where they are, and the copies are
        // added in finishCopyGesture.
        copyBeatOffset = clampGroupStartDelta (movedStart() - anchorStartBeat, latestSnapshotStart(), latestStartInClip (clip));
        copyNoteOffset = clampedPitchDelta (noteNumber - dragStartNoteNumber);
        repaint();
        return;
    }

    // Resizing changes the anchor note alone, even when several are selected.
    if (resizingNote)
    {
        const auto minimum = snapToGrid ? gridBeats : shortestNoteBeats;
        const auto start = dragAnchorNote->getStartBeat();
        const auto end = snapBeat (beat);
        // The start stays fixed and the end is held at least one minimum length after it. With a
        // start of 1.0 and a grid of 0.25, an end snapped to 1.0 becomes 1.25, so the length is
        // 0.25.
        dragAnchorNote->setStartAndLength (start, juce::jmax (end, start + minimum) - start, nullptr);
        notifyNotesChanged();
        repaint();
        return;
    }

    if (dragSnapshots.empty())
        return;

    // Only the anchor is snapped. The other notes take the same delta, which keeps their spacing
    // to it, even if they lie off the grid.
    const auto delta = clampGroupStartDelta (movedStart() - anchorStartBeat, latestSnapshotStart(), latestStartInClip (clip));
    const auto pitchDelta = clampedPitchDelta (noteNumber - dragStartNoteNumber);
    for (const auto& snapshot : dragSnapshots)
    {
        if (! isNoteOfClip (clip, snapshot.note))
            continue;
        if (snapshot.note->getNoteNumber() != snapshot.noteNumber + pitchDelta)
            snapshot.note->setNoteNumber (snapshot.noteNumber + pitchDelta, nullptr);
        // Each start is held at 0 on its own: with a delta of -0.5 a snapshot at 0.25 goes to 0,
        // while one at 1.0 goes to 0.5. Dragging back restores the spacing, because the snapshots
        // still hold the old starts.
        snapshot.note->setStartAndLength (juce::jmax (0.0, snapshot.startBeat + delta), snapshot.lengthBeats, nullptr);
    }
    notifyNotesChanged();
    repaint();
}

// Ends a Ctrl gesture: a drag adds the copies and selects them in place of the originals, a click
// toggles the note. It uses the offsets and snapshots, so it must run before resetGesture.
void PianoRollComponent::finishCopyGesture (MidiClip& clip)
{
    if (copyDragActive && ! dragSnapshots.empty())
    {
        selectedNotes.clearQuick();
        int created = 0, pastEnd = 0;
        for (const auto& snapshot : dragSnapshots)
        {
            // The copies are built from the snapshot values and not from the original notes, so
            // those need not exist any more.
            const auto start = juce::jmax (0.0, copyBeatOffset + snapshot.startBeat);
            if (! startsInClip (clip, start))
            {
                ++pastEnd;
                continue;
            }
            auto* note = clip.getSequence().addNote (snapshot.noteNumber + copyNoteOffset, start,
                                                     juce::jmax (snapshot.lengthBeats, shortestNoteBeats), snapshot.velocity, 0, nullptr);
            if (note != nullptr)
                selectedNotes.add (note), ++created;
        }
        if (pastEnd > 0)
            reportNotesPastEnd (clip, pastEnd);
        logInfo ("Ctrl+Drag copied " + juce::String (created) + " MIDI note(s) in '" + clip.getName() + "'.");
        notifyNotesChanged();
        return;
    }

    // A Ctrl+click toggles the note's selection.
    if (! isNoteOfClip (clip, copyDragNote))
        return;
    if (copyDragNoteWasSelected)
        selectedNotes.removeFirstMatchingValue (copyDragNote);
    else
        selectedNotes.addIfNotAlreadyThere (copyDragNote);
}

void PianoRollComponent::mouseUp (const juce::MouseEvent& e)
{
    draggingHeader = false;
    auto* clip = getMidiClip();

    // Without a clip nothing is completed, but the gesture state below is still cleared.
    if (clip != nullptr && copyDragNote != nullptr)
    {
        finishCopyGesture (*clip);
    }
    else if (clip != nullptr && lassoPending && ! lassoMoved && e.x > 53 && e.y > 49 && e.y < getHeight() - velocityLaneHeight)
    {
        setSelectionHead (mouseBeat (e.x));
        notifyNotesChanged();
    }

    resetGesture();
    repaint();
}

// Clears the state of a grid, ruler or velocity gesture so that the next press starts fresh. The
// header flag is separate and is cleared in mouseUp.
void PianoRollComponent::resetGesture()
{
    copyDragNote = nullptr;
    copyDragNoteWasSelected = copyDragActive = false;
    copyBeatOffset = 0.0;
    copyNoteOffset = 0;
    lassoPending = lassoMoved = false;
    lassoRect = {};
    dragAnchorNote = nullptr;
    dragSnapshots.clear();
    resizingNote = draggingVelocity = draggingHead = false;
}

void PianoRollComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* clip = getMidiClip();
    if (clip == nullptr || e.x < keyboardWidth || e.y < gridTop || e.y >= getHeight() - velocityLaneHeight)
        return;

    bool nearRightEdge = false;
    if (auto* note = noteAt (e.x, e.y, nearRightEdge))
    {
        // The removed note must not stay behind in the selection, the anchor or the snapshots, as
        // later code reads notes through those pointers.
        selectedNotes.removeFirstMatchingValue (note);
        clip->getSequence().removeNote (*note, nullptr);
        dragAnchorNote = nullptr;
        dragSnapshots.clear();
    }
    else
    {
        selectedNotes.clearQuick();
        if (auto* created = addClickNote (*clip, mouseBeat (e.x), yToNoteNumber (e.y)))
            selectedNotes.add (created);
    }
    notifyNotesChanged();
    repaint();
}

//==============================================================================
double PianoRollComponent::pasteBeatFromHead (double fallbackBeat)
{
    // The head is stored in seconds on the transport's timeline and has to be converted to clip
    // beats. It wins over the clicked beat once it has been set.
    if (! engine.selectionHeadSet)
        return fallbackBeat;
    return juce::jmax (0.0, secondsToClipBeats (engine.selectionHead));
}

bool PianoRollComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    // Returning false leaves the key unhandled, so JUCE offers a plain space to the parent
    // components.
    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain)
        return false;

    auto* clip = getMidiClip();
    if (clip == nullptr)
        return false;

    if (key == juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0))
    {
        copySelectedNotes();
        return true;
    }
    if (key == juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0))
    {
        // Without a head the paste goes to the transport position, whereas the menu's paste falls
        // back to the clicked beat.
        const auto t = engine.selectionHeadSet ? engine.selectionHead : transportPosition();
        pasteNotes (juce::jmax (0.0, secondsToClipBeats (t)));
        return true;
    }
    if (key == juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0))
    {
        selectedNotes = clip->getSequence().getNotes();
        repaint();
        return true;
    }
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey) && plain)
    {
        deleteSelectedNotes();
        return true;
    }
    return false;
}

//==============================================================================
juce::PopupMenu PianoRollComponent::buildContextMenu()
{
    // Pruned first, so that the items for selected notes are enabled only if such notes still
    // exist.
    pruneSelectionToClip();
    const bool hasClip = getMidiClip() != nullptr;
    const bool selection = hasClip && ! selectedNotes.isEmpty();

    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy (Ctrl+C)", selection);
    menu.addItem (pasteItem, "Paste (Ctrl+V)", hasClip && ! noteClipboard.empty());
    menu.addItem (deleteItem, "Delete (Del)", selection);
    menu.addSeparator();
    menu.addItem (quantizeSelectedItem, "Quantize Selected Notes to Grid", selection);
    menu.addItem (quantizeAllItem, "Quantize All Notes to Grid", hasClip);
    menu.addSeparator();
    menu.addItem (insertItem, "Insert Note Here", hasClip);
    menu.addItem (selectAllItem, "Select All (Ctrl+A)", hasClip);
    return menu;
}

void PianoRollComponent::showContextMenu (juce::Point<int> screenPosition, double beat, int noteNumber)
{
    // The menu runs asynchronously and the editor may be deleted while it is open; the safe
    // pointer then turns null and the result is dropped.
    juce::Component::SafePointer<PianoRollComponent> safeThis (this);
    buildContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                                      [safeThis, beat, noteNumber] (int result)
                                      {
                                          if (safeThis != nullptr)
                                              safeThis->handleContextMenuResult (result, beat, noteNumber);
                                      });
}

void PianoRollComponent::handleContextMenuResult (int result, double beat, int noteNumber)
{
    // The clip is looked up again, since it may have vanished while the menu was open. The beat
    // and pitch are those of the click that opened it.
    auto* clip = result != 0 ? getMidiClip() : nullptr;
    if (clip == nullptr)
        return;

    switch (result)
    {
        case copyItem: copySelectedNotes(); break;
        case pasteItem: pasteNotes (pasteBeatFromHead (beat)); break;
        case deleteItem: deleteSelectedNotes(); break;
        case insertItem:
            selectedNotes.clearQuick();
            if (auto* created = addClickNote (*clip, beat, noteNumber))
                selectedNotes.add (created);
            notifyNotesChanged();
            repaint();
            break;
        case selectAllItem:
            selectedNotes = clip->getSequence().getNotes();
            repaint();
            break;
        case quantizeSelectedItem: quantizeNotes (true); break;
        case quantizeAllItem: quantizeNotes (false); break;
        default: break;
    }
}

//==============================================================================
void PianoRollComponent::copySelectedNotes()
{
    if (getMidiClip() == nullptr)
        return;
    pruneSelectionToClip();
    // Copying with nothing selected leaves the earlier clipboard content in place.
    if (selectedNotes.isEmpty())
        return;

    auto earliest = 1.0e12;
    for (auto* note : selectedNotes)
        earliest = juce::jmin (earliest, note->getStartBeat());

    noteClipboard.clear();
    // Stores starts relative to the earliest note, and values instead of pointers, so the
    // clipboard outlives the notes. Notes at 2.0 and 2.5 are stored as 0 and 0.5 and return at 4.0
    // and 4.5 when pasted at 4.0.
    for (auto* note : selectedNotes)
        noteClipboard.push_back ({ note->getStartBeat() - earliest, note->getLengthBeats(), note->getNoteNumber(), note->getVelocity() });
    logInfo ("Copied " + juce::String ((int) noteClipboard.size()) + " MIDI note(s).");
}

void PianoRollComponent::pasteNotes (double beat)
{
    auto* clip = getMidiClip();
    if (clip == nullptr || noteClipboard.empty())
        return;

    // Only the paste position is snapped. The offsets are added unsnapped, so the copied rhythm
    // survives.
    const auto position = juce::jmax (0.0, snapBeat (beat));
    selectedNotes.clearQuick();
    int pastEnd = 0;
    for (const auto& entry : noteClipboard)
    {
        // Tested for each note, so the front part of a phrase is still pasted when its tail would
        // start past the clip's end.
        if (! startsInClip (*clip, position + entry.offsetBeats))
        {
            ++pastEnd;
            continue;
        }
        if (auto* note = clip->getSequence().addNote (entry.noteNumber, position + entry.offsetBeats,
                                                      juce::jmax (entry.lengthBeats, shortestNoteBeats), entry.velocity, 0, nullptr))
            selectedNotes.add (note);
    }

    if (pastEnd > 0)
        reportNotesPastEnd (*clip, pastEnd);
    logInfo ("Pasted " + juce::String ((int) noteClipboard.size() - pastEnd) + " MIDI note(s).");
    notifyNotesChanged();
    repaint();
}

//==============================================================================
void PianoRollComponent::captureLiveSwing (double swingPercent)
{
    liveSwingNotes.clear();
    auto* clip = getMidiClip();
    if (clip == nullptr)
        return;
    pruneSelectionToClip();

    // Keeps the grid step above zero, so the grid computations never get an empty step.
    const auto grid = juce::jmax (gridBeats, 1.0e-6);
    const SwungGrid swung { grid, swingOffsetBelowBar (grid, swingPercent) };
    for (auto* note : clip->getSequence().getNotes())
    {
        if (! selectedNotes.isEmpty() && ! isSelected (note))
            continue;
        const auto start = note->getStartBeat();
        const auto index = swung.nearestIndex (start);
        liveSwingNotes.push_back ({ note, index, start - swung.pointAt (index) });
    }
}

void PianoRollComponent::applyLiveSwing (double swingPercent)
{
    auto* clip = getMidiClip();
    if (clip == nullptr)
        return;

    const auto grid = juce::jmax (gridBeats, 1.0e-6);
    const SwungGrid swung { grid, swingOffsetBelowBar (grid, swingPercent) };
    for (const auto& anchor : liveSwingNotes)
    {
        if (! isNoteOfClip (*clip, anchor.note))
            continue;
        // Computed from the anchor and not from the note's present start, so moving the slider
        // back and forth does not drift. A note 0.02 beats after its point stays 0.02 after it at
        // the new swing.
        const auto start = juce::jmax (0.0, swung.pointAt (anchor.gridIndex) + anchor.offsetBeats);
        // A note that the new swing would push past the clip's end keeps its last start, and
        // negligible changes are not written.
        if (std::abs (start - anchor.note->getStartBeat()) > 1.0e-6 && startsInClip (*clip, start))
            anchor.note->setStartAndLength (start, anchor.note->getLengthBeats(), nullptr);
    }
}

void PianoRollComponent::swingDragStarted()
{
    // Captured once per drag, with the swing that was applied before the slider moved.
    captureLiveSwing (appliedSwingPercent);
}

void PianoRollComponent::swingDragEnded()
{
    // An empty list is also the sign for swingValueChanged that no drag is running, so it must be
    // cleared here.
    liveSwingNotes.clear();
}

void PianoRollComponent::swingValueChanged()
{
    const auto swing = juce::jlimit (0.0, 100.0, swingSlider.getValue());
    engine.swingPercent = swing;

    // A change without a drag (typing, a click on the track, the double-click reset) re-times the
    // notes once from where the applied swing put them.
    const bool oneShot = liveSwingNotes.empty();
    // Has to run before appliedSwingPercent is overwritten below, because it needs the old swing
    // to find the notes' grid points.
    if (oneShot)
        captureLiveSwing (appliedSwingPercent);

    if (getMidiClip() != nullptr)
        applyLiveSwing (swing);
    if (oneShot)
        liveSwingNotes.clear();

    appliedSwingPercent = swing;
    if (! editedClipId.isInvalid())
        swingByClip[editedClipId] = swing;
    notifyNotesChanged();
    repaint();
}

// Puts notes exactly on the grid with the slider's swing; lengths are kept. Unlike live swing it
// drops a note's distance from its point. It takes the selection or the whole clip.
void PianoRollComponent::quantizeNotes (bool selectedOnly)
{
    auto* clip = getMidiClip();
    if (clip == nullptr)
        return;
    pruneSelectionToClip();

    const auto grid = juce::jmax (gridBeats, 1.0e-6);
    const auto swing = juce::jlimit (0.0, 100.0, swingSlider.getValue());
    const SwungGrid current { grid, swingOffsetBelowBar (grid, appliedSwingPercent) };
    const SwungGrid target { grid, swingOffsetBelowBar (grid, swing) };

    const auto notes = selectedOnly ? selectedNotes : clip->getSequence().getNotes();
    int moved = 0;
    for (auto* note : notes)
    {
        const auto start = note->getStartBeat();
        // Read the note back on the grid the current swing produced, then place it on the new one.
        const SwungGrid readBack { grid, current.swingOffset > 1.0e-6 ? current.swingOffset : 0.0 };
        auto index = readBack.nearestIndex (start);
        // The grid point after the clip's end would silence the note: the one before it is taken.
        while (index > 0 && ! startsInClip (*clip, target.pointAt (index)))
            --index;
        const auto wanted = juce::jmax (0.0, target.pointAt (index));
        // Notes that already sit on their point are neither rewritten nor counted in the log
        // message.
        if (std::abs (wanted - start) > 1.0e-5)
        {
            note->setStartAndLength (wanted, note->getLengthBeats(), nullptr);
            ++moved;
        }
    }

    // Recorded after the loop, so the next swing change or quantize reads the notes on the grid
    // they were just placed on.
    appliedSwingPercent = swing;
    swingByClip[clip->itemID] = swing;
    logInfo ("Quantized " + juce::String (moved) + " note(s) in '" + clip->getName() + "' (Swing " + tolvan::plainNumber (swing) + "%)");
    notifyNotesChanged();
    repaint();
}
