#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace audio_engine
{
// Peak and RMS of a stereo signal, measured per block on the audio thread and read by any number of
// clients (meters) on other threads. The audio thread never waits: it only try-locks, and a peak it
// could not deliver is kept and merged into the next block's.
class LevelMeasurer
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float silenceDb = -100.0f;
    static constexpr double rmsTimeConstantSeconds = 0.3;

    struct DbTimePair
    {
        juce::Time time;
        float dB = silenceDb;
    };

    class Client
    {
    public:
        Client();

        // Readers hold this while reading (and resetting) the peaks; the audio thread only try-locks it.
        juce::SpinLock lock;
        int numChannels = maxChannels;
        // Peak per channel since the last read; silenceDb when none.
        std::array<DbTimePair, maxChannels> levels;

        // Takes the lock, returns the channel's peak since the last read and resets it to silenceDb.
        DbTimePair getAndClearPeak (int channel);
        // The RMS of the latest block's end, 300 ms time constant; silenceDb when silent.
        float getRmsDb (int channel) const noexcept;

    private:
        friend class LevelMeasurer;
        std::array<std::atomic<float>, maxChannels> rmsDb;
        std::array<DbTimePair, maxChannels> undelivered;   // audio thread only, under the measurer's lock
    };

    LevelMeasurer();

    // Message thread (or while audio is stopped): sets the RMS smoothing for the rate and clears it.
    void initialise (double sampleRate);
    void clear() noexcept;

    // Message thread. A client must be removed before it is destroyed.
    void addClient (Client&);
    void removeClient (Client&);

    // Any thread: whether a client is attached (a measurement nobody can read may be skipped).
    bool hasClients() const noexcept { return numClients.load (std::memory_order_relaxed) > 0; }

    // Audio thread: measures channels [0, maxChannels) of the given samples.
    void processBuffer (const juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;

    // Audio thread: the signal stopped (nothing is measured until it comes back); the RMS starts again
    // from silence and every client reads silence. False when a client could not be told yet.
    bool publishSilence() noexcept;

private:
    // The mean square is a one-pole average; its per-sample recursion is split across independent
    // lanes (each stepping numLanes samples at a time) so the work does not wait on one long chain.
    static constexpr int numLanes = 8;

    juce::SpinLock clientLock;
    juce::Array<Client*> clients;   // changed only under clientLock
    std::atomic<int> numClients { 0 };

    double rmsCoefficient = 0.0;
    double rmsDecay = 1.0;                            // 1 - rmsCoefficient: one sample's decay
    double laneDecay = 1.0;                           // rmsDecay^numLanes
    std::array<double, numLanes> laneWeights {};      // rmsDecay^(numLanes - 1 - lane)
    std::array<double, maxChannels> meanSquare {};
    std::array<DbTimePair, maxChannels> undelivered;   // peaks of blocks when clientLock was busy

    float measureChannel (const float* samples, int numSamples, double& meanSquareOfChannel) const noexcept;
    void deliver (Client&, const std::array<DbTimePair, maxChannels>& peaks, const std::array<float, maxChannels>& rms) noexcept;
};
} // namespace audio_engine
