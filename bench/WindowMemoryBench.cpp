// Resident memory of the real program's main window with a generated project open: 16 tracks of
// 125 audio clips and 64 tracks of 500, the clips spread over ten minutes, transport stopped. Each
// project is opened by build/app/Tolvan (--project) in a process of its own, on the display this runs
// on, with the Dummy audio device and a home folder of its own; its resident set is read from /proc
// once it has settled. Reports each figure and the cost per added track with its clips.
// Needs a display: xvfb-run -a build/bench/window_memory_bench
#include "engine/DawEngine.h"
#include "BenchMedia.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
constexpr double settleSeconds = 12.0;

juce::File benchRoot()
{
    static const auto root = [] {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvan_window_memory_bench", "");
        folder.createDirectory();
        return folder;
    }();
    return root;
}

using bench_media::writeNoise;

// numTracks audio tracks with 7.8125 clips each on average (125 for 16, 500 for 64), 4 s to 11 s
// long, one a track every 75 s or so; eight source files shared round the tracks.
juce::File makeProject (int numTracks)
{
    const auto folder = benchRoot().getChildFile ("projects");
    folder.createDirectory();
    std::vector<juce::File> sources;
    for (int i = 0; i < 8; ++i)
    {
        auto file = benchRoot().getChildFile ("source" + juce::String (i) + ".wav");
        sources.push_back (file.existsAsFile() ? file : writeNoise (file, 60.0, i + 1));
    }

    DawEngine daw;
    const auto name = "Tracks" + juce::String (numTracks);
    if (! daw.createNewProjectInFolder (name, folder, true, true))
        return {};
    const auto totalClips = (int) std::lround (numTracks * 7.8125);
    const auto tracksWithSeven = numTracks * 8 - totalClips;
    for (int t = 0; t < numTracks; ++t)
    {
        auto* track = daw.addTrack ("Track " + juce::String (t + 1), nullptr, DawEngine::audio);
        juce::Random random (t + 1);
        const auto numClips = t < numTracks - tracksWithSeven ? 8 : 7;
        for (int i = 0; i < numClips; ++i)
        {
            const auto start = i * 75.0 + random.nextDouble() * 60.0;
            const auto length = 4.0 + random.nextDouble() * 7.0;
            audio_engine::insertWaveClip (*track, "clip", sources[(size_t) (t % 8)], { { start, start + length }, random.nextDouble() * 40.0 });
        }
    }
    return daw.saveProject() ? daw.projectFile : juce::File();
}

juce::int64 residentKiB (pid_t pid)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

double loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

std::map<int, double> residentMiBByTracks;

void BM_WindowResident (benchmark::State& state)
{
    const auto numTracks = (int) state.range (0);
    const auto project = makeProject (numTracks);
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory()
                             .getSiblingFile ("app")
                             .getChildFile ("Tolvan");
    if (project == juce::File() || ! program.existsAsFile())
    {
        state.SkipWithError ("no project or no program");
        return;
    }

    double settled = 0.0;
    for (auto _ : state)
    {
        const auto path = program.getFullPathName().toStdString(), projectPath = project.getFullPathName().toStdString();
        const char* args[] { path.c_str(), "--project", projectPath.c_str(), nullptr };
        pid_t pid = 0;
        if (::posix_spawn (&pid, path.c_str(), nullptr, nullptr, const_cast<char**> (args), environ) != 0)
        {
            state.SkipWithError ("the program did not start");
            return;
        }
        juce::Thread::sleep ((int) (settleSeconds * 1000.0));
        settled = (double) residentKiB (pid) / 1024.0;
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    residentMiBByTracks[numTracks] = settled;
    state.counters["resident_MiB"] = settled;
    state.counters["loadavg_1min"] = loadAverage();
}
BENCHMARK (BM_WindowResident)->Arg (16)->Arg (64)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    // A dummy device, no side-car and a home of its own: neither the program nor the benchmark
    // touches the user's settings or a running Tolvan.
    const auto home = benchRoot().getChildFile ("home");
    home.getChildFile ("runtime").createDirectory();
    ::chmod (home.getChildFile ("runtime").getFullPathName().toRawUTF8(), 0700);
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_RUNTIME_DIR", home.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("TOLVAN_AUDIO", "dummy", 1);
    ::setenv ("TOLVAN_SIDECAR_URL", "http://127.0.0.1:9", 1);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (residentMiBByTracks.count (16) > 0 && residentMiBByTracks.count (64) > 0)
        std::printf ("per added track with its clips: %.2f MiB\n", (residentMiBByTracks[64] - residentMiBByTracks[16]) / 48.0);
    benchRoot().deleteRecursively();
    return 0;
}
