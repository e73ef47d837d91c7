/*
 * Checks how placeholder tokens in widget values are filled and what a graph then yields in two
 * forms, an API prompt and a GenerationRequest. The request starts as a copy of a base whose own
 * fields supply the placeholder values; node by node, a recognised widget then overrides its field
 * if the value passes that field's check. Expected strings often name a value's kind beside its
 * text, because a lone numeric token must become a number, while the same token inside longer text
 * becomes formatted digits.
 */
#include "ai/NativeNodeGraph.h"
#include "tests/ai/NodeGraphTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace nodegraphtest;

namespace
{
using Values = NativeNodeGraph::PlaceholderValues;

std::string substituted (const juce::var& value, const Values& values = {})
{
    return typed (NativeNodeGraph::substitutePlaceholders (value, values));
}

// A graph of one node holding the given widgets, in order.
NativeNodeGraph graphWithWidgets (const acestep::NodeWidgetDefaults& widgets)
{
    NativeNodeGraph graph;
    graph.addNode (acestep::makeNodeSchema ("AnyNode", "", "", {}, {}, widgets), 0, 0);
    return graph;
}

TEST (NativeNodeGraphPlaceholders, TokensOfferedToTheInspector)
{
    // {{INSTRUMENT_PRESET}} is filled by substitution, as the next test shows, but is not in this
    // list.
    EXPECT_EQ (NativeNodeGraph::placeholderTokens(),
               juce::StringArray ({ "{{PROMPT}}", "{{BPM}}", "{{DURATION}}", "{{SEED}}", "{{SRC_AUDIO}}",
                                    "{{REF_AUDIO}}", "{{LORA_PATH}}", "{{LORA_SCALE}}", "{{BARS}}", "{{ROOT_KEY}}",
                                    "{{SCALE_DEGREES}}", "{{VARIATION_STRENGTH}}", "{{SRC_MIDI}}",
                                    "{{SAM_PROMPT}}" }));
}

TEST (NativeNodeGraphPlaceholders, DefaultValues)
{
    // The bars keep neighbouring empty values apart: after 42 come three empty paths, then 1.00.
    // Inside text BPM has one decimal, while duration, LoRA scale and variation strength have two.
    const auto all = juce::String ("{{PROMPT}}|{{BPM}}|{{DURATION}}|{{SEED}}|{{SRC_AUDIO}}|{{REF_AUDIO}}|{{LORA_PATH}}|"
                                   "{{LORA_SCALE}}|{{BARS}}|{{ROOT_KEY}}|{{SCALE_DEGREES}}|{{INSTRUMENT_PRESET}}|"
                                   "{{VARIATION_STRENGTH}}|{{SRC_MIDI}}|{{SAM_PROMPT}}");
    EXPECT_EQ (substituted (all), "string:\"|120.0|30.00|42||||1.00|4|C|1, 2, b3, 4, 5, b6, b7|auto|0.00|[]|\"");
    // No token in the text above stands for this field, so it is read directly.
    EXPECT_EQ (Values().samOutputMode, "both");
}

TEST (NativeNodeGraphPlaceholders, Substitution)
{
    // The numbers have more digits than text shows, which tells a typed value from a formatted
    // one: 12.345 alone stays 12.345 but reads 12.35 inside text. Some texts hold tokens of their
    // own to reveal the order of replacement.
    Values custom;
    custom.prompt = "808 {{BPM}} {{PROMPT}}";
    custom.bpm = 97.26;
    custom.duration = 12.345;
    custom.seed = -1;
    custom.loraScale = 0.126;
    custom.bars = 16;
    custom.variationStrength = 2.0 / 3.0;
    custom.srcAudio = "/a/{{SEED}}.wav";
    custom.samPrompt = "{{BARS}}";
    custom.rootKey = "F#";

    struct Case
    {
        juce::var value;
        const Values* values;
        const char* expected;
    };
    const Values defaults;
    // Spaces and tabs around a lone token do not stop it from taking its type. In text, tokens are
    // replaced one after another in a fixed order. PROMPT comes before BPM, so "808 {{BPM}}
    // {{PROMPT}}" gets 97.3 but keeps its own {{PROMPT}}; SEED comes before SRC_AUDIO, so the path
    // keeps {{SEED}}. Strings inside an array are left as they are.
    const Case cases[] = {
        { "  {{BPM}}\t", &defaults, "double:120.0" },
        { "{{BPM}} BPM", &defaults, "string:\"120.0 BPM\"" },
        { "{{DURATION}}", &custom, "double:12.345" },
        { " {{SEED}} ", &custom, "int64:-1" },
        { "{{LORA_SCALE}}", &custom, "double:0.126" },
        { "{{BARS}}", &custom, "int:16" },
        { "{{VARIATION_STRENGTH}}", &defaults, "double:0.0" },
        { "{{PROMPT}}", &defaults, "string:\"\"" },
        { "seed {{SEED}}, {{BARS}} bars", &defaults, "string:\"seed 42, 4 bars\"" },
        { "{{SEED}}/{{BPM}}/{{DURATION}}/{{LORA_SCALE}}/{{VARIATION_STRENGTH}}", &custom,
          "string:\"-1/97.3/12.35/0.13/0.67\"" },
        { "{{bpm}} {BPM} {{ BPM }}", &defaults, "string:\"{{bpm}} {BPM} {{ BPM }}\"" },
        // Later tokens inside substituted values are filled; earlier ones are not.
        { "{{PROMPT}}", &custom, "string:\"808 97.3 {{PROMPT}}\"" },
        { "{{SRC_AUDIO}}", &custom, "string:\"/a/{{SEED}}.wav\"" },
        { "{{SAM_PROMPT}}", &custom, "string:\"{{BARS}}\"" },
        { "{{ROOT_KEY}}{{ROOT_KEY}}", &custom, "string:\"F#F#\"" },
        { 8, &custom, "int:8" },
        { 0.5, &custom, "double:0.5" },
        { true, &custom, "bool:true" },
        { juce::var(), &custom, "void:null" },
        { juce::JSON::parse (R"(["{{BPM}}"])"), &custom, "array:[\"{{BPM}}\"]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (substituted (c.value, *c.values), c.expected) << typed (c.value);

    // A prompt that looks like a number must stay text: the type follows from the token, not from
    // the characters filled in.
    Values digits;
    digits.prompt = "123";
    EXPECT_EQ (substituted ("{{PROMPT}}", digits), "string:\"123\"");
}

TEST (NativeNodeGraphPlaceholders, SubstitutionCopiesNestedValues)
{
    // An object is cloned even though nothing in it is filled, since a plain juce::var copy would
    // share it and let an edit of the result reach the graph's widget.
    const auto object = juce::JSON::parse (R"({"a":1})");
    const auto copy = NativeNodeGraph::substitutePlaceholders (object, {});
    copy.getDynamicObject()->setProperty ("a", 2);
    EXPECT_EQ (typed (object), "object:{\"a\": 1}");
}

TEST (NativeNodeGraphApiPrompt, OrvexPresetWithDefaultValues)
{
    const auto prompt = presetGraph (NativeNodeGraph::orvexGenerate).toApiPrompt ({});
    EXPECT_EQ (
        juce::JSON::toString (prompt, true),
        R"({"1": {"class_type": "DawMidiPromptNode", "inputs": {"prompt": "", "bars": 4, "bpm": 120.0, "root_key": "C", )"
        R"("scale_degrees": "1, 2, b3, 4, 5, b6, b7", "instrument_preset": "auto", "variation_strength": 0.0, )"
        R"("src_midi": "[]"}, "_meta": {"title": "DAW MIDI Prompt & Context"}}, )"
        R"("2": {"class_type": "DawOrvexSamplerNode", "inputs": {"gguf_model": "", "instrument_preset": "auto", )"
        R"("temperature": -1.0, "delta_threshold": 0.6, "snap_to_scale": false, "max_tokens": 0, )"
        R"("midi_spec": ["1", 0]}, "_meta": {"title": "Orvex Local Sampler"}}, )"
        R"("3": {"class_type": "DawNewMidiTrackOutput", "inputs": {"track_name_prefix": "AI MIDI", )"
        R"("midi_json": ["2", 0]}, "_meta": {"title": "Output to New MIDI Track"}}})");
    // The text alone cannot tell an int from an int64, since both print as 4.
    EXPECT_TRUE (prompt["1"]["inputs"]["bars"].isInt());
    EXPECT_TRUE (prompt["1"]["inputs"]["bpm"].isDouble());
}

TEST (NativeNodeGraphApiPrompt, LinksReplaceWidgetsInPlaceAndTheLastLinkWins)
{
    // Input midi_spec keeps its place between first and last although a link replaces "w", while
    // extra has no widget and is appended. Two links feed extra, and the later one, from slot 3 of
    // node 2, replaces the one from node 9. The link into node 77 finds no node and leaves no
    // trace.
    auto graph = loaded (R"({"nodes":[
        {"id":1,"classType":"A","title":"a","widgets":{"first":1,"midi_spec":"w","last":"{{BARS}}"}},
        {"id":2,"classType":"B","title":"b"}],
      "links":[
        {"fromNodeId":2,"fromOutputSlot":1,"toNodeId":1,"toInputName":"midi_spec"},
        {"fromNodeId":9,"fromOutputSlot":0,"toNodeId":1,"toInputName":"extra"},
        {"fromNodeId":2,"fromOutputSlot":3,"toNodeId":1,"toInputName":"extra"},
        {"fromNodeId":1,"fromOutputSlot":0,"toNodeId":77,"toInputName":"nowhere"}]})");
    EXPECT_EQ (juce::JSON::toString (graph.toApiPrompt ({}), true),
               R"({"1": {"class_type": "A", "inputs": {"first": 1, "midi_spec": ["2", 1], "last": 4, "extra": ["2", 3]}, )"
               R"("_meta": {"title": "a"}}, "2": {"class_type": "B", "inputs": {}, "_meta": {"title": "b"}}})");
}

TEST (NativeNodeGraphApiPrompt, EmptyGraphAndDuplicateIds)
{
    EXPECT_EQ (juce::JSON::toString (NativeNodeGraph().toApiPrompt ({}), true), "{}");

    // Prompt keys are node ids, so the second node 2 overwrites the first one's entry but inherits
    // its position ahead of node 3.
    const auto graph = loaded (R"({"nodes":[{"id":2,"classType":"First"},{"id":3,"classType":"Mid"},
                                            {"id":2,"classType":"Second"}]})");
    const auto prompt = graph.toApiPrompt ({});
    juce::StringArray keys;
    for (const auto& property : prompt.getDynamicObject()->getProperties())
        keys.add (property.name.toString() + "=" + property.value["class_type"].toString());
    EXPECT_EQ (keys, juce::StringArray ({ "2=Second", "3=Mid" }));
}

acestep::GenerationRequest distinctiveBase()
{
    // The sampler and model values differ from those in the ACE-Step preset, so a result shows
    // whether the widget or the base supplied it. The spaces around the prompt do the same for
    // trimming.
    acestep::GenerationRequest base;
    base.requestId = 17;
    base.taskType = 2;
    base.prompt = "  warm lofi keys  ";
    base.bpm = 92.0;
    base.audioDuration = 45.0;
    base.seed = 1234;
    base.loraPath = "/loras/mine.safetensors";
    base.loraScale = 0.5;
    base.keyScale = "D minor";
    base.inferenceSteps = 27;
    base.guidanceScale = 7.0;
    base.inferMethod = "sde";
    base.shift = 2.0;
    base.useAdg = true;
    base.cfgIntervalStart = 0.2;
    base.cfgIntervalEnd = 0.8;
    base.audioCoverStrength = 0.3;
    base.timesteps = { 0.9, 0.5 };
    base.modelCheckpoint = "base-model";
    base.textEncoderModel = "base-encoder";
    base.lmModelPath = "base-lm";
    return base;
}

TEST (NativeNodeGraphRequest, UntouchedAceStepPresetAppliesItsSamplerAndModelWidgets)
{
    const auto graph = presetGraph (NativeNodeGraph::aceStepAudio);
    const auto base = distinctiveBase();
    // The preset's prompt, BPM, duration, seed and LoRA widgets are placeholders. They are filled
    // from the base and read back, which leaves the values equal except that the prompt loses its
    // outer spaces. The empty timesteps widget overrides nothing, and fields without a widget,
    // such as keyScale, pass straight through.
    const auto r = graph.buildGenerationRequest (base);

    EXPECT_EQ (r.requestId, 17);
    EXPECT_EQ (r.taskType, 2);
    EXPECT_EQ (r.keyScale, "D minor");
    EXPECT_EQ (r.modelCheckpoint, "acestep-v15-xl-turbo");
    EXPECT_EQ (r.textEncoderModel, "Qwen3-Embedding-0.6B");
    EXPECT_EQ (r.lmModelPath, "acestep-5Hz-lm-4B");
    EXPECT_EQ (r.loraPath, "/loras/mine.safetensors");
    EXPECT_DOUBLE_EQ (r.loraScale, 0.5);
    EXPECT_EQ (r.prompt, "warm lofi keys");
    EXPECT_DOUBLE_EQ (r.bpm, 92.0);
    EXPECT_DOUBLE_EQ (r.audioDuration, 45.0);
    EXPECT_EQ (r.seed, 1234);
    EXPECT_EQ (r.inferenceSteps, 8);
    EXPECT_EQ (r.inferMethod, "ode");
    EXPECT_DOUBLE_EQ (r.shift, 3.0);
    EXPECT_DOUBLE_EQ (r.guidanceScale, 1.0);
    EXPECT_FALSE (r.useAdg);
    EXPECT_DOUBLE_EQ (r.cfgIntervalStart, 0.0);
    EXPECT_DOUBLE_EQ (r.cfgIntervalEnd, 1.0);
    EXPECT_DOUBLE_EQ (r.audioCoverStrength, 0.7);
    EXPECT_EQ (r.timesteps, base.timesteps);

    // Values that fail their conditions leave the base alone.
    auto odd = base;
    odd.prompt = "   ";
    odd.bpm = 300.0;
    odd.audioDuration = 3.0;
    odd.seed = -1;
    odd.loraPath = {};
    odd.loraScale = 0.0;
    const auto kept = graph.buildGenerationRequest (odd);
    EXPECT_EQ (kept.prompt, "   ");
    EXPECT_DOUBLE_EQ (kept.bpm, 300.0);
    EXPECT_DOUBLE_EQ (kept.audioDuration, 3.0);
    EXPECT_EQ (kept.seed, -1);
    EXPECT_EQ (kept.loraPath, "");
    EXPECT_DOUBLE_EQ (kept.loraScale, 0.0);
}

TEST (NativeNodeGraphRequest, WidgetOverrides)
{
    using Request = acestep::GenerationRequest;
    struct Case
    {
        const char* widget;
        juce::var value;
        std::function<juce::String (const Request&)> field;
        const char* expected; // the base value when the widget is ignored
    };
    // The inner lambda captures the member pointer by value, so it stays valid after the outer
    // call has returned.
    const auto text = [] (juce::String Request::*member) { return [member] (const Request& r) { return r.*member; }; };
    const auto number = [] (double Request::*member)
    { return [member] (const Request& r) { return juce::String (r.*member); }; };
    const auto steps = [] (const Request& r) { return juce::String (r.inferenceSteps); };
    const auto seed = [] (const Request& r) { return juce::String (r.seed); };
    const auto adg = [] (const Request& r) { return juce::String (r.useAdg ? "true" : "false"); };
    // Timesteps text that parses as a JSON array gives its elements. Other text is split at
    // commas, semicolons and spaces, empty pieces are skipped, and each piece is converted by
    // itself: "[0.7, oops" yields "[0.7" and "oops", both 0. An empty list leaves the base's 0.9
    // and 0.5.
    const auto timesteps = [] (const Request& r)
    {
        juce::StringArray list;
        for (auto t : r.timesteps)
            list.add (juce::String (t));
        return list.joinIntoString (",");
    };

    // Numbers out of range are mostly ignored, which keeps the base: cfg takes 15 but not 0.99 or
    // 20, steps 200 but not 0 or 201, denoise 1 but not 0. The ends of the CFG interval are
    // clamped instead, -0.5 to 0 and 3 to 1. Model names are trimmed and lose one .safetensors
    // ending, even when spelled .SafeTensors, while a LoRA path keeps it. Widget names match
    // regardless of case, as CFG and Steps show.
    const Case cases[] = {
        { "CFG", 4.5, number (&Request::guidanceScale), "4.5" },
        { "guidance_scale", "15", number (&Request::guidanceScale), "15" },
        { "cfg", 20, number (&Request::guidanceScale), "7" },
        { "cfg", 0.99, number (&Request::guidanceScale), "7" },
        { "steps", 0, steps, "27" },
        { "steps", 201, steps, "27" },
        { "inference_steps", 200, steps, "200" },
        { "Steps", "12", steps, "12" },
        { "steps", 1e20, steps, "27" },
        { "bpm", 39.9, number (&Request::bpm), "92" },
        { "bpm", 240, number (&Request::bpm), "240" },
        { "bpm", "{{BPM}} BPM", number (&Request::bpm), "92" }, // text reading 92.0 BPM converts to 92
        { "duration", 3.9, number (&Request::audioDuration), "45" },
        { "audio_duration", 4, number (&Request::audioDuration), "4" },
        { "cfg_interval_start", -0.5, number (&Request::cfgIntervalStart), "0" },
        { "cfg_interval_end", 3, number (&Request::cfgIntervalEnd), "1" },
        { "cfg_interval_end", "0.25", number (&Request::cfgIntervalEnd), "0.25" },
        { "ckpt_name", "xl-sft.SafeTensors", text (&Request::modelCheckpoint), "xl-sft" },
        { "model_checkpoint", "a.safetensors.b.safetensors", text (&Request::modelCheckpoint), "a.safetensors.b" },
        { "ckpt_name", "  ", text (&Request::modelCheckpoint), "base-model" },
        { "text_encoder_model", " enc ", text (&Request::textEncoderModel), "enc" },
        { "lm_model_path", "lm", text (&Request::lmModelPath), "lm" },
        { "lora_name", "", text (&Request::loraPath), "/loras/mine.safetensors" },
        { "lora_path", "/x.safetensors", text (&Request::loraPath), "/x.safetensors" },
        { "strength_model", 0, number (&Request::loraScale), "0.5" },
        { "lora_scale", "{{LORA_SCALE}}", number (&Request::loraScale), "0.5" },
        { "strength_model", 1.5, number (&Request::loraScale), "1.5" },
        { "text", " new prompt ", text (&Request::prompt), "new prompt" },
        { "lyrics", "[verse]", text (&Request::lyrics), "[verse]" },
        { "infer_method", "SDE", text (&Request::inferMethod), "sde" },
        { "infer_method", "euler", text (&Request::inferMethod), "sde" },
        { "infer_method", "ODE", text (&Request::inferMethod), "ode" },
        { "shift", 5.5, number (&Request::shift), "2" },
        { "shift", 1, number (&Request::shift), "1" },
        { "use_adg", false, adg, "false" },
        { "use_adg", "1", adg, "true" },
        { "denoise", 0, number (&Request::audioCoverStrength), "0.3" },
        { "audio_cover_strength", 1, number (&Request::audioCoverStrength), "1" },
        { "denoise", 1.01, number (&Request::audioCoverStrength), "0.3" },
        { "seed", "{{SEED}}", seed, "1234" },
        { "seed", 0, seed, "0" },
        { "seed", -5, seed, "1234" },
        { "seed", "9876543210", seed, "9876543210" },
        { "timesteps", "[0.8, 0.4, 0.1]", timesteps, "0.8,0.4,0.1" },
        { "timesteps", "0.8; 0.4 0.1", timesteps, "0.8,0.4,0.1" },
        { "timesteps", "0.8,,0.4 ; ;0.1", timesteps, "0.8,0.4,0.1" },
        { "timesteps", juce::JSON::parse ("[1, \"0.5\"]"), timesteps, "1,0.5" },
        { "timesteps", "[]", timesteps, "0.9,0.5" },
        { "timesteps", "", timesteps, "0.9,0.5" },
        { "timesteps", "[0.7, oops", timesteps, "0,0" },
        { "timesteps", "{\"a\":1}", timesteps, "0" },
        { "unknown_widget", 3, number (&Request::guidanceScale), "7" },
    };

    const auto base = distinctiveBase();
    for (const auto& c : cases)
    {
        // A new graph for each row keeps one widget's override from reaching the next.
        const auto request = graphWithWidgets ({ { c.widget, c.value } }).buildGenerationRequest (base);
        EXPECT_EQ (c.field (request), c.expected) << c.widget << " = " << typed (c.value);
    }
}

TEST (NativeNodeGraphRequest, LaterNodesWinButEmptyTextNeverClears)
{
    // Nodes are read in the order they were added. The third node's blank prompt and the second
    // node's cfg of 99 both fail their checks, so what stays is the value from an earlier node, a
    // cfg of 3, and not the base's 7.
    auto graph = graphWithWidgets ({ { "prompt", "first" }, { "cfg", 3 } });
    graph.addNode (acestep::makeNodeSchema ("B", "", "", {}, {}, { { "prompt", "second" }, { "cfg", 99 } }), 0, 0);
    graph.addNode (acestep::makeNodeSchema ("C", "", "", {}, {}, { { "prompt", " " } }), 0, 0);

    const auto request = graph.buildGenerationRequest (distinctiveBase());
    EXPECT_EQ (request.prompt, "second");
    EXPECT_DOUBLE_EQ (request.guidanceScale, 3.0);
}

TEST (NativeNodeGraphRequest, AudioPlaceholdersNameOnlyExistingFiles)
{
    tolvan::test::TempFolder temp;
    const auto file = temp.file ("src.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    const auto graph = graphWithWidgets ({ { "prompt", "src={{SRC_AUDIO}} ref={{REF_AUDIO}}" } });
    struct Case
    {
        juce::File source;
        juce::File reference;
        juce::String expected;
    };
    // A path is filled in when it names an existing file. The folder, the missing file and the
    // empty juce::File each give empty text, and one path being unusable does not affect the
    // other.
    const Case cases[] = {
        { file, file, "src=" + file.getFullPathName() + " ref=" + file.getFullPathName() },
        { temp.path(), temp.file ("missing.wav"), "src= ref=" },
        { juce::File(), file, "src= ref=" + file.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        auto base = distinctiveBase();
        base.srcAudioPath = c.source;
        base.referenceAudioPath = c.reference;
        const auto request = graph.buildGenerationRequest (base);
        EXPECT_EQ (request.prompt, c.expected);
        EXPECT_EQ (request.srcAudioPath, c.source); // the path field itself is never touched
    }
}

TEST (NativeNodeGraphRequest, GraphIsNotChanged)
{
    // A const graph is not proof enough: constness does not extend to nested objects that a
    // juce::var points to. The JSON is therefore compared after both calls, whose results are not
    // needed.
    const auto graph = presetGraph (NativeNodeGraph::aceStepAudio);
    const auto before = jsonOf (graph);
    graph.buildGenerationRequest (distinctiveBase());
    graph.toApiPrompt ({});
    EXPECT_EQ (jsonOf (graph), before);
}
} // namespace
