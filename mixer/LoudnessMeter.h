#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// BS.1770 loudness of the master bus: K-weighting, mean square over 100 ms blocks, momentary (400 ms),
// short-term (3 s) and integrated since the last prepare (absolute gate -70 LUFS, relative gate 10 LU
// below, on a histogram of 0.1 LU bins so memory stays fixed however long it measures).
// prepare runs on the message thread while the audio thread is stopped, process on the audio thread;
// the three published values may be read from any thread. -100 stands for silence or no measurement.
class LoudnessMeter
{
public:
    static constexpr int numRingBlocks = 30;
    static constexpr int numBins = 1000;
    static constexpr double silenceLufs = -100.0;

    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    LoudnessMeter();

    void prepare (double sampleRate);

    // Channel 1 is the right input, or channel 0 again for a mono bus (measured as two equal channels).
    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
    void process (const float* left, const float* right, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    const Biquad& getShelfFilter() const noexcept { return filters[0]; }
    const Biquad& getHighPassFilter() const noexcept { return filters[2]; }

    std::atomic<float> momentaryLufs { (float) silenceLufs };
    std::atomic<float> shortTermLufs { (float) silenceLufs };
    std::atomic<float> integratedLufs { (float) silenceLufs };

    static Biquad designShelf (double sampleRate) noexcept;
    static Biquad designHighPass (double sampleRate) noexcept;

private:
    void pushBlock (double meanSquare) noexcept;
    void updateIntegrated (double windowMeanSquare, double windowLufs) noexcept;

    double sampleRate = 48000.0;
    int blockSize = 4800;
    int blockCount = 0;
    double blockSum = 0.0;
    std::array<Biquad, 4> filters; // shelf left, shelf right, high-pass left, high-pass right
    std::array<double, numRingBlocks> blockPowers {};
    int ringIndex = 0;
    int ringFilled = 0;
    std::array<uint32_t, numBins> histogramCounts {};
    std::array<double, numBins> histogramSums {};
    uint64_t gatedCount = 0;
    double gatedSum = 0.0;
};
