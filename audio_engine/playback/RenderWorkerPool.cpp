#include "RenderWorkerPool.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace audio_engine
{
namespace
{
using Clock = std::chrono::steady_clock;

// Renders hand out a block every few tens of microseconds; waiting this long between them keeps
// the workers awake, and longer gaps (a second pass, the end of the render) let them sleep.
constexpr auto spinFor = std::chrono::microseconds (50);
constexpr auto yieldFor = std::chrono::milliseconds (2);

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
} // namespace

RenderWorkerPool::RenderWorkerPool (int numThreads)
{
    for (int i = 1; i < numThreads; ++i)
        workers.emplace_back ([this] { workerLoop(); });
}

RenderWorkerPool::~RenderWorkerPool()
{
    stopping.store (true);
    {
        std::lock_guard<std::mutex> lock (sleepLock);
        generation.fetch_add (1);
    }
    wakeUp.notify_all();
    for (auto& w : workers)
        w.join();
}

void RenderWorkerPool::pause (int& spins) noexcept
{
    if (++spins < 2048)
        cpuPause();
    else
        std::this_thread::yield();   // the thread waited for may have lost its core
}

void RenderWorkerPool::start (Task& t) noexcept
{
    task.store (&t, std::memory_order_release);
    generation.fetch_add (1, std::memory_order_seq_cst);
    if (sleepers.load (std::memory_order_seq_cst) > 0)
    {
        { std::lock_guard<std::mutex> lock (sleepLock); }
        wakeUp.notify_all();
    }
}

void RenderWorkerPool::waitForNextGeneration (uint64_t seen) noexcept
{
    auto changed = [&] { return generation.load (std::memory_order_acquire) != seen; };
    const auto start = Clock::now();

    while (! changed())
    {
        for (int i = 0; i < 64 && ! changed(); ++i)
            cpuPause();
        if (changed())
            return;

        const auto waited = Clock::now() - start;
        if (waited < spinFor)
            continue;
        if (waited < yieldFor)
        {
            std::this_thread::yield();
            continue;
        }

        // A raise seen after announcing the sleep is caught by the predicate; one before it by the
        // driver's look at the sleeper count.
        sleepers.fetch_add (1, std::memory_order_seq_cst);
        {
            std::unique_lock<std::mutex> lock (sleepLock);
            wakeUp.wait (lock, changed);
        }
        sleepers.fetch_sub (1, std::memory_order_relaxed);
    }
}

void RenderWorkerPool::workerLoop() noexcept
{
    uint64_t seen = 0;
    for (;;)
    {
        waitForNextGeneration (seen);
        seen = generation.load (std::memory_order_acquire);
        if (stopping.load())
            return;
        if (auto* t = task.load (std::memory_order_acquire))
            t->run();
    }
}
} // namespace audio_engine
