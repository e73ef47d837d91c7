/*
 * Checks the exact graphs the three preset builders make and the catalogue of built-in node types,
 * comparing both as readable text. Each preset test starts from a graph full of foreign state,
 * runs one builder and hands the result to expectPreset. The later tests cover repeated builds,
 * the choice between keeping and rebuilding a graph, and how a catalogue row becomes a node.
 * Preset nodes and catalogue rows are spelled out separately because they differ for some types:
 * the catalogue's AceStepTextEncode has a lyrics widget that the preset's node lacks.
 */
#include "ai/NativeNodeGraph.h"
#include "tests/ai/NodeGraphTestHelpers.h"

#include <gtest/gtest.h>

using namespace nodegraphtest;

namespace
{
// Both fields are compared as whole strings, so spacing and order count as well as content.
struct ExpectedNode
{
    // Reads as id, class type, quoted title, @x,y, then the input and output pins in order.
    std::string header;
    // Entries read name=type:value, joined by "; ". The type is part of the text, so a steps value
    // stored as the double 8.0 would not match "steps=int:8".
    std::string widgets;
};

// Nodes and links are compared in sequence, so a builder that creates the same ones in another
// order fails here.
void expectPreset (const NativeNodeGraph& graph,
                   int preset,
                   const std::vector<ExpectedNode>& nodes,
                   const std::vector<std::string>& links)
{
    EXPECT_EQ (graph.activePreset, preset);
    // Presets number their nodes from 1 without gaps, so seven nodes must leave the counter at 8.
    EXPECT_EQ (graph.nextNodeId, static_cast<int> (nodes.size()) + 1);
    // Has to stop the function on a mismatch, because the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ (graph.nodes.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_EQ (headerOf (graph.nodes[i]), nodes[i].header);
        // Widget text alone doesn't tell which node it belongs to, so the header goes into the
        // failure message.
        EXPECT_EQ (widgetsOf (graph.nodes[i]), nodes[i].widgets) << nodes[i].header;
    }
    // Each link reads source id:output slot->target id.input name, so "1:1->7.vae" takes the
    // second output of node 1.
    EXPECT_EQ (linksOf (graph), links);
}

// Leftovers of another document that every build must discard.
NativeNodeGraph editedGraph()
{
    // The high counter and the link to a node 41 that isn't there make leftovers easy to see: a
    // builder that kept the counter would number its nodes from 50, and one that only appended
    // would leave node 40 in front.
    auto graph = loaded (R"({"nextNodeId":50,"activePreset":"orvex_generate",
        "nodes":[{"id":40,"classType":"X"}],"links":[{"fromNodeId":40,"toNodeId":41,"toInputName":"a"}]})");
    return graph;
}

TEST (NativeNodeGraphPresets, AceStepAudio)
{
    auto graph = editedGraph();
    graph.buildAceStepAudioPreset();
    // Node 1 feeds two places: its MODEL output goes through the LoRA node, while its VAE output,
    // slot 1, goes straight to SaveAudio. Both the sampler's model and the text encoder's clip
    // come from node 3, so the adapter affects both paths. Values in double braces are stored as
    // strings even where a number belongs, as with bpm, while fixed values such as steps keep a
    // numeric type.
    expectPreset (
        graph,
        NativeNodeGraph::aceStepAudio,
        {
            { "1 CheckpointLoaderSimple \"ACE-Step XL Model\" @24,24 in[] out[MODEL,VAE]",
              "ckpt_name=string:\"acestep-v15-xl-turbo\"" },
            { "2 DualCLIPLoader \"Dual CLIP (0.6B + 4B)\" @24,140 in[] out[CLIP]",
              "clip_name1=string:\"Qwen3-Embedding-0.6B\"; clip_name2=string:\"acestep-5Hz-lm-4B\"; "
              "type=string:\"acestep\"" },
            { "3 LoraLoader \"Track LoRA Adapter\" @264,24 in[model,clip] out[MODEL,CLIP]",
              "lora_name=string:\"{{LORA_PATH}}\"; strength_model=string:\"{{LORA_SCALE}}\"; "
              "strength_clip=string:\"{{LORA_SCALE}}\"" },
            { "4 AceStepTextEncode \"DAW Prompt & Tempo\" @270,185 in[clip] out[CONDITIONING]",
              "prompt=string:\"{{PROMPT}}\"; bpm=string:\"{{BPM}}\"; duration=string:\"{{DURATION}}\"" },
            { "5 LoadAudio \"Mix / Track Context\" @30,250 in[] out[AUDIO]",
              "audio=string:\"{{SRC_AUDIO}}\"; reference_audio=string:\"{{REF_AUDIO}}\"" },
            { "6 DawAceStepSamplerNode \"DAW ACE-Step Sampler (v1)\" @530,75 "
              "in[model,positive,latent_audio,timesteps] out[LATENT]",
              "seed=string:\"{{SEED}}\"; steps=int:8; infer_method=string:\"ode\"; shift=double:3.0; cfg=double:1.0; "
              "use_adg=bool:false; cfg_interval_start=double:0.0; cfg_interval_end=double:1.0; denoise=double:0.7; "
              "timesteps=string:\"\"" },
            { "7 SaveAudio \"Output to DAW Track\" @790,100 in[audio,vae] out[]",
              "filename_prefix=string:\"acestep_daw_out\"" },
        },
        { "1:0->3.model", "2:0->3.clip", "3:1->4.clip", "3:0->6.model", "4:0->6.positive", "5:0->6.latent_audio",
          "6:0->7.audio", "1:1->7.vae" });
    // The sampler has timesteps both as an input pin and as a widget. The preset leaves the pin
    // unconnected, and this asks the graph's own query by node id and input name.
    EXPECT_FALSE (graph.hasLinkInto (6, "timesteps"));
}

TEST (NativeNodeGraphPresets, OrvexGenerate)
{
    auto graph = editedGraph();
    graph.buildOrvexGeneratePreset();
    // A plain chain of three nodes. Nodes 1 and 2 each have an instrument_preset widget with its
    // own value: a placeholder in the first, "auto" in the second.
    expectPreset (
        graph,
        NativeNodeGraph::orvexGenerate,
        {
            { "1 DawMidiPromptNode \"DAW MIDI Prompt & Context\" @32,48 in[] out[MIDI_SPEC]",
              "prompt=string:\"{{PROMPT}}\"; bars=string:\"{{BARS}}\"; bpm=string:\"{{BPM}}\"; "
              "root_key=string:\"{{ROOT_KEY}}\"; scale_degrees=string:\"{{SCALE_DEGREES}}\"; "
              "instrument_preset=string:\"{{INSTRUMENT_PRESET}}\"; "
              "variation_strength=string:\"{{VARIATION_STRENGTH}}\"; src_midi=string:\"{{SRC_MIDI}}\"" },
            { "2 DawOrvexSamplerNode \"Orvex Local Sampler\" @295,48 in[midi_spec] out[MIDI_JSON]",
              "gguf_model=string:\"\"; instrument_preset=string:\"auto\"; temperature=double:-1.0; "
              "delta_threshold=double:0.6; snap_to_scale=bool:false; max_tokens=int:0" },
            { "3 DawNewMidiTrackOutput \"Output to New MIDI Track\" @560,64 in[midi_json] out[]",
              "track_name_prefix=string:\"AI MIDI\"" },
        },
        { "1:0->2.midi_spec", "2:0->3.midi_json" });
}

TEST (NativeNodeGraphPresets, SamAudioSeparate)
{
    auto graph = editedGraph();
    graph.buildSamAudioPreset();
    // Node 2 has two outputs and each gets its own SaveAudio node: slot 0 goes to node 3 and slot
    // 1 to node 4. These SaveAudio nodes have just an audio pin, unlike the catalogue row, which
    // also has vae.
    expectPreset (
        graph,
        NativeNodeGraph::samAudioSeparate,
        {
            { "1 LoadAudio \"Source Clip (48kHz)\" @32,56 in[] out[AUDIO]", "audio=string:\"{{SRC_AUDIO}}\"" },
            { "2 DawSamAudioNode \"SAM Audio Separator\" @295,48 in[audio] out[TARGET_AUDIO,RESIDUAL_AUDIO]",
              "prompt=string:\"{{SAM_PROMPT}}\"; output_mode=string:\"both\"; spans_json=string:\"[]\"; "
              "model_size=string:\"base\"; lite_mode=bool:true" },
            { "3 SaveAudio \"Target Stem Track\" @565,24 in[audio] out[]", "filename_prefix=string:\"sam_target\"" },
            { "4 SaveAudio \"Residual Stem Track\" @565,140 in[audio] out[]",
              "filename_prefix=string:\"sam_residual\"" },
        },
        { "1:0->2.audio", "2:0->3.audio", "2:1->4.audio" });
}

TEST (NativeNodeGraphPresets, BuildingTwiceGivesIdenticalGraphs)
{
    for (const auto preset : { 0, 1, 2 })
    {
        auto graph = presetGraph (preset);
        const auto first = jsonOf (graph);
        // Written between the two builds so that widget storage shared between them would show up
        // as an "edited" entry in the second graph.
        graph.nodes[0].widgets.set ("edited", 1);
        graph = presetGraph (preset);
        EXPECT_EQ (jsonOf (graph), first) << preset;
    }
}

TEST (NativeNodeGraphPresets, EnsurePresetGraphKeepsAGraphHoldingTheWorkflowsSampler)
{
    struct Case
    {
        const char* name;
        NativeNodeGraph start;
        int requested;
        // The return value expected from ensurePresetGraph: true when the nodes were replaced.
        bool rebuilt;
        int activePreset;
        std::string expectedJson; // empty: the start graph with only activePreset changed
    };

    // Works on its own copy and makes activePreset disagree with the nodes. Such a graph shows
    // that the nodes decide, not the label: ACE-Step nodes labelled 1 and asked for 0 are kept,
    // and just the label becomes 0.
    const auto withPreset = [] (NativeNodeGraph graph, int preset)
    {
        graph.activePreset = preset;
        return graph;
    };
    const auto graphOf = [] (const char* classType)
    {
        // The class type is spliced into the JSON between two literals; starting from a
        // juce::String makes + join text, since two plain char pointers can't be added. The graph
        // has one node and preset 1, so a kept case proves that the sampler alone is enough.
        return loaded (juce::String (R"({"activePreset":"orvex_generate","nodes":[{"id":3,"classType":")") + classType
                       + "\"}]}");
    };

    // The class name must match in full and in letter case: "ksampler" and "DawSamAudioNodeV2"
    // both lead to a rebuild. ACE-Step accepts KSampler as well as the sampler its own preset
    // uses. For a number outside 0 to 2 nothing happens at all: asking for 3 returns false and
    // leaves activePreset at 2.
    const Case cases[] = {
        { "KSampler serves ACE-Step", graphOf ("KSampler"), 0, false, 0, {} },
        { "edited ACE-Step graph stays", withPreset (presetGraph (0), 1), 0, false, 0, {} },
        { "SAM node under the ACE-Step key", withPreset (presetGraph (2), 0), 2, false, 2, {} },
        { "Orvex sampler", graphOf ("DawOrvexSamplerNode"), 1, false, 1, {} },
        { "KSampler in other letter case", graphOf ("ksampler"), 0, true, 0, jsonOf (presetGraph (0)) },
        { "class merely beginning like the SAM node", graphOf ("DawSamAudioNodeV2"), 2, true, 2,
          jsonOf (presetGraph (2)) },
        { "SAM graph asked for ACE-Step", presetGraph (2), 0, true, 0, jsonOf (presetGraph (0)) },
        { "ACE-Step graph asked for Orvex", presetGraph (0), 1, true, 1, jsonOf (presetGraph (1)) },
        { "empty graph asked for SAM", NativeNodeGraph(), 2, true, 2, jsonOf (presetGraph (2)) },
        { "unknown preset", presetGraph (2), 3, false, 2, {} },
        { "negative preset", graphOf ("X"), -1, false, 1, {} },
    };

    for (const auto& c : cases)
    {
        auto graph = c.start;
        EXPECT_EQ (graph.ensurePresetGraph (c.requested), c.rebuilt) << c.name;
        EXPECT_EQ (graph.activePreset, c.activePreset) << c.name;

        // A kept graph may differ from its start in activePreset alone, so the expectation is the
        // start graph with that one field replaced. Comparing the whole JSON also catches a
        // changed node, link or counter.
        auto expected = c.start;
        expected.activePreset = c.activePreset;
        EXPECT_EQ (jsonOf (graph), c.expectedJson.empty() ? jsonOf (expected) : c.expectedJson) << c.name;
    }
}

TEST (NativeNodeGraphCatalogue, ThirteenBuiltInTypesInOrderWithMatchingWidgetLists)
{
    auto schemas = NativeNodeGraph::builtinNodeSchemas();
    // Fields are class type, display name, category, input pins and output types, split by "|".
    // Nothing between two bars means no inputs, and a trailing bar means no outputs.
    const std::vector<std::string> expected {
        "CheckpointLoaderSimple|ACE-Step Checkpoint|loaders||MODEL,VAE",
        "DualCLIPLoader|Dual CLIP (Qwen3 0.6B + 4B)|loaders||CLIP",
        "LoraLoader|Track LoRA Adapter|loaders|model,clip|MODEL,CLIP",
        "AceStepTextEncode|DAW Prompt & Tempo|audio/acestep|clip|CONDITIONING",
        "LoadAudio|Mix / Track Context|audio||AUDIO",
        "KSampler|ACE-Step 8-Step DiT|sampling|model,positive,latent_audio|LATENT",
        "DawAceStepSamplerNode|DAW ACE-Step Sampler (v1)|sampling|model,positive,latent_audio,timesteps|LATENT",
        "TimestepScheduler|Timestep Scheduler|sampling||TIMESTEPS",
        "SaveAudio|Output to DAW Track|audio|audio,vae|",
        "DawMidiPromptNode|DAW MIDI Prompt & Context|midi/orvex||MIDI_SPEC",
        "DawOrvexSamplerNode|Orvex Local Sampler|midi/orvex|midi_spec|MIDI_JSON",
        "DawNewMidiTrackOutput|Output to New MIDI Track|midi/orvex|midi_json|",
        "DawSamAudioNode|SAM Audio Separator|audio/sam_audio|audio|TARGET_AUDIO,RESIDUAL_AUDIO",
    };

    std::vector<std::string> actual;
    for (const auto& s : schemas)
    {
        actual.push_back ((s.classType + "|" + s.displayName + "|" + s.category + "|"
                           + s.inputPinNames.joinIntoString (",") + "|" + s.outputTypes.joinIntoString (","))
                              .toStdString());
        EXPECT_FALSE (s.isCustom);
        // Names and defaults are parallel lists: entry i of one must name entry i of the other.
        // The sizes have to agree before the loop may index both.
        ASSERT_EQ (s.widgetNames.size(), s.widgetDefaults.size()) << s.classType;
        for (int i = 0; i < s.widgetNames.size(); ++i)
            EXPECT_EQ (s.widgetNames[i], s.widgetDefaults.getName (i).toString()) << s.classType;
    }
    EXPECT_EQ (actual, expected);

    // Changes the returned list and then asks for a new one, so a caller's edits must not reach
    // later callers.
    schemas[0].classType = "Changed";
    schemas[0].widgetDefaults.set ("ckpt_name", "other");
    const auto again = NativeNodeGraph::builtinNodeSchemas();
    EXPECT_EQ (again[0].classType, "CheckpointLoaderSimple");
    EXPECT_EQ (again[0].widgetDefaults["ckpt_name"].toString(), "acestep-v15-xl-turbo");
}

TEST (NativeNodeGraphCatalogue, NodesAddedFromTheCatalogueTakeTheRowNotThePreset)
{
    const auto schemas = NativeNodeGraph::builtinNodeSchemas();
    // Returns a copy of the row, so the const list stays as it is.
    const auto schemaOf = [&] (const char* classType)
    {
        for (const auto& s : schemas)
            if (s.classType == classType)
                return s;
        // ADD_FAILURE records the miss and carries on, which a lambda returning a value needs;
        // FAIL returns without a value and wouldn't compile here.
        ADD_FAILURE() << classType;
        return acestep::NativeNodeSchema();
    };

    struct Case
    {
        const char* classType;
        std::string header;
        std::string widgets;
    };
    // The title comes from the row's display name: CheckpointLoaderSimple is titled "ACE-Step
    // Checkpoint" here but "ACE-Step XL Model" in the preset.
    const Case cases[] = {
        { "SaveAudio", "1 SaveAudio \"Output to DAW Track\" @5,6 in[audio,vae] out[]",
          "filename_prefix=string:\"acestep_daw_out\"" },
        { "KSampler", "1 KSampler \"ACE-Step 8-Step DiT\" @5,6 in[model,positive,latent_audio] out[LATENT]",
          "seed=string:\"{{SEED}}\"; steps=int:8; cfg=double:1.0; denoise=double:0.7" },
        { "AceStepTextEncode", "1 AceStepTextEncode \"DAW Prompt & Tempo\" @5,6 in[clip] out[CONDITIONING]",
          "prompt=string:\"{{PROMPT}}\"; lyrics=string:\"\"; bpm=string:\"{{BPM}}\"; duration=string:\"{{DURATION}}\"" },
        { "TimestepScheduler", "1 TimestepScheduler \"Timestep Scheduler\" @5,6 in[] out[TIMESTEPS]",
          "steps=int:8; shift=double:3.0; curve=string:\"shift\"" },
        { "CheckpointLoaderSimple", "1 CheckpointLoaderSimple \"ACE-Step Checkpoint\" @5,6 in[] out[MODEL,VAE]",
          "ckpt_name=string:\"acestep-v15-xl-turbo\"" },
    };
    for (const auto& c : cases)
    {
        NativeNodeGraph graph;
        // A new graph for each case makes the added node number 1 at index 0, as the headers
        // expect.
        graph.addNode (schemaOf (c.classType), 5.0f, 6.0f);
        EXPECT_EQ (headerOf (graph.nodes[0]), c.header);
        EXPECT_EQ (widgetsOf (graph.nodes[0]), c.widgets) << c.classType;
    }
}
} // namespace

namespace
{
TEST (NativeNodeGraphCatalogue, EveryWidgetDefaultWithItsType)
{
    // One entry per built-in type in catalogue order. Adjacent literals without a comma between
    // them join into one entry, so a stray comma would shift the rows after it.
    const std::vector<std::string> expected {
        R"(ckpt_name=string:"acestep-v15-xl-turbo")",
        R"(clip_name1=string:"Qwen3-Embedding-0.6B"; clip_name2=string:"acestep-5Hz-lm-4B"; type=string:"acestep")",
        R"(lora_name=string:"{{LORA_PATH}}"; strength_model=string:"{{LORA_SCALE}}"; strength_clip=string:"{{LORA_SCALE}}")",
        R"(prompt=string:"{{PROMPT}}"; lyrics=string:""; bpm=string:"{{BPM}}"; duration=string:"{{DURATION}}")",
        R"(audio=string:"{{SRC_AUDIO}}"; reference_audio=string:"{{REF_AUDIO}}")",
        R"(seed=string:"{{SEED}}"; steps=int:8; cfg=double:1.0; denoise=double:0.7)",
        R"(seed=string:"{{SEED}}"; steps=int:8; infer_method=string:"ode"; shift=double:3.0; cfg=double:1.0; )"
        R"(use_adg=bool:false; cfg_interval_start=double:0.0; cfg_interval_end=double:1.0; denoise=double:0.7; )"
        R"(timesteps=string:"")",
        R"(steps=int:8; shift=double:3.0; curve=string:"shift")",
        R"(filename_prefix=string:"acestep_daw_out")",
        R"(prompt=string:"{{PROMPT}}"; bars=string:"{{BARS}}"; bpm=string:"{{BPM}}"; root_key=string:"{{ROOT_KEY}}"; )"
        R"(scale_degrees=string:"{{SCALE_DEGREES}}"; instrument_preset=string:"{{INSTRUMENT_PRESET}}"; )"
        R"(variation_strength=string:"{{VARIATION_STRENGTH}}"; src_midi=string:"{{SRC_MIDI}}")",
        R"(gguf_model=string:""; instrument_preset=string:"auto"; temperature=double:-1.0; delta_threshold=double:0.6; )"
        R"(snap_to_scale=bool:false; max_tokens=int:0)",
        R"(track_name_prefix=string:"AI MIDI")",
        R"(prompt=string:"{{SAM_PROMPT}}"; output_mode=string:"both"; spans_json=string:"[]"; model_size=string:"base"; )"
        R"(lite_mode=bool:true)",
    };

    std::vector<std::string> actual;
    for (const auto& schema : NativeNodeGraph::builtinNodeSchemas())
    {
        NativeNodeGraph graph;
        // Going through addNode checks that the types survive the copy from row to node, not
        // merely that the row has them.
        graph.addNode (schema, 0, 0);
        actual.push_back (widgetsOf (graph.nodes[0]));
    }
    EXPECT_EQ (actual, expected);
}
} // namespace
