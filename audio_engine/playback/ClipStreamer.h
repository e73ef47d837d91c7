#pragma once

#include "ClipSource.h"
#include "ClipStreamSettings.h"
#include "PlayheadClock.h"
#include "ReadAheadPool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <limits>
#include <memory>

namespace audio_engine
{
// The plan's handle on a clip source. Offline: pulled synchronously. Live: a streaming thread keeps
// about 0.75 s ready ahead of the audio thread's position; the audio thread only copies.
//
// Live read-ahead follows the playhead (when the streamer is given one): a clip far from it holds no
// buffer and no open file. While stopped, a clip that sounds within primingSeconds of the playhead
// holds a ring filled from where it will first sound; while playing, a clip gets its ring
// horizonSeconds before it starts, filled from its start, and gives it back once the playhead has
// left it. While looping, a clip that sounds just after the loop start also keeps that audio (the
// loop cache), so a loop jump never starves. Buffers come from the ReadAheadPool. Without a
// playhead the streamer fills wherever it is asked to and keeps its ring.
class ClipStreamer
{
public:
    ClipStreamer (const ClipStreamSettings&, juce::AudioFormatManager&);
    ~ClipStreamer();

    static constexpr double readAheadSeconds = 0.75, loopCacheSeconds = 0.25;
    static constexpr double primingSeconds = 0.5, horizonSeconds = 2.0, keepAfterSeconds = 0.25;

    const ClipStreamSettings& getSettings() const noexcept { return settings; }
    // Offline, or live once the streaming thread has opened the file: whether it can be read.
    bool isValid() const noexcept;

    // Audio or render thread: frames for timeline samples [start, start + n). Live, false when they
    // were not ready (silence written, counted by the caller).
    bool read (juce::int64 timelineStart, float* left, float* right, int numFrames) noexcept;

    // Message thread: ask for audio from this position (live) and whether it is there.
    void prepareFor (juce::int64 timelineSample);
    bool isReadyFor (juce::int64 timelineSample) const noexcept;

    // Message thread, before registering: read-ahead follows this playhead. And, with every plan
    // built: the timeline samples [start, end) where the clip sounds.
    void followPlayhead (std::shared_ptr<const PlayheadClock>);
    void setTimelineSpan (juce::int64 start, juce::int64 end) noexcept;
    // Where the clips sound first from this playhead position, when that is soon enough to prime
    // the streamer now (while stopped, or for a plan swap); -1 when it is not.
    juce::int64 firstSampleToPrime (juce::int64 playheadSample) const noexcept;

    // Streaming thread: takes and gives back buffers as the playhead moves and fills ahead; returns
    // true when it did work.
    bool fillAhead();

    // Message thread: while looping, keep the audio from this timeline sample ready (-1: none), so a
    // loop jump never starves.
    void setLoopStartForReadAhead (juce::int64 timelineSample);

    // Whether the streamer holds a ring or a loop cache; any thread.
    bool holdsRing() const noexcept { return ring.load() != nullptr; }
    bool holdsLoopCache() const noexcept { return loopCache.load() != nullptr; }

    // Message thread: hands a live streamer to the streaming threads (they hold it weakly).
    static void registerForStreaming (const std::shared_ptr<ClipStreamer>&);

private:
    using Buffer = ReadAheadPool::Buffer;
    static constexpr juce::int64 noSample = std::numeric_limits<juce::int64>::min() / 4;

    ClipStreamSettings settings;
    juce::AudioFormatManager* formatManager = nullptr;
    std::unique_ptr<ClipSource> source;   // offline: always; live: the streaming thread's, while it holds a ring
    enum class SourceState { unknown, valid, invalid };
    std::atomic<SourceState> sourceState { SourceState::unknown };
    juce::int64 nextOfflineSample = std::numeric_limits<juce::int64>::min();

    std::shared_ptr<const PlayheadClock> playhead;
    std::atomic<juce::int64> spanStart { std::numeric_limits<juce::int64>::min() / 4 };
    std::atomic<juce::int64> spanEnd { std::numeric_limits<juce::int64>::max() / 4 };

    // Readers inside read(): a buffer taken away is given back only once none is, so the audio
    // thread never reads freed or reused memory (it never waits either).
    mutable std::atomic<int> readersInside { 0 };

    // Live ring: timeline samples [validStart, validEnd) are held at ring[sample % ring size].
    std::atomic<Buffer*> ring { nullptr };
    std::atomic<juce::int64> validStart { noSample }, validEnd { noSample }, readPosition { 0 };
    std::atomic<juce::int64> requestedStart { std::numeric_limits<juce::int64>::min() };
    std::atomic<juce::uint32> sequence { 0 };   // odd while the writer jumps (moves the whole valid range)
    std::atomic<juce::uint32> requestCount { 0 };
    juce::int64 writerPosition = 0;
    juce::uint32 lastRequestHandled = 0;

    // Loop read-ahead: a second source fills the cache on the streaming thread.
    std::unique_ptr<ClipSource> loopSource;
    std::atomic<Buffer*> loopCache { nullptr };
    int loopCacheLength = 0, ringFrames = 0;
    std::atomic<juce::int64> loopCacheStart { -1 }, wantedLoopStart { -1 };
    juce::int64 loopCacheFilledFor = -1;

    bool needsRing() const noexcept;
    juce::int64 loopCacheTarget() const noexcept;
    bool openSource();
    void restartAt (juce::int64 timelineSample);
    bool ensureRing();
    void releaseRing();
    void waitForReaders() const noexcept;
    bool primeAhead();
    bool fillRing();
    bool fillLoopCache();
    void releaseLoopCache();
    bool readFromRing (juce::int64 start, float* left, float* right, int n) noexcept;
    bool readFromLoopCache (juce::int64 start, float* left, float* right, int n) noexcept;
    void requestRestartAt (juce::int64 timelineSample) noexcept;
};
} // namespace audio_engine
