#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace audio_engine
{
// Stereo read-ahead buffers lent to live clip streamers while their clip is about to sound, sounds,
// or sounds right after a loop start; a clip far from the playhead holds none. A returned buffer is
// kept for the next streamer that needs one of its size, up to a few spares; the others are freed
// at once, so the buffers of a retired plan do not stay resident. Message and streaming threads only.
class ReadAheadPool
{
public:
    using Buffer = juce::AudioBuffer<float>;

    static ReadAheadPool& get();

    // A buffer of two channels and numFrames frames; its contents are left over from its last user.
    Buffer* take (int numFrames);
    void give (Buffer*) noexcept;

    // What the pool's buffers take, lent or spare, and how many are lent.
    size_t getBytesHeld() const noexcept { return bytesHeld.load(); }
    int getNumLent() const noexcept { return numLent.load(); }
    int getNumSpare() const;

    static constexpr int maxSpares = 8;

private:
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Buffer>> spares;
    std::atomic<size_t> bytesHeld { 0 };
    std::atomic<int> numLent { 0 };

    static size_t bytesOf (const Buffer& b) noexcept { return (size_t) b.getNumChannels() * (size_t) b.getNumSamples() * sizeof (float); }
};
} // namespace audio_engine
