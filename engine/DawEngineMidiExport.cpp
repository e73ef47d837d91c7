/*
 * Writes a MIDI clip out as a Standard MIDI File, builds clips from lists of note objects, and
 * turns a clip's notes back into such a list. Export gathers events stamped with absolute ticks,
 * sorts them and converts them to delta times as the track chunks are built; the whole file sits
 * in memory before the destination is opened. Clip creation makes or takes a MIDI track, inserts a
 * clip and fills it with clamped notes. Export and creation need an edit and answer with false or
 * null without one.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "platform/SafeFileWrite.h"

#include <cmath>

namespace
{
const char* const exportCategory = "MIDI Export";
const char* const aiCategory = "Orvex";
constexpr int ticksPerQuarterNote = 480;

// Each position is converted from its absolute beat rather than summed from steps, so rounding
// errors do not add up along a track. Beat 1.5 becomes tick 720.
int toTicks (double beats)
{
    return (int) std::round (beats * ticksPerQuarterNote);   // halves away from zero
}

struct TimedEvent
{
    int tick = 0;
    juce::MemoryBlock bytes;
};

juce::MemoryBlock metaEvent (int type, const void* data, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char) 0xff);
    out.writeByte ((char) type);
    out.writeByte ((char) size);   // every meta event written here is shorter than 128 bytes
    out.write (data, size);
    return out.getMemoryBlock();
}

juce::MemoryBlock trackNameEvent (const juce::String& name)
{
    const auto utf8 = name.toRawUTF8();
    // The length counts bytes, not characters, and is capped at 127 because metaEvent stores it in
    // a single byte.
    return metaEvent (0x03, utf8, juce::jmin<size_t> (std::strlen (utf8), 127));
}

juce::MemoryBlock channelEvent (int status, int data1, int data2)
{
    const uint8_t bytes[] = { (uint8_t) status, (uint8_t) data1, (uint8_t) data2 };
    return juce::MemoryBlock (bytes, sizeof (bytes));
}

// Seven bits go into each byte, highest group first, with the top bit set on all but the last. The
// groups are collected lowest first and written backwards: 480 is buffered as 60, 83 (hex) and
// leaves as 83 60.
void writeVariableLength (juce::OutputStream& out, uint32_t value)
{
    // A 32-bit value splits into at most five groups of seven bits.
    uint8_t buffer[5];
    int count = 0;
    buffer[count++] = (uint8_t) (value & 0x7f);
    while ((value >>= 7) != 0)
        buffer[count++] = (uint8_t) ((value & 0x7f) | 0x80);
    while (count > 0)
        out.writeByte ((char) buffer[--count]);
}

// Events in the order given (already in time order); delta times, no running status.
juce::MemoryBlock makeTrackChunk (const std::vector<TimedEvent>& events)
{
    juce::MemoryOutputStream body;
    int previousTick = 0;
    for (const auto& e : events)
    {
        // Ticks 0, 480, 480 give deltas 0, 480, 0. The floor at zero matters because a negative
        // difference would become a huge unsigned number.
        writeVariableLength (body, (uint32_t) juce::jmax (0, e.tick - previousTick));
        body.write (e.bytes.getData(), e.bytes.getSize());
        previousTick = juce::jmax (previousTick, e.tick);
    }

    juce::MemoryOutputStream chunk;
    chunk.write ("MTrk", 4);
    // The chunk states its length ahead of its data, so the body has to be complete before this is
    // written.
    chunk.writeIntBigEndian ((int) body.getDataSize());
    chunk.write (body.getData(), body.getDataSize());
    return chunk.getMemoryBlock();
}

// An empty target means the project's exports folder and a name made from the clip's, so "My Clip"
// becomes "My_Clip.mid". A given target keeps .mid or .midi in any letter case.
juce::File midiTargetFor (DawEngine& daw, audio_engine::MidiClip& clip, const juce::File& target)
{
    if (target == juce::File())
    {
        auto base = clip.getName().replaceCharacters (" /\\:*?\"<>|", "__________");
        if (base.isEmpty())
            base = "Clip";
        return daw.getProjectSubfolder (DawEngine::ProjectSubfolder::exports).getChildFile (base + ".mid");
    }
    const auto name = target.getFileName();
    if (name.endsWithIgnoreCase (".mid") || name.endsWithIgnoreCase (".midi"))
        return target;
    return target.withFileExtension (".mid");
}

// The fallback covers a missing key or a value that is no object. A key that is present but null
// converts to 0, not to the fallback.
double readNumber (const juce::var& object, const char* key, double fallback)
{
    const auto* props = object.getDynamicObject();
    return props != nullptr && props->hasProperty (key) ? (double) props->getProperty (key) : fallback;
}
} // namespace

bool DawEngine::exportMidiClip (audio_engine::MidiClip& clip, const juce::File& requestedTarget)
{
    if (edit == nullptr)
        return false;

    const auto target = midiTargetFor (*this, clip, requestedTarget);
    target.getParentDirectory().createDirectory();

    // One tempo serves the whole export, for turning seconds into beats and for the tempo event.
    // At 120 BPM a beat lasts 0.5 s, so a 4 s clip shows 8 beats. The floor of 1 keeps the
    // division valid.
    const auto bpm = juce::jmax (getBpm(), 1.0);
    const auto beatLength = 60.0 / bpm;
    const auto position = clip.getPosition();
    const auto visibleBeats = juce::jmax (position.getLength() / beatLength, 0.0);
    if (visibleBeats <= 0.0001)
    {
        tolvan::activity::warn (exportCategory, "MIDI clip '" + clip.getName() + "' has zero visible length.");
        return false;
    }
    const auto offsetBeats = juce::jmax (position.getOffset() / beatLength, 0.0);
    const auto endTick = toTicks (visibleBeats);

    auto& sequence = clip.getSequence();
    // The sequence counts channels from 1 to 16, while the low four bits of a status byte count
    // from 0 to 15.
    const auto channel = juce::jlimit (1, 16, sequence.getMidiChannel()) - 1;

    std::vector<TimedEvent> conductor;
    // The tempo event holds microseconds per quarter note, high byte first: 120 BPM gives 500000,
    // or 07 A1 20 in hex.
    const auto microsPerQuarter = juce::jmax (1, (int) std::round (60000000.0 / bpm));
    const uint8_t tempo[] = { (uint8_t) (microsPerQuarter >> 16), (uint8_t) (microsPerQuarter >> 8), (uint8_t) microsPerQuarter };
    const uint8_t fourFour[] = { 4, 2, 1, 96 };
    const uint8_t none[] = { 0 };
    conductor.push_back ({ 0, metaEvent (0x51, tempo, 3) });
    conductor.push_back ({ 0, metaEvent (0x58, fourFour, 4) });
    conductor.push_back ({ 0, trackNameEvent (clip.getName()) });
    conductor.push_back ({ endTick, metaEvent (0x2f, none, 0) });

    std::vector<TimedEvent> events;
    events.push_back ({ 0, trackNameEvent (clip.getName()) });

    int notesWritten = 0;
    for (auto* note : sequence.getNotes())
    {
        auto s = note->getStartBeat() - offsetBeats;
        auto e = s + note->getLengthBeats();
        // Beats now count from the visible start. With an offset of 2, a note at beat 1 of length
        // 1 ends at 0 and is dropped; with length 2 it is cut to 0..1.
        if (e <= 0.00001 || s >= visibleBeats - 0.00001)
            continue;
        s = juce::jmax (s, 0.0);
        e = juce::jmin (e, visibleBeats);
        if (e - s <= 0.0001)
            continue;

        const auto number = juce::jmin (note->getNoteNumber(), 127);
        // A note-on with velocity 0 means note-off in MIDI, hence the lower limit of 1.
        const auto velocity = juce::jlimit (1, 127, note->getVelocity());
        const auto onTick = toTicks (s);
        events.push_back ({ onTick, channelEvent (0x90 | channel, number, velocity) });
        // Rounding could put both ends on one tick, so the note-off comes at least one tick after
        // the note-on.
        events.push_back ({ juce::jmax (toTicks (e), onTick + 1), channelEvent (0x80 | channel, number, 0) });
        ++notesWritten;
    }

    for (auto* event : sequence.getControllerEvents())
    {
        const auto d = event->getBeatPosition() - offsetBeats;
        if (d < -0.00001 || d > visibleBeats + 0.00001 || event->getType() > 127)
            continue;
        // Fourteen-bit controller values are reduced to seven bits: 8192 becomes 64 and 16383
        // becomes 127.
        const auto value = juce::jlimit (0, 127, event->getControllerValue() / 128);
        events.push_back ({ toTicks (juce::jmax (d, 0.0)), channelEvent (0xb0 | channel, event->getType(), value) });
    }

    // The sort must be stable. When one note ends where the next begins on the same pitch, the
    // earlier note's off stays ahead of the later one's on, provided the sequence lists them in
    // that order.
    std::stable_sort (events.begin(), events.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
    // The track name was pushed first, so back() is valid. A note-off may lie one tick past
    // endTick, and the end-of-track event must not come before it.
    events.push_back ({ juce::jmax (endTick, events.back().tick), metaEvent (0x2f, none, 0) });

    juce::MemoryOutputStream file;
    file.write ("MThd", 4);
    file.writeIntBigEndian (6);
    file.writeShortBigEndian (1);
    file.writeShortBigEndian (2);
    file.writeShortBigEndian (ticksPerQuarterNote);
    const auto conductorChunk = makeTrackChunk (conductor);
    const auto noteChunk = makeTrackChunk (events);
    file.write (conductorChunk.getData(), conductorChunk.getSize());
    file.write (noteChunk.getData(), noteChunk.getSize());

    tolvan::SafeFileWrite output (target);
    if (! output.isOpen())
    {
        tolvan::activity::error (exportCategory, "Failed to open destination MIDI file: " + target.getFullPathName()
                                                     + " (" + output.getError() + ")");
        return false;
    }
    output.write (file.getData(), file.getDataSize());
    if (const auto written = output.commit(); written.failed())
    {
        tolvan::activity::error (exportCategory, "Failed writing MIDI data to: " + target.getFullPathName() + " ("
                                                     + written.getErrorMessage() + ")");
        return false;
    }

    tolvan::activity::info (exportCategory, "Exported " + juce::String (notesWritten) + " trimmed note(s) ("
                                                + juce::String (visibleBeats, 2) + " beats @ " + juce::String (bpm, 2)
                                                + " BPM) -> " + target.getFullPathName());
    return true;
}

audio_engine::MidiClip* DawEngine::createAiMidiTrack (const juce::String& trackName, audio_engine::TimeRange range,
                                                      const juce::String& clipName, const juce::var& notes)
{
    if (edit == nullptr)
        return nullptr;

    const auto name = trackName.isEmpty() ? juce::String ("AI MIDI") : trackName;
    auto* track = addTrack (name, nullptr, midi);
    if (track == nullptr)
    {
        tolvan::activity::error (aiCategory, "Failed to create new MIDI track '" + name + "'");
        return nullptr;
    }
    return populateMidiTrack (*track, range, clipName, notes);
}

audio_engine::MidiClip* DawEngine::populateMidiTrack (AudioTrack& track, audio_engine::TimeRange range,
                                                      const juce::String& clipName, const juce::var& notes)
{
    if (edit == nullptr)
        return nullptr;

    const auto start = juce::jmax (range.start, 0.0);
    // The clip gets at least 0.25 of length: a range of 3 to 3 becomes 3 to 3.25, and a reversed
    // range is repaired the same way.
    const auto end = juce::jmax (range.end, start + 0.25);
    const auto name = clipName.isEmpty() ? juce::String ("AI MIDI Clip") : clipName;

    if (! isMidiTrack (&track))
    {
        tolvan::activity::warn (aiCategory, "Track '" + track.getName() + "' is not a MIDI track.");
        return nullptr;
    }
    auto clipPtr = track.insertMIDIClip (name, { start, end });
    auto* clip = clipPtr.get();
    if (clip == nullptr)
        return nullptr;

    int added = 0;
    if (const auto* list = notes.getArray())
    {
        for (const auto& element : *list)
        {
            if (! element.isObject())
                continue;
            const auto beat = juce::jmax (0.0, readNumber (element, "beat", 0.0));
            // The shortest note is 1/64 of a beat. Pitch and velocity below lose their fraction
            // before they are clamped, so 60.9 is played as 60.
            const auto dur = juce::jmax (0.015625, readNumber (element, "dur", 0.5));
            const auto pitch = juce::jlimit (0, 127, (int) readNumber (element, "pitch", 60));
            const auto vel = juce::jlimit (1, 127, (int) readNumber (element, "vel", 100));
            clip->getSequence().addNote (pitch, beat, dur, vel, 0, nullptr);
            ++added;
        }
    }

    tolvan::activity::info (aiCategory, "Populated MIDI track '" + track.getName() + "' with " + juce::String (added)
                                            + " note(s) in '" + name + "'");
    return clip;
}

// The ids are positions in the current note list, so they go stale once notes are added or
// removed. The other keys are the ones populateMidiTrack reads.
juce::var DawEngine::midiClipNotesToVar (audio_engine::MidiClip& clip)
{
    juce::Array<juce::var> list;
    int index = 0;
    for (auto* note : clip.getSequence().getNotes())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", index++);
        object->setProperty ("beat", note->getStartBeat());
        object->setProperty ("pitch", note->getNoteNumber());
        object->setProperty ("dur", note->getLengthBeats());
        object->setProperty ("vel", note->getVelocity());
        // The var takes a counted reference to the object, which is why the bare new needs no
        // delete.
        list.add (juce::var (object));
    }
    return list;
}
