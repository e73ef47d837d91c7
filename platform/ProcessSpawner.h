#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvan::platform
{
// One long-lived thread that starts child processes for everyone. Linux ties a child's parent-death
// signal to the thread that forked it, not to the process, so children that must die with us are forked
// here: they get the signal when this object (and so its thread) ends, or when the process dies.
class ProcessSpawner
{
public:
    ProcessSpawner();
    // Ends the thread: children started here with a parent-death signal receive it now.
    ~ProcessSpawner();

    // Runs `work` on the spawner's thread and returns once it has run (at once when called from there).
    void run (const std::function<void()>& work);

    ProcessSpawner (const ProcessSpawner&) = delete;
    ProcessSpawner& operator= (const ProcessSpawner&) = delete;

private:
    void loop();

    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<const std::function<void()>*> queue;
    unsigned long long submitted = 0, finished = 0;
    bool quitting = false;
    std::thread thread;
};
} // namespace tolvan::platform
