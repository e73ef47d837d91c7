/*
 * Runs a MIDI job from dialog to clip. The dialog starts from a copy of the remembered record; its
 * confirmation stores the chosen record and submits it. Submission fills the graph, adds a target
 * track and starts an asynchronous job, and the end of that job either writes the notes as a clip
 * or takes the empty track away. In between, the track is known by its id alone, so it is looked
 * up again when the result arrives.
 */
#include "ai/OrvexMidiWorkflow.h"

#include "ai/GenerateMidiDialogContent.h"
#include "base/ActivityLog.h"
#include "ui/ThemedDialog.h"

namespace activity = tolvan::activity;

OrvexMidiWorkflow::OrvexMidiWorkflow (DawEngine& e, acestep::AceStepBridge& b, AceStepAudioWorkflows& s)
    : engine (e), bridge (b), shared (s), host (s.getHost())
{
    launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
    { launchThemedDialog (title, content.release(), host.dialogParent); };
}

juce::String OrvexMidiWorkflow::sourceMidiJsonOf (audio_engine::MidiClip& clip)
{
    juce::Array<juce::var> notes;
    for (auto* note : clip.getSequence().getNotes())
    {
        auto* object = new juce::DynamicObject();
        // The id is the list's size before the add, so ids run 0, 1, 2 in sequence order. The var
        // made from the object below keeps it alive by reference counting.
        object->setProperty ("id", notes.size());
        object->setProperty ("beat", note->getStartBeat());
        object->setProperty ("pitch", note->getNoteNumber());
        object->setProperty ("dur", note->getLengthBeats());
        object->setProperty ("vel", note->getVelocity());
        notes.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (notes), true);
}

audio_engine::TimeRange OrvexMidiWorkflow::variationRange (audio_engine::TimeRange selection, audio_engine::MidiClip& clip)
{
    if (! selection.isEmpty())
        return selection;
    const auto position = clip.getPosition();
    return { position.getStart(), position.getEnd() };
}

GenerateMidiParams OrvexMidiWorkflow::paramsForDialog (audio_engine::TimeRange range, audio_engine::MidiClip* clip)
{
    auto p = params;
    p.startOffset = range.getStart();
    p.endOffset = range.getEnd();
    p.bars = GenerateMidiDialogContent::barsForRange (range.getStart(), range.getEnd(), engine.getBpm());
    p.isVariation = clip != nullptr;
    if (clip != nullptr)
        p.sourceMidiJson = sourceMidiJsonOf (*clip);
    else
    {
        // The record may still hold the notes and strength of an earlier variation, so plain
        // generation clears both.
        p.sourceMidiJson = "[]";
        p.variationStrength = 0.0;
    }
    // The engine's stored model only fills a gap: a path already in the record wins, and a stored
    // file that no longer exists is left out.
    if (p.ggufModelPath.isEmpty())
    {
        const auto stored = engine.getOrvexModelPath();
        if (stored.getFullPathName().trim().isNotEmpty() && stored.existsAsFile())
            p.ggufModelPath = stored.getFullPathName();
    }
    return p;
}

void OrvexMidiWorkflow::showGenerateMidiDialog (DawEngine::AudioTrack*, audio_engine::TimeRange range, audio_engine::MidiClip* clip)
{
    if (shared.refuseWhileBusy())
        return;

    const auto clipName = clip != nullptr ? clip->getName() : juce::String();
    const auto vary = clip != nullptr;
    juce::WeakReference<OrvexMidiWorkflow> self (this);
    auto content = std::make_unique<GenerateMidiDialogContent> (paramsForDialog (range, clip), clipName,
                                                                [self] (const GenerateMidiParams& chosen)
    {
        if (self == nullptr)
            return;
        // Remembered before submitting, so the choices survive even when the submission is refused
        // because another job has started.
        self->params = chosen;
        if (chosen.ggufModelPath.isNotEmpty())
            self->engine.setOrvexModelPath (juce::File (chosen.ggufModelPath).getFullPathName());
        self->submitOrvexGeneration (chosen);
    });
    launchDialog (std::move (content), vary ? "Orvex - Vary / Spice MIDI" : "Orvex - Generate MIDI");
}

OrvexMidiWorkflow::~OrvexMidiWorkflow() = default;

int OrvexMidiWorkflow::audioTrackCount() const
{
    return engine.edit == nullptr ? 0 : audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true).size();
}

DawEngine::AudioTrack* OrvexMidiWorkflow::findTrack (EditItemID id) const
{
    if (id.isInvalid() || engine.edit == nullptr)
        return nullptr;
    for (auto* track : audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true))
        if (track->itemID == id)
            return track;
    return nullptr;
}

void OrvexMidiWorkflow::refreshViews()
{
    if (host.rebuildMixerStrips)
        host.rebuildMixerStrips();
    if (host.repaintTimeline)
        host.repaintTimeline();
}

void OrvexMidiWorkflow::writeSamplerWidgets (const GenerateMidiParams& p)
{
    for (auto& node : engine.nodeGraph.nodes)
    {
        if (node.classType != "DawOrvexSamplerNode")
            continue;
        auto& w = node.widgets;
        if (p.ggufModelPath.isNotEmpty())
            w.set ("gguf_model", p.ggufModelPath);
        const auto preset = p.instrumentPreset.isEmpty() ? juce::String ("auto") : p.instrumentPreset;
        w.set ("instrument_preset", preset);
        w.set ("rhythm_feel", p.rhythmFeel.isEmpty() ? juce::String ("auto") : p.rhythmFeel);
        w.set ("snap_to_scale", p.instrumentPreset == "drums" ? false : p.snapToScale);
        // Without custom sampling, temperature and delta_threshold keep the values the node
        // already has, while max_tokens is reset to 0.
        if (p.customSampling)
        {
            w.set ("temperature", p.temperature);
            w.set ("delta_threshold", p.deltaThreshold);
        }
        w.set ("max_tokens", p.customSampling ? p.maxTokens : 0);
        return; // only the first sampler
    }
}

void OrvexMidiWorkflow::submitOrvexGeneration (const GenerateMidiParams& p)
{
    // Asked again here because another job may have started while the dialog was open.
    if (shared.refuseWhileBusy())
        return;

    // The preset graph has to be in place before the widgets are written, and both before
    // toApiPrompt, which builds the job from the graph.
    if (engine.nodeGraph.ensurePresetGraph (NativeNodeGraph::orvexGenerate) && host.nodeGraphRebuilt)
        host.nodeGraphRebuilt();
    writeSamplerWidgets (p);

    const auto bpm = engine.getBpm();
    const auto bars = juce::jlimit (1, 64, p.bars);
    NativeNodeGraph::PlaceholderValues values;
    values.prompt = p.prompt;
    values.bpm = bpm;
    values.bars = bars;
    values.rootKey = p.rootKey;
    values.scaleDegrees = p.scaleDegrees;
    values.instrumentPreset = p.instrumentPreset.isEmpty() ? juce::String ("auto") : p.instrumentPreset;
    values.variationStrength = p.variationStrength;
    values.srcMidi = p.sourceMidiJson;
    const auto apiPrompt = engine.nodeGraph.toApiPrompt (values);

    Placement placement;
    placement.start = juce::jmax (p.startOffset, 0.0);
    // The clip's length comes from the clamped bar count at four beats a bar, not from the
    // record's end offset: 8 bars at 120 bpm give 8 * 4 * 60 / 120 = 16 seconds. The floor of 1
    // bpm prevents a division by zero.
    placement.end = placement.start + bars * 4 * 60.0 / juce::jmax (bpm, 1.0);
    placement.variation = p.isVariation;
    placement.clipName = p.isVariation ? "Orvex Variation" : "Orvex Clip";
    // Counted before the track is added, so with three audio tracks present the new one is number
    // 4.
    const auto trackName = juce::String (p.isVariation ? "Orvex Vary #" : "Orvex #") + juce::String (audioTrackCount() + 1);

    auto* track = engine.addTrack (trackName, nullptr, DawEngine::midi);
    if (host.rebuildMixerStrips)
        host.rebuildMixerStrips();
    // When no track could be added the id stays invalid; the job is still started, and complete()
    // then creates a track for the notes.
    if (track != nullptr)
        placement.trackId = track->itemID;
    if (placement.trackId.isValid())
        shared.setTrackGenerationProgress (placement.trackId, 0.04f, "Starting Orvex...");

    activity::info (category, "Executing Orvex node graph (" + juce::String (p.bars) + " bars, " + p.rootKey + ", preset="
                                  + values.instrumentPreset + ", strength=" + juce::String (p.variationStrength, 2) + ")...");

    // Both callbacks hold a weak reference and copies of what they need, so they do nothing once
    // this object is gone and hold no track pointer that could go stale.
    juce::WeakReference<OrvexMidiWorkflow> self (this);
    const auto trackId = placement.trackId;
    bridge.executeGraphAsync (
        apiPrompt, "orvex",
        [self, placement] (const acestep::GraphExecutionResult& result)
        {
            if (self != nullptr)
                self->complete (result, placement);
        },
        [self, trackId] (float progress, const juce::String& text)
        {
            if (self != nullptr)
                self->shared.setTrackGenerationProgress (trackId, progress, text);
        });
}

std::pair<juce::var, juce::String> OrvexMidiWorkflow::midiOutputOf (const juce::var& outputs)
{
    if (auto* object = outputs.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            const auto& output = property.value;
            if (! output.isObject() || output["output_kind"].toString() != "midi")
                continue;
            // The first midi output decides: if its data is not an object, void notes are returned
            // and later outputs are not tried.
            const auto data = output["data"];
            return { data.isObject() ? data["notes"] : juce::var(), output["track_name_prefix"].toString() };
        }
    return {};
}

void OrvexMidiWorkflow::complete (const acestep::GraphExecutionResult& result, const Placement& placement)
{
    // Clears the progress display on success and failure alike, before the track itself may be
    // deleted.
    shared.setTrackGenerationProgress (placement.trackId, 0.0f, {});
    if (! result.success)
    {
        activity::error (category, "MIDI generation failed: " + result.message);
        removeTargetTrackIfEmpty (placement.trackId);
        return;
    }

    auto [notes, prefix] = midiOutputOf (result.outputs);
    if (prefix.isEmpty())
        prefix = placement.variation ? "Orvex Vary" : "Orvex";
    if (! notes.isArray() || notes.size() == 0)
    {
        activity::error (category, "Graph completed but returned no MIDI notes.");
        removeTargetTrackIfEmpty (placement.trackId);
        return;
    }

    const audio_engine::TimeRange range { placement.start, placement.end };
    audio_engine::MidiClip* clip = nullptr;
    // The prefix is used just for the fresh track made when the target is gone; a target that
    // still exists is not renamed.
    if (auto* track = findTrack (placement.trackId))
        clip = engine.populateMidiTrack (*track, range, placement.clipName, notes);
    else
        clip = engine.createAiMidiTrack (prefix + " #" + juce::String (audioTrackCount() + 1), range, placement.clipName, notes);
    if (clip != nullptr)
        refreshViews();
}

void OrvexMidiWorkflow::removeTargetTrackIfEmpty (EditItemID id)
{
    // A track that has received clips in the meantime is kept, so a failed job does not delete
    // other work.
    auto* track = findTrack (id);
    if (track == nullptr || ! track->getClips().isEmpty())
        return;
    engine.deleteTrack (*track);
    refreshViews();
}
