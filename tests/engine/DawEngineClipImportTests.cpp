/*
 * Exercises how audio and MIDI files get into a project: directly through conformAudioFile, and
 * through the daw facade that conforms or copies a file, places a clip and logs the outcome. Most
 * tests synthesise their own media, run one operation, then check the resulting file, the clip and
 * the newest log line together. Later tests cover what is done with a clip once it exists:
 * detecting its tempo, storing it per source file, and moving the clip so its first downbeat meets
 * a bar. ActivityLog is a singleton read by its last entries, so a test that expects silence
 * clears it or writes a marker first.
 */
#include "tests/engine/DawEngineClipTestSupport.h"

#include "analysis/ClipTempoKeys.h"
#include "engine/AudioConform.h"
#include "platform/Platform.h"

namespace tolvan::test
{
namespace
{
using namespace audio_engine;

// Adds a format manager to the clip fixture. The basic formats are registered in the constructor
// because conformAudioFile gets its decoders from the manager it is handed, and an empty manager
// could open nothing.
class ImportTest : public ClipEditTest
{
protected:
    juce::AudioFormatManager formats;
    ImportTest() { formats.registerBasicFormats(); }

    // Counts sign changes between neighbouring samples of channel 0, which gives two per cycle of
    // a sine and so measures pitch without an FFT. The loop starts at from + 1 because each step
    // looks back one sample; `to` is exclusive and must not exceed the buffer length. A sample of
    // exactly zero counts as positive, so the run -0.1, 0.0, 0.1 is one crossing, not two.
    static int zeroCrossings (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        int n = 0;
        for (int i = from + 1; i < to; ++i)
            n += (audio.getSample (0, i - 1) < 0.0f) != (audio.getSample (0, i) < 0.0f);
        return n;
    }
};

struct ConformCase
{
    double sourceRate;
};

// The parameter is the source file's rate in Hz. Against a 48000 Hz target, 44100 exercises
// resampling up and 96000 resampling down.
class ConformRateTest : public ImportTest, public ::testing::WithParamInterface<double>
{
};

TEST_P (ConformRateTest, LengthIsExactAndASineKeepsItsPitch)
{
    const auto sourceRate = GetParam();
    const auto source = writeSine (media ("tone.wav"), sourceRate, 2.0, 1000.0, 0.5f, 1);
    const auto result = conformAudioFile (formats, source, temp.file ("conformed"), 48000.0);
    ASSERT_EQ (result.status, ConformResult::Status::conformed);
    EXPECT_EQ (result.file.getFileName(), "tone_48000Hz_32f.wav");

    double rate = 0;
    const auto audio = readAll (result.file, &rate);
    EXPECT_EQ (rate, 48000.0);
    // Two seconds at 48000 Hz must be exactly 96000 frames, whichever rate the source had; a
    // resampler that drops or adds a frame for its filter delay fails here.
    EXPECT_EQ (audio.getNumSamples(), 96000);
    EXPECT_NEAR (zeroCrossings (audio, 24000, 72000), 2000, 2);   // 1 s of 1 kHz
    // The level is read over one second starting half a second in, away from both ends of the
    // file, where a resampling filter has only part of its input to work on.
    EXPECT_NEAR (audio.getMagnitude (0, 24000, 48000), 0.5f, 0.01f);
    EXPECT_EQ (temp.file ("conformed").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);   // no temporary left
}

INSTANTIATE_TEST_SUITE_P (Rates, ConformRateTest, ::testing::Values (44100.0, 96000.0));

// A quit request (a signal, or the window's close button seen by the probe) stops a conform, same rate
// or resampled, leaves no file behind, and the import ends instead of falling back to the source.
TEST_P (ConformRateTest, AQuitRequestStopsTheConformAndLeavesNothing)
{
    const auto source = writeSine (media ("long.wav"), GetParam(), 4.0, 1000.0, 0.5f, 2);
    const auto folder = temp.file ("conformed");
    // The probe is global state, not tied to one conform. It has to be cleared again before the
    // last conform of this test, which would otherwise be cancelled as well, and so would conforms
    // in later tests.
    tolvan::platform::setQuitRequestProbe ([] { return true; });
    // The target depends on the parameter so that both paths are cancelled: the 44100 Hz source
    // keeps its rate, while the 96000 Hz source is resampled to 48000 Hz.
    const auto result = conformAudioFile (formats, source, folder, GetParam() == 44100.0 ? 44100.0 : 48000.0);
    tolvan::platform::setQuitRequestProbe ({});

    EXPECT_EQ (result.status, ConformResult::Status::writeFailed);
    EXPECT_EQ (result.reason, "cancelled: the program is quitting");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Once the request is gone, conforms run again.
    EXPECT_EQ (conformAudioFile (formats, source, folder, 48000.0).status, ConformResult::Status::conformed);
}

// A file already in the project's form (32-bit float WAV at the project's rate) is copied into the project
// byte for byte, extra chunks and all, instead of being decoded and written again; the clip plays the copy.
TEST_F (ImportTest, AFileInTheProjectsFormIsCopiedByteForByte)
{
    // The project rate must equal the source's 48000 Hz; at another rate the file would need
    // resampling and could not be copied as it is.
    ASSERT_TRUE (daw->setSampleRate (48000.0));
    auto* track = audioTrack();
    const auto source = writeSine (media ("stem one.wav"), 48000.0, 3.0, 440.0, 0.5f, 2);
    // The chunk is a four-byte id, the little-endian length 4 and four bytes of payload, 12 bytes
    // in all. The size is passed explicitly because the literal contains zero bytes, at which a
    // string length would stop.
    ASSERT_TRUE (source.appendData ("junk\x04\0\0\0abcd", 12)); // a chunk after the data that a decoder would drop

    ASSERT_TRUE (daw->importFileToTrack (source, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
    const auto folder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples);
    const auto copy = folder.getChildFile ("stem_one_48000Hz_32f.wav");
    ASSERT_TRUE (copy.existsAsFile());
    juce::MemoryBlock copied, original;
    copy.loadFileAsData (copied);
    source.loadFileAsData (original);
    // Comparing whole files also covers the header and the added chunk, which a comparison of
    // decoded samples would miss.
    EXPECT_TRUE (copied == original);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left

    auto* clip = dynamic_cast<WaveAudioClip*> (track->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getCurrentSourceFile(), copy);
    EXPECT_NEAR (clip->getPosition().getLength(), 3.0, 1e-9);
}

// A tone above the new Nyquist frequency must vanish instead of folding down into the audible band.
TEST_F (ImportTest, ConformingDownFiltersWhatTheNewRateCannotHold)
{
    const double rate = 96000.0;
    juce::AudioBuffer<float> sweep (1, (int) rate * 2);
    double phase = 0;
    for (int i = 0; i < sweep.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        // The phase is summed step by step because the frequency changes. Computing sin (2 pi * hz
        // * t) instead would sweep twice as fast and end at 24.5 + 31 = 55.5 kHz, beyond the 48
        // kHz that this 96 kHz source can hold, so the source itself would contain folded tones.
        const auto hz = 24500.0 + 15500.0 * t / 2.0;   // 24.5 -> 40 kHz, all above the new Nyquist frequency
        phase += 2.0 * juce::MathConstants<double>::pi * hz / rate;
        // Raised-cosine fades: a fade with a kink would itself put sidebands of the tone below 24 kHz
        // (about -87 dB here), which the conform rightly keeps.
        const auto ramp = juce::jmin (1.0, juce::jmin (t, 2.0 - t) / 0.1);
        // The ramp runs from 0 to 1 over the first 0.1 s and back over the last, and the cosine
        // rounds off both of its corners. At t = 0.025 s the ramp is 0.25 and the gain about 0.15;
        // at t = 0.05 s both are 0.5.
        const auto edge = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * ramp);
        sweep.setSample (0, i, (float) (0.5 * std::sin (phase) * edge));
    }
    writeBuffer (media ("sweep.wav"), sweep, rate);
    const auto result = conformAudioFile (formats, media ("sweep.wav"), temp.file ("c"), 48000.0);
    ASSERT_EQ (result.status, ConformResult::Status::conformed);
    const auto audio = readAll (result.file);
    // The whole file is measured, ends included, since nothing of the sweep should survive. The
    // tone peaks at 0.5, about -6 dB, so the limit asks for roughly 84 dB of rejection. The -200
    // is the value reported for pure silence, low enough to pass.
    EXPECT_LT (juce::Decibels::gainToDecibels (audio.getMagnitude (0, 0, audio.getNumSamples()), -200.0f), -90.0f);
}

// Up from 44.1 kHz, a sweep to 20 kHz leaves no images above the old Nyquist frequency.
TEST_F (ImportTest, ConformingUpLeavesNoImages)
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> sweep (1, (int) rate * 2);
    double phase = 0;
    for (int i = 0; i < sweep.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        // The sweep rises linearly from 20 Hz to 20 kHz over the two seconds, again through an
        // accumulated phase so that the momentary frequency is the one written here.
        phase += 2.0 * juce::MathConstants<double>::pi * (20.0 + 19980.0 * t / 2.0) / rate;
        const auto edge = juce::jmin (1.0, juce::jmin (t, 2.0 - t) / 0.1);
        sweep.setSample (0, i, (float) (0.5 * std::sin (phase) * edge));
    }
    writeBuffer (media ("up.wav"), sweep, rate);
    const auto result = conformAudioFile (formats, media ("up.wav"), temp.file ("c"), 48000.0);
    const auto audio = readAll (result.file);

    constexpr int order = 14, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::blackmanHarris);
    float worstImage = 0.0f, loudest = 0.0f;
    // Blocks of 16384 samples overlap by half, so a short burst that the window fades out at the
    // edge of one block falls near the middle of a neighbouring one. A remainder shorter than a
    // block is not examined.
    for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
    {
        // The transform works in place and needs room for twice its size, although only the first
        // `size` values are input. Afterwards the magnitudes are at the front, one per bin, each
        // bin 48000 / 16384 = 2.93 Hz wide.
        std::vector<float> data (2 * size, 0.0f);
        std::copy_n (audio.getReadPointer (0, start), size, data.begin());
        window.multiplyWithWindowingTable (data.data(), size);
        fft.performFrequencyOnlyForwardTransform (data.data());
        for (int bin = 1; bin < size / 2; ++bin)
        {
            const auto hz = bin * 48000.0 / size;
            loudest = juce::jmax (loudest, data[(size_t) bin]);
            // The old Nyquist frequency is 22050 Hz; the extra 450 Hz keep the edge of that band
            // out of the measurement. An unfiltered image of f lies at 44100 - f and folds at the
            // new rate: 20000 Hz gives 24100 Hz, heard at 23900 Hz. So the top of the sweep, from
            // about 18600 Hz, is what would show up here.
            if (hz > 22500.0)
                worstImage = juce::jmax (worstImage, data[(size_t) bin]);
        }
    }
    // Taking the ratio to the loudest bin cancels the scaling of the FFT and the window, so the
    // limit is in dB below the sweep itself.
    EXPECT_LT (juce::Decibels::gainToDecibels (worstImage / loudest, -200.0f), -90.0f);
}

TEST_F (ImportTest, ConformedFileNamesAndTheFacadeRules)
{
    struct Case
    {
        juce::String given, expected;
    };
    const auto folder = temp.file ("names");
    folder.createDirectory();
    // The space, colon and asterisk each become one underscore, hence the double one after "Song".
    // Dots inside the name stay and only the last extension goes: "a.b.flac" keeps "a.b".
    for (const auto& c : { Case { "My Song: take*1.wav", "My_Song__take_1_48000Hz_32f.wav" }, Case { "a.b.flac", "a.b_48000Hz_32f.wav" } })
        EXPECT_EQ (chooseConformedFile (juce::File ("/x/" + c.given), folder, 48000.0).getFileName(), c.expected);
    // An empty file is enough to occupy the name. The counter then goes after the rate and format
    // suffix, not after the original name.
    folder.getChildFile ("a_48000Hz_32f.wav").create();
    EXPECT_EQ (chooseConformedFile (juce::File ("/x/a.wav"), folder, 48000.0).getFileName(), "a_48000Hz_32f_1.wav");

    // The facade conforms to the project rate (44.1 kHz without a device).
    auto* track = audioTrack();
    const auto source = writeSine (media ("Kick Loop.wav"), 48000, 1.0, 100.0);
    ASSERT_TRUE (daw->importFileToTrack (source, *track, 2.0, DawEngine::ProjectSubfolder::importedSamples, false));
    // Importing the same source twice does not reuse the first copy: each clip gets its own file,
    // the second with the suffix _1.
    ASSERT_TRUE (daw->importFileToTrack (source, *track, 4.0, DawEngine::ProjectSubfolder::importedSamples, false));
    auto* first = dynamic_cast<WaveAudioClip*> (track->getClips()[0].get());
    auto* second = dynamic_cast<WaveAudioClip*> (track->getClips()[1].get());
    EXPECT_EQ (first->getName(), "Kick Loop");
    EXPECT_EQ (first->getCurrentSourceFile().getFileName(), "Kick_Loop_44100Hz_32f.wav");
    EXPECT_EQ (second->getCurrentSourceFile().getFileName(), "Kick_Loop_44100Hz_32f_1.wav");
    EXPECT_NEAR (first->getPosition().getStart(), 2.0, 1e-9);
    EXPECT_NEAR (first->getPosition().getLength(), 1.0, 1e-4);
    EXPECT_EQ (first->getTimeStretchMode(), 0);
    EXPECT_FALSE (first->getAutoTempo());
    EXPECT_TRUE (source.existsAsFile());

    // Already conformed inside the folder: used as it is, nothing deleted.
    ActivityLog::getInstance().clear();
    // The file is passed back in with the delete flag set, which is the risky combination: source
    // and result are the same file, so deleting the source would remove the media the first clip
    // plays.
    const auto inside = first->getCurrentSourceFile();
    EXPECT_EQ (daw->conformToProjectSampleRate (inside, DawEngine::ProjectSubfolder::importedSamples, true), inside);
    EXPECT_TRUE (inside.existsAsFile());
    // The plain name and _1 are already taken in the folder, so _2 is the name another conform
    // would have chosen.
    EXPECT_FALSE (logContains ("Conformed 'Kick_Loop_44100Hz_32f.wav' -> Imported Samples/Kick_Loop_44100Hz_32f_2.wav"));
    EXPECT_TRUE (ActivityLog::getInstance().getEntries().empty());
}

TEST_F (ImportTest, ImportRefusals)
{
    registerStandInInstrument();
    auto* audio = audioTrack();
    auto* midi = midiTrack();
    media ("folder.wav").createDirectory();
    // Three ways of not being a file: a path that was never created, a directory with an audio
    // extension, and a default File, whose path is empty so that the message ends after the colon.
    for (const auto& missing : { media ("none.wav"), media ("folder.wav"), juce::File() })
    {
        EXPECT_FALSE (daw->importFileToTrack (missing, *audio, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
        EXPECT_EQ (lastLogLine(), "File does not exist on disk: " + missing.getFullPathName());
        EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
        EXPECT_EQ (daw->conformToProjectSampleRate (missing, DawEngine::ProjectSubfolder::importedSamples, false), juce::File());
    }

    // The upper-case extension must still count as audio. Reaching the track type message proves
    // it, since a file of an unknown type, such as the text file below, is refused without a log
    // line.
    const auto wav = writeSine (media ("x.WAV"), 44100, 0.5, 440);
    EXPECT_FALSE (daw->importFileToTrack (wav, *midi, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_EQ (lastLogLine(), "Blocked: Audio clips cannot be placed on MIDI or Aux tracks ('" + midi->getName() + "').");

    media ("notes.txt").replaceWithText ("x");
    ActivityLog::getInstance().clear();
    EXPECT_FALSE (daw->importFileToTrack (media ("notes.txt"), *audio, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_TRUE (ActivityLog::getInstance().getEntries().empty());

    EXPECT_EQ (daw->createMidiClip (*audio, { 0.0, 1.0 }, "X"), nullptr);
    EXPECT_EQ (lastLogLine(), "Blocked: MIDI clips can only be created on MIDI tracks.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);

    // The content is not MIDI at all, yet the audio track is refused for its type. The track is
    // therefore checked before the file is parsed, and only the attempt on the MIDI track reports
    // a parse error.
    media ("tune.mid").replaceWithText ("x");
    EXPECT_FALSE (daw->importFileToTrack (media ("tune.mid"), *audio, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_EQ (lastLogLine(), "Blocked: MIDI clips cannot be placed on Audio or Aux tracks ('" + audio->getName() + "').");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);

    // Not a standard MIDI file: refused by the name the caller gave.
    EXPECT_FALSE (daw->importFileToTrack (media ("tune.mid"), *midi, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_EQ (lastLogLine(), "Could not parse MIDI file: tune.mid");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_EQ (audio->getClips().size() + midi->getClips().size(), 0);
}

TEST_F (ImportTest, CreatedMidiClipIsNamedPlacedAndLogged)
{
    registerStandInInstrument();
    auto* track = midiTrack ("Keys");
    // The range is start and end, not start and length: this clip lasts 4, from 2 to 6.
    auto* clip = daw->createMidiClip (*track, { 2.0, 6.0 }, "Sketch");
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), "Sketch");
    EXPECT_NEAR (clip->getPosition().getStart(), 2.0, 1e-9);
    EXPECT_NEAR (clip->getPosition().getEnd(), 6.0, 1e-9);
    EXPECT_EQ (track->getClips().size(), 1);
    EXPECT_EQ (lastLogLine(), "Created MIDI clip 'Sketch' on " + track->getName());
    EXPECT_EQ (lastLogLevel(), ActivityLog::Info);
}

// Undecodable audio is reported by the conform and again as unusable; the file stays and no clip is made.
TEST_F (ImportTest, UndecodableAudioIsReportedAndMakesNoClip)
{
    auto* track = audioTrack();
    media ("bad.wav").getParentDirectory().createDirectory();
    media ("bad.wav").replaceWithText ("not audio");
    // The delete flag is set on purpose: a source whose conform failed has no replacement and must
    // survive.
    EXPECT_FALSE (daw->importFileToTrack (media ("bad.wav"), *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, true));
    const auto entries = ActivityLog::getInstance().getEntries();
    // This has to be an ASSERT, because size() - 2 is unsigned and would wrap to a huge index with
    // fewer than two entries. The entries are read from the end, as earlier lines may be in the
    // log.
    ASSERT_GE (entries.size(), 2u);
    EXPECT_EQ (entries[entries.size() - 2].message, "Could not decode audio file: bad.wav");
    EXPECT_EQ (entries[entries.size() - 2].level, ActivityLog::Error);
    EXPECT_EQ (entries.back().message, "Invalid audio file: bad.wav");
    EXPECT_EQ (entries.back().level, ActivityLog::Error);
    EXPECT_TRUE (media ("bad.wav").existsAsFile());
    EXPECT_EQ (track->getClips().size(), 0);
}

// The conform runs at the device's rate. Only a file that was replaced by a new copy may be deleted;
// a file that is already right inside the folder is used where it lies.
TEST_F (ImportTest, AudioImportConformsAtTheDeviceRateAndDeletesOnlyAReplacedSource)
{
    ASSERT_TRUE (daw->setSampleRate (48000.0));
    auto* track = audioTrack();
    const auto folder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples);

    // 22050 frames at 44100 Hz are 0.5 s, the same length as the sine files, so one expected clip
    // length serves each case below.
    juce::AudioBuffer<float> tone (2, 22050);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.4f * (float) std::sin (0.05 * i));
    writeBuffer (media ("Take 1.wav"), tone, 44100.0, 16);
    const auto ready = writeSine (folder.getChildFile ("ready.wav"), 48000, 0.5, 440);
    writeSine (media ("ready.wav"), 48000, 0.5, 440);
    juce::AiffAudioFormat aiff;
    {
        // The writer owns the stream, and the inner scope destroys both before the import. Until
        // then the header may lack its final sizes and data may still be buffered.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            aiff.createWriterFor (new juce::FileOutputStream (media ("Loud.AIFF")), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    struct Case
    {
        juce::File given;
        bool deleteSource;
        juce::String mediaName;
        bool conformed, sourceKept;
    };
    // In the second row deletion is requested but the source stays, because it already lies in the
    // folder and is used directly. The third row is the same kind of file from outside: it needs a
    // copy, under the name with the rate suffix.
    const Case cases[] = {
        { media ("Take 1.wav"), true, "Take_1_48000Hz_32f.wav", true, false },
        { ready, true, "ready.wav", false, true },
        { media ("ready.wav"), false, "ready_48000Hz_32f.wav", true, true },
        { media ("Loud.AIFF"), false, "Loud_48000Hz_32f.wav", true, true },
    };
    double start = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given.getFileName());
        ActivityLog::getInstance().clear();
        // Files pile up in the folder from case to case, with ready.wav there from the start, so
        // each case is judged by the change in the count and not by a total.
        const auto filesBefore = folder.getNumberOfChildFiles (juce::File::findFiles);
        ASSERT_TRUE (daw->importFileToTrack (c.given, *track, start, DawEngine::ProjectSubfolder::importedSamples, c.deleteSource));
        auto* clip = dynamic_cast<WaveAudioClip*> (track->getClips().getLast().get());
        ASSERT_NE (clip, nullptr);
        const auto used = clip->getCurrentSourceFile();
        EXPECT_EQ (used.getFileName(), c.mediaName);
        EXPECT_EQ (used.getParentDirectory(), folder);
        EXPECT_EQ (clip->getName(), c.given.getFileNameWithoutExtension());
        EXPECT_NEAR (clip->getPosition().getStart(), start, 1e-9);
        EXPECT_NEAR (clip->getPosition().getLength(), 0.5, 1e-4);
        EXPECT_EQ (c.given.existsAsFile(), c.sourceKept);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), filesBefore + (c.conformed ? 1 : 0));
        EXPECT_EQ (logContains ("Conformed '" + c.given.getFileName() + "' -> Imported Samples/" + c.mediaName), c.conformed);
        EXPECT_TRUE (logContains ("Resolved clip source: " + used.getFullPathName() + " [OK]"));
        EXPECT_EQ (lastLogLine(), "Imported audio clip (No Stretch) '" + c.mediaName + "' onto " + track->getName());
        // Each clip lasts 0.5 s and the next starts 1 s later, so clips never overlap and the
        // newest is also the latest in time, as the getLast() above relies on.
        start += 1.0;
    }
}

// Notes keep their real lengths (half a beat only without a note-off), controllers stay, and a
// single-channel file keeps its channel.
TEST_F (ImportTest, MidiImportKeepsNoteLengthsControllersAndChannel)
{
    registerStandInInstrument();
    auto* track = midiTrack();
    daw->setBpm (120.0);

    juce::MidiMessageSequence sequence;
    // Time stamps are in ticks, the unit MidiFile writes. The sequence sorts events by time as
    // they are added, so they can be listed here note by note.
    auto add = [&] (juce::MidiMessage m, double ticks) { m.setTimeStamp (ticks); sequence.addEvent (m); };
    add (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    add (juce::MidiMessage::noteOff (3, 60), 960);             // 2 beats at 480 ticks a beat
    add (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 480);
    // From tick 480 to 600 is 120 ticks, or 0.25 beats at 480 ticks a beat. Were this read as a
    // new note, there would be four notes instead of three.
    add (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 0), 600);  // velocity 0 ends the note
    add (juce::MidiMessage::noteOn (3, 67, (juce::uint8) 80), 1440); // never released
    add (juce::MidiMessage::controllerEvent (3, 7, 64), 240);
    add (juce::MidiMessage::pitchWheel (3, 12000), 720);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (sequence);
    media ("song.mid").getParentDirectory().createDirectory();
    {
        // The stream must be closed before the import reads the file, which the enclosing scope
        // ensures.
        juce::FileOutputStream out (media ("song.mid"));
        ASSERT_TRUE (file.writeTo (out));
    }

    ASSERT_TRUE (daw->importFileToTrack (media ("song.mid"), *track, 1.0, DawEngine::ProjectSubfolder::importedSamples, false));
    // The second import of the same file gets its own copy, song_1.mid. Both copies go to the MIDI
    // folder, although the call names the samples folder.
    ASSERT_TRUE (daw->importFileToTrack (media ("song.mid"), *track, 9.0, DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_TRUE (daw->getProjectSubfolder (DawEngine::ProjectSubfolder::midi).getChildFile ("song_1.mid").existsAsFile());

    auto* clip = dynamic_cast<MidiClip*> (track->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), "song");
    // 4 s are 8 beats at 120 BPM. The content ends sooner, with note 67 from beat 3 to 3.5, so the
    // clip is not cut to its last note.
    EXPECT_NEAR (clip->getPosition().getLength(), 4.0, 1e-9);
    const auto notes = clip->getSequence().getNotes();
    ASSERT_EQ (notes.size(), 3);
    // Keyed by note number so that the order of the notes does not matter. A missing note would
    // read as length 0 and fail its check.
    std::map<int, double> lengths;
    for (auto* n : notes)
        lengths[n->getNoteNumber()] = n->getLengthBeats();
    EXPECT_NEAR (lengths[60], 2.0, 1e-6);
    EXPECT_NEAR (lengths[64], 0.25, 1e-6);
    EXPECT_NEAR (lengths[67], 0.5, 1e-6);
    const auto controllers = clip->getSequence().getControllerEvents();
    ASSERT_EQ (controllers.size(), 2);
    EXPECT_EQ (controllers[0]->getType(), 7);
    // Controller values are held on a 14-bit scale, so the 7-bit 64 becomes 8192. The pitch wheel
    // is 14-bit already and keeps its 12000.
    EXPECT_EQ (controllers[0]->getControllerValue(), 64 * 128);
    EXPECT_NEAR (controllers[0]->getBeatPosition(), 0.5, 1e-6);
    EXPECT_EQ (controllers[1]->getType(), MidiControllerEvent::pitchWheelType);
    EXPECT_EQ (controllers[1]->getControllerValue(), 12000);
    EXPECT_EQ (clip->getSequence().getMidiChannel(), 3);
    EXPECT_EQ (lastLogLine(), "Imported MIDI clip 'song.mid' onto " + track->getName());

    // A file already in the project's MIDI folder is read where it lies: no third copy.
    const auto midiFolder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::midi);
    ASSERT_TRUE (daw->importFileToTrack (midiFolder.getChildFile ("song.mid"), *track, 20.0, DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_EQ (midiFolder.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_EQ (track->getClips().size(), 3);
}

TEST_F (ImportTest, ClipTemposOfSameNamedFilesInDifferentFoldersStayApart)
{
    auto* track = audioTrack();
    auto* a = waveClip (*track, writeSine (temp.file ("one/loop.wav"), 44100, 1.0, 100), 0.0, 1.0);
    auto* b = waveClip (*track, writeSine (temp.file ("two/loop.wav"), 44100, 1.0, 100), 2.0, 1.0);
    daw->storeDetectedClipTempo (*a, 97.0);
    EXPECT_TRUE (daw->hasDetectedClipTempo (a));
    EXPECT_FALSE (daw->hasDetectedClipTempo (b));
    EXPECT_NE (daw->getClipTempoKey (a), daw->getClipTempoKey (b));

    // A side-car from before keyed by the bare name still answers.
    daw->clipDetectedTempos.clear();
    // The clear removed anything stored under a full key, so 128 can only come from the fallback
    // to the bare file name.
    daw->clipDetectedTempos["loop.wav"] = 128.0;
    EXPECT_EQ (daw->getDetectedClipTempo (b), 128.0);
    EXPECT_FALSE (daw->hasDetectedClipTempo (nullptr));
    EXPECT_EQ (daw->getClipTempoKey (nullptr), "");
}

TEST_F (ImportTest, AFailedDownbeatDetectionLeavesTheClipWhereItWas)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, writeSine (media ("gone.wav"), 44100, 2.0, 100), 3.0, 2.0, "Gone");
    // The file goes only after the clip has been made, so the clip is intact and it is the
    // analysis that finds nothing to read.
    media ("gone.wav").deleteFile();
    EXPECT_FALSE (daw->alignFirstDownbeat (*clip));
    EXPECT_NEAR (clip->getPosition().getStart(), 3.0, 1e-9);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_EQ (lastLogLine(), "First downbeat detection failed on 'Gone'; clip left where it was.");
}

// Kicks on the beats and softer hats on the off-beat eighths, as a drum loop at a known tempo.
static juce::AudioBuffer<float> drumLoop (double bpm, double seconds, double rate)
{
    juce::AudioBuffer<float> loop (1, (int) (seconds * rate));
    loop.clear();
    // A fixed seed gives the same hats on each run, which keeps the detected tempo repeatable.
    juce::Random noise (7);
    // Half a beat in seconds: 60 / bpm / 2, so 0.25 s at 120 BPM.
    const auto eighth = 30.0 / bpm;
    // No hit starts in the last 0.2 s, which leaves room for the 0.15 s each one lasts. Starts are
    // computed from n each time, so rounding to whole samples does not add up over the loop.
    for (int n = 0; n * eighth < seconds - 0.2; ++n)
    {
        const auto start = (int) std::lround (n * eighth * rate);
        const bool kick = n % 2 == 0;
        for (int i = 0; i < (int) (0.15 * rate) && start + i < loop.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            const auto value = kick ? 0.8 * std::exp (-t * 30.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                    : 0.3 * std::exp (-t * 80.0) * (noise.nextFloat() * 2.0 - 1.0);
            // Samples are added, not set, so that hits mix where they overlap. That happens only
            // above 200 BPM, where an eighth is shorter than 0.15 s.
            loop.addSample (0, start + i, (float) value);
        }
    }
    return loop;
}

// Drum loops after a lead-in of silence: the first kick is the first downbeat.
class AlignTest : public ImportTest
{
protected:
    // Writes `leadIn` seconds of silence followed by 8 s of drums. The file lasts 8 + leadIn
    // seconds, which callers need for the clip length, and the first kick lies exactly at leadIn.
    juce::File loopAfterSilence (const juce::String& name, double bpm, double leadIn)
    {
        constexpr double rate = 44100.0;
        const auto loop = drumLoop (bpm, 8.0, rate);
        const auto leadFrames = (int) std::lround (leadIn * rate);
        juce::AudioBuffer<float> audio (1, leadFrames + loop.getNumSamples());
        // A new AudioBuffer holds undefined samples; without the clear the lead-in could be noise
        // and the first kick no longer the first sound.
        audio.clear();
        audio.copyFrom (0, leadFrames, loop, 0, 0, loop.getNumSamples());
        writeBuffer (media (name), audio, rate);
        return media (name);
    }
};

// The clip is placed from the timeline's start so that its downbeat falls on the next multiple of
// 8 bars, whatever its old start; a clip tempo, when detected, sets the bar.
TEST_F (AlignTest, FirstDownbeatLandsOnTheNextEighthBar)
{
    daw->setBpm (120.0);   // 2 s bars
    struct Case
    {
        double bpm, leadIn;
        bool clipTempo;
        double startSeconds;
        juce::String log;
    };
    // Start is (target bar - downbeat bar) * bar length. With 2 s bars, a kick at 2.5 s is bar
    // 1.25, the next multiple of 8 is bar 8, and the clip starts at 6.75 * 2 = 13.5 s. At 18 s it
    // is bar 9, so bar 16 and 7 * 2 = 14 s. With a clip tempo of 60 the bars last 4 s: 5 s is
    // again bar 1.25, but the start is 6.75 * 4 = 27 s. A downbeat already on a multiple, as at 0,
    // stays there.
    const Case cases[] = {
        { 120.0, 2.5, false, 13.5, "@ 120.00 BPM: downbeat at bar 1.25 -> aligned to bar 8 (clip starts at bar 6.75, untrimmed)" },
        { 120.0, 18.0, false, 14.0, "@ 120.00 BPM: downbeat at bar 9.00 -> aligned to bar 16 (clip starts at bar 7.00, untrimmed)" },
        { 60.0, 5.0, true, 27.0, "@ 60.00 BPM: downbeat at bar 1.25 -> aligned to bar 8 (clip starts at bar 6.75, untrimmed)" },
        { 120.0, 0.0, false, 0.0, "@ 120.00 BPM: downbeat at bar 0.00 -> aligned to bar 0 (clip starts at bar 0.00, untrimmed)" },
    };
    auto* track = audioTrack();
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.log);
        const auto name = "loop" + juce::String (n++) + ".wav";
        // n has already been increased, so the clips begin at 80, 120, 160 and 200 s. These starts
        // are far from the expected ones and must not influence them.
        auto* clip = waveClip (*track, loopAfterSilence (name, c.bpm, c.leadIn), 40.0 + 40.0 * n, 8.0 + c.leadIn, "Loop");
        // Switched on first so that the check below shows the alignment turning it off; a clip
        // that followed the tempo could change length and move its downbeat off the bar.
        clip->setAutoTempo (true);
        if (c.clipTempo)
            daw->storeDetectedClipTempo (*clip, c.bpm);

        ASSERT_TRUE (daw->alignFirstDownbeat (*clip));
        EXPECT_NEAR (clip->getPosition().getStart(), c.startSeconds, 0.01);
        EXPECT_NEAR (clip->getPosition().getLength(), 8.0 + c.leadIn, 1e-9);
        EXPECT_FALSE (clip->getAutoTempo());
        EXPECT_EQ (clip->getTimeStretchMode(), 0);
        EXPECT_EQ (lastLogLine(), "Auto First Downbeat Alignment on 'Loop' " + c.log);
        EXPECT_EQ (lastLogLevel(), ActivityLog::Info);
    }
}

TEST_F (AlignTest, ImportWithAutoAlignmentPlacesTheDownbeatOnABar)
{
    daw->setBpm (120.0);
    // With this flag the import goes on to align the new clip. The requested start of 3 s gives
    // way to 13.5 s, the same result as the first case above, and the alignment line is logged
    // after the import's own.
    daw->autoDownbeatAlign = true;
    auto* track = audioTrack();
    ASSERT_TRUE (daw->importFileToTrack (loopAfterSilence ("intro.wav", 120.0, 2.5), *track, 3.0,
                                         DawEngine::ProjectSubfolder::importedSamples, false));
    EXPECT_NEAR (track->getClips()[0]->getPosition().getStart(), 13.5, 0.01);
    EXPECT_TRUE (lastLogLine().startsWith ("Auto First Downbeat Alignment on 'intro' @ 120.00 BPM"));
}

// A stored clip tempo of 0 makes no bar to align to: the clip stays where it is.
TEST_F (AlignTest, AClipTempoOfZeroAlignsNothing)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, loopAfterSilence ("z.wav", 120.0, 2.5), 3.0, 10.5);
    // A stored 0 is taken as the clip's tempo; it does not count as missing, which would fall back
    // to the project's tempo and move the clip.
    daw->storeDetectedClipTempo (*clip, 0.0);
    EXPECT_FALSE (daw->alignFirstDownbeat (*clip));
    EXPECT_EQ (clip->getPosition().getStart(), 3.0);
}

TEST_F (ImportTest, DetectedClipTempoIsStoredForTheSourceAndLogged)
{
    auto* track = audioTrack();
    writeBuffer (media ("loop.wav"), drumLoop (128.0, 12.0, 44100.0), 44100.0);
    auto* clip = waveClip (*track, media ("loop.wav"), 0.0, 12.0, "Loop");

    const auto bpm = daw->detectClipTempo (*clip);
    EXPECT_NEAR (bpm, 128.0, 0.15);
    EXPECT_EQ (daw->getDetectedClipTempo (clip), bpm);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Info);
    EXPECT_EQ (lastLogLine(), "Detected tempo for 'Loop': " + juce::String (bpm, 2) + " BPM (saved with project)");

    // Another clip of the same file shares the tempo; a new detection overwrites it.
    auto* copy = waveClip (*track, media ("loop.wav"), 20.0, 12.0, "Copy");
    EXPECT_EQ (daw->getDetectedClipTempo (copy), bpm);
    media ("loop.wav").deleteFile();
    // The new loop takes the same path, so both clips still refer to it. Detecting through the
    // second clip therefore changes what the first one reports, and the map keeps a single entry.
    writeBuffer (media ("loop.wav"), drumLoop (96.0, 12.0, 44100.0), 44100.0);
    const auto slower = daw->detectClipTempo (*copy);
    EXPECT_NEAR (slower, 96.0, 0.15);
    EXPECT_EQ (daw->getDetectedClipTempo (clip), slower);
    EXPECT_EQ (daw->clipDetectedTempos.size(), 1u);
}

TEST_F (ImportTest, ClipTempoDetectionThatFindsNothingStoresNothing)
{
    auto* track = audioTrack();
    juce::AudioBuffer<float> silence (1, 44100 * 4);
    silence.clear();
    writeBuffer (media ("quiet.wav"), silence, 44100.0);
    auto* quiet = waveClip (*track, media ("quiet.wav"), 0.0, 4.0, "Quiet");
    auto* gone = waveClip (*track, writeSine (media ("gone.wav"), 44100, 2.0, 100), 5.0, 2.0, "Gone");
    media ("gone.wav").deleteFile();

    // Both detections return 0, so only the log tells silence from a failed read. The marker makes
    // "nothing logged" visible as the last line staying the same.
    ActivityLog::getInstance().info ("Test", "marker");
    EXPECT_EQ (daw->detectClipTempo (*quiet), 0.0);
    EXPECT_EQ (lastLogLine(), "marker");   // silence is no failure: nothing logged
    EXPECT_EQ (daw->detectClipTempo (*gone), 0.0);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_EQ (lastLogLine(), "Tempo detection failed: could not analyze 'Gone'");
    EXPECT_TRUE (daw->clipDetectedTempos.empty());
}
} // namespace
} // namespace tolvan::test
