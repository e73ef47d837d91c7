/*
 * Turns an audio file into a 32-bit float WAV at the wanted rate inside a given folder.
 * conformAudioFile() wraps conformChecked(), which opens and checks the source, returns early if
 * it already fits, and otherwise writes a new file by one of three routes: a byte copy, a decode
 * at the same rate, or a resample. Each route works on a SafeFileWrite that becomes the target
 * only when committed, so the commit must come last, after the writer has been flushed and
 * destroyed. The long loops poll quitting() so that shutdown need not wait for them.
 */
#include "engine/AudioConform.h"

#include "audio_engine/formats/AudioHeaderCheck.h"
#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"

#include <samplerate.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int blockFrames = 65536;

// Lets unique_ptr free the converter on each early return of resampleFrames().
struct SrcStateDeleter
{
    void operator() (SRC_STATE* state) const { src_delete (state); }
};

constexpr auto quittingReason = "cancelled: the program is quitting";

// Long conforms (hours of audio) end early when the program is asked to quit.
bool quitting()
{
    return tolvan::platform::terminationRequested();
}

// Copies at an unchanged rate in blocks, the last one shortened to what is left: 150000 frames go
// as 65536, 65536 and 18928. False means quitting, a read failure or a write failure, and the
// caller must then not commit.
bool copyFrames (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer)
{
    const auto channels = (int) reader.numChannels;
    juce::AudioBuffer<float> buffer (channels, blockFrames);
    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockFrames)
    {
        const auto frames = (int) juce::jmin ((juce::int64) blockFrames, reader.lengthInSamples - position);
        if (quitting() || ! reader.read (&buffer, 0, frames, position, true, true))
            return false;
        if (! writer.writeFromAudioSampleBuffer (buffer, 0, frames))
            return false;
    }
    return true;
}

// libsamplerate's sinc converters are time-aligned, so the output needs no delay trimming; only its
// length is made exact (frames x ratio, rounded), padding the last block with silence if needed.
bool resampleFrames (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, double targetRate)
{
    const auto channels = (int) reader.numChannels;
    const auto ratio = targetRate / reader.sampleRate;
    // The exact output length is fixed up front: 44100 frames going from 44100 to 48000 Hz must
    // give 48000. Both loops below count towards this number.
    const auto expectedOutput = (juce::int64) std::llround ((double) reader.lengthInSamples * ratio);

    int error = 0;
    std::unique_ptr<SRC_STATE, SrcStateDeleter> state (src_new (SRC_SINC_BEST_QUALITY, channels, &error));
    if (state == nullptr)
        return false;

    // Input blocks shrink as the ratio grows, so the output buffers stay about one block in size.
    const auto inputBlock = juce::jmax (256, (int) (blockFrames / juce::jmax (1.0, std::ceil (ratio))));
    // Room for the output of a full input block plus 64 spare frames. At a ratio of 2 the input
    // block is 32768 frames and this is 65600.
    const auto maxOutput = (int) std::ceil (inputBlock * ratio) + 64;
    juce::AudioBuffer<float> planarIn (channels, inputBlock);
    std::vector<float> interleavedIn ((size_t) inputBlock * (size_t) channels);
    std::vector<float> interleavedOut ((size_t) maxOutput * (size_t) channels);
    juce::AudioBuffer<float> planarOut (channels, maxOutput);

    juce::int64 readPosition = 0, written = 0;
    // Frames read but not yet taken by the converter, and where they start in interleavedIn.
    // src_process() may use only part of its input, so the rest is offered again on the next pass.
    int pendingFrames = 0, pendingOffset = 0;

    while (written < expectedOutput)
    {
        if (quitting())
            return false;
        // New input is read only once the old is used up, because reading overwrites
        // interleavedIn.
        if (pendingFrames == 0 && readPosition < reader.lengthInSamples)
        {
            pendingFrames = (int) juce::jmin ((juce::int64) inputBlock, reader.lengthInSamples - readPosition);
            if (! reader.read (&planarIn, 0, pendingFrames, readPosition, true, true))
                return false;
            readPosition += pendingFrames;
            pendingOffset = 0;
            for (int i = 0; i < pendingFrames; ++i)
                for (int c = 0; c < channels; ++c)
                    interleavedIn[(size_t) (i * channels + c)] = planarIn.getSample (c, i);
        }

        SRC_DATA data {};
        data.data_in = interleavedIn.data() + (size_t) pendingOffset * (size_t) channels;
        data.input_frames = pendingFrames;
        data.data_out = interleavedOut.data();
        data.output_frames = maxOutput;
        // Set as soon as the last source frames have been read, so the converter also gives out
        // the tail it still holds. Later passes may then run with no input at all.
        data.end_of_input = (readPosition >= reader.lengthInSamples) ? 1 : 0;
        data.src_ratio = ratio;
        if (src_process (state.get(), &data) != 0)
            return false;

        pendingOffset += (int) data.input_frames_used;
        pendingFrames -= (int) data.input_frames_used;

        // Anything beyond the exact length is cut off here.
        auto produced = (int) juce::jmin ((juce::int64) data.output_frames_gen, expectedOutput - written);
        // With the input finished and nothing more coming out, the loop would never end; the
        // shortfall is filled with silence below.
        if (produced == 0 && data.end_of_input != 0 && pendingFrames == 0)
            break;

        for (int i = 0; i < produced; ++i)
            for (int c = 0; c < channels; ++c)
                planarOut.setSample (c, i, interleavedOut[(size_t) (i * channels + c)]);
        if (produced > 0 && ! writer.writeFromAudioSampleBuffer (planarOut, 0, produced))
            return false;
        written += produced;
    }

    // The cleared output buffer serves as the silence for the padding loop, which does not run if
    // the length has already been reached.
    planarOut.clear();
    while (written < expectedOutput)
    {
        const auto frames = (int) juce::jmin ((juce::int64) maxOutput, expectedOutput - written);
        if (! writer.writeFromAudioSampleBuffer (planarOut, 0, frames))
            return false;
        written += frames;
    }
    return true;
}
} // namespace

juce::String sanitiseMediaFileName (const juce::String& name)
{
    // Characters are paired by position, so both strings must keep the same length. "Kick 1/2"
    // becomes "Kick_1_2".
    return name.replaceCharacters (" /\\:*?\"<>|", "__________");
}

juce::File chooseConformedFile (const juce::File& source, const juce::File& folder, double targetRate)
{
    const auto stem = sanitiseMediaFileName (source.getFileNameWithoutExtension()) + "_"
                    + juce::String (juce::roundToInt (targetRate)) + "Hz_32f";
    auto candidate = folder.getChildFile (stem + ".wav");
    // If the plain name and the one ending in "_1" both exist, the result ends in "_2.wav".
    for (int n = 1; candidate.exists(); ++n)
        candidate = folder.getChildFile (stem + "_" + juce::String (n) + ".wav");
    return candidate;
}

namespace
{
juce::Result commitConformed (tolvan::SafeFileWrite& output, tolvan::PendingFlushes* unflushed)
{
    return unflushed != nullptr ? output.commitUnflushed (*unflushed) : output.commit();
}

ConformResult conformChecked (juce::AudioFormatManager& formats, const juce::File& source, const juce::File& folder,
                              double targetRate, tolvan::PendingFlushes* unflushed)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return { ConformResult::Status::undecodable, source };
    // The header is checked before the folder or the target is created, so a refused source leaves
    // the disk untouched.
    if (const auto reason = audio_engine::checkAudioHeader (*reader, source.getSize()); reason.isNotEmpty())
        return { ConformResult::Status::refused, source, reason };

    // Rates less than 1 Hz apart count as equal: a source at 44100.5 Hz is not resampled for a
    // 44100 Hz target.
    const bool sameRate = std::abs (reader->sampleRate - targetRate) < 1.0;
    const bool projectFormat = sameRate && source.hasFileExtension (".wav") && reader->bitsPerSample == 32
                               && reader->usesFloatingPointData;
    // Files in subfolders count as inside too. One in another format is converted to a new file
    // beside the others, and the source stays.
    if (source.isAChildOf (folder) && projectFormat)
        return { ConformResult::Status::alreadyConformed, source };

    folder.createDirectory();
    const auto target = chooseConformedFile (source, folder, targetRate);
    tolvan::SafeFileWrite output (target);
    if (! output.isOpen())
        return { ConformResult::Status::cannotCreate, target };

    if (projectFormat)
    {
        // Already what the project keeps: the file's own bytes, copied by the kernel, read back the same.
        reader.reset();
        // The callback is asked whether to go on, so returning false at shutdown ends the copy.
        if (! output.copyFrom (source, tolvan::SafeFileWrite::CopyMethod::sharedBlocks, [] { return ! quitting(); })
            || commitConformed (output, unflushed).failed())
            return { ConformResult::Status::writeFailed, target, quitting() ? juce::String (quittingReason) : juce::String(),
                     output.getError() };
        return { ConformResult::Status::conformed, target };
    }

    // The inner block makes sure the writer and its stream are gone before the commit below.
    bool ok = false;
    {
        auto stream = output.createStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), targetRate, reader->numChannels, 32, {}, 0));
        if (writer == nullptr)
            return { ConformResult::Status::noWriter, target };
        // Ownership passes only if a writer was made; on the failure return above, the unique_ptr
        // still deletes the stream.
        stream.release(); // owned by the writer now

        ok = sameRate ? copyFrames (*reader, *writer) : resampleFrames (*reader, *writer, targetRate);
        // flush() stands first so that it runs even after a failed copy, while an earlier failure
        // still keeps ok false.
        ok = writer->flush() && ok;
    }

    // When ok is false the commit is skipped altogether, so an incomplete file never takes the
    // target's name.
    if (! ok || commitConformed (output, unflushed).failed())
        return { ConformResult::Status::writeFailed, target, quitting() ? juce::String (quittingReason) : juce::String(),
                 output.getError() };
    return { ConformResult::Status::conformed, target };
}
} // namespace

// Decoders and the resampler may throw on hostile input; nothing escapes, and a failed conform leaves
// no file behind (SafeFileWrite removes its temporary).
ConformResult conformAudioFile (juce::AudioFormatManager& formats, const juce::File& source, const juce::File& folder,
                                double targetRate, tolvan::PendingFlushes* unflushed)
{
    try
    {
        return conformChecked (formats, source, folder, targetRate, unflushed);
    }
    catch (const std::exception& e)
    {
        return { ConformResult::Status::refused, source, juce::String ("decoding failed (") + e.what() + ")" };
    }
    catch (...)
    {
        return { ConformResult::Status::refused, source, "decoding failed" };
    }
}
