#pragma once

#include "../core/EditItemID.h"
#include "../core/TimeRange.h"
#include "AutomatableParameter.h"
#include "PluginWindowState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace audio_engine
{
class Edit;
struct EditItemIndex;
class Track;
class PluginList;
class RenderSession;
class MidiMessageArray;
class AutomatableParameter;
class AuxBusSums;

struct PluginCreationInfo
{
    Edit& edit;
    juce::ValueTree state;
    bool isNewPlugin;
};

struct PluginInitialisationInfo
{
    double startTime, sampleRate;
    int blockSizeSamples;
    RenderSession* session;
};

// Processes samples [bufferStartSample, bufferStartSample + bufferNumSamples).
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer;   // may be null (MIDI only)
    int bufferStartSample, bufferNumSamples;
    MidiMessageArray* bufferForMidiMessages;   // may be null; times in seconds from bufferStartSample
    TimeRange editTime;
    bool isPlaying, isScrubbing, isRendering;
    RenderSession* session;   // null live
    // The aux bus sums of this block (owned by the caller, prepared on the message thread); null when
    // the chain has no buses: sends then add nothing and returns add nothing.
    AuxBusSums* auxBuses = nullptr;
};

// Calling convention:
// - initialise (message thread, audio stopped or the instance not yet in a live plan) once per sample
//   rate and block size; allocate there. deinitialise when the instance leaves the last plan or the
//   device stops. initialiseIfNeeded/deinitialiseIfNeeded keep that bookkeeping for the caller.
// - applyToBuffer (audio thread): process the context's samples in place and pass its MIDI on. Read
//   only atomics (parameter values, isEnabledForAudio) and members, never `state` or a CachedValue;
//   never lock, allocate or log.
// - Disabled plug-ins are skipped by the caller: applyToBuffer is only ever called for an enabled
//   plug-in, so a disabled one is bit-transparent and adds nothing anywhere. applyToBufferIfEnabled
//   is that check.
// - Automation: at the start of every block (and sub-block) the caller stores each automated
//   parameter's value (AutomationSnapshot::applyAt on the audio thread; updateAutomationAt on the
//   message thread while stopped), so applyToBuffer sees it through getCurrentValue.
class Plugin : public juce::ReferenceCountedObject, private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;

    class WindowState : public PluginWindowState
    {
    public:
        explicit WindowState (Plugin& p) : plugin (p) {}
        Plugin& plugin;
    };

    explicit Plugin (PluginCreationInfo);
    ~Plugin() override;

    virtual juce::String getPluginType() = 0;   // registered type name, also stored in "type"
    virtual juce::String getName() const;
    virtual juce::String getShortName (int suggestedLength);

    virtual void initialise (const PluginInitialisationInfo&) = 0;
    virtual void deinitialise() = 0;
    virtual void applyToBuffer (const PluginRenderContext&) = 0;

    // Called right after an instance is built from an existing state: a property present is used,
    // an absent one means its default.
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&);
    virtual void flushPluginStateToValueTree();

    virtual bool isSynth() { return false; }

    // Latency: how many samples late applyToBuffer's output is against its input, at the rate the
    // instance was initialised with (message thread; 0 before initialise). The plan delays every other
    // path by as much, so the plug-in's track stays aligned with the rest at the master, also while
    // the plug-in is bypassed (the plan then delays its place in the chain itself). A type whose
    // latency changes calls latencyChanged() on the message thread.
    virtual int getLatencySamples() { return 0; }
    double getLatencySeconds();
    // What the plan compensates: getLatencySamples clamped to maxLatencySeconds; a clamp is logged once
    // for each value reported.
    int getCompensatedLatencySamples();
    static constexpr double maxLatencySeconds = 1.0;
    // Message thread: the latency reported has changed; the playback plan is rebuilt around it.
    void latencyChanged();

    // Idle chains. While the transport is stopped, a live plan stops running a chain once its input
    // and every point along it have been silent for a while; it runs it again as soon as anything
    // arrives. How long the output may stay silent after silent input and still sound again (an
    // echo's gap; message thread): the chain keeps running that much longer. Negative when the
    // plug-in may sound without input (its chain always runs). Latency is counted apart.
    virtual double getSilentGapSeconds() { return 0.0; }
    // Audio thread: the chain stopped running; what the plug-in shows of its signal reads silence
    // from now on. False when it could not say so yet (it is asked again at the next block).
    virtual bool chainWentIdle() noexcept { return true; }

    virtual void copyRuntimeStateFrom (const Plugin& liveInstance);
    virtual juce::Array<EditItemID> getInputTrackDependencies() const { return {}; }
    void dependenciesChanged();

    Edit& edit;
    juce::ValueTree state;
    const EditItemID itemID;
    std::unique_ptr<WindowState> windowState;

    bool isEnabled() const;
    void setEnabled (bool);
    // The enabled flag as the audio thread sees it (follows the state, undo included).
    bool isEnabledForAudio() const noexcept { return enabledForAudio.load (std::memory_order_relaxed); }
    void applyToBufferIfEnabled (const PluginRenderContext& context)
    {
        if (isEnabledForAudio())
            applyToBuffer (context);
    }

    // Calls initialise unless this instance is already initialised for the same rate and block size
    // (it then keeps its running measurements); returns true when it did.
    bool initialiseIfNeeded (const PluginInitialisationInfo&);
    void deinitialiseIfNeeded();
    bool isInitialised() const noexcept { return initialisedRate > 0.0; }

    // Message thread: stores every automated parameter's value at editTime (reads the curves from
    // state); parameters without automation return to their base value.
    void updateAutomationAt (double editTime);
    juce::UndoManager* getUndoManager() const;

    AutomatableParameter* addParam (const juce::String& paramID, const juce::String& name, juce::NormalisableRange<float>);
    juce::ReferenceCountedArray<AutomatableParameter> getAutomatableParameters() const { return parameters; }
    AutomatableParameter* getAutomatableParameterByID (const juce::String& paramID) const;

    Track* getOwnerTrack() const;
    PluginList* getOwnerList() const;
    bool isInEdit() const;

    // Flushes state (so undo restores it) and removes the element; refuses the master volume.
    bool deleteFromParent();

    // True for the one plug-in of the master list that must never be removed.
    virtual bool isMasterVolumeFader() const { return false; }

protected:
    // Message thread: a property of `state` changed (undo and direct tree edits included). Types mirror
    // what their audio thread needs into atomics here.
    virtual void statePropertyChanged (const juce::Identifier&) {}

private:
    std::shared_ptr<EditItemIndex> index;
    juce::ReferenceCountedArray<AutomatableParameter> parameters;
    std::atomic<bool> enabledForAudio { true };
    double initialisedRate = 0.0;
    int initialisedBlockSize = 0;
    int lastClampLogged = 0;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};
} // namespace audio_engine
