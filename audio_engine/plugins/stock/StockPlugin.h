#pragma once

#include "../Plugin.h"

#include <juce_dsp/juce_dsp.h>

#include <deque>

namespace audio_engine
{
// Shared plumbing of the stock types: each parameter owns a cached state property of the same id,
// restored by the rule "present is copied, absent resets to its default".
class StockPlugin : public Plugin
{
public:
    explicit StockPlugin (const PluginCreationInfo&);
    ~StockPlugin() override;

    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    // Message-thread setter through the parameter (undoable, clamped to its range).
    void setParameterValue (const juce::String& paramID, float value);

protected:
    AutomatableParameter* addStockParam (const juce::String& paramID, const juce::String& name,
                                         juce::NormalisableRange<float> range, float defaultValue);

    // Audio thread: the parameter's current value clamped to its range (automation may overshoot).
    static float valueOf (const AutomatableParameter& p) noexcept
    {
        const auto range = p.getValueRange();
        return juce::jlimit (range.start, range.end, p.getCurrentValue());
    }

private:
    std::deque<juce::CachedValue<float>> cachedValues;   // stable addresses for the parameters
    juce::Array<AutomatableParameter*> ownParams;
};

// Runs fn (startSample, numSamples) over the context's samples in chunks of at most maxChunk.
template <typename Fn>
void forEachChunk (const PluginRenderContext& context, int maxChunk, Fn&& fn)
{
    maxChunk = juce::jmax (1, maxChunk);
    for (int done = 0; done < context.bufferNumSamples;)
    {
        const int num = juce::jmin (maxChunk, context.bufferNumSamples - done);
        fn (context.bufferStartSample + done, num);
        done += num;
    }
}

// The first two channels of buffer's samples [start, start + num): stock effects are stereo.
inline juce::dsp::AudioBlock<float> stereoBlock (juce::AudioBuffer<float>& buffer, int start, int num)
{
    return juce::dsp::AudioBlock<float> (buffer)
        .getSubBlock ((size_t) start, (size_t) num)
        .getSubsetChannelBlock (0, (size_t) juce::jmin (2, buffer.getNumChannels()));
}

inline float decibelsToGain (float dB) noexcept { return std::pow (10.0f, dB * 0.05f); }
} // namespace audio_engine
