/*
 * Passes work from other threads to one worker: run queues a pointer and blocks until its item is
 * done, which keeps the pointer valid, while loop takes items in order.
 */
#include "platform/ProcessSpawner.h"

namespace tolvan::platform
{
ProcessSpawner::ProcessSpawner()
    : thread ([this] { loop(); })
{
}

ProcessSpawner::~ProcessSpawner()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    wake.notify_all();
    thread.join();
}

void ProcessSpawner::run (const std::function<void()>& work)
{
    // Queuing from the worker itself would wait for ever.
    if (std::this_thread::get_id() == thread.get_id())
    {
        work();
        return;
    }

    std::unique_lock<std::mutex> lock (mutex);
    queue.push_back (&work);
    const auto ticket = ++submitted;
    wake.notify_all();
    done.wait (lock, [&] { return finished >= ticket; });
}

void ProcessSpawner::loop()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        wake.wait (lock, [this] { return quitting || ! queue.empty(); });

        // Quitting counts only once the queue is empty, so work already queued still runs.
        if (queue.empty())
            return;

        const auto* work = queue.front();
        queue.pop_front();
        lock.unlock();
        (*work)();
        lock.lock();
        ++finished;
        done.notify_all();
    }
}
} // namespace tolvan::platform
