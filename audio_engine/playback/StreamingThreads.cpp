/*
 * Two threads share one list of weakly held streamers, and each fills the entries that carry its
 * index. In each round a thread takes strong references under the lock and fills after releasing
 * it, so add() does not have to wait for a fill.
 */
#include "StreamingThreads.h"

#include "ClipStreamer.h"

#include <algorithm>
#include <chrono>

namespace audio_engine
{
StreamingThreads& StreamingThreads::get()
{
    static StreamingThreads instance;
    return instance;
}

void StreamingThreads::add (const std::shared_ptr<ClipStreamer>& streamer)
{
    std::lock_guard<std::mutex> guard (lock);
    streamers.push_back ({ streamer, nextThread });
    // Alternates 0, 1, 0, 1, which splits the streamers between the threads by count.
    nextThread = (nextThread + 1) % 2;
    wake.notify_all();
}

StreamingThreads::StreamingThreads()
{
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread ([this, i] { run (i); });
}

StreamingThreads::~StreamingThreads()
{
    quit = true;
    wake.notify_all();
    for (auto& t : threads)
        t.join();
}

void StreamingThreads::run (int index)
{
    std::vector<std::shared_ptr<ClipStreamer>> mine;
    while (! quit)
    {
        mine.clear();
        {
            std::unique_lock<std::mutex> guard (lock);
            streamers.erase (std::remove_if (streamers.begin(), streamers.end(), [] (auto& e) { return e.streamer.expired(); }),
                             streamers.end());
            for (auto& e : streamers)
                if (e.thread == index)
                    if (auto s = e.streamer.lock())
                        mine.push_back (std::move (s));
            if (mine.empty())
            {
                // The timeout bounds the sleep, so a thread that missed a notification still looks
                // at quit and the list again after about 20 ms.
                wake.wait_for (guard, std::chrono::milliseconds (20));
                continue;
            }
        }

        bool didWork = false;
        // fillAhead() stands left of the ||, so a streamer is still served after an earlier one
        // has reported work.
        for (auto& s : mine)
            didWork = s->fillAhead() || didWork;
        mine.clear();   // a retired streamer may be freed here, never on the audio thread

        if (! didWork)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace audio_engine
