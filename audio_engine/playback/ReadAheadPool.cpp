/*
 * Lends stereo buffers by exact frame count, reusing a spare before allocating; a mutex guards the
 * spares, while the atomic counters change outside it.
 */
#include "ReadAheadPool.h"

#include <algorithm>

namespace audio_engine
{
// Never destroyed: a streamer the streaming threads free while the program exits still gives its
// buffers back to a live pool.
ReadAheadPool& ReadAheadPool::get()
{
    static auto* pool = new ReadAheadPool();
    return *pool;
}

ReadAheadPool::Buffer* ReadAheadPool::take (int numFrames)
{
    ++numLent;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = std::find_if (spares.begin(), spares.end(), [numFrames] (auto& b) { return b->getNumSamples() == numFrames; });
        if (found != spares.end())
        {
            auto* buffer = found->release();
            spares.erase (found);
            return buffer;
        }
    }
    // Allocated after the lock is released, so other threads do not wait for it.
    auto* buffer = new Buffer (2, numFrames);
    bytesHeld += bytesOf (*buffer);
    return buffer;
}

void ReadAheadPool::give (Buffer* buffer) noexcept
{
    // Null returns before the lent count drops.
    if (buffer == nullptr)
        return;
    --numLent;
    std::unique_ptr<Buffer> freed (buffer);
    {
        std::lock_guard<std::mutex> guard (lock);
        if ((int) spares.size() < maxSpares)
        {
            spares.push_back (std::move (freed));
            return;
        }
    }
    // Reached only when maxSpares are already kept; a kept spare stays counted. Freeing 1000
    // frames subtracts 2 * 1000 * 4 = 8000 bytes.
    bytesHeld -= bytesOf (*freed);
}

int ReadAheadPool::getNumSpare() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) spares.size();
}
} // namespace audio_engine
