#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace audio_engine
{
class MidiClip;
class MidiMessageArray;

// A MIDI clip as a sorted list of timeline events, built on the message thread. Notes are clipped to
// the clip (and to an optional end time): a note overlapping the start sounds from there, notes
// still on at the end get their note-off there; muted notes are left out.
class MidiClipPlayer
{
public:
    MidiClipPlayer (MidiClip&, double clipsEndAt);

    // Audio thread: adds the events of [start, end) with times relative to start. After a jump (or
    // at the start of playback) notes sounding at start are started there.
    void addEvents (MidiMessageArray&, double start, double end, bool startedHere) const noexcept;

    struct Event
    {
        double time;
        juce::MidiMessage message;
    };

    struct Note
    {
        double start, end;
        int channel, pitch, velocity;
    };

    const std::vector<Event>& getEvents() const noexcept { return events; }

private:
    std::vector<Event> events;
    std::vector<Note> notes;
};
} // namespace audio_engine
