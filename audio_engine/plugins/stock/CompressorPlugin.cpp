/*
 * Compresses the audio and then applies a make-up gain, both with JUCE processors working in
 * place. initialise prepares them for two channels and a maximum block size, and applyToBuffer
 * keeps to that size by working in chunks. It also copies the parameters over at the start of each
 * buffer.
 */
#include "CompressorPlugin.h"

namespace audio_engine
{
CompressorPlugin::CompressorPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    threshold = addStockParam ("threshold", "Threshold", { -60.0f, 0.0f }, -18.0f);
    ratio = addStockParam ("ratio", "Ratio", { 1.0f, 20.0f }, 4.0f);
    attack = addStockParam ("attack", "Attack", { 0.1f, 100.0f }, 10.0f);
    release = addStockParam ("release", "Release", { 10.0f, 1000.0f }, 100.0f);
    makeup = addStockParam ("makeup", "Make-up Gain", { 0.0f, 24.0f }, 0.0f);
}

void CompressorPlugin::applyParameters() noexcept
{
    compressor.setThreshold (valueOf (*threshold));
    compressor.setRatio (valueOf (*ratio));
    compressor.setAttack (valueOf (*attack));
    compressor.setRelease (valueOf (*release));
    makeupGain.setGainDecibels (valueOf (*makeup));
}

void CompressorPlugin::initialise (const PluginInitialisationInfo& info)
{
    // At least 1, so a reported size of zero cannot lead to empty chunks.
    maxBlock = juce::jmax (1, info.blockSizeSamples);
    const juce::dsp::ProcessSpec spec { info.sampleRate, (juce::uint32) maxBlock, 2 };
    applyParameters();
    compressor.prepare (spec);
    // Make-up changes glide over 20 ms, which avoids clicks.
    makeupGain.setRampDurationSeconds (0.02);
    makeupGain.prepare (spec);
    // Clears the level envelope and puts the make-up gain straight on its target, so playback does
    // not start with a ramp.
    compressor.reset();
    makeupGain.reset();
}

void CompressorPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    applyParameters();
    forEachChunk (context, maxBlock, [&] (int start, int num) {
        auto block = stereoBlock (*context.destBuffer, start, num);
        const juce::dsp::ProcessContextReplacing<float> replacing (block);
        // Make-up comes second so that it does not affect the detected level. A steady -6 dB with
        // threshold -18 and ratio 4 comes out at -18 + 12 / 4 = -15 dB, and 6 dB of make-up lifts
        // it to -9.
        compressor.process (replacing);
        makeupGain.process (replacing);
    });
}
} // namespace audio_engine
