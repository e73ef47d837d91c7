#include "RenderTestSupport.h"

#include "audio_engine/formats/WaveLengthRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace audio_engine::test
{
namespace
{
class FormatTest : public tolvan::test::TempFolderTest
{
protected:
    // Writes `seconds` of a sine per channel (channel c at 300 * (c + 1) Hz) with the given format.
    juce::File write (juce::AudioFormat& format, const juce::String& name, double rate, int channels, double seconds,
                      const juce::StringPairArray& metadata = {}, int quality = 0)
    {
        auto file = temp.file (name);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) channels, 32, metadata, quality));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return {};
        stream.release();
        const int n = (int) std::lround (seconds * rate);
        juce::AudioBuffer<float> buffer (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * (ch + 1) * i / rate));
        // Uneven pieces, as a renderer hands them over.
        for (int done = 0; done < n;)
        {
            const int piece = std::min (n - done, 777);
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, done, piece));
            done += piece;
        }
        return file;
    }

    // Zero crossings per second of a channel, a plain frequency estimate.
    static double frequencyOf (const juce::AudioBuffer<float>& b, int channel, double rate, int start, int length)
    {
        int crossings = 0;
        for (int i = start + 1; i < start + length; ++i)
            if ((b.getSample (channel, i - 1) < 0.0f) != (b.getSample (channel, i) < 0.0f))
                ++crossings;
        return crossings / 2.0 / (length / rate);
    }
};

TEST_F (FormatTest, OpusNameExtensionAndQualityOptions)
{
    OpusAudioFormat opus;
    EXPECT_EQ (opus.getFormatName(), "Opus file");
    EXPECT_EQ (opus.getFileExtensions(), juce::StringArray (".opus"));
    EXPECT_EQ (opus.getQualityOptions(),
               juce::StringArray ({ "Auto", "64 kbps", "80 kbps", "96 kbps", "112 kbps", "128 kbps", "160 kbps",
                                    "192 kbps", "224 kbps", "256 kbps", "320 kbps", "510 kbps" }));
    EXPECT_EQ (OpusAudioFormat::bitrateForQualityIndex (0), 0);
    EXPECT_EQ (OpusAudioFormat::bitrateForQualityIndex (11), 510000);
}

TEST_F (FormatTest, OpusRoundTripAtRatesAndChannelCounts)
{
    struct Case
    {
        double rate;
        int channels;
        int quality;
    };
    const Case cases[] = { { 48000.0, 2, 0 }, { 44100.0, 1, 5 }, { 22050.0, 2, 11 }, { 96000.0, 6, 8 }, { 8000.0, 1, 1 } };
    OpusAudioFormat opus;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " ch");
        const auto file = write (opus, "rt" + juce::String ((int) c.rate) + ".opus", c.rate, c.channels, 1.5, {}, c.quality);
        auto result = readBack (file);
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->sampleRate, 48000.0);
        EXPECT_EQ (result->numChannels, c.channels);
        EXPECT_TRUE (result->isFloat);
        EXPECT_NEAR (result->samples.getNumSamples(), 72000, 1);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Above the input's band, or 5.1's LFE channel (coded band-limited).
            if (300.0 * (ch + 1) >= c.rate / 2.0 - 500.0 || (c.channels == 6 && ch == 5))
                continue;
            EXPECT_NEAR (frequencyOf (result->samples, ch, 48000.0, 4800, 48000), 300.0 * (ch + 1), 3.0);
            EXPECT_NEAR (result->samples.getRMSLevel (ch, 4800, 48000), 0.4f / std::sqrt (2.0f), 0.03f);
        }
    }
}

TEST_F (FormatTest, OpusQualityIndexSetsTheBitrate)
{
    OpusAudioFormat opus;
    const auto low = write (opus, "q64.opus", 48000.0, 2, 4.0, {}, 1);     // 64 kbps
    const auto high = write (opus, "q510.opus", 48000.0, 2, 4.0, {}, 11);  // 510 kbps
    // About bitrate x 4 s / 8, give or take the stream's own overhead and the encoder's choices.
    EXPECT_NEAR ((double) low.getSize(), 64000.0 * 4.0 / 8.0, 8000.0);
    EXPECT_GT (high.getSize(), low.getSize() * 3);
}

TEST_F (FormatTest, OpusReaderSeeksToAnyPosition)
{
    OpusAudioFormat opus;
    const auto file = write (opus, "seek.opus", 48000.0, 2, 2.0);
    AudioFileFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> whole (formats.createReaderFor (file));
    std::unique_ptr<juce::AudioFormatReader> jumping (formats.createReaderFor (file));
    ASSERT_NE (whole, nullptr);
    ASSERT_NE (jumping, nullptr);

    juce::AudioBuffer<float> all (2, (int) whole->lengthInSamples);
    whole->read (&all, 0, all.getNumSamples(), 0, true, true);

    // The decoder restarts at a seek and converges on the straight read within a few thousand
    // samples; after that the two agree closely, which a piece one sample off never would.
    for (const int start : { 60000, 1000, 70000, 30000 })
    {
        juce::AudioBuffer<float> piece (2, 16000);
        jumping->read (&piece, 0, 16000, start, true, true);
        double difference = 0.0;
        for (int i = 14000; i < 16000; ++i)
            difference += juce::square ((double) piece.getSample (1, i) - all.getSample (1, start + i));
        EXPECT_LT (difference / 2000.0, 1.0e-8) << start;
    }

    // Past the end reads silence.
    juce::AudioBuffer<float> beyond (2, 100);
    beyond.applyGain (0.0f);
    jumping->read (&beyond, 0, 100, whole->lengthInSamples - 50, true, true);
    EXPECT_EQ (beyond.getMagnitude (50, 50), 0.0f);
}

TEST_F (FormatTest, OpusCommentsAreMetadata)
{
    juce::StringPairArray metadata;
    const juce::String title (juce::CharPointer_UTF8 ("Bl\xc3\xa5\x62\xc3\xa4r"));
    metadata.set ("id3title", title);
    metadata.set ("id3artist", "Tolvan Band");
    metadata.set ("id3album", "Roads");
    metadata.set ("encoder", "Tolvan");
    OpusAudioFormat opus;
    auto result = readBack (write (opus, "tags.opus", 48000.0, 2, 0.5, metadata));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->metadata["id3title"], title);
    EXPECT_EQ (result->metadata["id3artist"], "Tolvan Band");
    EXPECT_EQ (result->metadata["id3album"], "Roads");
    EXPECT_EQ (result->metadata["encoder"], "Tolvan");
}

TEST_F (FormatTest, OpusRefusesWhatItCannotWriteOrRead)
{
    OpusAudioFormat opus;
    juce::MemoryOutputStream out;
    EXPECT_EQ (opus.createWriterFor (&out, 48000.0, 9, 32, {}, 0), nullptr);
    EXPECT_EQ (opus.createWriterFor (&out, 4000.0, 2, 32, {}, 0), nullptr);

    auto garbage = temp.file ("garbage.opus");
    ASSERT_TRUE (garbage.replaceWithText ("OggS but not really an opus stream", false, false, "\n"));
    EXPECT_EQ (readBack (garbage), nullptr);

    // A Vorbis stream is Ogg too, but not Opus: the Vorbis reader gets it, not ours.
    juce::OggVorbisAudioFormat vorbis;
    auto* stream = new juce::FileInputStream (write (vorbis, "vorbis.ogg", 44100.0, 2, 0.5));
    std::unique_ptr<juce::AudioFormatReader> reader (opus.createReaderFor (stream, true));
    EXPECT_EQ (reader, nullptr);
}

TEST_F (FormatTest, EngineManagerKnowsEveryFormat)
{
    AudioFileFormatManager formats;
    for (auto* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".opus" })
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;
    EXPECT_NE (dynamic_cast<OpusAudioFormat*> (formats.findFormatForFileExtension (".opus")), nullptr);
}

TEST_F (FormatTest, OggVorbisReadsThroughTheEngineManager)
{
    juce::OggVorbisAudioFormat vorbis;
    auto result = readBack (write (vorbis, "tone.ogg", 44100.0, 2, 1.0, {}, 4));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->sampleRate, 44100.0);
    EXPECT_EQ (result->samples.getNumSamples(), 44100);
    EXPECT_NEAR (frequencyOf (result->samples, 1, 44100.0, 4410, 22050), 600.0, 3.0);
}

TEST_F (FormatTest, Mp3ReadsThroughTheEngineManager)
{
    // MPEG-1 Layer III, 128 kbps, 44.1 kHz, mono: frames of 417 bytes whose side information says
    // "no data", which decode to silence. Enough to prove the reader is there and finds the stream.
    juce::MemoryBlock data;
    for (int frame = 0; frame < 40; ++frame)
    {
        const unsigned char header[] = { 0xff, 0xfb, 0x90, 0xc0 };
        data.append (header, sizeof (header));
        const std::vector<unsigned char> body (417 - sizeof (header), 0);
        data.append (body.data(), body.size());
    }
    auto file = temp.file ("silence.mp3");
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    auto result = readBack (file);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->sampleRate, 44100.0);
    EXPECT_EQ (result->numChannels, 1);
    EXPECT_GT (result->samples.getNumSamples(), 30 * 1152);
    EXPECT_LE (result->samples.getNumSamples(), 40 * 1152);
    EXPECT_EQ (result->samples.getMagnitude (0, result->samples.getNumSamples()), 0.0f);
}

// A take cut short by a full disk: the header still gives the length of its last rewrite, the file
// holds more (and maybe half a frame). The repair makes the header give every whole frame on disk.
TEST_F (FormatTest, AStaleWaveHeaderIsRepairedToTheWholeFramesOnDisk)
{
    for (const int channels : { 1, 2, 6 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        juce::WavAudioFormat wav;
        const auto file = write (wav, "take" + juce::String (channels) + ".wav", 44100.0, channels, 0.5);
        const auto complete = readBack (file);
        ASSERT_NE (complete, nullptr);
        const auto frames = complete->samples.getNumSamples();

        // The header as of an earlier rewrite (1000 frames), and three bytes of an unfinished frame.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* begin = static_cast<const char*> (bytes.getData());
        const std::string_view tag ("data");
        const auto dataAt = (int) (std::search (begin, begin + bytes.getSize(), tag.begin(), tag.end()) - begin);
        ASSERT_LT (dataAt, (int) bytes.getSize());
        const auto staleBytes = (juce::uint32) (1000 * channels * 4);
        for (int i = 0; i < 4; ++i)
            static_cast<char*> (bytes.getData())[dataAt + 4 + i] = (char) ((staleBytes >> (8 * i)) & 0xff);
        bytes.append ("abc", 3);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        EXPECT_EQ (repairWaveDataLength (file), frames);
        const auto repaired = readBack (file);
        ASSERT_NE (repaired, nullptr);
        ASSERT_EQ (repaired->samples.getNumSamples(), frames);
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (repaired->samples.getSample (ch, frames - 1), complete->samples.getSample (ch, frames - 1));
    }

    // A complete file is left as it is, and one with a chunk after its data is not touched either.
    juce::WavAudioFormat wav;
    const auto tagged = write (wav, "tagged.wav", 44100.0, 2, 0.25);
    juce::MemoryBlock before;
    ASSERT_TRUE (tagged.loadFileAsData (before));
    EXPECT_EQ (repairWaveDataLength (tagged), 11025);
    juce::MemoryBlock after;
    ASSERT_TRUE (tagged.loadFileAsData (after));
    EXPECT_EQ (before, after);

    before.append ("LIST\4\0\0\0INFO", 12);
    ASSERT_TRUE (tagged.replaceWithData (before.getData(), before.getSize()));
    EXPECT_EQ (repairWaveDataLength (tagged), -1);
    juce::MemoryBlock untouched;
    ASSERT_TRUE (tagged.loadFileAsData (untouched));
    EXPECT_EQ (before, untouched);

    const auto text = temp.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not a wave file"));
    EXPECT_EQ (repairWaveDataLength (text), -1);
    EXPECT_EQ (text.loadFileAsString(), "not a wave file");
    EXPECT_EQ (repairWaveDataLength (temp.file ("missing.wav")), -1);
}
} // namespace
} // namespace audio_engine::test
