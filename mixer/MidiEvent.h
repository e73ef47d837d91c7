#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One short MIDI message of a block, as the mixer's processors pass it around. The plug-in wrappers
// convert the engine's message lists to and from these; system-exclusive messages never get here.
struct MidiEvent
{
    static constexpr int maxBytes = 8;

    double timeSeconds = 0.0; // from the block's first sample
    uint32_t sourceId = 0;    // the engine's MPE source tag, carried through untouched
    uint8_t size = 0;
    uint8_t bytes[maxBytes] {};
};

// A block's MIDI: its messages in stored order plus the all-notes-off flag. The storage is reserved once
// at construction (message thread); adding past the capacity drops the message and counts it, so the
// audio thread never allocates.
class MidiEventBuffer
{
public:
    static constexpr int defaultCapacity = 4096;

    explicit MidiEventBuffer (int capacity = defaultCapacity);

    // False (and counted as dropped) when full, or when the message is empty or longer than 8 bytes.
    bool add (const MidiEvent& event) noexcept;
    bool add (const uint8_t* data, int numBytes, double timeSeconds, uint32_t sourceId = 0) noexcept;

    // Drops the messages and the flag, keeps the storage.
    void clear() noexcept;
    // Drops every message from index `newSize` on.
    void truncate (int newSize) noexcept;

    int size() const noexcept { return (int) events.size(); }
    bool isEmpty() const noexcept { return events.empty(); }
    int capacity() const noexcept { return maxEvents; }
    const MidiEvent& operator[] (int index) const noexcept { return events[(size_t) index]; }
    const MidiEvent* begin() const noexcept { return events.data(); }
    const MidiEvent* end() const noexcept { return events.data() + events.size(); }

    bool isAllNotesOff() const noexcept { return allNotesOff; }
    void setAllNotesOff (bool shouldBeOff) noexcept { allNotesOff = shouldBeOff; }

    // The engine's merge rule: the flag is or-ed, the other's messages are appended in their stored order.
    void mergeFrom (const MidiEventBuffer& other) noexcept;

    int getNumDropped() const noexcept { return dropped; }
    void resetDroppedCount() noexcept { dropped = 0; }

private:
    std::vector<MidiEvent> events;
    int maxEvents = 0;
    int dropped = 0;
    bool allNotesOff = false;
};
