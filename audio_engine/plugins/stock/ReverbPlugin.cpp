/*
 * Feeds five clamped plug-in parameters to a JUCE stereo reverb that processes the output buffer
 * in place. initialise sizes the reverb and must run before the first applyToBuffer, which pushes
 * changed settings and then processes the block in pieces no longer than the prepared size.
 */
#include "ReverbPlugin.h"

namespace audio_engine
{
ReverbPlugin::ReverbPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    roomSize = addStockParam ("roomSize", "Room Size", { 0.0f, 1.0f }, 0.5f);
    damping = addStockParam ("damping", "Damping", { 0.0f, 1.0f }, 0.5f);
    wet = addStockParam ("wet", "Wet Level", { 0.0f, 1.0f }, 0.33f);
    dry = addStockParam ("dry", "Dry Level", { 0.0f, 1.0f }, 0.7f);
    width = addStockParam ("width", "Width", { 0.0f, 1.0f }, 1.0f);
}

juce::dsp::Reverb::Parameters ReverbPlugin::currentParameters() const noexcept
{
    juce::dsp::Reverb::Parameters p;
    p.roomSize = valueOf (*roomSize);
    p.damping = valueOf (*damping);
    p.wetLevel = valueOf (*wet);
    // The reverb doubles its dry level internally; our "dry" is the plain gain of the input.
    p.dryLevel = valueOf (*dry) * 0.5f;
    p.width = valueOf (*width);
    p.freezeMode = 0.0f;
    return p;
}

void ReverbPlugin::initialise (const PluginInitialisationInfo& info)
{
    maxBlock = juce::jmax (1, info.blockSizeSamples);
    // Parameters first: prepare then starts the smoothers on them instead of ramping from defaults.
    reverb.setParameters (currentParameters());
    reverb.prepare ({ info.sampleRate, (juce::uint32) maxBlock, 2 });
    reverb.reset();
}

void ReverbPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    const auto p = currentParameters();
    const auto& old = reverb.getParameters();
    // The comparison is against what the reverb last received, so steady parameters cost no
    // recalculation.
    if (p.roomSize != old.roomSize || p.damping != old.damping || p.wetLevel != old.wetLevel
        || p.dryLevel != old.dryLevel || p.width != old.width)
        reverb.setParameters (p);

    // With maxBlock 512, a 1200-sample block runs as 512, 512 and 176.
    forEachChunk (context, maxBlock, [&] (int start, int num) {
        auto block = stereoBlock (*context.destBuffer, start, num);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}
} // namespace audio_engine
