#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace audio_engine
{
// Worker threads an offline render keeps for its whole length. The caller's thread drives them: start()
// hands a task to the workers and returns at once; the caller takes part in the work and judges its
// end itself, by the work's state rather than the workers', so a worker the system has not run for a
// while holds nothing up unless it holds a piece of the work. Nothing is allocated per task.
//
// Between tasks the workers spin briefly, then yield, then sleep, so back-to-back blocks pay no
// wake-up latency while an idle pool costs nothing.
class RenderWorkerPool
{
public:
    struct Task
    {
        virtual ~Task() = default;
        // Runs on every worker, possibly late and possibly after the work is done: it takes its
        // pieces of the work from a shared counter and returns when none is left.
        virtual void run() noexcept = 0;
    };

    // numThreads participants in all: the caller and numThreads - 1 workers.
    explicit RenderWorkerPool (int numThreads);
    ~RenderWorkerPool();

    int getNumThreads() const noexcept { return (int) workers.size() + 1; }

    // Caller's thread only: wakes the workers for the task's newly published work and returns at once.
    void start (Task&) noexcept;

    // A short pause for a participant waiting on another's result; after many, gives the core away.
    static void pause (int& spins) noexcept;

private:
    std::vector<std::thread> workers;
    std::atomic<uint64_t> generation { 0 };
    std::atomic<int> sleepers { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<Task*> task { nullptr };
    std::mutex sleepLock;
    std::condition_variable wakeUp;

    void workerLoop() noexcept;
    void waitForNextGeneration (uint64_t seen) noexcept;
};
} // namespace audio_engine
