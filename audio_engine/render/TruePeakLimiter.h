#pragma once

#include <deque>
#include <vector>

namespace audio_engine
{
// Inter-sample peak estimate: each sample and three points between it and the next one, found by
// windowed-sinc interpolation (4x oversampling). The value for frame m is known once frame
// m + latency has been pushed; channels are linked (the largest of all).
class TruePeakDetector
{
public:
    static constexpr int taps = 16;
    static constexpr int latency = taps / 2;

    explicit TruePeakDetector (int numChannels);

    // One frame in (one value per channel); returns the true peak of frame (pushed - latency).
    float push (const float* frame) noexcept;

private:
    int numChannels;
    std::vector<float> history; // taps frames per channel, ring
    int writeIndex = 0;
    float coefficients[3][taps];
};

// Look-ahead limiter on the true peak: 2 ms look-ahead, 100 ms release. The gain for a frame is the
// smallest needed within the look-ahead, averaged over the look-ahead so it ramps down in time and
// never lets the peak frame through above the ceiling. Delays the audio by getLatency() frames.
class TruePeakLimiter
{
public:
    TruePeakLimiter (int numChannels, double sampleRate, float ceilingGain);

    int getLatency() const noexcept { return TruePeakDetector::latency + lookAhead; }

    // In place, numChannels planar buffers.
    void process (float* const* channels, int numSamples);

private:
    int numChannels, lookAhead;
    float ceiling;
    double releaseCoefficient;
    TruePeakDetector detector;
    double envelope = 1.0;
    long long frameIndex = 0;
    std::deque<std::pair<long long, double>> window; // ascending minimum over the look-ahead
    std::vector<double> averageRing;
    int averageIndex = 0;
    double averageSum;
    std::vector<float> delay; // per channel, ring of getLatency() + 1 frames
    int delayIndex = 0;
    std::vector<float> frame;
};
} // namespace audio_engine
