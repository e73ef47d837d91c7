#include "mixer/MasterTap.h"

#include <algorithm>

void MasterTap::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double rate) noexcept
{
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    const float* sourceLeft = buffer.getReadPointer (0, startSample);
    const float* sourceRight = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, startSample);

    const uint64_t first = framesWritten.load (std::memory_order_relaxed);
    const uint64_t end = first + (uint64_t) numSamples;

    // Announce the overwrite first: a reader that sees any new sample also sees this reservation.
    framesReserved.store (end, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = (size_t) ((first + (uint64_t) i) & ringMask);
        left[index].store (sourceLeft[i], std::memory_order_relaxed);
        right[index].store (sourceRight[i], std::memory_order_relaxed);
    }

    sampleRate.store (rate, std::memory_order_relaxed);
    framesWritten.store (end, std::memory_order_release);
}

bool MasterTap::copyNewest (float* outLeft, float* outRight, uint64_t count, uint64_t end) const noexcept
{
    const auto offset = (size_t) (readFrames - (int) count);
    const uint64_t firstFrame = end - count;

    for (uint64_t i = 0; i < count; ++i)
    {
        const auto index = (size_t) ((firstFrame + i) & ringMask);
        outLeft[offset + i] = left[index].load (std::memory_order_relaxed);
        outRight[offset + i] = right[index].load (std::memory_order_relaxed);
    }

    // Frames older than (reservation - ring size) may have been overwritten while we copied.
    std::atomic_thread_fence (std::memory_order_acquire);
    const uint64_t reserved = framesReserved.load (std::memory_order_relaxed);
    return reserved - firstFrame <= (uint64_t) ringFrames;
}

int MasterTap::read (float* outLeft, float* outRight, double& sampleRateOut, uint64_t& framesWrittenOut) const noexcept
{
    sampleRateOut = sampleRate.load (std::memory_order_relaxed);
    uint64_t end = framesWritten.load (std::memory_order_acquire);
    framesWrittenOut = end;

    if (outLeft == nullptr || outRight == nullptr)
        return 0;

    // The writer must lap 28672 frames during one copy to disturb it; a retry starts from its newest frames.
    constexpr int maxAttempts = 16;

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const uint64_t count = std::min<uint64_t> (end, (uint64_t) readFrames);
        std::fill (outLeft, outLeft + (readFrames - count), 0.0f);
        std::fill (outRight, outRight + (readFrames - count), 0.0f);

        if (copyNewest (outLeft, outRight, count, end))
            return readFrames;

        sampleRateOut = sampleRate.load (std::memory_order_relaxed);
        end = framesWritten.load (std::memory_order_acquire);
        framesWrittenOut = end;
    }

    // A reader starved this long gets silence rather than a mix of two passes of the ring.
    std::fill (outLeft, outLeft + readFrames, 0.0f);
    std::fill (outRight, outRight + readFrames, 0.0f);
    return readFrames;
}

namespace
{
// Constant-initialised, so the audio thread never runs a constructor or a guard for it.
MasterTap theMasterTap;
} // namespace

MasterTap& masterTap() noexcept
{
    return theMasterTap;
}

void writeMasterTap (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate) noexcept
{
    masterTap().write (buffer, startSample, numSamples, sampleRate);
}

int readMasterTap (float* left, float* right, double& sampleRateOut, uint64_t& framesWrittenOut) noexcept
{
    return masterTap().read (left, right, sampleRateOut, framesWrittenOut);
}
