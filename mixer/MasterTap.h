#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// The master bus signal handed from the audio thread to the analyzer without locks: a stereo ring of
// 32768 frames with one writer (the master mix bus) and any number of readers.
class MasterTap
{
public:
    static constexpr int ringFrames = 32768;
    static constexpr uint64_t ringMask = ringFrames - 1;
    static constexpr int readFrames = 4096;
    static constexpr double defaultSampleRate = 48000.0;

    MasterTap() = default;

    // Audio thread, the single writer. Channel 1 is the right side, or channel 0 again for a mono buffer.
    void write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double rate) noexcept;

    // Any thread. Fills both arrays with the newest 4096 frames, oldest first, zeros before the first frame
    // ever written, and returns 4096; returns 0 without copying when either array is missing. The rate and
    // the frame count are reported in both cases.
    int read (float* left, float* right, double& sampleRateOut, uint64_t& framesWrittenOut) const noexcept;

    uint64_t getFramesWritten() const noexcept { return framesWritten.load (std::memory_order_acquire); }

private:
    bool copyNewest (float* left, float* right, uint64_t count, uint64_t end) const noexcept;

    // Relaxed atomics (plain moves on the target): a reader racing the writer is caught by the
    // reservation check below instead of reading torn memory.
    std::array<std::atomic<float>, ringFrames> left {};
    std::array<std::atomic<float>, ringFrames> right {};
    std::atomic<uint64_t> framesReserved { 0 }; // raised before the ring is overwritten
    std::atomic<uint64_t> framesWritten { 0 };  // raised after; never reset
    std::atomic<double> sampleRate { defaultSampleRate };
};

// The process-wide tap, fed by the master mix bus and read by the analyzer.
MasterTap& masterTap() noexcept;

void writeMasterTap (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate) noexcept;
int readMasterTap (float* left, float* right, double& sampleRateOut, uint64_t& framesWrittenOut) noexcept;
