/*
 * Presents one clip element of the edit's ValueTree as an object. Position and name are read from
 * the tree on each call and written back through the edit's undo manager, so undo needs no extra
 * work here. Each clip registers itself by id in the edit's shared item index, which is how split
 * and insertClipCopy find the object that belongs to a state they have just appended.
 */
#include "Clip.h"

#include "Edit.h"
#include "Track.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
Clip::Clip (Edit& e, const juce::ValueTree& s)
    : edit (e), state (s), itemID (EditItemID::fromProperty (s, IDs::id)), index (e.getItemIndex())
{
    EditItemIndex::add (index->clips, itemID, this);
}

Clip::~Clip()
{
    // The clip shares ownership of the index, so it can still unregister if a Ptr keeps it alive
    // after the Edit has gone.
    EditItemIndex::remove (index->clips, itemID, this);
}

juce::UndoManager* Clip::getUndoManager() const
{
    return &edit.getUndoManager();
}

juce::String Clip::getName() const
{
    return state[IDs::name].toString();
}

void Clip::setName (const juce::String& newName)
{
    if (newName != getName())
        state.setProperty (IDs::name, newName, getUndoManager());
}

ClipPosition Clip::getPosition() const
{
    double start = state.getProperty (IDs::start, 0.0);
    double length = state.getProperty (IDs::length, 0.0);
    return { { start, start + length }, (double) state.getProperty (IDs::offset, 0.0) };
}

void Clip::setPosition (ClipPosition position)
{
    auto start = juce::jmax (0.0, position.getStart());
    // Measured from the clamped start: a span of -1 to 3 becomes start 0 and length 3, so the end
    // stays put.
    auto length = juce::jmax (0.0, position.getEnd() - start);
    auto offset = juce::jmax (0.0, position.getOffset());
    auto* um = getUndoManager();
    state.setProperty (IDs::start, start, um);
    state.setProperty (IDs::length, length, um);
    state.setProperty (IDs::offset, offset, um);
}

void Clip::setStart (double newStart, bool keepLength)
{
    auto position = getPosition();
    // Without keepLength the end stays fixed: moving the start of a clip at 2 to 6 to 3 leaves a
    // length of 3. A start beyond the end gives length 0.
    auto length = keepLength ? position.getLength() : juce::jmax (0.0, position.getEnd() - newStart);
    setPosition ({ { newStart, newStart + length }, position.getOffset() });
}

AudioTrack* Clip::getTrack() const
{
    auto parent = state.getParent();
    if (! parent.hasType (IDs::AUDIOTRACK))
        return nullptr;
    // Found by id among tracks in the edit, so a clip whose track has been removed also gets null.
    return dynamic_cast<AudioTrack*> (edit.findTrackForID (EditItemID::fromProperty (parent, IDs::id)));
}

bool Clip::moveTo (AudioTrack& track)
{
    if (&track.edit != &edit || ! track.isInEdit())
        return false;

    auto parent = state.getParent();
    if (parent == track.state)
        return true;

    // Taking the state out of the old track may drop the last other reference to this object,
    // which is still needed for the append.
    Ptr keepAlive (this);
    if (parent.isValid())
        parent.removeChild (state, getUndoManager());
    track.state.appendChild (state, getUndoManager());
    return true;
}

void Clip::removeFromParent()
{
    auto parent = state.getParent();
    if (parent.isValid())
        parent.removeChild (state, getUndoManager());
}

bool Clip::isInEdit() const
{
    return state.isAChildOf (edit.state);
}

Clip::Ptr split (Clip& clip, double time)
{
    auto position = clip.getPosition();
    auto* track = clip.getTrack();
    if (track == nullptr || time <= position.getStart() || time >= position.getEnd())
        return {};

    // Copied before the left part is changed, so the right part inherits the original settings.
    // Its edits need no undo because it is not yet in the edit; the append below is the undoable
    // step.
    auto right = clip.state.createCopy();
    EditItemID::remapIDs (right, clip.edit);
    right.setProperty (IDs::start, time, nullptr);
    right.setProperty (IDs::length, position.getEnd() - time, nullptr);
    // Splitting a clip at 2 to 10 with offset 1 at time 5 gives a right part with start 5, length
    // 5 and offset 1 + 3 = 4, and a left part of length 3.
    right.setProperty (IDs::offset, position.getOffset() + (time - position.getStart()), nullptr);
    if (right.hasProperty (IDs::fadeIn))
        right.setProperty (IDs::fadeIn, 0.0, nullptr);

    auto* um = clip.getUndoManager();
    clip.state.setProperty (IDs::length, time - position.getStart(), um);
    // The right part's fade-in and the left part's fade-out are both zeroed, so neither fades at
    // the cut.
    if (clip.state.hasProperty (IDs::fadeOut))
        clip.state.setProperty (IDs::fadeOut, 0.0, um);

    auto rightID = EditItemID::fromProperty (right, IDs::id);
    track->state.appendChild (right, um);
    return clip.edit.findClipForID (rightID);
}

Clip::Ptr insertClipCopy (AudioTrack& track, const juce::ValueTree& clipState)
{
    if (! AudioTrack::isClipElement (clipState))
        return {};

    auto copy = clipState.createCopy();
    auto id = EditItemID::fromProperty (copy, IDs::id);
    // An id at or above the edit's counter also counts as in use, so a clip pasted from another
    // document may be renumbered without any clash.
    if (id.isInvalid() || track.edit.isItemIDInUse (id))
        {
        copy.setProperty (IDs::id, "0", nullptr);
        EditItemID::remapIDs (copy, track.edit);
    }

    track.state.appendChild (copy, &track.edit.getUndoManager());
    return track.edit.findClipForID (EditItemID::fromProperty (copy, IDs::id));
}
} // namespace audio_engine
