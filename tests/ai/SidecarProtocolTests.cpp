/*
 * Pins how a request becomes a /release_task body and how the sidecar's replies are read back,
 * with strings and structs built here and no sidecar running. A GenerationRequest passes through
 * applyModelRules first, and its result goes to buildReleaseTaskBody or releaseTaskLogLine. The
 * read functions take raw reply text and must answer malformed input with a fallback, an empty
 * optional or a message. The last test fixes which addresses pass as loopback.
 */
#include "ai/ReleaseTaskBody.h"
#include "ai/SidecarAddress.h"
#include "ai/SidecarReplies.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace acestep;

TEST (ModelRules, SettleModelAndSamplerAsTheExamplesShow)
{
    // The first four fields go into the request; sent, steps, guidance and shift are what must
    // come out.
    struct Case
    {
        int task;
        const char* model;
        bool quality, manual;
        const char* sent;
        int steps;
        double guidance, shift;
    };
    // An empty model becomes the xl turbo. The quality flag moves task 2 from turbo to sft, so 8
    // steps at guidance 1.0 become 50 at 7.0, but leaves task 0 on its turbo. Task 5 goes to base
    // even without the flag, and the "xl" part of the name survives the change.
    const Case cases[] = {
        { 0, "", false, false, "acestep-v15-xl-turbo", 8, 1.0, 3.0 },
        { 0, "acestep-v15-xl-sft", false, false, "acestep-v15-xl-sft", 50, 7.0, 3.0 },
        { 2, "acestep-v15-turbo", true, false, "acestep-v15-sft", 50, 7.0, 3.0 },
        { 4, "acestep-v15-xl-turbo", true, false, "acestep-v15-xl-base", 50, 7.0, 3.0 },
        { 5, "acestep-v15-xl-sft-bf16", false, false, "acestep-v15-xl-base", 50, 7.0, 3.0 },
        { 5, "acestep-v15-turbo", false, false, "acestep-v15-base", 50, 7.0, 3.0 },
        { 0, "acestep-v15-xl-turbo", true, false, "acestep-v15-xl-turbo", 8, 1.0, 3.0 },
    };
    for (const auto& c : cases)
    {
        GenerationRequest r;
        r.taskType = c.task;
        r.modelCheckpoint = c.model;
        r.preferQualityModel = c.quality;
        const auto settled = applyModelRules (r);
        EXPECT_EQ (settled.modelCheckpoint, c.sent) << c.model;
        EXPECT_EQ (settled.inferenceSteps, c.steps) << c.model;
        EXPECT_DOUBLE_EQ (settled.guidanceScale, c.guidance) << c.model;
        EXPECT_DOUBLE_EQ (settled.shift, c.shift) << c.model;
    }

    // Manual steps and shift are kept, while the guidance, not set here, still comes out as 7.0.
    // The interval runs backwards (0.8 to 0.2) and is replaced by the full 0..1, not swapped.
    GenerationRequest manual;
    manual.taskType = 3;
    manual.modelCheckpoint = "acestep-v15-xl-sft";
    manual.manualSampling = true;
    manual.inferenceSteps = 20;
    manual.shift = 6.0;
    manual.cfgIntervalStart = 0.8;
    manual.cfgIntervalEnd = 0.2;
    const auto settled = applyModelRules (manual);
    EXPECT_EQ (settled.inferenceSteps, 20);
    EXPECT_DOUBLE_EQ (settled.guidanceScale, 7.0);
    EXPECT_DOUBLE_EQ (settled.shift, 6.0);
    EXPECT_DOUBLE_EQ (settled.cfgIntervalStart, 0.0);
    EXPECT_DOUBLE_EQ (settled.cfgIntervalEnd, 1.0);
}

TEST (ReleaseBody, TaskSpecificKeysAndRoundings)
{
    EXPECT_EQ (beatsPerBarText ("6/8"), "6");
    EXPECT_EQ (beatsPerBarText (" 3 / 4 "), "3");
    EXPECT_EQ (beatsPerBarText ("/4"), "4");
    EXPECT_EQ (beatsPerBarText (""), "4");
    EXPECT_EQ (beatsPerBarText ("7"), "7");
    // Both results fit a 0.04 grid: 1.23 / 0.04 = 30.75 rounds to 31, giving 1.24, and 4.567 /
    // 0.04 = 114.2 rounds to 114, giving 4.56. Negative times end at 0.
    EXPECT_DOUBLE_EQ (snapToRepaintGrid (1.23), 1.24);
    EXPECT_DOUBLE_EQ (snapToRepaintGrid (4.567), 4.56);
    EXPECT_DOUBLE_EQ (snapToRepaintGrid (-0.3), 0.0);

    // The track name is trimmed, then sent in lower case as a key and in upper case inside the
    // instruction. Setting lmOff to false does not turn "thinking" on for this task.
    GenerationRequest lego;
    lego.taskType = 5;
    lego.lmOff = false;
    lego.trackName = "  Bass ";
    auto body = buildReleaseTaskBody (applyModelRules (lego), 1, "/tmp/src.wav", {});
    EXPECT_EQ (body["task_type"].toString(), "lego");
    EXPECT_EQ (body["track_name"].toString(), "bass");
    EXPECT_EQ (body["instruction"].toString(), "Generate the BASS track based on the audio context:");
    EXPECT_FALSE ((bool) body["thinking"]);
    EXPECT_DOUBLE_EQ ((double) body["repainting_end"], -1.0);
    EXPECT_EQ (body["src_audio_path"].toString(), "/tmp/src.wav");
    EXPECT_FALSE (body.hasProperty ("reference_audio_path"));
    EXPECT_FALSE (body.hasProperty ("audio_cover_strength"));

    // A VAE name of spaces counts as none, so its key is left out. Both repaint ends land on the
    // grid checked above.
    GenerationRequest repaint;
    repaint.taskType = 3;
    repaint.repaintingStart = 1.23;
    repaint.repaintingEnd = 4.567;
    repaint.vaeCheckpoint = "   ";
    repaint.timesteps = { 0.9, 0.5, 0.1 };
    repaint.loraPath = "/loras/a.safetensors";
    repaint.loraScale = 0.5;
    body = buildReleaseTaskBody (applyModelRules (repaint), 2, {}, {});
    EXPECT_DOUBLE_EQ ((double) body["repainting_start"], 1.24);
    EXPECT_DOUBLE_EQ ((double) body["repainting_end"], 4.56);
    EXPECT_FALSE (body.hasProperty ("vae_checkpoint"));
    EXPECT_EQ (body["timesteps"].size(), 3);
    EXPECT_DOUBLE_EQ ((double) body["lora_scale"], 0.5);
    // The line is compared whole, so changing a default of GenerationRequest fails here just as a
    // change of wording does.
    EXPECT_EQ (releaseTaskLogLine (applyModelRules (GenerationRequest {}), 5),
               "POST /release_task [text2music | model=acestep-v15-xl-turbo | vae=brannicvae | bpm=120 | "
               "LM=OFF (BPM locked) | ode steps=8 cfg=1.0 shift=3.00] seed=5");
}

TEST (SidecarReplies, WrongShapesGiveTheFallbacksOrAClearError)
{
    EXPECT_EQ (readReleaseReply ("{\"data\": {\"task_id\": \"ts-1\"}}", 200).taskId, "ts-1");
    // A task_id that is an object counts as missing even with HTTP 200, and the message quotes the
    // body.
    EXPECT_EQ (readReleaseReply ("{\"data\": {\"task_id\": {\"x\": 1}}}", 200).rejection,
               "Sidecar rejected /release_task (HTTP 200): {\"data\": {\"task_id\": {\"x\": 1}}}");
    EXPECT_EQ (readReleaseReply ("", 0).rejection, "Sidecar rejected /release_task: response missing task_id.");
    // "error" wins over "message" and is trimmed.
    EXPECT_EQ (readReleaseReply ("{\"error\": \" e \", \"message\": \"m\"}", 500).rejection,
               "Sidecar rejected /release_task (HTTP 500): e");

    EXPECT_FALSE (readQueryReply ("{\"data\": []}").has_value());
    EXPECT_FALSE (readQueryReply ("{\"data\": [5]}").has_value());
    // A status sent as text still converts; an array gives 0.
    EXPECT_EQ (readQueryReply ("{\"data\": [{\"status\": \"1\"}]}")->status, 1);
    EXPECT_EQ (readQueryReply ("{\"data\": [{\"status\": [1]}]}")->status, 0);
    EXPECT_EQ (inferenceFailureText ({}), "ACE-Step inference failed on GPU sidecar.");

    EXPECT_EQ (resultFileText ("[{\"file\": \"/files/a.wav\"}]"), "/files/a.wav");
    // Only an array is accepted at the top, so a bare object yields no file.
    EXPECT_EQ (resultFileText ("{\"file\": \"/files/a.wav\"}"), "");
    EXPECT_EQ (resultFileText ("[{\"file\": [\"x\"]}]"), "");

    EXPECT_FALSE (readJobProgress ("{\"active\": \"yes\", \"progress\": 0.5}").has_value());
    EXPECT_FLOAT_EQ (readJobProgress ("{\"active\": true, \"progress\": {}}")->progress, 0.0f);
    // -1e300 does not fit in a float, so it has to be limited before it is narrowed.
    EXPECT_TRUE (std::isfinite (readJobProgress ("{\"active\": true, \"progress\": -1e300}")->progress));

    EXPECT_FALSE (readMemoryTelemetry ("[1, 2]").valid);
    EXPECT_FALSE (readMemoryTelemetry ("plain text").valid);
    // A field of the wrong type costs only that field: the reply stays valid and the total reads
    // 0.
    EXPECT_TRUE (readMemoryTelemetry ("{\"vram_total_gb\": \"lots\"}").valid);
    EXPECT_DOUBLE_EQ (readMemoryTelemetry ("{\"vram_total_gb\": \"lots\"}").vramTotalGb, 0.0);

    // Deep nesting is refused before JUCE's recursive parser sees it.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    juce::var parsed;
    EXPECT_TRUE (parseSidecarJson (deep, parsed).failed());
    EXPECT_EQ (readGraphReply (deep).message, "Malformed JSON response from /graph/execute");
    // Brackets inside a quoted string are text, so these unclosed ones must not cost the field its
    // value.
    EXPECT_FALSE (readMemoryTelemetry ("{\"gpu_name\": \"[[[[\"}").gpuName.isEmpty());
}

TEST (SidecarAddress, OnlyALoopbackOverrideIsTaken)
{
    EXPECT_TRUE (isLoopbackSidecarAddress ("http://127.0.0.1:41234"));
    EXPECT_TRUE (isLoopbackSidecarAddress ("http://localhost:8001"));
    for (auto* bad : { "http://10.0.0.1:8001", "https://127.0.0.1:8001", "http://127.0.0.1:8001/x", "http://127.0.0.1:",
                       "http://127.0.0.1:99999", "http://127.0.0.1.evil.com:80", "" })
        EXPECT_FALSE (isLoopbackSidecarAddress (bad)) << bad;
}
} // namespace
