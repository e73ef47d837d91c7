#pragma once

#include <atomic>
#include <cstdint>

// The edit de-click: a raised-cosine fade-out, a hold of silence and a raised-cosine fade-in, armed on
// the message thread around edits made during playback and played on the audio thread.
// A request is one 64-bit word (fade-out in bits 0-19, hold in 20-39, fade-in in 40-59) that the audio
// thread takes with an atomic exchange, so each request is played once and a newer one replaces one
// not yet taken. The fade-out is at least 32 samples, so a request is never 0.
// A request armed "until released" (bit 60) keeps the silence past its hold until release() is called,
// so an edit whose arrival on the audio thread cannot be timed still lands inside the silence; a
// release that never comes ends the hold after maxReleaseWaitSamples.
class DeclickEnvelope
{
public:
    struct Lengths
    {
        int fadeOut = 0;
        int hold = 0;
        int fadeIn = 0;

        bool operator== (const Lengths& other) const noexcept
        {
            return fadeOut == other.fadeOut && hold == other.hold && fadeIn == other.fadeIn;
        }
    };

    enum Phase
    {
        idle = 0,
        fadingOut = 1,
        holding = 2,
        fadingIn = 3
    };

    static constexpr int minFadeSamples = 32;
    static constexpr int maxFadeSamples = 8192;
    static constexpr int maxHoldSamples = 16384;
    static constexpr int maxReleaseWaitSamples = 65536;

    static uint64_t pack (Lengths lengths) noexcept;
    static Lengths unpack (uint64_t word) noexcept;

    // Milliseconds to samples, each to the nearest whole sample and clamped to the allowed lengths.
    static Lengths lengthsForEnvelope (float fadeOutMs, float holdMs, float fadeInMs, double sampleRate) noexcept;
    // The one-duration rule: fade-out 0.55 ms per ms (2..12), hold 1.8 (6..32), fade-in 1 (3..20).
    static Lengths lengthsForDuration (float ms, double sampleRate) noexcept;

    // Any thread.
    void arm (Lengths lengths, bool untilReleased = false) noexcept;
    void release() noexcept { released.store (true, std::memory_order_release); }
    bool hasPendingRequest() const noexcept { return armed.load (std::memory_order_acquire) != 0; }
    int getNumRequestsTaken() const noexcept { return requestsTaken.load (std::memory_order_acquire); }
    // True once the audio thread has played a taken request's fade-out and holds the silence.
    bool isHoldingSilence() const noexcept
    {
        return ! hasPendingRequest() && publishedPhase.load (std::memory_order_acquire) == holding;
    }

    // Audio thread: takes a pending request, then applies the envelope to samples [start, start + n) of
    // every channel. Samples whose gain is 0.9999 or more stay untouched.
    void process (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    // Audio thread: the envelope returns to idle at unity gain; a pending request stays pending.
    void reset() noexcept;

    Phase getPhase() const noexcept { return (Phase) phase; }
    float getGain() const noexcept { return gain; }
    Lengths getRunningLengths() const noexcept { return running; }

private:
    void takeRequest() noexcept;
    void applyGains (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;
    bool holdFollows() const noexcept;
    bool holdIsOver() const noexcept;
    float nextGain() noexcept;

    std::atomic<uint64_t> armed { 0 };
    std::atomic<bool> released { true };
    std::atomic<int> publishedPhase { idle };
    std::atomic<int> requestsTaken { 0 };

    // Audio thread only.
    Lengths running;
    int phase = idle;
    int counter = 0;
    bool waitsForRelease = false;
    bool releaseSeen = true;
    float startGain = 1.0f;
    float gain = 1.0f;
};
