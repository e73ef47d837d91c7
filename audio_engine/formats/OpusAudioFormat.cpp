/*
 * Encodes and decodes Ogg Opus by putting libopusenc and libopusfile behind JUCE's writer and
 * reader classes. The format object checks its arguments, builds an OpusWriter or OpusReader
 * around the given stream, and hands it out only if the library handle could be opened. Both
 * libraries reach the stream through static callbacks that get a raw pointer: the writer object
 * when encoding, the input stream when decoding. The JUCE base classes own the stream, so the
 * derived destructors must finish with the library handle before the base deletes it.
 */
#include "OpusAudioFormat.h"

#include <opusenc.h>
#include <opusfile.h>

#include <cstring>
#include <vector>

namespace audio_engine
{
namespace
{
const char* const opusFormatName = "Opus file";
constexpr int maxChannels = 8;
constexpr int decodeRate = 48000;

// Comment names and the metadata keys they travel under (the Ogg Vorbis format's keys).
struct CommentKey
{
    const char* comment;
    const char* key;
};

// Searched by key when writing and by comment name when reading, so one row serves both
// directions. The writer emits only the metadata listed here. Names must be upper case, because
// readTags compares them with an upper-cased name.
const CommentKey commentKeys[] = {
    { "ENCODER", "encoder" },         { "TITLE", "id3title" },     { "ARTIST", "id3artist" },
    { "ALBUM", "id3album" },          { "COMMENT", "id3comment" }, { "DATE", "id3date" },
    { "GENRE", "id3genre" },          { "TRACKNUMBER", "id3trackNumber" },
};

//==============================================================================
class OpusWriter : public juce::AudioFormatWriter
{
public:
    OpusWriter (juce::OutputStream* out, double rate, unsigned int channels, const juce::StringPairArray& metadata,
                int qualityIndex)
        : juce::AudioFormatWriter (out, opusFormatName, rate, channels, 32)
    {
        // Tells callers that write's int pointers really carry floats, which the cast in write
        // relies on.
        usesFloatingPointData = true;

        auto* comments = ope_comments_create();
        if (comments == nullptr)
            return;

        for (auto& ck : commentKeys)
        {
            auto value = metadata.getValue (ck.key, {});
            if (value.isNotEmpty())
                ope_comments_add (comments, ck.comment, value.toRawUTF8());
        }

        OpusEncCallbacks callbacks { &OpusWriter::writeCallback, &OpusWriter::closeCallback };
        const int family = channels <= 2 ? 0 : 1;
        int error = 0;
        encoder = ope_encoder_create_callbacks (&callbacks, this, comments, (opus_int32) rate, (int) channels, family, &error);
        // Released before the result is looked at, so a failed encoder creation does not leak the
        // comments.
        ope_comments_destroy (comments);

        if (encoder != nullptr)
        {
            // Index 0 gives 0, which selects OPUS_AUTO here; index 5 gives 128000.
            const auto bitrate = OpusAudioFormat::bitrateForQualityIndex (qualityIndex);
            ope_encoder_ctl (encoder, OPUS_SET_BITRATE (bitrate > 0 ? bitrate : OPUS_AUTO));
        }
    }

    ~OpusWriter() override
    {
        // Draining pushes the remaining audio through writeCallback, so it must come before the
        // encoder is destroyed and while output still exists.
        if (encoder != nullptr)
        {
            ope_encoder_drain (encoder);
            ope_encoder_destroy (encoder);
        }

        if (output != nullptr)
            output->flush();
    }

    bool isValid() const noexcept { return encoder != nullptr; }
    // Keeps the base class from deleting the stream. Use it only when isValid is false: with a
    // live encoder the destructor's drain would reach writeCallback, which dereferences output.
    void releaseStream() noexcept { output = nullptr; }

    bool write (const int** samples, int numSamples) override
    {
        // streamFailed is not reset, so after one refused stream write the later calls fail at
        // once.
        if (encoder == nullptr || streamFailed)
            return false;

        interleaved.resize ((size_t) numSamples * numChannels);
        for (unsigned int ch = 0; ch < numChannels; ++ch)
        {
            // A null channel pointer is encoded as silence. Frame 3 of channel 1 in a stereo file
            // lands at index 3 * 2 + 1 = 7.
            const auto* src = reinterpret_cast<const float*> (samples[ch]);
            for (int i = 0; i < numSamples; ++i)
                interleaved[(size_t) i * numChannels + ch] = src != nullptr ? src[i] : 0.0f;
        }

        // The flag is tested after the encoder call because writeCallback can set it during that
        // call.
        return ope_encoder_write_float (encoder, interleaved.data(), numSamples) == OPE_OK && ! streamFailed;
    }

private:
    OggOpusEnc* encoder = nullptr;
    std::vector<float> interleaved;
    bool streamFailed = false;

    // libopusenc takes 0 as success and any other value as a failed write.
    static int writeCallback (void* userData, const unsigned char* data, opus_int32 length)
    {
        auto& self = *static_cast<OpusWriter*> (userData);
        if (self.output->write (data, (size_t) length))
            return 0;

        self.streamFailed = true;
        return 1;
    }

    // The stream belongs to the writer's base class, which deletes it.
    static int closeCallback (void*) { return 0; }
};

//==============================================================================
class OpusReader : public juce::AudioFormatReader
{
public:
    explicit OpusReader (juce::InputStream* in) : juce::AudioFormatReader (in, opusFormatName)
    {
        // The close callback is null because the base class deletes the input stream; op_free must
        // not close it too.
        OpusFileCallbacks callbacks { &OpusReader::readCallback, &OpusReader::seekCallback, &OpusReader::tellCallback,
                                      nullptr };
        int error = 0;
        file = op_open_callbacks (input, &callbacks, nullptr, 0, &error);
        if (file == nullptr)
            return;

        // An unseekable source gives a negative total. It is refused, since lengthInSamples could
        // not be set.
        const auto total = op_pcm_total (file, -1);
        const auto channels = op_channel_count (file, -1);
        if (total < 0 || channels < 1)
        {
            op_free (file);
            file = nullptr;
            return;
        }

        sampleRate = decodeRate;
        lengthInSamples = total;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        readTags();
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool isValid() const noexcept { return file != nullptr; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        // Takes numSamples by reference: it zeroes the part of the request past the end and
        // shortens numSamples to match. Nothing is left to decode when the whole request lies past
        // the end.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        // position is the frame the decoder will deliver next, so consecutive reads go on without
        // a seek.
        if (startSampleInFile != position)
        {
            if (op_pcm_seek (file, startSampleInFile) != 0)
                return false;
            position = startSampleInFile;
        }

        const int channels = (int) numChannels;
        decoded.resize ((size_t) 5760 * (size_t) channels);
        int done = 0;
        while (done < numSamples)
        {
            const int wanted = std::min (numSamples - done, 5760);
            // The capacity counts values over all channels (1000 stereo frames are 2000), while
            // the result counts frames per channel. It may be fewer than asked for, so the loop
            // advances by got.
            const int got = op_read_float (file, decoded.data(), wanted * channels, nullptr);
            if (got <= 0)
                break;

            // Destination channels the file does not have are zeroed, and null ones are skipped.
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer + done;
                if (ch < channels)
                    for (int i = 0; i < got; ++i)
                        dest[i] = decoded[(size_t) (i * channels + ch)];
                else
                    std::memset (dest, 0, sizeof (float) * (size_t) got);
            }

            done += got;
            position += got;
        }

        // When decoding stops early, at the end or on an error, the rest is silence and the read
        // still succeeds: 400 of 512 frames decoded leaves 112 zeros.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr && done < numSamples)
                std::memset (reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer + done, 0,
                             sizeof (float) * (size_t) (numSamples - done));

        return true;
    }

private:
    OggOpusFile* file = nullptr;
    juce::int64 position = 0;
    std::vector<float> decoded;

    void readTags()
    {
        const auto* tags = op_tags (file, -1);
        if (tags == nullptr)
            return;

        for (int i = 0; i < tags->comments; ++i)
        {
            // An entry without "=" gives its whole text as the name and an empty value. One that
            // starts with "=" has no name and is skipped.
            const juce::String comment (juce::CharPointer_UTF8 (tags->user_comments[i]), (size_t) tags->comment_lengths[i]);
            const auto name = comment.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
            const auto value = comment.fromFirstOccurrenceOf ("=", false, false);
            if (name.isEmpty())
                continue;

            // A name missing from the table stays as its own key. If a key occurs twice, the later
            // comment replaces the earlier.
            juce::String key = name;
            for (auto& ck : commentKeys)
                if (name == ck.comment)
                    key = ck.key;
            metadataValues.set (key, value);
        }
    }

    static int readCallback (void* stream, unsigned char* data, int numBytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (data, numBytes);
    }

    // Turns the offset into an absolute position, as setPosition needs. Seeking from the end fails
    // if the stream does not know its length, and a negative target is refused.
    static int seekCallback (void* stream, opus_int64 offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (stream);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += in->getPosition();
        else if (whence == SEEK_END)
        {
            const auto length = in->getTotalLength();
            if (length < 0)
                return -1;
            target += length;
        }
        return target >= 0 && in->setPosition (target) ? 0 : -1;
    }

    static opus_int64 tellCallback (void* stream) { return static_cast<juce::InputStream*> (stream)->getPosition(); }
};
} // namespace

//==============================================================================
OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat (opusFormatName, ".opus") {}

// Order and count must match the kbps table in bitrateForQualityIndex, as the index is all that
// links them.
juce::StringArray OpusAudioFormat::qualityOptionNames()
{
    return { "Auto",     "64 kbps",  "80 kbps",  "96 kbps",  "112 kbps", "128 kbps",
             "160 kbps", "192 kbps", "224 kbps", "256 kbps", "320 kbps", "510 kbps" };
}

int OpusAudioFormat::bitrateForQualityIndex (int qualityOptionIndex)
{
    static const int kbps[] = { 0, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 510 };
    // Out-of-range indices are clamped: -1 acts as "Auto" and 99 as the last entry, 510000.
    const auto index = juce::jlimit (0, (int) std::size (kbps) - 1, qualityOptionIndex);
    return kbps[index] * 1000;
}

juce::Array<int> OpusAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> OpusAudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;

    auto reader = std::make_unique<OpusReader> (in);
    if (reader->isValid())
        return reader.release();

    // The reader's destructor would delete the stream through input, so clearing it leaves the
    // stream with the caller. No library handle is open at this point.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream* out, double sampleRate,
                                                           unsigned int numberOfChannels, int /*bitsPerSample*/,
                                                           const juce::StringPairArray& metadataValues,
                                                           int qualityOptionIndex)
{
    // Any rate within the range is accepted, not just the listed ones. The bit depth is ignored
    // because the encoder is fed 32-bit floats.
    if (out == nullptr || numberOfChannels < 1 || numberOfChannels > (unsigned int) maxChannels || sampleRate < 8000.0
        || sampleRate > 192000.0)
        return nullptr;

    auto writer = std::make_unique<OpusWriter> (out, sampleRate, numberOfChannels, metadataValues, qualityOptionIndex);
    if (writer->isValid())
        return writer.release();

    // The caller keeps the stream when no writer is made.
    writer->releaseStream();
    return nullptr;
}
} // namespace audio_engine
