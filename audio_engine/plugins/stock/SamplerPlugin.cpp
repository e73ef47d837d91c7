/*
 * Plays audio files, or a decaying sine when the state has no sound children, through a fixed pool
 * of voices. The message thread builds a complete SoundSet from the state and publishes it by
 * atomic pointer; the audio thread announces the set it takes, and sets that are neither published
 * nor announced are freed. In each block the audio thread takes the set, updates the envelopes,
 * and then alternates between rendering and handling MIDI messages. Voices refer to sounds by
 * index, so they are valid only for the set they were started with.
 */
#include "SamplerPlugin.h"

#include "../MidiMessageArray.h"
#include "../../core/Engine.h"
#include "../../formats/AudioFileFormatManager.h"
#include "../../model/Edit.h"

namespace audio_engine
{
namespace
{
const juce::Identifier soundType { "SOUND" }, sourceID { "source" }, rootNoteID { "rootNote" },
    minNoteID { "minNote" }, maxNoteID { "maxNote" }, gainDbID { "gainDb" };

// The level falls by a factor of e every 0.35 s, so it reaches pluckSilence after about 9.2 time
// constants, or 3.2 s.
constexpr double pluckDecaySeconds = 0.35;   // time constant of the built-in pluck
constexpr float pluckSilence = 1.0e-4f;       // -80 dB: the pluck has ended
} // namespace

// Reloads the sounds when a direct "SOUND" child of the plug-in's state is added, removed or
// edited. It is registered for exactly its own lifetime, so it must be destroyed while the owner's
// state still exists.
class SamplerPlugin::SoundsListener : public juce::ValueTree::Listener
{
public:
    explicit SoundsListener (SamplerPlugin& s) : owner (s) { owner.state.addListener (this); }
    ~SoundsListener() override { owner.state.removeListener (this); }

private:
    SamplerPlugin& owner;

    void changed()
    {
        // Stays set until reloadSounds has published the new set, which clears it.
        owner.soundsDirty = true;
        owner.reloadSounds();
    }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        if (parent == owner.state && child.hasType (soundType))
            changed();
    }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override
    {
        if (parent == owner.state && child.hasType (soundType))
            changed();
    }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override
    {
        if (tree.hasType (soundType) && tree.getParent() == owner.state)
            changed();
    }
};

SamplerPlugin::SamplerPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    attack = addStockParam ("attack", "Attack", { 0.001f, 5.0f }, 0.002f);
    decay = addStockParam ("decay", "Decay", { 0.001f, 5.0f }, 0.1f);
    sustain = addStockParam ("sustain", "Sustain", { 0.0f, 1.0f }, 1.0f);
    release = addStockParam ("release", "Release", { 0.001f, 10.0f }, 0.2f);
    tune = addStockParam ("tune", "Tune", { -24.0f, 24.0f }, 0.0f);
    level = addStockParam ("level", "Level", { -60.0f, 6.0f }, 0.0f);
    oneShot = addStockParam ("oneShot", "One-Shot", { 0.0f, 1.0f }, 0.0f);
    soundsListener = std::make_unique<SoundsListener> (*this);
}

SamplerPlugin::~SamplerPlugin()
{
    // The listener goes first so that no state change can start a reload during teardown; the
    // shared pointers are cleared before the sets they point to are freed.
    soundsListener.reset();
    publishedSet.store (nullptr);
    setInUse.store (nullptr);
    ownedSets.clear();
}

void SamplerPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    StockPlugin::restorePluginStateFromValueTree (source);
    // Makes the next initialise reload even if the listener saw no sound change.
    soundsDirty = true;
}

void SamplerPlugin::addSound (const juce::File& file, int rootNote, int minNote, int maxNote)
{
    // The child is filled before it is appended, so the listener sees one addition and reloads
    // once. Only the append goes through the undo manager, so a single undo removes the whole
    // sound.
    juce::ValueTree sound (soundType);
    sound.setProperty (sourceID, edit.createSourceReference (file), nullptr);
    sound.setProperty (rootNoteID, juce::jlimit (0, 127, rootNote), nullptr);
    sound.setProperty (minNoteID, juce::jlimit (0, 127, minNote), nullptr);
    sound.setProperty (maxNoteID, juce::jlimit (0, 127, maxNote), nullptr);
    sound.setProperty (gainDbID, 0.0f, nullptr);
    state.appendChild (sound, getUndoManager());
}

int SamplerPlugin::getNumSounds() const
{
    int count = 0;
    for (const auto& child : state)
        count += child.hasType (soundType) ? 1 : 0;
    return count;
}

juce::File SamplerPlugin::getSoundFile (int index) const
{
    // The index counts only sound children, because the decrement is skipped for other types. A
    // negative or too large index gives an empty File.
    for (const auto& child : state)
        if (child.hasType (soundType) && index-- == 0)
            return edit.resolveSourceReference (child[sourceID].toString());
    return {};
}

int SamplerPlugin::getNumLoadedSounds() const
{
    // This set may be newer than the one playing, since the audio thread switches at its next
    // block. Sounds whose file could not be read have no samples and are not counted.
    auto* set = publishedSet.load();
    if (set == nullptr)
        return 0;
    int count = 0;
    for (auto& sound : set->sounds)
        count += sound.audio.getNumSamples() > 0 ? 1 : 0;
    return count;
}

// Builds a whole new set aside and swaps it in, so a published set is never modified. Each call
// reads all the files again.
void SamplerPlugin::reloadSounds()
{
    auto set = std::make_unique<SoundSet>();
    auto& formats = edit.engine.getAudioFileFormatManager();

    for (const auto& child : state)
    {
        if (! child.hasType (soundType))
            continue;
        // One sound child is enough to turn the pluck off, even if its file cannot be read.
        set->usePluck = false;
        Sound sound;
        sound.rootNote = juce::jlimit (0, 127, (int) child.getProperty (rootNoteID, 60));
        sound.minNote = juce::jlimit (0, 127, (int) child.getProperty (minNoteID, 0));
        sound.maxNote = juce::jlimit (0, 127, (int) child.getProperty (maxNoteID, 127));
        sound.gain = decibelsToGain ((float) child.getProperty (gainDbID, 0.0f));

        // A missing or unreadable file leaves its key range silent, as a clip with missing media.
        const auto file = edit.resolveSourceReference (child[sourceID].toString());
        if (std::unique_ptr<juce::AudioFormatReader> reader { file.existsAsFile() ? formats.createReaderFor (file) : nullptr })
        {
            // Caps the length at maxSampleSeconds: at 48 kHz, at most 5,760,000 frames are loaded.
            const auto length = (int) juce::jmin (reader->lengthInSamples, (juce::int64) (maxSampleSeconds * reader->sampleRate));
            sound.audio.setSize (juce::jlimit (1, 2, (int) reader->numChannels), juce::jmax (0, length));
            reader->read (&sound.audio, 0, length, 0, true, true);
            sound.sampleRate = reader->sampleRate;
        }
        set->sounds.push_back (std::move (sound));
    }

    auto* raw = set.get();
    // The set is owned before it is published. Cleanup follows publication, so the previous set
    // can go at once unless the audio thread has announced it; then it waits for a later reload or
    // initialise.
    ownedSets.push_back (std::move (set));
    publishedSet.store (raw);
    soundsDirty = false;
    freeUnusedSets();
}

void SamplerPlugin::freeUnusedSets()
{
    // Published is read before in-use. If the audio thread announces an old set after the second
    // read, its re-check sees the newer published pointer and it lets the old one go.
    auto* published = publishedSet.load();
    auto* inUse = setInUse.load();
    ownedSets.erase (std::remove_if (ownedSets.begin(), ownedSets.end(),
                                     [&] (const auto& s) { return s.get() != published && s.get() != inUse; }),
                     ownedSets.end());
}

// Announces the set before using it and re-checks it is still the published one: once announced, the
// message thread will not free it.
SamplerPlugin::SoundSet* SamplerPlugin::acquireSet() noexcept
{
    // If B replaces A between the load and the announcement, the re-check reads B, so A is dropped
    // and the loop announces B. The announcement stands after the block ends, which keeps the set
    // alive until the next call. Returns null when nothing is published.
    for (;;)
    {
        auto* set = publishedSet.load();
        setInUse.store (set);
        if (publishedSet.load() == set)
            return set;
    }
}

void SamplerPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    if (soundsDirty || publishedSet.load() == nullptr)
        reloadSounds();
    freeUnusedSets();
    lastEnvelope = { valueOf (*attack), valueOf (*decay), valueOf (*sustain), valueOf (*release) };
    for (auto& voice : voiceSlots)
    {
        // Fresh voices drop notes from the previous run. The sample rate must be set before the
        // parameters, because setParameters computes the envelope's rates from it.
        voice = Voice();
        voice.envelope.setSampleRate (sampleRate);
        voice.envelope.setParameters (lastEnvelope);
    }
    audioSet = nullptr;
}

void SamplerPlugin::updateEnvelopes() noexcept
{
    updateVoiceEnvelopes ({ valueOf (*attack), valueOf (*decay), valueOf (*sustain), valueOf (*release) }, lastEnvelope, voiceSlots);
}

// Starts a voice on the first sound whose key range holds the note, so tree order decides between
// overlapping ranges. A note with no playable sound returns before a voice is taken.
void SamplerPlugin::noteOn (int note, float velocity, const SoundSet& set) noexcept
{
    int soundIndex = -1;
    if (! set.usePluck)
    {
        for (int i = 0; i < (int) set.sounds.size() && soundIndex < 0; ++i)
            if (note >= set.sounds[(size_t) i].minNote && note <= set.sounds[(size_t) i].maxNote)
                soundIndex = i;
        // Interpolation needs two neighbouring samples, so shorter or unloaded audio is not
        // started.
        if (soundIndex < 0 || set.sounds[(size_t) soundIndex].audio.getNumSamples() < 2)
            return;
    }

    Voice* chosen = nullptr;
    for (auto& v : voiceSlots)
        if (! v.active)
        {
            chosen = &v;
            break;
        }
    // With all voices busy, the one with the lowest age, meaning the earliest started, is cut and
    // reused.
    if (chosen == nullptr)
        for (auto& v : voiceSlots)
            if (chosen == nullptr || v.age < chosen->age)
                chosen = &v;

    const double semitones = valueOf (*tune);
    auto& v = *chosen;
    v.active = v.held = true;
    v.note = note;
    v.sound = soundIndex;
    v.position = 0.0;
    v.age = ++noteCounter;
    v.gain = velocity * decibelsToGain (valueOf (*level));
    if (soundIndex >= 0)
    {
        const auto& sound = set.sounds[(size_t) soundIndex];
        v.gain *= sound.gain;
        // The tune is applied while rendering, so automating it bends held notes.
        v.increment = sound.sampleRate / sampleRate * std::pow (2.0, (note - sound.rootNote) / 12.0);
    }
    else
    {
        // For the pluck this is cycles per sample, and the tune is fixed when the note starts.
        v.increment = 440.0 * std::pow (2.0, (note - 69 + semitones) / 12.0) / sampleRate;
        v.pluckLevel = 1.0f;
        v.pluckDecay = (float) std::exp (-1.0 / (pluckDecaySeconds * sampleRate));
        // Seeds the recurrence y = 2cos(w) * y1 - y2 with the sine's two preceding values, so the
        // first output is sin(0) = 0 and the next is sin(w), without a click.
        const double w = juce::MathConstants<double>::twoPi * v.increment;
        v.pluckCoefficient = 2.0 * std::cos (w);
        v.pluckY1 = std::sin (-w);
        v.pluckY2 = std::sin (-2.0 * w);
    }
    // noteOn alone would start the attack from a stolen voice's current level; reset makes it
    // start from zero.
    v.envelope.reset();
    v.envelope.noteOn();
}

void SamplerPlugin::noteOff (int note) noexcept
{
    // One-shot sounds play to their end whatever the key does.
    if (valueOf (*oneShot) >= 0.5f)
        return;
    // Releases each held voice on this key, as repeated notes may occupy several. Clearing held
    // keeps a second note-off from restarting the release from a lower level.
    for (auto& v : voiceSlots)
        if (v.active && v.held && v.note == note)
        {
            v.held = false;
            v.envelope.noteOff();
        }
}

void SamplerPlugin::handleMessage (const juce::MidiMessage& m, const SoundSet& set) noexcept
{
    // JUCE reports a note-on with velocity 0 as a note-off, so it reaches the second branch.
    if (m.isNoteOn())
        noteOn (m.getNoteNumber(), m.getFloatVelocity(), set);
    else if (m.isNoteOff())
        noteOff (m.getNoteNumber());
    else if (m.isAllNotesOff())
    {
        // Releases one-shot voices too, whereas all-sound-off below cuts voices without a release.
        for (auto& v : voiceSlots)
            if (v.active)
                v.envelope.noteOff();
    }
    else if (m.isAllSoundOff())
    {
        for (auto& v : voiceSlots)
            v.active = false;
    }
}

// Adds the active voices to the buffer, keeping what is already there. The tune is read once per
// call, so its bend moves in steps of one rendered piece.
void SamplerPlugin::render (const SoundSet& set, juce::AudioBuffer<float>& buffer, int start, int num) noexcept
{
    const double tuneRatio = std::pow (2.0, valueOf (*tune) / 12.0);
    float* left = buffer.getWritePointer (0, start);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, start) : nullptr;

    for (auto& v : voiceSlots)
    {
        if (! v.active)
            continue;

        if (v.sound < 0)
        {
            for (int i = 0; i < num; ++i)
            {
                const double y = v.pluckCoefficient * v.pluckY1 - v.pluckY2;
                v.pluckY2 = v.pluckY1;
                v.pluckY1 = y;
                const float x = (float) y * v.pluckLevel * v.envelope.getNextSample() * v.gain;
                v.pluckLevel *= v.pluckDecay;
                left[i] += x;
                if (right != nullptr)
                    right[i] += x;
            }
            if (v.pluckLevel < pluckSilence || ! v.envelope.isActive())
                v.active = false;
            continue;
        }

        const auto& audio = set.sounds[(size_t) v.sound].audio;
        const float* srcL = audio.getReadPointer (0);
        // The last channel is the right one of a stereo file and the only one of a mono file,
        // which therefore sounds on both sides.
        const float* srcR = audio.getReadPointer (audio.getNumChannels() - 1);
        const double last = audio.getNumSamples() - 1;
        for (int i = 0; i < num; ++i)
        {
            // Stopping at the last sample keeps i0 + 1 in range: with 100 samples, position 98.6
            // blends samples 98 and 99, and 99.0 ends the voice.
            if (v.position >= last)
            {
                v.active = false;
                break;
            }
            const int i0 = (int) v.position;
            const float frac = (float) (v.position - i0);
            const float env = v.envelope.getNextSample() * v.gain;
            left[i] += (srcL[i0] + frac * (srcL[i0 + 1] - srcL[i0])) * env;
            if (right != nullptr)
                right[i] += (srcR[i0] + frac * (srcR[i0 + 1] - srcR[i0])) * env;
            v.position += v.increment * tuneRatio;
        }
        if (! v.envelope.isActive())
            v.active = false;
    }
}

void SamplerPlugin::applyToBuffer (const PluginRenderContext& context)
{
    juce::ScopedNoDenormals noDenormals;
    auto* set = acquireSet();
    if (set != audioSet)
    {
        // The voices index the previous set's sounds.
        for (auto& v : voiceSlots)
            v.active = false;
        audioSet = set;
    }
    if (set == nullptr)
        return;

    updateEnvelopes();
    // The block-wide flag is handled before the block's own messages, so notes starting in this
    // block are not released by it.
    if (context.bufferForMidiMessages != nullptr && context.bufferForMidiMessages->isAllNotesOff)
        for (auto& v : voiceSlots)
            if (v.active)
                v.envelope.noteOff();

    // A message at 0.005 s and 48 kHz takes effect at sample 240, after samples 0 to 239 have been
    // rendered with the earlier voices.
    renderBetweenMidiMessages (
        context, sampleRate,
        [this, set] (juce::AudioBuffer<float>& buffer, int start, int num) { render (*set, buffer, start, num); },
        [this, set] (const juce::MidiMessage& message) { handleMessage (message, *set); });
}
} // namespace audio_engine
