/*
 * Declares a polyphonic synthesiser whose voices live in a fixed array, so starting a note
 * allocates no voice. Parameters are gathered into a plain settings struct before rendering and
 * shared by all voices, while everything that must persist between blocks sits in the voice
 * itself. Pitch bend and the sustain pedal apply to the whole instrument.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
class MidiMessageArray;

// 16-voice subtractive synth: four oscillators per voice, a linear amp ADSR and a 2-pole TPT low-pass
// whose cutoff the envelope can sweep. Plays the block's MIDI and adds its output to the buffer.
class FourOscPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "4osc" };
    static constexpr int maxVoices = 16, numOscillators = 4;
    // The order is the meaning of the wave parameter, whose range 0 to 4 is rounded to these
    // values.
    enum Wave { sine = 0, triangle, saw, square, noise };

    explicit FourOscPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "4OSC"; }
    bool isSynth() override { return true; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    int getNumActiveVoices() const noexcept;

    struct OscParams
    {
        AutomatableParameter *wave, *level, *tune, *detune;
    };
    OscParams osc[numOscillators];
    AutomatableParameter *attack, *decay, *sustain, *release;
    AutomatableParameter *cutoff, *resonance, *envAmount, *level;
    AutomatableParameter *voices, *bendRange, *velocitySensitivity;

private:
    struct Voice
    {
        // Held means the key is down; sustained means it is up but the pedal delays the release.
        // An active voice with neither flag is fading out.
        bool active = false, held = false, sustained = false;
        int note = -1;
        float velocityGain = 1.0f, envelopeLevel = 0.0f;
        // Value of noteCounter at the last note-on; the smallest is the oldest when a voice must
        // be stolen.
        juce::uint32 age = 0;
        double phase[numOscillators] {};
        juce::ADSR envelope;
        // Filter integrator states, kept between calls so the output is continuous.
        float ic1[2] {}, ic2[2] {};
        juce::uint32 noiseState = 0x12345678u;
    };

    struct BlockSettings
    {
        int wave[numOscillators];
        // Pitch offsets from tune and detune, in semitones; the bend is kept apart because it
        // applies to every oscillator.
        float oscLevel[numOscillators], oscSemitones[numOscillators];
        float cutoffHz, k, envOctaves, outputGain, bendSemitones;
    };

    Voice voiceSlots[maxVoices];
    double sampleRate = 48000.0;
    float pitchBend = 0.0f;   // -1..1
    bool sustainPedal = false;
    juce::uint32 noteCounter = 0;
    juce::ADSR::Parameters lastEnvelope;

    BlockSettings readSettings() const noexcept;
    void updateEnvelopes() noexcept;
    void handleMessage (const juce::MidiMessage&) noexcept;
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void releaseAll() noexcept;
    void renderVoices (juce::AudioBuffer<float>&, int start, int num, const BlockSettings&) noexcept;
    void renderVoice (Voice&, float* left, float* right, int num, const BlockSettings&) noexcept;
};
} // namespace audio_engine
