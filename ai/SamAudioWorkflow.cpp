/*
 * Takes a clip from the dialog through the separation job to imported stems. showSamAudioDialog()
 * gathers the settings; submitSamAudioSeparation() renders the source audio, prepares the node
 * graph and starts the job; landStems() takes the result and has landStem() import each path onto
 * a track of its own. A Placement filled at submission carries the time range, names and output
 * folder to the end of the job, so the source clip is not needed again. Both entry points return
 * early on a null track or clip, or when the shared workflows refuse because they are busy.
 */
#include "ai/SamAudioWorkflow.h"

#include "ai/ResultFileResolver.h"
#include "ai/SamAudioDialogContent.h"
#include "base/ActivityLog.h"
#include "ui/ThemedDialog.h"

#include <set>

namespace activity = tolvan::activity;

SamAudioWorkflow::SamAudioWorkflow (DawEngine& e, acestep::AceStepBridge& b, AceStepAudioWorkflows& s)
    : engine (e), bridge (b), shared (s), host (s.getHost())
{
    // The launcher is a public member and can be replaced. The default one gives up ownership of
    // the content with release() and reads the parent from host when a dialog opens, not now.
    launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
    { launchThemedDialog (title, content.release(), host.dialogParent); };
}

SamAudioWorkflow::~SamAudioWorkflow() = default;

void SamAudioWorkflow::showSamAudioDialog (AudioTrack* track, WaveAudioClip* clip)
{
    if (track == nullptr || clip == nullptr || shared.refuseWhileBusy())
        return;

    const auto label = SamAudioDialogContent::sourceLabelFor (clip->getName(), clip->getPosition().getLength());
    // The callback gets the id and not the pointer, which could dangle by the time the user
    // presses Separate.
    const auto clipId = clip->itemID;
    juce::WeakReference<SamAudioWorkflow> self (this);
    auto content = std::make_unique<SamAudioDialogContent> (params, label, [self, clipId] (const SamAudioParams& chosen)
    {
        if (self == nullptr)
            return;
        // Stored before the lookup, so the choices are remembered even when the clip is gone or
        // the submission is refused. The track passed on is the one that holds the clip now, which
        // may differ from the one the dialog was opened for.
        self->params = chosen;
        // The clip is looked up again: it may have gone while the dialog was open.
        for (auto* t : audio_engine::getTracksOfType<AudioTrack> (*self->engine.edit, true))
            for (auto* c : t->getClips())
                if (c->itemID == clipId)
                    if (auto* wave = dynamic_cast<WaveAudioClip*> (c))
                        return self->submitSamAudioSeparation (t, wave, chosen);
    });
    launchDialog (std::move (content), "SAM Audio - Promptable Separation");
}

void SamAudioWorkflow::writeSeparatorWidgets (const SamAudioParams& p, const juce::File& outputFolder)
{
    for (auto& node : engine.nodeGraph.nodes)
    {
        if (node.classType != "DawSamAudioNode")
            continue;
        node.widgets.set ("output_mode", p.outputMode);
        node.widgets.set ("output_dir", outputFolder.getFullPathName());
        // Without the advanced section these three widgets are left alone, so the node keeps the
        // values it already has.
        if (p.useSpans)
        {
            node.widgets.set ("spans_json", p.spansJson);
            node.widgets.set ("model_size", p.modelSize);
            node.widgets.set ("lite_mode", p.liteMode);
        }
        return; // only the first separator
    }
}

void SamAudioWorkflow::submitSamAudioSeparation (AudioTrack* track, WaveAudioClip* clip, const SamAudioParams& p)
{
    // Checked again although the dialog checked it: a job may have started while the dialog was
    // open, and this method can also be called directly.
    if (track == nullptr || clip == nullptr || shared.refuseWhileBusy())
        return;
    const auto prompt = p.prompt.trim();
    if (prompt.isEmpty())
    {
        activity::warn (category, "Separation aborted: prompt cannot be empty.");
        return;
    }

    const auto range = clip->getPosition().time;
    const auto clipName = clip->getName();
    const auto bounces = engine.getProjectAudioFolder().getChildFile ("Bounces");
    bounces.createDirectory();
    // The time in milliseconds gives each hand-off its own name, so a later one does not overwrite
    // a file an earlier job may still be reading.
    const auto handOff = bounces.getChildFile ("acestep_sam_src_" + juce::String (juce::Time::currentTimeMillis()) + "_48k.wav");
    // A successful return is not enough; the file has to exist too, because the job is given only
    // its path.
    if (! engine.renderRangeTo48kWav (range, { track }, handOff) || ! handOff.existsAsFile())
    {
        activity::error (category, "Failed to bounce 48 kHz source audio for SAM Audio.");
        return;
    }

    // The order is fixed: the preset graph has to be in place before writeSeparatorWidgets() looks
    // for its node, and both come before toApiPrompt(), which builds the job from the graph.
    if (engine.nodeGraph.ensurePresetGraph (NativeNodeGraph::samAudioSeparate) && host.nodeGraphRebuilt)
        host.nodeGraphRebuilt();
    const auto outputFolder = engine.getProjectSubfolder (DawEngine::ProjectSubfolder::samAudio);
    writeSeparatorWidgets (p, outputFolder);

    NativeNodeGraph::PlaceholderValues values;
    values.srcAudio = handOff.getFullPathName();
    values.samPrompt = prompt;
    values.samOutputMode = p.outputMode;
    const auto apiPrompt = engine.nodeGraph.toApiPrompt (values);

    activity::info (category, "Running SAM Audio (" + p.modelSize + ", lite=" + (p.liteMode ? "on" : "off") + ", mode=" + p.outputMode
                                  + ") on '" + clipName + "' for prompt '" + prompt + "'...");

    // The names are cut to 14 characters for track names and log lines: "lead vocal with reverb"
    // becomes "lead vocal wit".
    Placement placement { track->itemID, range.start, range.end, clipName.substring (0, 14), prompt.substring (0, 14), outputFolder };
    shared.setTrackGenerationProgress (placement.trackId, 0.05f, "Starting SAM Audio...");

    juce::WeakReference<SamAudioWorkflow> self (this);
    const auto trackId = placement.trackId;
    // The callbacks hold copies and a weak reference, so nothing in them depends on this call's
    // locals or on the clip.
    bridge.executeGraphAsync (
        apiPrompt, "sam_audio",
        [self, placement] (const acestep::GraphExecutionResult& result)
        {
            if (self != nullptr)
                self->landStems (result, placement);
        },
        [self, trackId] (float progress, const juce::String& text)
        {
            if (self != nullptr)
                self->shared.setTrackGenerationProgress (trackId, progress, text);
        });
}

std::pair<juce::String, juce::String> SamAudioWorkflow::stemPathsOf (const juce::var& outputs)
{
    // For {"7": ["/o/t.wav", "/o/r.wav"]} the pair is "/o/t.wav" and "/o/r.wav"; with a single
    // entry the second text is empty. The first array ends the search even if it is empty, and
    // outputs that are no object give two empty texts.
    if (auto* object = outputs.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (auto* paths = property.value.getArray())
                return { paths->size() > 0 ? (*paths)[0].toString().trim() : juce::String(),
                         paths->size() > 1 ? (*paths)[1].toString().trim() : juce::String() };
    return {};
}

void SamAudioWorkflow::landStems (const acestep::GraphExecutionResult& result, const Placement& placement)
{
    // Reset before the success check, so a failed job does not leave its last progress on the
    // track.
    shared.setTrackGenerationProgress (placement.trackId, 0.0f, {});
    if (! result.success)
    {
        activity::error (category, "Separation failed: " + result.message);
        return;
    }

    const auto [target, residual] = stemPathsOf (result.outputs);
    // Each result gets its own variable: calling both inside one || expression would skip the
    // residual once the target had landed. One landed stem is enough for success.
    const bool landedTarget = landStem (target, "Target", placement);
    const bool landedResidual = landStem (residual, "Residual", placement);
    if (! landedTarget && ! landedResidual)
    {
        activity::error (category, "Separation completed but no output WAV files were returned.");
        return;
    }
    if (host.rebuildMixerStrips)
        host.rebuildMixerStrips();
    if (host.repaintTimeline)
        host.repaintTimeline();
    activity::info (category, "Imported separated stem(s) for '" + placement.clipName14 + "' (32-bit float, No Stretch).");
}

bool SamAudioWorkflow::landStem (const juce::String& path, const juce::String& label, const Placement& placement)
{
    // The path comes from the job's outputs. A relative one is refused because juce::File expects
    // an absolute path.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    const juce::File stem (path);
    if (! stem.existsAsFile())
        return false;

    // Added only after the path checks, so a missing stem does not leave an empty track behind.
    auto* track = engine.addTrack ("SAM " + label + " [" + placement.prompt14 + "]", nullptr, DawEngine::audio);
    if (track == nullptr)
        return false;

    // Only the job's own stems may go after the import: a path elsewhere (a user's file, a link
    // out of the folder, at any depth) is imported as a copy and left where it is.
    const bool ownStem = ! stem.isSymbolicLink() && acestep::ResultFileResolver::liesInOwnedFolder (stem, { placement.outputFolder });

    // The clip made by the import is found by comparing ids before and after. It then gets the
    // source clip's start and end with offset 0, so a source from 4.0 s to 8.0 s gives a stem clip
    // over the same 4 s.
    std::set<EditItemID> before;
    for (auto* clip : track->getClips())
        before.insert (clip->itemID);
    // ownStem tells the import whether the source file may go; for a link or a file outside the
    // output folder it is false.
    if (! engine.importFileToTrack (stem, *track, placement.start, DawEngine::ProjectSubfolder::samAudio, ownStem))
        return false;

    // Only the clip this import made is lined up with the source clip.
    for (auto* clip : track->getClips())
        if (before.count (clip->itemID) == 0)
            clip->setPosition ({ { placement.start, placement.end }, 0.0 });
    return true;
}
