// Master export of a 16-track, 3-minute project through the facade: 24-bit WAV at 48 kHz, every
// track with its standard chain. Reports the export speed as a multiple of real time.
//
// The stems cases use 16 generated stereo 48 kHz float stems of 180 s (kept in the temporary folder
// between runs): the export alone, the whole process (project set-up, import of every stem, export),
// and the export with the analog filter (drive on) on every track. The renderer uses every core this
// process may use: pin it for the one-core figures (taskset -c 3 build/bench/engine_export_bench).
#include "StemsProject.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Measures how fast a project is mixed down to one file, in two ways. The first benchmark builds
// its project from generated sine tones and times only the export. The other three go through
// exportStems, which sets up a fresh project from the cached stems in each iteration and reports
// its own measured time, with flags choosing where the clock starts and whether the filter is on.
// Each benchmark works in a new temporary root and points HOME there before it creates a
// DawEngine.
constexpr double projectSeconds = 180.0;
constexpr int numTracks = 16;

juce::File writeTone (const juce::File& file, double frequency, double seconds)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    juce::AudioBuffer<float> buffer (2, (int) (seconds * 48000.0));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // At a peak of 0.05 each, the sixteen tones add up to at most 0.8, below full scale before
        // any track processing.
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
    // Set before the DawEngine exists, so that settings looked up through these variables come
    // from the empty temporary home and not from the user's own. The change holds for the whole
    // process.
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);

    {
        // The inner block destroys the engine before its media and settings are deleted with the
        // root.
        DawEngine daw;
        for (int t = 0; t < numTracks; ++t)
        {
            auto* track = daw.addTrack ("Track " + juce::String (t + 1), nullptr, DawEngine::audio);
            const auto media = writeTone (root.getChildFile ("tone" + juce::String (t) + ".wav"), 110.0 * (t + 1), 30.0);
            // Six clips, starting at 0, 30 and so on up to 150 s, fill the 180 s from one 30 s
            // file.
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
            // The project was built before the loop, so only exportMaster counts: 180 s of audio
            // exported in 6 s reads 30.
            state.counters["xRealTime"] = projectSeconds / seconds;
        }
    }
    root.deleteRecursively();
}
BENCHMARK (BM_MasterExport16Tracks3Minutes)->Unit (benchmark::kMillisecond)->Iterations (1);

constexpr int numStems = 16;
constexpr double stemSeconds = 180.0;

juce::Array<juce::File> benchStems()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvan_export_bench_stems");
    // Created only after the last stem is written, so a set left half done by an interrupted run
    // is thrown away and made again. The marker does not record the length or material of the
    // stems: delete the folder after changing either, or the old files are used.
    const auto done = folder.getChildFile ("done");
    if (! done.existsAsFile())
    {
        folder.deleteRecursively();
        folder.createDirectory();
        // The number is padded to two digits so that sorting by name keeps track order; unpadded,
        // stem10 would come before stem2.
        for (int i = 0; i < numStems; ++i)
            if (! stems_project::writeStem (folder.getChildFile ("stem" + juce::String (i + 1).paddedLeft ('0', 2) + ".wav"), i, stemSeconds))
                return {};
        done.create();
    }
    auto stems = folder.findChildFiles (juce::File::findFiles, false, "stem*.wav");
    // findChildFiles promises no order, and the stems should reach the project in the same order
    // on each run.
    stems.sort();
    return stems;
}

// Each iteration uses a new engine and work folder, so no run finds the imports or the mix of the
// one before. A failed step marks the benchmark as skipped and leaves the loop.
void exportStems (benchmark::State& state, bool wholeProcess, bool withFilter)
{
    juce::MessageManager::getInstance();
    const auto stems = benchStems();
    // benchStems returns an empty array when a stem could not be written, which ends the benchmark
    // here before any folder is made.
    if (stems.size() != numStems)
    {
        state.SkipWithError ("the stems could not be written");
        return;
    }
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvan_stems_export_bench", "");
    root.getChildFile ("home/.config").createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);

    double total = 0.0;
    int run = 0;
    for (auto _ : state)
    {
        const auto work = root.getChildFile ("run" + juce::String (run++));
        DawEngine daw;
        // Taken after the engine is constructed, so even the whole-process case leaves out its
        // start-up and covers set-up, import and export.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (! stems_project::setUp (daw, stems, work, withFilter))
        {
            state.SkipWithError ("the project could not be set up");
            break;
        }
        const auto exportStarted = juce::Time::getMillisecondCounterHiRes();
        if (! stems_project::exportMix (daw, work))
        {
            state.SkipWithError ("export failed");
            break;
        }
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - (wholeProcess ? started : exportStarted)) / 1000.0;
        // The cases are registered with UseManualTime, so this value is the time reported;
        // constructing the engine and deleting the work folder stay out of it.
        state.SetIterationTime (seconds);
        total += seconds;
        work.deleteRecursively();
    }
    // Speed comes from the mean time per run: three runs totalling 36 s average 12 s, and 180 / 12
    // = 15. The check avoids dividing by zero when no run began.
    if (run > 0)
        state.counters["xRealTime"] = stemSeconds / (total / run);
    root.deleteRecursively();
}

void BM_MasterExport16FloatStems (benchmark::State& state) { exportStems (state, false, false); }
void BM_WholeProcess16FloatStems (benchmark::State& state) { exportStems (state, true, false); }
void BM_MasterExport16FloatStemsWithFilter (benchmark::State& state) { exportStems (state, false, true); }
BENCHMARK (BM_MasterExport16FloatStems)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (3);
BENCHMARK (BM_WholeProcess16FloatStems)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (3);
BENCHMARK (BM_MasterExport16FloatStemsWithFilter)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (3);
} // namespace

BENCHMARK_MAIN();
