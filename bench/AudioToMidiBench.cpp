// Speed of the audio-to-MIDI converter per mode on a 3-minute stereo file at 44.1 kHz (decoding
// included), on one thread. "x_realtime" is seconds of audio converted per second of work.
#include "analysis/AudioToMidiConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// Synthesises a test song into a temporary WAV file and times the converter on it, once for each
// mode number. The file is made on the first call to benchFile, before any timed loop, and the
// later modes reuse it. Each iteration converts the whole file from disk again.
constexpr double sampleRate = 44100.0;
constexpr double fileSeconds = 180.0;

// A melody of harmonic tones over a bass line with a kick and hat pattern; written once per run.
juce::File benchFile()
{
    static const juce::File file = []
    {
        auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvan_a2m_bench.wav");
        const auto frames = static_cast<int> (fileSeconds * sampleRate);
        juce::AudioBuffer<float> audio (2, frames);
        audio.clear();
        const double twoPi = juce::MathConstants<double>::twoPi;
        const int scale[] = { 0, 2, 4, 5, 7, 9, 11, 12 };
        juce::Random random (5);
        for (int s = 0; s < frames; ++s)
        {
            const auto t = s / sampleRate;
            // Two beats a second, so the song has 360 beats; inBeat runs from 0 up to 1 within
            // each.
            const auto beat = static_cast<int> (t * 2.0);
            const auto inBeat = t * 2.0 - beat;
            // Steps of 5 modulo 8 visit all eight scale entries before repeating: beat 1 takes
            // entry 5, nine semitones up, about 740 Hz.
            const auto melody = 440.0 * std::pow (2.0, scale[(beat * 5) % 8] / 12.0);
            // The integer division holds each bass note for two beats.
            const auto bass = 55.0 * std::pow (2.0, scale[(beat / 2 * 3) % 8] / 12.0);
            auto v = 0.25 * std::exp (-inBeat * 2.0) * (std::sin (twoPi * melody * t) + 0.4 * std::sin (twoPi * 2 * melody * t));
            v += 0.25 * (std::sin (twoPi * bass * t) + 0.3 * std::sin (twoPi * 2 * bass * t));
            // inBeat * 0.5 is the time in seconds since the beat, so this 60 Hz burst restarts at
            // phase zero on every beat.
            v += 0.5 * std::exp (-inBeat * 40.0) * std::sin (twoPi * 60.0 * inBeat * 0.5);
            // The fmod restarts the decay twice a beat, giving four noise bursts a second.
            v += 0.05 * std::exp (-std::fmod (inBeat * 2.0, 1.0) * 60.0) * (random.nextFloat() * 2.0 - 1.0);
            audio.setSample (0, s, static_cast<float> (v));
            audio.setSample (1, s, static_cast<float> (0.9 * v));
        }

        // A FileOutputStream appends to an existing file, so one left by an earlier run has to go
        // first.
        target.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (target);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
        if (writer != nullptr)
        {
            // The writer owns the stream once it exists; releasing it earlier would leak it when
            // no writer is created.
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }
        return target;
    }();
    return file;
}

void BM_ConvertThreeMinuteStereo (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    tolvan::AudioToMidiConverter::Options options;
    options.mode = static_cast<int> (state.range (0));
    const auto file = benchFile();

    size_t notes = 0;
    for (auto _ : state)
    {
        const auto result = tolvan::AudioToMidiConverter::convert (formats, file, options);
        notes = result.notes.size();
        benchmark::DoNotOptimize (notes);
    }
    // The value is multiplied by the iterations and divided by wall time: two conversions in 6 s
    // give 180 * 2 / 6 = 60.
    state.counters["x_realtime"] = benchmark::Counter (fileSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["notes"] = static_cast<double> (notes);
}
} // namespace

BENCHMARK (BM_ConvertThreeMinuteStereo)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
