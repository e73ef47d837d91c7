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
    maxBlock = juce::jmax (1, info.blockSizeSamples);
    applyParameters();
    processor.prepare ({ info.sampleRate, (juce::uint32) maxBlock, 2 });
    processor.reset();
}

void ChorusPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    applyParameters();
    // The processor's scratch buffers hold one prepared block: longer blocks go in pieces.
    forEachChunk (context, maxBlock, [&] (int start, int num) {
        auto block = stereoBlock (*context.destBuffer, start, num);
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}
} // namespace audio_engine
