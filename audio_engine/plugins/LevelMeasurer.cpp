/*
 * Measures each audio block into a peak and a smoothed RMS per channel, in dB, and hands both to
 * the attached clients. processBuffer measures through measureChannel, folds in peaks held back
 * from earlier blocks, then calls deliver under a try-lock on the client list. A peak can wait in
 * two places: in the measurer while the list is locked, and in the client while its reader holds
 * the lock. RMS needs no such queue, because a newer value simply replaces the older one.
 */
#include "LevelMeasurer.h"

#include <algorithm>
#include <cmath>

namespace audio_engine
{
namespace
{
// The strict comparison keeps the earlier time when two peaks are equally loud, and a default pair
// at silenceDb replaces nothing.
void mergePeak (LevelMeasurer::DbTimePair& into, const LevelMeasurer::DbTimePair& from) noexcept
{
    if (from.dB > into.dB)
        into = from;
}

// The zero test keeps log10 away from 0, and the floor catches tiny gains: 0.5 gives about -6 dB,
// while 0.000001 would give -120 and is raised to -100.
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

    // Read and reset happen under one lock, so no peak can arrive between them and be wiped
    // unseen.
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
    // The time constant is first turned into samples: at 44100 Hz it is 13230, so the coefficient
    // is about 0.0000756. The lower bound of 1 keeps a zero rate from dividing by zero.
    rmsCoefficient = 1.0 - std::exp (-1.0 / (rmsTimeConstantSeconds * juce::jmax (1.0, sampleRate)));
    rmsDecay = 1.0 - rmsCoefficient;
    laneDecay = std::pow (rmsDecay, numLanes);
    // The last lane holds the newest sample of each group and weighs 1; lane 0 is seven samples
    // older and weighs rmsDecay^7.
    for (int lane = 0; lane < numLanes; ++lane)
        laneWeights[(size_t) lane] = std::pow (rmsDecay, numLanes - 1 - lane);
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
    numClients.store (clients.size(), std::memory_order_relaxed);
}

void LevelMeasurer::removeClient (Client& client)
{
    const juce::SpinLock::ScopedLockType sl (clientLock);
    clients.removeAllInstancesOf (&client);
    numClients.store (clients.size(), std::memory_order_relaxed);
}

void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // Channels beyond maxChannels are ignored; those a narrower buffer lacks keep the silent
    // defaults below.
    const int numChannels = juce::jmin (maxChannels, buffer.getNumChannels());
    if (numSamples <= 0 || numChannels == 0)
        return;

    const auto now = juce::Time::getCurrentTime();
    std::array<DbTimePair, maxChannels> peaks;
    std::array<float, maxChannels> rms;
    rms.fill (silenceDb);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& ms = meanSquare[(size_t) ch];
        const float peak = measureChannel (buffer.getReadPointer (ch, startSample), numSamples, ms);
        peaks[(size_t) ch] = { now, gainToDb (peak) };
        rms[(size_t) ch] = ms > 0.0 ? juce::jmax (silenceDb, (float) (10.0 * std::log10 (ms))) : silenceDb;
    }

    // Runs over maxChannels, not numChannels, so a peak held for a channel this buffer lacks is
    // still passed on.
    for (int ch = 0; ch < maxChannels; ++ch)
        mergePeak (peaks[(size_t) ch], undelivered[(size_t) ch]);

    const juce::SpinLock::ScopedTryLockType sl (clientLock);
    if (! sl.isLocked())
    {
        // Plain assignment loses nothing, since the older held peaks were merged into these just
        // above.
        undelivered = peaks;
        return;
    }
    undelivered.fill ({});

    for (auto* client : clients)
        deliver (*client, peaks, rms);
}

bool LevelMeasurer::publishSilence() noexcept
{
    // The reset comes before the try-lock, so a failed call has already restarted the average and
    // repeating it does no harm.
    meanSquare.fill (0.0);
    undelivered.fill ({});

    const juce::SpinLock::ScopedTryLockType sl (clientLock);
    if (! sl.isLocked())
        return false;
    for (auto* client : clients)
        for (auto& rms : client->rmsDb)
            rms.store (silenceDb, std::memory_order_relaxed);
    return true;
}

// The same as stepping ms += c * (x * x - ms) once per sample: over a run of numLanes * k samples,
// ms becomes decay^run * ms + c * sum (decay^(run - 1 - i) * x[i]^2), and lane l's Horner sum over its
// samples l, l + numLanes, ... lacks exactly the factor decay^(numLanes - 1 - l) of that weight.
float LevelMeasurer::measureChannel (const float* samples, int numSamples, double& ms) const noexcept
{
    // Whole groups go through the lanes and the rest through the scalar loop: 100 samples split
    // into 96 and 4.
    const int numInLanes = numSamples - numSamples % numLanes;
    std::array<double, numLanes> laneSums {};
    std::array<float, numLanes> lanePeaks {};

    // Two passes over the block (it is in cache): kept apart, each loop vectorises on its own.
    for (int i = 0; i < numInLanes; i += numLanes)
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            const double x = samples[i + lane];
            // One step moves a lane forward by numLanes samples, hence laneDecay and not rmsDecay.
            laneSums[(size_t) lane] = laneSums[(size_t) lane] * laneDecay + x * x;
        }
    }
    for (int i = 0; i < numInLanes; i += numLanes)
        for (int lane = 0; lane < numLanes; ++lane)
            lanePeaks[(size_t) lane] = std::max (lanePeaks[(size_t) lane], std::abs (samples[i + lane]));

    float peak = 0.0f;
    if (numInLanes > 0)
    {
        double weighted = 0.0;
        for (int lane = 0; lane < numLanes; ++lane)
        {
            weighted += laneSums[(size_t) lane] * laneWeights[(size_t) lane];
            peak = std::max (peak, lanePeaks[(size_t) lane]);
        }
        // The old average ages by the whole run at once. This must precede the tail loop, whose
        // samples are newer.
        ms = ms * std::pow (rmsDecay, numInLanes) + rmsCoefficient * weighted;
    }

    for (int i = numInLanes; i < numSamples; ++i)
    {
        const float x = samples[i];
        peak = std::max (peak, std::abs (x));
        ms += rmsCoefficient * ((double) x * x - ms);
    }
    return peak;
}

void LevelMeasurer::deliver (Client& client, const std::array<DbTimePair, maxChannels>& peaks,
                             const std::array<float, maxChannels>& rms) noexcept
{
    // Peaks go into the client's held set before its lock is tried, so a busy reader only delays
    // them. RMS is atomic and needs no lock.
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
