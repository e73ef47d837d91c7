// The fast WAV reader against JUCE's: the same floats, bit for bit, wherever a clip reads.
#include "AudioEngineTestSupport.h"
#include "audio_engine/formats/PcmWaveReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace audio_engine::test
{
namespace
{
struct WaveCase
{
    int bits;
    int channels;
};

std::ostream& operator<< (std::ostream& out, const WaveCase& c) { return out << c.bits << " bits, " << c.channels << " channels"; }

// Writes one random WAV per format, then reads the same spans through both readers. JUCE's reader
// is the reference, so no expected samples are stored.
class PcmWaveReaderTest : public EngineTest, public ::testing::WithParamInterface<WaveCase>
{
protected:
    static constexpr int length = 50000;

    // Random samples with the extremes and exact zeros (both signs) mixed in.
    juce::File writeWave (const juce::String& name, int bits, int channels, juce::int64 seed)
    {
        auto file = temp.file (name);
        juce::WavAudioFormat wav;
        // The writer finishes the file when it is destroyed on return, so callers get a complete
        // file on disk.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, (unsigned int) channels, bits, {}, 0));
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (seed);
        const float specials[] = { 1.0f, -1.0f, 0.0f, -0.0f, 0.9999f, -0.99999f, 1.5f, -2.0f };
        // On average one sample in 50 comes from specials, about 1000 per channel; the rest lie in
        // [-1, 1).
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, random.nextInt (50) == 0 ? specials[random.nextInt (8)] : random.nextFloat() * 2.0f - 1.0f);
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file;
    }

    // Reads the same spans through both readers and compares the bits.
    static void expectSameReads (const juce::File& file, int numDestChannels, juce::int64 seed)
    {
        AudioFileFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> juceReader (formats.createReaderFor (file));
        ASSERT_NE (juceReader, nullptr);
        auto fast = PcmWaveReader::open (file, *juceReader);
        ASSERT_NE (fast, nullptr);
        EXPECT_EQ (fast->getLengthInSamples(), juceReader->lengthInSamples);

        const auto fileLength = juceReader->lengthInSamples;
        // Two consecutive blocks, a read across the start (300 silent frames, then 700 real ones),
        // one across the end (100 real, 600 past it), one wholly outside on either side, and the
        // whole file.
        std::vector<std::pair<juce::int64, int>> spans { { 0, 512 }, { 512, 512 }, { -300, 1000 }, { fileLength - 100, 700 },
                                                         { fileLength + 5, 64 }, { -5000, 100 }, { 0, (int) fileLength } };
        juce::Random random (seed);
        // Starts range from before the file to 999 frames past its end, lengths from 1 to 20000.
        for (int i = 0; i < 40; ++i)
            spans.push_back ({ random.nextInt64() % (fileLength + 2000) - 1000, 1 + random.nextInt (20000) });

        for (auto [start, num] : spans)
        {
            juce::AudioBuffer<float> expected (numDestChannels, num), actual (numDestChannels, num);
            // Cleared so that frames a reader leaves alone compare as silence, not as leftover
            // memory.
            expected.clear();
            actual.clear();
            juceReader->read (expected.getArrayOfWritePointers(), numDestChannels, start, num);
            fast->read (actual.getArrayOfWritePointers(), numDestChannels, start, num);
            // Comparing bytes tells -0.0 from 0.0, which == would not.
            for (int ch = 0; ch < numDestChannels; ++ch)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * (size_t) num), 0)
                    << "channel " << ch << " of " << num << " frames from " << start;
        }
    }
};

TEST_P (PcmWaveReaderTest, GivesJucesSamplesBitForBit)
{
    const auto [bits, channels] = GetParam();
    const auto file = writeWave ("source.wav", bits, channels, bits * 10 + channels);
    // Files with 3 or 6 channels still fill only two outputs, so stepping must follow the file's
    // frame size: 9 bytes for 24 bits and 3 channels, not 6.
    expectSameReads (file, juce::jmin (2, channels), 3);
    expectSameReads (file, 1, 4);
}

INSTANTIATE_TEST_SUITE_P (Formats, PcmWaveReaderTest,
                          ::testing::Values (WaveCase { 8, 2 }, WaveCase { 16, 1 }, WaveCase { 16, 2 }, WaveCase { 24, 2 },
                                             WaveCase { 24, 3 }, WaveCase { 32, 1 }, WaveCase { 32, 2 }, WaveCase { 32, 6 }));

// Builds the RIFF bytes by hand to control what the header claims: extra chunks around the data,
// or a data size larger than the data present.
class PcmWaveReaderFileTest : public EngineTest
{
protected:
    static void append32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }

    // A hand-made float WAV: an odd-sized chunk (with its pad byte) before the data, a chunk after it.
    juce::File writeWithExtraChunks (int frames, int declaredFrames)
    {
        juce::MemoryOutputStream out;
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        body.write ("fmt ", 4);
        append32 (body, 16);
        body.writeShort (3);
        body.writeShort (2);
        append32 (body, 44100);
        append32 (body, 44100 * 8);
        body.writeShort (8);
        body.writeShort (32);
        body.write ("junk", 4);
        // The size excludes the pad byte, so a parser must skip 4 bytes for this 3; otherwise it
        // looks for the next chunk one byte too early.
        append32 (body, 3);
        body.write ("abc\0", 4);
        body.write ("data", 4);
        // Sized from the claim, not from what follows: 5000 declared frames give 40000 bytes,
        // while 3000 real ones supply 24000.
        append32 (body, (juce::uint32) declaredFrames * 8);
        for (int i = 0; i < frames * 2; ++i)
            body.writeFloat ((float) i / (float) (frames * 2) - 0.5f);
        // Added only when the size is true; in the short file these bytes would fall inside the
        // declared data and be read as samples.
        if (frames == declaredFrames)
        {
            body.write ("LIST", 4);
            append32 (body, 4);
            body.write ("INFO", 4);
        }
        out.write ("RIFF", 4);
        append32 (out, (juce::uint32) body.getDataSize());
        out << body.getMemoryBlock();

        auto file = temp.file (frames == declaredFrames ? "chunks.wav" : "short.wav");
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
};

TEST_F (PcmWaveReaderFileTest, FindsTheDataPastOtherChunksAndReadsAShortFileAsJuceDoes)
{
    for (auto [frames, declared] : { std::pair { 3000, 3000 }, { 3000, 5000 } })
    {
        const auto file = writeWithExtraChunks (frames, declared);
        AudioFileFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> juceReader (formats.createReaderFor (file));
        ASSERT_NE (juceReader, nullptr);
        // The length comes from the header, even when 2000 of the declared frames are absent from
        // disk.
        ASSERT_EQ (juceReader->lengthInSamples, declared);
        auto fast = PcmWaveReader::open (file, *juceReader);
        ASSERT_NE (fast, nullptr);

        juce::AudioBuffer<float> expected (2, 6000), actual (2, 6000);
        // Covers 500 frames before the start, the 3000 real ones and 2500 after them, of which the
        // short file declares 2000. The buffers are not cleared, so each reader must write the
        // silence itself.
        juceReader->read (expected.getArrayOfWritePointers(), 2, -500, 6000);
        fast->read (actual.getArrayOfWritePointers(), 2, -500, 6000);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * 6000), 0) << frames;
        // Index 500 is file frame 0, the ramp's first value. This catches both readers agreeing on
        // a wrong offset.
        EXPECT_EQ (actual.getSample (0, 500), -0.5f);
    }
}

TEST_F (PcmWaveReaderFileTest, OtherFormatsKeepJucesReader)
{
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    for (auto* format : std::initializer_list<juce::AudioFormat*> { new juce::AiffAudioFormat(), new juce::FlacAudioFormat() })
    {
        std::unique_ptr<juce::AudioFormat> owned (format);
        auto file = temp.file ("other" + owned->getFileExtensions()[0]);
        {
            // Scoped so that the writer is destroyed, and the file finished, before it is opened
            // for reading.
            std::unique_ptr<juce::AudioFormatWriter> writer (owned->createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (buffer, 0, 1000);
        }
        AudioFileFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> juceReader (formats.createReaderFor (file));
        ASSERT_NE (juceReader, nullptr);
        // Null means the format is not handled here, and the caller still has the reader it passed
        // in.
        EXPECT_EQ (PcmWaveReader::open (file, *juceReader), nullptr) << owned->getFormatName();
    }
}
} // namespace
} // namespace audio_engine::test
