#include "ClipStreamer.h"

#include "StreamingThreads.h"

namespace audio_engine
{
namespace
{
constexpr int fillChunk = 4096;
} // namespace

ClipStreamer::ClipStreamer (const ClipStreamSettings& s, juce::AudioFormatManager& formats)
    : settings (s), source (s, formats), formatManager (&formats)
{
    if (! settings.offline)
    {
        capacity = (int) (settings.outputRate * 0.75) + 2 * fillChunk;
        ring.setSize (2, capacity);
        ring.clear();
        loopCacheLength = (int) (settings.outputRate * 0.25);
        loopCache.setSize (2, loopCacheLength);
        loopCache.clear();
    }
}

ClipStreamer::~ClipStreamer() = default;

bool ClipStreamer::readFromLoopCache (juce::int64 start, float* left, float* right, int n) noexcept
{
    auto cacheStart = loopCacheStart.load (std::memory_order_acquire);
    if (cacheStart < 0 || start < cacheStart || start + n > cacheStart + loopCacheLength)
        return false;
    auto offset = (int) (start - cacheStart);
    std::copy (loopCache.getReadPointer (0, offset), loopCache.getReadPointer (0, offset) + n, left);
    std::copy (loopCache.getReadPointer (1, offset), loopCache.getReadPointer (1, offset) + n, right);
    std::atomic_thread_fence (std::memory_order_acquire);
    return loopCacheStart.load (std::memory_order_relaxed) == cacheStart;
}

bool ClipStreamer::read (juce::int64 start, float* left, float* right, int n) noexcept
{
    if (settings.offline)
    {
        if (start != nextOfflineSample)
            source.seek (start);
        source.render (left, right, n);
        nextOfflineSample = start + n;
        return true;
    }

    // Just after a loop jump: play the kept audio from the loop start while the ring restarts
    // where that audio ends.
    auto cacheStart = loopCacheStart.load (std::memory_order_acquire);
    if (cacheStart >= 0 && start >= cacheStart && start < cacheStart + loopCacheLength)
    {
        auto vs = validStart.load (std::memory_order_acquire);
        auto ve = validEnd.load (std::memory_order_acquire);
        auto cacheEnd = cacheStart + loopCacheLength;
        bool ringCovers = start >= vs && start + n <= ve;
        if (! ringCovers)
        {
            auto fromCache = (int) juce::jmin ((juce::int64) n, cacheEnd - start);
            if (readFromLoopCache (start, left, right, fromCache))
            {
                if (! (vs <= cacheEnd && cacheEnd <= ve) && requestedStart.load (std::memory_order_relaxed) != cacheEnd)
                {
                    requestedStart.store (cacheEnd, std::memory_order_relaxed);
                    requestCount.fetch_add (1, std::memory_order_release);
                }
                readPosition.store (start + fromCache, std::memory_order_release);
                if (fromCache == n)
                    return true;
                return read (start + fromCache, left + fromCache, right + fromCache, n - fromCache);
            }
        }
    }

    // A refill overwrites frames only after moving the valid start past them, so a refill under way
    // that keeps the start at or before this read leaves its frames intact; a jump may overwrite any.
    auto g1 = sequence.load (std::memory_order_acquire);
    auto vs = validStart.load (std::memory_order_acquire);
    auto ve = validEnd.load (std::memory_order_acquire);
    bool ok = (g1 & 1u) == 0 && start >= vs && start + n <= ve;

    if (ok)
    {
        for (int done = 0; done < n;)
        {
            auto index = (int) ((start + done) % capacity);
            auto num = juce::jmin (n - done, capacity - index);
            std::copy (ring.getReadPointer (0, index), ring.getReadPointer (0, index) + num, left + done);
            std::copy (ring.getReadPointer (1, index), ring.getReadPointer (1, index) + num, right + done);
            done += num;
        }
        std::atomic_thread_fence (std::memory_order_acquire);
        ok = sequence.load (std::memory_order_relaxed) == g1 && validStart.load (std::memory_order_relaxed) <= start;
    }

    readPosition.store (start + n, std::memory_order_release);
    if (ok)
        return true;

    juce::FloatVectorOperations::clear (left, n);
    juce::FloatVectorOperations::clear (right, n);

    // A jump (not a writer that is merely behind or just restarting ahead of us): restart a little
    // ahead, where the audio thread will be by the time the first chunk is ready.
    auto lead = (juce::int64) (settings.outputRate * 0.02);
    bool waiting = vs == ve ? (start >= vs - 2 * lead && start <= vs) : (start >= vs - 2 * lead && start <= ve);
    if (! waiting)
    {
        requestedStart.store (start + n + lead, std::memory_order_relaxed);
        sequence.load();   // keeps the store ordered before the count below on weak hardware
        requestCount.fetch_add (1, std::memory_order_release);
    }
    return false;
}

void ClipStreamer::prepareFor (juce::int64 timelineSample)
{
    if (settings.offline)
    {
        source.seek (timelineSample);
        nextOfflineSample = timelineSample;
        return;
    }
    if (isReadyFor (timelineSample))
        return;
    readPosition.store (timelineSample);
    requestedStart.store (timelineSample, std::memory_order_relaxed);
    requestCount.fetch_add (1, std::memory_order_release);
}

bool ClipStreamer::isReadyFor (juce::int64 timelineSample) const noexcept
{
    if (settings.offline || ! source.isValid())
        return true;
    auto g = sequence.load (std::memory_order_acquire);
    return (g & 1u) == 0 && validStart.load() <= timelineSample
           && validEnd.load() >= timelineSample + juce::jmin ((juce::int64) fillChunk, (juce::int64) capacity / 2);
}

void ClipStreamer::restartAt (juce::int64 s)
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    validStart.store (s, std::memory_order_relaxed);
    validEnd.store (s, std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_acq_rel);
    source.seek (s);
    writerPosition = s;
}

void ClipStreamer::setLoopStartForReadAhead (juce::int64 timelineSample)
{
    wantedLoopStart.store (timelineSample);
}

bool ClipStreamer::fillLoopCache (juce::AudioFormatManager* formats)
{
    auto wanted = wantedLoopStart.load();
    if (wanted == loopCacheFilledFor)
        return false;
    loopCacheFilledFor = wanted;
    loopCacheStart.store (-1, std::memory_order_release);
    if (wanted < 0 || formats == nullptr)
        return true;

    if (loopSource == nullptr)
        loopSource = std::make_unique<ClipSource> (settings, *formats);
    loopSource->seek (wanted);
    loopSource->render (loopCache.getWritePointer (0), loopCache.getWritePointer (1), loopCacheLength);
    loopCacheStart.store (wanted, std::memory_order_release);
    return true;
}

bool ClipStreamer::fillAhead()
{
    if (settings.offline || ! source.isValid())
        return false;

    if (fillLoopCache (formatManager))
        return true;

    auto count = requestCount.load (std::memory_order_acquire);
    if (count != lastRequestHandled)
    {
        lastRequestHandled = count;
        restartAt (requestedStart.load (std::memory_order_relaxed));
    }

    auto reader = readPosition.load (std::memory_order_acquire);
    auto overwriteFrom = writerPosition + fillChunk - capacity;   // oldest position the next chunk replaces
    if (overwriteFrom > reader)
        return false;
    if (writerPosition - reader > (juce::int64) (settings.outputRate * 0.75))
        return false;

    if (overwriteFrom > validStart.load())
    {
        // Visible before any frame below it is overwritten; no jump, so readers after it carry on.
        validStart.store (overwriteFrom, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_seq_cst);
    }

    for (int done = 0; done < fillChunk;)
    {
        auto index = (int) ((writerPosition + done) % capacity);
        auto num = juce::jmin (fillChunk - done, capacity - index);
        source.render (ring.getWritePointer (0, index), ring.getWritePointer (1, index), num);
        done += num;
    }
    writerPosition += fillChunk;
    validEnd.store (writerPosition, std::memory_order_release);
    return true;
}

void ClipStreamer::registerForStreaming (const std::shared_ptr<ClipStreamer>& streamer)
{
    if (! streamer->settings.offline)
        StreamingThreads::get().add (streamer);
}
} // namespace audio_engine
