#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace audio_engine
{
// MIDI of one block. Times are seconds from the block's first sample. The storage is reserved on the
// message thread and never grows on the audio thread: past capacity, messages are dropped and counted.
class MidiMessageArray
{
public:
    struct Message
    {
        juce::MidiMessage message;
        double timeSeconds = 0.0;
        int mpeSourceID = 0;
    };

    static constexpr int maxMessageBytes = 8;

    void reserve (int numMessages);
    void clear() noexcept { messages.clear(); isAllNotesOff = false; }

    // Returns false when the message was dropped (capacity reached or longer than maxMessageBytes).
    bool addMidiMessage (const juce::MidiMessage&, double timeSeconds, int mpeSourceID = 0);
    void sortByTimestamp();
    void mergeFrom (const MidiMessageArray&);

    int size() const noexcept { return (int) messages.size(); }
    bool isEmpty() const noexcept { return messages.empty(); }
    const Message& operator[] (int i) const { return messages[(size_t) i]; }
    auto begin() const noexcept { return messages.begin(); }
    auto end() const noexcept { return messages.end(); }
    int getNumDropped() const noexcept { return numDropped; }

    bool isAllNotesOff = false;

private:
    std::vector<Message> messages;
    int numDropped = 0;
};
} // namespace audio_engine
