#include "app/MainComponent.h"

// The AI workflows in the main window: what they need of the timeline, the mixer and the sidecar's
// memory report, the menu entries that open their dialogs, and STOP GENERATION.

using AudioTrack = audio_engine::AudioTrack;
using Clip = audio_engine::Clip;
using WaveAudioClip = audio_engine::WaveAudioClip;

void MainComponent::buildAiWorkflows()
{
    AceStepAudioWorkflows::Host host;
    host.selectionRange = [this] { return timeline.getSelectionTimeRange(); };
    host.selectedTrackIndex = [this] { return timeline.selectedTrackIndex; };
    host.latestTelemetry = [this] { return copyLatestTelemetry(); };
    host.rebuildMixerStrips = [this] { rebuildMixerStrips(); };
    host.showTrackProgress = [this] (DawEngine::EditItemID id, float progress, const juce::String& status)
    { showTrackProgressOnStrips (id, progress, status); };
    host.repaintTimeline = [this] { timeline.repaint(); };
    host.nodeGraphRebuilt = [this] { refreshNodeGraphEditor(); };
    host.generationsStopped = [this]
    {
        for (auto& slot : modules)
            if (slot.hooks.setAiBusy)
                slot.hooks.setAiBusy (false);
        setStopGenerationLook (false);
    };
    host.dialogParent = this;
    aiWorkflows = std::make_unique<AceStepAudioWorkflows> (dawEngine, bridge, std::move (host));

    timeline.onGenerateAudio = [this] (AudioTrack* track, Clip* clip) { aiWorkflows->showGenerateAudioDialog (track, clip); };
    timeline.onCoverAudio = [this] (AudioTrack* track, Clip* clip) { aiWorkflows->showCoverAudioDialog (track, clip); };
    timeline.onLegoLayer = [this] (AudioTrack* track, WaveAudioClip* clip) { aiWorkflows->showLegoAudioDialog (track, clip); };
    // The mixer strips and the mixer's background menu open Generate Audio for a track, with the
    // timeline's selected clip.
    showGenerateAudioDialog = [this] (AudioTrack* track)
    { aiWorkflows->showGenerateAudioDialog (track, dawEngine.findClipById (timeline.selectedClipId)); };

    samAudioWorkflow = std::make_unique<SamAudioWorkflow> (dawEngine, bridge, *aiWorkflows);
    timeline.onSamAudio = [this] (AudioTrack* track, WaveAudioClip* clip) { samAudioWorkflow->showSamAudioDialog (track, clip); };
    showSamAudioDialog = [this] (AudioTrack* track, WaveAudioClip* clip) { samAudioWorkflow->showSamAudioDialog (track, clip); };

    orvexMidiWorkflow = std::make_unique<OrvexMidiWorkflow> (dawEngine, bridge, *aiWorkflows);
    // Every caller (timeline, mixer, Run Graph) comes through here; a clip passed without a range is
    // varied over its own span rather than one bar at 0 s.
    showGenerateMidiDialog = [this] (AudioTrack* track, audio_engine::TimeRange range, audio_engine::MidiClip* clip)
    {
        if (clip != nullptr)
            range = OrvexMidiWorkflow::variationRange (range, *clip);
        orvexMidiWorkflow->showGenerateMidiDialog (track, range, clip);
    };
    timeline.onGenerateMidi = [this] (AudioTrack* track, audio_engine::TimeRange range) { showGenerateMidiDialog (track, range, nullptr); };
    // The clip menu's Vary names a clip, not a range.
    timeline.onVaryMidi = [this] (AudioTrack* track, audio_engine::MidiClip* clip) { showGenerateMidiDialog (track, {}, clip); };

    AudioToMidiWorkflow::Host midiHost;
    midiHost.rebuildMixerStrips = [this] { rebuildMixerStrips(); };
    midiHost.repaintTimeline = [this] { timeline.repaint(); };
    midiHost.showPianoRoll = [this] (audio_engine::MidiClip* clip) { showPianoRollForClip (clip); };
    midiHost.dialogParent = this;
    audioToMidi = std::make_unique<AudioToMidiWorkflow> (dawEngine, conversionPool, std::move (midiHost));
    timeline.onConvertAudioToMidi = [this] (AudioTrack* track, WaveAudioClip* clip) { audioToMidi->showAudioToMidiDialog (track, clip); };
}

void MainComponent::showTrackProgressOnStrips (DawEngine::EditItemID id, float progress, const juce::String& status)
{
    for (auto* strips : { &mainMixerContent.strips, &auxMixerContent.strips })
        for (auto* strip : *strips)
            if (strip->getTrack() != nullptr && strip->getTrack()->itemID == id)
                strip->setGenerationProgress (progress, status);
}
