/*
 * Applies a JUCE phaser to the buffer, handing it all parameter values at the start of each block
 * and again before preparation.
 */
#include "PhaserPlugin.h"

namespace audio_engine
{
PhaserPlugin::PhaserPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    rate = addStockParam ("rate", "Rate", { 0.05f, 10.0f }, 0.5f);
    depth = addStockParam ("depth", "Depth", { 0.0f, 1.0f }, 0.5f);
    centreFreq = addStockParam ("centreFreq", "Centre Frequency", { 100.0f, 5000.0f }, 1000.0f);
    // Staying inside -1 to 1 keeps the feedback loop decaying.
    feedback = addStockParam ("feedback", "Feedback", { -0.95f, 0.95f }, 0.3f);
    mix = addStockParam ("mix", "Mix", { 0.0f, 1.0f }, 0.5f);
}

void PhaserPlugin::applyParameters() noexcept
{
    processor.setRate (valueOf (*rate));
    processor.setDepth (valueOf (*depth));
    processor.setCentreFrequency (valueOf (*centreFreq));
    processor.setFeedback (valueOf (*feedback));
    processor.setMix (valueOf (*mix));
}

void PhaserPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Set first, so that the processor is prepared with the current values instead of its
    // defaults.
    applyParameters();
    maxBlock = prepareStereoProcessor (processor, info);
}

void PhaserPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    applyParameters();
    // The size returned by the preparation in initialise is passed along to govern the chunks.
    processStereoInChunks (processor, context, maxBlock);
}
} // namespace audio_engine
