/*
 * Filters up to two channels in place with one JUCE state variable filter that switches between
 * low-pass and high-pass. Both initialise and each non-empty block pass the current parameters to
 * it.
 */
#include "LowPassPlugin.h"

namespace audio_engine
{
LowPassPlugin::LowPassPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    frequency = addStockParam ("frequency", "Frequency", { 20.0f, 20000.0f }, 1000.0f);
    resonance = addStockParam ("resonance", "Resonance", { 0.1f, 10.0f }, 0.707f);
    mode = addStockParam ("mode", "Mode", { 0.0f, 1.0f }, 0.0f);
}

void LowPassPlugin::applyParameters() noexcept
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    const auto type = isHighPass() ? Type::highpass : Type::lowpass;
    // Each setter is called only on a change, which avoids recomputing coefficients for every
    // block.
    if (filter.getType() != type)
        filter.setType (type);
    // Keeps the cutoff below half the sample rate, as the filter requires: at 44100 Hz, 20000
    // becomes 19845.
    const float cutoff = juce::jmin (valueOf (*frequency), (float) (sampleRate * 0.45));
    if (filter.getCutoffFrequency() != cutoff)
        filter.setCutoffFrequency (cutoff);
    const float q = valueOf (*resonance);
    if (filter.getResonance() != q)
        filter.setResonance (q);
}

void LowPassPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    filter.prepare ({ info.sampleRate, (juce::uint32) juce::jmax (1, info.blockSizeSamples), 2 });
    // Needs the new sampleRate for the cutoff cap, so it follows the assignment above.
    applyParameters();
    filter.reset();
}

void LowPassPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr || context.bufferNumSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    applyParameters();
    auto block = stereoBlock (*context.destBuffer, context.bufferStartSample, context.bufferNumSamples);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace audio_engine
