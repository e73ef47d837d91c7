/*
 * Plays a file of known noise into a dummy audio device, records it, and compares the resulting
 * clips and files with that noise. The RecordingTest constructor writes the file and opens the
 * device. A test then arms a track, starts with toggleRecording, runs blocks by hand with
 * processBlocks and usually stops with toggleRecording again. Because blocks run only on request,
 * their count fixes both the length of a take and its place in the noise, so samples can be
 * compared exactly. The MIDI test uses the same clock and sends its messages between blocks.
 */
#include "DawEngineInputsTestSupport.h"
#include "tests/audio_engine/LatencyTestSupport.h"
#include "tests/support/AudioFileReading.h"
#include "tests/support/FileLimits.h"

#include <gtest/gtest.h>

#include <random>

namespace tolvan::test
{
namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;

// Records from a WAV file fed to the Dummy device's inputs; blocks run only when the test asks.
class RecordingTest : public DawEngineInputsTest
{
protected:
    // The order matters: the noise has to be on disk before the device is reopened with that file
    // as its input. The 4 s of noise outlast the longest take, 2 s, plus the blocks run before it.
    RecordingTest()
    {
        source = makeNoise (juce::roundToInt (4 * rate));
        inputFile = temp.file ("input.wav");
        writeWav (inputFile, source);
        auto config = manualConfig();
        config.blockSize = block;
        config.inputFile = inputFile;
        device = &reopenDummy (config);
    }

    static juce::AudioBuffer<float> makeNoise (int numSamples)
    {
        // The fixed seed gives the same noise on each run. Noise resembles itself at no other
        // offset, so peakLag finds one clear maximum, where a tone would match again after each
        // period.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, noise (random));
        return buffer;
    }

    static void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
    {
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        // The writer owns the stream only if it could be created. The unique_ptr therefore lets go
        // after the check below, and on failure still frees the stream. Float samples at 32 bits
        // allow the exact comparisons made later.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    static juce::AudioBuffer<float> readWav (const juce::File& file) { return tolvan::test::readAudioFile (file); }

    AudioTrack* armedTrack (const juce::String& name)
    {
        auto* track = daw->addTrack (name, nullptr, DawEngine::audio);
        EXPECT_TRUE (daw->assignTrackInput (track, "In 1-2"));
        daw->setTrackArmed (*track, true);
        EXPECT_TRUE (daw->isTrackArmed (*track));
        return track;
    }

    // Rounds up to whole blocks, so a take is slightly longer than asked: 2 s is 88200 samples, or
    // 344.5 blocks, which gives 345 blocks and 88320 samples. Expected lengths must be worked out
    // from the blocks.
    static int blocksFor (double seconds) { return (int) std::ceil (seconds * rate / block); }

    juce::Array<juce::File> recordings() const
    {
        return daw->getProjectSubfolder (DawEngine::ProjectSubfolder::recordings).findChildFiles (juce::File::findFiles, false, "*.wav");
    }

    // The lag in [-range, range] at which `recorded` best matches `reference` from `referenceStart`.
    static int peakLag (const juce::AudioBuffer<float>& recorded, const juce::AudioBuffer<float>& reference,
                        int referenceStart, int range)
    {
        // Leaves a margin of range samples at both ends so that i + lag stays inside the buffer.
        // With 88320 samples and a range of 64, n is at most 88192 and the highest index read is
        // 88255 + 64 = 88319.
        const auto n = juce::jmin (recorded.getNumSamples() - range, reference.getNumSamples() - referenceStart - range) - range;
        int best = 0;
        // Lower than any sum that can occur, so the first lag is always taken. With equal sums the
        // smaller lag stays.
        double bestValue = -1.0e30;
        for (int lag = -range; lag <= range; ++lag)
        {
            double sum = 0.0;
            // Correlates the first channel only. A positive result means that the recording is
            // late against the reference.
            for (int i = range; i < range + n; ++i)
                sum += (double) recorded.getSample (0, i + lag) * reference.getSample (0, referenceStart + i);
            if (sum > bestValue)
            {
                bestValue = sum;
                best = lag;
            }
        }
        return best;
    }

    TempFolder temp;
    juce::AudioBuffer<float> source;
    juce::File inputFile;
    // A plain pointer to the device that reopenDummy returned. The fixture does not own it.
    audio_engine::DummyAudioIODevice* device = nullptr;
};

TEST_F (RecordingTest, TwoSecondsOfInputBecomeAClipThatMatchesTheInput)
{
    auto* track = armedTrack ("Vox");
    device->processBlocks (10);   // the device runs before recording starts: the take starts mid-file
    // Blocks run so far times 256 give the index in source of the take's first sample. It has to
    // be read before the take's own blocks run.
    const auto inputAtStart = (int) device->getNumBlocksProcessed() * block;

    daw->toggleRecording();
    EXPECT_EQ (lastLogLine(), "Started live audio recording.");
    EXPECT_TRUE (daw->edit->getTransport().isRecording());
    const auto blocks = blocksFor (2.0);
    device->processBlocks (blocks);
    daw->toggleRecording();
    EXPECT_EQ (lastLogLine(), "Stopped recording.");
    EXPECT_FALSE (daw->edit->getTransport().isRecording());

    ASSERT_EQ (track->getClips().size(), 1);
    auto* clip = dynamic_cast<audio_engine::WaveAudioClip*> (track->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_NEAR (clip->getPosition().getStart(), 0.0, 1.0e-9);
    // 345 blocks of 256 samples last about 2.0027 s, not exactly 2.
    EXPECT_NEAR (clip->getPosition().getLength(), blocks * block / rate, 1.0e-6);
    EXPECT_FALSE (clip->getAutoTempo());   // tidied once recording ended
    EXPECT_EQ (clip->getTimeStretchMode(), 0);

    const auto file = clip->getCurrentSourceFile();
    EXPECT_EQ (file.getParentDirectory(), daw->getProjectSubfolder (DawEngine::ProjectSubfolder::recordings));
    EXPECT_TRUE (file.getFileName().startsWith ("Vox_Rec_")) << file.getFileName();
    EXPECT_EQ (file.getFileExtension(), ".wav");

    const auto recorded = readWav (file);
    ASSERT_EQ (recorded.getNumChannels(), 2);
    ASSERT_EQ (recorded.getNumSamples(), blocks * block);

    // The device reports no latency: the take lines up with the input sample for sample.
    const auto latency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    // Checked before the single samples because a shift shows up here as a number of samples,
    // while the loop below would only report a mismatch.
    EXPECT_EQ (peakLag (recorded, source, inputAtStart, 64), latency);
    // The step of 997 shares no factor with the block size of 256, so the checks fall on different
    // places within the blocks.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < recorded.getNumSamples(); i += 997)
            ASSERT_EQ (recorded.getSample (ch, i), source.getSample (ch, inputAtStart + i)) << ch << " " << i;

    // One undo step removes the take's clip.
    daw->edit->getUndoManager().undo();
    EXPECT_EQ (track->getClips().size(), 0);
}

TEST_F (RecordingTest, ATakeOnDiskStaysReadableWhileRecording)
{
    armedTrack ("Vox");
    // No block has run on the reopened device yet, so sample i of the take is compared with sample
    // i of the source.
    daw->toggleRecording();
    device->processBlocks (blocksFor (1.5));

    // The writer thread gets there on its own time; the header follows the data every half second.
    ASSERT_EQ (recordings().size(), 1);
    const auto file = recordings()[0];
    juce::AudioBuffer<float> soFar;
    // Waits for 1 s although 1.5 s were played, since the header may trail the data by up to half
    // a second. Each attempt reads the file afresh.
    EXPECT_TRUE (runUntil ([&] { soFar = readWav (file); return soFar.getNumSamples() >= (int) rate; }, 5000));
    ASSERT_EQ (soFar.getNumChannels(), 2);
    for (int i = 0; i < soFar.getNumSamples(); i += 1009)
        ASSERT_EQ (soFar.getSample (0, i), source.getSample (0, i));

    // Recording stops only here, so everything read above came from a file that was still being
    // written.
    daw->toggleRecording();
}

// The disk refuses writes in the middle of a take (here a file-size limit of a quarter second's
// worth): the clip ends where the saved audio ends, and the user is told how much was saved.
TEST_F (RecordingTest, ATakeTheDiskCutShortIsReportedAndItsClipEndsWithTheSavedAudio)
{
    auto* track = armedTrack ("Vox");
    constexpr long limitBytes = 96 * 1024;   // about 0.27 s of 32-bit stereo at 44.1 kHz
    // The lambda runs in a child process and hands back a single bool, so its checks are folded
    // into the return value instead of using EXPECT.
    const auto verdict = runUnderFileSizeLimit (limitBytes, [&]
    {
        const auto inputAtStart = (int) device->getNumBlocksProcessed() * block;
        daw->toggleRecording();
        device->processBlocks (blocksFor (2.0));
        daw->toggleRecording();   // the writer empties its queue here, past the limit

        bool warned = false;
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            warned = warned || (entry.level == ActivityLog::Warn && entry.message.contains ("could not be written completely"));
        // Leaves early without a clip, since the lines below use the first one.
        if (! warned || track->getClips().size() != 1)
            return false;

        auto* clip = dynamic_cast<audio_engine::WaveAudioClip*> (track->getClips()[0].get());
        // A stereo float frame takes 8 bytes, so 98304 bytes hold at most 12288 frames, about
        // 0.279 s. Sample 100 lies well inside the part that was saved.
        const auto saved = readWav (clip->getCurrentSourceFile());
        const auto length = clip->getPosition().getLength();
        // Cut well short of the two seconds played, and never past what the file holds.
        return length > 0.0 && length < 0.5 && length <= saved.getNumSamples() / rate + 1.0e-9
            && saved.getSample (0, 100) == source.getSample (0, inputAtStart + 100);
    });
    // No value means that the child did not finish, while false means that it finished and one of
    // its checks failed.
    ASSERT_TRUE (verdict.has_value()) << "the child crashed or hung";
    EXPECT_TRUE (*verdict);
}

// A singer hears the mix late by the plan's latency (a track with a 1000-sample plug-in) and sings in
// time with what they hear: the input carries the mix's clip 1000 samples late. The take is placed as
// if that delay were device latency, so it renders sample for sample with the clip it was sung to.
TEST_F (RecordingTest, ATakePlayedAgainstACompensatedMixLandsInTime)
{
    constexpr int latency = 1000;
    // The plug-in type has to be registered before the cache can create one by its type name.
    daw->engine->getPluginManager().createBuiltInType<audio_engine::test::TestDelayPlugin>();
    auto* vox = armedTrack ("Vox");
    auto* mix = daw->addTrack ("Mix", nullptr, DawEngine::audio);
    auto delay = daw->edit->getPluginCache().createNewPlugin (audio_engine::test::TestDelayPlugin::xmlTypeName);
    dynamic_cast<audio_engine::test::TestDelayPlugin*> (mix->getPluginList().insertPlugin (delay, -1))->setDelay (latency);

    auto& transport = daw->edit->getTransport();
    // Makes sure that a playback context exists before the next line fetches it.
    transport.ensureContextAllocated();
    auto* context = transport.getCurrentPlaybackContext();
    // Runs one block at a time until the playback plan reports the new plug-in's delay. The number
    // of blocks this takes is not fixed, so the input position is worked out only afterwards.
    ASSERT_TRUE (runUntil ([&] {
        device->processBlocks (1);
        return context->getPlanLatencySamples() == latency;
    }));
    // The input at transport time t (from the recording's start) carries the clip at t - latency.
    const auto inputAtStart = (int) device->getNumBlocksProcessed() * block;
    // At time t the clip plays source sample inputAtStart + 1000 + t, while the input delivers
    // inputAtStart + t. The input is thus what the clip played 1000 samples earlier, like a singer
    // who follows a delayed mix.
    audio_engine::insertWaveClip (*mix, "mix", inputFile, { { 0.0, 3.0 }, (inputAtStart + latency) / rate });

    daw->toggleRecording();
    device->processBlocks (blocksFor (2.0));
    daw->toggleRecording();

    ASSERT_EQ (vox->getClips().size(), 1);
    auto* take = vox->getClips()[0].get();
    EXPECT_NEAR (take->getPosition().getStart(), 0.0, 1.0e-9);
    // The clip still starts at 0 but skips the first 1000 samples of its file, about 22.7 ms,
    // which moves the sung audio back into time.
    EXPECT_NEAR (take->getPosition().getOffset(), latency / rate, 1.0e-9);

    // Renders one track alone to a float WAV and reads it back. The 1.5 s stay inside the 2 s take
    // even after its offset is skipped.
    const auto renderTrack = [&] (Track* track, const juce::String& name)
    {
        audio_engine::Renderer::Parameters params (*daw->edit);
        params.destFile = temp.file (name);
        juce::WavAudioFormat wav;
        // The parameters keep only a pointer, so the format object has to outlive the render call.
        params.audioFormat = &wav;
        params.bitDepth = 32;
        params.sampleRateForAudio = rate;
        params.time = { 0.0, 1.5 };
        // Tracks are chosen by a bit at their index in getAllTracks, so only the given track is
        // heard.
        params.tracksToDo.setBit (daw->edit->getAllTracks().indexOf (track));
        juce::String error;
        const auto file = audio_engine::Renderer::renderToFile ("take", params, &error);
        EXPECT_NE (file, juce::File()) << error;
        return readWav (file);
    };
    const auto sung = renderTrack (vox, "vox.wav"), heard = renderTrack (mix, "mix.wav");
    ASSERT_EQ (sung.getNumSamples(), heard.getNumSamples());
    // A lag of 0 shows that the two are aligned. The largest difference below then shows that they
    // are equal apart from float rounding.
    EXPECT_EQ (peakLag (sung, heard, 0, 64), 0);
    float worst = 0.0f;
    for (int i = 0; i < sung.getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (sung.getSample (0, i) - heard.getSample (0, i)));
    EXPECT_LT (worst, 1.0e-6f);
}

// A take written in full is not reported.
TEST_F (RecordingTest, ACompleteTakeGivesNoWriteWarning)
{
    armedTrack ("Vox");
    daw->toggleRecording();
    device->processBlocks (blocksFor (0.5));
    daw->toggleRecording();
    for (const auto& entry : ActivityLog::getInstance().getEntries())
        EXPECT_FALSE (entry.message.contains ("could not be written completely")) << entry.message;
}

TEST_F (RecordingTest, OnlyArmedTracksRecordAndEachGetsItsOwnFile)
{
    auto* first = armedTrack ("Lead Vox");
    auto* second = armedTrack ("Back/Vox");   // a name that is no legal file name as it stands
    auto* idle = daw->addTrack ("Idle", nullptr, DawEngine::audio);
    // The input is assigned again while the track is disarmed, and the track is then armed once
    // more. Both armed tracks share the input In 1-2, so one source must feed two separate files.
    daw->setTrackArmed (*second, false);
    ASSERT_TRUE (daw->assignTrackInput (second, "In 1-2"));
    daw->setTrackArmed (*second, true);

    daw->toggleRecording();
    device->processBlocks (blocksFor (0.5));
    daw->toggleRecording();

    EXPECT_EQ (first->getClips().size(), 1);
    EXPECT_EQ (second->getClips().size(), 1);
    EXPECT_EQ (idle->getClips().size(), 0);
    EXPECT_EQ (recordings().size(), 2);
    // Each file must be complete: 0.5 s rounds up to 87 blocks, or 22272 samples.
    for (auto& file : recordings())
        EXPECT_EQ (readWav (file).getNumSamples(), blocksFor (0.5) * block);
}

TEST_F (RecordingTest, TidyingAfterAStopTouchesOnlyFreshTakes)
{
    auto* track = armedTrack ("Vox");
    // The older clip lies at 5 to 6 s, far beyond the 0.3 s take, so the two never overlap.
    auto older = audio_engine::insertWaveClip (*track, "older", inputFile, { { 5.0, 6.0 }, 0.0 });
    ASSERT_NE (older, nullptr);
    older->setAutoTempo (true);
    // A stretch mode other than the default marks the clip as one set up on purpose, which tidying
    // has to leave alone.
    older->setTimeStretchMode (audio_engine::StretchModes::Mode::soundtouchNormal);

    daw->toggleRecording();
    device->processBlocks (blocksFor (0.3));
    daw->toggleRecording();

    for (auto* clip : track->getClips())
    {
        if (auto* wave = dynamic_cast<audio_engine::WaveAudioClip*> (clip))
        {
            // Auto tempo together with the default stretch mode is the pair that tidying must
            // remove from a fresh take. The older clip passes because of its mode, and its auto
            // tempo is checked after the loop.
            EXPECT_FALSE (wave->getAutoTempo() && wave->getTimeStretchMode() == audio_engine::StretchModes::defaultMode);
        }
    }
    EXPECT_TRUE (older->getAutoTempo());
}

TEST_F (RecordingTest, DiscardedRecordingLeavesNoFileAndNoClip)
{
    auto* track = armedTrack ("Vox");
    daw->toggleRecording();
    device->processBlocks (blocksFor (0.3));
    auto& state = daw->edit->getTransport().transportState;
    // The discard flag has to be set before playing turns false, because a property change
    // notifies its listeners at once and the stop would otherwise find no flag. The null undo
    // manager keeps both changes out of the undo history.
    state.setProperty ("discardRecordings", true, nullptr);
    state.setProperty ("playing", false, nullptr);

    EXPECT_EQ (track->getClips().size(), 0);
    EXPECT_TRUE (recordings().isEmpty());
}

TEST_F (RecordingTest, MidiFromAllMidiInsBecomesAMidiClip)
{
    auto* keys = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    ASSERT_TRUE (daw->assignTrackInput (keys, "All MIDI Ins"));
    daw->setTrackArmed (*keys, true);
    auto& input = daw->deviceManager->getInputDevices().getAllMidiIns();

    // At 120 BPM a second is two beats, which is where the factor 2.0 in blockBeats comes from.
    daw->setBpm (120.0);
    daw->toggleRecording();
    device->processBlocks (blocksFor (0.5));    // beat 1
    // Messages are sent between processBlocks calls, so the number of blocks already run
    // determines their time.
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 1, 64));
    device->processBlocks (blocksFor (0.5));    // beat 2
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 60));
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));   // held at the stop
    device->processBlocks (blocksFor (0.5));
    daw->toggleRecording();

    ASSERT_EQ (keys->getClips().size(), 1);
    auto* clip = dynamic_cast<audio_engine::MidiClip*> (keys->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    const auto notes = clip->getSequence().getNotes();
    ASSERT_EQ (notes.size(), 2);
    // One block is 256 / 44100 * 2, about 0.0116 beats, so the 87 blocks of a half second are
    // about 1.0101 beats. The "beat 1" and "beat 2" noted above are rounded values.
    const auto blockBeats = block / rate * 2.0;   // MIDI lands on the start of the block it arrives in
    EXPECT_EQ (notes[0]->getNoteNumber(), 60);
    EXPECT_NEAR (notes[0]->getStartBeat(), blocksFor (0.5) * blockBeats, 1.0e-6);
    EXPECT_NEAR (notes[0]->getLengthBeats(), blocksFor (0.5) * blockBeats, 1.0e-6);
    EXPECT_EQ (notes[0]->getVelocity(), 100);
    EXPECT_EQ (notes[1]->getNoteNumber(), 64);
    // No note-off was sent for note 64, so the stop has to end it: after 3 * 87 blocks, at about
    // 3.0302 beats.
    EXPECT_NEAR (notes[1]->getStartBeat() + notes[1]->getLengthBeats(), 3 * blocksFor (0.5) * blockBeats, 1.0e-6);
    const auto controllers = clip->getSequence().getControllerEvents();
    ASSERT_EQ (controllers.size(), 1);
    EXPECT_EQ (controllers[0]->getType(), 1);
    // The 7-bit controller value is stored on a scale 128 times finer, so 64 becomes 8192.
    EXPECT_EQ (controllers[0]->getControllerValue(), 64 * 128);
}
} // namespace
} // namespace tolvan::test
