#pragma once

#include "ClipSource.h"
#include "ClipStreamSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <limits>
#include <memory>

namespace audio_engine
{
// The plan's handle on a clip source. Offline: pulled synchronously. Live: a streaming thread keeps
// about 0.75 s ready ahead of the audio thread's position; the audio thread only copies.
class ClipStreamer
{
public:
    ClipStreamer (const ClipStreamSettings&, juce::AudioFormatManager&);
    ~ClipStreamer();

    const ClipStreamSettings& getSettings() const noexcept { return settings; }
    bool isValid() const noexcept { return source.isValid(); }

    // Audio or render thread: frames for timeline samples [start, start + n). Live, false when they
    // were not ready (silence written, counted by the caller).
    bool read (juce::int64 timelineStart, float* left, float* right, int numFrames) noexcept;

    // Message thread: ask for audio from this position (live) and whether it is there.
    void prepareFor (juce::int64 timelineSample);
    bool isReadyFor (juce::int64 timelineSample) const noexcept;

    // Streaming thread: fills ahead; returns true when it did work.
    bool fillAhead();

    // Message thread: while looping, keep the audio from this timeline sample ready (-1: none), so a
    // loop jump never starves.
    void setLoopStartForReadAhead (juce::int64 timelineSample);

    // Message thread: hands a live streamer to the streaming threads (they hold it weakly).
    static void registerForStreaming (const std::shared_ptr<ClipStreamer>&);

private:
    ClipStreamSettings settings;
    ClipSource source;
    juce::int64 nextOfflineSample = std::numeric_limits<juce::int64>::min();

    // Live ring: timeline samples [validStart, validEnd) are held at ring[sample % capacity].
    int capacity = 0;
    juce::AudioBuffer<float> ring;
    std::atomic<juce::int64> validStart { 0 }, validEnd { 0 }, readPosition { 0 };
    std::atomic<juce::int64> requestedStart { std::numeric_limits<juce::int64>::min() };
    std::atomic<juce::uint32> sequence { 0 };   // odd while the writer jumps (moves the whole valid range)
    std::atomic<juce::uint32> requestCount { 0 };
    juce::int64 writerPosition = 0;
    juce::uint32 lastRequestHandled = 0;

    // Loop read-ahead: a second source fills the cache on the streaming thread.
    juce::AudioFormatManager* formatManager = nullptr;
    std::unique_ptr<ClipSource> loopSource;
    juce::AudioBuffer<float> loopCache;
    int loopCacheLength = 0;
    std::atomic<juce::int64> loopCacheStart { -1 }, wantedLoopStart { -1 };
    juce::int64 loopCacheFilledFor = -1;

    void restartAt (juce::int64 timelineSample);
    bool fillLoopCache (juce::AudioFormatManager*);
    bool readFromLoopCache (juce::int64 start, float* left, float* right, int n) noexcept;
};
} // namespace audio_engine
