#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace audio_engine
{
class ClipStreamer;

// Two threads that keep every live streamer's ring ahead of the audio thread. They hold streamers
// weakly, so a streamer no plan uses any more is freed on a streaming thread, never on the audio thread.
class StreamingThreads
{
public:
    static StreamingThreads& get();

    // Each streamer belongs to one thread for its whole life: two threads must never fill it at once.
    void add (const std::shared_ptr<ClipStreamer>& streamer);

private:
    struct Entry
    {
        std::weak_ptr<ClipStreamer> streamer;
        int thread;
    };

    std::mutex lock;
    std::condition_variable wake;
    std::vector<Entry> streamers;
    int nextThread = 0;
    std::atomic<bool> quit { false };
    std::thread threads[2];

    StreamingThreads();
    ~StreamingThreads();

    void run (int index);
};
} // namespace audio_engine
