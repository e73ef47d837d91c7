/*
 * Reads uncompressed WAV samples straight from a file descriptor and delivers them as floats.
 * Opening locates the data chunk independently and gives up unless the frame count agrees with the
 * reference reader, so a caller can fall back to that one. Reading then works on a buffered window
 * of whole interleaved frames: read refills it when the wanted frame lies outside, and convert
 * splits the buffered bytes into channels. The window is changed by reading without any lock,
 * hence one user at a time.
 */
#include "PcmWaveReader.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace audio_engine
{
namespace
{
// Upper size of the read-ahead window, rounded down to whole frames in open.
constexpr int windowBytes = 64 * 1024;

juce::uint32 littleEndian32 (const unsigned char* p) noexcept
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint64 littleEndian64 (const unsigned char* p) noexcept
{
    return (juce::uint64) littleEndian32 (p) | ((juce::uint64) littleEndian32 (p + 4) << 32);
}

// A partial read counts as failure, so callers never look at half-filled buffers. pread takes its
// own offset and leaves the descriptor's position alone.
bool readAt (int fd, juce::int64 position, void* dest, size_t size) noexcept
{
    return ::pread (fd, dest, size, (off_t) position) == (ssize_t) size;
}

// Where the sample data starts and how many bytes it holds, found as JUCE's WAV reader finds them:
// chunks walked to the end of the RIFF (or RF64) chunk, the last "data" chunk winning, an RF64 file's
// length taken from its "ds64" chunk.
bool findData (int fd, juce::int64 fileSize, juce::int64& dataStart, juce::uint64& dataLength)
{
    unsigned char header[12];
    if (! readAt (fd, 0, header, sizeof (header)) || std::memcmp (header + 8, "WAVE", 4) != 0)
        return false;

    const bool isRF64 = std::memcmp (header, "RF64", 4) == 0;
    if (! isRF64 && std::memcmp (header, "RIFF", 4) != 0)
        return false;

    juce::int64 position = 12;
    // The size field leaves out the 8 bytes of id and size, hence the addition. A size of 0 gives
    // an end of 8, below the first chunk at 12, so no data is found.
    juce::uint64 end = (juce::uint64) littleEndian32 (header + 4) + 8;
    juce::uint64 rf64DataLength = 0;
    bool found = false;

    if (isRF64)
    {
        // Holds the chunk's id and size, then the 64-bit RIFF size at byte 8 and the 64-bit data
        // size at byte 16. A ds64 length of 28 moves position from 12 to 48.
        unsigned char ds64[8 + 24];
        if (! readAt (fd, position, ds64, sizeof (ds64)) || std::memcmp (ds64, "ds64", 4) != 0)
            return false;
        const auto length = littleEndian32 (ds64 + 4);
        if (length < 28)
            return false;
        end = littleEndian64 (ds64 + 8) + 8;
        rf64DataLength = littleEndian64 (ds64 + 16);
        position += 8 + (juce::int64) length + (length & 1);
    }

    // The second condition makes sure a full 8-byte chunk header lies inside the file.
    while ((juce::uint64) position < end && position + 8 <= fileSize)
    {
        unsigned char chunk[8];
        if (! readAt (fd, position, chunk, sizeof (chunk)))
            return false;
        const auto length = littleEndian32 (chunk + 4);
        // Chunks are padded to an even length: one at 36 with 5 bytes of content is followed by
        // the next at 50.
        auto chunkEnd = position + 8 + (juce::int64) length + (length & 1);

        if (std::memcmp (chunk, "data", 4) == 0)
        {
            dataStart = position + 8;
            dataLength = length;
            // The chunk's own 32-bit size cannot describe very long data, so the ds64 value
            // replaces it, also for finding the next chunk. If ds64 gives 0, the 32-bit size
            // stands.
            if (isRF64 && rf64DataLength > 0)
            {
                dataLength = rf64DataLength;
                chunkEnd = dataStart + (juce::int64) rf64DataLength + (juce::int64) (rf64DataLength & 1);
            }
            found = true;
        }
        position = chunkEnd;
    }
    return found;
}

// The integer samples JUCE's WAV reader produces (as 32-bit values), then its fixed-to-float scaling.
template <int bytes>
int sampleAsInt (const unsigned char* p) noexcept
{
    // Each width is scaled up to the full 32-bit range. 8-bit samples are unsigned with 128 as
    // zero, so 0 becomes -2147483648; wider ones are signed, so the 24-bit bytes FF FF FF become
    // -256.
    if constexpr (bytes == 1)
        return ((int) p[0] - 128) * (1 << 24);
    else if constexpr (bytes == 2)
        return (int) (juce::int16) ((juce::uint16) p[0] | (juce::uint16) (p[1] << 8)) * (1 << 16);
    else if constexpr (bytes == 3)
        return (((int) (signed char) p[2] << 16) | ((int) p[1] << 8) | (int) p[0]) * (1 << 8);
    else
        return (int) littleEndian32 (p);
}

template <int bytes>
void convertChannel (float* dest, const unsigned char* source, int stride, int numFrames) noexcept
{
    // 0x7fffffff rounds to 2^31 as a float, so the scale is exactly 2^-31. A 16-bit 16384 becomes
    // 2^30 as an integer and 0.5 here.
    constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);
    for (int i = 0; i < numFrames; ++i)
        dest[i] = (float) sampleAsInt<bytes> (source + (size_t) i * (size_t) stride) * scale;
}

void copyFloatChannel (float* dest, const unsigned char* source, int stride, int numFrames) noexcept
{
    // memcpy reads a float out of a byte buffer without breaking the aliasing rules.
    for (int i = 0; i < numFrames; ++i)
        std::memcpy (dest + i, source + (size_t) i * (size_t) stride, sizeof (float));
}

// Stereo floats, the common case: one pass over the frames for both channels.
void splitStereoFloats (float* left, float* right, const unsigned char* source, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        std::memcpy (left + i, source + (size_t) i * 8, sizeof (float));
        std::memcpy (right + i, source + (size_t) i * 8 + 4, sizeof (float));
    }
}
} // namespace

std::unique_ptr<PcmWaveReader> PcmWaveReader::open (const juce::File& file, const juce::AudioFormatReader& reference)
{
    // Float samples are copied byte for byte, so the host must share the file's little-endian
    // order.
    if (juce::ByteOrder::isBigEndian() || reference.getFormatName() != juce::WavAudioFormat().getFormatName())
        return nullptr;

    const auto bits = (int) reference.bitsPerSample;
    const bool isFloat = reference.usesFloatingPointData;
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return nullptr;
    if (reference.numChannels < 1 || reference.lengthInSamples < 0)
        return nullptr;

    std::unique_ptr<PcmWaveReader> result (new PcmWaveReader());
    result->fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // From here on, an early return closes the descriptor through the destructor of result.
    if (result->fd < 0)
        return nullptr;

    juce::uint64 dataLength = 0;
    if (! findData (result->fd, file.getSize(), result->dataStart, dataLength))
        return nullptr;

    result->numChannels = (int) reference.numChannels;
    result->bytesPerSample = bits / 8;
    result->bytesPerFrame = result->numChannels * result->bytesPerSample;
    result->isFloat = isFloat;
    // Integer division drops an incomplete last frame: 1003 bytes at 4 per frame give 250 frames.
    result->lengthInSamples = (juce::int64) (dataLength / (juce::uint64) result->bytesPerFrame);
    if (result->lengthInSamples != reference.lengthInSamples)
        return nullptr;

    // 16-bit stereo gets 65536 / 4 = 16384 frames. At least one frame is kept even if it is wider
    // than the window size, as read could not advance with an empty window.
    result->windowCapacity = juce::jmax (1, windowBytes / result->bytesPerFrame);
    result->window.resize ((size_t) result->windowCapacity * (size_t) result->bytesPerFrame);
    return result;
}

PcmWaveReader::~PcmWaveReader()
{
    if (fd >= 0)
        ::close (fd);
}

void PcmWaveReader::read (float* const* dest, int numDestChannels, juce::int64 startSample, int numSamples) noexcept
{
    const auto numRead = juce::jmin (numDestChannels, numChannels);
    auto silence = [&] (int offset, int count) {
        for (int ch = 0; ch < numRead; ++ch)
            if (dest[ch] != nullptr && count > 0)
                std::memset (dest[ch] + offset, 0, sizeof (float) * (size_t) count);
    };

    int offset = 0;
    // Frames before the file's start are silence: a read of 256 from -100 zeroes 100 frames, then
    // goes on from frame 0 at offset 100.
    if (startSample < 0)
    {
        const auto before = (int) juce::jmin ((juce::int64) numSamples, -startSample);
        silence (0, before);
        offset = before;
        startSample = 0;
    }

    while (offset < numSamples)
    {
        if (startSample >= lengthInSamples)
        {
            silence (offset, numSamples - offset);
            return;
        }
        // windowFrames starts at 0, so the first read fills the window.
        if (startSample < windowStart || startSample >= windowStart + windowFrames)
            fillWindow (startSample);

        const auto within = (int) (startSample - windowStart);
        // Takes only what the window still holds. With 16384 frames from 0, a read of 512 at 16000
        // takes 384, refills at 16384 and takes the other 128.
        const auto count = juce::jmin (numSamples - offset, windowFrames - within);
        convert (dest, numRead, offset, window.data() + (size_t) within * (size_t) bytesPerFrame, count);
        offset += count;
        startSample += count;
    }
}

// A short read (the file shrank) leaves zero bytes, as JUCE's reader does.
void PcmWaveReader::fillWindow (juce::int64 firstFrame) noexcept
{
    // firstFrame must be below lengthInSamples, which read checks first; windowFrames is then at
    // least 1 and the loop in read moves on.
    windowStart = firstFrame;
    windowFrames = (int) juce::jmin ((juce::int64) windowCapacity, lengthInSamples - firstFrame);
    const auto bytes = (size_t) windowFrames * (size_t) bytesPerFrame;
    // A failing pread returns -1, which becomes 0 here, so the whole window is zeroed.
    const auto got = juce::jmax ((ssize_t) 0, ::pread (fd, window.data(), bytes, (off_t) (dataStart + firstFrame * bytesPerFrame)));
    if ((size_t) got < bytes)
        std::memset (window.data() + got, 0, bytes - (size_t) got);
}

void PcmWaveReader::convert (float* const* dest, int numDestChannels, int offset, const char* bytes, int numFrames) const noexcept
{
    const auto* frames = reinterpret_cast<const unsigned char*> (bytes);

    // Needs both channels wanted and present. A stereo file read into one channel takes the
    // general loop below.
    if (isFloat && numChannels == 2 && numDestChannels == 2 && dest[0] != nullptr && dest[1] != nullptr)
    {
        splitStereoFloats (dest[0] + offset, dest[1] + offset, frames, numFrames);
        return;
    }

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        auto* d = dest[ch];
        if (d == nullptr)
            continue;
        // Channel ch starts ch samples into the frame; stepping by bytesPerFrame then stays on
        // that channel.
        const auto* source = frames + ch * bytesPerSample;
        d += offset;
        if (isFloat)
            copyFloatChannel (d, source, bytesPerFrame, numFrames);
        else if (bytesPerSample == 1)
            convertChannel<1> (d, source, bytesPerFrame, numFrames);
        else if (bytesPerSample == 2)
            convertChannel<2> (d, source, bytesPerFrame, numFrames);
        else if (bytesPerSample == 3)
            convertChannel<3> (d, source, bytesPerFrame, numFrames);
        else
            convertChannel<4> (d, source, bytesPerFrame, numFrames);
    }
}
} // namespace audio_engine
