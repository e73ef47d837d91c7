#include "PhaserPlugin.h"

namespace audio_engine
{
PhaserPlugin::PhaserPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    rate = addStockParam ("rate", "Rate", { 0.05f, 10.0f }, 0.5f);
    depth = addStockParam ("depth", "Depth", { 0.0f, 1.0f }, 0.5f);
    centreFreq = addStockParam ("centreFreq", "Centre Frequency", { 100.0f, 5000.0f }, 1000.0f);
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
    maxBlock = juce::jmax (1, info.blockSizeSamples);
    applyParameters();
    processor.prepare ({ info.sampleRate, (juce::uint32) maxBlock, 2 });
    processor.reset();
}

void PhaserPlugin::applyToBuffer (const PluginRenderContext& context)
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
