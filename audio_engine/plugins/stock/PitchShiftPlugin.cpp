#include "PitchShiftPlugin.h"

#include <SoundTouch.h>

namespace audio_engine
{
PitchShiftPlugin::PitchShiftPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    semitones = addStockParam ("semitones", "Semitones", { -12.0f, 12.0f }, 0.0f);
}

PitchShiftPlugin::~PitchShiftPlugin() = default;

void PitchShiftPlugin::initialise (const PluginInitialisationInfo& info)
{
    shifter = std::make_unique<soundtouch::SoundTouch>();
    shifter->setSampleRate ((unsigned int) juce::roundToInt (info.sampleRate));
    shifter->setChannels (2);
    shifter->setSetting (SETTING_USE_QUICKSEEK, 1);
    interleaved.assign ((size_t) chunkSize * 2, 0.0f);
    startThreshold = 0;
    prime (info.sampleRate);
    outputStarted = false;
    appliedSemitones = valueOf (*semitones);
    shifter->setPitchSemiTones (appliedSemitones);
    shifter->clear();
}

// SoundTouch grows its FIFOs on demand; running both extremes here sizes them so processing never allocates.
void PitchShiftPlugin::prime (double sampleRate)
{
    const int numChunks = (int) std::ceil (sampleRate / chunkSize) + 1;
    for (const float shift : { 12.0f, -12.0f, 0.0f })
    {
        shifter->setPitchSemiTones (shift);
        startThreshold = juce::jmax (startThreshold, chunkSize + 2 * shifter->getSetting (SETTING_NOMINAL_OUTPUT_SEQUENCE));
        for (int i = 0; i < numChunks; ++i)
        {
            std::fill (interleaved.begin(), interleaved.end(), 0.0f);
            shifter->putSamples (interleaved.data(), (unsigned int) chunkSize);
            shifter->receiveSamples (interleaved.data(), (unsigned int) chunkSize);
        }
        shifter->clear();
    }
}

void PitchShiftPlugin::deinitialise()
{
    shifter.reset();
}

void PitchShiftPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr || shifter == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    const float shift = valueOf (*semitones);
    if (shift != appliedSemitones)
    {
        appliedSemitones = shift;
        shifter->setPitchSemiTones (shift);
    }

    auto& buffer = *context.destBuffer;
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    if (numChannels == 0)
        return;

    forEachChunk (context, chunkSize, [&] (int start, int num) {
        const float* left = buffer.getReadPointer (0, start);
        const float* right = buffer.getReadPointer (numChannels - 1, start);
        for (int i = 0; i < num; ++i)
        {
            interleaved[(size_t) (2 * i)] = left[i];
            interleaved[(size_t) (2 * i + 1)] = right[i];
        }
        shifter->putSamples (interleaved.data(), (unsigned int) num);
        outputStarted = outputStarted || (int) shifter->numSamples() >= startThreshold;
        // Silence until enough is queued: that wait is the shifter's latency.
        const int received = outputStarted ? (int) shifter->receiveSamples (interleaved.data(), (unsigned int) num) : 0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = buffer.getWritePointer (ch, start);
            for (int i = 0; i < received; ++i)
                out[i] = interleaved[(size_t) (2 * i + ch)];
            juce::FloatVectorOperations::clear (out + received, num - received);
        }
    });
}
} // namespace audio_engine
