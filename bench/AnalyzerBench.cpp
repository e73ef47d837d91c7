// The analyzer's cost: the message-thread work of one 16 ms tick with the modular page's default four
// views (goal: under 2 ms), the dearest single view (the tuner), the analysis of every view per second
// of stereo audio, and drawing the four views of a frame in software (what the OpenGL thread paints).
// Needs a display for the drawing: xvfb-run -a build/bench/analyzer_bench
#include "analysis/AnalyzerAnalysis.h"
#include "analysis/AnalyzerLayout.h"
#include "analysis/AnalyzerViews.h"
#include "mixer/MasterTap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
using tolvan::AnalyzerAnalysis;
using tolvan::AnalyzerNeeds;

// A tap that moves by one tick of music-like material (a chord and some noise) before every step.
struct LiveTap
{
    explicit LiveTap (double rateToUse) : rate (rateToUse), block (2, (int) std::lround (rateToUse * 0.016)) {}

    void advance()
    {
        std::normal_distribution<float> noise (0.0f, 0.02f);
        for (int i = 0; i < block.getNumSamples(); ++i, ++frame)
        {
            const auto t = (double) frame / rate;
            const auto chord = 0.2 * std::sin (2 * 3.14159265 * 220.0 * t) + 0.15 * std::sin (2 * 3.14159265 * 277.2 * t)
                               + 0.1 * std::sin (2 * 3.14159265 * 329.6 * t);
            block.setSample (0, i, (float) chord + noise (random));
            block.setSample (1, i, (float) (0.8 * chord) + noise (random));
        }
        tap->write (block, 0, block.getNumSamples(), rate);
    }

    double rate;
    juce::AudioBuffer<float> block;
    uint64_t frame = 0;
    std::mt19937 random { 5 };
    std::unique_ptr<MasterTap> tap = std::make_unique<MasterTap>();
};

AnalyzerNeeds defaultModularViews()
{
    AnalyzerNeeds needs;
    needs.spectrum = needs.vectorscope = needs.spectrogram = needs.correlation = true;
    return needs;
}

void runTicks (benchmark::State& state, double rate, const AnalyzerNeeds& needs)
{
    LiveTap live (rate);
    auto analysis = std::make_unique<AnalyzerAnalysis>();
    for (int i = 0; i < 8; ++i)
    {
        live.advance();
        analysis->processTap (*live.tap, needs, 440.0);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        live.advance();
        state.ResumeTiming();
        analysis->processTap (*live.tap, needs, 440.0);
    }
}

void BM_TickFourModularViews (benchmark::State& state) { runTicks (state, 48000.0, defaultModularViews()); }
BENCHMARK (BM_TickFourModularViews)->Unit (benchmark::kMicrosecond);

void BM_TickTunerOnly (benchmark::State& state)
{
    AnalyzerNeeds needs;
    needs.tuner = true;
    runTicks (state, (double) state.range (0), needs);
}
BENCHMARK (BM_TickTunerOnly)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

// Every view's analysis per tick; one second of stereo audio at 48 kHz is 62.5 ticks of 16 ms.
void BM_AllViewsPerSecondOfAudio (benchmark::State& state)
{
    LiveTap live (48000.0);
    auto analysis = std::make_unique<AnalyzerAnalysis>();
    for (auto _ : state)
    {
        state.PauseTiming();
        live.advance();
        state.ResumeTiming();
        analysis->processTap (*live.tap, AnalyzerNeeds::all(), 440.0);
    }
    // Seconds of audio analysed per second of work.
    state.counters["audio_s_per_s"] = benchmark::Counter ((double) state.iterations() / 62.5, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AllViewsPerSecondOfAudio)->Unit (benchmark::kMicrosecond);

// The modular page's four default views drawn compact into a 1000 x 500 canvas, in software.
void BM_DrawFourModularViews (benchmark::State& state)
{
    LiveTap live (48000.0);
    auto analysis = std::make_unique<AnalyzerAnalysis>();
    for (int i = 0; i < 30; ++i)
    {
        live.advance();
        analysis->processTap (*live.tap, AnalyzerNeeds::all(), 440.0);
    }
    juce::Image canvas (juce::Image::ARGB, 1000, 500, true);
    const auto slots = tolvan::computeSlotBounds ({ 4, 4, 992, 492 }, 0);
    const tolvan::AnalyzerType types[] = { tolvan::AnalyzerType::Spectrum, tolvan::AnalyzerType::Vectorscope,
                                           tolvan::AnalyzerType::Spectrogram, tolvan::AnalyzerType::Correlation };
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.fillAll (juce::Colour (0xff0c0d10));
        for (int k = 0; k < 4; ++k)
            tolvan::drawAnalyzerView (g, *analysis, types[k], slots[(size_t) k].withTrimmedTop (27).reduced (3), true, {}, false, {});
    }
}
BENCHMARK (BM_DrawFourModularViews)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
