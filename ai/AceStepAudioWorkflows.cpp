/*
 * Turns the settings of a dialog into one bridge job and puts the finished audio on a track of its
 * own. Each show method opens a dialog whose callback stores the settings and calls the matching
 * submit method. That method bounces the context audio first and adds the target track second, so
 * the new track is not part of what is rendered. It then passes the request through the node
 * graph, writes back the values the graph must not change, and queues it. Dialogs and jobs outlast
 * the call that started them, so later steps find clips and tracks again by id and reach this
 * object through a weak reference.
 */
#include "ai/AceStepAudioWorkflows.h"

#include "ai/AudioWorkflowRules.h"
#include "ai/CoverAudioDialogContent.h"
#include "ai/GenerateAudioDialogContent.h"
#include "base/ActivityLog.h"
#include "ui/ThemedDialog.h"

#include <set>

namespace activity = tolvan::activity;
using namespace ai_workflow_rules;

AceStepAudioWorkflows::AceStepAudioWorkflows (DawEngine& e, acestep::AceStepBridge& b, Host h)
    : engine (e), bridge (b), host (std::move (h))
{
    // release() gives up ownership, so from this call on the unique_ptr no longer deletes the
    // content. host.dialogParent is read when a dialog opens, not when this object is built.
    launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
    { launchThemedDialog (title, content.release(), host.dialogParent); };
}

AceStepAudioWorkflows::~AceStepAudioWorkflows() = default;

//==============================================================================
// Shared pieces

void AceStepAudioWorkflows::notify (const std::function<void()>& hook) const
{
    // Calling an empty std::function throws, so an unset hook has to be skipped here.
    if (hook)
        hook();
}

// The show methods ask this before a dialog opens and the submit methods ask again, because
// another job may have started while the dialog was up. The bridge refuses a second job too, but
// by then a context would have been bounced and a track added for nothing.
bool AceStepAudioWorkflows::refuseWhileBusy()
{
    if (! bridge.isBusy())
        return false;
    activity::warn ("AI", busyWarning);
    return true;
}

juce::Array<AceStepAudioWorkflows::AudioTrack*> AceStepAudioWorkflows::audioTracks() const
{
    // Without an open edit the list is empty, so lookups by id end in null and loops over the
    // tracks do nothing.
    if (engine.edit == nullptr)
        return {};
    return audio_engine::getTracksOfType<AudioTrack> (*engine.edit, true);
}

// Walks the current tracks each time instead of keeping pointers. A null result is how later steps
// learn that a track was deleted while a dialog was open or a job was running.
AceStepAudioWorkflows::AudioTrack* AceStepAudioWorkflows::findAudioTrack (EditItemID id) const
{
    if (id.isInvalid())
        return nullptr;
    for (auto* track : audioTracks())
        if (track->itemID == id)
            return track;
    return nullptr;
}

int AceStepAudioWorkflows::indexOfAudioTrack (const AudioTrack* track) const
{
    // The cast only makes the pointer match the array's element type; the track is not changed. A
    // track that is not in the list gives -1.
    return audioTracks().indexOf (const_cast<AudioTrack*> (track));
}

audio_engine::TimeRange AceStepAudioWorkflows::selection() const
{
    return host.selectionRange ? host.selectionRange() : audio_engine::TimeRange { 0.0, 8.0 };
}

acestep::MemoryTelemetry AceStepAudioWorkflows::telemetry() const
{
    return host.latestTelemetry ? host.latestTelemetry() : acestep::MemoryTelemetry {};
}

// Adds the track that will receive a result and records the LoRA settings on it. It logs its own
// error, so callers just return on null and queue nothing.
AceStepAudioWorkflows::AudioTrack* AceStepAudioWorkflows::addTargetTrack (const juce::String& name, const juce::String& loraPath,
                                                                          double loraScale)
{
    auto* track = engine.addTrack (name, nullptr, DawEngine::aiAudio);
    if (track == nullptr)
    {
        activity::error ("AI", "Could not add the track '" + name + "' for the AI result; nothing was queued.");
        return nullptr;
    }
    auto& info = engine.getTrackInfo (track->itemID);
    info.loraPath = loraPath;
    info.loraScale = loraScale;
    // Called after the LoRA values are stored, so that strips rebuilt by the hook can already read
    // them.
    notify (host.rebuildMixerStrips);
    return track;
}

// Only names the file and makes its folder; the render that follows writes the audio. With the
// prefix acestep_cover_ the name is that prefix, the current time in milliseconds and then
// _48k.wav.
juce::File AceStepAudioWorkflows::newBounceFile (const juce::String& prefix)
{
    const auto folder = engine.getProjectSubfolder (DawEngine::ProjectSubfolder::bounces);
    folder.createDirectory();
    return folder.getChildFile (prefix + juce::String (juce::Time::currentTimeMillis()) + "_48k.wav");
}

// Has to run before buildGenerationRequest, which is called on this same graph. The window is told
// only when ensurePresetGraph returns true.
void AceStepAudioWorkflows::bringGraphToAudioPreset()
{
    if (engine.nodeGraph.ensurePresetGraph (NativeNodeGraph::aceStepAudio))
        notify (host.nodeGraphRebuilt);
}

// Hands the job to the bridge and ties both of its callbacks to this object by weak reference. The
// placement is captured by value, since the submit method's locals are gone long before the result
// arrives.
void AceStepAudioWorkflows::queue (const acestep::GenerationRequest& request, const Placement& placement)
{
    juce::WeakReference<AceStepAudioWorkflows> self (this);
    const auto trackId = placement.trackId;
    bridge.submitJobAsync (
        request,
        [self, trackId] (int, float progress, const juce::String& text)
        {
            // The job id that comes with the progress is ignored: it was a track index at
            // submission, and indexes shift when tracks are added or removed. The track's item id
            // stays valid.
            if (self != nullptr)
                self->setTrackGenerationProgress (trackId, progress, text);
        },
        [self, placement] (const acestep::GenerationResult& result)
        {
            if (self != nullptr)
                self->placeResult (result, placement);
        });
}

// Runs once the job has reported, whether it succeeded, failed or was cancelled. Only a success
// whose target track still exists leads to an import.
void AceStepAudioWorkflows::placeResult (const acestep::GenerationResult& result, const Placement& placement)
{
    // Cleared before the success check, so a failed or cancelled job does not leave its last
    // progress text standing on the track.
    setTrackGenerationProgress (placement.trackId, 0.0f, {});
    if (! result.success)
        return;

    // The user may have deleted the track while the job ran; the result is then dropped instead of
    // landing on some other track.
    auto* track = findAudioTrack (placement.trackId);
    if (track == nullptr)
        return;

    auto& info = engine.getTrackInfo (placement.trackId);
    info.hasLastRequest = true;
    // This is the request as the bridge sent it, after its model rules and with the drawn seed
    // filled in. It can therefore differ from what the dialog submitted.
    info.lastRequest = result.request;
    info.lastSeed = result.seedUsed;

    // The clip this import makes is the one clip whose id the track did not hold before: only it is
    // moved or renamed, whatever the user put on the track meanwhile.
    std::set<EditItemID> before;
    for (auto* clip : track->getClips())
        before.insert (clip->itemID);

    // Only a file in a folder the AI side owns may be deleted after the import.
    if (engine.importFileToTrack (result.audioFile, *track, placement.start, DawEngine::ProjectSubfolder::aiGenerated,
                                  result.removableAfterImport))
    {
        for (auto* clip : track->getClips())
        {
            if (before.count (clip->itemID) != 0)
                continue;
            // The offset of 0.0 makes the clip play from the first sample of the imported file.
            // Cover and Lego ask for this fit; Generate Audio does not, so its clip keeps its
            // imported length.
            if (placement.fitToRange)
                clip->setPosition ({ { placement.start, placement.end }, 0.0 });
            if (placement.clipName.isNotEmpty())
                clip->setName (placement.clipName);
        }
    }
    // The repaint made while clearing the progress came before the import, so the new clip needs
    // another one.
    notify (host.repaintTimeline);
}

void AceStepAudioWorkflows::setTrackGenerationProgress (EditItemID trackId, float progress, const juce::String& status)
{
    if (trackId.isInvalid())
        return;
    // The track's info is touched only while the track exists, since progress posted earlier can
    // arrive after the track was deleted. The timeline is repainted in either case.
    if (findAudioTrack (trackId) != nullptr)
    {
        auto& info = engine.getTrackInfo (trackId);
        info.aiProgress = progress;
        info.aiStatus = status;
        if (host.showTrackProgress)
            host.showTrackProgress (trackId, progress, status);
    }
    notify (host.repaintTimeline);
}

void AceStepAudioWorkflows::stopAllGenerations()
{
    // Cancelling comes first, so that no job is still pending when the tracks are cleared. A job
    // that ends as cancelled still reports later through placeResult, which clears its track once
    // more and imports nothing.
    bridge.cancelAllGenerations();
    for (auto* track : audioTracks())
        setTrackGenerationProgress (track->itemID, 0.0f, {});
    notify (host.generationsStopped);
    activity::warn ("AI", "STOP GENERATION: cancelled active & queued generation jobs.");
}

//==============================================================================
// Generate Audio

void AceStepAudioWorkflows::showGenerateAudioDialog (AudioTrack* track, Clip*)
{
    if (refuseWhileBusy())
        return;

    // The dialog may be confirmed after this object is gone; the weak reference then reads as null
    // and the callback does nothing.
    juce::WeakReference<AceStepAudioWorkflows> self (this);
    auto content = std::make_unique<GenerateAudioDialogContent> (engine, generateAudioParams, track,
                                                                 [self] (const GenerateAudioParams& params)
                                                                 {
                                                                     if (self == nullptr)
                                                                         return;
                                                                     // Stored before submitting, so the next opening
                                                                     // shows these values even if the submission is
                                                                     // refused or fails.
                                                                     self->generateAudioParams = params;
                                                                     self->submitAceStepGeneration (params);
                                                                 });
    launchDialog (std::move (content), "ACE-Step - Generate Audio");
}

// Builds the request in two passes: the dialog's values go into both the request and the graph's
// nodes, then the graph builds the final request and selected values are written over it again.
void AceStepAudioWorkflows::submitAceStepGeneration (const GenerateAudioParams& params)
{
    if (refuseWhileBusy())
        return;

    const auto tracks = audioTracks();
    const int selectedIndex = host.selectedTrackIndex ? host.selectedTrackIndex() : 0;
    // The index is clamped into the list: with three tracks, -1 selects the first and 7 selects
    // the last. The empty case is handled before that, as the clamp would otherwise get an upper
    // limit of -1.
    auto* selectedTrack = tracks.isEmpty() ? nullptr : tracks[juce::jlimit (0, tracks.size() - 1, selectedIndex)];
    const auto range = selection();
    // At least 10 seconds are requested: a 4 second selection asks for 10, a 16 second selection
    // asks for 16. The context bounce below still covers the selection alone.
    const double duration = range.getLength() > 10.0 ? range.getLength() : 10.0;
    const bool hasReference = params.taskMode == 1 || params.guideSamplePath.isNotEmpty();

    juce::Array<DawEngine::Track*> toRender;
    juce::String contextName;
    // Values from 100 upwards name a track by its index: 103 means index 3 and needs at least four
    // tracks. An index past the end falls through to the selected track.
    const int contextTrack = params.contextSource - 100;
    // The render list stays empty for the full mix, just as Lego leaves it empty for the master
    // output. contextName is used for the log only.
    if (params.contextSource == 2)
        contextName = "FullMix";
    else if (contextTrack >= 0 && contextTrack < tracks.size())
    {
        toRender.add (tracks[contextTrack]);
        contextName = tracks[contextTrack]->getName().substring (0, 12);
    }
    else
    {
        if (selectedTrack != nullptr)
            toRender.add (selectedTrack);
        contextName = "Track";
    }

    juce::File contextFile;
    // A guide sample wins over a bounce of the project. With neither, contextFile stays an empty
    // File and the job goes out without context audio.
    if (params.guideSamplePath.isNotEmpty())
    {
        contextFile = engine.conformToProjectSampleRate (juce::File::createFileWithoutCheckingPath (params.guideSamplePath),
                                                         DawEngine::ProjectSubfolder::importedSamples, false);
        activity::info ("Context", "Using Guide Sample -> " + contextFile.getFileName());
    }
    else if (! tracks.isEmpty() && params.contextSource != 3 && ! (params.taskMode == 0 && params.contextSource == 1))
    {
        contextFile = newBounceFile ("acestep_ctx_");
        // The result is not tested here. If no file was written, the existence check further down
        // leaves both audio paths unset and the job is still submitted.
        engine.renderRangeTo48kWav (range, toRender, contextFile);
        activity::info ("Context", "Bounced 48 kHz context (" + contextName + ") -> " + contextFile.getFileName());
    }

    // tracks was read before this call, so the indexes used above do not include the new track.
    auto* target = addTargetTrack (generateTrackName (params.taskMode, hasReference), params.loraPath, params.loraStrength);
    if (target == nullptr)
        return;

    acestep::GenerationRequest request;
    request.requestId = indexOfAudioTrack (target);
    request.taskType = params.taskMode;
    request.prompt = engine.prefixPromptWithBpm (params.prompt);
    request.lyrics = params.lyrics;
    request.bpm = engine.getBpm();
    request.audioDuration = duration;
    request.loraPath = params.loraPath;
    request.loraScale = params.loraStrength;
    request.seed = params.seed;

    request.modelCheckpoint = chooseGenerateModel (params.autoCheckpoint, params.checkpoint, telemetry());
    // An empty choice means brannicvae here and for Cover, while Lego falls back to official.
    request.vaeCheckpoint = params.vae.isNotEmpty() ? params.vae : juce::String ("brannicvae");
    request.preferQualityModel = params.autoCheckpoint;
    request.lmOff = params.bypassLmPlanner;
    request.inferenceSteps = params.steps;
    request.guidanceScale = params.cfg;
    request.shift = params.shift;

    // An unset File has an empty path. The second test covers a guide or bounce that did not end
    // up on disk.
    if (contextFile.getFullPathName().isNotEmpty() && contextFile.existsAsFile())
    {
        // The audio is sent either as reference or as source, not as both. A guide sample makes it
        // the reference in every task mode; without one, mode 3 sends its bounce as the source.
        if (hasReference || params.taskMode == 0)
            request.referenceAudioPath = contextFile;
        else
            request.srcAudioPath = contextFile;
        // The bounce holds the selection alone, so the region to repaint is the whole file: seconds
        // from the start of the file sent, not the timeline's.
        if (params.taskMode == 3)
        {
            // A selection from 12 s to 20 s is bounced to an 8 second file, so the region sent is
            // 0 to 8.
            request.repaintingStart = 0.0;
            request.repaintingEnd = range.getLength();
        }
    }

    // The preset must be in place before the loop below, or the values would go into nodes that
    // the preset then replaces.
    bringGraphToAudioPreset();
    for (auto& node : engine.nodeGraph.nodes)
    {
        if (node.classType == "CheckpointLoaderSimple")
            node.widgets.set ("ckpt_name", request.modelCheckpoint);
        // Every sampler node of these two classes gets the basic values. The advanced pass further
        // down writes to the first one alone.
        if (node.classType == "DawAceStepSamplerNode" || node.classType == "KSampler")
        {
            node.widgets.set ("steps", request.inferenceSteps);
            node.widgets.set ("cfg", request.guidanceScale);
            node.widgets.set ("shift", request.shift);
        }
    }

    if (params.advanced)
    {
        request.manualSampling = true;
        request.inferenceSteps = params.steps;
        request.inferMethod = params.inferMethod;
        request.shift = params.shift;
        request.guidanceScale = params.cfg;
        request.useAdg = params.useAdg;
        request.cfgIntervalStart = params.cfgIntervalStart;
        request.cfgIntervalEnd = params.cfgIntervalEnd;
        // Without typed timesteps the request's list stays empty. The request is new, so appending
        // cannot mix in steps from an earlier submission.
        if (params.customTimesteps.isNotEmpty())
            request.timesteps.addArray (parseTimesteps (params.customTimesteps));

        for (auto& node : engine.nodeGraph.nodes)
        {
            if (node.classType != "DawAceStepSamplerNode" && node.classType != "KSampler")
                continue;
            node.widgets.set ("steps", params.steps);
            node.widgets.set ("infer_method", params.inferMethod);
            node.widgets.set ("shift", params.shift);
            node.widgets.set ("cfg", params.cfg);
            node.widgets.set ("use_adg", params.useAdg);
            node.widgets.set ("cfg_interval_start", params.cfgIntervalStart);
            node.widgets.set ("cfg_interval_end", params.cfgIntervalEnd);
            // An empty text must not overwrite the widget of a node whose timesteps come through a
            // link. Typed timesteps are written whether a link exists or not.
            if (params.customTimesteps.isNotEmpty() || ! engine.nodeGraph.hasLinkInto (node.id, "timesteps"))
                node.widgets.set ("timesteps", params.customTimesteps);
            break;
        }
    }

    // The graph returns a request of its own, and the values assigned below are put back over it.
    // Those not assigned, such as the prompt, the seed and the audio paths, stay as the graph
    // returned them, so a new setting that must reach the sidecar unchanged has to be added here
    // too.
    auto final = engine.nodeGraph.buildGenerationRequest (request);
    final.modelCheckpoint = request.modelCheckpoint;
    final.vaeCheckpoint = request.vaeCheckpoint;
    final.preferQualityModel = request.preferQualityModel;
    final.lmOff = request.lmOff;
    final.inferenceSteps = request.inferenceSteps;
    final.guidanceScale = request.guidanceScale;
    final.shift = request.shift;
    if (params.advanced)
    {
        final.manualSampling = true;
        final.inferMethod = request.inferMethod;
        final.useAdg = request.useAdg;
        final.cfgIntervalStart = request.cfgIntervalStart;
        final.cfgIntervalEnd = request.cfgIntervalEnd;
        final.timesteps = request.timesteps;
    }
    // The result is not fitted to the range, because the requested length may exceed it: a 4
    // second selection asks for 10 seconds. The empty name leaves the clip named as imported.
    queue (final, { target->itemID, range.getStart(), range.getEnd(), false, {} });
}

//==============================================================================
// Cover

void AceStepAudioWorkflows::showCoverAudioDialog (AudioTrack* track, Clip* clip)
{
    if (track == nullptr || clip == nullptr)
        return;
    if (refuseWhileBusy())
        return;

    const auto sourceText = CoverAudioDialogContent::sourceTextFor (clip->getName(), clip->getPosition().getLength(), clip->isMidi());
    juce::WeakReference<AceStepAudioWorkflows> self (this);
    // The id is kept instead of the pointer, since the clip can be deleted while the dialog is
    // open. In that case the settings are still remembered but nothing is submitted.
    const auto clipId = clip->itemID;
    auto content = std::make_unique<CoverAudioDialogContent> (coverAudioParams, sourceText, [self, clipId] (const CoverAudioParams& params)
    {
        if (self == nullptr)
            return;
        self->coverAudioParams = params;
        if (auto* found = self->engine.findClipById (clipId))
            self->submitCoverAudio (found->getTrack(), found, params);
    });
    launchDialog (std::move (content), "ACE-Step - Cover Audio");
}

// Covers one clip over exactly its own time range. A MIDI clip is first rendered to audio on a new
// track, and that track then becomes the one that is bounced.
void AceStepAudioWorkflows::submitCoverAudio (AudioTrack* track, Clip* clip, const CoverAudioParams& params)
{
    if (track == nullptr || clip == nullptr)
        return;
    if (refuseWhileBusy())
        return;

    // Range and name are read before the MIDI render changes the project, so the bounce, the track
    // name and the placement all follow the clip the user picked.
    const auto position = clip->getPosition();
    const double start = position.getStart();
    const double end = position.getEnd();
    const auto name = clip->getName();
    AudioTrack* sourceTrack = track;

    if (clip->isMidi())
    {
        activity::info ("Cover", "Rendering MIDI clip '" + name + "' to Audio on a new track first...");
        auto* rendered = engine.renderClipInPlace (*clip, false);
        if (rendered == nullptr)
        {
            activity::error ("Cover", "Failed to render MIDI clip to Audio before Cover.");
            return;
        }
        notify (host.rebuildMixerStrips);
        // If the rendered clip reports no track, the bounce falls back to the clip's original
        // track.
        if (auto* renderedTrack = rendered->getTrack())
            sourceTrack = renderedTrack;
    }

    const auto bounce = newBounceFile ("acestep_cover_");
    // The render is asked for by track and range, not by clip. Success needs both a true return
    // and a file on disk, and a failure here comes before the target track is added, so no empty
    // track is left behind.
    if (! engine.renderRangeTo48kWav ({ start, end }, { sourceTrack }, bounce) || ! bounce.existsAsFile())
    {
        activity::error ("Cover", "Failed to bounce 48 kHz source audio for Cover.");
        return;
    }

    // A clip of 0.1 s asks for 0.25 s of audio. The bounce and the final placement still use the
    // real start and end.
    const double duration = juce::jmax (0.25, end - start);
    // Counted before the target is added but after a MIDI render may have added its own track.
    // With four tracks at this point the new one is named with #5.
    const int count = audioTracks().size();
    auto* target = addTargetTrack ("Cover [" + name.substring (0, 14) + "] #" + juce::String (count + 1), params.loraPath,
                                   params.loraStrength);
    if (target == nullptr)
        return;

    acestep::GenerationRequest base;
    base.requestId = indexOfAudioTrack (target);
    base.taskType = 2;
    base.prompt = engine.prefixPromptWithBpm (params.prompt);
    base.lyrics = params.lyrics;
    base.bpm = engine.getBpm();
    base.audioDuration = duration;
    base.srcAudioPath = bounce;
    base.audioCoverStrength = params.coverStrength;
    base.seed = params.seed;
    base.loraPath = params.loraPath;
    base.loraScale = params.loraStrength;
    base.modelCheckpoint = params.checkpoint;
    base.vaeCheckpoint = params.vae.isNotEmpty() ? params.vae : juce::String ("brannicvae");
    base.lmOff = params.bypassLmPlanner;

    bringGraphToAudioPreset();
    auto final = engine.nodeGraph.buildGenerationRequest (base);
    // base carries the checkpoint as chosen in the dialog. The model that is really sent is picked
    // here with the latest memory telemetry and also decides the sampling values below.
    const auto model = chooseCoverModel (params.checkpoint, telemetry());

    final.taskType = 2;
    final.audioDuration = duration;
    final.srcAudioPath = bounce;
    // Cleared in case the graph supplied a reference, so that the clip's bounce is the only audio
    // input.
    final.referenceAudioPath = juce::File();
    final.audioCoverStrength = params.coverStrength;
    final.loraPath = base.loraPath;
    final.loraScale = base.loraScale;
    final.seed = params.seed;
    final.modelCheckpoint = model;
    final.vaeCheckpoint = base.vaeCheckpoint;
    final.lmOff = params.bypassLmPlanner;
    // The sampling values follow from the model name, not from the dialog: a name containing turbo
    // in any case gets 8 steps at guidance 1.0, every other name 50 steps at 7.0 over the whole
    // interval. They are set after the graph has built the request, so its sampler widgets do not
    // decide them.
    if (model.containsIgnoreCase ("turbo"))
    {
        final.inferenceSteps = 8;
        final.guidanceScale = 1.0;
    }
    else
    {
        final.inferenceSteps = 50;
        final.guidanceScale = 7.0;
        final.cfgIntervalStart = 0.0;
        final.cfgIntervalEnd = 1.0;
    }
    final.shift = 3.0;

    const auto loraPart = params.loraPath.isNotEmpty()
                              ? ", LoRA=" + juce::File::createFileWithoutCheckingPath (params.loraPath).getFileName() + " @"
                                    + juce::String (params.loraStrength, 2)
                              : juce::String();
    activity::info ("Cover", "Submitting Cover for '" + name + "' (" + juce::String (duration, 2) + " s, Cover Strength="
                                 + juce::String (params.coverStrength, 2) + loraPart + ")");

    // The clip is fitted to start and end, so the cover lies exactly over the clip it was made
    // from.
    queue (final, { target->itemID, start, end, true, {} });
}

//==============================================================================
// Lego

std::vector<LegoSourceOption> AceStepAudioWorkflows::legoSourcesFor (const AudioTrack* clipTrack, int& initialIndex) const
{
    // The first value of each entry is the source kind that submitLegoAudio switches on: 0 for the
    // master, 1 for a submix group, 2 for a channel. The master comes first, so index 0 exists
    // even in an empty project.
    std::vector<LegoSourceOption> sources;
    sources.push_back ({ 0, {}, "Master Output (Full Mix)" });
    for (auto* group : engine.getSubmixGroups())
        sources.push_back ({ 1, group->itemID, "Submix Group: " + group->getName() });

    initialIndex = 0;
    for (auto* track : engine.getMainMixerTracks())
    {
        auto* audio = dynamic_cast<AudioTrack*> (track);
        if (audio == nullptr)
            continue;
        // The size before the push is the index the entry is about to get: after the master and
        // two groups, the first channel gets index 3. If the clip's track is not among the mixer
        // tracks, the master stays selected.
        if (audio == clipTrack)
            initialIndex = (int) sources.size();
        sources.push_back ({ 2, audio->itemID, "Channel: " + audio->getName() });
    }
    return sources;
}

void AceStepAudioWorkflows::showLegoAudioDialog (AudioTrack* track, WaveAudioClip* clip)
{
    if (track == nullptr || clip == nullptr)
        return;
    if (refuseWhileBusy())
        return;

    const auto position = clip->getPosition();
    const auto range = selection();
    // The returned text closes a parenthesis it does not open; both callers end their own part
    // with the opening one.
    const auto describe = [] (double start, double end)
    {
        return secondsText (start) + "s - " + secondsText (end) + "s, " + secondsText (juce::jmax (0.25, end - start)) + " s)";
    };
    const auto clipText = "Selected Audio Clip: '" + clip->getName() + "' (" + describe (position.getStart(), position.getEnd());
    const auto rangeText = "Timeline Range Selection (" + describe (range.getStart(), range.getEnd());

    int initial = 0;
    auto sources = legoSourcesFor (track, initial);
    juce::WeakReference<AceStepAudioWorkflows> self (this);
    const auto clipId = clip->itemID;
    auto content = std::make_unique<LegoAudioDialogContent> (
        legoAudioParams, std::move (sources), initial, clipText, rangeText, [self, clipId] (const LegoAudioParams& params)
        {
            if (self == nullptr)
                return;
            self->legoAudioParams = params;
            // The clip is found again by id and checked to be a wave clip on an audio track, since
            // it may have been deleted or moved while the dialog was open. A null from
            // findClipById passes through the cast as null.
            auto* found = dynamic_cast<WaveAudioClip*> (self->engine.findClipById (clipId));
            if (found != nullptr && found->getTrack() != nullptr && self->engine.isAudioTrack (found->getTrack()))
                self->submitLegoAudio (found->getTrack(), found, params);
        });
    launchDialog (std::move (content), "ACE-Step 1.5 - Lego Layer Stem");
}

void AceStepAudioWorkflows::submitLegoAudio (AudioTrack* track, WaveAudioClip* clip, const LegoAudioParams& params)
{
    if (track == nullptr || clip == nullptr)
        return;
    if (refuseWhileBusy())
        return;

    // Read at submission, so a selection or clip moved since the dialog opened counts with its new
    // position, not the one shown in the dialog's text.
    const auto range = params.useTimelineRange ? selection() : clip->getPosition().time;
    const double length = juce::jmax (0.25, range.getLength());

    juce::String sourceName = params.sourceName.isNotEmpty() ? params.sourceName : juce::String ("Master Output");
    // An empty list stands for the master output. The branches for the master and for a vanished
    // submix group both leave it empty.
    juce::Array<DawEngine::Track*> toRender;
    if (params.sourceKind == 0)
        sourceName = "Master Output";
    else if (params.sourceKind == 1)
    {
        DawEngine::FolderTrack* group = nullptr;
        for (auto* candidate : engine.getSubmixGroups())
            if (candidate->itemID == params.sourceTrackId)
                group = candidate;
        if (group != nullptr)
        {
            sourceName = "Submix '" + group->getName() + "'";
            // The group itself, everything nested in it and the audio tracks directly under it are
            // collected. A track can turn up in more than one of these steps, so the later ones
            // skip those already listed.
            toRender.add (group);
            juce::Array<DawEngine::Track*> inside;
            group->addTracksRecursively (inside);
            for (auto* t : inside)
                toRender.addIfNotAlreadyThere (t);
            for (auto* t : audioTracks())
                if (t->getParentFolderTrack() == group)
                    toRender.addIfNotAlreadyThere (t);
        }
        else
        {
            activity::warn ("Lego", "Selected Submix Group no longer exists; falling back to Master Output.");
            sourceName = "Master Output";
        }
    }
    else
    {
        // If the chosen channel has been deleted, the clip's own track takes its place.
        auto* channel = findAudioTrack (params.sourceTrackId);
        if (channel == nullptr)
            channel = track;
        sourceName = "Channel '" + channel->getName() + "'";
        toRender.add (channel);
    }

    const auto contextFile = newBounceFile ("acestep_lego_ctx_");
    activity::info ("Lego", "Resampling " + sourceName + " (" + juce::String (length, 2) + " s) -> " + contextFile.getFileName() + "...");
    if (! engine.renderRangeTo48kWav (range, toRender, contextFile) || ! contextFile.existsAsFile())
    {
        activity::error ("Lego", "Failed to resample " + sourceName + " to 48 kHz stem for Lego.");
        return;
    }

    // The id is normalised before use: " Bass " becomes "bass", and an empty name becomes
    // "guitar". The instruction text below uses the same id in capitals, as in "Generate the BASS
    // track".
    auto stemId = params.stemName.trim().toLowerCase();
    if (stemId.isEmpty())
        stemId = "guitar";
    const auto displayName = legoStemDisplayName (stemId);

    const int count = audioTracks().size();
    auto* target = addTargetTrack ("Lego [" + displayName + "] #" + juce::String (count + 1), params.loraPath, params.loraStrength);
    if (target == nullptr)
        return;

    const auto model = chooseLegoModel (params.checkpoint, telemetry());
    acestep::GenerationRequest base;
    base.requestId = indexOfAudioTrack (target);
    base.taskType = 5;
    base.trackName = stemId;
    base.instruction = "Generate the " + stemId.toUpperCase() + " track based on the audio context:";
    base.prompt = engine.prefixPromptWithBpm (params.prompt);
    base.lyrics = params.lyrics;
    base.bpm = engine.getBpm();
    base.audioDuration = length;
    base.srcAudioPath = contextFile;
    base.loraPath = params.loraPath;
    base.loraScale = params.loraStrength;
    base.seed = params.seed;
    base.modelCheckpoint = model;
    base.vaeCheckpoint = params.vae.isNotEmpty() ? params.vae : juce::String ("official");
    base.lmOff = true;
    // Values outside the limits are pulled to the nearest one: 5 steps become 10, a guidance of
    // 1.0 becomes 1.5 and a shift of 7.0 becomes 5.0.
    base.inferenceSteps = juce::jlimit (10, 200, params.steps);
    base.guidanceScale = juce::jlimit (1.5, 15.0, params.cfg);
    base.shift = juce::jlimit (1.0, 5.0, params.shift);
    base.cfgIntervalStart = 0.0;
    base.cfgIntervalEnd = 1.0;

    bringGraphToAudioPreset();
    // As for Cover, what the graph returns is overwritten with the Lego values. Prompt, lyrics and
    // tempo are not written back and stay as the graph returned them.
    auto final = engine.nodeGraph.buildGenerationRequest (base);
    final.taskType = 5;
    final.trackName = base.trackName;
    final.instruction = base.instruction;
    final.audioDuration = base.audioDuration;
    final.srcAudioPath = base.srcAudioPath;
    final.loraPath = base.loraPath;
    final.loraScale = base.loraScale;
    final.seed = base.seed;
    final.modelCheckpoint = base.modelCheckpoint;
    final.vaeCheckpoint = base.vaeCheckpoint;
    final.lmOff = true;
    final.inferenceSteps = base.inferenceSteps;
    final.guidanceScale = base.guidanceScale;
    final.shift = base.shift;
    final.cfgIntervalStart = 0.0;
    final.cfgIntervalEnd = 1.0;

    activity::info ("Lego", "Submitting ACE-Step Lego [" + stemId + "] using " + sourceName + " (" + juce::String (length, 2)
                                + " s, model=" + final.modelCheckpoint + ", vae=" + final.vaeCheckpoint + ", steps="
                                + juce::String (final.inferenceSteps) + ", cfg=" + juce::String (final.guidanceScale, 1) + ")");

    // The clip is set to the real range even when it is shorter than the 0.25 s minimum that was
    // requested, and it is named after the stem.
    queue (final, { target->itemID, range.getStart(), range.getEnd(), true, "Lego " + displayName });
}
