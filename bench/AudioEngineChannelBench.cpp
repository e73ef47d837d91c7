// Per-block cost of a plain channel chain (fader with automated pan, send, return, meter) at 48 kHz,
// 256 samples: the engine's share of the audio-thread budget per track (block period 5.33 ms).
#include "audio_engine/AudioEngine.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace audio_engine;

// Times two pieces of per-block audio work with Google Benchmark: a four-plugin chain run in place
// on one stereo buffer, and a level measurer by itself. The chain case builds an engine and an
// edit in a temporary folder, initialises the plugins, then pushes fresh noise through them in
// list order on each iteration while edit time moves on. The measurer case needs no engine and
// reuses one noise block. In both, a client is attached before the loop and detached after it.
void BM_PlainChannelChainBlock (benchmark::State& state)
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;

    juce::MessageManager::getInstance();
    auto folder = juce::File::createTempFile ("audio_engine_channel_bench");
    folder.createDirectory();
    {
        // This inner scope ends the life of the chain, the edit and the engine before their folder
        // is deleted below.
        Engine engine ("TolvanBench", nullptr, nullptr);
        auto edit = createEmptyEdit (engine, folder.getChildFile ("bench.tolvanedit"));
        auto& cache = edit->getPluginCache();
        juce::ReferenceCountedArray<Plugin> chain;
        for (auto type : { "volume", "auxsend", "auxreturn", "level" })
            chain.add (cache.createNewPlugin (type));

        // Indices into chain follow the type list above: 0 is the volume plugin and 3 the level
        // meter, so reordering that list breaks these casts.
        auto* volume = dynamic_cast<VolumeAndPanPlugin*> (chain[0].get());
        // The pan sweep spans 60 s, which is 60 * 48000 / 256 = 11250 blocks; later iterations run
        // past the last point.
        volume->panParam->getCurve().addPoint (0.0, -1.0f, 0.0f, nullptr);
        volume->panParam->getCurve().addPoint (60.0, 1.0f, 0.3f, nullptr);
        const AutomationSnapshot pan (*volume->panParam);

        for (auto* plugin : chain)
            plugin->initialise ({ 0.0, sampleRate, blockSize, nullptr });
        LevelMeasurer::Client client;
        dynamic_cast<LevelMeterPlugin*> (chain[3].get())->getLevelMeasurer().addClient (client);

        AuxBusSums buses (4, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        MidiMessageArray midi;
        juce::Random random (1);
        double editTime = 0.0;

        for (auto _ : state)
        {
            // The chain overwrites this buffer, so it is refilled for each block; the refill sits
            // inside the timed loop and counts towards the result.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            buses.clear();
            pan.applyAt (editTime);

            PluginRenderContext context {};
            context.destBuffer = &buffer;
            context.bufferNumSamples = blockSize;
            context.bufferForMidiMessages = &midi;
            context.auxBuses = &buses;
            for (auto* plugin : chain)
                plugin->applyToBufferIfEnabled (context);

            editTime += blockSize / sampleRate;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // The client is declared after the chain and so is destroyed before it; detach it while
        // both still exist.
        dynamic_cast<LevelMeterPlugin*> (chain[3].get())->getLevelMeasurer().removeClient (client);
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
    folder.deleteRecursively();
}

// The channel meter alone on a stereo block with one client reading it: its per-sample share of a
// chain (argument: block size).
void BM_LevelMeasurerBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    LevelMeasurer measurer;
    measurer.initialise (48000.0);
    LevelMeasurer::Client client;
    measurer.addClient (client);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (4);
    // Filled once, outside the timing, so the loop below measures only the metering and the
    // client's read.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    for (auto _ : state)
    {
        measurer.processBuffer (buffer, 0, blockSize);
        benchmark::DoNotOptimize (client.getRmsDb (0));
    }
    measurer.removeClient (client);
    state.SetItemsProcessed (state.iterations() * blockSize);   // items = stereo frames
}
} // namespace

BENCHMARK (BM_PlainChannelChainBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LevelMeasurerBlock)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
