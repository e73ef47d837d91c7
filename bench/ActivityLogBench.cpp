#include "base/ActivityLog.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// Cost of one log call from a writer thread: time formatting, the locked append and trim, and the post.
static void BM_ActivityLogAppend (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    ActivityLog log;
    log.addListener ([] (const LogEntry&) {});

    int sinceDrain = 0;
    for (auto _ : state)
    {
        log.info ("Bench", "an entry of ordinary length for the console");

        // Deliveries pile up on the message queue; drain them outside the timed part.
        if (++sinceDrain == 4096)
        {
            state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_ActivityLogAppend);

BENCHMARK_MAIN();
