#pragma once

#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace audio_engine
{
// A hosted VST3 plug-in ("vst"). The instance is made on the message thread from the description
// stored in the "PLUGINDESCRIPTION" child; its state chunk lives base64-encoded in "state". Each hosted
// parameter is an AutomatableParameter 0..1 with the hosted parameter's id. A plug-in that cannot be
// loaded keeps its state untouched, passes audio and MIDI through and has no parameters.
//
// Latency: what the instance reports after prepareToPlay; a change the plug-in announces (JUCE calls
// its listeners, on the message thread for VST3 restarts) is taken on the message thread and rebuilds
// the playback plan.
class ExternalPlugin final : public Plugin, private juce::AudioProcessorListener, private juce::AsyncUpdater
{
public:
    static inline const juce::String xmlTypeName { "vst" };
    static inline const juce::Identifier descriptionElement { "PLUGINDESCRIPTION" };
    static inline const juce::Identifier stateProperty { "state" };

    explicit ExternalPlugin (const PluginCreationInfo&);
    ~ExternalPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override;
    bool isSynth() override;

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;
    void flushPluginStateToValueTree() override;
    int getLatencySamples() override { return latencySamples; }
    // A hosted plug-in may sound with no input (its own keyboard, a sequencer, a test tone): its
    // chain never idles.
    double getSilentGapSeconds() override { return -1.0; }

    bool isFullyInitialised() const { return instance != nullptr; }
    juce::AudioPluginInstance* getAudioPluginInstance() const { return instance.get(); }
    const juce::PluginDescription& getDescription() const { return description; }
    const juce::String& getLoadError() const { return loadError; }

    // The "PLUGINDESCRIPTION" child for a description.
    static juce::ValueTree createDescriptionState (const juce::PluginDescription&);

private:
    struct ParameterLink
    {
        AutomatableParameter* parameter;
        juce::AudioProcessorParameter* hosted;
        float lastSent;
    };

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
    std::vector<ParameterLink> parameterLinks;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midiScratch;
    int preparedBlockSize = 0;
    int latencySamples = 0;   // message thread's copy of the instance's report

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void handleAsyncUpdate() override;
    void takeReportedLatency();

    void configureBuses();
    void createParameters();
    void restoreChunk (const juce::var& base64);
    void pushParameterChanges() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalPlugin)
};
} // namespace audio_engine
