#pragma once

#include "ai/AceStepAudioWorkflows.h"
#include "ai/AiWorkflowParams.h"

#include <functional>
#include <memory>

// Separates one audio clip by a text prompt into a target and a residual stem with the sidecar's
// separation graph: the dialog, the 48 kHz hand-off of the clip's track over the clip's range, the
// graph job, and each returned stem on a new audio track lined up with the clip. Shares the busy
// refusal and track progress of the ACE-Step workflows. Message thread only; job callbacks are
// guarded, so they may arrive after this object died.
class SamAudioWorkflow
{
public:
    using AudioTrack = DawEngine::AudioTrack;
    using WaveAudioClip = DawEngine::WaveAudioClip;
    using EditItemID = DawEngine::EditItemID;

    // Refreshes the window and places its dialogs through the shared workflows' host.
    SamAudioWorkflow (DawEngine&, acestep::AceStepBridge&, AceStepAudioWorkflows& shared);
    ~SamAudioWorkflow();

    // Remembered between openings while the window lives.
    SamAudioParams params;

    void showSamAudioDialog (AudioTrack*, WaveAudioClip*);
    void submitSamAudioSeparation (AudioTrack*, WaveAudioClip*, const SamAudioParams&);

    // The target and residual paths of a job's outputs: the first property holding an array.
    static std::pair<juce::String, juce::String> stemPathsOf (const juce::var& outputs);

    std::function<void (std::unique_ptr<juce::Component> content, const juce::String& title)> launchDialog;

    static constexpr const char* category = "SAM-Audio";

private:
    struct Placement
    {
        EditItemID trackId;
        double start = 0.0, end = 0.0;
        juce::String clipName14, prompt14;
        juce::File outputFolder;  // the folder this job was told to write into
    };

    void landStems (const acestep::GraphExecutionResult&, const Placement&);
    bool landStem (const juce::String& path, const juce::String& label, const Placement&);
    void writeSeparatorWidgets (const SamAudioParams&, const juce::File& outputFolder);

    DawEngine& engine;
    acestep::AceStepBridge& bridge;
    AceStepAudioWorkflows& shared;
    const AceStepAudioWorkflows::Host& host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamAudioWorkflow)
    JUCE_DECLARE_NON_COPYABLE (SamAudioWorkflow)
};
