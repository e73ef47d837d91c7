/*
 * Fills the AI workflow graph with one of three ready-made node graphs and supplies the list of
 * built-in node types with their starting pins and widgets. Each build method hands literal node
 * and link tables to replaceWithPreset, which empties the graph, numbers the new nodes from 1 in
 * table order and then copies the links that refer to those numbers. ensurePresetGraph sits in
 * front of the build methods and calls one only when the graph lacks the sampler class that marks
 * the wanted preset, so a graph edited for that preset is kept. Texts such as "{{PROMPT}}" are
 * stored as they stand; nothing here fills them in.
 */
#include "ai/NativeNodeGraph.h"

namespace
{
using Widgets = acestep::NodeWidgetDefaults;

// Every preset node is written in full here, independent of the node-type catalogue.
struct PresetNode
{
    // Both texts become juce::String, whose const char* constructor expects plain ASCII, so a
    // title with other characters would need an explicit UTF-8 conversion.
    const char* classType;
    const char* title;
    // The position is in graph space: the canvas adds the pan offset and the toolbar height when
    // it places the node.
    float x;
    float y;
    // Links find an input by its name, so renaming an entry here means changing toInputName in the
    // links that end at this node.
    juce::StringArray inputPins;
    // Links find an output by its index, so the order of these names matters: inserting one at the
    // front shifts the slots the links refer to.
    juce::StringArray outputPins;
    Widgets widgets;
};

// One connection in a preset, written against the node table beside it. Both node ids are 1-based
// positions in that table, so inserting or moving a node means renumbering the links.
struct PresetLink
{
    int fromNodeId;
    // Zero-based index into the source node's outputPins: in the audio preset, slot 1 of node 1 is
    // "VAE".
    int fromOutputSlot;
    int toNodeId;
    // Has to match one of the target's inputPins exactly, including case; the canvas draws a link
    // with an unknown name at the first input row.
    const char* toInputName;
};

// Discards the graph's nodes and links and builds the given tables in their place. Nothing of the
// old graph is merged or kept, so a caller that wants to preserve edits must decide that before
// calling.
void replaceWithPreset (NativeNodeGraph& graph,
                        NativeNodeGraph::Preset preset,
                        const std::vector<PresetNode>& presetNodes,
                        const std::vector<PresetLink>& presetLinks)
{
    graph.nodes.clear();
    graph.links.clear();
    graph.activePreset = preset;
    // Restarting at 1 is what makes a node's id equal its place in the table. If numbering went on
    // from the old graph, the link tables would point at the wrong nodes.
    graph.nextNodeId = 1;

    for (const auto& source : presetNodes)
    {
        NativeNodeGraph::Node node;
        // After the last node the counter stands one past the highest id, for example 8 after the
        // seven audio nodes, ready for the next node added.
        node.id = graph.nextNodeId++;
        node.classType = source.classType;
        node.title = source.title;
        node.x = source.x;
        node.y = source.y;
        node.inputPins = source.inputPins;
        node.outputPins = source.outputPins;
        // A NamedValueSet keeps insertion order, so the widgets stay in the order of the table. A
        // name listed twice would keep its first place but take the later value.
        for (const auto& [name, value] : source.widgets)
            node.widgets.set (juce::Identifier (name), value);
        graph.nodes.push_back (std::move (node));
    }

    // Ids, slots and input names are copied without a lookup, so the two tables have to agree with
    // each other.
    for (const auto& link : presetLinks)
        graph.links.push_back ({ link.fromNodeId, link.fromOutputSlot, link.toNodeId, link.toInputName });
}

// Stores the number as a double, which keeps a setting such as "cfg" at 1.0 distinct in type from
// whole-number settings such as "steps" at 8.
juce::var real (double value)
{
    return juce::var (value);
}
} // namespace

// The model and CLIP outputs pass through the LoRA node (3) before they reach the sampler (6) and
// the text encoder (4). The VAE goes straight from node 1 to the save node (7), which also takes
// the sampler's output as "audio". The sampler has "timesteps" both as a pin and as a widget: no
// link ends at the pin here, so the exported inputs carry the widget's value, whereas a link would
// replace it.
void NativeNodeGraph::buildAceStepAudioPreset()
{
    replaceWithPreset (
        *this,
        aceStepAudio,
        {
            { "CheckpointLoaderSimple", "ACE-Step XL Model", 24, 24, {}, { "MODEL", "VAE" },
              { { "ckpt_name", "acestep-v15-xl-turbo" } } },
            { "DualCLIPLoader", "Dual CLIP (0.6B + 4B)", 24, 140, {}, { "CLIP" },
              { { "clip_name1", "Qwen3-Embedding-0.6B" }, { "clip_name2", "acestep-5Hz-lm-4B" }, { "type", "acestep" } } },
            { "LoraLoader", "Track LoRA Adapter", 264, 24, { "model", "clip" }, { "MODEL", "CLIP" },
              { { "lora_name", "{{LORA_PATH}}" },
                { "strength_model", "{{LORA_SCALE}}" },
                { "strength_clip", "{{LORA_SCALE}}" } } },
            { "AceStepTextEncode", "DAW Prompt & Tempo", 270, 185, { "clip" }, { "CONDITIONING" },
              { { "prompt", "{{PROMPT}}" }, { "bpm", "{{BPM}}" }, { "duration", "{{DURATION}}" } } },
            { "LoadAudio", "Mix / Track Context", 30, 250, {}, { "AUDIO" },
              { { "audio", "{{SRC_AUDIO}}" }, { "reference_audio", "{{REF_AUDIO}}" } } },
            { "DawAceStepSamplerNode", "DAW ACE-Step Sampler (v1)", 530, 75,
              { "model", "positive", "latent_audio", "timesteps" }, { "LATENT" },
              { { "seed", "{{SEED}}" },
                { "steps", 8 },
                { "infer_method", "ode" },
                { "shift", real (3.0) },
                { "cfg", real (1.0) },
                { "use_adg", false },
                { "cfg_interval_start", real (0.0) },
                { "cfg_interval_end", real (1.0) },
                { "denoise", real (0.7) },
                { "timesteps", juce::String() } } },
            { "SaveAudio", "Output to DAW Track", 790, 100, { "audio", "vae" }, {},
              { { "filename_prefix", "acestep_daw_out" } } },
        },
        {
            { 1, 0, 3, "model" },
            { 2, 0, 3, "clip" },
            { 3, 1, 4, "clip" },
            { 3, 0, 6, "model" },
            { 4, 0, 6, "positive" },
            { 5, 0, 6, "latent_audio" },
            { 6, 0, 7, "audio" },
            { 1, 1, 7, "vae" },
        });
}

// A straight chain: node 1 gathers the prompt and musical context, node 2 samples from it and node
// 3 receives the MIDI. "instrument_preset" exists on both of the first two nodes as separate
// widgets, a placeholder on one and "auto" on the other, and changing one leaves the other alone.
void NativeNodeGraph::buildOrvexGeneratePreset()
{
    replaceWithPreset (
        *this,
        orvexGenerate,
        {
            { "DawMidiPromptNode", "DAW MIDI Prompt & Context", 32, 48, {}, { "MIDI_SPEC" },
              { { "prompt", "{{PROMPT}}" },
                { "bars", "{{BARS}}" },
                { "bpm", "{{BPM}}" },
                { "root_key", "{{ROOT_KEY}}" },
                { "scale_degrees", "{{SCALE_DEGREES}}" },
                { "instrument_preset", "{{INSTRUMENT_PRESET}}" },
                { "variation_strength", "{{VARIATION_STRENGTH}}" },
                { "src_midi", "{{SRC_MIDI}}" } } },
            { "DawOrvexSamplerNode", "Orvex Local Sampler", 295, 48, { "midi_spec" }, { "MIDI_JSON" },
              { { "gguf_model", juce::String() },
                { "instrument_preset", "auto" },
                { "temperature", real (-1.0) },
                { "delta_threshold", real (0.6) },
                { "snap_to_scale", false },
                { "max_tokens", 0 } } },
            { "DawNewMidiTrackOutput", "Output to New MIDI Track", 560, 64, { "midi_json" }, {},
              { { "track_name_prefix", "AI MIDI" } } },
        },
        {
            { 1, 0, 2, "midi_spec" },
            { 2, 0, 3, "midi_json" },
        });
}

// The separator's two outputs fan out to two save nodes of the same class: slot 0 (target) goes to
// node 3 and slot 1 (residual) to node 4. Those two differ by id, title, position and
// "filename_prefix", so a search by class type alone cannot tell them apart.
void NativeNodeGraph::buildSamAudioPreset()
{
    replaceWithPreset (
        *this,
        samAudioSeparate,
        {
            { "LoadAudio", "Source Clip (48kHz)", 32, 56, {}, { "AUDIO" }, { { "audio", "{{SRC_AUDIO}}" } } },
            { "DawSamAudioNode", "SAM Audio Separator", 295, 48, { "audio" }, { "TARGET_AUDIO", "RESIDUAL_AUDIO" },
              { { "prompt", "{{SAM_PROMPT}}" },
                { "output_mode", "both" },
                { "spans_json", "[]" },
                { "model_size", "base" },
                { "lite_mode", true } } },
            { "SaveAudio", "Target Stem Track", 565, 24, { "audio" }, {}, { { "filename_prefix", "sam_target" } } },
            { "SaveAudio", "Residual Stem Track", 565, 140, { "audio" }, {}, { { "filename_prefix", "sam_residual" } } },
        },
        {
            { 1, 0, 2, "audio" },
            { 2, 0, 3, "audio" },
            { 2, 1, 4, "audio" },
        });
}

// Makes the graph fit the preset and returns true only when it was rebuilt. False covers two
// cases, an unknown preset number and a graph that already had the right sampler, so it does not
// mean failure.
bool NativeNodeGraph::ensurePresetGraph (int preset)
{
    juce::String samplerClass;

    switch (preset)
    {
        // When neither sampler is present the name falls to "KSampler", the check below finds no
        // such node, and the preset is built.
        case aceStepAudio:
            // A hand-built graph may carry the generic sampler instead of the DAW one.
            samplerClass = hasNodeOfClass ("DawAceStepSamplerNode") ? "DawAceStepSamplerNode" : "KSampler";
            break;
        case orvexGenerate:
            samplerClass = "DawOrvexSamplerNode";
            break;
        case samAudioSeparate:
            samplerClass = "DawSamAudioNode";
            break;
        // An unknown number leaves the nodes, the links and activePreset untouched.
        default:
            return false;
    }

    // The sampler class alone decides. The other nodes and the links are not compared with the
    // preset, so a graph with extra or missing nodes still counts as a match.
    if (hasNodeOfClass (samplerClass))
    {
        // Only the marker changes on this path; a rebuild sets it in replaceWithPreset instead.
        activePreset = preset;
        return false;
    }

    switch (preset)
    {
        case orvexGenerate:
            buildOrvexGeneratePreset();
            break;
        case samAudioSeparate:
            buildSamAudioPreset();
            break;
        // Only aceStepAudio gets here, since the first switch has already turned unknown numbers
        // away. A new preset needs a case in both switches, or this branch would build the audio
        // graph for it.
        default:
            buildAceStepAudioPreset();
            break;
    }

    return true;
}

// Builds a new list on each call. The entries are separate from the preset tables, so a changed
// default has to be made in both places where both should have it; the text encoder here, for
// example, has a "lyrics" widget that the preset's node lacks.
std::vector<acestep::NativeNodeSchema> NativeNodeGraph::builtinNodeSchemas()
{
    using acestep::makeNodeSchema;

    // The order counts: the add-node menu lists types within a category in this order and
    // identifies them by index.
    return {
        makeNodeSchema ("CheckpointLoaderSimple", "ACE-Step Checkpoint", "loaders", {}, { "MODEL", "VAE" },
                        { { "ckpt_name", "acestep-v15-xl-turbo" } }),
        makeNodeSchema ("DualCLIPLoader", "Dual CLIP (Qwen3 0.6B + 4B)", "loaders", {}, { "CLIP" },
                        { { "clip_name1", "Qwen3-Embedding-0.6B" },
                          { "clip_name2", "acestep-5Hz-lm-4B" },
                          { "type", "acestep" } }),
        makeNodeSchema ("LoraLoader", "Track LoRA Adapter", "loaders", { "model", "clip" }, { "MODEL", "CLIP" },
                        { { "lora_name", "{{LORA_PATH}}" },
                          { "strength_model", "{{LORA_SCALE}}" },
                          { "strength_clip", "{{LORA_SCALE}}" } }),
        makeNodeSchema ("AceStepTextEncode", "DAW Prompt & Tempo", "audio/acestep", { "clip" }, { "CONDITIONING" },
                        { { "prompt", "{{PROMPT}}" },
                          { "lyrics", juce::String() },
                          { "bpm", "{{BPM}}" },
                          { "duration", "{{DURATION}}" } }),
        makeNodeSchema ("LoadAudio", "Mix / Track Context", "audio", {}, { "AUDIO" },
                        { { "audio", "{{SRC_AUDIO}}" }, { "reference_audio", "{{REF_AUDIO}}" } }),
        makeNodeSchema ("KSampler", "ACE-Step 8-Step DiT", "sampling", { "model", "positive", "latent_audio" },
                        { "LATENT" },
                        { { "seed", "{{SEED}}" }, { "steps", 8 }, { "cfg", real (1.0) }, { "denoise", real (0.7) } }),
        makeNodeSchema ("DawAceStepSamplerNode", "DAW ACE-Step Sampler (v1)", "sampling",
                        { "model", "positive", "latent_audio", "timesteps" }, { "LATENT" },
                        { { "seed", "{{SEED}}" },
                          { "steps", 8 },
                          { "infer_method", "ode" },
                          { "shift", real (3.0) },
                          { "cfg", real (1.0) },
                          { "use_adg", false },
                          { "cfg_interval_start", real (0.0) },
                          { "cfg_interval_end", real (1.0) },
                          { "denoise", real (0.7) },
                          { "timesteps", juce::String() } }),
        makeNodeSchema ("TimestepScheduler", "Timestep Scheduler", "sampling", {}, { "TIMESTEPS" },
                        { { "steps", 8 }, { "shift", real (3.0) }, { "curve", "shift" } }),
        makeNodeSchema ("SaveAudio", "Output to DAW Track", "audio", { "audio", "vae" }, {},
                        { { "filename_prefix", "acestep_daw_out" } }),
        makeNodeSchema ("DawMidiPromptNode", "DAW MIDI Prompt & Context", "midi/orvex", {}, { "MIDI_SPEC" },
                        { { "prompt", "{{PROMPT}}" },
                          { "bars", "{{BARS}}" },
                          { "bpm", "{{BPM}}" },
                          { "root_key", "{{ROOT_KEY}}" },
                          { "scale_degrees", "{{SCALE_DEGREES}}" },
                          { "instrument_preset", "{{INSTRUMENT_PRESET}}" },
                          { "variation_strength", "{{VARIATION_STRENGTH}}" },
                          { "src_midi", "{{SRC_MIDI}}" } }),
        makeNodeSchema ("DawOrvexSamplerNode", "Orvex Local Sampler", "midi/orvex", { "midi_spec" }, { "MIDI_JSON" },
                        { { "gguf_model", juce::String() },
                          { "instrument_preset", "auto" },
                          { "temperature", real (-1.0) },
                          { "delta_threshold", real (0.6) },
                          { "snap_to_scale", false },
                          { "max_tokens", 0 } }),
        makeNodeSchema ("DawNewMidiTrackOutput", "Output to New MIDI Track", "midi/orvex", { "midi_json" }, {},
                        { { "track_name_prefix", "AI MIDI" } }),
        makeNodeSchema ("DawSamAudioNode", "SAM Audio Separator", "audio/sam_audio", { "audio" },
                        { "TARGET_AUDIO", "RESIDUAL_AUDIO" },
                        { { "prompt", "{{SAM_PROMPT}}" },
                          { "output_mode", "both" },
                          { "spans_json", "[]" },
                          { "model_size", "base" },
                          { "lite_mode", true } }),
    };
}
