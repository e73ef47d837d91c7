#pragma once

#include "mixer/DeclickEnvelope.h"
#include "mixer/LoudnessMeter.h"
#include "mixer/MasterTap.h"
#include "mixer/MidiEvent.h"
#include "mixer/MidiRouteSlots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// The mix bus in every track chain and in the master chain. One pass over a block:
//   1. MIDI routing between tracks (publish this track's MIDI, merge the source track's);
//   2. the edit de-click envelope;
//   3. the bus trim in dB, computed in double precision (exactly 0 dB leaves the block untouched);
//   4. on the master instance only: loudness measurement and the write into the master tap.
// A fader-boost instance is an ordinary mix bus whose trim carries the boost: "isFaderBoost" only tells
// the engine facade which instance is which, so nothing here reads it.
class MixBusProcessor
{
public:
    static constexpr const char* typeName = "acestep_64bit_mix_bus";
    static constexpr const char* gainProperty = "gainDb";
    static constexpr const char* faderBoostProperty = "isFaderBoost";
    static constexpr const char* gainParameterId = "gain";
    static constexpr float minGainDb = -24.0f;
    static constexpr float maxGainDb = 24.0f;
    static constexpr double minSampleRate = 8000.0;

    explicit MixBusProcessor (MidiRouteTable& routeTable = midiRouteSlots);

    // Message thread, audio stopped: rate (at least 8000) for de-click timing and the tap, and a fresh
    // loudness measurement.
    void prepare (double sampleRate, int blockSize);

    // Audio thread: one block. `midi` and `buffer` may each be absent; without audio, MIDI still routes.
    void process (juce::AudioBuffer<float>* buffer, int startSample, int numSamples, MidiEventBuffer* midi,
                  float gainDb) noexcept;
    void processMidi (MidiEventBuffer& midi) noexcept { midiRoute.process (midi); }
    void processAudio (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float gainDb) noexcept;

    // Message thread. "Until released": the silence lasts until releaseDeclick (see DeclickEnvelope).
    void armDeclickEnvelope (float fadeOutMs, float holdMs, float fadeInMs, bool untilReleased = false) noexcept;
    void armDeclick (float ms, bool untilReleased = false) noexcept;
    void releaseDeclick() noexcept { declick.release(); }

    void setMasterBus (bool isMaster) noexcept { masterBus.store (isMaster, std::memory_order_relaxed); }
    bool isMasterBus() const noexcept { return masterBus.load (std::memory_order_relaxed); }

    // Where the master instance writes (the process-wide tap unless told otherwise).
    void setMasterTap (MasterTap& tap) noexcept { tapTarget = &tap; }

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    LoudnessMeter& getLoudness() noexcept { return loudness; }
    const LoudnessMeter& getLoudness() const noexcept { return loudness; }
    MidiRouteEndpoint& getMidiRoute() noexcept { return midiRoute; }
    const MidiRouteEndpoint& getMidiRoute() const noexcept { return midiRoute; }
    const DeclickEnvelope& getDeclick() const noexcept { return declick; }

private:
    void applyTrim (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float gainDb) noexcept;

    MidiRouteEndpoint midiRoute;
    DeclickEnvelope declick;
    LoudnessMeter loudness;
    MasterTap* tapTarget;
    std::atomic<bool> masterBus { false };
    std::atomic<double> sampleRate { 48000.0 };

    // Audio thread only.
    double cachedGainDb = 0.0;
    double cachedGain = 1.0;
};

// The route setters under the names the engine facade uses. Message thread; each returns the slot.
int setMidiRouteOwner (MixBusProcessor& mixBus, uint64_t trackId);
int setMidiRouteSource (MixBusProcessor& mixBus, uint64_t trackId);
