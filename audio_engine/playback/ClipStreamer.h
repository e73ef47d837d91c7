#pragma once

#include "Resampler.h"
#include "TimeStretcher.h"
#include "../model/WarpTimeManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace audio_engine
{
class AudioClipBase;

// Everything that shapes what a wave clip sounds like on the timeline, before fades, gain and clip
// edges (those are applied by the plan on the audio thread).
struct ClipStreamSettings
{
    juce::uint64 clipID = 0;            // two identical clips still read separately
    juce::File file;
    double clipStart = 0.0, clipOffset = 0.0;
    double speed = 1.0;                 // max(speed, 0.01), tempo-follow applied
    TimeStretcher::Mode mode = TimeStretcher::disabled;
    double pitchChange = 0.0;           // semitones (stretch modes only)
    juce::Array<WarpMarker> markers;    // empty = no warp
    double loopStart = 0.0, loopLength = 0.0;   // warp time; looping when loopLength > 0
    bool reversed = false;
    double outputRate = 44100.0;
    bool offline = false;

    static ClipStreamSettings fromClip (AudioClipBase&, double outputRate, bool offline);
    juce::String getSignature() const;
};

// Produces a clip's audio at the output rate, frame after frame from a timeline position: read the
// file (backwards when reversed) -> libsamplerate -> time-stretcher. Not thread-safe; one user.
class ClipSource
{
public:
    ClipSource (const ClipStreamSettings&, juce::AudioFormatManager&);
    ~ClipSource();

    bool isValid() const noexcept { return reader != nullptr; }
    void seek (juce::int64 timelineSample);
    void render (float* left, float* right, int numFrames);   // the next frames after the seek point

private:
    static constexpr int chunk = 1024;
    static constexpr int stretchChunk = 256;   // ratio updates this often
    ClipStreamSettings settings;
    std::unique_ptr<juce::AudioFormatReader> reader;
    double fileRate = 0.0;
    juce::int64 fileLength = 0;
    bool passThrough = false;

    Resampler resampler;
    TimeStretcher stretcher;
    juce::AudioBuffer<float> fileScratch, sourceChunk, resampledChunk;
    int pendingStart = 0, pendingCount = 0;   // unread frames in sourceChunk (resampler input)

    // Mode 0: warp frame counter at the file rate. Stretch modes: source frame counter.
    juce::int64 feedPosition = 0;
    juce::int64 loopStartFrames = 0, loopLengthFrames = 0;
    int framesToDiscard = 0;
    juce::int64 seekSample = 0, framesRetrieved = 0;   // stretch modes: output since the seek

    void readSourceFrames (juce::int64 sourceFrame, int num, float* l, float* r);
    int fillSourceChunk (int maxFrames);
    void renderVarispeed (float* l, float* r, int n);
    void renderStretched (float* l, float* r, int n);
    double spanTempoAt (double sourceTime, double& spanEndSource) const;
    juce::int64 outputFrameOfNextInput() const;
    double outputSpanTempo() const;
    double positionCorrection (double tempo) const;
    double sourceTimeForTimeline (double timelineTime) const;
};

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
