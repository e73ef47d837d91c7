#pragma once

#include "ai/AceStepBridge.h"
#include "ai/AiWorkflowParams.h"
#include "ai/LegoAudioDialogContent.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The ACE-Step audio workflows of the main window: Generate Audio (text, reference, cover, repaint,
// extend), Cover and Lego. Each opens its dialog from remembered values, prepares its context audio,
// adds the track that will receive the result, queues one job on the bridge, shows the job's progress
// on that track and places the result on it. Also STOP GENERATION and the busy refusal.
// Message thread only; the bridge's callbacks are guarded, so they may arrive after this object died.
class AceStepAudioWorkflows
{
public:
    using AudioTrack = DawEngine::AudioTrack;
    using Clip = DawEngine::Clip;
    using WaveAudioClip = DawEngine::WaveAudioClip;
    using EditItemID = DawEngine::EditItemID;

    // What the workflows need of the window around them; an unset entry does nothing (or reads a default).
    struct Host
    {
        std::function<audio_engine::TimeRange()> selectionRange; // default 0 .. 8 s
        std::function<int()> selectedTrackIndex;                 // default 0
        std::function<acestep::MemoryTelemetry()> latestTelemetry;
        std::function<void()> rebuildMixerStrips;  // tracks were added: strips and rows must follow
        std::function<void()> nodeGraphRebuilt;    // the engine's graph was replaced by a preset
        std::function<void (EditItemID, float progress, const juce::String& status)> showTrackProgress;
        std::function<void()> repaintTimeline;
        std::function<void()> generationsStopped;  // the analyzer, the graph editor and the STOP button go idle
        juce::Component* dialogParent = nullptr;   // dialogs are centred around it
    };

    AceStepAudioWorkflows (DawEngine&, acestep::AceStepBridge&, Host);
    ~AceStepAudioWorkflows();

    // The other AI workflows refresh the same views through it.
    const Host& getHost() const { return host; }

    // Remembered between openings while the window lives.
    GenerateAudioParams generateAudioParams;
    CoverAudioParams coverAudioParams;
    LegoAudioParams legoAudioParams;

    // True (after one warning) while a job is in flight.
    bool refuseWhileBusy();

    void showGenerateAudioDialog (AudioTrack*, Clip*);
    void showCoverAudioDialog (AudioTrack*, Clip*);
    void showLegoAudioDialog (AudioTrack*, WaveAudioClip*);

    void submitAceStepGeneration (const GenerateAudioParams&);
    void submitCoverAudio (AudioTrack*, Clip*, const CoverAudioParams&);
    void submitLegoAudio (AudioTrack*, WaveAudioClip*, const LegoAudioParams&);

    // Writes the track's progress and tells the host; progress 0 with an empty text clears it.
    void setTrackGenerationProgress (EditItemID, float progress, const juce::String& status);
    // Cancels the running and queued jobs and clears every track's progress.
    void stopAllGenerations();

    // Puts a dialog on screen; tests replace it to drive the content themselves.
    std::function<void (std::unique_ptr<juce::Component> content, const juce::String& title)> launchDialog;

    // The Lego dialog's sources for a clip's track and which one it opens on.
    std::vector<LegoSourceOption> legoSourcesFor (const AudioTrack* clipTrack, int& initialIndex) const;

    static constexpr const char* busyWarning =
        "Another AI generation is already running. Wait for it to finish or click STOP GENERATION.";

private:
    // Where a finished job's audio goes.
    struct Placement
    {
        EditItemID trackId;
        double start = 0.0;
        double end = 0.0;
        bool fitToRange = false; // the clip is set to exactly start..end
        juce::String clipName;   // empty keeps the imported file's name
    };

    juce::Array<AudioTrack*> audioTracks() const;
    AudioTrack* findAudioTrack (EditItemID) const;
    int indexOfAudioTrack (const AudioTrack*) const;
    audio_engine::TimeRange selection() const;
    acestep::MemoryTelemetry telemetry() const;
    AudioTrack* addTargetTrack (const juce::String& name, const juce::String& loraPath, double loraScale);
    juce::File newBounceFile (const juce::String& prefix);
    void bringGraphToAudioPreset();
    void queue (const acestep::GenerationRequest&, const Placement&);
    void placeResult (const acestep::GenerationResult&, const Placement&);
    void notify (const std::function<void()>& hook) const;

    DawEngine& engine;
    acestep::AceStepBridge& bridge;
    Host host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AceStepAudioWorkflows)
    JUCE_DECLARE_NON_COPYABLE (AceStepAudioWorkflows)
};
