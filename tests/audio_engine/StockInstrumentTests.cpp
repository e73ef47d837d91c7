/*
 * Plays notes into the synth and the sampler and reads pitch, level and voice count from what they
 * render. Notes go in as pairs of seconds and MIDI message for a whole render, or as a
 * MidiMessageArray for a single block. Both kinds of test clear the buffer before rendering when
 * they read the audio, because an instrument adds to what is already there. A new scenario on the
 * same plugin begins with initialise(), while changes to a sounding note are made as automation.
 */
#include "StockTestSupport.h"

namespace audio_engine::test
{
namespace
{
class StockInstruments : public PluginProcessingTest
{
protected:
    // Peak absolute value of channel 0 over [from, from + length) seconds.
    static float peakIn (const juce::AudioBuffer<float>& buffer, double from, double length)
    {
        // Seconds become samples by truncation: 0.3 s is sample 14400 at 48 kHz. The window has to
        // lie inside the buffer.
        const int start = (int) (from * testSampleRate), num = (int) (length * testSampleRate);
        return buffer.getMagnitude (0, start, num);
    }

    // A sine with the filter opened to 20 kHz, so the peaks in the output follow the envelope and
    // level directly. The synth is not initialised yet: callers first set their own parameters.
    juce::ReferenceCountedObjectPtr<FourOscPlugin> makeSineSynth()
    {
        auto synth = make<FourOscPlugin> ("4osc");
        synth->setParameterValue ("osc1Wave", (float) FourOscPlugin::sine);
        synth->setParameterValue ("cutoff", 20000.0f);
        return synth;
    }
};
} // namespace

TEST_F (StockInstruments, FourOscPlaysA4AtConcertPitchAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 192000.0 })
        for (const float wave : { (float) FourOscPlugin::sine, (float) FourOscPlugin::triangle, (float) FourOscPlugin::saw,
                                  (float) FourOscPlugin::square })
        {
            auto synth = make<FourOscPlugin> ("4osc");
            synth->setParameterValue ("osc1Wave", wave);
            synth->initialise ({ 0.0, rate, testBlockSize, nullptr });
            juce::AudioBuffer<float> buffer (2, (int) rate);
            buffer.clear();
            // The key is never released, so the note sounds through the whole second that is
            // analysed.
            processInBlocks (*synth, buffer, testBlockSize, { { 0.0, noteOn (69) } }, rate);
            // The higher order keeps the resolution the same: 192000 / 2^17 and 48000 / 2^15 are
            // both about 1.46 Hz. Starting at 0.25 s, 2^17 samples end at 179072, still inside the
            // one-second buffer of 192000.
            const int order = rate > 100000.0 ? 17 : 15;
            EXPECT_NEAR (peakFrequency (buffer, (int) (0.25 * rate), rate, order), 440.0, 1.0) << "wave " << wave << " at " << rate;
        }
}

// Noise through the filter: the cutoff removes the top, and a positive envelope amount opens a closed
// filter while the note sounds.
TEST_F (StockInstruments, FourOscFilterCutoffAndEnvelopeAmountShapeTheSpectrum)
{
    // Renders half a second of filtered noise with a new synth and returns the level of its high
    // frequencies. Only ratios of the results are used, so the scale of the measure does not
    // matter.
    auto highBandRms = [this] (float cutoffHz, float envAmount) {
        auto synth = make<FourOscPlugin> ("4osc");
        synth->setParameterValue ("osc1Wave", (float) FourOscPlugin::noise);
        synth->setParameterValue ("cutoff", cutoffHz);
        synth->setParameterValue ("envAmount", envAmount);
        // Full sustain holds the envelope at its peak, so a filter it opens stays open over the
        // measured stretch.
        synth->setParameterValue ("sustain", 1.0f);
        synth->initialise (makeInitialisationInfo());
        juce::AudioBuffer<float> buffer (2, 24000);
        buffer.clear();
        processInBlocks (*synth, buffer, testBlockSize, { { 0.0, noteOn (60) } });
        // Above 8 kHz: a 2-pole high-pass made of the difference of successive samples twice.
        double sum = 0.0;
        // Skips the first 4800 samples, 100 ms, and two more because the sum looks back two
        // samples.
        for (int i = 4802; i < 24000; ++i)
        {
            // The gain of this difference is 4 * sin^2 (pi * f / rate): at 48 kHz about 0.0002 for
            // 100 Hz but 2 for 12 kHz.
            const double d = buffer.getSample (0, i) - 2.0 * buffer.getSample (0, i - 1) + buffer.getSample (0, i - 2);
            sum += d * d;
        }
        return std::sqrt (sum / (24000 - 4802));
    };
    // The three settings are a filter fully open, one closed to 500 Hz, and the same closed filter
    // opened again by the envelope.
    const double open = highBandRms (20000.0f, 0.0f), closed = highBandRms (500.0f, 0.0f), swept = highBandRms (500.0f, 1.0f);
    EXPECT_LT (toDb (closed / open), -30.0);
    EXPECT_GT (toDb (swept / closed), 20.0);
}

TEST_F (StockInstruments, FourOscAppliesTheEnvelopeAndReleasesToSilence)
{
    auto synth = makeSineSynth();
    synth->setParameterValue ("attack", 0.1f);
    synth->setParameterValue ("decay", 0.1f);
    synth->setParameterValue ("sustain", 0.5f);
    synth->setParameterValue ("release", 0.2f);
    synth->setParameterValue ("level", 0.0f);
    synth->initialise (makeInitialisationInfo());

    juce::AudioBuffer<float> buffer (2, (int) (1.0 * testSampleRate));
    buffer.clear();
    // The key is held for 0.5 s, past the 0.1 s attack and 0.1 s decay, so the release starts from
    // the sustain level.
    processInBlocks (*synth, buffer, testBlockSize, { { 0.0, noteOn (69) }, { 0.5, noteOff (69) } });

    const float full = 0.8f;   // osc 1 level at 0 dB and full velocity
    // peakIn() returns the maximum of its window, so it reads slightly past the midpoint: at 0.055
    // s a linear attack is at 0.55, or 0.44 after scaling, within 0.05 of the expected 0.4.
    EXPECT_NEAR (peakIn (buffer, 0.045, 0.01), 0.5f * full, 0.05f);    // half-way up the attack
    EXPECT_NEAR (peakIn (buffer, 0.095, 0.01), full, 0.05f);           // top of the attack
    EXPECT_NEAR (peakIn (buffer, 0.3, 0.1), 0.5f * full, 0.02f);        // sustain
    // The release falls from 0.5 to 0 between 0.5 and 0.7 s, so at 0.6 s it is at 0.25, which
    // gives an amplitude of 0.2.
    EXPECT_NEAR (peakIn (buffer, 0.595, 0.01), 0.25f * full, 0.04f);   // half-way through the release
    // The release is over at 0.7 s. Exactly zero is expected, not just a quiet remainder, and the
    // voice has to be free again.
    EXPECT_EQ (peakIn (buffer, 0.71, 0.25), 0.0f);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
}

TEST_F (StockInstruments, FourOscVelocityPitchBendAndVoiceCount)
{
    auto synth = makeSineSynth();
    synth->initialise (makeInitialisationInfo());
    juce::AudioBuffer<float> loud (2, 9600), soft (2, 9600);
    loud.clear();
    soft.clear();
    processInBlocks (*synth, loud, testBlockSize, { { 0.0, noteOn (60, 1.0f) } });
    // The notes in this test are never released, so it relies on initialise() to give each render
    // a fresh set of voices.
    synth->initialise (makeInitialisationInfo());
    processInBlocks (*synth, soft, testBlockSize, { { 0.0, noteOn (60, 0.5f) } });
    // Only the second half is compared, after the attack. Half velocity has to give half the
    // amplitude.
    EXPECT_NEAR (soft.getMagnitude (0, 4800, 4800) / loud.getMagnitude (0, 4800, 4800), 0.5f, 0.02f);

    synth->setParameterValue ("velocitySensitivity", 0.0f);
    synth->initialise (makeInitialisationInfo());
    // Cleared because the synth would add this note to the previous one. The loud render stays as
    // the reference for a velocity that no longer counts.
    soft.clear();
    processInBlocks (*synth, soft, testBlockSize, { { 0.0, noteOn (60, 0.5f) } });
    EXPECT_NEAR (soft.getMagnitude (0, 4800, 4800) / loud.getMagnitude (0, 4800, 4800), 1.0f, 0.02f);

    // Full bend up with a 2-semitone range: A4 reads as B4.
    synth->initialise (makeInitialisationInfo());
    juce::AudioBuffer<float> bent (2, (int) testSampleRate);
    bent.clear();
    // 16383 is the top of the 14-bit wheel range. The bend is listed before the note at the same
    // time, so the note starts bent.
    processInBlocks (*synth, bent, testBlockSize, { { 0.0, juce::MidiMessage::pitchWheel (1, 16383) }, { 0.0, noteOn (69) } });
    // 440 * 2^(2/12) is about 493.9 Hz.
    EXPECT_NEAR (peakFrequency (bent, 8000, testSampleRate), 440.0 * std::pow (2.0, 2.0 / 12.0), 1.0);

    // Osc tune and detune move the pitch: +12 st and -50 ct.
    synth->setParameterValue ("osc1Tune", 12.0f);
    synth->setParameterValue ("osc1Detune", -50.0f);
    synth->initialise (makeInitialisationInfo());
    bent.clear();
    processInBlocks (*synth, bent, testBlockSize, { { 0.0, noteOn (69) } });
    // An octave up and half a semitone down gives about 854.9 Hz. This also needs the wheel to be
    // back at its centre after initialise(), as the bend would add two semitones.
    EXPECT_NEAR (peakFrequency (bent, 8000, testSampleRate), 880.0 * std::pow (2.0, -0.5 / 12.0), 1.0);

    synth->setParameterValue ("voices", 4.0f);
    synth->initialise (makeInitialisationInfo());
    juce::AudioBuffer<float> chord (2, 512);
    chord.clear();
    std::vector<std::pair<double, juce::MidiMessage>> notes;
    // Eight keys at once against a limit of four voices: the count has to stop at the limit.
    for (int n = 0; n < 8; ++n)
        notes.push_back ({ 0.0, noteOn (60 + n) });
    processInBlocks (*synth, chord, testBlockSize, notes);
    EXPECT_EQ (synth->getNumActiveVoices(), 4);

    synth->setParameterValue ("voices", 16.0f);
    synth->initialise (makeInitialisationInfo());
    notes.clear();
    for (int n = 0; n < 20; ++n)
        notes.push_back ({ 0.0, noteOn (40 + n) });
    // The chord buffer is not cleared here, since only the number of voices is read.
    processInBlocks (*synth, chord, testBlockSize, notes);
    EXPECT_EQ (synth->getNumActiveVoices(), 16);
}

TEST_F (StockInstruments, FourOscNoteStartsAtItsTimeAndAllNotesOffReleases)
{
    auto synth = makeSineSynth();
    synth->setParameterValue ("attack", 0.001f);
    synth->setParameterValue ("release", 0.01f);
    synth->initialise (makeInitialisationInfo());
    juce::AudioBuffer<float> buffer (2, testBlockSize);
    buffer.clear();
    MidiMessageArray midi;
    // MIDI times are seconds from the start of the block, so this note falls on sample 100.
    midi.addMidiMessage (noteOn (69), 100.0 / testSampleRate);
    synth->applyToBuffer (makeContext (buffer, nullptr, &midi));
    // Not one sample may sound before the note's position in the block; a synth that started notes
    // at the block boundary would fail.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 100, 156), 0.0f);

    // The flag releases every voice; once the release ends nothing sounds.
    midi.clear();
    midi.isAllNotesOff = true;
    synth->applyToBuffer (makeContext (buffer, nullptr, &midi));
    midi.clear();
    // The release of 10 ms is 480 samples at 48 kHz. The block with the flag and these four
    // together run well past it.
    for (int i = 0; i < 4; ++i)
    {
        // Cleared on each pass, so that the final check sees only what the last block added.
        buffer.clear();
        synth->applyToBuffer (makeContext (buffer, nullptr, &midi));
    }
    EXPECT_EQ (buffer.getMagnitude (0, 0, testBlockSize), 0.0f);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
}

TEST_F (StockInstruments, FourOscAddsToTheBuffer)
{
    auto synth = makeInitialised<FourOscPlugin> ("4osc");
    // No note is played, so the constant has to come back unchanged; a synth that cleared or
    // overwrote the buffer would lose it.
    auto buffer = makeConstant (testBlockSize, 0.25f);
    MidiMessageArray midi;
    synth->applyToBuffer (makeContext (buffer, nullptr, &midi));
    EXPECT_EQ (buffer.getSample (0, 10), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 200), 0.25f);
}

TEST_F (StockInstruments, SamplerPlaysItsFileAtThePitchOfTheKey)
{
    // The file is at 44.1 kHz while playback runs at 48 kHz. Without rate conversion the root key
    // would read 440 * 48000 / 44100, about 479 Hz, and miss the 1 % tolerance.
    const auto file = writeWav ("samples/a440.wav", 2.0, 44100.0);
    auto sampler = make<SamplerPlugin> ("sampler");
    // Key 60 is the root, at which the file plays at its own pitch, and the range covers all 128
    // keys.
    sampler->addSound (file, 60, 0, 127);
    sampler->initialise (makeInitialisationInfo());
    EXPECT_EQ (sampler->getNumLoadedSounds(), 1);

    // The octave up reads the file twice as fast, so its 2 s just cover the one second rendered.
    for (const int key : { 60, 72, 48, 67 })
    {
        juce::AudioBuffer<float> buffer (2, (int) testSampleRate);
        buffer.clear();
        processInBlocks (*sampler, buffer, testBlockSize, { { 0.0, noteOn (key) } });
        const double ratio = peakFrequency (buffer, 4800, testSampleRate) / 440.0;
        EXPECT_NEAR (ratio, std::pow (2.0, (key - 60) / 12.0), 0.01 * ratio) << "key " << key;
        // Releases the key so that it does not sound under the next one. The output is not read,
        // and the next key gets a new buffer.
        processInBlocks (*sampler, buffer, testBlockSize, { { 0.0, noteOff (key) } });
    }

    // The tune bends a held note.
    juce::AudioBuffer<float> held (2, (int) testSampleRate);
    held.clear();
    processInBlocks (*sampler, held, testBlockSize, { { 0.0, noteOn (60) } });
    // Set between two renders without initialising, so it has to act on the voice already playing.
    // Down an octave, 440 Hz becomes 220 Hz.
    sampler->tune->setCurrentValueFromAutomation (-12.0f);
    held.clear();
    processInBlocks (*sampler, held, testBlockSize);
    EXPECT_NEAR (peakFrequency (held, 0, testSampleRate), 220.0, 2.2);
}

TEST_F (StockInstruments, SamplerKeyRangesGatingAndOneShot)
{
    const auto file = writeWav ("a440.wav", 1.0, 48000.0);
    auto sampler = make<SamplerPlugin> ("sampler");
    // The root is key 69 and the range 60 to 72, so key 40 below finds no sound to play.
    sampler->addSound (file, 69, 60, 72);
    sampler->setParameterValue ("release", 0.01f);
    sampler->initialise (makeInitialisationInfo());

    // Outside the range: nothing.
    juce::AudioBuffer<float> buffer (2, 9600);
    buffer.clear();
    processInBlocks (*sampler, buffer, testBlockSize, { { 0.0, noteOn (40) } });
    EXPECT_EQ (buffer.getMagnitude (0, 0, 9600), 0.0f);

    // Gated: the key's release stops it; one-shot: the sound plays on.
    for (const float oneShot : { 0.0f, 1.0f })
    {
        sampler->setParameterValue ("oneShot", oneShot);
        sampler->initialise (makeInitialisationInfo());
        buffer.setSize (2, 24000);
        buffer.clear();
        // The key goes up at 0.1 s, sample 4800 at 48 kHz.
        processInBlocks (*sampler, buffer, testBlockSize, { { 0.0, noteOn (69) }, { 0.1, noteOff (69) } });
        // Samples 2400 to 4799 lie just before the release, so both modes have to sound the same
        // here.
        EXPECT_NEAR (buffer.getMagnitude (0, 2400, 2400), 0.5f, 0.02f) << oneShot;
        // From 0.25 to 0.35 s: long after the 10 ms release, but well inside the 1 s file, so only
        // the mode decides whether there is sound.
        const float after = buffer.getMagnitude (0, 12000, 4800);
        if (oneShot > 0.5f)
            EXPECT_NEAR (after, 0.5f, 0.02f);
        else
            EXPECT_EQ (after, 0.0f);
    }
}

TEST_F (StockInstruments, SamplerWithoutSoundsPlaysAPluckThatDies)
{
    // No sound is added, which is what makes the sampler fall back to its own pluck.
    auto sampler = makeInitialised<SamplerPlugin> ("sampler");
    juce::AudioBuffer<float> buffer (2, (int) (5 * testSampleRate));
    buffer.clear();
    processInBlocks (*sampler, buffer, testBlockSize, { { 0.0, noteOn (69) } });
    EXPECT_NEAR (peakFrequency (buffer, 0, testSampleRate, 14), 440.0, 1.0);
    EXPECT_GT (buffer.getMagnitude (0, 0, 4800), 0.5f);
    // The last of the five seconds has to be exactly zero, so the pluck must really end and not
    // just fade towards silence.
    EXPECT_EQ (buffer.getMagnitude (0, (int) (4 * testSampleRate), (int) testSampleRate), 0.0f);
}

TEST_F (StockInstruments, SamplerSoundIsSavedAsAReferenceAndReloaded)
{
    const auto file = writeWav ("samples/a440.wav", 0.5, 44100.0);
    auto track = addAudioTrack();
    auto made = edit->getPluginCache().createNewPlugin ("sampler");
    auto* sampler = dynamic_cast<SamplerPlugin*> (made.get());
    ASSERT_NE (sampler, nullptr);
    sampler->addSound (file, 64, 50, 80);
    track->getPluginList().insertPlugin (made, -1);
    // Kept to find the restored sampler in the loaded edit, which is a separate object from the
    // one that was saved.
    const auto id = sampler->itemID;
    ASSERT_TRUE (saveEditToFile (*edit, editFile()));
    // The edit file has to hold the relative path and not the absolute one, so the reference does
    // not depend on where the folder lies.
    EXPECT_TRUE (editFile().loadFileAsString().contains ("samples/a440.wav"));
    EXPECT_FALSE (editFile().loadFileAsString().contains (file.getFullPathName()));

    auto loaded = loadEditFromFile (*engine, editFile());
    ASSERT_NE (loaded, nullptr);
    auto* restored = dynamic_cast<SamplerPlugin*> (loaded->findPluginForID (id));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getNumSounds(), 1);
    // The relative reference has to lead back to the same file on disk.
    EXPECT_EQ (restored->getSoundFile (0), file);
    // The sound is listed as soon as the state is loaded; its audio is expected to be loaded once
    // the plugin is initialised.
    restored->initialise (makeInitialisationInfo());
    EXPECT_EQ (restored->getNumLoadedSounds(), 1);

    // Adding a sound is undoable.
    edit->getUndoManager().beginNewTransaction();
    // The same file with another root and range counts as a sound of its own.
    sampler->addSound (file, 60, 0, 127);
    EXPECT_EQ (sampler->getNumSounds(), 2);
    edit->getUndoManager().undo();
    EXPECT_EQ (sampler->getNumSounds(), 1);
}
} // namespace audio_engine::test
