/*
 * Records armed inputs into takes on the audio thread and turns those takes into clips on the
 * message thread. start() prepares the takes before it sets active; then pushMidi() and after it
 * push() run for a block, with samplesRecorded as the clock that wave and MIDI takes share. stop()
 * clears active, waits a limited time for calls in progress, closes the files and either deletes
 * them or has makeClips() place them on their tracks. The atomics active and pushing do the work
 * of a lock between the two threads.
 */
#include "Recorder.h"

#include "../core/Engine.h"
#include "../model/AudioClipBase.h"
#include "../model/Edit.h"
#include "../model/MidiClip.h"
#include "../model/MidiList.h"
#include "../model/TempoSequence.h"
#include "../model/Track.h"
#include "../model/StretchModes.h"
#include "../formats/WaveLengthRepair.h"

#include "platform/SafeFileWrite.h"

#include <thread>

namespace audio_engine
{
namespace
{
constexpr int fifoSamples = 1 << 17;        // about 3 s at 44.1 kHz between the audio and writer threads
// At 16 bytes an event, a MIDI take reserves about 1 MiB.
constexpr int midiEventsPerTake = 1 << 16;

// Takes go only into the edit's recordings folder (created when missing); without one nothing is recorded.
juce::File takeFile (Edit& edit, const juce::String& trackName)
{
    auto folder = edit.recordingFolderRetriever != nullptr ? edit.recordingFolderRetriever() : juce::File();
    if (folder == juce::File() || ! folder.createDirectory() || ! folder.isDirectory())
        return {};
    // The time and getNonexistentChildFile() together give a new name even when two tracks of the
    // same name start in the same millisecond.
    const auto base = juce::File::createLegalFileName (trackName) + "_Rec_" + juce::String (juce::Time::currentTimeMillis());
    return folder.getNonexistentChildFile (base, ".wav", false);
}
} // namespace

Recorder::Recorder()
{
    // push() refills this vector on the audio thread; the reserve spares it an allocation for
    // takes of up to 64 channels.
    channelPointers.reserve (64);
}

Recorder::~Recorder()
{
    // A run still active here ends without clips, and its files stay on disk. The takes go before
    // the thread stops because their writers are served by it.
    active = false;
    takes.clear();
    writerThread.stopThread (2000);
}

std::unique_ptr<Recorder::Take> Recorder::openWaveTake (Edit& edit, const juce::String& trackName, EditItemID track,
                                                        WaveInputDevice& device)
{
    auto take = std::make_unique<Take>();
    take->track = track;
    take->device = &device;
    take->firstChannel = device.firstChannel;
    take->numChannels = device.numChannels;
    take->file = takeFile (edit, trackName);
    if (take->file == juce::File())
        return {};

    juce::String error;
    auto stream = tolvan::ExclusiveFileStream::create (take->file, error);
    if (stream == nullptr)
        return {};
    // The flag is shared and fetched now because the stream is destroyed with the writer, before
    // savedSecondsOf() reads the flag.
    take->writeFailed = stream->getFailureFlag();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) device.numChannels, 32, {}, 0));
    // Without a writer the stream is still owned here. It is closed first, since some systems
    // refuse to delete an open file.
    if (writer == nullptr)
    {
        stream.reset();
        take->file.deleteFile();
        return {};
    }
    stream.release();   // the writer owns it now
    take->writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), writerThread, fifoSamples);
    // Rewrites the header as it goes: the file stays readable if the program dies mid-take.
    take->writer->setFlushInterval (juce::roundToInt (sampleRate / 2));
    return take;
}

bool Recorder::start (Edit& edit, const juce::Array<InputDeviceInstance*>& instances, double rate, double latencySeconds)
{
    jassert (! active.load());
    takes.clear();
    sampleRate = rate;
    latency = latencySeconds;

    for (auto* instance : instances)
        for (auto& destination : instance->getDestinations())
        {
            // One device armed for two tracks gives two takes, each with its own file or event
            // storage. Unarmed targets and IDs that are not an audio track are skipped.
            auto* track = dynamic_cast<AudioTrack*> (edit.findTrackForID (destination.targetID));
            if (! destination.armed || track == nullptr)
                continue;

            std::unique_ptr<Take> take;
            if (auto* wave = dynamic_cast<WaveInputDevice*> (&instance->getInputDevice()))
            {
                // A file that cannot be created costs only this take; the others still record.
                take = openWaveTake (edit, track->getName(), track->itemID, *wave);
                if (take == nullptr)
                    edit.engine.getLog().warning ("Recording", "Could not create a recording file for " + track->getName());
            }
            else
            {
                take = std::make_unique<Take>();
                take->track = track->itemID;
                take->device = &instance->getInputDevice();
                take->midi.resize (midiEventsPerTake);
            }
            if (take != nullptr)
                takes.push_back (std::move (take));
        }

    if (takes.empty())
        return false;

    writerThread.startThread();
    // All of this is set before active, because the audio thread may use the takes and counters as
    // soon as active is true. The -1 stands for "no block yet".
    startTime = -1.0;
    samplesRecorded = 0;
    droppedSamples = 0;
    active = true;
    return true;
}

void Recorder::push (const float* const* inputs, int numInputs, int numSamples, double editTime) noexcept
{
    // Raised before active is read, while stop() clears active before it reads pushing. So either
    // this call sees the stop, or stop() sees this call and waits for it.
    pushing.fetch_add (1);
    if (active.load() && numSamples > 0)
    {
        if (startTime.load() < 0.0)
            startTime = editTime;

        for (auto& take : takes)
        {
            if (take->writer == nullptr)
                continue;
            channelPointers.clear();
            for (int ch = 0; ch < take->numChannels; ++ch)
            {
                const auto index = take->firstChannel + ch;
                channelPointers.push_back (index < numInputs ? inputs[index] : nullptr);
            }
            // A block is written with all the take's channels or not at all. Losses add up per
            // take: two takes that miss a block of 512 add 1024.
            bool missing = false;
            for (auto* p : channelPointers)
                missing = missing || p == nullptr;
            if (missing || ! take->writer->write (channelPointers.data(), numSamples))
                droppedSamples.fetch_add (numSamples);
        }
        // Advances once per block, whatever the number of takes and even if a write failed, since
        // MIDI times and the clip length are counted from it.
        samplesRecorded.fetch_add (numSamples);
    }
    pushing.fetch_sub (1);
}

void Recorder::pushMidi (const MidiInputDevice& device, const juce::MidiBuffer& buffer, int numSamples) noexcept
{
    pushing.fetch_add (1);
    if (active.load())
    {
        // Called before push() for the same block, so the block starts where recording stands now.
        const auto blockStart = samplesRecorded.load();
        for (auto& take : takes)
        {
            if (take->device != &device || take->midi.empty())
                continue;
            for (const auto metadata : buffer)
            {
                const auto count = take->numMidi.load();
                if (count >= (int) take->midi.size() || metadata.numBytes > 3)
                {
                    take->midiDropped.fetch_add (1);
                    continue;
                }
                auto& event = take->midi[(size_t) count];
                // Positions are kept inside the block: with 48000 samples recorded and a block of
                // 512, position 600 becomes 48000 + 511 = 48511.
                event.sample = blockStart + juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition);
                event.size = metadata.numBytes;
                for (int i = 0; i < metadata.numBytes; ++i)
                    event.bytes[i] = metadata.data[i];
                // Stored last, so every event below numMidi is completely filled in.
                take->numMidi.store (count + 1);
            }
        }
    }
    pushing.fetch_sub (1);
}

void Recorder::stop (Edit& edit, bool discard)
{
    // The exchange makes a second stop, or one without a start, do nothing.
    if (! active.exchange (false))
        return;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 100.0;
    while (pushing.load() > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();

    // This has to precede makeClips(): the queued data may still hit a failed write, and
    // savedSecondsOf() needs the final flag and a closed file.
    for (auto& take : takes)
        take->writer.reset();   // writes what is still queued and closes the file
    writerThread.stopThread (2000);

    if (droppedSamples.load() > 0)
        edit.engine.getLog().warning ("Recording", juce::String (droppedSamples.load())
                                                       + " input samples were lost: the disk did not keep up");

    if (discard)
    {
        for (auto& take : takes)
            if (take->file != juce::File())
                take->file.deleteFile();
    }
    else
    {
        makeClips (edit);
    }
    takes.clear();
}

void Recorder::makeClips (Edit& edit)
{
    const auto start = juce::jmax (0.0, startTime.load());
    const auto length = (double) samplesRecorded.load() / sampleRate;
    // No samples were counted between start and stop, so the files hold no take worth a clip.
    if (length <= 0.0)
    {
        for (auto& take : takes)
            if (take->file != juce::File())
                take->file.deleteFile();
        return;
    }

    auto& um = edit.getUndoManager();
    um.beginNewTransaction ("Record");
    for (auto& take : takes)
    {
        auto* track = dynamic_cast<AudioTrack*> (edit.findTrackForID (take->track));
        // The track may have been removed while recording. Its take then gets no clip, but a
        // recorded file stays on disk.
        if (track == nullptr)
            continue;

        if (take->file != juce::File())
        {
            // Shorter than length after a refused write; at zero savedSecondsOf() has already
            // deleted the file.
            const auto saved = savedSecondsOf (*take, length, edit);
            if (saved <= 0.0)
                continue;
            auto clip = insertWaveClip (*track, take->file.getFileNameWithoutExtension(), take->file,
                                        { { start, start + saved }, latency });
            if (clip != nullptr)
            {
                clip->setAutoTempo (true);
                clip->setTimeStretchMode (StretchModes::defaultMode);
            }
            continue;
        }

        auto clip = track->insertMIDIClip (track->getName(), { start, start + length });
        if (clip == nullptr)
            continue;
        auto& tempo = edit.getTempoSequence();
        const auto clipStartBeat = tempo.timeToBeats (start);
        // Beats count from the clip's start and go through the tempo sequence, not a fixed rate.
        // At a steady 120 beats a minute and 48 kHz, sample 72000 is 1.5 s in, or beat 3.
        auto beatAt = [&] (juce::int64 sample) { return tempo.timeToBeats (start + (double) sample / sampleRate) - clipStartBeat; };
        const auto endBeat = beatAt (samplesRecorded.load());

        // One slot per channel and note: channel 2, note 60 uses 1 * 128 + 60 = 188. The channel
        // only keeps held notes apart; index % 128 gives back note 60 for the clip.
        std::array<std::pair<juce::int64, int>, 128 * 16> held;   // note-on sample and velocity; -1: not held
        held.fill ({ -1, 0 });
        auto& sequence = clip->getSequence();
        // Only for a slot that is in use: it adds the note with the velocity of its note-on, then
        // frees the slot.
        auto endNote = [&] (int index, double beat)
        {
            const auto startBeat = beatAt (held[(size_t) index].first);
            sequence.addNote (index % 128, startBeat, juce::jmax (0.0, beat - startBeat), held[(size_t) index].second, 0, nullptr);
            held[(size_t) index].first = -1;
        };

        for (int i = 0; i < take->numMidi.load(); ++i)
        {
            const auto& event = take->midi[(size_t) i];
            const auto message = juce::MidiMessage (event.bytes, event.size, 0.0);
            // JUCE treats a note-on with velocity 0 as a note-off, so such a message ends a note
            // in the branch below.
            if (message.isNoteOn())
            {
                const auto index = (message.getChannel() - 1) * 128 + message.getNoteNumber();
                // A note struck again without a note-off ends where the new one begins, or its
                // start would be overwritten and the note lost.
                if (held[(size_t) index].first >= 0)
                    endNote (index, beatAt (event.sample));
                held[(size_t) index] = { event.sample, message.getVelocity() };
            }
            else if (message.isNoteOff())
            {
                const auto index = (message.getChannel() - 1) * 128 + message.getNoteNumber();
                // A note-off for a key pressed before recording began finds no held note and is
                // ignored.
                if (held[(size_t) index].first >= 0)
                    endNote (index, beatAt (event.sample));
            }
            else if (message.isController())
            {
                // Values are scaled from 7 to 14 bits: 64 becomes 8192 and 127 becomes 16256.
                // Messages other than notes and controllers do not reach the clip.
                sequence.addControllerEvent (beatAt (event.sample), message.getControllerNumber(),
                                             message.getControllerValue() * 128, nullptr);
            }
        }
        for (int index = 0; index < (int) held.size(); ++index)
            if (held[(size_t) index].first >= 0)
                endNote (index, endBeat);   // notes still held end at the stop
    }
}
// A take whose file refused a write (disk full, a file-size limit, a removed drive) keeps what reached
// the disk; its clip is cut to that and the user is told, rather than getting a clip that turns silent
// where the file ends.
double Recorder::savedSecondsOf (const Take& take, double recordedSeconds, Edit& edit) const
{
    if (take.writeFailed == nullptr || ! take.writeFailed->load())
        return recordedSeconds;

    // The header was last rewritten some time before the failure: let it describe every whole frame
    // that reached the disk.
    const auto frames = repairWaveDataLength (take.file);
    // With 288000 frames at 48 kHz, 6 s are on disk; a latency of 0.02 s leaves 5.98 s for the
    // clip. The limit below turns a file shorter than the latency into 0.
    const auto onDisk = frames > 0 ? (double) frames / sampleRate : 0.0;
    const auto saved = juce::jlimit (0.0, recordedSeconds, onDisk - latency);   // the clip starts latency into the file
    edit.engine.getLog().warning ("Recording", "The take " + take.file.getFullPathName()
                                                   + " could not be written completely: the disk refused a write; "
                                                   + juce::String (saved, 2) + " s of " + juce::String (recordedSeconds, 2)
                                                   + " s were saved");
    // Returning 0 also tells makeClips() to insert no clip, so none refers to the deleted file.
    if (saved <= 0.0)
        take.file.deleteFile();
    return saved;
}
} // namespace audio_engine
