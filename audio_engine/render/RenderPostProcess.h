#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>

namespace audio_engine
{
// The sample arithmetic of an offline render after its audio has been produced: mono fold, silence
// bounds, tail wrap, level statistics and the normalisation gain, and TPDF dither with quantisation
// to integer samples.
namespace RenderPostProcess
{
// Frames whose samples are all at or below this magnitude count as silent (-80 dBFS).
constexpr float silenceThreshold = 1.0e-4f;

enum class NormaliseMode { none, peak, rms, loudness };

// Channel 0 becomes (L + R) / 2; channel 1 is left as it was.
void foldToMono (juce::AudioBuffer<float>&, int numSamples) noexcept;
bool channelsIdentical (const juce::AudioBuffer<float>&, int numSamples) noexcept;

// Finds the first and last frame with any sample above the silence threshold.
struct SilenceBounds
{
    int64_t first = -1, last = -1;

    void process (const float* const* channels, int numChannels, int numSamples, int64_t startFrame) noexcept;
    bool isSilentThroughout() const noexcept { return first < 0; }
};

// Where output frame i of a wrapped render reads from: i, i + rangeFrames, i + 2 * rangeFrames ...
// while below totalFrames. The output is rangeFrames long.
struct WrapLayout
{
    int64_t rangeFrames = 0, totalFrames = 0;
    int numLayers() const noexcept;
};

struct LevelStatistics
{
    double peak = 0.0, sumOfSquares = 0.0;
    int64_t numValues = 0;

    void process (const float* const* channels, int numChannels, int numSamples) noexcept;
    // dBFS, or false when undefined (silence).
    bool getPeakDb (double& db) const noexcept;
    bool getRmsDb (double& db) const noexcept;
};

// The gain that moves a measured level to the target; 1 when the measure is undefined.
double normalisationGain (bool measured, double measuredDb, double targetDb) noexcept;

// Rounds float samples to `bits`-bit integers, left-justified in 32 bits (what JUCE's integer
// writers take), with optional TPDF dither of +-1 LSB from two uniform values and a fixed seed, so
// the same render gives the same samples.
class Quantiser
{
public:
    Quantiser (int bitsPerSample, bool dither, int64_t seed = 0x746f6c76616eLL);
    void process (const float* in, int* out, int numSamples) noexcept;

private:
    int bits;
    bool ditherEnabled;
    double scale;
    int64_t minValue, maxValue;
    uint64_t seed;   // juce::Random's generator, inline: the same dither values, no call per value

    float nextFloat() noexcept
    {
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        const auto result = (float) (uint32_t) (int) (seed >> 16) / ((float) std::numeric_limits<uint32_t>::max() + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }
};
} // namespace RenderPostProcess
} // namespace audio_engine
