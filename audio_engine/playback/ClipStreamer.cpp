/*
 * Reads clip audio ahead on a streaming thread, so that read on the audio thread copies from
 * memory without waiting. fillAhead does the background work: it keeps a ring of frames ahead of
 * readPosition and a separate cache of the audio at the loop start. The audio thread answers from
 * whichever holds the block, and otherwise gives silence and asks for a restart through
 * requestedStart and requestCount. Atomics and a sequence counter let a reader detect that frames
 * changed under it, and readersInside delays the return of buffers to the pool. Offline streamers
 * skip all this and render inside read.
 */
#include "ClipStreamer.h"

#include "StreamingThreads.h"

#include <thread>

namespace audio_engine
{
namespace
{
constexpr int fillChunk = 4096;

// Counts a reader in for as long as it lives.
struct ReaderScope
{
    // The count goes up before the reader loads a buffer pointer, while the streaming thread
    // clears the pointer before it reads the count. As these steps are all sequentially
    // consistent, either the reader sees null or the streaming thread sees the reader and waits.
    explicit ReaderScope (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1, std::memory_order_seq_cst); }
    ~ReaderScope() { count.fetch_sub (1, std::memory_order_release); }
    std::atomic<int>& count;
};
} // namespace

ClipStreamer::ClipStreamer (const ClipStreamSettings& s, juce::AudioFormatManager& formats)
    : settings (s), formatManager (&formats)
{
    // Offline, the file is opened at once. Live, opening is left to the streaming thread, and the
    // state stays undecided until then.
    if (settings.offline)
    {
        source = std::make_unique<ClipSource> (settings, formats);
        sourceState = source->isValid() ? SourceState::valid : SourceState::invalid;
        return;
    }
    // The two extra chunks give fillRing room to work. It may start a chunk with the full
    // read-ahead already stored, and one more chunk behind the reader still survives.
    ringFrames = (int) (settings.outputRate * readAheadSeconds) + 2 * fillChunk;
    loopCacheLength = (int) (settings.outputRate * loopCacheSeconds);
}

// Nothing waits for readers here, so read must have finished for good before the last owner lets
// go.
ClipStreamer::~ClipStreamer()
{
    ReadAheadPool::get().give (ring.exchange (nullptr));
    ReadAheadPool::get().give (loopCache.exchange (nullptr));
}

bool ClipStreamer::isValid() const noexcept
{
    return sourceState.load() == SourceState::valid;
}

// The streaming thread uses this pointer without a lock, so it has to be set before
// registerForStreaming.
void ClipStreamer::followPlayhead (std::shared_ptr<const PlayheadClock> clock)
{
    playhead = std::move (clock);
}

void ClipStreamer::setTimelineSpan (juce::int64 start, juce::int64 end) noexcept
{
    spanStart.store (start);
    spanEnd.store (end);
}

// For a stopped playhead at p: the sample where the clip would first sound, or -1 if p is past its
// end or its start is too far off. For a span of 5000 to 9000, p = 6000 gives 6000, and p = 1000
// gives 5000 if that distance is within primingSeconds.
juce::int64 ClipStreamer::firstSampleToPrime (juce::int64 p) const noexcept
{
    const auto a = spanStart.load(), b = spanEnd.load();
    if (p >= b || a - p > (juce::int64) (primingSeconds * settings.outputRate))
        return -1;
    return juce::jmax (p, a);
}

//==============================================================================
bool ClipStreamer::readFromLoopCache (juce::int64 start, float* left, float* right, int n) noexcept
{
    // loopCacheStart doubles as the validity mark. fillLoopCache sets it to -1 before it touches a
    // frame, so finding the same value after the copy means the copied frames belong together. On
    // false, the output may hold partial data and must be written again.
    auto cacheStart = loopCacheStart.load (std::memory_order_acquire);
    auto* cache = loopCache.load (std::memory_order_seq_cst);
    if (cache == nullptr || cacheStart < 0 || start < cacheStart || start + n > cacheStart + loopCacheLength)
        return false;
    auto offset = (int) (start - cacheStart);
    std::copy (cache->getReadPointer (0, offset), cache->getReadPointer (0, offset) + n, left);
    std::copy (cache->getReadPointer (1, offset), cache->getReadPointer (1, offset) + n, right);
    std::atomic_thread_fence (std::memory_order_acquire);
    return loopCacheStart.load (std::memory_order_relaxed) == cacheStart;
}

// A refill overwrites frames only after moving the valid start past them, so a refill under way that
// keeps the start at or before this read leaves its frames intact; a jump may overwrite any.
bool ClipStreamer::readFromRing (juce::int64 start, float* left, float* right, int n) noexcept
{
    // An odd sequence means the valid range is just being replaced, so its two ends might not
    // match.
    auto g1 = sequence.load (std::memory_order_acquire);
    auto vs = validStart.load (std::memory_order_acquire);
    auto ve = validEnd.load (std::memory_order_acquire);
    auto* buffer = ring.load (std::memory_order_seq_cst);
    if ((g1 & 1u) != 0 || buffer == nullptr || start < vs || start + n > ve)
        return false;

    const auto capacity = buffer->getNumSamples();
    for (int done = 0; done < n;)
    {
        // A block may wrap round the end of the ring. With a capacity of 10000, start 9800 and n =
        // 512, 200 frames come from the end and 312 from index 0.
        auto index = (int) ((start + done) % capacity);
        auto num = juce::jmin (n - done, capacity - index);
        std::copy (buffer->getReadPointer (0, index), buffer->getReadPointer (0, index) + num, left + done);
        std::copy (buffer->getReadPointer (1, index), buffer->getReadPointer (1, index) + num, right + done);
        done += num;
    }
    std::atomic_thread_fence (std::memory_order_acquire);
    // Checked after the copy: an unchanged sequence rules out a restart, and the start still at or
    // below this read rules out an overwrite by a refill.
    return sequence.load (std::memory_order_relaxed) == g1 && validStart.load (std::memory_order_relaxed) <= start;
}

// Requests are not queued. Several made before the streaming thread looks count as one, and the
// latest sample wins.
void ClipStreamer::requestRestartAt (juce::int64 timelineSample) noexcept
{
    requestedStart.store (timelineSample, std::memory_order_relaxed);
    sequence.load();   // keeps the store ordered before the count below on weak hardware
    requestCount.fetch_add (1, std::memory_order_release);
}

bool ClipStreamer::read (juce::int64 start, float* left, float* right, int n) noexcept
{
    if (settings.offline)
    {
        // Consecutive blocks carry on without a seek, which would reset the resampler and
        // stretcher and break the sound.
        if (start != nextOfflineSample)
            source->seek (start);
        source->render (left, right, n);
        nextOfflineSample = start + n;
        return true;
    }

    // Must come before any buffer pointer is loaded and last until the copying is done, or the
    // buffer could go back to the pool during the copy.
    ReaderScope reading (readersInside);
    if (sourceState.load (std::memory_order_relaxed) == SourceState::invalid)
    {
        juce::FloatVectorOperations::clear (left, n);   // missing media: silence, and never late
        juce::FloatVectorOperations::clear (right, n);
        return true;
    }

    // Just after a loop jump (or at a clip's start): play the kept audio while the ring restarts
    // where that audio ends.
    auto cacheStart = loopCacheStart.load (std::memory_order_acquire);
    if (cacheStart >= 0 && start >= cacheStart && start < cacheStart + loopCacheLength)
    {
        auto vs = validStart.load (std::memory_order_acquire);
        auto ve = validEnd.load (std::memory_order_acquire);
        auto cacheEnd = cacheStart + loopCacheLength;
        bool ringCovers = ring.load() != nullptr && start >= vs && start + n <= ve;
        if (! ringCovers)
        {
            auto fromCache = (int) juce::jmin ((juce::int64) n, cacheEnd - start);
            if (readFromLoopCache (start, left, right, fromCache))
            {
                if (! (vs <= cacheEnd && cacheEnd <= ve) && requestedStart.load (std::memory_order_relaxed) != cacheEnd)
                    requestRestartAt (cacheEnd);
                readPosition.store (start + fromCache, std::memory_order_release);
                if (fromCache == n)
                    return true;
                // The block crosses the end of the cache, so the remainder starts exactly at
                // cacheEnd, where the ring is meant to take over.
                return read (start + fromCache, left + fromCache, right + fromCache, n - fromCache);
            }
        }
    }

    auto vs = validStart.load (std::memory_order_acquire);
    auto ve = validEnd.load (std::memory_order_acquire);
    const bool ok = readFromRing (start, left, right, n);
    // Moved on even after a miss, because fillRing measures its lead from here.
    readPosition.store (start + n, std::memory_order_release);
    if (ok)
        return true;

    juce::FloatVectorOperations::clear (left, n);
    juce::FloatVectorOperations::clear (right, n);

    // A jump (not a writer that is merely behind or just restarting ahead of us): restart a little
    // ahead, where the audio thread will be by the time the first chunk is ready.
    auto lead = (juce::int64) (settings.outputRate * 0.02);
    // Decides whether the writer will reach this point by itself. At 48 kHz lead is 960 frames, so
    // a missed block of 512 at 100000 asks for a restart at 101472. Once that is done, the next
    // block at 100512 lies within 1920 frames before it and waits. Asking again on each miss would
    // keep pushing the start away.
    bool waiting = vs == ve ? (start >= vs - 2 * lead && start <= vs) : (start >= vs - 2 * lead && start <= ve);
    if (! waiting)
        requestRestartAt (start + n + lead);
    return false;
}

// Live, this returns at once and leaves the filling to the streaming thread; isReadyFor tells when
// it is done. readPosition is set first, so that the fill is measured from the new place.
void ClipStreamer::prepareFor (juce::int64 timelineSample)
{
    if (settings.offline)
    {
        source->seek (timelineSample);
        nextOfflineSample = timelineSample;
        return;
    }
    if (isReadyFor (timelineSample))
        return;
    readPosition.store (timelineSample);
    requestRestartAt (timelineSample);
}

bool ClipStreamer::isReadyFor (juce::int64 timelineSample) const noexcept
{
    if (settings.offline || sourceState.load() == SourceState::invalid)
        return true;
    auto* buffer = ring.load();
    if (buffer == nullptr)
        return false;
    auto g = sequence.load (std::memory_order_acquire);
    // Ready means that a full chunk from this sample is stored, or half the ring if that is less.
    // Invalid media counts as ready because its silence needs no filling.
    return (g & 1u) == 0 && validStart.load() <= timelineSample
           && validEnd.load() >= timelineSample + juce::jmin ((juce::int64) fillChunk, (juce::int64) buffer->getNumSamples() / 2);
}

void ClipStreamer::setLoopStartForReadAhead (juce::int64 timelineSample)
{
    wantedLoopStart.store (timelineSample);
}

//==============================================================================
// Streaming thread from here on.

bool ClipStreamer::needsRing() const noexcept
{
    if (playhead == nullptr)
        return true;
    const auto p = playhead->position.load(), a = spanStart.load(), b = spanEnd.load();
    const auto rate = settings.outputRate;
    // While playing, the ring is kept from horizonSeconds before the clip until keepAfterSeconds
    // past its end. When stopped, the shorter priming distance decides.
    if (playhead->playing.load())
        return p < b + (juce::int64) (keepAfterSeconds * rate) && a - p <= (juce::int64) (horizonSeconds * rate);
    return firstSampleToPrime (p) >= 0;
}

// Where the loop cache should start: where the clip first sounds after a loop jump, if soon after it.
juce::int64 ClipStreamer::loopCacheTarget() const noexcept
{
    auto loopStart = wantedLoopStart.load();
    if (loopStart < 0)
        return -1;
    // A clip that begins after the loop start is cached from its own start, because the frames
    // before it are not heard.
    auto first = juce::jmax (loopStart, spanStart.load());
    if (first >= spanEnd.load())
        return -1;
    if (playhead != nullptr && first - loopStart > (juce::int64) (horizonSeconds * settings.outputRate))
        return -1;   // the ring is primed at its start after the jump in time
    return first;
}

// A file that fails to open is tried once: the invalid state makes fillAhead return early from
// then on, and read answers with silence.
bool ClipStreamer::openSource()
{
    if (source == nullptr)
    {
        source = std::make_unique<ClipSource> (settings, *formatManager);
        sourceState = source->isValid() ? SourceState::valid : SourceState::invalid;
    }
    return sourceState.load() == SourceState::valid;
}

// Must be called after the buffer pointer has been set to null, otherwise new readers could keep
// picking it up.
void ClipStreamer::waitForReaders() const noexcept
{
    while (readersInside.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

// The sequence is odd while both ends change and even again afterwards, so a reader that was
// copying sees a different number and rejects its frames. The range is left empty at s until
// fillRing stores a chunk. The seek, which can be slow, comes after the odd phase.
void ClipStreamer::restartAt (juce::int64 s)
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    validStart.store (s, std::memory_order_relaxed);
    validEnd.store (s, std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_acq_rel);
    source->seek (s);
    writerPosition = s;
}

void ClipStreamer::releaseRing()
{
    // The order matters: invalidate the range, take the pointer away, wait for readers already
    // inside, and only then give the buffer back to the pool.
    sequence.fetch_add (1, std::memory_order_acq_rel);
    validStart.store (noSample, std::memory_order_relaxed);
    validEnd.store (noSample, std::memory_order_relaxed);
    auto* old = ring.exchange (nullptr, std::memory_order_seq_cst);
    sequence.fetch_add (1, std::memory_order_acq_rel);
    waitForReaders();
    ReadAheadPool::get().give (old);
}

bool ClipStreamer::ensureRing()
{
    if (ring.load() != nullptr)
        return false;
    ring.store (ReadAheadPool::get().take (ringFrames), std::memory_order_seq_cst);
    return true;
}

// Before the audio thread reads this clip (it asks itself once it does): the ring holds the audio
// from where the clip will next sound, or from the end of the loop cache when that covers it.
bool ClipStreamer::primeAhead()
{
    if (playhead == nullptr)
        return false;
    const auto p = playhead->position.load();
    auto target = juce::jmax (p, spanStart.load());
    // The cache plays first when it covers the target, so the ring is prepared to continue where
    // it ends.
    if (auto cacheStart = loopCacheStart.load(); cacheStart >= 0 && target >= cacheStart && target < cacheStart + loopCacheLength)
        target = cacheStart + loopCacheLength;
    const bool playing = playhead->playing.load();
    // Too close to fill in time, or already sounding; here the audio thread's own requests decide
    // where the ring starts.
    if (playing && target < p + (juce::int64) (settings.outputRate * 0.02))
        return false;
    if (validStart.load() <= target && target <= validEnd.load())
    {
        if (! playing)
            readPosition.store (target);   // filled ahead of where play will start
        return false;
    }
    readPosition.store (target);
    restartAt (target);
    return true;
}

bool ClipStreamer::fillRing()
{
    auto* buffer = ring.load();
    if (buffer == nullptr || validEnd.load() == noSample)
        return false;
    const auto capacity = buffer->getNumSamples();
    auto reader = readPosition.load (std::memory_order_acquire);
    // With capacity 20000 and the writer at 30000, the next chunk replaces frames up to 14096. A
    // reader at 14000 still needs some of those, so nothing is written yet.
    auto overwriteFrom = writerPosition + fillChunk - capacity;   // oldest position the next chunk replaces
    if (overwriteFrom > reader)
        return false;
    if (writerPosition - reader > (juce::int64) (settings.outputRate * readAheadSeconds))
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
        source->render (buffer->getWritePointer (0, index), buffer->getWritePointer (1, index), num);
        done += num;
    }
    writerPosition += fillChunk;
    // Published after the frames are rendered, so a reader that sees the new end also sees the
    // audio before it.
    validEnd.store (writerPosition, std::memory_order_release);
    return true;
}

void ClipStreamer::releaseLoopCache()
{
    loopCacheStart.store (-1, std::memory_order_release);
    auto* old = loopCache.exchange (nullptr, std::memory_order_seq_cst);
    waitForReaders();
    ReadAheadPool::get().give (old);
    loopSource.reset();
}

bool ClipStreamer::fillLoopCache()
{
    auto wanted = loopCacheTarget();
    // The target is remembered, so the cache is rendered when the target changes and not on each
    // pass.
    if (wanted == loopCacheFilledFor)
        return false;
    loopCacheFilledFor = wanted;
    if (wanted < 0)
    {
        releaseLoopCache();
        return true;
    }

    loopCacheStart.store (-1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_seq_cst);   // readers see it before any frame changes
    auto* cache = loopCache.load();
    if (cache == nullptr)
    {
        cache = ReadAheadPool::get().take (loopCacheLength);
        loopCache.store (cache, std::memory_order_seq_cst);
    }
    // A second source is used so that seeking to the loop start does not disturb the one feeding
    // the ring.
    if (loopSource == nullptr)
        loopSource = std::make_unique<ClipSource> (settings, *formatManager);
    loopSource->seek (wanted);
    loopSource->render (cache->getWritePointer (0), cache->getWritePointer (1), loopCacheLength);
    loopCacheStart.store (wanted, std::memory_order_release);
    return true;
}

// One pass of background work; the result tells whether it did anything. source, writerPosition
// and loopSource have no lock, so two threads must not run this for the same streamer at once.
bool ClipStreamer::fillAhead()
{
    if (settings.offline || sourceState.load() == SourceState::invalid)
        return false;

    if (fillLoopCache())
        return true;

    // The count is loaded before requestedStart. A request arriving between the two loads leaves a
    // newer count behind, so the next pass handles it instead of losing it.
    const auto count = requestCount.load (std::memory_order_acquire);
    const bool requested = count != lastRequestHandled;
    if (! requested && ! needsRing())
    {
        if (ring.load() == nullptr && source == nullptr)
            return false;
        releaseRing();
        source.reset();   // the file is closed while the clip is far from the playhead
        return true;
    }
    if (! openSource())
    {
        releaseRing();
        return true;
    }
    bool didWork = ensureRing();   // also when asked for before the playhead got there
    if (requested)
    {
        lastRequestHandled = count;
        // An explicit request takes the place of primeAhead, which might choose another target in
        // the same pass.
        restartAt (requestedStart.load (std::memory_order_relaxed));
        didWork = true;
    }
    else
    {
        didWork = primeAhead() || didWork;
    }
    return fillRing() || didWork;
}

// Offline streamers do their rendering inside read, so they need no streaming thread.
void ClipStreamer::registerForStreaming (const std::shared_ptr<ClipStreamer>& streamer)
{
    if (! streamer->settings.offline)
        StreamingThreads::get().add (streamer);
}
} // namespace audio_engine
