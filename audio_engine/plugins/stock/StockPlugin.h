#pragma once

#include "../MidiMessageArray.h"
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

// Prepares a juce::dsp processor for stereo blocks of the plug-in's block size; returns that size.
template <typename Processor>
int prepareStereoProcessor (Processor& processor, const PluginInitialisationInfo& info)
{
    const auto maxBlock = juce::jmax (1, info.blockSizeSamples);
    processor.prepare ({ info.sampleRate, (juce::uint32) maxBlock, 2 });
    processor.reset();
    return maxBlock;
}

// Runs a juce::dsp processor over the context's stereo samples. Its scratch buffers hold one prepared
// block, so longer blocks go in pieces.
template <typename Processor>
void processStereoInChunks (Processor& processor, const PluginRenderContext& context, int maxBlock)
{
    forEachChunk (context, maxBlock, [&] (int start, int num) {
        auto block = stereoBlock (*context.destBuffer, start, num);
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}

// Gives every voice's envelope the new ADSR settings when they differ from the last ones applied.
template <typename Voices>
void updateVoiceEnvelopes (const juce::ADSR::Parameters& next, juce::ADSR::Parameters& lastApplied, Voices& voices) noexcept
{
    if (next.attack == lastApplied.attack && next.decay == lastApplied.decay && next.sustain == lastApplied.sustain
        && next.release == lastApplied.release)
        return;
    lastApplied = next;
    for (auto& voice : voices)
        voice.envelope.setParameters (next);
}

// An instrument's block: renders (buffer, start, num) up to each MIDI message's sample, hands the
// message to handle (message), and renders the rest. Without an output buffer only the messages are
// handled (voices still start and stop).
template <typename Render, typename Handle>
void renderBetweenMidiMessages (const PluginRenderContext& context, double sampleRate, Render&& render, Handle&& handle)
{
    auto* buffer = context.destBuffer != nullptr && context.destBuffer->getNumChannels() > 0 ? context.destBuffer : nullptr;
    int position = 0;
    const int numSamples = context.bufferNumSamples;
    if (auto* midi = context.bufferForMidiMessages)
    {
        for (const auto& m : *midi)
        {
            const int at = juce::jlimit (position, numSamples, (int) std::floor (m.timeSeconds * sampleRate + 0.5));
            if (buffer != nullptr && at > position)
                render (*buffer, context.bufferStartSample + position, at - position);
            position = at;
            handle (m.message);
        }
    }
    if (buffer != nullptr && numSamples > position)
        render (*buffer, context.bufferStartSample + position, numSamples - position);
}

inline float decibelsToGain (float dB) noexcept { return std::pow (10.0f, dB * 0.05f); }
} // namespace audio_engine
