#include "MidiMessageArray.h"

#include <algorithm>

namespace audio_engine
{
void MidiMessageArray::reserve (int numMessages)
{
    messages.reserve ((size_t) std::max (0, numMessages));
}

bool MidiMessageArray::addMidiMessage (const juce::MidiMessage& message, double timeSeconds, int mpeSourceID)
{
    if (message.getRawDataSize() > maxMessageBytes || messages.size() >= messages.capacity())
    {
        ++numDropped;
        return false;
    }

    messages.push_back ({ message, timeSeconds, mpeSourceID });
    return true;
}

void MidiMessageArray::sortByTimestamp()
{
    std::stable_sort (messages.begin(), messages.end(),
                      [] (const Message& a, const Message& b) { return a.timeSeconds < b.timeSeconds; });
}

void MidiMessageArray::mergeFrom (const MidiMessageArray& other)
{
    isAllNotesOff = isAllNotesOff || other.isAllNotesOff;
    for (size_t i = 0; i < other.messages.size(); ++i)
    {
        if (messages.size() >= messages.capacity())
        {
            numDropped += (int) (other.messages.size() - i);
            break;
        }
        messages.push_back (other.messages[i]);
    }
}
} // namespace audio_engine
