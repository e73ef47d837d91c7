// Offline render speed: 16 stereo tracks of 3 minutes at 48 kHz, each playing its own 32-bit float
// stem, each with the chain the engine facade builds (trim, mix bus at +1.5 dB, fader, meter) and the
// facade's master chain, written to a 24-bit WAV. The argument is the number of render threads (run
// the one-thread cases pinned: taskset -c 3 build/bench/audio_engine_render_bench). Reported as
// multiples of real time; the filter variant adds the analog filter (drive on) to every channel and
// reports its cost per filter sample. engineShare is the time of the same render without any chain
// over the full one; peakRssMB is the render's own peak resident memory (its growth with the length is
// checked by the renderer tests).
#include "audio_engine/AudioEngine.h"
#include "mixer/AnalogFilterPlugin.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace
{
using namespace audio_engine;

constexpr double rate = 48000.0;
constexpr double seconds = 180.0;
constexpr int numTracks = 16;

// Stem i: a 32-bit float stereo WAV of the render's length, a tone of its own with some noise.
juce::File stemFile (const juce::File& folder, int index)
{
    auto file = folder.getChildFile ("stem" + juce::String (index) + ".wav");
    if (file.existsAsFile())
        return file;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    juce::AudioBuffer<float> block (2, 48000);
    juce::Random random (5 + index);
    const auto frequency = 110.0 * (1.0 + 0.25 * index);
    for (int second = 0; second < (int) seconds; ++second)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto t = second + i / rate;
            const float tone = 0.05f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * t);
            block.setSample (0, i, tone + 0.01f * (random.nextFloat() - 0.5f));
            block.setSample (1, i, tone * 0.8f + 0.01f * (random.nextFloat() - 0.5f));
        }
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return file;
}

// Peak resident memory of this process since the last reset (Linux: /proc/self/status VmHWM, which
// writing "5" to /proc/self/clear_refs resets); -1 when unavailable.
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";   // a kernel control, not a file: written in place
}

double peakMemoryMB()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;
    return -1.0;
}

struct BenchProject
{
    explicit BenchProject (const juce::File& folder, bool withFilter)
        : engine ("TolvanRenderBench", nullptr, nullptr)
    {
        engine.getPluginManager().createBuiltInType<DoublePrecisionMixBusPlugin>();
        engine.getPluginManager().createBuiltInType<AnalogFilterPlugin>();
        edit = createEmptyEdit (engine, folder.getChildFile ("bench.tolvanedit"));
        auto& cache = edit->getPluginCache();

        for (int i = 0; i < numTracks; ++i)
        {
            auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
            auto& list = track->getPluginList();
            auto mixBus = cache.createNewPlugin (DoublePrecisionMixBusPlugin::xmlTypeName);
            dynamic_cast<DoublePrecisionMixBusPlugin&> (*mixBus).gainDb = 1.5f;
            list.insertPlugin (mixBus, 0);
            list.insertPlugin (cache.createNewPlugin (VolumeAndPanPlugin::xmlTypeName), 0);
            if (withFilter)
            {
                auto filter = cache.createNewPlugin (AnalogFilterPlugin::xmlTypeName);
                dynamic_cast<AnalogFilterPlugin&> (*filter).driveDb = 9.0f;
                list.insertPlugin (filter, 2);   // a user insert before the fader
            }
            insertWaveClip (*track, "take", stemFile (folder, i), { { 0.0, seconds }, 0.0 });
        }

        auto& master = edit->getMasterPluginList();
        master.insertPlugin (cache.createNewPlugin (VolumeAndPanPlugin::xmlTypeName), 0);
        auto masterBus = cache.createNewPlugin (DoublePrecisionMixBusPlugin::xmlTypeName);
        dynamic_cast<DoublePrecisionMixBusPlugin&> (*masterBus).setMasterBus (true);
        master.insertPlugin (masterBus, 1);
        master.insertPlugin (cache.createNewPlugin ("level"), -1);
    }

    // withChains false: the same render with every track and master chain skipped, which leaves the
    // engine's own work (sources, graph, sums, file writing).
    double renderSeconds (const juce::File& target, int threads, bool withChains = true)
    {
        Renderer::Parameters p (*edit);
        p.renderThreads = threads;
        p.usePlugins = p.useMasterPlugins = withChains;
        juce::WavAudioFormat wav;
        p.destFile = target;
        p.audioFormat = &wav;
        p.bitDepth = 24;
        p.sampleRateForAudio = rate;
        p.time = { 0.0, seconds };
        p.tracksToDo.setRange (0, edit->getAllTracks().size(), true);

        const auto start = std::chrono::steady_clock::now();
        juce::String error;
        const auto file = Renderer::renderToFile ("Benchmark", p, &error);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (file == juce::File())
            throw std::runtime_error (error.toStdString());
        return took.count();
    }

    Engine engine;
    std::unique_ptr<Edit> edit;
};

juce::File benchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvan_render_bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

void renderProject (benchmark::State& state, bool withFilter)
{
    juce::MessageManager::getInstance();
    const auto threads = (int) state.range (0);
    BenchProject project (benchFolder(), withFilter);
    const auto target = benchFolder().getChildFile ("render.wav");
    double total = 0.0;
    resetPeakMemory();
    const auto memoryBefore = peakMemoryMB();
    for (auto _ : state)
    {
        const auto took = project.renderSeconds (target, threads);
        state.SetIterationTime (took);
        total += took;
    }
    state.counters["peakRssMB"] = peakMemoryMB() - memoryBefore;
    const auto perRender = total / (double) state.iterations();
    state.counters["xRealTime"] = seconds / perRender;
    // Render time minus the plug-ins' own time, as a share of the render.
    state.counters["engineShare"] = juce::jmin (1.0, project.renderSeconds (target, threads, false) / perRender);
    if (withFilter)
    {
        // Cost of the whole render per filter sample (one channel of one track), an upper bound on
        // the filter's own share.
        state.counters["nsPerFilterSampleWholeRender"] = perRender * 1.0e9 / (numTracks * 2.0 * seconds * rate);
    }
    target.deleteFile();
}

void BM_RenderPlainChains (benchmark::State& state) { renderProject (state, false); }
void BM_RenderWithAnalogFilter (benchmark::State& state) { renderProject (state, true); }

// The filter plug-in alone on a stereo block, for its own share of the render.
void BM_AnalogFilterPluginAlone (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    Engine engine ("TolvanRenderBench", nullptr, nullptr);
    engine.getPluginManager().createBuiltInType<AnalogFilterPlugin>();
    auto edit = createEmptyEdit (engine, benchFolder().getChildFile ("filter.tolvanedit"));
    auto filter = edit->getPluginCache().createNewPlugin (AnalogFilterPlugin::xmlTypeName);
    dynamic_cast<AnalogFilterPlugin&> (*filter).driveDb = 9.0f;
    constexpr int blockSize = 512;
    filter->initialise ({ 0.0, rate, blockSize, nullptr });
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.4f * (random.nextFloat() - 0.5f));
    PluginRenderContext context {};
    context.destBuffer = &buffer;
    context.bufferNumSamples = blockSize;
    context.isPlaying = context.isRendering = true;
    for (auto _ : state)
    {
        filter->applyToBuffer (context);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize * 2);   // items = filter samples
    filter->deinitialise();
}
} // namespace

BENCHMARK (BM_RenderPlainChains)->ArgName ("threads")->Arg (1)->Arg (8)->UseManualTime()->Iterations (3)->Unit (benchmark::kSecond);
BENCHMARK (BM_RenderWithAnalogFilter)->ArgName ("threads")->Arg (1)->Arg (8)->UseManualTime()->Iterations (3)->Unit (benchmark::kSecond);
BENCHMARK (BM_AnalogFilterPluginAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
