// The playback graph: offline pull speed, the engine's own cost next to a plain sum, live callback
// times on the Dummy device (plain, and with latency compensation), and plan rebuilds. Each runs once
// and reports its figures as counters.
#include "audio_engine/AudioEngine.h"
#include "audio_engine/playback/PlanBuilder.h"
#include "BenchMedia.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using namespace audio_engine;
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr double minutes3 = 180.0;

struct BenchFolder : bench_media::TemporaryFolder
{
    BenchFolder() : TemporaryFolder ("audio_engine_graph_bench") {}
};

using bench_media::writeNoise;

// numTracks tracks, each with one clip of the shared 3-minute file at a different offset, and the
// default chain (volume, level) unless stripped.
std::unique_ptr<Edit> makeProject (Engine& engine, const juce::File& folder, const juce::File& source, int numTracks,
                                   double length, bool withPlugins)
{
    auto edit = createEmptyEdit (engine, folder.getChildFile ("bench.tolvanedit"));
    for (int i = 0; i < numTracks; ++i)
    {
        auto track = edit->insertNewAudioTrack ({});
        insertWaveClip (*track, "clip", source, { { 0.0, length }, 0.0 });
        if (! withPlugins)
            while (track->getPluginList().size() > 0)
                track->getPluginList()[0]->deleteFromParent();
    }
    return edit;
}

double pullOffline (Edit& edit, double seconds, int blockSize)
{
    RenderSession session;
    PlanOptions options;
    options.sampleRate = rate;
    options.blockSize = blockSize;
    options.offline = true;
    options.session = &session;
    auto start = Clock::now();
    auto plan = PlanBuilder::build (edit, options);
    juce::AudioBuffer<float> out (2, blockSize);
    auto total = (juce::int64) (seconds * rate);
    for (juce::int64 done = 0; done < total; done += blockSize)
        plan->process (out, blockSize, (double) done / rate, true);
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void BM_OfflinePull16Tracks3Minutes (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    BenchFolder temp;
    auto source = writeNoise (temp.folder.getChildFile ("source.wav"), minutes3, 1);
    Engine engine ("TolvanBench", nullptr, nullptr);
    auto withChains = makeProject (engine, temp.folder, source, 16, minutes3, true);
    auto bare = makeProject (engine, temp.folder, source, 16, minutes3, false);

    for (auto _ : state)
    {
        auto chains = pullOffline (*withChains, minutes3, 512);
        auto noPlugins = pullOffline (*bare, minutes3, 512);

        // The same audio as plain float sums of buffers already in memory.
        juce::AudioBuffer<float> sourceAudio (2, (int) (minutes3 * rate));
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
            reader->read (&sourceAudio, 0, sourceAudio.getNumSamples(), 0, true, true);
        }
        juce::AudioBuffer<float> out (2, 512);
        auto start = Clock::now();
        for (int done = 0; done + 512 <= sourceAudio.getNumSamples(); done += 512)
        {
            out.clear();
            for (int t = 0; t < 16; ++t)
                for (int ch = 0; ch < 2; ++ch)
                    out.addFrom (ch, 0, sourceAudio, ch, done, 512);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        auto plainSum = std::chrono::duration<double> (Clock::now() - start).count();

        state.counters["chains_x_realtime"] = minutes3 / chains;
        state.counters["no_plugins_x_realtime"] = minutes3 / noPlugins;
        state.counters["plain_sum_seconds"] = plainSum;
        state.counters["no_plugins_over_plain_sum"] = noPlugins / plainSum;
    }
}
BENCHMARK (BM_OfflinePull16Tracks3Minutes)->Iterations (1)->Unit (benchmark::kSecond);

// A pure delay that reports its length: latency with almost no cost of its own, so the callback
// figures show what compensation adds.
class BenchDelayPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "bench_delay" };
    using Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override
    {
        for (auto& channel : ring)
            channel.assign (4096, 0.0f);
    }
    void deinitialise() override {}
    int getLatencySamples() override { return latency.load(); }
    void applyToBuffer (const PluginRenderContext& c) override
    {
        const auto delay = latency.load (std::memory_order_relaxed);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = c.destBuffer->getWritePointer (ch, c.bufferStartSample);
            for (int i = 0; i < c.bufferNumSamples; ++i)
            {
                ring[ch][(size_t) ((written + i) & 4095)] = samples[i];
                samples[i] = ring[ch][(size_t) ((written + i - delay) & 4095)];
            }
        }
        written += c.bufferNumSamples;
    }
    std::atomic<int> latency { 0 };

private:
    std::vector<float> ring[2];
    juce::int64 written = 0;
};

// Every track through a bench delay of 0..2100 samples (eight lengths) and a send to one return, the
// first track also through the stock pitch shifter: output delays, send delays and the shifter's cost.
void addLatencyToProject (Edit& edit)
{
    auto tracks = getTracksOfType<AudioTrack> (edit, true);
    auto returns = edit.insertNewAudioTrack ({});
    auto& cache = edit.getPluginCache();
    if (auto ret = cache.createNewPlugin (AuxReturnPlugin::xmlTypeName))
        dynamic_cast<AuxReturnPlugin*> (returns->getPluginList().insertPlugin (ret, -1))->setBusNumber (0);
    for (int i = 0; i < tracks.size(); ++i)
    {
        auto delay = cache.createNewPlugin (BenchDelayPlugin::xmlTypeName);
        dynamic_cast<BenchDelayPlugin*> (delay.get())->latency = (i % 8) * 300;
        tracks[i]->getPluginList().insertPlugin (delay, 0);
        auto send = cache.createNewPlugin (AuxSendPlugin::xmlTypeName);
        auto* sendPlugin = dynamic_cast<AuxSendPlugin*> (tracks[i]->getPluginList().insertPlugin (send, -1));
        sendPlugin->setBusNumber (0);
        sendPlugin->setGainDb (-12.0f);
    }
    tracks[0]->getPluginList().insertPlugin (cache.createNewPlugin ("pitchShifter"), 0);
}

void BM_DummyCallback32Tracks64Samples (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    BenchFolder temp;
    auto source = writeNoise (temp.folder.getChildFile ("source.wav"), 20.0, 2);
    EngineOptions engineOptions;
    engineOptions.applicationName = "TolvanBench";
    engineOptions.storageFolder = temp.folder.getChildFile ("storage");
    engineOptions.deviceTypes = EngineOptions::DeviceTypes::dummyOnly;
    Engine engine (std::move (engineOptions));
    DummyAudioIODevice::Config config;
    config.sampleRate = rate;
    config.blockSize = 64;
    config.pace = DummyAudioIODevice::Pace::manual;
    DeviceManager devices (engine, config);
    devices.initialise();
    engine.getPluginManager().createBuiltInType<BenchDelayPlugin>();
    auto edit = makeProject (engine, temp.folder, source, 32, 20.0, true);
    const bool compensated = state.range (0) != 0;
    if (compensated)
        addLatencyToProject (*edit);
    auto& transport = edit->getTransport();
    transport.ensureContextAllocated();
    transport.getCurrentPlaybackContext()->rebuildPlanNow();
    transport.play (false);
    auto* device = devices.getDummyDevice();

    for (auto _ : state)
    {
        // Paced like the device would be, so the streaming threads keep up as they would live.
        auto period = 64.0 / rate;
        double worst = 0.0, sum = 0.0;
        int blocks = (int) (10.0 / period);
        std::vector<double> times;
        times.reserve ((size_t) blocks);
        auto next = Clock::now();
        for (int i = 0; i < blocks; ++i)
        {
            auto start = Clock::now();
            device->processBlocks (1);
            auto took = std::chrono::duration<double> (Clock::now() - start).count();
            if (i > 10)
            {
                worst = std::max (worst, took);
                times.push_back (took);
            }
            sum += took;
            next += std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (period));
            std::this_thread::sleep_until (next);
        }
        auto* plan = transport.getCurrentPlaybackContext()->getCurrentPlanForTesting();
        state.counters["worst_us"] = worst * 1.0e6;
        state.counters["mean_us"] = sum / blocks * 1.0e6;
        state.counters["worst_pct_of_period"] = 100.0 * worst / period;
        // On a shared machine the single worst block is mostly the scheduler's; the high percentiles
        // show the callback's own spread.
        std::sort (times.begin(), times.end());
        const auto percentile = [&] (double p) { return times.empty() ? 0.0 : times[(size_t) (p * (double) (times.size() - 1))]; };
        state.counters["p99_pct_of_period"] = 100.0 * percentile (0.99) / period;
        state.counters["p999_pct_of_period"] = 100.0 * percentile (0.999) / period;
        state.counters["underruns"] = plan != nullptr ? plan->streamerUnderruns.load() : -1;
        state.counters["plan_latency_samples"] = plan != nullptr ? plan->getLatencySamples() : -1;
    }
    transport.stop (false, true);
    edit.reset();
}
// Arg 0: plain chains; 1: with latency compensation (addLatencyToProject). A device's callback runs at
// real-time priority: `chrt -f 50 audio_engine_graph_bench --benchmark_filter=DummyCallback` measures
// it that way (at normal priority a loaded machine's scheduler decides the worst block).
BENCHMARK (BM_DummyCallback32Tracks64Samples)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);

void BM_PlanRebuild200Tracks (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    BenchFolder temp;
    auto source = writeNoise (temp.folder.getChildFile ("source.wav"), 2.0, 3);
    Engine engine ("TolvanBench", nullptr, nullptr);
    auto edit = makeProject (engine, temp.folder, source, 200, 2.0, true);
    PlanOptions options;
    options.sampleRate = rate;
    options.blockSize = 256;
    options.offline = false;
    auto previous = PlanBuilder::build (*edit, options);   // the first build initialises the instances
    if (state.range (0) != 0)
        options.previousPlan = previous.get();              // a rebuild after an edit: streamers kept
    for (auto _ : state)
        benchmark::DoNotOptimize (PlanBuilder::build (*edit, options));
}
BENCHMARK (BM_PlanRebuild200Tracks)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
