/*
 * Tests both directions of MIDI note exchange: clips written to standard MIDI files, and JSON-like
 * note lists turned into clips and back. The export tests build a clip with addMidiClip, export it
 * to a temporary or default location, then compare raw bytes, parsed events or file names.
 * Positions change units on the way: clip ranges and offsets are in seconds, notes in beats and
 * file events in ticks, at 480 ticks per beat. The populate tests pass loosely typed notes and
 * check the defaults and limits applied to them.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include <gmock/gmock.h>

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
class DawEngineMidiExportTest : public DawEngineTest
{
protected:
    // Done in the constructor so that the instrument is registered before a test adds its first
    // MIDI track.
    DawEngineMidiExportTest() { registerStandInInstrument(); }

    // Puts a clip on a track shared by all calls in a test, created on the first call. The offset,
    // in seconds, hides the start of the clip's content: 1.0 at 120 BPM hides 2 beats.
    audio_engine::MidiClip* addMidiClip (const juce::String& name, audio_engine::TimeRange range, double offset = 0.0)
    {
        if (midiTrack == nullptr)
            midiTrack = daw->addTrack ("Piano", nullptr, DawEngine::midi);
        // The clip starts out one second long, and setPosition then applies the real range. This
        // way a test can also ask for a zero-length clip, such as 1.0 to 1.0.
        auto clip = midiTrack->insertMIDIClip (name, { range.start, range.start + 1.0 });
        clip->setPosition ({ range, offset });
        return clip.get();
    }

    // Returns a copy, since the MidiFile that owns the tracks is gone when this returns. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value. Index 1
    // is the track with the notes.
    static juce::MidiMessageSequence readTrack (const juce::File& file, int index)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        EXPECT_TRUE (midi.readFrom (in));
        EXPECT_EQ (midi.getNumTracks(), 2);
        EXPECT_EQ (midi.getTimeFormat(), 480);
        return *midi.getTrack (index);
    }

    AudioTrack* midiTrack = nullptr;
};

TEST_F (DawEngineMidiExportTest, OneNoteFileMatchesTheExpectedBytes)
{
    auto* clip = addMidiClip ("A", { 0.0, 2.0 });   // 4 beats at 120 BPM
    clip->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);
    const auto target = temp.file ("a.mid");
    ASSERT_TRUE (daw->exportMidiClip (*clip, target));

    // The whole file is pinned byte for byte, so a change in event order, timing or chunk length
    // fails here even if a MIDI reader would still accept the result.
    const uint8_t expected[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xe0,
        'M', 'T', 'r', 'k', 0, 0, 0, 0x19,
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,
        0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
        0x00, 0xff, 0x03, 0x01, 'A',
        0x8f, 0x00, 0xff, 0x2f, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 0x13,
        0x00, 0xff, 0x03, 0x01, 'A',
        0x00, 0x90, 0x3c, 0x64,
        0x83, 0x60, 0x80, 0x3c, 0x00,
        0x8b, 0x20, 0xff, 0x2f, 0x00,
    };
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, juce::MemoryBlock (expected, sizeof (expected)));
    EXPECT_EQ (lastLogLine(), "Exported 1 trimmed note(s) (4.00 beats @ 120.00 BPM) -> " + target.getFullPathName());
}

TEST_F (DawEngineMidiExportTest, NotesAreTrimmedToTheVisiblePart)
{
    auto* clip = addMidiClip ("Trim", { 0.0, 4.0 }, 1.0);   // 8 visible beats, 2 hidden before
    auto& seq = clip->getSequence();
    // Channels count from 1 here but from 0 in the status byte, so channel 3 gives the 0x92, 0x82
    // and 0xb2 expected below.
    seq.setMidiChannel (3, nullptr);
    seq.addNote (64, 1.0, 2.0, 90, 0, nullptr);       // -> 0..1 beat
    seq.addNote (65, 10.0, 1.0, 90, 0, nullptr);      // starts at the end: skipped
    seq.addNote (66, 9.5, 1.0, 90, 0, nullptr);       // 7.5..8 beats
    seq.addNote (67, 4.0, 0.00005, 90, 0, nullptr);   // too short: skipped
    seq.addNote (68, 5.0, 0.001, 90, 0, nullptr);     // one tick
    // Controller values have 14 bits in the sequence and 7 in the file: 8192 / 128 = 64.
    seq.addControllerEvent (3.0, 7, 8192, nullptr);   // -> value 64 at beat 1
    seq.addControllerEvent (4.0, 7, 0, nullptr);
    // The expected list has no entry for this event: pitch wheel data is left out of the export.
    seq.addControllerEvent (4.0, audio_engine::MidiControllerEvent::pitchWheelType, 8192, nullptr);

    const auto target = temp.file ("trim.mid");
    ASSERT_TRUE (daw->exportMidiClip (*clip, target));
    EXPECT_EQ (lastLogLine(), "Exported 3 trimmed note(s) (8.00 beats @ 120.00 BPM) -> " + target.getFullPathName());

    const auto track = readTrack (target, 1);
    struct Expected { int tick; int status; int data1; int data2; };
    // Ticks are (sequence beat - 2) * 480. Note 68 at beat 5 starts at 3 * 480 = 1440, and its
    // 0.001 beats, under half a tick, become one tick. Note 66 at 9.5 starts at 3600 and is cut at
    // the clip's end, 8 * 480 = 3840.
    const Expected expected[] = {
        { 0, 0x92, 64, 90 }, { 480, 0x82, 64, 0 }, { 480, 0xb2, 7, 64 }, { 960, 0xb2, 7, 0 },
        { 1440, 0x92, 68, 90 }, { 1441, 0x82, 68, 0 }, { 3600, 0x92, 66, 90 }, { 3840, 0x82, 66, 0 },
    };
    std::vector<Expected> actual;
    for (auto* holder : track)
    {
        const auto& m = holder->message;
        // Meta events, such as the track name, do not have the status and two data bytes read
        // below.
        if (m.isMetaEvent())
            continue;
        const auto* raw = m.getRawData();
        actual.push_back ({ (int) m.getTimeStamp(), raw[0], raw[1], raw[2] });
    }
    // Must be an ASSERT, because the loop indexes both lists by the same position.
    ASSERT_EQ (actual.size(), std::size (expected));
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (actual[i].tick, expected[i].tick);
        EXPECT_EQ (actual[i].status, expected[i].status);
        EXPECT_EQ (actual[i].data1, expected[i].data1);
        EXPECT_EQ (actual[i].data2, expected[i].data2);
    }
    EXPECT_EQ (track.getEndTime(), 3840.0);
}

TEST_F (DawEngineMidiExportTest, TargetNames)
{
    auto* slashed = addMidiClip ("a/b", { 0.0, 1.0 });
    auto* unnamed = addMidiClip ("", { 1.0, 2.0 });
    const auto exports = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::exports);

    // With no target given, the file goes to the project's exports folder and is named after the
    // clip. The slash cannot be part of a file name and becomes an underscore.
    ASSERT_TRUE (daw->exportMidiClip (*slashed, {}));
    EXPECT_TRUE (exports.getChildFile ("a_b.mid").existsAsFile());
    ASSERT_TRUE (daw->exportMidiClip (*unnamed, {}));
    EXPECT_TRUE (exports.getChildFile ("Clip.mid").existsAsFile());
    // A foreign extension is replaced, so song.txt becomes song.mid, while the .MIDI below is
    // accepted and keeps its spelling.
    ASSERT_TRUE (daw->exportMidiClip (*slashed, temp.file ("deep/song.txt")));
    EXPECT_TRUE (temp.file ("deep/song.mid").existsAsFile());
    ASSERT_TRUE (daw->exportMidiClip (*slashed, temp.file ("song.MIDI")));
    EXPECT_TRUE (temp.file ("song.MIDI").existsAsFile());
}

TEST_F (DawEngineMidiExportTest, RefusalsLeaveExistingFilesAlone)
{
    auto* empty = addMidiClip ("Empty", { 1.0, 1.0 });
    const auto target = temp.file ("old.mid");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // The refusal must come before the target is opened for writing, otherwise the old content
    // would be lost.
    EXPECT_FALSE (daw->exportMidiClip (*empty, target));
    EXPECT_EQ (lastLogLine(), "MIDI clip 'Empty' has zero visible length.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_EQ (target.loadFileAsString(), "old");

    auto* clip = addMidiClip ("Real", { 0.0, 1.0 });
    // A folder with the target's name makes opening the file fail. Only the start of the message
    // is compared, leaving the reason in parentheses open.
    const auto folder = temp.file ("taken.mid");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (daw->exportMidiClip (*clip, folder));
    EXPECT_THAT (lastLogLine().toStdString(), testing::StartsWith (juce::String ("Failed to open destination MIDI file: " + folder.getFullPathName() + " (").toStdString()));
    EXPECT_TRUE (folder.isDirectory());

    ASSERT_TRUE (daw->exportMidiClip (*clip, target));
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    // The clip has no notes, so the size is fixed: a 14-byte header and track chunks of 36 and 21
    // bytes. It also shows that the old text was replaced, not appended to.
    EXPECT_EQ (written.getSize(), 71u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) written.getData(), 4), "MThd");
}

// Builds one note for the populate tests. A void argument leaves its property out altogether,
// which is how a test asks for the default value.
juce::var note (juce::var beat, juce::var dur, juce::var pitch, juce::var vel)
{
    auto* object = new juce::DynamicObject();
    if (! beat.isVoid()) object->setProperty ("beat", beat);
    if (! dur.isVoid()) object->setProperty ("dur", dur);
    if (! pitch.isVoid()) object->setProperty ("pitch", pitch);
    if (! vel.isVoid()) object->setProperty ("vel", vel);
    return juce::var (object);
}

TEST_F (DawEngineMidiExportTest, PopulateReadsNotesWithDefaultsAndClamps)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    // The first note is out of range: beat -1 becomes 0, pitch 200 becomes 127 and velocity 0
    // becomes 1. The second has numbers as text, a duration raised to 1/64 beat and a velocity cut
    // to 127. The plain 7 is no object and is skipped. The last gets every default: beat 0, pitch
    // 60, duration 0.5, velocity 100.
    juce::Array<juce::var> notes { note (-1.0, {}, 200, 0), note ("2.5", 0.001, "64", 300), juce::var (7), note ({}, {}, {}, {}) };
    auto* clip = daw->populateMidiTrack (*track, { 3.0, 3.0 }, {}, notes);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), "AI MIDI Clip");
    EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), 3.0);
    // The requested range was empty, so the clip gets a minimum length of 0.25 s.
    EXPECT_DOUBLE_EQ (clip->getPosition().getEnd(), 3.25);
    EXPECT_EQ (lastLogLine(), "Populated MIDI track 'Keys' with 3 note(s) in 'AI MIDI Clip'");

    const auto list = DawEngine::midiClipNotesToVar (*clip);
    ASSERT_EQ (list.size(), 3);
    // The ids run 0, 1, 2 without a gap, so they number the notes in the clip and not the entries
    // of the input list, where one was skipped.
    const auto json = juce::JSON::toString (list, true);
    EXPECT_EQ (json, "[{\"id\": 0, \"beat\": 0.0, \"pitch\": 127, \"dur\": 0.5, \"vel\": 1}, "
                     "{\"id\": 1, \"beat\": 2.5, \"pitch\": 64, \"dur\": 0.015625, \"vel\": 127}, "
                     "{\"id\": 2, \"beat\": 0.0, \"pitch\": 60, \"dur\": 0.5, \"vel\": 100}]");

    // A start before zero moves to 0 while the end stays at 2.0, so the clip gets shorter instead
    // of shifting. Notes that are not a list still give a clip, only an empty one.
    auto* early = daw->populateMidiTrack (*track, { -1.0, 2.0 }, "Early", juce::var ("not a list"));
    ASSERT_NE (early, nullptr);
    EXPECT_DOUBLE_EQ (early->getPosition().getStart(), 0.0);
    EXPECT_DOUBLE_EQ (early->getPosition().getEnd(), 2.0);
    EXPECT_TRUE (early->getSequence().getNotes().isEmpty());
    EXPECT_EQ (lastLogLine(), "Populated MIDI track 'Keys' with 0 note(s) in 'Early'");

    // An audio track is refused with null, and no half-made clip may stay behind on it.
    auto* audioTrack = daw->addTrack ("Drums", nullptr, DawEngine::audio);
    EXPECT_EQ (daw->populateMidiTrack (*audioTrack, { 0.0, 1.0 }, "x", notes), nullptr);
    EXPECT_TRUE (audioTrack->getClips().isEmpty());
}

TEST_F (DawEngineMidiExportTest, NoteListRoundTripsThroughANewAiTrack)
{
    auto* source = addMidiClip ("Source", { 0.0, 4.0 });
    // These beats and lengths are exact binary fractions, so the text comparison at the end cannot
    // fail through rounding.
    source->getSequence().addNote (48, 0.25, 1.5, 70, 0, nullptr);
    source->getSequence().addNote (55, 3.0, 0.75, 127, 0, nullptr);
    const auto notes = DawEngine::midiClipNotesToVar (*source);

    auto* copy = daw->createAiMidiTrack ({}, { 0.0, 4.0 }, {}, notes);
    ASSERT_NE (copy, nullptr);
    auto* track = copy->getTrack();
    ASSERT_NE (track, nullptr);
    EXPECT_TRUE (track->getName().startsWith ("AI MIDI"));
    EXPECT_TRUE (daw->isMidiTrack (track));
    // Comparing the JSON text covers id, beat, pitch, duration and velocity of every note at once,
    // as well as their order.
    EXPECT_EQ (juce::JSON::toString (DawEngine::midiClipNotesToVar (*copy)), juce::JSON::toString (notes));
}
} // namespace
} // namespace tolvan::test
