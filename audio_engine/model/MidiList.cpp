/*
 * Presents the NOTE and CONTROL children of a sequence tree as note and controller objects. The
 * tree holds the data: getters read it with defaults, setters write it through the given undo
 * manager, and the objects are only views. MidiList keeps one vector of views per kind, in tree
 * order. sync() builds them from the whole tree, while childAdded() and childRemoved() adjust them
 * for a single child.
 */
#include "MidiList.h"

#include "../core/Identifiers.h"

namespace audio_engine
{
MidiNote::MidiNote (const juce::ValueTree& s, int id) : state (s), noteID (id) {}

// A missing property reads as its default, here 60. The getters return what is stored without
// limiting it; the range is applied on writing.
int MidiNote::getNoteNumber() const { return state.getProperty (IDs::pitch, 60); }
double MidiNote::getStartBeat() const { return state.getProperty (IDs::beat, 0.0); }
double MidiNote::getLengthBeats() const { return state.getProperty (IDs::length, 0.0); }
int MidiNote::getVelocity() const { return state.getProperty (IDs::velocity, 100); }
int MidiNote::getColour() const { return state.getProperty (IDs::colour, 0); }
bool MidiNote::isMute() const { return state.getProperty (IDs::mute, false); }

void MidiNote::setNoteNumber (int pitch, juce::UndoManager* um)
{
    state.setProperty (IDs::pitch, juce::jlimit (0, 127, pitch), um);
}

// Makes two property changes. A negative length becomes 0, but the start beat is stored as given.
void MidiNote::setStartAndLength (double startBeat, double lengthBeats, juce::UndoManager* um)
{
    state.setProperty (IDs::beat, startBeat, um);
    state.setProperty (IDs::length, juce::jmax (0.0, lengthBeats), um);
}

// Limited to the MIDI range, so 130 is stored as 127.
void MidiNote::setVelocity (int velocity, juce::UndoManager* um)
{
    state.setProperty (IDs::velocity, juce::jlimit (0, 127, velocity), um);
}

void MidiNote::setColour (int colour, juce::UndoManager* um)
{
    state.setProperty (IDs::colour, colour, um);
}

void MidiNote::setMute (bool mute, juce::UndoManager* um)
{
    state.setProperty (IDs::mute, mute, um);
}

double MidiControllerEvent::getBeatPosition() const { return state.getProperty (IDs::beat, 0.0); }
int MidiControllerEvent::getType() const { return state.getProperty (IDs::type, 0); }
int MidiControllerEvent::getControllerValue() const { return state.getProperty (IDs::value, 0); }

void MidiControllerEvent::setBeatPosition (double beat, juce::UndoManager* um)
{
    state.setProperty (IDs::beat, beat, um);
}

void MidiControllerEvent::setControllerValue (int value, juce::UndoManager* um)
{
    state.setProperty (IDs::value, value, um);
}

//==============================================================================
MidiList::MidiList (const juce::ValueTree& s) : state (s)
{
    // Makes the views for the children already there; the listener registered next is for changes
    // that come later.
    sync();
    state.addListener (this);
}

MidiList::~MidiList()
{
    state.removeListener (this);
}

// The pointers are owned by this list and last only until their view is erased.
juce::Array<MidiNote*> MidiList::getNotes() const
{
    juce::Array<MidiNote*> result;
    result.ensureStorageAllocated ((int) notes.size());
    for (auto& note : notes)
        result.add (note.get());
    return result;
}

juce::Array<MidiControllerEvent*> MidiList::getControllerEvents() const
{
    juce::Array<MidiControllerEvent*> result;
    for (auto& event : events)
        result.add (event.get());
    return result;
}

MidiNote* MidiList::addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour, juce::UndoManager* um)
{
    // The note is filled in before it is attached, so these settings need no undo steps of their
    // own and the append alone adds or removes the whole note.
    juce::ValueTree note (IDs::NOTE);
    note.setProperty (IDs::pitch, juce::jlimit (0, 127, pitch), nullptr);
    note.setProperty (IDs::beat, startBeat, nullptr);
    note.setProperty (IDs::length, juce::jmax (0.0, lengthBeats), nullptr);
    note.setProperty (IDs::velocity, juce::jlimit (0, 127, velocity), nullptr);
    note.setProperty (IDs::colour, colour, nullptr);
    state.appendChild (note, um);

    // ValueTree calls its listeners during appendChild(), so the view is looked up straight
    // afterwards. The search runs backwards because an appended note comes last. Without a
    // matching view the result is null.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if ((*it)->state == note)
            return it->get();
    return nullptr;
}

void MidiList::removeNote (MidiNote& note, juce::UndoManager* um)
{
    state.removeChild (note.state, um);
}

MidiControllerEvent* MidiList::addControllerEvent (double beat, int type, int value, juce::UndoManager* um)
{
    juce::ValueTree event (IDs::CONTROL);
    event.setProperty (IDs::beat, beat, nullptr);
    event.setProperty (IDs::type, type, nullptr);
    event.setProperty (IDs::value, value, nullptr);
    state.appendChild (event, um);

    // Same lookup as in addNote(), among the controller views.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if ((*it)->state == event)
            return it->get();
    return nullptr;
}

void MidiList::removeControllerEvent (MidiControllerEvent& event, juce::UndoManager* um)
{
    state.removeChild (event.state, um);
}

int MidiList::getMidiChannel() const
{
    // Limited on reading too, so a stored channel of 0 reads as 1 and 20 reads as 16.
    return juce::jlimit (1, 16, (int) state.getProperty (IDs::channel, 1));
}

void MidiList::setMidiChannel (int channel, juce::UndoManager* um)
{
    state.setProperty (IDs::channel, juce::jlimit (1, 16, channel), um);
}

void MidiList::childAdded (const juce::ValueTree& child)
{
    // The view's place: after the views of the same kind that come earlier in the tree.
    auto countBefore = [this, &child] (const juce::Identifier& type) {
        // Counts the siblings of one type ahead of the child: with NOTE, CONTROL and then a new
        // NOTE, the count is 1 and the view goes to index 1 of notes, although its tree index is
        // 2.
        size_t n = 0;
        for (auto c : state)
        {
            if (c == child)
                break;
            if (c.hasType (type))
                ++n;
        }
        return n;
    };

    // std::min keeps the insert position inside the vector if the tree has more earlier siblings
    // than there are views. Each new view takes a new note id, so a note that is removed and added
    // again doesn't get its old id back.
    if (child.hasType (IDs::NOTE))
        notes.insert (notes.begin() + (long) std::min (countBefore (IDs::NOTE), notes.size()),
                      std::make_unique<MidiNote> (child, nextNoteID++));
    else if (child.hasType (IDs::CONTROL))
        events.insert (events.begin() + (long) std::min (countBefore (IDs::CONTROL), events.size()),
                       std::make_unique<MidiControllerEvent> (child));
}

// ValueTree's == compares the node, not its contents, so of two notes with equal values only the
// right one goes. Pointers to the erased view become invalid.
void MidiList::childRemoved (const juce::ValueTree& child)
{
    notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (auto& n) { return n->state == child; }), notes.end());
    events.erase (std::remove_if (events.begin(), events.end(), [&] (auto& e) { return e->state == child; }), events.end());
}

// Rebuilds both vectors in tree order but moves existing views over, so their addresses and note
// ids stay valid.
void MidiList::sync()
{
    std::vector<std::unique_ptr<MidiNote>> newNotes;
    std::vector<std::unique_ptr<MidiControllerEvent>> newEvents;

    for (auto child : state)
    {
        if (child.hasType (IDs::NOTE))
        {
            // The null test is needed because a view that has been moved out leaves an empty
            // pointer in the old vector.
            auto existing = std::find_if (notes.begin(), notes.end(), [&] (auto& n) { return n != nullptr && n->state == child; });
            newNotes.push_back (existing != notes.end() ? std::move (*existing) : std::make_unique<MidiNote> (child, nextNoteID++));
        }
        else if (child.hasType (IDs::CONTROL))
        {
            auto existing = std::find_if (events.begin(), events.end(), [&] (auto& e) { return e != nullptr && e->state == child; });
            newEvents.push_back (existing != events.end() ? std::move (*existing) : std::make_unique<MidiControllerEvent> (child));
        }
    }

    // Views that were not moved over, because their child has left the tree, are destroyed here.
    notes = std::move (newNotes);
    events = std::move (newEvents);
}
} // namespace audio_engine
