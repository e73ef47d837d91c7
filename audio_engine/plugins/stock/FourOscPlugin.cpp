/*
 * Turns MIDI into sound with a fixed pool of voices, each mixing up to four oscillators into a
 * low-pass filter followed by an envelope. A block first refreshes the envelope settings, then
 * alternates between handling messages and rendering audio. Messages only change voice flags,
 * pitch bend and pedal state; the render pass reads these and adds each active voice to the
 * buffer. A voice stays active through its release and frees its slot once the envelope has ended.
 */
#include "FourOscPlugin.h"

#include "../MidiMessageArray.h"

namespace audio_engine
{
namespace
{
constexpr int filterUpdateInterval = 32;   // samples between envelope-driven cutoff updates
// With the amount at 1 and the envelope at its peak, the cutoff is multiplied by 2 to the 6th, or
// 64: 100 Hz rises to 6400 Hz.
constexpr float maxEnvelopeOctaves = 6.0f;

// Polynomial band-limited step: smooths the jump of a saw or square over one sample either side.
inline double polyBlep (double t, double dt) noexcept
{
    // Here t is the phase and dt its step per sample. Just after the wrap the correction runs from
    // -1 back to 0, so a saw at phase 0 gives -1 - (-1) = 0, the middle of its jump. dt must stay
    // below 0.5 or the two regions would overlap; renderVoice skips faster oscillators.
    if (t < dt)
    {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Xorshift generator scaled to the range -1 to 1. The state must not be zero, because zero maps to
// itself and the output would stick at -1.
inline float noiseSample (juce::uint32& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) state * (2.0f / 4294967295.0f) - 1.0f;
}

inline float oscillatorSample (int wave, double phase, double increment, juce::uint32& noiseState) noexcept
{
    switch (wave)
    {
        case FourOscPlugin::sine:
            return (float) std::sin (juce::MathConstants<double>::twoPi * phase);
        case FourOscPlugin::triangle:
            return (float) (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
        case FourOscPlugin::saw:
            return (float) (2.0 * phase - 1.0 - polyBlep (phase, increment));
        case FourOscPlugin::square:
        {
            // The square also falls at half a cycle, so the same correction is applied with the
            // phase moved by 0.5 and the sign reversed. At phase 0.5 this gives -1 + 0 - (-1) = 0.
            const double half = phase + 0.5 >= 1.0 ? phase - 0.5 : phase + 0.5;
            return (float) ((phase < 0.5 ? 1.0 : -1.0) + polyBlep (phase, increment) - polyBlep (half, increment));
        }
        default:
            return noiseSample (noiseState);
    }
}
} // namespace

FourOscPlugin::FourOscPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    const float defaultWave[numOscillators] { saw, sine, sine, sine };
    const float defaultLevel[numOscillators] { 0.8f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < numOscillators; ++i)
    {
        const auto n = juce::String (i + 1);
        osc[i].wave = addStockParam ("osc" + n + "Wave", "Osc " + n + " Wave", { 0.0f, 4.0f }, defaultWave[i]);
        osc[i].level = addStockParam ("osc" + n + "Level", "Osc " + n + " Level", { 0.0f, 1.0f }, defaultLevel[i]);
        osc[i].tune = addStockParam ("osc" + n + "Tune", "Osc " + n + " Tune", { -24.0f, 24.0f }, 0.0f);
        osc[i].detune = addStockParam ("osc" + n + "Detune", "Osc " + n + " Detune", { -50.0f, 50.0f }, 0.0f);
    }
    attack = addStockParam ("attack", "Attack", { 0.001f, 5.0f }, 0.005f);
    decay = addStockParam ("decay", "Decay", { 0.001f, 5.0f }, 0.2f);
    sustain = addStockParam ("sustain", "Sustain", { 0.0f, 1.0f }, 0.7f);
    release = addStockParam ("release", "Release", { 0.001f, 10.0f }, 0.3f);
    cutoff = addStockParam ("cutoff", "Filter Cutoff", { 20.0f, 20000.0f }, 8000.0f);
    resonance = addStockParam ("resonance", "Filter Resonance", { 0.1f, 10.0f }, 0.707f);
    envAmount = addStockParam ("envAmount", "Filter Envelope", { -1.0f, 1.0f }, 0.0f);
    level = addStockParam ("level", "Level", { -60.0f, 6.0f }, -6.0f);
    voices = addStockParam ("voices", "Voices", { 1.0f, (float) maxVoices }, (float) maxVoices);
    bendRange = addStockParam ("bendRange", "Pitch Bend Range", { 0.0f, 24.0f }, 2.0f);
    velocitySensitivity = addStockParam ("velocitySensitivity", "Velocity Sensitivity", { 0.0f, 1.0f }, 1.0f);
}

void FourOscPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    pitchBend = 0.0f;
    sustainPedal = false;
    lastEnvelope = { valueOf (*attack), valueOf (*decay), valueOf (*sustain), valueOf (*release) };
    for (auto& voice : voiceSlots)
    {
        voice = Voice();
        // The rate has to be set before the parameters, as the envelope converts its times to
        // per-sample steps when the parameters arrive.
        voice.envelope.setSampleRate (sampleRate);
        voice.envelope.setParameters (lastEnvelope);
    }
}

int FourOscPlugin::getNumActiveVoices() const noexcept
{
    int count = 0;
    for (auto& voice : voiceSlots)
        count += voice.active ? 1 : 0;
    return count;
}

FourOscPlugin::BlockSettings FourOscPlugin::readSettings() const noexcept
{
    BlockSettings s {};
    for (int i = 0; i < numOscillators; ++i)
    {
        // The wave is an automatable float, so it is rounded to the nearest enum value: 2.6
        // selects the square.
        s.wave[i] = juce::roundToInt (valueOf (*osc[i].wave));
        s.oscLevel[i] = valueOf (*osc[i].level);
        // Detune is in hundredths of a semitone: a tune of 12 with a detune of -50 gives 11.5.
        s.oscSemitones[i] = valueOf (*osc[i].tune) + valueOf (*osc[i].detune) / 100.0f;
    }
    s.cutoffHz = valueOf (*cutoff);
    // Damping is the inverse of resonance, so a higher resonance rings longer. The parameter's
    // minimum of 0.1 keeps the division finite.
    s.k = 1.0f / valueOf (*resonance);
    s.envOctaves = valueOf (*envAmount) * maxEnvelopeOctaves;
    s.outputGain = decibelsToGain (valueOf (*level));
    s.bendSemitones = pitchBend * valueOf (*bendRange);
    return s;
}

void FourOscPlugin::updateEnvelopes() noexcept
{
    updateVoiceEnvelopes ({ valueOf (*attack), valueOf (*decay), valueOf (*sustain), valueOf (*release) }, lastEnvelope, voiceSlots);
}

void FourOscPlugin::noteOn (int note, float velocity) noexcept
{
    // Lowering the voice count only restricts where new notes may go. Voices already sounding in
    // higher slots keep rendering and still receive their note-off.
    const int limit = juce::jlimit (1, maxVoices, juce::roundToInt (valueOf (*voices)));
    const float sensitivity = valueOf (*velocitySensitivity);
    Voice* chosen = nullptr;

    // The same key retriggers its own voice (from its current level, so no click).
    for (int i = 0; i < limit && chosen == nullptr; ++i)
        if (voiceSlots[i].active && voiceSlots[i].note == note)
            chosen = &voiceSlots[i];

    for (int i = 0; i < limit && chosen == nullptr; ++i)
        if (! voiceSlots[i].active)
        {
            // Only an idle slot starts from silence with cleared phases and filter. Retriggered
            // and stolen voices keep that state to avoid a jump in the output.
            chosen = &voiceSlots[i];
            chosen->envelope.reset();
            chosen->envelopeLevel = 0.0f;
            std::fill (std::begin (chosen->phase), std::end (chosen->phase), 0.0);
            chosen->ic1[0] = chosen->ic2[0] = 0.0f;
        }

    // Steal: the oldest released voice, else the oldest one.
    for (int pass = 0; pass < 2 && chosen == nullptr; ++pass)
        for (int i = 0; i < limit; ++i)
        {
            // The first pass skips voices held by a key or the pedal; the second accepts any. With
            // ages 5 (held), 7 and 9 (both released), the voice aged 7 is taken. As the limit is
            // at least 1, the second pass always finds one.
            auto& v = voiceSlots[i];
            if ((pass == 0 && (v.held || v.sustained)))
                continue;
            if (chosen == nullptr || v.age < chosen->age)
                chosen = &v;
        }

    chosen->active = true;
    chosen->held = true;
    chosen->sustained = false;
    chosen->note = note;
    // Higher means newer, and retriggering a key also renews its age.
    chosen->age = ++noteCounter;
    // Sensitivity blends between full gain and the velocity: 0.5 with a velocity of 0.4 gives 0.5
    // + 0.2 = 0.7, while 0 ignores velocity.
    chosen->velocityGain = 1.0f - sensitivity + sensitivity * velocity;
    // Mixing in the note and the counter gives simultaneous noise voices different sequences, so
    // they do not simply add up as copies.
    chosen->noiseState = 0x9e3779b9u * (juce::uint32) (note + 1) + noteCounter;
    chosen->envelope.noteOn();
}

void FourOscPlugin::noteOff (int note) noexcept
{
    for (auto& voice : voiceSlots)
    {
        // A voice whose key is already up is skipped, so a repeated note-off cannot restart its
        // release. With the pedal down the release is postponed until the pedal lifts.
        if (! voice.active || ! voice.held || voice.note != note)
            continue;
        voice.held = false;
        if (sustainPedal)
            voice.sustained = true;
        else
            voice.envelope.noteOff();
    }
}

void FourOscPlugin::releaseAll() noexcept
{
    for (auto& voice : voiceSlots)
    {
        // Voices already releasing are left alone: another note-off would recompute the release
        // from the current, lower level and lengthen the tail.
        if (voice.active && (voice.held || voice.sustained))
            voice.envelope.noteOff();
        voice.held = voice.sustained = false;
    }
    sustainPedal = false;
}

void FourOscPlugin::handleMessage (const juce::MidiMessage& m) noexcept
{
    // A note-on with velocity 0 fails this test and is handled as a note-off. For the pitch wheel,
    // the centre 8192 maps to 0 and the top 16383 to exactly 1, while the bottom comes out just
    // under -1 and is clipped.
    if (m.isNoteOn())
        noteOn (m.getNoteNumber(), m.getFloatVelocity());
    else if (m.isNoteOff())
        noteOff (m.getNoteNumber());
    else if (m.isPitchWheel())
        pitchBend = juce::jlimit (-1.0f, 1.0f, (float) (m.getPitchWheelValue() - 8192) / 8191.0f);
    else if (m.isAllNotesOff())
        releaseAll();
    else if (m.isAllSoundOff())
    {
        // Cuts the voices at once without a release; noteOn resets the envelope when it reuses an
        // idle slot.
        for (auto& voice : voiceSlots)
            voice.active = voice.held = voice.sustained = false;
    }
    else if (m.isSustainPedalOn())
        sustainPedal = true;
    else if (m.isSustainPedalOff())
    {
        sustainPedal = false;
        for (auto& voice : voiceSlots)
            if (voice.sustained)
            {
                voice.sustained = false;
                voice.envelope.noteOff();
            }
    }
}

void FourOscPlugin::renderVoice (Voice& voice, float* left, float* right, int num, const BlockSettings& s) noexcept
{
    double increments[numOscillators];
    for (int o = 0; o < numOscillators; ++o)
    {
        // Note 69 is 440 Hz. Twelve semitones above gives 880 Hz, a phase step of about 0.0183 at
        // 48000 Hz.
        const double semis = voice.note - 69 + s.oscSemitones[o] + s.bendSemitones;
        increments[o] = 440.0 * std::pow (2.0, semis / 12.0) / sampleRate;
    }

    const float gain = voice.velocityGain * s.outputGain;
    // A reference, so the level reached here carries over to the next call and the filter sweep
    // continues across segments.
    float& envelopeLevel = voice.envelopeLevel;
    for (int done = 0; done < num && voice.active;)
    {
        const int count = juce::jmin (filterUpdateInterval, num - done);
        // The cutoff follows the envelope level reached so far, updated every few samples.
        const float fc = juce::jlimit (20.0f, (float) (sampleRate * 0.45),
                                       s.cutoffHz * std::exp2 (s.envOctaves * envelopeLevel));
        // The tangent compensates for frequency warping near the top of the range; capping the
        // cutoff at 0.45 of the rate keeps it finite.
        const float g = (float) std::tan (juce::MathConstants<double>::pi * fc / sampleRate);
        const float a1 = 1.0f / (1.0f + g * (g + s.k)), a2 = g * a1, a3 = g * a2;

        for (int i = done; i < done + count; ++i)
        {
            float x = 0.0f;
            for (int o = 0; o < numOscillators; ++o)
            {
                // A step of 0.5 or more lies at or above half the sample rate and would alias.
                // Skipping it also means a single subtraction suffices to wrap the phase.
                if (s.oscLevel[o] <= 0.0f || increments[o] >= 0.5)
                    continue;
                x += s.oscLevel[o] * oscillatorSample (s.wave[o], voice.phase[o], increments[o], voice.noiseState);
                voice.phase[o] += increments[o];
                if (voice.phase[o] >= 1.0)
                    voice.phase[o] -= 1.0;
            }

            // Solves both integrators of the filter together; v2 is the low-pass output. Both
            // results need the old states, so these are updated only afterwards.
            const float v3 = x - voice.ic2[0];
            const float v1 = a1 * voice.ic1[0] + a2 * v3;
            const float v2 = voice.ic2[0] + a2 * voice.ic1[0] + a3 * v3;
            voice.ic1[0] = 2.0f * v1 - voice.ic1[0];
            voice.ic2[0] = 2.0f * v2 - voice.ic2[0];

            envelopeLevel = voice.envelope.getNextSample();
            const float y = v2 * envelopeLevel * gain;
            left[i] += y;
            if (right != nullptr)
                right[i] += y;
        }
        done += count;
        // Checked once per chunk, which costs at most a few samples of silence after the envelope
        // ends.
        if (! voice.envelope.isActive())
            voice.active = false;
    }
}

void FourOscPlugin::renderVoices (juce::AudioBuffer<float>& buffer, int start, int num, const BlockSettings& s) noexcept
{
    float* left = buffer.getWritePointer (0, start);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, start) : nullptr;
    for (auto& voice : voiceSlots)
        if (voice.active)
            renderVoice (voice, left, right, num, s);
}

void FourOscPlugin::applyToBuffer (const PluginRenderContext& context)
{
    juce::ScopedNoDenormals noDenormals;
    // Done before any message is handled, so notes starting in this block already use the new
    // times.
    updateEnvelopes();
    if (context.bufferForMidiMessages != nullptr && context.bufferForMidiMessages->isAllNotesOff)
        releaseAll();

    // Settings are read again for each rendered stretch, so a pitch bend handled in between is
    // heard in the next one.
    renderBetweenMidiMessages (
        context, sampleRate,
        [this] (juce::AudioBuffer<float>& buffer, int start, int num) { renderVoices (buffer, start, num, readSettings()); },
        [this] (const juce::MidiMessage& message) { handleMessage (message); });
}
} // namespace audio_engine
