/*
 * Turns each preset graph into an API prompt with its placeholders filled and compares the result
 * with a golden JSON document. The prompt is compared twice: as the var that toApiPrompt returns,
 * and after a trip through JSON text. The comparison walks both trees together and checks kinds,
 * key order and values, so changing a preset's widgets, titles or links means changing its golden
 * text as well.
 */
#include "ai/NativeNodeGraph.h"
#include "tests/ai/NodeGraphTestHelpers.h"

#include <gtest/gtest.h>

using namespace nodegraphtest;

namespace
{
// Every placeholder with a value unlike its default, a seed beyond 32 bits included.
NativeNodeGraph::PlaceholderValues everyPlaceholderFilled()
{
    NativeNodeGraph::PlaceholderValues v;
    v.prompt = "dark synthwave";
    v.bpm = 97.5;
    v.duration = 42.25;
    v.seed = 9876543210LL;
    v.srcAudio = "/tmp/handoff/src.wav";
    v.refAudio = "/tmp/handoff/ref.wav";
    v.loraPath = "/loras/neon.safetensors";
    v.loraScale = 0.75;
    v.bars = 8;
    v.rootKey = "F#";
    v.scaleDegrees = "1, 3, 5";
    v.instrumentPreset = "strings";
    v.variationStrength = 0.35;
    v.srcMidi = R"([{"pitch":60}])";
    v.samPrompt = "lead vocals";
    return v;
}

// The two integer kinds count as one, because the same number can arrive as either: a substituted
// seed is an int64, while JSON text yields an int for a number that fits.
bool isInteger (const juce::var& v)
{
    return v.isInt() || v.isInt64();
}

// Values and kinds compared, not text: integers stay integers, reals reals, and keys keep their order.
void expectSameValue (const juce::var& expected, const juce::var& actual, const std::string& path)
{
    // Arrays must be tested before objects, since juce::var reports an array as an object too. A
    // failed ASSERT leaves just this level of the recursion, so siblings are still compared. The
    // path grows on the way down, as in prompt/3/inputs/model[0], to show where a difference lies.
    if (expected.isArray())
    {
        ASSERT_TRUE (actual.isArray()) << path;
        ASSERT_EQ (actual.size(), expected.size()) << path;
        for (int i = 0; i < expected.size(); ++i)
            expectSameValue (expected[i], actual[i], path + "[" + std::to_string (i) + "]");
    }
    else if (expected.isObject())
    {
        // isObject would accept an array here, so the pointer is tested instead.
        ASSERT_NE (actual.getDynamicObject(), nullptr) << path;
        const auto& want = expected.getDynamicObject()->getProperties();
        const auto& got = actual.getDynamicObject()->getProperties();
        ASSERT_EQ (got.size(), want.size()) << path;
        for (int i = 0; i < want.size(); ++i)
        {
            // Names are matched by position, which is how a changed key order fails.
            const auto name = want.getName (i);
            ASSERT_EQ (got.getName (i), name) << path;
            expectSameValue (want.getValueAt (i), got.getValueAt (i), path + "/" + name.toString().toStdString());
        }
    }
    else if (isInteger (expected))
    {
        ASSERT_TRUE (isInteger (actual)) << path << " is " << typed (actual);
        EXPECT_EQ (static_cast<juce::int64> (actual), static_cast<juce::int64> (expected)) << path;
    }
    else if (expected.isDouble())
    {
        ASSERT_TRUE (actual.isDouble()) << path << " is " << typed (actual);
        EXPECT_DOUBLE_EQ (static_cast<double> (actual), static_cast<double> (expected)) << path;
    }
    else if (expected.isBool())
    {
        ASSERT_TRUE (actual.isBool()) << path;
        EXPECT_EQ (static_cast<bool> (actual), static_cast<bool> (expected)) << path;
    }
    else
    {
        // Whatever is left must be a string; a null in a golden document would land here too and
        // fail against a null.
        ASSERT_TRUE (actual.isString()) << path << " is " << typed (actual);
        EXPECT_EQ (actual.toString(), expected.toString()) << path;
    }
}

// The golden text is a string literal, so the pointer stays valid in the copies that GoogleTest
// keeps of a case.
struct GoldenCase
{
    int preset;
    const char* golden;
};

// The json delimiter is needed because titles such as "Dual CLIP (0.6B + 4B)" have a bracket right
// before the closing quote, which would end a plain raw string. Reals are written with a decimal
// point: a shift of 3 instead of 3.0 would parse as an integer and fail on its kind. A linked
// input is an array of the source node's id as text and its output slot as a number, so ["3", 1]
// reads output 1 of node 3.
const GoldenCase goldenPrompts[] = {
    { NativeNodeGraph::aceStepAudio, R"json({
      "1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "acestep-v15-xl-turbo"},
            "_meta": {"title": "ACE-Step XL Model"}},
      "2": {"class_type": "DualCLIPLoader",
            "inputs": {"clip_name1": "Qwen3-Embedding-0.6B", "clip_name2": "acestep-5Hz-lm-4B", "type": "acestep"},
            "_meta": {"title": "Dual CLIP (0.6B + 4B)"}},
      "3": {"class_type": "LoraLoader",
            "inputs": {"lora_name": "/loras/neon.safetensors", "strength_model": 0.75, "strength_clip": 0.75,
                       "model": ["1", 0], "clip": ["2", 0]},
            "_meta": {"title": "Track LoRA Adapter"}},
      "4": {"class_type": "AceStepTextEncode",
            "inputs": {"prompt": "dark synthwave", "bpm": 97.5, "duration": 42.25, "clip": ["3", 1]},
            "_meta": {"title": "DAW Prompt & Tempo"}},
      "5": {"class_type": "LoadAudio",
            "inputs": {"audio": "/tmp/handoff/src.wav", "reference_audio": "/tmp/handoff/ref.wav"},
            "_meta": {"title": "Mix / Track Context"}},
      "6": {"class_type": "DawAceStepSamplerNode",
            "inputs": {"seed": 9876543210, "steps": 8, "infer_method": "ode", "shift": 3.0, "cfg": 1.0,
                       "use_adg": false, "cfg_interval_start": 0.0, "cfg_interval_end": 1.0, "denoise": 0.7,
                       "timesteps": "", "model": ["3", 0], "positive": ["4", 0], "latent_audio": ["5", 0]},
            "_meta": {"title": "DAW ACE-Step Sampler (v1)"}},
      "7": {"class_type": "SaveAudio",
            "inputs": {"filename_prefix": "acestep_daw_out", "audio": ["6", 0], "vae": ["1", 1]},
            "_meta": {"title": "Output to DAW Track"}}})json" },
    { NativeNodeGraph::orvexGenerate, R"json({
      "1": {"class_type": "DawMidiPromptNode",
            "inputs": {"prompt": "dark synthwave", "bars": 8, "bpm": 97.5, "root_key": "F#", "scale_degrees": "1, 3, 5",
                       "instrument_preset": "strings", "variation_strength": 0.35, "src_midi": "[{\"pitch\":60}]"},
            "_meta": {"title": "DAW MIDI Prompt & Context"}},
      "2": {"class_type": "DawOrvexSamplerNode",
            "inputs": {"gguf_model": "", "instrument_preset": "auto", "temperature": -1.0, "delta_threshold": 0.6,
                       "snap_to_scale": false, "max_tokens": 0, "midi_spec": ["1", 0]},
            "_meta": {"title": "Orvex Local Sampler"}},
      "3": {"class_type": "DawNewMidiTrackOutput", "inputs": {"track_name_prefix": "AI MIDI", "midi_json": ["2", 0]},
            "_meta": {"title": "Output to New MIDI Track"}}})json" },
    { NativeNodeGraph::samAudioSeparate, R"json({
      "1": {"class_type": "LoadAudio", "inputs": {"audio": "/tmp/handoff/src.wav"}, "_meta": {"title": "Source Clip (48kHz)"}},
      "2": {"class_type": "DawSamAudioNode",
            "inputs": {"prompt": "lead vocals", "output_mode": "both", "spans_json": "[]", "model_size": "base",
                       "lite_mode": true, "audio": ["1", 0]},
            "_meta": {"title": "SAM Audio Separator"}},
      "3": {"class_type": "SaveAudio", "inputs": {"filename_prefix": "sam_target", "audio": ["2", 0]},
            "_meta": {"title": "Target Stem Track"}},
      "4": {"class_type": "SaveAudio", "inputs": {"filename_prefix": "sam_residual", "audio": ["2", 1]},
            "_meta": {"title": "Residual Stem Track"}}})json" },
};

class GoldenApiPrompt : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (GoldenApiPrompt, EveryPlaceholderFilledWithItsTypedValue)
{
    const auto golden = juce::JSON::parse (GetParam().golden);
    // JSON::parse gives a void var for malformed text, so a typing error in a golden document
    // stops the test here instead of looking like a difference in the prompt.
    ASSERT_TRUE (golden.isObject());

    const auto prompt = presetGraph (GetParam().preset).toApiPrompt (everyPlaceholderFilled());
    expectSameValue (golden, prompt, "prompt");

    // What the bridge posts is the prompt as JSON text: it must read back to the same values.
    expectSameValue (golden, juce::JSON::parse (juce::JSON::toString (prompt)), "text");
}

// The preset key becomes the suffix of the test name. GoogleTest accepts letters, digits and
// underscores there and needs unique names, so two cases with the same preset would clash.
INSTANTIATE_TEST_SUITE_P (AllPresets,
                          GoldenApiPrompt,
                          ::testing::ValuesIn (goldenPrompts),
                          [] (const auto& info) { return NativeNodeGraph::presetKey (info.param.preset).toStdString(); });
} // namespace
