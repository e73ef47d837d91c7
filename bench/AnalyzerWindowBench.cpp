// What the analyzer costs the whole process in the real window (software OpenGL under Xvfb, window
// 1600 x 1000): the Analyzer tab showing with the transport stopped (goal: at most 5 % of one core),
// a stereo mix playing with each single view and with the Modular page of four views (goal: at most
// one core each), and the resident memory over ten openings and closings of the analyzer (goal: within
// 20 MB of its level after the first closing). Counters: cpu_pct (percent of one core), MiB.
// xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/analyzer_window_bench
#include "GeneratedProject.h"
#include "WindowBenchSupport.h"

namespace
{
constexpr double settleSeconds = 2.0, measureSeconds = 8.0;

juce::File benchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("analyzer-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Four tracks of stereo stems, each a minute long, so a case never plays past the end.
juce::File mixProject()
{
    static const auto file = generated_project::create (benchFolder(), "Mix", 4, 1, 60.0);
    return file;
}

StartupProjectConfig openProject (const juce::File& file)
{
    StartupProjectConfig config;
    config.kind = StartupProjectConfig::openProjectFile;
    config.projectFile = file;
    return config;
}

void showAnalyzer (MainComponent& main)
{
    if (main.isBottomCollapsed() || main.getBottomPane() != MainComponent::analyzer)
        main.toggleAnalyzerPane();
}

void report (benchmark::State& state, double cpuPercent)
{
    state.SetIterationTime (measureSeconds);
    state.counters["cpu_pct"] = cpuPercent;
    state.SetLabel ("loadavg " + window_bench::loadAverages().toStdString());
}

// The window with nothing playing, without the analyzer: what the rest of the window costs.
void BM_WindowStoppedWithoutAnalyzer (benchmark::State& state)
{
    for (auto _ : state)
    {
        window_bench::MainWindow window;
        window.main().collapseBottomPane();
        window_bench::runFor (settleSeconds);
        report (state, window_bench::cpuPercentOver (measureSeconds));
    }
}
BENCHMARK (BM_WindowStoppedWithoutAnalyzer)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

// The Analyzer tab showing a page, the transport stopped on an empty project.
void BM_AnalyzerStopped (benchmark::State& state)
{
    for (auto _ : state)
    {
        window_bench::MainWindow window;
        showAnalyzer (window.main());
        window.main().getAnalyzer().setViewPage ((int) state.range (0));
        window_bench::runFor (settleSeconds);
        report (state, window_bench::cpuPercentOver (measureSeconds));
    }
}
BENCHMARK (BM_AnalyzerStopped)->DenseRange (0, AnalyzerComponent::modularPage)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

// A stereo mix playing with the Analyzer tab on a page (0..5 one view each, 6 the Modular page with
// the 2x2 layout's four views).
void BM_AnalyzerPlaying (benchmark::State& state)
{
    for (auto _ : state)
    {
        window_bench::MainWindow window (openProject (mixProject()));
        auto& analyzer = window.main().getAnalyzer();
        showAnalyzer (window.main());
        analyzer.setModularLayout (0);
        analyzer.setViewPage ((int) state.range (0));
        window.main().pressPlay();
        window_bench::runFor (settleSeconds);
        report (state, window_bench::cpuPercentOver (measureSeconds));
        if (! analyzer.getAnalysis().wasLive())
            state.SkipWithError ("the analyzer saw no signal");
    }
}
BENCHMARK (BM_AnalyzerPlaying)->DenseRange (0, AnalyzerComponent::modularPage)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

// Resident memory while the analyzer (playing, Modular page) is opened and closed ten times.
void BM_AnalyzerOpenCloseMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        window_bench::MainWindow window (openProject (mixProject()));
        auto& main = window.main();
        main.getAnalyzer().setViewPage (AnalyzerComponent::modularPage);
        main.pressPlay();
        const auto before = window_bench::residentMiB();
        double afterFirstClose = 0.0, highest = 0.0;
        for (int round = 0; round < 10; ++round)
        {
            showAnalyzer (main);
            window_bench::runFor (1.5);
            highest = juce::jmax (highest, window_bench::residentMiB());
            main.closeModule (MainComponent::Module::analyzer);
            window_bench::runFor (1.0);
            if (round == 0)
                afterFirstClose = window_bench::residentMiB();
        }
        const auto afterLastClose = window_bench::residentMiB();
        state.SetIterationTime (1.0);
        state.counters["MiB_before"] = before;
        state.counters["MiB_open_peak"] = highest;
        state.counters["MiB_after_first_close"] = afterFirstClose;
        state.counters["MiB_after_tenth_close"] = afterLastClose;
        state.counters["MiB_growth"] = afterLastClose - afterFirstClose;
    }
}
BENCHMARK (BM_AnalyzerOpenCloseMemory)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv) { return window_bench::runBenchmarks (argc, argv); }
