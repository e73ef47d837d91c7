/*
 * Presents the notes and controller events of a clip's tree as objects that can be handed out by
 * pointer. Each object holds a ValueTree, which is a shared handle to a node and not a copy.
 * MidiList listens to its own node: an added or removed child goes to childAdded() or
 * childRemoved(), a reorder to sync(). Setters take an UndoManager, so the caller decides which
 * undo history a change joins.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace audio_engine
{
// One "NOTE": beats count from the note list's start.
class MidiNote
{
public:
    MidiNote (const juce::ValueTree&, int noteID);

    juce::ValueTree state;

    int getNoteNumber() const;
    double getStartBeat() const;
    double getLengthBeats() const;
    // Derived on each call and not stored: start 4.0 with length 1.5 ends at 5.5.
    double getEndBeat() const { return getStartBeat() + getLengthBeats(); }
    int getVelocity() const;
    int getColour() const;
    bool isMute() const;
    int getNoteID() const { return noteID; }   // serial within its list, never reused in a session

    void setNoteNumber (int, juce::UndoManager*);
    void setStartAndLength (double startBeat, double lengthBeats, juce::UndoManager*);
    void setVelocity (int, juce::UndoManager*);
    void setColour (int, juce::UndoManager*);
    void setMute (bool, juce::UndoManager*);

private:
    const int noteID;
};

// One "CONTROL": type 0..127 controller (value = data byte x 128), 128 pitch bend (0..16383),
// 129 channel pressure and 130 program change (both x 128).
class MidiControllerEvent
{
public:
    explicit MidiControllerEvent (const juce::ValueTree& s) : state (s) {}

    static constexpr int pitchWheelType = 128, channelPressureType = 129, programChangeType = 130;

    // Example of the x 128 scale: a controller's data byte 64 is held as 8192.
    juce::ValueTree state;

    double getBeatPosition() const;
    int getType() const;
    int getControllerValue() const;
    void setBeatPosition (double, juce::UndoManager*);
    void setControllerValue (int, juce::UndoManager*);
};

// The notes and controller events of a MIDI clip ("SEQUENCE"), in child order.
class MidiList : private juce::ValueTree::Listener
{
public:
    explicit MidiList (const juce::ValueTree& sequenceState);
    ~MidiList() override;

    juce::ValueTree state;

    // The array is a copy, but its pointers lead to objects the list owns, so don't keep them past
    // a note's removal.
    juce::Array<MidiNote*> getNotes() const;
    MidiNote* addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour, juce::UndoManager*);
    void removeNote (MidiNote&, juce::UndoManager*);

    juce::Array<MidiControllerEvent*> getControllerEvents() const;
    MidiControllerEvent* addControllerEvent (double beat, int type, int value, juce::UndoManager*);
    void removeControllerEvent (MidiControllerEvent&, juce::UndoManager*);

    int getMidiChannel() const;   // 1..16
    void setMidiChannel (int, juce::UndoManager*);

private:
    // Held by unique_ptr so that a note's address stays the same when the vector grows.
    std::vector<std::unique_ptr<MidiNote>> notes;
    std::vector<std::unique_ptr<MidiControllerEvent>> events;
    // Counts per MidiList object, so another list, or a new one on the same tree, starts at 1
    // again.
    int nextNoteID = 1;

    void sync();
    void childAdded (const juce::ValueTree& child);
    void childRemoved (const juce::ValueTree& child);

    // A ValueTree also reports changes deeper in its subtree; the test on p lets only direct
    // children through.
    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree& c) override { if (p == state) childAdded (c); }
    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree& c, int) override { if (p == state) childRemoved (c); }
    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override { if (p == state) sync(); }
};
} // namespace audio_engine
