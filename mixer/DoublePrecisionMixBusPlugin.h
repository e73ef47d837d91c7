#pragma once

#include "mixer/MixBusProcessor.h"

#include "audio_engine/plugins/Plugin.h"

// The mix bus of every channel: MIDI routing between tracks, the edit de-click, the bus trim in double
// precision and, on the one master instance, loudness measurement and the master tap. The engine facade
// places and finds the instances; "isFaderBoost" on the state marks the instance used as a fader boost.
class DoublePrecisionMixBusPlugin final : public audio_engine::Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DoublePrecisionMixBusPlugin>;

    static inline const juce::String xmlTypeName { MixBusProcessor::typeName };

    explicit DoublePrecisionMixBusPlugin (const audio_engine::PluginCreationInfo&);
    ~DoublePrecisionMixBusPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "64-Bit Mix Bus Summing"; }
    juce::String getShortName (int) override { return "64bSum"; }

    void initialise (const audio_engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const audio_engine::PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;
    juce::Array<audio_engine::EditItemID> getInputTrackDependencies() const override;
    // A render's private twin keeps the live instance's MIDI route (owner and source tracks) and plays
    // it through the render's own route table.
    void copyRuntimeStateFrom (const audio_engine::Plugin& liveInstance) override;

    // Message thread: a fade-out, silence and fade-in played from the next block on.
    void armDeclickEnvelope (float fadeOutMs, float holdMs, float fadeInMs) noexcept { processor.armDeclickEnvelope (fadeOutMs, holdMs, fadeInMs); }
    void armDeclick (float ms) noexcept { processor.armDeclick (ms); }

    // Only the master instance measures loudness and feeds the master tap.
    bool isMasterBus() const noexcept { return processor.isMasterBus(); }
    void setMasterBus (bool isMaster) noexcept { processor.setMasterBus (isMaster); }

    bool isFaderBoost() const { return state.getProperty (MixBusProcessor::faderBoostProperty, false); }

    // Loudness in LUFS, -100 until measured; lock-free, any thread.
    float getIntegratedLufs() const noexcept { return processor.getLoudness().integratedLufs.load (std::memory_order_relaxed); }
    float getShortTermLufs() const noexcept { return processor.getLoudness().shortTermLufs.load (std::memory_order_relaxed); }
    float getMomentaryLufs() const noexcept { return processor.getLoudness().momentaryLufs.load (std::memory_order_relaxed); }

    // MIDI routing: the track whose MIDI this instance publishes and the one whose MIDI it merges.
    audio_engine::EditItemID getMidiOwnerTrackId() const noexcept;
    audio_engine::EditItemID getMidiSourceTrackId() const noexcept;
    int getMidiOwnerSlot() const noexcept { return processor.getMidiRoute().getOwnerSlot(); }
    int getMidiSourceSlot() const noexcept { return processor.getMidiRoute().getSourceSlot(); }

    MixBusProcessor& getProcessor() noexcept { return processor; }

    juce::CachedValue<float> gainDb;
    audio_engine::AutomatableParameter* gainParam = nullptr;

private:
    MixBusProcessor processor;
    MidiEventBuffer midiBlock;

    void routeMidi (audio_engine::MidiMessageArray&) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoublePrecisionMixBusPlugin)
};

// The facade's route setters; each returns the slot now used (-1 for none).
int setMidiRouteOwner (DoublePrecisionMixBusPlugin&, audio_engine::EditItemID track);
int setMidiRouteSource (DoublePrecisionMixBusPlugin&, audio_engine::EditItemID track);
