/*
 * Renders short known signals through exportMaster and checks the written file, the log text or
 * the refusal that results. Most tests start from oneSecond, which fixes a range of 0 to 1 s,
 * change the fields under test, export, and read the file back with readBack. The loudness tests
 * use a derived fixture whose SetUp places a clip before each test and whose loudness helper
 * extends the same options. The activity log is shared through ActivityLog::getInstance, so
 * lastLogLine and lastLogLevel have to be read before another export writes to it.
 */
#include "tests/engine/DawEngineExportTestSupport.h"

#include "audio_engine/render/FlacTags.h"

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
class DawEngineExportTest : public DawEngineRenderTest
{
protected:
    // Sets only the destination and the range, and leaves the other fields at their defaults.
    // Tests lean on those defaults: "plain.wav" below sets no rate or depth and expects 48000 Hz
    // and 24-bit in the log.
    DawEngine::ExportMasterOptions oneSecond (const juce::String& fileName)
    {
        DawEngine::ExportMasterOptions options;
        options.destinationPath = temp.file ("out/" + fileName).getFullPathName();
        // Mode 2 takes the range from rangeStart and rangeEnd. The range test further down uses 0
        // for the whole project and 1 for the transport's loop.
        options.rangeMode = 2;
        options.rangeStart = 0.0;
        options.rangeEnd = 1.0;
        return options;
    }
};

// One row pairs a request with what must come back. Requested and expected bits differ where the
// format does not take the depth: 8-bit WAV becomes 24, and so do 32-bit AIFF and FLAC.
struct FormatCase
{
    int format;
    int requestedBits;
    double rate;
    const char* fileName;
    int expectedBits;
    bool expectedFloat;
    double readRate;            // Opus always decodes at 48000
    // The text between the parentheses of the log line. Dither appears only in rows with an
    // integer depth, and the Ogg and Opus rows name no depth.
    const char* expectedDetails;
};

TEST_F (DawEngineExportTest, EachFormatWritesItsRateDepthChannelsAndLength)
{
    // The tone lasts 2 s, longer than the 1 s range, so signal fills each exported file to its
    // end.
    addSineTrack ("tone", 0.0, 2.0, 0.5f);

    const FormatCase cases[] = {
        { 0, 16, 44100.0, "a.wav", 16, false, 44100.0, "WAV @ 44100 Hz, 16-bit, Dither, Stereo" },
        { 0, 24, 48000.0, "b.wav", 24, false, 48000.0, "WAV @ 48000 Hz, 24-bit, Dither, Stereo" },
        { 0, 32, 96000.0, "c.wav", 32, true, 96000.0, "WAV @ 96000 Hz, 32-bit float, Stereo" },
        { 0, 8, 48000.0, "d.wav", 24, false, 48000.0, "WAV @ 48000 Hz, 24-bit, Dither, Stereo" },
        { 1, 32, 44100.0, "e.aiff", 24, false, 44100.0, "AIFF @ 44100 Hz, 24-bit, Dither, Stereo" },
        { 1, 16, 48000.0, "f.aiff", 16, false, 48000.0, "AIFF @ 48000 Hz, 16-bit, Dither, Stereo" },
        { 2, 16, 48000.0, "g.flac", 16, false, 48000.0, "FLAC @ 48000 Hz, 16-bit, Dither, Stereo" },
        { 2, 32, 44100.0, "h.flac", 24, false, 44100.0, "FLAC @ 44100 Hz, 24-bit, Dither, Stereo" },
        { 3, 16, 44100.0, "i.ogg", 32, true, 44100.0, "OGG Vorbis @ 44100 Hz, Stereo" },
        { 4, 16, 48000.0, "j.opus", 32, true, 48000.0, "Opus @ 48000 Hz, Stereo" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        auto options = oneSecond (c.fileName);
        options.format = c.format;
        options.bitDepth = c.requestedBits;
        options.sampleRate = c.rate;
        // A failed export ends the test here, because the checks that follow need the file it
        // should have written.
        ASSERT_TRUE (daw->exportMaster (options));

        const auto file = temp.file (juce::String ("out/") + c.fileName);
        EXPECT_EQ (lastLogLine(), juce::String ("Exported master (") + c.expectedDetails + ") -> " + file.getFullPathName());
        auto back = readBack (file);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->sampleRate, c.readRate);
        EXPECT_EQ (back->numChannels, 2);
        // Vorbis and Opus streams store no sample depth, so depth and sample type are compared for
        // WAV, AIFF and FLAC only.
        if (c.format <= 2)
        {
            EXPECT_EQ (back->bitsPerSample, c.expectedBits);
            EXPECT_EQ (back->isFloat, c.expectedFloat);
        }
        // Lossy codecs pad to their frame size; the lossless ones are exact.
        const auto tolerance = c.format >= 3 ? c.readRate * 0.03 : 0.0;
        // The range is 1 s, so the expected number of samples equals the rate. The tolerance is
        // 1323 samples for Ogg at 44100, 1440 for Opus at 48000 and 0 for the rest.
        EXPECT_NEAR (back->samples.getNumSamples(), c.readRate, tolerance);
        // The peak over both channels may lie between 0.44 and 0.56, which leaves room for the
        // changes a lossy codec makes to the waveform.
        EXPECT_NEAR (back->samples.getMagnitude (0, back->samples.getNumSamples()), 0.5f, 0.06f);
    }
}

TEST_F (DawEngineExportTest, QualityListsAndExtensions)
{
    EXPECT_EQ (DawEngine::getQualityOptionsForFormat (2),
               juce::StringArray ({ "0 (Fastest)", "1", "2", "3", "4", "5 (Default)", "6", "7", "8 (Highest quality)" }));
    EXPECT_EQ (DawEngine::getQualityOptionsForFormat (3),
               juce::StringArray ({ "64 kbps", "80 kbps", "96 kbps", "112 kbps", "128 kbps", "160 kbps", "192 kbps", "224 kbps",
                                    "256 kbps", "320 kbps", "500 kbps" }));
    EXPECT_EQ (DawEngine::getQualityOptionsForFormat (4),
               juce::StringArray ({ "Auto", "64 kbps", "80 kbps", "96 kbps", "112 kbps", "128 kbps", "160 kbps", "192 kbps",
                                    "224 kbps", "256 kbps", "320 kbps", "510 kbps" }));
    // A format without a quality setting and an unknown format both give an empty list.
    EXPECT_TRUE (DawEngine::getQualityOptionsForFormat (0).isEmpty());
    EXPECT_TRUE (DawEngine::getQualityOptionsForFormat (7).isEmpty());

    // The sixth entry belongs to format 5, which is not a known format: the extension lookup falls
    // back to .wav.
    const juce::StringArray extensions { ".wav", ".aiff", ".flac", ".ogg", ".opus", ".wav" };
    for (int format = 0; format < 6; ++format)
        EXPECT_EQ (DawEngine::getFileExtensionForFormat (format), extensions[format]);
}

TEST_F (DawEngineExportTest, OutOfRangeQualitiesAreClampedAndUnknownFormatsRefused)
{
    addSineTrack ("tone", 0.0, 1.0, 0.5f);
    for (auto [format, name] : { std::pair { 3, "q.ogg" }, std::pair { 4, "q.opus" }, std::pair { 2, "q.flac" } })
    {
        auto options = oneSecond (name);
        options.format = format;
        // Ogg and Opus get 99, past the end of their lists of 11 and 12 entries, and FLAC gets a
        // negative value. None of these may make the export fail.
        options.quality = format == 2 ? -3 : 99;
        EXPECT_TRUE (daw->exportMaster (options)) << name;
    }

    auto options = oneSecond ("x.wav");
    // The extension lookup has a fallback for unknown formats, but the export itself has none: it
    // must refuse, log an error and write nothing.
    options.format = 9;
    EXPECT_FALSE (daw->exportMaster (options));
    EXPECT_EQ (lastLogLine(), "Requested audio format is unavailable.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_FALSE (temp.file ("out/x.wav").exists());
}

TEST_F (DawEngineExportTest, DestinationNamesFollowTheFormat)
{
    addSineTrack ("tone", 0.0, 1.0, 0.5f);

    // The format decides the extension, not the name given: with format 2, mix.mp3 is written as
    // mix.flac and no file keeps the old name.
    auto options = oneSecond ("mix.mp3");
    options.format = 2;
    ASSERT_TRUE (daw->exportMaster (options));
    EXPECT_TRUE (temp.file ("out/mix.flac").existsAsFile());
    EXPECT_FALSE (temp.file ("out/mix.mp3").exists());

    options = oneSecond ("MIX.FLAC");
    options.format = 2;
    ASSERT_TRUE (daw->exportMaster (options));
    // An extension that matches apart from its case stays as typed. The log shows that case even
    // on a file system that ignores it.
    EXPECT_TRUE (lastLogLine().endsWith ("MIX.FLAC"));

    // A name without an extension gets the one of the default format, WAV.
    options = oneSecond ("noext");
    ASSERT_TRUE (daw->exportMaster (options));
    EXPECT_TRUE (temp.file ("out/noext.wav").existsAsFile());

    options = oneSecond ("");
    // With an empty path the export picks the name itself and writes to the project's exports
    // folder, so the file has to be searched for there.
    options.destinationPath = {};
    ASSERT_TRUE (daw->exportMaster (options));
    const auto exports = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::exports);
    auto written = exports.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (written.size(), 1);
    const auto name = written[0].getFileNameWithoutExtension();
    EXPECT_TRUE (name.startsWith ("Tolvan_Mix_Master_"));
    // Takes the part after "_Master_", which may hold digits only.
    EXPECT_TRUE (name.fromFirstOccurrenceOf ("_Master_", false, false).containsOnly ("0123456789"));
}

TEST_F (DawEngineExportTest, RangesLengthsAndRefusals)
{
    addSineTrack ("tone", 0.0, 2.0, 0.5f);
    // A low rate keeps the long renders small: the 31 s case is 248000 samples.
    const auto rate = 8000.0;

    // Exports and returns the number of samples written, -1 when the export is refused and -2 when
    // the file cannot be read. The options come by value, so the caller's copy keeps its own rate
    // and depth. Names passed in must end in .wav, since the file is read from the requested path
    // and not from one the export has corrected.
    auto lengthOf = [&] (DawEngine::ExportMasterOptions options) {
        options.sampleRate = rate;
        options.bitDepth = 32;
        if (! daw->exportMaster (options))
            return -1;
        auto back = readBack (juce::File (options.destinationPath));
        return back == nullptr ? -2 : back->samples.getNumSamples();
    };

    auto whole = oneSecond ("whole.wav");
    whole.rangeMode = 0;
    // The 0 to 1 s range left by oneSecond is ignored in mode 0, so the result is 4 * 8000 = 32000
    // samples.
    EXPECT_EQ (lengthOf (whole), (int) (4.0 * rate)) << "clips end at 2 s: at least 4 s";

    // The loop lies wholly after the clip's end at 2 s. Its 6 s must still be written in full, as
    // 48000 samples.
    daw->edit->getTransport().setLoopRange ({ 4.0, 10.0 });
    auto loop = oneSecond ("loop.wav");
    loop.rangeMode = 1;
    EXPECT_EQ (lengthOf (loop), (int) (6.0 * rate));

    auto tail = oneSecond ("tail.wav");
    tail.tailSeconds = 45.0;
    // 1 s of range plus the 30 s limit, although 45 s were asked for.
    EXPECT_EQ (lengthOf (tail), (int) (31.0 * rate)) << "the tail is clamped to 30 s";

    auto wrapped = oneSecond ("wrap.wav");
    wrapped.tailSeconds = 0.5;
    // Added at the end, this tail would give 12000 samples. Folded back into the start, it leaves
    // the 8000 of the range.
    wrapped.wrapTail = true;
    EXPECT_EQ (lengthOf (wrapped), (int) rate) << "a folded tail keeps the range length";

    auto tinyTail = oneSecond ("tiny.wav");
    // At 8000 Hz this tail is only 4 samples long, the edge case of a fold that hardly exists.
    tinyTail.tailSeconds = 0.0005;
    tinyTail.wrapTail = true;
    EXPECT_EQ (lengthOf (tinyTail), (int) rate);

    // Empties the log so that the warning checked below cannot come from one of the exports above.
    ActivityLog::getInstance().clear();
    daw->edit->getTransport().setLoopRange ({ 3.0, 3.04 });
    auto shortLoop = oneSecond ("short.wav");
    shortLoop.rangeMode = 1;
    EXPECT_EQ (lengthOf (shortLoop), -1) << "a loop under 0.05 s is refused, not widened to the project";
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_FALSE (temp.file ("out/short.wav").exists());

    auto reversed = oneSecond ("reversed.wav");
    // An end before the start is refused with a warning. The two are not swapped.
    reversed.rangeStart = 5.0;
    reversed.rangeEnd = 3.0;
    EXPECT_EQ (lengthOf (reversed), -1);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_FALSE (temp.file ("out/reversed.wav").exists());
}

TEST_F (DawEngineExportTest, TrimMonoAndDither)
{
    auto* track = daw->addTrack ("late", nullptr, DawEngine::audio);
    // The clip starts at 1 s, so a render of the whole project has silence both before and after
    // it.
    addSineClip (*track, "late", 1.0, 1.0, 0.5f);

    auto trimmed = oneSecond ("trim.wav");
    trimmed.rangeMode = 0;
    trimmed.trimSilence = true;
    trimmed.bitDepth = 32;
    trimmed.tailSeconds = 2.0;
    trimmed.wrapTail = true;   // trimming wins over folding
    ASSERT_TRUE (daw->exportMaster (trimmed));
    auto back = readBack (juce::File (trimmed.destinationPath));
    ASSERT_NE (back, nullptr);
    // Only the 1 s clip remains: 48000 samples at the default rate. The 1 ms of slack is for the
    // clip's edges, where a sine is close to silence.
    EXPECT_NEAR (back->samples.getNumSamples(), 48000, 48);

    auto mono = oneSecond ("mono.wav");
    // The range moves to 1 to 2 s because the only clip sounds there.
    mono.rangeStart = 1.0;
    mono.rangeEnd = 2.0;
    mono.mono = true;
    mono.bitDepth = 16;
    ASSERT_TRUE (daw->exportMaster (mono));
    EXPECT_TRUE (lastLogLine().contains ("(WAV @ 48000 Hz, 16-bit, Dither, Mono)"));
    back = readBack (juce::File (mono.destinationPath));
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->numChannels, 1);
    EXPECT_EQ (back->bitsPerSample, 16);

    auto undithered = oneSecond ("plain.wav");
    // With dither off, the word has to vanish from the log while the depth stays an integer one.
    undithered.dither = false;
    ASSERT_TRUE (daw->exportMaster (undithered));
    EXPECT_TRUE (lastLogLine().contains ("(WAV @ 48000 Hz, 24-bit, Stereo)"));
}

// A quiet tone with a click each second: raised to -14 LUFS the clicks pass the ceiling, so the
// limiter must catch them (briefly enough that the loudness stays on target).
class DawEngineLoudnessExportTest : public DawEngineExportTest
{
protected:
    void SetUp() override
    {
        const auto file = temp.file ("media/clicks.wav");
        // The output stream does not create missing folders, so the folder has to exist before the
        // file is opened.
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream passed to it. At 32 bits JUCE writes float
        // samples, so the signal is stored without rounding to integers.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 32, {}, 0));
        juce::AudioBuffer<float> buffer (2, (int) (4 * fileRate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            auto v = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / fileRate);
            // Three samples at 0.45, about -6.9 dBFS, stand some 13 dB above the tone's peak of
            // 0.1. They set the peak but add little to the loudness.
            if (i % 48000 < 3)
                v = 0.45f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // Destroying the writer completes the WAV header and closes the file, which has to happen
        // before the clip below uses it.
        writer.reset();
        auto* track = daw->addTrack ("clicks", nullptr, DawEngine::audio);
        audio_engine::insertWaveClip (*track, "clicks", file, { { 0.0, 4.0 }, 0.0 });
    }

    // Builds options for the whole 4 s clip with a loudness target. The float depth keeps dither
    // and integer rounding out of the measured figures.
    DawEngine::ExportMasterOptions loudness (const juce::String& name, float target, bool limit)
    {
        auto options = oneSecond (name);
        options.rangeEnd = 4.0;
        options.bitDepth = 32;
        // Mode 3 aims at integrated loudness. PeakAndRmsTargets replaces it with 1 for peak and 2
        // for RMS, and the same target field then holds a level in dB.
        options.normaliseMode = 3;
        options.normaliseTarget = target;
        options.limitTruePeak = limit;
        // The ceiling is set even when limit is false, so the test without limiting shows that the
        // switch decides and not the value.
        options.truePeakCeiling = -1.0f;
        return options;
    }
};

TEST_F (DawEngineLoudnessExportTest, IntegratedLoudnessMeetsTheTargetUnderTheCeiling)
{
    const auto options = loudness ("loud23.wav", -23.0f, true);
    ASSERT_TRUE (daw->exportMaster (options));
    auto back = readBack (juce::File (options.destinationPath));
    ASSERT_NE (back, nullptr);
    // Measures the samples read back from disk, so the writing of the file is covered along with
    // the gain.
    const auto figures = audio_engine::test::measureWithEbur128 (back->samples, back->sampleRate);
    EXPECT_NEAR (figures.integratedLufs, -23.0, 0.1);
    EXPECT_LE (figures.truePeakDb, -1.0);
}

// Limiting the clicks under the ceiling costs about 0.12 LU of loudness.
TEST_F (DawEngineLoudnessExportTest, LimitedClicksStayAtTheCeilingNearTheTarget)
{
    const auto options = loudness ("loud14.wav", -14.0f, true);
    ASSERT_TRUE (daw->exportMaster (options));
    auto back = readBack (juce::File (options.destinationPath));
    ASSERT_NE (back, nullptr);
    const auto figures = audio_engine::test::measureWithEbur128 (back->samples, back->sampleRate);
    // The 0.12 LU that limiting costs fits within 0.2 but would not fit within the 0.1 used by the
    // two neighbouring tests.
    EXPECT_NEAR (figures.integratedLufs, -14.0, 0.2);
    EXPECT_LE (figures.truePeakDb, -1.0);
}

TEST_F (DawEngineLoudnessExportTest, WithoutTheLimitTruePeaksPassTheCeiling)
{
    const auto options = loudness ("unlimited.wav", -14.0f, false);
    ASSERT_TRUE (daw->exportMaster (options));
    auto back = readBack (juce::File (options.destinationPath));
    ASSERT_NE (back, nullptr);
    const auto figures = audio_engine::test::measureWithEbur128 (back->samples, back->sampleRate);
    EXPECT_NEAR (figures.integratedLufs, -14.0, 0.1);
    // With the same target as the limited test, the clicks end more than 1 dB above the ceiling of
    // -1. Gain alone therefore cannot satisfy both, and the limiter is what keeps them down.
    EXPECT_GT (figures.truePeakDb, 0.0);
}

TEST_F (DawEngineLoudnessExportTest, PeakAndRmsTargets)
{
    auto peak = loudness ("peak.wav", -3.0f, true);
    peak.normaliseMode = 1;
    ASSERT_TRUE (daw->exportMaster (peak));
    // -3 dB is a sample peak of about 0.708 of full scale.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peakOf (juce::File (peak.destinationPath))), -3.0f, 0.01f);

    auto rms = loudness ("rms.wav", -20.0f, true);
    rms.normaliseMode = 2;
    ASSERT_TRUE (daw->exportMaster (rms));
    auto back = readBack (juce::File (rms.destinationPath));
    ASSERT_NE (back, nullptr);
    // Sums the squares over both channels in double, as a float total over this many samples would
    // lose precision.
    double sum = 0.0;
    for (int ch = 0; ch < back->numChannels; ++ch)
        for (int i = 0; i < back->samples.getNumSamples(); ++i)
            sum += (double) back->samples.getSample (ch, i) * back->samples.getSample (ch, i);
    // Ten times the log of the mean square equals twenty times the log of the RMS, so -20 dB is a
    // mean square of 0.01.
    EXPECT_NEAR (10.0 * std::log10 (sum / (back->numChannels * back->samples.getNumSamples())), -20.0, 0.05);
}

TEST_F (DawEngineExportTest, MetadataIsTrimmedAndReadsBack)
{
    addSineTrack ("tone", 0.0, 1.0, 0.5f);
    // Exports with one padded title, one artist of blanks only and one plain album. The title must
    // come back without its outer blanks, and the artist must leave no tag at all.
    auto withTags = [&] (const juce::String& name, int format) {
        auto options = oneSecond (name);
        options.format = format;
        options.title = "  Night Drive ";
        options.artist = "   ";
        options.album = "Roads";
        EXPECT_TRUE (daw->exportMaster (options));
        return temp.file ("out/" + name);
    };

    auto wav = readBack (withTags ("tags.wav", 0));
    ASSERT_NE (wav, nullptr);
    // WAV keeps its tags in a RIFF INFO list: INAM is the title, IPRD the album, ISFT the software
    // and IART the artist.
    EXPECT_EQ (wav->metadata["INAM"], "Night Drive");
    EXPECT_EQ (wav->metadata["IPRD"], "Roads");
    EXPECT_EQ (wav->metadata["ISFT"], "Tolvan");
    EXPECT_FALSE (wav->metadata.containsKey ("IART"));

    for (auto [name, format] : { std::pair { "tags.ogg", 3 }, std::pair { "tags.opus", 4 } })
    {
        SCOPED_TRACE (name);
        auto back = readBack (withTags (name, format));
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->metadata["id3title"], "Night Drive");
        EXPECT_EQ (back->metadata["id3album"], "Roads");
        EXPECT_EQ (back->metadata["encoder"], "Tolvan");
        EXPECT_FALSE (back->metadata.containsKey ("id3artist"));
    }

    // FLAC tags are read with FlacTags here, not through the metadata of readBack.
    const auto flacTags = audio_engine::FlacTags::read (withTags ("tags.flac", 2));
    EXPECT_EQ (flacTags["id3title"], "Night Drive");
    EXPECT_EQ (flacTags["encoder"], "Tolvan");
}

TEST_F (DawEngineExportTest, AFailedExportLeavesTheOldFileAndASuccessReplacesIt)
{
    const auto target = temp.file ("out/keep.wav");
    target.getParentDirectory().createDirectory();
    // Plain text stands in for an earlier export, so any write to the target shows up as a changed
    // string.
    ASSERT_TRUE (target.replaceWithText ("previous mix"));

    // No tracks at all: nothing to render.
    ASSERT_FALSE (daw->exportMaster (oneSecond ("keep.wav")));
    EXPECT_EQ (lastLogLine(), "Master export failed for: " + target.getFullPathName());
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    // The old text is intact only if the failed export neither truncated nor removed the target.
    EXPECT_EQ (target.loadFileAsString(), "previous mix");

    // The track is added only now, because the failure above depends on a project without tracks.
    addSineTrack ("tone", 0.0, 1.0, 0.5f);
    ASSERT_TRUE (daw->exportMaster (oneSecond ("keep.wav")));
    EXPECT_NE (readBack (target), nullptr);
    EXPECT_EQ (audio_engine::test::allFilesIn (target.getParentDirectory()).size(), 1) << "no temporary file left";
}

TEST_F (DawEngineExportTest, ExportMasterToFileUsesTheDeviceRateAndClampsTheDepth)
{
    addSineTrack ("tone", 0.0, 1.0, 0.5f);
    const auto target = temp.file ("out/console.wav");
    ASSERT_TRUE (daw->exportMasterToFile (target.getFullPathName(), 40));
    // A depth of 40 is clamped to 32-bit float, and the rate is the device's 44100 instead of the
    // 48000 that exportMaster uses by default.
    EXPECT_EQ (lastLogLine(), "Exported master (WAV @ 44100 Hz, 32-bit float, Stereo) -> " + target.getFullPathName());

    ASSERT_TRUE (daw->exportMasterToFile (target.getFullPathName(), 8));
    // Here 8 becomes 16, whereas exportMaster turns a requested 8 into 24. This export also
    // replaces the file of the first one.
    EXPECT_EQ (lastLogLine(), "Exported master (WAV @ 44100 Hz, 16-bit, Dither, Stereo) -> " + target.getFullPathName());
    auto back = readBack (target);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->bitsPerSample, 16);
    // The whole project is written. Its clip ends at 1 s, but the minimum of 4 s applies, which
    // gives 176400 samples.
    EXPECT_EQ (back->samples.getNumSamples(), 4 * 44100);
}

TEST_F (DawEngineExportTest, NothingHappensWithoutAnEdit)
{
    daw->edit.reset();
    // Cleared after the edit is gone, so messages logged while it was torn down do not count.
    ActivityLog::getInstance().clear();
    EXPECT_FALSE (daw->exportMaster (oneSecond ("none.wav")));
    // Without an edit the export returns false silently, with no warning or error in the log.
    EXPECT_TRUE (ActivityLog::getInstance().getEntries().empty());
    EXPECT_FALSE (temp.file ("out/none.wav").exists());
}
} // namespace
} // namespace tolvan::test
