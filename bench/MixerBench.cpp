// Per-sample cost of the mixer's processors. Loudness is measured next to libebur128 on the same signal.
#include "mixer/AnalogFilterCore.h"
#include "mixer/LoudnessMeter.h"
#include "mixer/MixBusProcessor.h"
#include "mixer/TanhApproximation.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <vector>

namespace
{
// Times the mix bus, the loudness meter, the filter and its drive stage with Google Benchmark, on
// pseudo-random noise that is the same in each run. Input and processors are made ready before
// each timed loop, so set-up stays out of the figures. mixBus, filter and driveStage hold the
// shared loops, and thin wrappers choose their settings. Results come out as time per stereo
// frame, or per single sample for the drive stage.
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> noiseBlock (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    uint32_t state = 12345;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits of the state, 0 to 16777215, are scaled to -0.5 up to just under
            // 0.5. The first state is 87628868, so 342300 / 8388608 - 1 = -0.959, halved to about
            // -0.48.
            buffer.setSample (ch, i, 0.5f * ((float) (state >> 8) / (float) (1u << 23) - 1.0f));
        }
    return buffer;
}

// For a block of 512 frames that takes 1 microsecond, the counter shows 1000 / 512 = 1.95 ns. Pass
// frames, not floats, or stereo figures come out halved.
void reportPerSample (benchmark::State& state, int samplesPerIteration)
{
    // Seconds per (frames x 1e-9) = nanoseconds per stereo frame.
    state.counters["ns_per_frame"] = benchmark::Counter (samplesPerIteration * 1.0e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
}

// Mix bus: one stereo block per iteration; "sample" = one stereo frame.
void mixBus (benchmark::State& state, float gainDb, bool declick)
{
    MixBusProcessor bus;
    bus.prepare (sampleRate, blockSize);
    const auto source = noiseBlock (blockSize);
    auto block = source;

    for (auto _ : state)
    {
        // Arms again only once no request is pending and the envelope is idle, so a running one is
        // not restarted. With declick false the test stops at once and the trim cases skip both
        // queries.
        if (declick && ! bus.getDeclick().hasPendingRequest() && bus.getDeclick().getPhase() == DeclickEnvelope::idle)
            bus.armDeclickEnvelope (5.0f, 0.0f, 5.0f); // keeps the envelope running all the time
        bus.processAudio (block, 0, blockSize, gainDb);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    reportPerSample (state, blockSize);
}

void BM_MixBusTrimOff (benchmark::State& state) { mixBus (state, 0.0f, false); }
void BM_MixBusTrimOn (benchmark::State& state) { mixBus (state, -3.5f, false); }
void BM_MixBusDeclickActive (benchmark::State& state) { mixBus (state, -3.5f, true); }

// Loudness: one second of stereo per iteration.
void BM_LoudnessMeter (benchmark::State& state)
{
    const auto signal = noiseBlock ((int) sampleRate);
    LoudnessMeter meter;
    // Prepared once and not reset between iterations, so any state the meter keeps carries over
    // from one second of signal to the next.
    meter.prepare (sampleRate);
    for (auto _ : state)
    {
        meter.process (signal.getReadPointer (0), signal.getReadPointer (1), signal.getNumSamples());
        benchmark::DoNotOptimize (meter.integratedLufs.load());
    }
    reportPerSample (state, signal.getNumSamples());
}

// libebur128 takes left and right samples alternately, while the JUCE buffer keeps each channel
// apart: frame 3 lands at indices 6 and 7. Needs two channels. Callers convert before timing, so
// the library is not charged for it.
std::vector<float> interleave (const juce::AudioBuffer<float>& signal)
{
    std::vector<float> interleaved ((size_t) signal.getNumSamples() * 2);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        interleaved[(size_t) i * 2] = signal.getSample (0, i);
        interleaved[(size_t) i * 2 + 1] = signal.getSample (1, i);
    }
    return interleaved;
}

// The filtering and block bookkeeping alone, without asking for the sliding values.
void BM_Libebur128AddFramesOnly (benchmark::State& state)
{
    const auto signal = noiseBlock ((int) sampleRate);
    const auto interleaved = interleave (signal);
    // Keep these modes equal to those in BM_Libebur128, so that the two results differ by the cost
    // of the queries. The histogram mode keeps memory for the integrated value fixed however many
    // seconds the loop feeds in.
    auto* st = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    for (auto _ : state)
        ebur128_add_frames_float (st, interleaved.data(), (size_t) signal.getNumSamples());
    ebur128_destroy (&st);
    reportPerSample (state, signal.getNumSamples());
}

void BM_Libebur128 (benchmark::State& state)
{
    const auto signal = noiseBlock ((int) sampleRate);
    const auto interleaved = interleave (signal);
    auto* st = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    for (auto _ : state)
    {
        ebur128_add_frames_float (st, interleaved.data(), (size_t) signal.getNumSamples());
        double m = 0, s = 0, i = 0;
        // Reading all three once per 100 ms, as the meter publishes them.
        for (int k = 0; k < 10; ++k)
        {
            // All ten rounds come after the whole second was added, so they repeat the cost of the
            // queries on an unchanged state. The integrated value is read once per iteration,
            // below.
            ebur128_loudness_momentary (st, &m);
            ebur128_loudness_shortterm (st, &s);
        }
        ebur128_loudness_global (st, &i);
        benchmark::DoNotOptimize (m + s + i);
    }
    ebur128_destroy (&st);
    reportPerSample (state, signal.getNumSamples());
}

// Filter: one stereo block per iteration (the drive on adds the approximated tanh in front).
void filter (benchmark::State& state, float driveDb, float mode)
{
    AnalogFilterCore core;
    core.prepare (sampleRate);
    auto block = noiseBlock (blockSize);
    // The order here is mode first and drive last, the reverse of this function's arguments. All
    // are floats, so a swap would still compile.
    const AnalogFilterCore::Parameters params { mode, 1500.0f, 2.0f, driveDb };
    for (auto _ : state)
    {
        core.process (block, 0, blockSize, params);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    reportPerSample (state, blockSize);
}

// The drive stage alone on one channel's block (12 dB of drive): libm's tanh against the approximation
// the filter uses. "sample" = one sample of one channel.
template <typename Shape>
void driveStage (benchmark::State& state, Shape shape)
{
    const auto block = noiseBlock (blockSize);
    std::vector<double> shaped (blockSize);
    // 12 dB is a factor of about 3.98, so noise within 0.5 of zero reaches about 1.99 either way,
    // where tanh is clearly curved.
    const double gain = std::pow (10.0, 12.0 / 20.0);
    for (auto _ : state)
    {
        shape (block.getReadPointer (0), gain, shaped.data(), blockSize);
        benchmark::DoNotOptimize (shaped.data());
        // Makes the compiler treat the output as read; otherwise it could drop stores that nothing
        // here uses.
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter (blockSize * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate
                                                                                   | benchmark::Counter::kInvert);
}

void BM_DriveStdTanh (benchmark::State& state)
{
    driveStage (state, [] (const float* in, double gain, double* out, int n)
                {
                    for (int i = 0; i < n; ++i)
                        out[i] = std::tanh (gain * (double) in[i]);
                });
}

void BM_DriveTanhApproximation (benchmark::State& state) { driveStage (state, TanhApproximation::applyScaled); }

void BM_FilterDriveOff (benchmark::State& state) { filter (state, 0.0f, 0.0f); }
void BM_FilterDriveOn (benchmark::State& state) { filter (state, 6.0f, 0.0f); }
void BM_FilterNotchDriveOn (benchmark::State& state) { filter (state, 6.0f, 3.0f); }
} // namespace

BENCHMARK (BM_MixBusTrimOff);
BENCHMARK (BM_MixBusTrimOn);
BENCHMARK (BM_MixBusDeclickActive);
BENCHMARK (BM_LoudnessMeter);
BENCHMARK (BM_Libebur128);
BENCHMARK (BM_Libebur128AddFramesOnly);
BENCHMARK (BM_DriveStdTanh);
BENCHMARK (BM_DriveTanhApproximation);
BENCHMARK (BM_FilterDriveOff);
BENCHMARK (BM_FilterDriveOn);
BENCHMARK (BM_FilterNotchDriveOn);

BENCHMARK_MAIN();
