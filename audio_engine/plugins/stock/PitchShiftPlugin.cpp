#include "PitchShiftPlugin.h"

#include <SoundTouch.h>

namespace audio_engine
{
namespace
{
double semitonesToRatio (float semitones) noexcept
{
    return std::pow (2.0, semitones / 12.0);
}

// 4-point Hermite interpolation between y1 and y2.
inline float hermite (float y0, float y1, float y2, float y3, float t) noexcept
{
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}
} // namespace

PitchShiftPlugin::PitchShiftPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    semitones = addStockParam ("semitones", "Semitones", { -12.0f, 12.0f }, 0.0f);
}

PitchShiftPlugin::~PitchShiftPlugin() = default;

void PitchShiftPlugin::initialise (const PluginInitialisationInfo& info)
{
    stretcher = std::make_unique<soundtouch::SoundTouch>();
    stretcher->setSampleRate ((unsigned int) juce::roundToInt (info.sampleRate));
    stretcher->setChannels (2);
    stretcher->setSetting (SETTING_USE_QUICKSEEK, 1);
    interleaved.assign ((size_t) chunkSize * 2, 0.0f);
    for (auto& channel : ring)
        channel.assign ((size_t) ringSize, 0.0f);
    prime();

    written = 0;
    readPosition = 0.0;
    outputStarted = false;
    smoothedQueue = 0.0;
    appliedRatio = 0.0;
    setRatio (semitonesToRatio (valueOf (*semitones)));
}

// SoundTouch grows its FIFOs on demand; running both extremes here sizes them so processing never
// allocates. The most it ever holds back also sets how much we queue before the output starts.
void PitchShiftPlugin::prime()
{
    startThreshold = 0;
    for (const double ratio : { 2.0, 0.5, 1.0 })
    {
        stretcher->setTempo (1.0 / ratio);
        startThreshold = juce::jmax (startThreshold, 2 * chunkSize + 2 * stretcher->getSetting (SETTING_NOMINAL_OUTPUT_SEQUENCE));
        for (int i = 0; i < 64; ++i)
        {
            std::fill (interleaved.begin(), interleaved.end(), 0.0f);
            stretcher->putSamples (interleaved.data(), (unsigned int) chunkSize);
            while (stretcher->receiveSamples (interleaved.data(), (unsigned int) chunkSize) > 0) {}
        }
        stretcher->clear();
    }
}

void PitchShiftPlugin::deinitialise()
{
    stretcher.reset();
}

void PitchShiftPlugin::setRatio (double ratio) noexcept
{
    if (ratio == appliedRatio)
        return;
    appliedRatio = ratio;
    stretcher->setTempo (1.0 / ratio);
}

void PitchShiftPlugin::drainStretcher() noexcept
{
    for (;;)
    {
        const int room = (int) juce::jmin ((juce::int64) chunkSize, ringSize - (written - (juce::int64) readPosition) - 4);
        if (room <= 0)
            return;
        const int received = (int) stretcher->receiveSamples (interleaved.data(), (unsigned int) room);
        if (received == 0)
            return;
        for (int i = 0; i < received; ++i)
        {
            const auto index = (size_t) ((written + i) & (ringSize - 1));
            ring[0][index] = interleaved[(size_t) (2 * i)];
            ring[1][index] = interleaved[(size_t) (2 * i + 1)];
        }
        written += received;
    }
}

void PitchShiftPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr || stretcher == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    setRatio (semitonesToRatio (valueOf (*semitones)));

    auto& buffer = *context.destBuffer;
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    if (numChannels == 0)
        return;

    forEachChunk (context, chunkSize, [&] (int start, int num) {
        const float* left = buffer.getReadPointer (0, start);
        const float* right = buffer.getReadPointer (numChannels - 1, start);
        for (int i = 0; i < num; ++i)
        {
            interleaved[(size_t) (2 * i)] = left[i];
            interleaved[(size_t) (2 * i + 1)] = right[i];
        }
        stretcher->putSamples (interleaved.data(), (unsigned int) num);
        drainStretcher();

        // Silence until enough is queued: that wait is the shifter's latency.
        outputStarted = outputStarted || (double) written - readPosition >= startThreshold;
        // The stretcher's output rate only matches the ratio on average: reading a hair faster or slower
        // (at most 0.2 %, a few cents) keeps the queue near its start level instead of drifting.
        smoothedQueue += juce::jmin (1.0, num / 24000.0) * (getQueuedFrames() - smoothedQueue);
        const double error = (smoothedQueue - startThreshold) / startThreshold;
        const double step = outputStarted ? appliedRatio * (1.0 + juce::jlimit (-0.002, 0.002, 0.01 * error)) : appliedRatio;
        float* out[2] { buffer.getWritePointer (0, start), numChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };
        for (int i = 0; i < num; ++i)
        {
            const auto base = (juce::int64) readPosition;
            if (! outputStarted || base + 2 >= written)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                    out[ch][i] = 0.0f;
                continue;
            }
            const float t = (float) (readPosition - (double) base);
            for (int ch = 0; ch < numChannels; ++ch)
                out[ch][i] = hermite (readRing (ch, base - 1), readRing (ch, base), readRing (ch, base + 1),
                                      readRing (ch, base + 2), t);
            readPosition += step;
        }
    });
}
} // namespace audio_engine
