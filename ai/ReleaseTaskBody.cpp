/*
 * Prepares a generation request and turns it into the JSON body of a release task. applyModelRules
 * works on a copy: it settles the model first, then fits the sampler values to it, with less of
 * this fitting under manual sampling. buildReleaseTaskBody does not call it and sends the model
 * and sampler values as they stand, so the rules have to be applied beforehand to take effect. The
 * log line is built from the same kind of request and shares the tempo rounding with the body.
 */
#include "ai/ReleaseTaskBody.h"

#include <cmath>

namespace acestep
{
namespace
{
bool containsIgnoringCase (const juce::String& text, const char* part)
{
    return text.containsIgnoreCase (part);
}

void applyQualitySampler (GenerationRequest& r)
{
    r.inferenceSteps = 50;
    r.guidanceScale = 7.0;
    r.shift = 3.0;
    r.cfgIntervalStart = 0.0;
    r.cfgIntervalEnd = 1.0;
}

// Replaces just the values out of range and keeps the rest: 8 steps become 50 but 20 stay,
// guidance 1.0 becomes 7.0, and a shift of exactly 1.0 or 5.0 is kept.
void raiseLowQualitySettings (GenerationRequest& r)
{
    if (r.inferenceSteps <= 12)
        r.inferenceSteps = 50;
    if (r.guidanceScale <= 1.05)
        r.guidanceScale = 7.0;
    if (r.shift < 1.0 || r.shift > 5.0)
        r.shift = 3.0;
}

int roundedBpm (double bpm)
{
    return (int) std::round (bpm);
}

juce::String legoTrackName (const GenerationRequest& r)
{
    const auto name = r.trackName.trim().toLowerCase();
    return name.isEmpty() ? juce::String ("guitar") : name;
}
} // namespace

juce::String taskTypeName (int taskType)
{
    switch (taskType)
    {
        case 2: return "cover";
        case 3: return "repaint";
        case 4: return "extend";
        case 5: return "lego";
        default: return "text2music";
    }
}

juce::String normaliseModelName (const juce::String& model)
{
    if (model == "acestep-v15-xl-sft-bf16")
        return "acestep-v15-xl-sft";
    if (model == "acestep-v15-xl-base-bf16")
        return "acestep-v15-xl-base";
    if (model.isEmpty())
        return "acestep-v15-xl-turbo";
    return model;
}

double snapToRepaintGrid (double seconds)
{
    // Rounds to the nearest 0.04 s: 1.03 / 0.04 = 25.75 goes to 26 steps, or 1.04 s. Negative
    // input and NaN both fail the comparison below and give 0.
    const double snapped = std::round (seconds / 0.04) * 0.04;
    return snapped > 0.0 ? snapped : 0.0;
}

GenerationRequest applyModelRules (GenerationRequest r)
{
    auto model = normaliseModelName (r.modelCheckpoint);
    const bool manual = r.manualSampling;

    if (r.taskType == 5)
    {
        // Lego needs a base model, and the size is kept: acestep-v15-xl-turbo becomes
        // acestep-v15-xl-base, acestep-v15-turbo becomes acestep-v15-base. The name then contains
        // "base" in every case, so the turbo swap below cannot change it.
        if (! containsIgnoringCase (model, "base"))
            model = containsIgnoringCase (model, "-xl-") ? "acestep-v15-xl-base" : "acestep-v15-base";
        if (! manual)
        {
            raiseLowQualitySettings (r);
            r.cfgIntervalStart = 0.0;
            r.cfgIntervalEnd = 1.0;
        }
    }

    // Text generation stays on turbo even when quality is preferred; cover and repaint move to
    // sft, extend to base.
    if (r.preferQualityModel && (model == "acestep-v15-xl-turbo" || model == "acestep-v15-turbo"))
    {
        const bool small = model == "acestep-v15-turbo";
        bool swapped = true;
        if (r.taskType == 2 || r.taskType == 3)
            model = small ? "acestep-v15-sft" : "acestep-v15-xl-sft";
        else if (r.taskType == 4)
            model = small ? "acestep-v15-base" : "acestep-v15-xl-base";
        else
            swapped = false;
        // Overwrites the whole sampler set, unlike raiseLowQualitySettings, which then finds
        // nothing left to change.
        if (swapped && ! manual)
            applyQualitySampler (r);
    }

    // Tests the name after both swaps, so a request moved off turbo gets the settings of its new
    // model.
    if (containsIgnoringCase (model, "turbo"))
    {
        if (! manual)
        {
            r.inferenceSteps = 8;
            r.guidanceScale = 1.0;
            r.shift = 3.0;
        }
    }
    else
    {
        if (! manual)
            raiseLowQualitySettings (r);
        else if (r.guidanceScale <= 1.05)
            r.guidanceScale = 7.0;
        // Written as a negation so that NaN is caught along with empty and reversed intervals: 0.8
        // to 0.2 becomes 0 to 1.
        if (! (r.cfgIntervalStart < r.cfgIntervalEnd))
        {
            r.cfgIntervalStart = 0.0;
            r.cfgIntervalEnd = 1.0;
        }
    }

    r.modelCheckpoint = model;
    return r;
}

juce::String beatsPerBarText (const juce::String& timeSignature)
{
    // Keeps the part before the slash: "6/8" gives "6", "3" stays "3", and blank text or "/4"
    // gives "4".
    auto text = timeSignature.trim();
    if (text.containsChar ('/'))
        text = text.upToFirstOccurrenceOf ("/", false, false).trim();
    return text.isEmpty() ? juce::String ("4") : text;
}

juce::var buildReleaseTaskBody (const GenerationRequest& r, int64_t seed, const juce::String& sourcePath,
                                const juce::String& referencePath)
{
    auto* body = new juce::DynamicObject();
    // The var owns the object by reference counting, so the raw pointer stays valid until the
    // return.
    const juce::var result (body);
    const bool lego = r.taskType == 5;
    const bool planner = ! r.lmOff && ! lego;

    body->setProperty ("task_type", taskTypeName (r.taskType));
    body->setProperty ("prompt", r.prompt);
    body->setProperty ("lyrics", r.lyrics);
    body->setProperty ("bpm", roundedBpm (r.bpm));
    body->setProperty ("key_scale", r.keyScale);
    body->setProperty ("time_signature", beatsPerBarText (r.timeSignature));
    body->setProperty ("audio_duration", r.audioDuration);
    body->setProperty ("inference_steps", r.inferenceSteps);
    body->setProperty ("guidance_scale", r.guidanceScale);
    body->setProperty ("infer_method", r.inferMethod.isEmpty() ? juce::String ("ode") : r.inferMethod);
    body->setProperty ("shift", r.shift);
    body->setProperty ("use_adg", r.useAdg);
    body->setProperty ("cfg_interval_start", r.cfgIntervalStart);
    body->setProperty ("cfg_interval_end", r.cfgIntervalEnd);
    if (! r.timesteps.isEmpty())
    {
        juce::Array<juce::var> steps;
        for (auto t : r.timesteps)
            steps.add (t);
        body->setProperty ("timesteps", steps);
    }
    body->setProperty ("audio_format", "wav");
    body->setProperty ("use_random_seed", false);
    // The cast picks var's 64-bit constructor; int64_t is a different type from juce::int64 on
    // some platforms, where the call would be ambiguous.
    body->setProperty ("seed", (juce::int64) seed);
    body->setProperty ("model", r.modelCheckpoint);
    body->setProperty ("model_checkpoint", r.modelCheckpoint);
    if (r.vaeCheckpoint.trim().isNotEmpty())
        body->setProperty ("vae_checkpoint", r.vaeCheckpoint.trim().toLowerCase());
    body->setProperty ("text_encoder_model", r.textEncoderModel);
    body->setProperty ("thinking", planner);
    body->setProperty ("use_cot_metas", planner);
    body->setProperty ("use_cot_caption", planner);
    body->setProperty ("use_cot_language", planner);
    body->setProperty ("use_format", false);
    if (! r.lmOff && r.lmModelPath.isNotEmpty())
        body->setProperty ("lm_model_path", r.lmModelPath);
    body->setProperty ("offload_to_cpu", r.offloadToCpu);
    if (r.loraPath.isNotEmpty())
    {
        body->setProperty ("lora_path", r.loraPath);
        body->setProperty ("lora_scale", r.loraScale);
    }
    if (sourcePath.isNotEmpty())
        body->setProperty ("src_audio_path", sourcePath);
    if (referencePath.isNotEmpty())
        body->setProperty ("reference_audio_path", referencePath);

    if (r.taskType == 2)
        body->setProperty ("audio_cover_strength", r.audioCoverStrength);
    if (r.taskType == 3)
    {
        body->setProperty ("repainting_start", snapToRepaintGrid (r.repaintingStart));
        body->setProperty ("repainting_end", snapToRepaintGrid (r.repaintingEnd));
    }
    if (lego)
    {
        const auto stem = legoTrackName (r);
        const auto instruction = r.instruction.trim();
        body->setProperty ("track_name", stem);
        body->setProperty ("instruction", instruction.isNotEmpty()
                                              ? instruction
                                              : "Generate the " + stem.toUpperCase() + " track based on the audio context:");
        // Set directly, because snapToRepaintGrid would turn the -1.0 into 0.
        body->setProperty ("repainting_start", 0.0);
        body->setProperty ("repainting_end", -1.0);
    }
    return result;
}

juce::String releaseTaskLogLine (const GenerationRequest& r, int64_t seed)
{
    // Guidance and shift are rounded for display, to one and two decimals; the body carries them
    // unrounded.
    return "POST /release_task [" + taskTypeName (r.taskType) + " | model=" + r.modelCheckpoint
           + " | vae=" + (r.vaeCheckpoint.isEmpty() ? juce::String ("default") : r.vaeCheckpoint)
           + " | bpm=" + juce::String (roundedBpm (r.bpm)) + " | LM=" + (r.lmOff ? "OFF (BPM locked)" : "ON") + " | "
           + r.inferMethod + " steps=" + juce::String (r.inferenceSteps) + " cfg=" + juce::String (r.guidanceScale, 1)
           + " shift=" + juce::String (r.shift, 2) + "] seed=" + juce::String ((juce::int64) seed);
}
} // namespace acestep
