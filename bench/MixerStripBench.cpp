// Message-thread work of the mixer per 33 ms display frame with 64 strips (one iteration = one frame):
// the meter ticks (with the readout refresh of every second frame), painting the 64 meters, and
// painting 64 whole strips (a full repaint, far rarer). Goal: under 2 ms per frame.
// Run: build/bench/mixer_strip_bench (HOME is pointed at a temporary folder; audio is the Dummy device).
#include "audio_engine/plugins/LevelMeterPlugin.h"
#include "engine/DawEngine.h"
#include "mixer/MixerStripComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int numStrips = 64;

struct Mixer
{
    Mixer()
    {
        engine.newProject (true);
        for (int i = 0; i < numStrips; ++i)
        {
            auto* track = engine.addTrack ("Track " + juce::String (i + 1), nullptr, i % 4 == 0 ? DawEngine::midi : DawEngine::audio);
            auto strip = std::make_unique<MixerStripComponent> (engine, track);
            strip->setBounds (0, 0, 132, 520);
            meters.push_back (engine.getOrCreateLevelMeter (track));
            strips.push_back (std::move (strip));
        }
    }

    // What the audio thread would have measured since the last frame: a level that moves each frame.
    void feedMeters (int frame)
    {
        const auto gain = 0.2f + 0.7f * (float) std::abs (std::sin (frame * 0.37));
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, gain * (float) std::sin (i * 0.05 + c));
        for (auto* meter : meters)
            meter->getLevelMeasurer().processBuffer (block, 0, block.getNumSamples());
    }

    DawEngine engine;
    std::vector<std::unique_ptr<MixerStripComponent>> strips;
    std::vector<audio_engine::LevelMeterPlugin*> meters;
    juce::AudioBuffer<float> block { 2, 1600 };
};

std::unique_ptr<Mixer> theMixer;   // made on first use, gone before JUCE shuts down

Mixer& mixer()
{
    if (theMixer == nullptr)
        theMixer = std::make_unique<Mixer>();
    return *theMixer;
}

void MeterTicksPerFrame (benchmark::State& state)
{
    auto& m = mixer();
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        m.feedMeters (frame);
        state.ResumeTiming();
        const bool readout = (++frame % 2) == 0;
        for (auto& strip : m.strips)
            strip->updateMeter (readout);
    }
}

void MeterPaintPerFrame (benchmark::State& state)
{
    auto& m = mixer();
    juce::Image canvas (juce::Image::ARGB, 22, 300, true);
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        m.feedMeters (frame++);
        for (auto& strip : m.strips)
            strip->updateMeter (true);
        state.ResumeTiming();
        for (auto& strip : m.strips)
        {
            juce::Graphics g (canvas);
            strip->meter.paintEntireComponent (g, false);
        }
    }
}

void WholeStripPaint (benchmark::State& state)
{
    auto& m = mixer();
    juce::Image canvas (juce::Image::ARGB, 132, 520, true);
    for (auto _ : state)
    {
        for (auto& strip : m.strips)
        {
            juce::Graphics g (canvas);
            strip->paintEntireComponent (g, false);
        }
    }
}

BENCHMARK (MeterTicksPerFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (MeterPaintPerFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeStripPaint)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("mixer-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TOLVAN_AUDIO", "dummy", 1);

    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theMixer.reset();
    home.deleteRecursively();
    return 0;
}
