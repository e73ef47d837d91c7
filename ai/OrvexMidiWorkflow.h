#pragma once

#include "ai/AceStepAudioWorkflows.h"
#include "ai/AiWorkflowParams.h"

#include <functional>

// MIDI generation and variation on the sidecar's Orvex engine: the submission writes the record's
// engine settings into the graph's sampler node, adds the target MIDI track (so progress shows on it),
// queues the graph job and writes the returned notes as a clip onto that track, or onto a fresh one
// when it is gone. A failed or empty job removes the target track while it is still empty.
// Message thread only; job callbacks are guarded, so they may arrive after this object died.
class OrvexMidiWorkflow
{
public:
    using EditItemID = DawEngine::EditItemID;

    // Refreshes the window and places its dialogs through the shared workflows' host.
    OrvexMidiWorkflow (DawEngine&, acestep::AceStepBridge&, AceStepAudioWorkflows& shared);
    ~OrvexMidiWorkflow();

    void submitOrvexGeneration (const GenerateMidiParams&);

    // Opens the generation dialog for a time range, or the variation dialog when a clip is given; the
    // track is not read. Refused while another AI job runs.
    void showGenerateMidiDialog (DawEngine::AudioTrack*, audio_engine::TimeRange, audio_engine::MidiClip*);

    // The record the dialog opens with for this call: range, bars, mode, source notes and stored model.
    GenerateMidiParams paramsForDialog (audio_engine::TimeRange, audio_engine::MidiClip*);

    // A clip's notes as one-line JSON: [{"id","beat","pitch","dur","vel"}, ...] in sequence order.
    static juce::String sourceMidiJsonOf (audio_engine::MidiClip&);

    // Where a variation of a clip lands: the given range when it is not empty, else over the clip itself.
    static audio_engine::TimeRange variationRange (audio_engine::TimeRange selection, audio_engine::MidiClip&);

    // The record remembered between dialogs; changed only by a confirmed dialog.
    GenerateMidiParams params;

    std::function<void (std::unique_ptr<juce::Component> content, const juce::String& title)> launchDialog;

    // The notes and name prefix of the first output whose "output_kind" is exactly "midi"; void notes
    // when there is none.
    static std::pair<juce::var, juce::String> midiOutputOf (const juce::var& outputs);

    static constexpr const char* category = "Orvex";

private:
    struct Placement
    {
        EditItemID trackId;
        double start = 0.0, end = 0.0;
        bool variation = false;
        juce::String clipName;
    };

    void writeSamplerWidgets (const GenerateMidiParams&);
    void complete (const acestep::GraphExecutionResult&, const Placement&);
    void removeTargetTrackIfEmpty (EditItemID);
    DawEngine::AudioTrack* findTrack (EditItemID) const;
    int audioTrackCount() const;
    void refreshViews();

    DawEngine& engine;
    acestep::AceStepBridge& bridge;
    AceStepAudioWorkflows& shared;
    const AceStepAudioWorkflows::Host& host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvexMidiWorkflow)
    JUCE_DECLARE_NON_COPYABLE (OrvexMidiWorkflow)
};
