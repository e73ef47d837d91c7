/*
 * Brings audio and MIDI files into the edit as clips, and creates empty MIDI clips.
 * importFileToTrack picks a path by file extension. Audio goes through conformToProjectSampleRate,
 * and the file that returns becomes the clip's source. MIDI is copied into the project where
 * possible, flattened by collectMidi into events timed in seconds, then written to the clip in
 * beats through the edit's tempo sequence. Both paths check the kind of track before they write a
 * file, so a blocked import leaves the disk as it was.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "engine/AudioConform.h"
#include "platform/SafeFileWrite.h"

#include <cmath>
#include <map>
#include <set>

using namespace audio_engine;

namespace
{
// Caps the clip length a file can ask for, since the last event's time decides that length.
constexpr double maxImportedMidiSeconds = 24.0 * 3600.0;

// This list and the MIDI one below decide which path importFileToTrack takes. A file in neither is
// turned down there without a log entry.
bool isAudioExtension (const juce::File& file) { return file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg"); }
bool isMidiExtension (const juce::File& file) { return file.hasFileExtension ("mid;midi"); }

// Counts up until a name is unused: with "take.mid" and "take_1.mid" present it returns
// "take_2.mid". The name is not reserved, so the caller should use it at once.
juce::File freeNameIn (const juce::File& folder, const juce::File& file)
{
    auto candidate = folder.getChildFile (file.getFileName());
    for (int n = 1; candidate.exists(); ++n)
        candidate = folder.getChildFile (file.getFileNameWithoutExtension() + "_" + juce::String (n) + file.getFileExtension());
    return candidate;
}

// One note-on with its end; the end is missing when the file never releases the note.
struct ImportedNote
{
    // The channel is read only by commonChannel; the note itself is added to the clip without one.
    int pitch, velocity, channel;
    double startSeconds;
    std::optional<double> endSeconds;
};

struct ImportedController
{
    // The value is on a 14-bit scale whatever the message type, as controllerOf prepares it.
    int type, value, channel;
    double seconds;
};

struct ImportedMidi
{
    std::vector<ImportedNote> notes;
    std::vector<ImportedController> controllers;
    // Covers events of every kind, including those that are not kept, so trailing note-offs and
    // meta events still count towards the clip length.
    double lastEventSeconds = 0.0;
};

// Brings 7-bit values up to the 14-bit scale by multiplying by 128, so 64 becomes 8192 and 127
// becomes 16256. The pitch wheel is already 14-bit and passes unchanged. Other messages give
// nullopt and are dropped by collectMidi.
std::optional<ImportedController> controllerOf (const juce::MidiMessage& m, double seconds)
{
    if (m.isController())
        return ImportedController { m.getControllerNumber(), m.getControllerValue() * 128, m.getChannel(), seconds };
    if (m.isPitchWheel())
        return ImportedController { MidiControllerEvent::pitchWheelType, m.getPitchWheelValue(), m.getChannel(), seconds };
    if (m.isChannelPressure())
        return ImportedController { MidiControllerEvent::channelPressureType, m.getChannelPressureValue() * 128, m.getChannel(), seconds };
    if (m.isProgramChange())
        return ImportedController { MidiControllerEvent::programChangeType, m.getProgramChangeNumber() * 128, m.getChannel(), seconds };
    return std::nullopt;
}

ImportedMidi collectMidi (juce::MidiFile& file)
{
    // Must come before the tracks are read: it applies the file's own tempo map, and all later
    // code takes the timestamps as seconds.
    file.convertTimestampTicksToSeconds();
    ImportedMidi result;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // Works on a copy because getTrack gives read-only access and updateMatchedPairs changes
        // the sequence. The pairing is what fills noteOffObject below.
        juce::MidiMessageSequence sequence (*file.getTrack (t));
        sequence.updateMatchedPairs();

        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto* event = sequence.getEventPointer (i);
            const auto& m = event->message;
            const auto seconds = m.getTimeStamp();
            result.lastEventSeconds = juce::jmax (result.lastEventSeconds, seconds);

            // Note-offs are not stored as events of their own; they reach the result as the end
            // time of their note-on.
            if (m.isNoteOn() && m.getVelocity() > 0)
            {
                std::optional<double> end;
                if (event->noteOffObject != nullptr)
                    end = event->noteOffObject->message.getTimeStamp();
                result.notes.push_back ({ m.getNoteNumber(), (int) m.getVelocity(), m.getChannel(), seconds, end });
            }
            else if (auto controller = controllerOf (m, seconds))
            {
                result.controllers.push_back (*controller);
            }
        }
    }
    return result;
}

// A clip plays on one channel: it takes the file's channel when every event shares it.
std::optional<int> commonChannel (const ImportedMidi& midi)
{
    // Events from all tracks of the file are pooled. Notes on channel 1 with a controller on
    // channel 2 give nullopt, and so does a file with no events to keep.
    std::set<int> channels;
    for (const auto& note : midi.notes)
        channels.insert (note.channel);
    for (const auto& controller : midi.controllers)
        channels.insert (controller.channel);
    if (channels.size() == 1)
        return *channels.begin();
    return std::nullopt;
}
} // namespace

//==============================================================================
juce::File DawEngine::conformToProjectSampleRate (const juce::File& file, ProjectSubfolder folderKind, bool deleteSource)
{
    // An empty result tells the caller to stop. The source file itself means carry on with the
    // original, and a different file is the conformed copy.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return {};

    // Also covers a device that reports no rate: 0 gives 44100, while 96000 stays 96000.
    const auto targetRate = juce::jmax (getSampleRate(), 44100.0);
    const auto folder = getProjectSubfolder (folderKind);
    const auto result = conformAudioFile (formatManager, file, folder, targetRate, &unflushedMedia);

    switch (result.status)
    {
        case ConformResult::Status::alreadyConformed:
            return file;
        case ConformResult::Status::refused:
            tolvan::activity::error ("Import", "Refused audio file '" + file.getFileName() + "': " + result.reason + ".");
            return {};
        case ConformResult::Status::undecodable:
            tolvan::activity::error ("Import", "Could not decode audio file: " + file.getFileName());
            return file;
        case ConformResult::Status::cannotCreate:
            tolvan::activity::error ("Import", "Failed to create conformed WAV: " + result.file.getFullPathName());
            return file;
        case ConformResult::Status::noWriter:
            tolvan::activity::error ("Import", "Failed to initialize 32-bit float WAV writer.");
            return file;
        case ConformResult::Status::writeFailed:
            if (result.reason.isNotEmpty())   // stopped because the program quits: the import ends here
            {
                tolvan::activity::error ("Import", "Failed to write conformed WAV: " + result.file.getFullPathName()
                                                       + " (" + result.reason + ")");
                return {};
            }
            tolvan::activity::error ("Import", "Failed to write conformed WAV: " + result.file.getFullPathName()
                                                   + (result.writeError.isNotEmpty() ? " (" + result.writeError + ")" : juce::String()));
            return file;
        case ConformResult::Status::conformed:
            break;
    }

    // The path comparison keeps the source from being deleted when the conformed file is that same
    // file; case is ignored because some file systems ignore it.
    if (deleteSource && result.file.existsAsFile()
        && ! result.file.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
    {
        // The source goes only once its copy is safely on disk.
        if (const auto flushed = unflushedMedia.flush (result.file); flushed.failed())
        {
            // The copy is given up and the source kept, so the import can go on with the original.
            result.file.deleteFile();
            tolvan::activity::error ("Import", "Failed to write conformed WAV: " + result.file.getFullPathName() + " ("
                                                   + flushed.getErrorMessage() + ")");
            return file;
        }
        file.deleteFile();
    }

    tolvan::activity::info ("Conform", "Conformed '" + file.getFileName() + "' -> " + folder.getFileName() + "/"
                                           + result.file.getFileName());
    return result.file;
}

bool DawEngine::importFileToTrack (const juce::File& file, AudioTrack& track, double startSeconds,
                                   ProjectSubfolder conformFolder, bool deleteSourceAfterConform)
{
    if (edit == nullptr)
        return false;

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        tolvan::activity::error ("Import", "File does not exist on disk: " + file.getFullPathName());
        return false;
    }

    if (isAudioExtension (file))
    {
        if (! isAudioTrack (&track))
        {
            tolvan::activity::warn ("Import",
                                    "Blocked: Audio clips cannot be placed on MIDI or Aux tracks ('" + track.getName() + "').");
            return false;
        }

        const auto media = conformToProjectSampleRate (file, conformFolder, deleteSourceAfterConform);
        if (media == juce::File())
            return false; // refused, and said why
        const AudioFile info (*engine, media);
        // Has to precede the length calculation, which divides by the file's sample rate.
        if (! info.isValid())
        {
            tolvan::activity::error ("Import", "Invalid audio file: " + media.getFileName());
            return false;
        }

        // Very short files still get a clip of usable width: 1200 samples at 48000 Hz last 0.025 s
        // and become 0.05 s.
        const auto length = juce::jmax ((double) info.getLengthInSamples() / info.getSampleRate(), 0.05);
        // The clip is named after the file the user picked, while its source is the conformed
        // media, whose name may differ.
        auto clip = insertWaveClip (track, file.getFileNameWithoutExtension(), media, { { startSeconds, startSeconds + length }, 0.0 });
        if (clip == nullptr)
            return false;

        // Together these two calls make the clip play at its recorded speed, whatever the project
        // tempo.
        clip->setAutoTempo (false);
        clip->setTimeStretchMode (StretchModes::disabled);

        const auto resolved = clip->getCurrentSourceFile();
        tolvan::activity::info ("Import", "Resolved clip source: " + resolved.getFullPathName()
                                              + (resolved.existsAsFile() ? " [OK]" : " [MISSING]"));
        tolvan::activity::info ("Import",
                                "Imported audio clip (No Stretch) '" + media.getFileName() + "' onto " + track.getName());

        if (autoDownbeatAlign)
            alignFirstDownbeat (*clip);
        return true;
    }

    if (isMidiExtension (file))
    {
        if (! isMidiTrack (&track))
        {
            tolvan::activity::warn ("Import",
                                    "Blocked: MIDI clips cannot be placed on Audio or Aux tracks ('" + track.getName() + "').");
            return false;
        }

        auto toRead = file;
        const auto midiFolder = getProjectSubfolder (ProjectSubfolder::midi);
        // A file already inside the project's MIDI folder is read in place, so importing it again
        // makes no further copy.
        if (! file.isAChildOf (midiFolder))
        {
            const auto copy = freeNameIn (midiFolder, file);
            if (const auto copied = tolvan::copyFileSafely (file, copy); copied.wasOk())
                toRead = copy;
            else
                tolvan::activity::warn ("Import", "Could not copy '" + file.getFileName() + "' into the project ("
                                                      + copied.getErrorMessage() + "); it is read where it is.");
        }

        // A failed import leaves no copy behind.
        const auto refuse = [&] (const juce::String& message)
        {
            // Without this test the user's own file would be deleted when it was read where it is.
            if (toRead != file)
                toRead.deleteFile();
            tolvan::activity::error ("Import", message);
            return false;
        };

        juce::MidiFile midiFile;
        juce::FileInputStream stream (toRead);
        if (! stream.openedOk() || ! midiFile.readFrom (stream))
            return refuse ("Could not parse MIDI file: " + file.getFileName());

        const auto midi = collectMidi (midiFile);
        if (! std::isfinite (midi.lastEventSeconds) || midi.lastEventSeconds > maxImportedMidiSeconds)
            return refuse ("Refused MIDI file '" + file.getFileName() + "': its events run past 24 hours.");
        // A short or empty file still gets a four-second clip.
        const auto length = juce::jmax (midi.lastEventSeconds, 4.0);
        auto clip = track.insertMIDIClip (file.getFileNameWithoutExtension(), { startSeconds, startSeconds + length });
        if (clip == nullptr)
            return false;

        auto& tempo = edit->getTempoSequence();
        // Converts a time within the file to beats from the clip start. Both ends go through the
        // tempo sequence, so tempo changes under the clip are respected and events keep their
        // timing in seconds. At a steady 120 BPM with the clip at 10 s, an event at 1.5 s lands on
        // beat 23 - 20 = 3.
        const auto beatAt = [&] (double seconds) { return tempo.timeToBeats (startSeconds + seconds) - tempo.timeToBeats (startSeconds); };
        auto& list = clip->getSequence();

        for (const auto& note : midi.notes)
        {
            const auto startBeat = beatAt (note.startSeconds);
            // A note the file never releases keeps the old half-beat length.
            const auto lengthBeats = note.endSeconds.has_value() ? juce::jmax (beatAt (*note.endSeconds) - startBeat, 0.0) : 0.5;
            list.addNote (note.pitch, startBeat, lengthBeats, note.velocity, 0, nullptr);
        }
        for (const auto& controller : midi.controllers)
            list.addControllerEvent (beatAt (controller.seconds), controller.type, controller.value, nullptr);
        // With mixed channels the clip simply keeps the channel it was created with.
        if (auto channel = commonChannel (midi))
            list.setMidiChannel (*channel, nullptr);

        tolvan::activity::info ("Import", "Imported MIDI clip '" + file.getFileName() + "' onto " + track.getName());
        return true;
    }

    return false;
}

DawEngine::MidiClip* DawEngine::createMidiClip (AudioTrack& track, TimeRange range, const juce::String& name)
{
    // Returns null when there is no edit, when the track is not a MIDI track or when the insertion
    // fails; only the wrong track kind is logged.
    if (edit == nullptr)
        return nullptr;

    if (! isMidiTrack (&track))
    {
        tolvan::activity::warn ("MIDI", "Blocked: MIDI clips can only be created on MIDI tracks.");
        return nullptr;
    }

    auto clip = track.insertMIDIClip (name, range);
    if (clip == nullptr)
        return nullptr;

    tolvan::activity::info ("MIDI", "Created MIDI clip '" + name + "' on " + track.getName());
    // The caller gets a plain pointer without ownership; the clip lives on only through the
    // reference the track holds.
    return clip.get();
}
