#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Signals and small numeric helpers shared by the mixer tests.
namespace mixer_test
{
constexpr double pi = 3.14159265358979323846;

inline double dbToGain (double dB) { return std::pow (10.0, dB / 20.0); }

// One interleaved-free stereo signal held as two vectors.
struct StereoSignal
{
    std::vector<float> left, right;

    int size() const { return (int) left.size(); }

    void append (const StereoSignal& other)
    {
        left.insert (left.end(), other.left.begin(), other.left.end());
        right.insert (right.end(), other.right.begin(), other.right.end());
    }
};

// A sine of the given peak level in dBFS on both channels, phase continuing from `startSample`.
inline StereoSignal stereoSine (double frequency, double levelDbfs, double seconds, double sampleRate,
                                int64_t startSample = 0)
{
    const int n = (int) std::lround (seconds * sampleRate);
    const double amplitude = dbToGain (levelDbfs);
    StereoSignal s;
    s.left.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        s.left[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) (startSample + i) / sampleRate));
    s.right = s.left;
    return s;
}

// Deterministic white-ish noise at roughly the given RMS level, different on each side.
inline StereoSignal stereoNoise (double levelDbfs, double seconds, double sampleRate, uint32_t seed)
{
    const int n = (int) std::lround (seconds * sampleRate);
    const double amplitude = dbToGain (levelDbfs) * std::sqrt (3.0);
    uint32_t state = seed;
    auto next = [&state] { state = state * 1664525u + 1013904223u; return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0; };
    StereoSignal s;
    s.left.resize ((size_t) n);
    s.right.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = (float) (amplitude * next());
        s.right[(size_t) i] = (float) (amplitude * next());
    }
    return s;
}

inline StereoSignal silence (double seconds, double sampleRate)
{
    const auto n = (size_t) std::lround (seconds * sampleRate);
    return { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) };
}

inline juce::AudioBuffer<float> toBuffer (const StereoSignal& s)
{
    juce::AudioBuffer<float> buffer (2, s.size());
    buffer.copyFrom (0, 0, s.left.data(), s.size());
    buffer.copyFrom (1, 0, s.right.data(), s.size());
    return buffer;
}
} // namespace mixer_test
