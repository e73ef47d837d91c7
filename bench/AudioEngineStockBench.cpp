// Cost of each stock plug-in type at 48 kHz stereo, 256-sample blocks, default settings: reported as
// ns per sample frame ("ns_per_sample"; the tool prints it with an "s" suffix). The synth and the sampler
// (a 6 s sine file) hold an 8-note chord, re-struck every 4 s; effects process noise.
#include "audio_engine/AudioEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace audio_engine;

// Times one plug-in at a time by calling it directly: each registered case creates the type by
// name in an empty edit, initialises it, then calls applyToBuffer once per benchmark iteration on
// a 256-frame block. Instruments get a cleared buffer plus MIDI, while other types get the same
// noise block every time. The edit, the sampler's sine file and the noise are made before the
// loop, so the timed part is the plug-in's work plus refilling the MIDI list and the buffer.
juce::File writeSineFile (const juce::File& file)
{
    constexpr double rate = 44100.0;
    const int numSamples = (int) (6.0 * rate);
    juce::AudioBuffer<float> tone (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 261.63 * i / rate));
    juce::WavAudioFormat wav;
    // The writer owns the raw stream and completes the WAV header when it is destroyed on return,
    // so the caller gets a finished file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (tone, 0, numSamples);
    return file;
}

void BM_StockPlugin (benchmark::State& state, const char* type, float semitones = 0.0f)
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;

    juce::MessageManager::getInstance();
    auto folder = juce::File::createTempFile ("audio_engine_stock_bench");
    folder.createDirectory();
    {
        // The enclosing braces release the plug-in, the edit and the engine before the folder they
        // use is deleted.
        Engine engine ("TolvanBench", nullptr, nullptr);
        auto edit = createEmptyEdit (engine, folder.getChildFile ("bench.tolvanedit"));
        auto plugin = edit->getPluginCache().createNewPlugin (type);
        if (plugin == nullptr)
        {
            state.SkipWithError ("type not registered");
            return;
        }
        if (auto* synth = dynamic_cast<FourOscPlugin*> (plugin.get()))
            synth->setParameterValue ("sustain", 1.0f);
        if (auto* shifter = dynamic_cast<PitchShiftPlugin*> (plugin.get()))
            shifter->setParameterValue ("semitones", semitones);
        // 261.63 Hz is the pitch of MIDI note 60, the first number passed here; 0 to 127 spans
        // every MIDI key and so takes in the chord's notes, 48 to 69.
        if (auto* sampler = dynamic_cast<SamplerPlugin*> (plugin.get()))
            sampler->addSound (writeSineFile (folder.getChildFile ("tone.wav")), 60, 0, 127);
        plugin->initialise ({ 0.0, sampleRate, blockSize, nullptr });
        const bool isSynth = plugin->isSynth();

        juce::AudioBuffer<float> noise (2, blockSize), buffer (2, blockSize);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                noise.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));

        MidiMessageArray midi;
        std::int64_t block = 0;
        for (auto _ : state)
        {
            midi.clear();
            // 4 * 48000 / 256 = 750 blocks, so strikes fall on blocks 0, 750, 1500 and so on; the
            // very first iteration already has notes sounding.
            const auto blocksPerStrike = (std::int64_t) (4.0 * sampleRate / blockSize);
            if (isSynth && block % blocksPerStrike == 0)
                for (int n = 0; n < 8; ++n)
                {
                    // The note-off comes first at the same time stamp, so the key held since the
                    // last strike is let go before it is struck again.
                    midi.addMidiMessage (juce::MidiMessage::noteOff (1, 48 + 3 * n), 0.0);
                    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 48 + 3 * n, 0.8f), 0.0);
                }
            ++block;

            // The plug-in writes into this buffer, so without a refill an effect would process its
            // own previous output instead of the same noise.
            if (isSynth)
                buffer.clear();
            else
                buffer.makeCopyOf (noise, true);

            PluginRenderContext context {};
            context.destBuffer = &buffer;
            context.bufferNumSamples = blockSize;
            context.bufferForMidiMessages = &midi;
            plugin->applyToBuffer (context);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        // Time divided by (frames * 1e-9) gives nanoseconds per frame: 1000 iterations are 256000
        // frames, and if they take 0.0256 s the counter reads 100.
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * 1.0e-9,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        plugin->deinitialise();
    }
    folder.deleteRecursively();
}

BENCHMARK_CAPTURE (BM_StockPlugin, fourOsc_8voices, "4osc");
BENCHMARK_CAPTURE (BM_StockPlugin, sampler_8voices, "sampler");
BENCHMARK_CAPTURE (BM_StockPlugin, reverb, "reverb");
BENCHMARK_CAPTURE (BM_StockPlugin, delay, "delay");
BENCHMARK_CAPTURE (BM_StockPlugin, fourBandEq, "4bandEq");
BENCHMARK_CAPTURE (BM_StockPlugin, compressor, "compressor");
BENCHMARK_CAPTURE (BM_StockPlugin, chorus, "chorus");
BENCHMARK_CAPTURE (BM_StockPlugin, phaser, "phaser");
BENCHMARK_CAPTURE (BM_StockPlugin, lowpass, "lowpass");
BENCHMARK_CAPTURE (BM_StockPlugin, pitchShifter, "pitchShifter");
BENCHMARK_CAPTURE (BM_StockPlugin, pitchShifter_plus7, "pitchShifter", 7.0f);
} // namespace

BENCHMARK_MAIN();
