// JUCE's built-in FFT engine against FFTW (through tolvan::RealFft) on the magnitude transform the
// analysis runs per frame, at the sizes it uses. The faster one carries all of the program's FFT work.
#include "analysis/RealFft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> testFrame (int size)
{
    std::vector<float> frame (static_cast<size_t> (size));
    for (int i = 0; i < size; ++i)
        frame[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (0.031 * i) + 0.25 * std::sin (0.173 * i));
    return frame;
}

void BM_JuceFftMagnitudes (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    const auto frame = testFrame (size);
    std::vector<float> work (static_cast<size_t> (2 * size));
    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.end(), work.begin());
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }
}

void BM_FftwMagnitudes (benchmark::State& state)
{
    const auto size = 1 << static_cast<int> (state.range (0));
    tolvan::RealFft fft (size);
    const auto frame = testFrame (size);
    std::vector<float> magnitudes (static_cast<size_t> (fft.numBins()));
    for (auto _ : state)
    {
        fft.magnitudes (frame.data(), magnitudes.data());
        benchmark::DoNotOptimize (magnitudes.data());
    }
}
} // namespace

BENCHMARK (BM_JuceFftMagnitudes)->Arg (11)->Arg (12)->Arg (13);
BENCHMARK (BM_FftwMagnitudes)->Arg (11)->Arg (12)->Arg (13);

BENCHMARK_MAIN();
