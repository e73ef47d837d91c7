// Master export of a 16-track, 3-minute project through the facade: 24-bit WAV at 48 kHz, every
// track with its standard chain. Reports the export speed as a multiple of real time.
#include "engine/DawEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double projectSeconds = 180.0;
constexpr int numTracks = 16;

juce::File writeTone (const juce::File& file, double frequency, double seconds)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    juce::AudioBuffer<float> buffer (2, (int) (seconds * 48000.0));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 48000.0);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

void BM_MasterExport16Tracks3Minutes (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvan_export_bench", "");
    root.createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);

    {
        DawEngine daw;
        for (int t = 0; t < numTracks; ++t)
        {
            auto* track = daw.addTrack ("Track " + juce::String (t + 1), nullptr, DawEngine::audio);
            const auto media = writeTone (root.getChildFile ("tone" + juce::String (t) + ".wav"), 110.0 * (t + 1), 30.0);
            for (double start = 0.0; start < projectSeconds; start += 30.0)
                audio_engine::insertWaveClip (*track, "tone", media, { { start, start + 30.0 }, 0.0 });
        }

        DawEngine::ExportMasterOptions options;
        options.destinationPath = root.getChildFile ("mix.wav").getFullPathName();
        for (auto _ : state)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            if (! daw.exportMaster (options))
                state.SkipWithError ("export failed");
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            state.counters["xRealTime"] = projectSeconds / seconds;
        }
    }
    root.deleteRecursively();
}
BENCHMARK (BM_MasterExport16Tracks3Minutes)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

BENCHMARK_MAIN();
