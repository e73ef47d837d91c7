/*
 * Turns the widget values of a node graph into finished data, either an API-form JSON object or a
 * generation request. Both paths send values through substitutePlaceholders, which fills tokens
 * from a PlaceholderValues set. toApiPrompt hands that step to apiFormInputs as a callback and
 * wraps each node's inputs in an entry. buildGenerationRequest takes the token values from a base
 * request, then lets applyWidget lay each recognised widget over a copy of it. The graph itself is
 * only read.
 */
#include "ai/NativeNodeGraph.h"

#include "ai/NodeGraphApiForm.h"
#include "ai/NodeGraphValueReading.h"
#include "base/BoundedJson.h"

#include <cstdio>

namespace
{
using acestep::nodegraph::toInt64Saturated;
using acestep::nodegraph::toIntSaturated;

// Formats with a fixed number of decimals: 120 with 1 gives "120.0".
juce::String fixed (double value, int decimals)
{
    // The largest double has 309 digits before the point; with sign, point, two decimals and
    // terminator that is 314 characters, so 400 leaves room.
    char buffer[400];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    return buffer;
}

// A typed number for a widget that holds a numeric token alone, else a void var.
juce::var typedTokenValue (const juce::String& trimmed, const NativeNodeGraph::PlaceholderValues& v)
{
    // The whole trimmed text must equal the token, case included. "{{BPM}}" alone becomes a
    // number, while "at {{BPM}} bpm" gets text such as "at 120.0 bpm".
    if (trimmed == "{{BPM}}")
        return v.bpm;
    if (trimmed == "{{DURATION}}")
        return v.duration;
    if (trimmed == "{{SEED}}")
        return static_cast<juce::int64> (v.seed);
    if (trimmed == "{{LORA_SCALE}}")
        return v.loraScale;
    if (trimmed == "{{BARS}}")
        return v.bars;
    if (trimmed == "{{VARIATION_STRENGTH}}")
        return v.variationStrength;
    // Void sends the caller on to text replacement, which also serves lone text tokens such as
    // {{PROMPT}}.
    return {};
}

// Keeps one number per element; an element that is text without a number becomes 0.
juce::Array<double> numbersOf (const juce::Array<juce::var>& array)
{
    juce::Array<double> numbers;
    for (const auto& element : array)
        numbers.add (static_cast<double> (element));
    return numbers;
}

// Takes a real array, text holding a JSON array, or a plain separated list. An empty result means
// that no timesteps were given.
juce::Array<double> readTimesteps (const juce::var& value)
{
    if (const auto* array = value.getArray())
        return numbersOf (*array);

    const auto text = value.toString().trim();
    if (text.isEmpty())
        return {};

    if (text.startsWith ("["))
    {
        juce::String error;
        const auto parsed = tolvan::parseBoundedJson (text, error);
        if (const auto* array = parsed.getArray())
            return numbersOf (*array);
    }

    // "1.0, 0.5;0.25" splits into "1.0", "", "0.5" and "0.25". The empty piece between comma and
    // space is dropped, leaving three numbers.
    juce::StringArray pieces;
    pieces.addTokens (text, ",; ", {});

    juce::Array<double> numbers;
    for (const auto& piece : pieces)
        if (piece.trim().isNotEmpty())
            numbers.add (piece.getDoubleValue());
    return numbers;
}

// An empty File has an empty path, so the audio token of a missing file is filled with empty text.
juce::File existingFileOrNone (const juce::File& file)
{
    return file.existsAsFile() ? file : juce::File();
}

bool isOneOf (const juce::String& key, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (key == name)
            return true;
    return false;
}

// Expects a lower-case key and ignores unknown ones. For most keys, an empty or out-of-range value
// leaves the request's field as it was instead of raising an error; use_adg and the two interval
// bounds are set whatever the value.
void applyWidget (acestep::GenerationRequest& request,
                  const juce::String& key,
                  const juce::var& value)
{
    const auto text = value.toString().trim();
    // Text converts by its leading number, so "128 bpm" reads as 128. Text without one reads as 0,
    // which the range checks below mostly reject.
    const auto number = static_cast<double> (value);

    if (isOneOf (key, { "ckpt_name", "model_checkpoint" }))
    {
        if (text.isNotEmpty())
        {
            // Drops the file extension whatever its case: "base.SafeTensors" is stored as "base".
            const auto suffix = text.lastIndexOfIgnoreCase (".safetensors");
            request.modelCheckpoint = suffix >= 0 ? text.substring (0, suffix) : text;
        }
    }
    else if (isOneOf (key, { "clip_name1", "text_encoder_model" }))
    {
        if (text.isNotEmpty())
            request.textEncoderModel = text;
    }
    else if (isOneOf (key, { "clip_name2", "lm_model_path" }))
    {
        if (text.isNotEmpty())
            request.lmModelPath = text;
    }
    else if (isOneOf (key, { "lora_name", "lora_path" }))
    {
        if (text.isNotEmpty())
            request.loraPath = text;
    }
    else if (isOneOf (key, { "strength_model", "lora_scale" }))
    {
        if (number > 0.0)
            request.loraScale = number;
    }
    else if (isOneOf (key, { "prompt", "text" }))
    {
        if (text.isNotEmpty())
            request.prompt = text;
    }
    else if (key == "lyrics")
    {
        if (text.isNotEmpty())
            request.lyrics = text;
    }
    else if (key == "bpm")
    {
        // Both ends count: 240 is taken, 241 keeps the earlier tempo.
        if (number >= 40.0 && number <= 240.0)
            request.bpm = number;
    }
    else if (isOneOf (key, { "duration", "audio_duration" }))
    {
        if (number >= 4.0)
            request.audioDuration = number;
    }
    else if (isOneOf (key, { "steps", "inference_steps" }))
    {
        const auto steps = toIntSaturated (value);
        if (steps >= 1 && steps <= 200)
            request.inferenceSteps = steps;
    }
    else if (isOneOf (key, { "cfg", "guidance_scale" }))
    {
        if (number >= 1.0 && number <= 15.0)
            request.guidanceScale = number;
    }
    else if (key == "infer_method")
    {
        // Stored in lower case, so "ODE" becomes "ode"; other words are ignored.
        if (text.equalsIgnoreCase ("ode") || text.equalsIgnoreCase ("sde"))
            request.inferMethod = text.toLowerCase();
    }
    else if (key == "shift")
    {
        if (number >= 1.0 && number <= 5.0)
            request.shift = number;
    }
    else if (key == "use_adg")
    {
        // Has no "leave as is" case: text counts as true for "true", "yes" or a non-zero whole
        // number, and other text turns the option off.
        request.useAdg = static_cast<bool> (value);
    }
    else if (key == "cfg_interval_start")
    {
        // Clamped, not rejected: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        request.cfgIntervalStart = juce::jlimit (0.0, 1.0, number);
    }
    else if (key == "cfg_interval_end")
    {
        request.cfgIntervalEnd = juce::jlimit (0.0, 1.0, number);
    }
    else if (key == "timesteps")
    {
        const auto timesteps = readTimesteps (value);
        if (! timesteps.isEmpty())
            request.timesteps = timesteps;
    }
    else if (isOneOf (key, { "denoise", "audio_cover_strength" }))
    {
        // Zero is refused here, so a widget holding 0 keeps the earlier strength.
        if (number > 0.0 && number <= 1.0)
            request.audioCoverStrength = number;
    }
    else if (key == "seed")
    {
        // Zero is a valid seed; a negative one such as -1 keeps the seed already in the request.
        const auto seed = toInt64Saturated (value);
        if (seed >= 0)
            request.seed = seed;
    }
}
} // namespace

// The inspector makes one button per entry, in this order.
juce::StringArray NativeNodeGraph::placeholderTokens()
{
    return { "{{PROMPT}}",    "{{BPM}}",        "{{DURATION}}",      "{{SEED}}",
             "{{SRC_AUDIO}}", "{{REF_AUDIO}}",  "{{LORA_PATH}}",     "{{LORA_SCALE}}",
             "{{BARS}}",      "{{ROOT_KEY}}",   "{{SCALE_DEGREES}}", "{{VARIATION_STRENGTH}}",
             "{{SRC_MIDI}}",  "{{SAM_PROMPT}}" };
}

juce::var NativeNodeGraph::substitutePlaceholders (const juce::var& value, const PlaceholderValues& v)
{
    // Values that are not strings hold no tokens. They are cloned so that the result shares no
    // nested array or object with the graph.
    if (! value.isString())
        return value.clone();

    // Trimming serves only the lone-token test; mixed text keeps its outer spaces.
    const auto original = value.toString();
    if (auto typed = typedTokenValue (original.trim(), v); ! typed.isVoid())
        return typed;

    // One pass per token, in a fixed order: a value that itself holds a later token gets that token filled too.
    return original.replace ("{{PROMPT}}", v.prompt)
        .replace ("{{BPM}}", fixed (v.bpm, 1))
        .replace ("{{DURATION}}", fixed (v.duration, 2))
        .replace ("{{SEED}}", juce::String (static_cast<juce::int64> (v.seed)))
        .replace ("{{SRC_AUDIO}}", v.srcAudio)
        .replace ("{{REF_AUDIO}}", v.refAudio)
        .replace ("{{LORA_PATH}}", v.loraPath)
        .replace ("{{LORA_SCALE}}", fixed (v.loraScale, 2))
        .replace ("{{BARS}}", juce::String (v.bars))
        .replace ("{{ROOT_KEY}}", v.rootKey)
        .replace ("{{SCALE_DEGREES}}", v.scaleDegrees)
        .replace ("{{INSTRUMENT_PRESET}}", v.instrumentPreset)
        .replace ("{{VARIATION_STRENGTH}}", fixed (v.variationStrength, 2))
        .replace ("{{SRC_MIDI}}", v.srcMidi)
        .replace ("{{SAM_PROMPT}}", v.samPrompt);
}

juce::var NativeNodeGraph::toApiPrompt (const PlaceholderValues& values) const
{
    // The raw objects here are reference counted and owned once a juce::var wraps them; this one
    // is wrapped at the return.
    auto* prompt = new juce::DynamicObject();

    for (const auto& node : nodes)
    {
        const auto inputs = acestep::nodegraph::apiFormInputs (*this, node, [&values] (const juce::var& value)
                                                               { return substitutePlaceholders (value, values); });

        auto* meta = new juce::DynamicObject();
        meta->setProperty ("title", node.title);

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("class_type", node.classType);
        entry->setProperty ("inputs", inputs);
        entry->setProperty ("_meta", juce::var (meta));
        // The id as text is the key, as in "3": { "class_type", "inputs", "_meta" }. Ids must be
        // unique, since a repeated one would replace the earlier entry.
        prompt->setProperty (juce::String (node.id), juce::var (entry));
    }

    return juce::var (prompt);
}

acestep::GenerationRequest NativeNodeGraph::buildGenerationRequest (const acestep::GenerationRequest& base) const
{
    // Tokens are filled from the base request, not from the one being built, so a bpm widget does
    // not change what {{BPM}} means in a later widget. Fields not set here keep their
    // PlaceholderValues defaults.
    PlaceholderValues values;
    values.prompt = base.prompt;
    values.bpm = base.bpm;
    values.duration = base.audioDuration;
    values.seed = base.seed;
    values.srcAudio = existingFileOrNone (base.srcAudioPath).getFullPathName();
    values.refAudio = existingFileOrNone (base.referenceAudioPath).getFullPathName();
    values.loraPath = base.loraPath;
    values.loraScale = base.loraScale;

    auto request = base;

    // Nodes and widgets apply in list order and the last accepted value wins: bpm 100 then 130
    // gives 130, but 100 then 300 stays at 100. Names are lower-cased because applyWidget compares
    // exactly.
    for (const auto& node : nodes)
        for (const auto& widget : node.widgets)
            applyWidget (request,
                         widget.name.toString().toLowerCase(),
                         substitutePlaceholders (widget.value, values));

    return request;
}
