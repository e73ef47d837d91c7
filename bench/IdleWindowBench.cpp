// What the real window costs while nothing happens: generated projects of 0, 16, 64 and 256 audio
// tracks (eight clips each) opened in the window (1600 x 1000, the mixer in the bottom pane, as a new
// window shows it), the transport stopped, nothing touched. Counter cpu_pct: percent of one core over
// the measured span, every thread of the process included. Goal: 64 tracks within 1 percentage point
// of the empty project, 256 within 2.
// xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/idle_window_bench
#include "GeneratedProject.h"
#include "WindowBenchSupport.h"

#include <map>

namespace
{
// Opening a project fills every clip's read-ahead once (resampled when the device's rate differs):
// the span measured starts after that.
constexpr double settleSeconds = 25.0, measureSeconds = 10.0;

juce::File projectWithTracks (int numTracks)
{
    static std::map<int, juce::File> made;
    auto& file = made[numTracks];
    if (file == juce::File())
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("idle-bench");
        folder.createDirectory();
        file = generated_project::create (folder, "Tracks" + juce::String (numTracks), numTracks, 8, 4.0);
    }
    return file;
}

void BM_IdleWindow (benchmark::State& state)
{
    const auto numTracks = (int) state.range (0);
    const auto project = projectWithTracks (numTracks);
    if (project == juce::File())
    {
        state.SkipWithError ("the project could not be generated");
        return;
    }

    for (auto _ : state)
    {
        StartupProjectConfig config;
        config.kind = StartupProjectConfig::openProjectFile;
        config.projectFile = project;
        window_bench::MainWindow window (config);
        window_bench::runFor (settleSeconds);
        state.counters["cpu_pct"] = window_bench::cpuPercentOver (measureSeconds);
        state.counters["tracks"] = (double) window.main().getEngine().edit->getAllTracks().size();
        state.SetIterationTime (measureSeconds);
        state.SetLabel ("loadavg " + window_bench::loadAverages().toStdString());
    }
}
BENCHMARK (BM_IdleWindow)->Arg (0)->Arg (16)->Arg (64)->Arg (256)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv) { return window_bench::runBenchmarks (argc, argv); }
