/*
 * Mixes the input with a delayed copy that feeds back into itself, using one circular line per
 * channel and a write position shared by both. The delay time comes from beats or milliseconds,
 * and the read position glides towards it sample by sample. initialise sizes and clears the lines
 * and reads the tempo, so it has to run before audio is processed.
 */
#include "DelayPlugin.h"

#include "../../model/Edit.h"
#include "../../model/TempoSequence.h"

namespace audio_engine
{
DelayPlugin::DelayPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    timeMs = addStockParam ("timeMs", "Time", { 1.0f, 2000.0f }, 375.0f);
    syncBeats = addStockParam ("syncBeats", "Sync (beats)", { 0.0f, 4.0f }, 0.0f);
    feedback = addStockParam ("feedback", "Feedback", { 0.0f, 0.95f }, 0.35f);
    mix = addStockParam ("mix", "Mix", { 0.0f, 1.0f }, 0.3f);
}

double DelayPlugin::getDelaySeconds() const noexcept
{
    const double beats = valueOf (*syncBeats);
    // Any beat value above 0 overrides the milliseconds: 1 beat at 120 bpm is 0.5 s.
    const double seconds = beats > 0.0 ? beats * 60.0 / bpm : valueOf (*timeMs) / 1000.0;
    // The upper limit is the same length that initialise sizes the lines for.
    return juce::jlimit (0.001, maxDelaySeconds, seconds);
}

void DelayPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // Read once for the start time and held until the next initialise. The minimum of 1 keeps the
    // division by bpm valid.
    bpm = juce::jmax (1.0, edit.getTempoSequence().getBpmAt (info.startTime));
    // Room for the longest delay plus the interpolation neighbour.
    lineLength = (int) std::ceil (maxDelaySeconds * sampleRate) + 4;
    for (auto& line : lines)
        line.assign ((size_t) lineLength, 0.0f);
    writePos = 0;
    // Starts on the target, so playback does not open with a pitch glide.
    currentDelaySamples = (float) (getDelaySeconds() * sampleRate);
}

void DelayPlugin::applyToBuffer (const PluginRenderContext& context)
{
    // Without an allocated line there is nothing to read, and the audio stays as it is.
    if (context.destBuffer == nullptr || lineLength == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    auto& buffer = *context.destBuffer;
    // There are two lines, so channels past the second are left dry.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const float targetDelay = (float) (getDelaySeconds() * sampleRate);
    const float fb = valueOf (*feedback), wetGain = valueOf (*mix), dryGain = 1.0f - wetGain;
    // Time changes glide (about 50 ms) so moving the knob bends the pitch instead of clicking.
    const float glide = 1.0f - std::exp (-1.0f / (float) (0.05 * sampleRate));

    float* channels[2] {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch, context.bufferStartSample);

    for (int i = 0; i < context.bufferNumSamples; ++i)
    {
        currentDelaySamples += (targetDelay - currentDelaySamples) * glide;
        // The glide only creeps closer, so it is ended once the gap is under a thousandth of a
        // sample.
        if (std::abs (targetDelay - currentDelaySamples) < 1.0e-3f)
            currentDelaySamples = targetDelay;

        // With writePos 10, a delay of 100.25 and a line of 1000, this gives -90.25, wrapped to
        // 909.75. The output is then a quarter of sample 909 and three quarters of sample 910.
        float readPos = (float) writePos - currentDelaySamples;
        if (readPos < 0.0f)
            readPos += (float) lineLength;
        const int i0 = (int) readPos;
        const int i1 = i0 + 1 < lineLength ? i0 + 1 : 0;
        const float frac = readPos - (float) i0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& line = lines[ch];
            const float delayed = line[(size_t) i0] + frac * (line[(size_t) i1] - line[(size_t) i0]);
            const float in = channels[ch][i];
            // Stores the input plus the scaled echo, so repeats fade: with feedback 0.35 an
            // impulse of 1 returns as 1, 0.35, then about 0.12, before the mix is applied.
            line[(size_t) writePos] = in + fb * delayed;
            channels[ch][i] = dryGain * in + wetGain * delayed;
        }
        // Moves on only after both channels have used this position, which keeps them aligned.
        if (++writePos == lineLength)
            writePos = 0;
    }
}
} // namespace audio_engine
