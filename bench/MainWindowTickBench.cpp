// The main window's 33 ms tick with 64 tracks, the mixer shown, the analyzer running and the transport playing.
// Needs a display: xvfb-run -a build/bench/main_window_bench
#include "WindowBenchSupport.h"

namespace
{
struct TickFixture
{
    TickFixture()
    {
        for (int i = 0; i < 64; ++i)
            main->getEngine().addTrack ("Track " + juce::String (i + 1), nullptr, i % 4 == 3 ? DawEngine::midi : DawEngine::audio);
        main->rebuildMixerStrips();
        // The mixer fills the window while the analyzer runs in its own window (its drawing runs on
        // its own timer and render thread; the tick only tells it about AI work).
        main->showMixerTab();
        main->detachAnalyzer ({ 800, 500 });
        main->pressPlay();
    }

    std::unique_ptr<MainComponent> main = [] {
        auto m = std::make_unique<MainComponent> (StartupProjectConfig {});
        m->setBounds (0, 0, 1560, 960);
        return m;
    }();
};

void mainWindowTick (benchmark::State& state)
{
    TickFixture fixture;
    for (auto _ : state)
        fixture.main->timerCallback();
    state.counters["strips"] = (double) fixture.main->getMainMixerContent().strips.size();
}
BENCHMARK (mainWindowTick)->Unit (benchmark::kMicrosecond);

// An upper bound for a tick's message-thread work with its painting: every tick repaints the whole
// window (the real one repaints only the meters and lamps that changed).
void mainWindowTickWithFullPaint (benchmark::State& state)
{
    TickFixture fixture;
    juce::Image canvas (juce::Image::ARGB, 1560, 960, true);
    for (auto _ : state)
    {
        fixture.main->timerCallback();
        juce::Graphics g (canvas);
        fixture.main->paintEntireComponent (g, true);
    }
}
BENCHMARK (mainWindowTickWithFullPaint)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return window_bench::runBenchmarks (argc, argv); }
