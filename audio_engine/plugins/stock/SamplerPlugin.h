#pragma once

#include "StockPlugin.h"

#include <atomic>
#include <memory>
#include <vector>

namespace audio_engine
{
// 16 voices playing audio files across the keyboard: each "SOUND" child maps a key range to a file
// played at its root note (pitch follows the key). With no sound at all a sine pluck plays, so the slot
// is audible. Files are read on the message thread (initialise and whenever the sounds change); the
// audio thread picks up the new set lock-free.
class SamplerPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "sampler" };
    static constexpr int maxVoices = 16;
    static constexpr double maxSampleSeconds = 120.0;

    explicit SamplerPlugin (const PluginCreationInfo&);
    ~SamplerPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Sampler"; }
    bool isSynth() override { return true; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    // Adds a "SOUND" child (undoable); the file is stored as a source reference of the edit.
    void addSound (const juce::File&, int rootNote, int minNote, int maxNote);
    int getNumSounds() const;
    juce::File getSoundFile (int index) const;
    // Message thread: the number of sounds whose audio is loaded in the set the audio thread uses.
    int getNumLoadedSounds() const;

    AutomatableParameter *attack, *decay, *sustain, *release, *tune, *level, *oneShot;

private:
    struct Sound
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        int rootNote = 60, minNote = 0, maxNote = 127;
        float gain = 1.0f;
    };

    struct SoundSet
    {
        std::vector<Sound> sounds;
        bool usePluck = true;
    };

    struct Voice
    {
        bool active = false, held = false;
        int note = -1, sound = -1;   // sound -1: the built-in pluck
        double position = 0.0, increment = 0.0;
        float gain = 1.0f, pluckDecay = 1.0f, pluckLevel = 1.0f;
        double pluckCoefficient = 0.0, pluckY1 = 0.0, pluckY2 = 0.0;   // sine resonator of the pluck
        juce::uint32 age = 0;
        juce::ADSR envelope;
    };

    class SoundsListener;
    std::unique_ptr<SoundsListener> soundsListener;

    // The set the audio thread should use, the one it is using (so the message thread never frees it),
    // and every set not yet freed.
    std::atomic<SoundSet*> publishedSet { nullptr };
    std::atomic<SoundSet*> setInUse { nullptr };
    std::vector<std::unique_ptr<SoundSet>> ownedSets;
    SoundSet* audioSet = nullptr;
    bool soundsDirty = true;

    Voice voiceSlots[maxVoices];
    double sampleRate = 48000.0;
    juce::uint32 noteCounter = 0;
    juce::ADSR::Parameters lastEnvelope;

    void reloadSounds();
    void freeUnusedSets();
    SoundSet* acquireSet() noexcept;
    void updateEnvelopes() noexcept;
    void handleMessage (const juce::MidiMessage&, const SoundSet&) noexcept;
    void noteOn (int note, float velocity, const SoundSet&) noexcept;
    void noteOff (int note) noexcept;
    void render (const SoundSet&, juce::AudioBuffer<float>&, int start, int num) noexcept;
};
} // namespace audio_engine
