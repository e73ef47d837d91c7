#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace audio_engine
{
// Stereo libsamplerate converter for a continuous stream. Allocates only in the constructor.
class Resampler
{
public:
    enum class Quality { live, offline };   // SRC_SINC_FASTEST, SRC_SINC_MEDIUM_QUALITY

    Resampler (Quality, int maxInputFrames, int maxOutputFrames);
    ~Resampler();

    void reset();
    // Output rate / input rate.
    void setRatio (double ratio) noexcept { currentRatio = ratio; }
    double getRatio() const noexcept { return currentRatio; }

    // Consumes up to numIn frames and writes up to maxOut frames; returns frames written and sets
    // inputUsed. numIn must not exceed maxInputFrames.
    int process (const float* inL, const float* inR, int numIn, float* outL, float* outR, int maxOut, int& inputUsed) noexcept;

private:
    SRC_STATE* state = nullptr;
    double currentRatio = 1.0;
    int maxInputFrames;
    std::vector<float> interleavedIn, interleavedOut;

    JUCE_DECLARE_NON_COPYABLE (Resampler)
};
} // namespace audio_engine
