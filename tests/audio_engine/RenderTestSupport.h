/*
 * Provides both ends of a render test: a source with computable audio to feed the renderer, and
 * helpers to examine what was written. Output files are decoded into memory along with their
 * format details, and loudness is measured with libebur128 as an independent reference. Since each
 * frame depends only on its index, a test can work out the expected samples for itself.
 */
#pragma once

#include "audio_engine/AudioEngine.h"
#include "audio_engine/formats/OpusAudioFormat.h"
#include "audio_engine/render/Renderer.h"
#include "tests/support/TestSupport.h"

#include <ebur128.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>

namespace audio_engine::test
{
// A block source computing each stereo frame from its index; records the edit times it was asked for.
class FunctionSource : public Renderer::BlockSource
{
public:
    using Frame = std::function<std::pair<float, float> (int64_t frame)>;

    explicit FunctionSource (Frame f) : frameAt (std::move (f)) {}

    // The edit time is recorded but does not affect the audio, which follows the source's own
    // frame counter. After a block of 256 the next one starts at frame 256, whatever time is
    // passed, so the signal has no jumps when block sizes vary.
    void renderBlock (juce::AudioBuffer<float>& stereo, int numSamples, double editTime) override
    {
        blockTimes.push_back (editTime);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto [l, r] = frameAt (position + i);
            stereo.setSample (0, i, l);
            stereo.setSample (1, i, r);
        }
        position += numSamples;
    }

    Frame frameAt;
    int64_t position = 0;
    std::vector<double> blockTimes;
};

// The values are captured by copy, so the function stays valid after this call returns. A
// rightGain of -1 inverts the right channel and 0 silences it.
inline FunctionSource::Frame sine (double frequency, double sampleRate, float amplitude, float rightGain = 1.0f)
{
    return [=] (int64_t frame) {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) frame / sampleRate);
        return std::make_pair (v, v * rightGain);
    };
}

struct ReadBack
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::StringPairArray metadata;
    juce::AudioBuffer<float> samples;
};

inline std::unique_ptr<ReadBack> readBack (const juce::File& file)
{
    AudioFileFormatManager formats;
    // Null when no format can open the file, so callers should check before using the result.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return nullptr;
    auto result = std::make_unique<ReadBack>();
    result->sampleRate = reader->sampleRate;
    result->numChannels = (int) reader->numChannels;
    result->bitsPerSample = (int) reader->bitsPerSample;
    result->isFloat = reader->usesFloatingPointData;
    result->metadata = reader->metadataValues;
    // Sized first, because the read fills an existing buffer and does not enlarge it. The length
    // is cast to int, so this suits files short enough for that.
    result->samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result->samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

// libebur128's integrated loudness and true peak (dBTP, the largest of the channels).
struct Ebur128Figures
{
    double integratedLufs = 0.0;
    double truePeakDb = -200.0;
};

inline Ebur128Figures measureWithEbur128 (const juce::AudioBuffer<float>& buffer, double sampleRate, bool dualMono = false)
{
    const auto channels = (unsigned) buffer.getNumChannels();
    // Both modes have to be requested here, or the loudness and true peak queries below would
    // fail.
    auto* state = ebur128_init (channels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    // Counts a mono signal as if played by two speakers, which raises its loudness by about 3 dB.
    if (dualMono && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
    std::vector<float> interleaved ((size_t) buffer.getNumSamples() * channels);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (unsigned ch = 0; ch < channels; ++ch)
            interleaved[(size_t) i * channels + ch] = buffer.getSample ((int) ch, i);
    // The library expects interleaved frames: in stereo, the right sample of frame 3 is at 3 * 2 +
    // 1 = 7.
    ebur128_add_frames_float (state, interleaved.data(), (size_t) buffer.getNumSamples());

    Ebur128Figures figures;
    ebur128_loudness_global (state, &figures.integratedLufs);
    for (unsigned ch = 0; ch < channels; ++ch)
    {
        double peak = 0.0;
        ebur128_true_peak (state, ch, &peak);
        // A peak of 0.5 gives about -6.02 dB. Silence is held at 1.0e-10, which is -200 dB,
        // instead of taking the logarithm of zero.
        figures.truePeakDb = std::max (figures.truePeakDb, 20.0 * std::log10 (std::max (peak, 1.0e-10)));
    }
    ebur128_destroy (&state);
    return figures;
}

// Every file in a folder, hidden ones included.
inline juce::Array<juce::File> allFilesIn (const juce::File& folder)
{
    // Does not descend into subfolders.
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}
} // namespace audio_engine::test
