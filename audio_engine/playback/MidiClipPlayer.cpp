/*
 * Turns a clip's notes and controllers into a time-sorted event list once, in the constructor, so
 * that block rendering only searches and copies. Beats become timeline seconds through the tempo
 * sequence. A separate note list keeps each note's start and end together, which addEvents scans
 * to restart notes already sounding when playback begins mid-note.
 */
#include "MidiClipPlayer.h"

#include "../model/Edit.h"
#include "../model/MidiClip.h"
#include "../model/MidiList.h"
#include "../model/TempoSequence.h"
#include "../plugins/MidiMessageArray.h"

#include <algorithm>

namespace audio_engine
{
MidiClipPlayer::MidiClipPlayer (MidiClip& clip, double clipsEndAt)
{
    auto& tempo = clip.edit.getTempoSequence();
    auto& list = clip.getSequence();
    auto position = clip.getPosition();
    auto clipStart = position.getStart();
    auto clipEnd = juce::jmin (position.getEnd(), clipsEndAt);
    // List beats count from the offset before the clip's start, so a clip at 10 s with offset 2 s
    // has beat 0 at 8 s.
    auto listStartBeat = tempo.timeToBeats (clipStart - position.getOffset());
    auto channel = list.getMidiChannel();
    auto timeOfBeat = [&] (double b) { return tempo.beatsToTime (listStartBeat + b); };

    for (auto* note : list.getNotes())
    {
        if (note->isMute())
            continue;
        auto on = juce::jmax (clipStart, timeOfBeat (note->getStartBeat()));
        auto off = juce::jmin (clipEnd, timeOfBeat (note->getEndBeat()));
        // Notes wholly outside the clip end up reversed: in a clip from 4 to 8, a note from 1 to 3
        // gives on 4, off 3.
        if (off <= on)
            continue;
        // At least 1, since a note-on with velocity 0 means note-off.
        auto velocity = (juce::uint8) juce::jlimit (1, 127, note->getVelocity());
        notes.push_back ({ on, off, channel, note->getNoteNumber(), velocity });
        events.push_back ({ on, juce::MidiMessage::noteOn (channel, note->getNoteNumber(), velocity) });
        events.push_back ({ off, juce::MidiMessage::noteOff (channel, note->getNoteNumber()) });
    }

    for (auto* event : list.getControllerEvents())
    {
        auto t = timeOfBeat (event->getBeatPosition());
        if (t < clipStart || t >= clipEnd)
            continue;
        auto type = event->getType();
        auto value = event->getControllerValue();
        juce::MidiMessage message;
        // Dividing by 128 brings 14-bit values to 7 bits (8192 becomes 64); pitch wheel keeps all
        // 14.
        if (type >= 0 && type < 128)       message = juce::MidiMessage::controllerEvent (channel, type, juce::jlimit (0, 127, value / 128));
        else if (type == 128)              message = juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, 16383, value));
        else if (type == 129)              message = juce::MidiMessage::channelPressureChange (channel, juce::jlimit (0, 127, value / 128));
        else if (type == 130)              message = juce::MidiMessage::programChange (channel, juce::jlimit (0, 127, value / 128));
        else                               continue;
        events.push_back ({ t, message });
    }

    // Note-offs before note-ons at the same time, so a repeated pitch restarts.
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.message.isNoteOff() && ! b.message.isNoteOff();
    });
}

void MidiClipPlayer::addEvents (MidiMessageArray& out, double start, double end, bool startedHere) const noexcept
{
    // Strict comparison: a note starting exactly at start is already among the events below and
    // would sound twice.
    if (startedHere)
        for (auto& n : notes)
            if (n.start < start && n.end > start)
                out.addMidiMessage (juce::MidiMessage::noteOn (n.channel, n.pitch, (juce::uint8) n.velocity), 0.0);

    // An event exactly at end is left for the next block, so adjoining blocks send it once.
    auto first = std::lower_bound (events.begin(), events.end(), start, [] (const Event& e, double t) { return e.time < t; });
    for (auto it = first; it != events.end() && it->time < end; ++it)
        out.addMidiMessage (it->message, it->time - start);
}
} // namespace audio_engine
