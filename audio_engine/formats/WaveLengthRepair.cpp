/*
 * Rewrites the two size fields of a WAV header from the actual file size. The file is first read
 * to find the data chunk and its frame size, then checked for a chunk after the data, and only
 * then opened for writing. The audio itself is not touched.
 */
#include "WaveLengthRepair.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace audio_engine
{
namespace
{
// A dataStart of -1 marks "not found", which is how findDataChunk reports each of its failures.
struct DataChunk
{
    juce::int64 sizeFieldOffset = -1, dataStart = -1;
    juce::uint32 declaredBytes = 0;
    int frameBytes = 0;
};

// Walks the chunks up to "data", taking the frame size from "fmt ".
DataChunk findDataChunk (juce::FileInputStream& in)
{
    DataChunk found;
    char riff[4], wave[4];
    if (in.read (riff, 4) != 4 || std::memcmp (riff, "RIFF", 4) != 0)
        return {};
    in.readInt();
    if (in.read (wave, 4) != 4 || std::memcmp (wave, "WAVE", 4) != 0)
        return {};

    while (! in.isExhausted())
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return {};
        const auto sizeOffset = in.getPosition();
        // Going through uint32 keeps sizes of 2 GB and more from turning negative.
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto bodyStart = in.getPosition();
        if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16)
        {
            in.skipNextBytes (12);   // format tag, channels, sample rate, bytes per second
            found.frameBytes = (int) (juce::uint16) in.readShort();   // block align: bytes per frame
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            found.sizeFieldOffset = sizeOffset;
            found.dataStart = bodyStart;
            found.declaredBytes = (juce::uint32) size;
            // "fmt " has to come before "data"; without a frame size the whole frames cannot be
            // counted.
            return found.frameBytes > 0 ? found : DataChunk {};
        }
        // Counted from bodyStart, so it does not matter how much of the body was read above.
        if (! in.setPosition (bodyStart + size + (size & 1)))
            return {};
    }
    return {};
}

// After a complete data chunk some writers put further chunks (LIST, bext...). Bytes there that read as
// a chunk id mean the header is not stale: such a file is left alone.
bool chunkFollowsData (const juce::File& file, const DataChunk& chunk)
{
    juce::FileInputStream in (file);
    const auto declaredEnd = chunk.dataStart + (juce::int64) (juce::uint32) chunk.declaredBytes;
    char id[4];
    // If the declared end lies at or past the end of the file, nothing can be read there and no
    // chunk follows.
    if (! in.openedOk() || ! in.setPosition (declaredEnd + (declaredEnd & 1)) || in.read (id, 4) != 4)
        return false;
    return std::all_of (id, id + 4, [] (char c) { return c >= 0x20 && c <= 0x7e; });
}

bool writeLittleEndian32At (int fd, juce::int64 offset, juce::uint32 value)
{
    const juce::uint8 bytes[4] { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16),
                                 (juce::uint8) (value >> 24) };
    return ::pwrite (fd, bytes, 4, (off_t) offset) == 4;
}
} // namespace

juce::int64 repairWaveDataLength (const juce::File& file)
{
    DataChunk chunk;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return -1;
        chunk = findDataChunk (in);
    }
    if (chunk.dataStart < 0 || chunkFollowsData (file, chunk))
        return -1;

    // With data at 44, 4-byte frames and a 1046-byte file, 1002 / 4 gives 250 frames, so the data
    // size is 1000 and the RIFF size 1036.
    const auto frames = juce::jmax<juce::int64> (0, (file.getSize() - chunk.dataStart) / chunk.frameBytes);
    const auto dataBytes = frames * chunk.frameBytes;
    // The RIFF size is the larger of the two, so this one check keeps both within 32 bits.
    if (chunk.dataStart + dataBytes - 8 > (juce::int64) 0xffffffffu)
        return -1;

    // O_NOFOLLOW makes the open fail if the path's last part is a symbolic link.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const bool patched = writeLittleEndian32At (fd, 4, (juce::uint32) (chunk.dataStart + dataBytes - 8))
                      && writeLittleEndian32At (fd, chunk.sizeFieldOffset, (juce::uint32) dataBytes)
                      && ::fsync (fd) == 0;
    // close comes first in the condition so that it runs even when patching failed.
    return (::close (fd) == 0 && patched) ? frames : -1;
}
} // namespace audio_engine
