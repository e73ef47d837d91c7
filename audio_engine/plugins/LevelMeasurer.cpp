#include "LevelMeasurer.h"

#include <cmath>

namespace audio_engine
{
namespace
{
void mergePeak (LevelMeasurer::DbTimePair& into, const LevelMeasurer::DbTimePair& from) noexcept
{
    if (from.dB > into.dB)
        into = from;
}

float gainToDb (double gain) noexcept
{
    return gain > 0.0 ? juce::jmax (LevelMeasurer::silenceDb, (float) (20.0 * std::log10 (gain))) : LevelMeasurer::silenceDb;
}
} // namespace

LevelMeasurer::Client::Client()
{
    for (auto& value : rmsDb)
        value.store (silenceDb);
}

LevelMeasurer::DbTimePair LevelMeasurer::Client::getAndClearPeak (int channel)
{
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return {};

    const juce::SpinLock::ScopedLockType sl (lock);
    auto peak = levels[(size_t) channel];
    levels[(size_t) channel] = {};
    return peak;
}

float LevelMeasurer::Client::getRmsDb (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxChannels) ? rmsDb[(size_t) channel].load (std::memory_order_relaxed)
                                                           : silenceDb;
}

LevelMeasurer::LevelMeasurer()
{
    clients.ensureStorageAllocated (8);
    initialise (44100.0);
}

void LevelMeasurer::initialise (double sampleRate)
{
    rmsCoefficient = 1.0 - std::exp (-1.0 / (rmsTimeConstantSeconds * juce::jmax (1.0, sampleRate)));
    clear();
}

void LevelMeasurer::clear() noexcept
{
    meanSquare.fill (0.0);
    undelivered.fill ({});
}

void LevelMeasurer::addClient (Client& client)
{
    const juce::SpinLock::ScopedLockType sl (clientLock);
    clients.addIfNotAlreadyThere (&client);
}

void LevelMeasurer::removeClient (Client& client)
{
    const juce::SpinLock::ScopedLockType sl (clientLock);
    clients.removeAllInstancesOf (&client);
}

void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int numChannels = juce::jmin (maxChannels, buffer.getNumChannels());
    if (numSamples <= 0 || numChannels == 0)
        return;

    const auto now = juce::Time::getCurrentTime();
    std::array<DbTimePair, maxChannels> peaks;
    std::array<float, maxChannels> rms;
    rms.fill (silenceDb);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = buffer.getReadPointer (ch, startSample);
        float peak = 0.0f;
        double ms = meanSquare[(size_t) ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            peak = juce::jmax (peak, std::abs (x));
            ms += rmsCoefficient * ((double) x * x - ms);
        }
        meanSquare[(size_t) ch] = ms;
        peaks[(size_t) ch] = { now, gainToDb (peak) };
        rms[(size_t) ch] = ms > 0.0 ? juce::jmax (silenceDb, (float) (10.0 * std::log10 (ms))) : silenceDb;
    }

    for (int ch = 0; ch < maxChannels; ++ch)
        mergePeak (peaks[(size_t) ch], undelivered[(size_t) ch]);

    const juce::SpinLock::ScopedTryLockType sl (clientLock);
    if (! sl.isLocked())
    {
        undelivered = peaks;
        return;
    }
    undelivered.fill ({});

    for (auto* client : clients)
        deliver (*client, peaks, rms);
}

void LevelMeasurer::deliver (Client& client, const std::array<DbTimePair, maxChannels>& peaks,
                             const std::array<float, maxChannels>& rms) noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        client.rmsDb[(size_t) ch].store (rms[(size_t) ch], std::memory_order_relaxed);
        mergePeak (client.undelivered[(size_t) ch], peaks[(size_t) ch]);
    }

    const juce::SpinLock::ScopedTryLockType sl (client.lock);
    if (! sl.isLocked())
        return;

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        mergePeak (client.levels[(size_t) ch], client.undelivered[(size_t) ch]);
        client.undelivered[(size_t) ch] = {};
    }
}
} // namespace audio_engine
