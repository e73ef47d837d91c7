#pragma once

#include "../core/EditItemID.h"
#include "../core/TimeRange.h"
#include "AutomatableParameter.h"
#include "PluginWindowState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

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
};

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
    virtual double getLatencySeconds() { return 0.0; }
    virtual void copyRuntimeStateFrom (const Plugin& liveInstance);
    virtual juce::Array<EditItemID> getInputTrackDependencies() const { return {}; }
    void dependenciesChanged();

    Edit& edit;
    juce::ValueTree state;
    const EditItemID itemID;
    std::unique_ptr<WindowState> windowState;

    bool isEnabled() const;
    void setEnabled (bool);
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

private:
    std::shared_ptr<EditItemIndex> index;
    juce::ReferenceCountedArray<AutomatableParameter> parameters;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};
} // namespace audio_engine
