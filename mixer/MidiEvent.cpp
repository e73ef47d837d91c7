/*
 * Holds a block's short MIDI messages in storage that never grows after construction. Both add
 * overloads end in the same capacity check, and merging goes through it too.
 */
#include "mixer/MidiEvent.h"

#include <algorithm>
#include <cstring>

MidiEventBuffer::MidiEventBuffer (int capacity)
    : maxEvents (std::max (1, capacity))
{
    events.reserve ((size_t) maxEvents);
}

// A refused message leaves the stored ones untouched.
bool MidiEventBuffer::add (const MidiEvent& event) noexcept
{
    if (event.size == 0 || event.size > MidiEvent::maxBytes || (int) events.size() >= maxEvents)
    {
        ++dropped;
        return false;
    }

    events.push_back (event); // within the reserved storage, so no allocation
    return true;
}

bool MidiEventBuffer::add (const uint8_t* data, int numBytes, double timeSeconds, uint32_t sourceId) noexcept
{
    // The length is checked before it is narrowed to uint8_t, where 257 would become 1.
    if (data == nullptr || numBytes <= 0 || numBytes > MidiEvent::maxBytes)
    {
        ++dropped;
        return false;
    }

    MidiEvent event;
    event.timeSeconds = timeSeconds;
    event.sourceId = sourceId;
    event.size = (uint8_t) numBytes;
    std::memcpy (event.bytes, data, (size_t) numBytes);
    return add (event);
}

// The dropped count survives until resetDroppedCount.
void MidiEventBuffer::clear() noexcept
{
    events.clear();
    allNotesOff = false;
}

void MidiEventBuffer::truncate (int newSize) noexcept
{
    if (newSize >= 0 && newSize < (int) events.size())
        events.resize ((size_t) newSize); // shrinking never allocates
}

void MidiEventBuffer::mergeFrom (const MidiEventBuffer& other) noexcept
{
    // The flag gets across even when the messages no longer fit.
    allNotesOff = allNotesOff || other.allNotesOff;

    for (const auto& event : other)
        add (event);
}
