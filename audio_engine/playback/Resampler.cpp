/*
 * Runs a stereo stream through a libsamplerate state: process() interleaves the two channels,
 * converts them at the current ratio and splits the result again. The state carries filter history
 * from call to call, so reset() belongs at a break in the stream.
 */
#include "Resampler.h"

#include <samplerate.h>

namespace audio_engine
{
Resampler::Resampler (Quality quality, int maxIn, int maxOut) : maxInputFrames (maxIn)
{
    int error = 0;
    state = src_new (quality == Quality::live ? SRC_SINC_FASTEST : SRC_SINC_MEDIUM_QUALITY, 2, &error);
    jassert (state != nullptr);
    interleavedIn.resize ((size_t) maxInputFrames * 2);
    interleavedOut.resize ((size_t) maxOut * 2);
}

Resampler::~Resampler()
{
    if (state != nullptr)
        src_delete (state);
}

void Resampler::reset()
{
    if (state != nullptr)
        src_reset (state);
}

int Resampler::process (const float* inL, const float* inR, int numIn, float* outL, float* outR, int maxOut, int& inputUsed) noexcept
{
    inputUsed = 0;
    if (state == nullptr)
        return 0;

    // Both counts are clamped to the buffers sized in the constructor; the output buffer holds two
    // floats per frame, hence the halving.
    numIn = juce::jmin (numIn, maxInputFrames);
    maxOut = juce::jmin (maxOut, (int) interleavedOut.size() / 2);

    for (int i = 0; i < numIn; ++i)
    {
        interleavedIn[(size_t) i * 2] = inL[i];
        interleavedIn[(size_t) i * 2 + 1] = inR[i];
    }

    SRC_DATA data {};
    data.data_in = interleavedIn.data();
    data.data_out = interleavedOut.data();
    data.input_frames = numIn;
    data.output_frames = maxOut;
    data.src_ratio = currentRatio;
    // Zero tells the library that more input follows, so it holds back the tail for the next call.
    data.end_of_input = 0;

    if (src_process (state, &data) != 0)
        return 0;

    // The converter may take fewer than numIn frames, so the caller has to offer the rest again.
    inputUsed = (int) data.input_frames_used;
    auto produced = (int) data.output_frames_gen;
    for (int i = 0; i < produced; ++i)
    {
        outL[i] = interleavedOut[(size_t) i * 2];
        outR[i] = interleavedOut[(size_t) i * 2 + 1];
    }
    return produced;
}
} // namespace audio_engine
