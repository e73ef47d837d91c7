/*
 * Collects, merges and sorts one block's MIDI within storage reserved beforehand. Adding and
 * merging both check capacity and message size before push_back, so the vector does not reallocate
 * there, and each refused message raises numDropped.
 */
#include "MidiMessageArray.h"

#include <algorithm>

namespace audio_engine
{
void MidiMessageArray::reserve (int numMessages)
{
    capacity = std::max ((int) messages.size(), numMessages);
    messages.reserve ((size_t) capacity);
}

bool MidiMessageArray::addMidiMessage (const juce::MidiMessage& message, double timeSeconds, int mpeSourceID)
{
    if (message.getRawDataSize() > maxMessageBytes || isFull())
    {
        ++numDropped;
        return false;
    }

    messages.push_back ({ message, timeSeconds, mpeSourceID });
    return true;
}

void MidiMessageArray::sortByTimestamp() noexcept
{
    for (size_t i = 1; i < messages.size(); ++i)
    {
        // The strict comparison leaves messages with equal times in their stored order, and a list
        // already in order costs one pass without moves.
        if (! (messages[i].timeSeconds < messages[i - 1].timeSeconds))
            continue;

        auto moving = std::move (messages[i]);
        auto j = i;
        for (; j > 0 && moving.timeSeconds < messages[j - 1].timeSeconds; --j)
            messages[j] = std::move (messages[j - 1]);
        messages[j] = std::move (moving);
    }
}

void MidiMessageArray::mergeFrom (const MidiMessageArray& other)
{
    isAllNotesOff = isAllNotesOff || other.isAllNotesOff;

    const auto count = other.messages.size();   // fixed first: merging an array into itself
    for (size_t i = 0; i < count; ++i)
    {
        if (isFull())
        {
            // Everything left counts as dropped: with room for one of three messages, the loop
            // stops at i = 1 and adds 2.
            numDropped += (int) (count - i);
            break;
        }
        if (other.messages[i].message.getRawDataSize() > maxMessageBytes)
        {
            ++numDropped;
            continue;
        }
        messages.push_back (other.messages[i]);
    }
}
} // namespace audio_engine
