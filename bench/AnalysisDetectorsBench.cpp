// Speed of the clip analysis: the onset envelope and each detector on it, as multiples of real time
// (the "x_realtime" counter; the goal is at least 500 for each). The material is 60 s of a
// synthesised groove: noise-burst drums over a bass and a chord that change every beat.
#include "analysis/FirstDownbeatDetection.h"
#include "analysis/OnsetEnvelope.h"
#include "analysis/TempoDetection.h"
#include "analysis/TransientDetection.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double seconds = 60.0;
constexpr double bpm = 112.0;

juce::AudioBuffer<float> groove()
{
    const auto length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (5);
    const auto beat = 60.0 / bpm;
    for (int s = 0; s < length; ++s)
    {
        const auto t = s / sampleRate;
        const auto inBeat = std::fmod (t, beat);
        const auto inEighth = std::fmod (t, beat / 2.0);
        const auto beatIndex = static_cast<int> (t / beat);
        const auto bass = 0.3 * std::exp (-inBeat / 0.3) * std::sin (juce::MathConstants<double>::twoPi * (55.0 + 5.0 * (beatIndex % 4)) * t);
        const auto hat = 0.2 * std::exp (-inEighth / 0.02) * (random.nextFloat() * 2.0 - 1.0);
        const auto chord = 0.1 * std::sin (juce::MathConstants<double>::twoPi * 261.6 * t) * std::exp (-inBeat / 0.8);
        const auto v = static_cast<float> (bass + hat + chord);
        audio.setSample (0, s, v);
        audio.setSample (1, s, v);
    }
    return audio;
}

const juce::AudioBuffer<float>& material()
{
    static const auto audio = groove();
    return audio;
}

const OnsetEnvelope& envelopeOfMaterial()
{
    static const auto envelope = []
    {
        OnsetEnvelope e;
        computeOnsetEnvelope (material(), sampleRate, e, 0.0);
        return e;
    }();
    return envelope;
}

void reportRealTime (benchmark::State& state)
{
    // seconds of audio per second of work
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OnsetEnvelope (benchmark::State& state)
{
    for (auto _ : state)
    {
        OnsetEnvelope envelope;
        benchmark::DoNotOptimize (computeOnsetEnvelope (material(), sampleRate, envelope, 0.0));
    }
    reportRealTime (state);
}

// Each detector includes the envelope it needs, as the facade runs them on a file.
void BM_ClipTempo (benchmark::State& state)
{
    for (auto _ : state)
    {
        OnsetEnvelope envelope;
        computeOnsetEnvelope (material(), sampleRate, envelope, tempoAnalysisSeconds);
        benchmark::DoNotOptimize (detectTempo (envelope));
    }
    reportRealTime (state);
}

void BM_FirstDownbeat (benchmark::State& state)
{
    for (auto _ : state)
    {
        OnsetEnvelope envelope;
        computeOnsetEnvelope (material(), sampleRate, envelope, tempoAnalysisSeconds);
        benchmark::DoNotOptimize (detectFirstDownbeat (envelope, bpm).seconds);
    }
    reportRealTime (state);
}

void BM_TransientTimes (benchmark::State& state)
{
    for (auto _ : state)
    {
        OnsetEnvelope envelope;
        computeOnsetEnvelope (material(), sampleRate, envelope, 0.0);
        benchmark::DoNotOptimize (detectTransientTimes (envelope, 0.55f, seconds).size());
    }
    reportRealTime (state);
}

// The detectors alone on a ready envelope.
void BM_ClipTempoOnEnvelope (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (detectTempo (envelopeOfMaterial()));
    reportRealTime (state);
}

void BM_TransientTimesOnEnvelope (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (detectTransientTimes (envelopeOfMaterial(), 0.55f, seconds).size());
    reportRealTime (state);
}
} // namespace

BENCHMARK (BM_OnsetEnvelope)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClipTempo)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirstDownbeat)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TransientTimes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClipTempoOnEnvelope)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TransientTimesOnEnvelope)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
