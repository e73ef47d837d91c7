/*
 * Runs JUCE's chorus over the buffer, steered by five parameters that the constructor adds.
 * initialise has to come before audio, as it prepares the processor and sets the block size that
 * applyToBuffer passes on.
 */
#include "ChorusPlugin.h"

namespace audio_engine
{
ChorusPlugin::ChorusPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    rate = addStockParam ("rate", "Rate", { 0.05f, 10.0f }, 1.0f);
    depth = addStockParam ("depth", "Depth", { 0.0f, 1.0f }, 0.25f);
    centreDelay = addStockParam ("centreDelay", "Centre Delay", { 1.0f, 30.0f }, 7.0f);
    feedback = addStockParam ("feedback", "Feedback", { -0.95f, 0.95f }, 0.0f);
    mix = addStockParam ("mix", "Mix", { 0.0f, 1.0f }, 0.5f);
}

void ChorusPlugin::applyParameters() noexcept
{
    processor.setRate (valueOf (*rate));
    processor.setDepth (valueOf (*depth));
    processor.setCentreDelay (valueOf (*centreDelay));
    processor.setFeedback (valueOf (*feedback));
    processor.setMix (valueOf (*mix));
}

void ChorusPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Set before preparing, so the processor starts from the current settings and not its
    // defaults.
    applyParameters();
    maxBlock = prepareStereoProcessor (processor, info);
}

void ChorusPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    // Fading feedback tails reach denormal values, which can be very slow to compute.
    juce::ScopedNoDenormals noDenormals;
    // Read once per call, so a change during a buffer is heard from the next one.
    applyParameters();
    processStereoInChunks (processor, context, maxBlock);
}
} // namespace audio_engine
