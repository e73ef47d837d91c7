/*
 * Joins several audio clips of one track into a new WAV file and puts a single clip in their
 * place. The clips are filtered, sorted by start and checked before anything is rendered, so a
 * refusal leaves the edit as it was. With gaps kept, one render covers the whole span straight
 * into the target; with gaps eliminated, each clip is rendered to a part file and the parts are
 * appended to one writer. Rendering works on an unmuted copy of the edit, while inserting the
 * result and removing the originals act on the live one.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "engine/AudioConform.h"
#include "engine/RenderSupport.h"
#include "platform/SafeFileWrite.h"

#include <algorithm>
#include <cmath>

using namespace audio_engine;

namespace
{
constexpr juce::int64 maxJoinFrames = 86400000;
constexpr int copyBlockFrames = 65536;

// Intermediate files carry the safe-write temporary pattern, so a kill mid-join leaves nothing that a
// later clean-up would not remove.
juce::File temporarySibling (const juce::File& target, const juce::String& purpose)
{
    // The purpose goes before the extension: target "A.wav" with purpose "part0" asks for a
    // temporary name for "A.part0.wav" in the same folder.
    return tolvan::temporaryNameFor (target.getSiblingFile (target.getFileNameWithoutExtension() + "." + purpose + ".wav"));
}

// Appends every frame of a stereo file to the writer, block by block.
bool appendFile (juce::AudioFormatManager& formats, const juce::File& part, juce::AudioFormatWriter& writer)
{
    // A false return can come after some blocks were already written, so the caller must then give
    // up the whole output.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (part));
    if (reader == nullptr)
        return false;

    juce::AudioBuffer<float> buffer (2, copyBlockFrames);
    for (juce::int64 position = 0; position < reader->lengthInSamples; position += copyBlockFrames)
    {
        // The last block is cut to what is left: 150000 frames go out as 65536, 65536 and 18928.
        const auto frames = (int) juce::jmin ((juce::int64) copyBlockFrames, reader->lengthInSamples - position);
        buffer.clear();
        if (! reader->read (&buffer, 0, frames, position, true, true))
            return false;
        // The writer is stereo, so a mono part has to fill both channels.
        if (reader->numChannels == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, frames);
        if (! writer.writeFromAudioSampleBuffer (buffer, 0, frames))
            return false;
    }
    return true;
}

// Deletes the listed files on scope exit, which also covers a part whose render or append failed.
// Parts already deleted inside the loop do no harm here.
struct ScopedFileDeleter
{
    juce::Array<juce::File> files;
    ~ScopedFileDeleter()
    {
        for (auto& f : files)
            f.deleteFile();
    }
};
} // namespace

// Joining replaces what the user hears, so the clips go through the offline renderer exactly as
// they play (speed, pitch, warp, loops, gain, fades), limited to those clips and without the
// track's plug-ins.
WaveAudioClip* DawEngine::joinClips (AudioTrack& track, const juce::Array<Clip*>& clips, bool eliminateGaps)
{
    if (edit == nullptr || clips.size() < 2)
        return nullptr;

    // Null entries, clips on other tracks and repeats drop out, so the count is tested again: the
    // same clip passed twice is not a join.
    juce::Array<Clip*> kept;
    for (auto* clip : clips)
        if (clip != nullptr && clip->getTrack() == &track)
            kept.addIfNotAlreadyThere (clip);
    if (kept.size() < 2)
        return nullptr;

    // Clips with equal starts keep the order they were passed in, which settles the order of the
    // parts and whose name the result takes.
    std::stable_sort (kept.begin(), kept.end(),
                      [] (const Clip* a, const Clip* b) { return a->getPosition().getStart() < b->getPosition().getStart(); });

    for (auto* clip : kept)
        if (dynamic_cast<AudioClipBase*> (clip) == nullptr)
        {
            tolvan::activity::warn ("Edit", "Blocked: Only audio clips can be joined ('" + clip->getName() + "').");
            return nullptr;
        }

    // Without a usable device rate the join still works, at 48000 Hz.
    const auto deviceRate = getSampleRate();
    const auto rate = deviceRate > 1000.0 ? deviceRate : 48000.0;
    const auto head = kept.getFirst()->getPosition().getStart();

    double length = 0.0;
    // For clips at 0-2 s and 5-6 s, eliminating gaps gives 2 + 1 = 3 s, while keeping them gives 6
    // s.
    if (eliminateGaps)
    {
        for (auto* clip : kept)
            length += juce::jmax (clip->getPosition().getLength(), 0.0);
    }
    else
    {
        double lastEnd = head;
        // The latest end counts, not the end of the last clip: with clips at 0-10 s and 2-4 s the
        // span must reach 10 s.
        for (auto* clip : kept)
            lastEnd = juce::jmax (lastEnd, clip->getPosition().getEnd());
        length = juce::jmax (lastEnd - head, 0.01);
    }
    const auto frames = juce::jlimit ((juce::int64) 1, maxJoinFrames, (juce::int64) std::llround (length * rate));

    const auto folder = getProjectSubfolder (ProjectSubfolder::bounces);
    const auto firstName = kept.getFirst()->getName();
    const auto target = folder.getChildFile (sanitiseMediaFileName (firstName) + "_Joined_"
                                             + juce::String (juce::Time::currentTimeMillis()) + ".wav");
    target.deleteFile();

    // The index comes from the live edit but selects a track in the copy, so both must hold their
    // tracks in the same order.
    const auto trackIndex = edit->getAllTracks().indexOf (&track);
    const auto unmuted = tolvan::render::makeUnmutedCopy (*edit);
    juce::WavAudioFormat wav;
    auto renderParameters = [&] (const juce::File& destination, TimeRange range, const juce::Array<Clip*>& toSound)
    {
        Renderer::Parameters p (*unmuted);
        p.destFile = destination;
        p.audioFormat = &wav;
        p.bitDepth = 32;
        p.sampleRateForAudio = rate;
        p.time = range;
        p.tracksToDo.setBit (trackIndex);
        // Clips are named by ID because the renderer works on the copy, where the live pointers
        // mean nothing.
        for (auto* clip : toSound)
            p.allowedClips.add (clip->itemID);
        p.usePlugins = false;
        p.useMasterPlugins = false;
        return p;
    };

    bool written = false;
    if (! eliminateGaps)
    {
        written = Renderer::renderToFile ("Join clips", renderParameters (target, { head, head + (double) frames / rate }, kept))
                  != juce::File();
    }
    else
    {
        ScopedFileDeleter parts;
        tolvan::SafeFileWrite output (target);
        bool ok = output.isOpen();
        {
            // This scope must close before the commit, so that the writer and its stream are gone
            // when the file is put in place. The writer is declared after the stream and is
            // therefore destroyed first.
            auto stream = output.createStream();
            std::unique_ptr<juce::AudioFormatWriter> writer;
            if (ok)
                writer.reset (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
            if (writer == nullptr)
                ok = false;
            else
                stream.release();

            for (int i = 0; ok && i < kept.size(); ++i)
            {
                const auto position = kept[i]->getPosition();
                // Less than half a frame would round to no frames at all, so there is nothing to
                // render.
                if (position.getLength() * rate < 0.5)
                    continue;
                const auto part = temporarySibling (target, "part" + juce::String (i));
                parts.files.add (part);
                ok = Renderer::renderToFile ("Join clips", renderParameters (part, position.time, { kept[i] })) != juce::File()
                     && appendFile (formatManager, part, *writer);
                part.deleteFile();
            }
            ok = ok && writer != nullptr && writer->flush();
        }
        written = ok && output.commit().wasOk();
    }

    if (! written)
    {
        target.deleteFile();
        tolvan::activity::error ("Edit", "Failed to create joined WAV: " + target.getFullPathName());
        return nullptr;
    }

    const AudioFile joinedInfo (*engine, target);
    // The clip takes the length the file really has; the computed length serves only when the file
    // reports no sample rate.
    const auto joinedLength = joinedInfo.getSampleRate() > 0.0 ? joinedInfo.getLength() : (double) frames / rate;
    auto joined = insertWaveClip (track, firstName + " [Joined]", target, { { head, head + joinedLength }, 0.0 });
    if (joined == nullptr)
    {
        target.deleteFile();
        return nullptr;
    }

    // The originals go only once the joined clip is in place.
    for (auto* clip : kept)
        clip->removeFromParent();

    // Speed and pitch are already in the rendered audio, so the new clip must play it unstretched.
    joined->setAutoTempo (false);
    joined->setTimeStretchMode (StretchModes::disabled);
    if (joined->isLooping() && ! joined->getLoopInfo().isUsable())
        joined->disableLooping();

    tolvan::activity::info ("Edit", "Joined " + juce::String (kept.size()) + " clips ("
                                        + (eliminateGaps ? "gaps eliminated" : "gaps kept") + ") -> " + target.getFileName());
    return joined.get();
}
