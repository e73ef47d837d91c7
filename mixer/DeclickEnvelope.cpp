/*
 * Turns edit requests into a gain curve that is multiplied into the audio. arm packs the lengths
 * into one atomic word; process takes that word at the start of a block, steps the phase and
 * counter once per sample, and publishes the phase at the end. Apart from the atomics, the state
 * belongs to the audio thread and needs no lock.
 */
#include "mixer/DeclickEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint64_t fieldMask = (uint64_t (1) << 20) - 1;
constexpr uint64_t untilReleasedBit = uint64_t (1) << 60;
constexpr float pi = 3.14159265358979323846f;

// At 48000 Hz, 5 ms becomes 240 samples. The clamp works on the double, so a huge length is
// limited before the cast to int could overflow.
int msToSamples (float ms, double sampleRate, int lowest, int highest) noexcept
{
    const double samples = std::round ((double) ms * 0.001 * sampleRate); // halves away from zero
    return (int) std::clamp (samples, (double) lowest, (double) highest);
}
} // namespace

// Each length keeps its low 20 bits. The largest allowed length, 16384, fits well inside the
// field's 1048575, so one field cannot spill into the next.
uint64_t DeclickEnvelope::pack (Lengths lengths) noexcept
{
    return ((uint64_t) lengths.fadeIn & fieldMask) << 40
         | ((uint64_t) lengths.hold & fieldMask) << 20
         | ((uint64_t) lengths.fadeOut & fieldMask);
}

// The masks also drop bit 60, so a word armed until released unpacks to the same lengths.
DeclickEnvelope::Lengths DeclickEnvelope::unpack (uint64_t word) noexcept
{
    return { (int) (word & fieldMask), (int) ((word >> 20) & fieldMask), (int) ((word >> 40) & fieldMask) };
}

DeclickEnvelope::Lengths DeclickEnvelope::lengthsForEnvelope (float fadeOutMs, float holdMs, float fadeInMs,
                                                              double sampleRate) noexcept
{
    return { msToSamples (fadeOutMs, sampleRate, minFadeSamples, maxFadeSamples),
             msToSamples (holdMs, sampleRate, 0, maxHoldSamples),
             msToSamples (fadeInMs, sampleRate, minFadeSamples, maxFadeSamples) };
}

// For 10 ms the parts are 5.5, 18 and 10 ms, which at 48000 Hz are 264, 864 and 480 samples.
DeclickEnvelope::Lengths DeclickEnvelope::lengthsForDuration (float ms, double sampleRate) noexcept
{
    const float fadeOutMs = std::clamp (0.55f * ms, 2.0f, 12.0f);
    const float holdMs = std::clamp (1.8f * ms, 6.0f, 32.0f);
    const float fadeInMs = std::clamp (ms, 3.0f, 20.0f);
    return lengthsForEnvelope (fadeOutMs, holdMs, fadeInMs, sampleRate);
}

void DeclickEnvelope::arm (Lengths lengths, bool untilReleased) noexcept
{
    // Cleared before the request is visible, so a release given for an earlier edit cannot end this hold.
    if (untilReleased)
        released.store (false, std::memory_order_release);
    armed.store (pack (lengths) | (untilReleased ? untilReleasedBit : 0), std::memory_order_release);
}

void DeclickEnvelope::takeRequest() noexcept
{
    // The request first: taking it makes its arm's "not released" visible, so the release read after it
    // cannot be an earlier edit's (read before, it could end this hold before its edit lands).
    const uint64_t request = armed.exchange (0, std::memory_order_acq_rel);
    // Read once per block: a release that arrives during a block ends the hold in a later one.
    releaseSeen = released.load (std::memory_order_acquire);

    if (request == 0)
        return;

    requestsTaken.fetch_add (1, std::memory_order_release);
    running = unpack (request);
    waitsForRelease = (request & untilReleasedBit) != 0;
    // The new fade-out starts from the gain reached so far. A request taken halfway through a
    // fade-in starts at 0.5, not at 1, which avoids a click.
    startGain = gain;
    counter = 0;

    // Already silent (armed during a hold): no fade-out from nothing.
    if (gain > 0.0001f)
        phase = fadingOut;
    else
        phase = holdFollows() ? holding : fadingIn;
}

bool DeclickEnvelope::holdFollows() const noexcept
{
    return running.hold > 0 || waitsForRelease;
}

// The requested hold is played in full even if the release came early. The limit on waiting counts
// from the start of the hold: 65536 samples, about 1.37 s at 48000 Hz.
bool DeclickEnvelope::holdIsOver() const noexcept
{
    if (counter < running.hold)
        return false;
    return ! waitsForRelease || releaseSeen || counter >= maxReleaseWaitSamples;
}

// Returns the gain for one sample and advances the envelope by that sample. A phase change takes
// effect on the next call.
float DeclickEnvelope::nextGain() noexcept
{
    switch (phase)
    {
        case fadingOut:
        {
            // Counts from 1, so a fade-out of 32 samples gives 31 falling gains and then the exact
            // zero.
            const int done = counter + 1;
            counter = done;

            if (done >= running.fadeOut)
            {
                counter = 0;
                phase = holdFollows() ? holding : fadingIn;
                return 0.0f; // the last fade-out sample is exactly silent
            }

            const float x = std::clamp ((float) done / (float) std::max (1, running.fadeOut), 0.0f, 1.0f);
            return startGain * (0.5f + 0.5f * std::cos (pi * x));
        }

        case holding:
            // Counting before the test makes a hold of 100 return exactly 100 silent samples.
            ++counter;
            if (holdIsOver())
            {
                phase = fadingIn;
                counter = 0;
            }
            return 0.0f;

        case fadingIn:
        {
            const int done = counter + 1;

            // The last fade-in sample is exactly 1, so going idle causes no step.
            if (done >= running.fadeIn)
            {
                phase = idle;
                counter = 0;
                return 1.0f;
            }

            counter = done;
            const float x = std::clamp ((float) done / (float) std::max (1, running.fadeIn), 0.0f, 1.0f);
            return 0.5f - 0.5f * std::cos (pi * x);
        }

        default:
            return 1.0f;
    }
}

void DeclickEnvelope::process (float* const* channels, int numChannels, int startSample, int numSamples) noexcept
{
    takeRequest();
    applyGains (channels, numChannels, startSample, numSamples);
    // Published after the samples are processed, so a thread that sees the holding phase knows the
    // fade-out has already been applied.
    publishedPhase.store (phase, std::memory_order_release);
}

void DeclickEnvelope::applyGains (float* const* channels, int numChannels, int startSample, int numSamples) noexcept
{
    if (phase == idle)
    {
        gain = 1.0f;
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // The fade-in can end inside the block.
        if (phase == idle)
        {
            gain = 1.0f; // the rest of the block passes untouched
            return;
        }

        gain = nextGain();

        if (gain < 0.9999f)
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][startSample + i] *= gain;
    }
}

// Leaves the armed word, the release flag and the count of taken requests as they are.
void DeclickEnvelope::reset() noexcept
{
    phase = idle;
    publishedPhase.store (idle, std::memory_order_release);
    waitsForRelease = false;
    counter = 0;
    startGain = 1.0f;
    gain = 1.0f;
}
