#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace audio_engine
{
// Worker threads an offline render keeps for its whole length. The caller's thread drives them: each
// runOnAll() hands one task to every participant (the caller included) and returns when all of them
// have finished it, so a render step is one call and nothing is allocated per call.
//
// Between calls the workers spin briefly, then yield, then sleep, so back-to-back blocks pay no
// wake-up latency while an idle pool costs nothing.
class RenderWorkerPool
{
public:
    struct Task
    {
        virtual ~Task() = default;
        // Runs on every participant at once; must share out its own work.
        virtual void run() noexcept = 0;
    };

    // numThreads participants in all: the caller and numThreads - 1 workers.
    explicit RenderWorkerPool (int numThreads);
    ~RenderWorkerPool();

    int getNumThreads() const noexcept { return (int) workers.size() + 1; }

    // Caller's thread only.
    void runOnAll (Task&) noexcept;

    // A short pause for a participant waiting on another's result.
    static void pause() noexcept;

private:
    std::vector<std::thread> workers;
    std::atomic<uint64_t> generation { 0 };
    std::atomic<int> busy { 0 }, sleepers { 0 };
    std::atomic<bool> stopping { false };
    Task* task = nullptr;   // written before the generation is raised
    std::mutex sleepLock;
    std::condition_variable wakeUp;

    void workerLoop() noexcept;
    void waitForNextGeneration (uint64_t seen) noexcept;
};
} // namespace audio_engine
