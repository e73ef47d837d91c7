#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace audio_engine
{
// MIDI of one block. Times are seconds from the block's first sample. The storage is reserved on the
// message thread and never grows on the audio thread: past capacity, messages are dropped and counted.
// Messages longer than maxMessageBytes (system exclusive) are dropped too: a longer MidiMessage keeps
// its bytes on the heap, so copying it would allocate.
class MidiMessageArray
{
public:
    struct Message
    {
        juce::MidiMessage message;
        double timeSeconds = 0.0;
        int mpeSourceID = 0;
    };

    static constexpr int defaultCapacity = 4096;
    static constexpr int maxMessageBytes = 8;

    MidiMessageArray() { reserve (defaultCapacity); }

    // Message thread: sets the capacity (never below the current size) and allocates for it.
    void reserve (int numMessages);
    int getCapacity() const noexcept { return capacity; }
    void clear() noexcept { messages.clear(); isAllNotesOff = false; }

    // Returns false when the message was dropped (capacity reached or longer than maxMessageBytes).
    bool addMidiMessage (const juce::MidiMessage&, double timeSeconds, int mpeSourceID = 0);
    // Stable and allocation-free (insertion sort: block lists are short and nearly sorted).
    void sortByTimestamp() noexcept;
    // Appends the other list's messages in their stored order (nothing re-sorted); the all-notes-off
    // flag becomes true when either list has it.
    void mergeFrom (const MidiMessageArray&);

    int size() const noexcept { return (int) messages.size(); }
    bool isEmpty() const noexcept { return messages.empty(); }
    const Message& operator[] (int i) const { return messages[(size_t) i]; }
    auto begin() const noexcept { return messages.begin(); }
    auto end() const noexcept { return messages.end(); }

    // Messages dropped since the last reset (the caller publishes and resets the count).
    int getNumDropped() const noexcept { return numDropped; }
    void resetNumDropped() noexcept { numDropped = 0; }

    bool isAllNotesOff = false;

private:
    std::vector<Message> messages;
    int capacity = 0;
    int numDropped = 0;

    bool isFull() const noexcept { return (int) messages.size() >= capacity; }
};
} // namespace audio_engine
