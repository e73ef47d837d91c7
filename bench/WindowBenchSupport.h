#pragma once

// The real main window for benchmarks that measure what the whole process costs while the window
// runs: a window of 1600 x 1000 (at most the screen) around the main component, on the Dummy audio
// device, with a home folder of its own. CPU time is the process's (every thread: audio, OpenGL,
// Mesa's rasteriser threads), taken over a span of wall-clock time while the message loop runs.
// Needs a display: xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/<name>
#include "app/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace window_bench
{
// Before JUCE starts: the Dummy device, a home folder of this run's own (the user's settings are never
// touched), an AI sidecar address nothing answers on, and X errors taken as JUCE's programs take them.
inline juce::File prepareEnvironment()
{
    ::setenv ("TOLVAN_AUDIO", "dummy", 1);
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tolvan-bench-home-" + juce::String ((int) ::getpid()), {}, false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TOLVAN_SIDECAR_URL", "http://127.0.0.1:9", 1);

    // Not a standalone app, so Xlib's default error handler would end the run on the first harmless
    // error a new window's setup causes on a bare X server.
    using Handler = int (*) (void*, void*);
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<Handler (*) (Handler)> (::dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    return home;
}

// CPU seconds of the whole process so far.
inline double processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Resident memory of the process in MiB.
inline double residentMiB()
{
    long pages = 0, resident = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Runs the message loop for a while.
inline void runFor (double seconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0)); }

// Percent of one core the process used while the message loop ran for `seconds`.
inline double cpuPercentOver (double seconds)
{
    const auto cpuBefore = processCpuSeconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    runFor (seconds);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) * 0.001;
    return 100.0 * (processCpuSeconds() - cpuBefore) / wall;
}

// The machine's load averages, for the report beside the figures.
inline juce::String loadAverages() { return juce::File ("/proc/loadavg").loadFileAsString().trim(); }

// The main window as the program shows it: the main component in a native window on screen.
class MainWindow
{
public:
    explicit MainWindow (const StartupProjectConfig& startup = {})
    {
        window = std::make_unique<juce::DocumentWindow> ("Tolvan", juce::Colours::black, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (new MainComponent (startup), false);
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        window->setBounds (screen.withSizeKeepingCentre (juce::jmin (1600, screen.getWidth()), juce::jmin (1000, screen.getHeight())));
        window->setVisible (true);
        runFor (1.0);
    }

    ~MainWindow()
    {
        main().pressStop();
        window->clearContentComponent();
        window.reset();
        runFor (0.2);
    }

    MainComponent& main() const { return *static_cast<MainComponent*> (window->getContentComponent()); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};


// The benchmark program's main: the environment first, then the benchmarks inside a JUCE GUI session.
inline int runBenchmarks (int argc, char** argv)
{
    const auto home = prepareEnvironment();
    {
        juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return 0;
}
} // namespace window_bench
