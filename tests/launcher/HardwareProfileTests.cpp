/*
 * Feeds hand-built probe results to evaluateHardware and checks both of its outputs: the
 * ModelChoice it fills in through a reference and the verdict it returns with status text and log
 * lines. The GPU query and the RAM size pick a tier first, then the JSON printed by the profile
 * script may override single values or report a mismatch. Most tests build their input with
 * probeWith, wrapped in withProfile when script output matters, so they don't depend on the
 * machine they run on. The last test runs probeHardware itself against a shell script placed on
 * PATH.
 */
#include "launcher/HardwareProfile.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

using namespace tolvan::launcher;

namespace
{
// An empty query means no GPU was reported, although the banner in smiOutput is still filled in.
// The profile fields stay at their defaults here, so the tier's values come through without
// overrides until withProfile adds some.
HardwareProbeResult probeWith (const juce::String& query, double ramGb)
{
    HardwareProbeResult probe;
    probe.cpuBrand = "Test CPU";
    probe.logicalCpuCount = 8;
    probe.hasAvx2 = true;
    probe.ramGb = ramGb;
    probe.gpuQueryOutput = query;
    probe.smiOutput = "| NVIDIA-SMI 550.54   Driver Version: 550.54   CUDA Version: 12.4     |";
    return probe;
}

// The line of plain text before the JSON makes each profile test also show that the reader finds
// the object behind other script output. The probe is taken by value, so the caller's copy is left
// alone.
HardwareProbeResult withProfile (HardwareProbeResult probe, const juce::String& json)
{
    probe.profileScriptRan = true;
    probe.profileOutput = "some text first\n" + json;
    return probe;
}
} // namespace

// Memory is given in MiB and divided by 1024, so 15360 is 15.0 GB and gets a budget of 13.5, while
// 6144 is 6.0 GB and gets 5.0. A card with 2047 MiB counts as no GPU at all and ends with the same
// 6.0 budget as the empty query. Those last two rows differ only through RAM: 8 GB gives a context
// of 4096 and 16 GB gives 6144.
TEST (HardwareTiers, EachRowWithTheEdgeCaseNumbers)
{
    struct Case
    {
        const char* query;
        double ram;
        bool gpu;
        double budget;
        const char* config;
        const char* lm;
        const char* quantization;
        bool offload, save;
        const char* ggufFile;
        int context;
        const char* kv;
        double target;
    };
    // Where the memory is not a whole number of GB, the expected value is written as the
    // calculation: 8188 / 1024.0 is about 7.996, so the budget is about 6.796 and the target about
    // 6.596.
    const Case cases[] {
        { "NVIDIA GeForce RTX 4090, 24564, 8.9, 550.54", 64, true, 24564 / 1024.0 - 2, "acestep-v15-xl-turbo", "acestep-5Hz-lm-4B", "", false, false,
          "Qwen3-14B-UD-Q4_K_XL.gguf", 16384, "f16", 18.0 },
        { "Card, 15360, 8.6, 1", 16, true, 13.5, "acestep-v15-xl-turbo", "acestep-5Hz-lm-1.7B", "int8_weight_only", true, true,
          "Qwen3-14B-UD-Q4_K_XL.gguf", 12288, "q8_0", 13.0 },
        { "Card, 12288, 8.6, 1", 32, true, 10.5, "acestep-v15-xl-turbo", "acestep-5Hz-lm-1.7B", "int8_weight_only", true, true,
          "Qwen3-8B-UD-Q4_K_XL.gguf", 12288, "q8_0", 9.5 },
        { "Card, 8188, 8.6, 1", 16, true, 8188 / 1024.0 - 1.2, "acestep-v15-turbo", "acestep-5Hz-lm-0.6B", "int8_weight_only", true, true,
          "Qwen3-8B-Q4_K_M.gguf", 6144, "q4_0", 8188 / 1024.0 - 1.4 },
        { "Card, 6144, 7.5, 1", 16, true, 5.0, "acestep-v15-turbo", "acestep-5Hz-lm-0.6B", "int8_weight_only", true, true,
          "Qwen3-4B-Q4_K_M.gguf", 6144, "q4_0", 4.8 },
        { "Card, 2047, 7.5, 1", 8, false, 6.0, "acestep-v15-turbo", "acestep-5Hz-lm-0.6B", "int8_weight_only", true, true,
          "Qwen3-4B-Q4_K_M.gguf", 4096, "q4_0", 0.0 },
        { "", 16, false, 6.0, "acestep-v15-turbo", "acestep-5Hz-lm-0.6B", "int8_weight_only", true, true, "Qwen3-4B-Q4_K_M.gguf", 6144, "q4_0", 0.0 },
    };

    for (const auto& c : cases)
    {
        // Created anew for each row, so a value left over from the previous tier cannot make a
        // later row pass.
        ModelChoice models;
        const auto verdict = evaluateHardware (probeWith (c.query, c.ram), models);
        const auto name = juce::String (c.query) + " / RAM " + juce::String (c.ram);
        EXPECT_EQ (verdict.gpuDetected, c.gpu) << name;
        EXPECT_NEAR (models.vramBudgetGb, c.budget, 1e-9) << name;
        EXPECT_EQ (models.aceStepConfig, c.config) << name;
        EXPECT_EQ (models.lmModel, c.lm) << name;
        EXPECT_EQ (models.quantization, c.quantization) << name;
        EXPECT_EQ (models.offloadToCpu, c.offload) << name;
        EXPECT_EQ (models.saveMemory, c.save) << name;
        EXPECT_EQ (models.orvexHfFile, c.ggufFile) << name;
        EXPECT_EQ (models.orvexContextSize, c.context) << name;
        EXPECT_EQ (models.orvexKvCacheType, c.kv) << name;
        EXPECT_NEAR (models.orvexTargetVramGb, c.target, 1e-9) << name;
        EXPECT_EQ (models.vaeCheckpoint, "brannicvae") << name;
    }
}

// 24564 / 1024 is about 23.99, which the text rounds to 24.0. The CUDA version comes from the
// banner in smiOutput and the CC value from the third field of the query line. Without a GPU the
// second log line is replaced as a whole and names no card or driver.
TEST (HardwareProfile, LogsAndStatusForAGpuAndForNone)
{
    ModelChoice models;
    auto verdict = evaluateHardware (probeWith ("NVIDIA GeForce RTX 4090, 24564, 8.9, 550.54\nSecond Card, 2048, 7.5, 1", 64), models);
    EXPECT_EQ (verdict.gpuStatusText, "NVIDIA GeForce RTX 4090 (24.0 GB)") << "only the first line counts";
    EXPECT_EQ (verdict.logLines[0], "CPU detected: Test CPU (8 threads, AVX2 (no AVX-512)) | RAM: 64.0 GB");
    EXPECT_EQ (verdict.logLines[1], "GPU detected: NVIDIA GeForce RTX 4090 (24.0 GB) | Driver CUDA 12.4 | CC 8.9 -> ACE-Step=acestep-v15-xl-turbo, "
                                    "Orvex=Qwen3-14B-UD-Q4_K_XL.gguf (ctx=16384, KV=f16)");

    models = {};
    verdict = evaluateHardware (probeWith ("", 16), models);
    EXPECT_EQ (verdict.gpuStatusText, "No NVIDIA GPU (CPU / DAW Mode)");
    EXPECT_EQ (verdict.logLines[1], "No NVIDIA GPU detected via nvidia-smi. DAW works normally; AI will run in CPU mode (Qwen3-4B).");
}

// Without a GPU and with 16 GB of RAM the tier gives int8_weight_only, offloading and memory
// saving on, a context of 6144 and a budget of 6.0. Each expectation is therefore either an
// override that was accepted or one of these values surviving a rejected one. Numbers may arrive
// as JSON numbers or as text, so both kinds are used.
TEST (HardwareProfile, RuntimeOverridesFromTheScript)
{
    ModelChoice models;
    evaluateHardware (withProfile (probeWith ("", 16), R"({"recommendations": {"runtime_env": {
        "ACESTEP_QUANTIZATION": "", "ACESTEP_OFFLOAD_TO_CPU": true, "ACESTEP_SAVE_MEMORY": "no", "ACESTEP_CONFIG_PATH": "  ",
        "ACESTEP_VAE_CHECKPOINT": "vae2", "ORVEX_N_CTX": 2047, "VRAM_BUDGET_GB": "3.9", "ORVEX_TARGET_VRAM_GB": 0}}})"), models);
    // Quantization treats an empty text as a choice of its own, unlike the config path below,
    // where a blank text is ignored.
    EXPECT_EQ (models.quantization, "") << "an empty text removes quantization";
    EXPECT_TRUE (models.offloadToCpu) << "JSON true turns offloading on";
    EXPECT_FALSE (models.saveMemory);
    EXPECT_EQ (models.aceStepConfig, "acestep-v15-turbo") << "a blank text leaves the tier's value";
    EXPECT_EQ (models.vaeCheckpoint, "vae2");
    EXPECT_EQ (models.orvexContextSize, 6144) << "2047 is too small";
    EXPECT_EQ (models.vramBudgetGb, 6.0) << "below 4 is unusable";
    EXPECT_EQ (models.orvexTargetVramGb, 0.0);

    // The text is pasted into the JSON as it stands, so the escaped quotes decide the type: 1
    // arrives as a number and "1" as a string. Letter case doesn't matter for the words.
    const struct { const char* text; bool on; } booleans[] { { "\"TRUE\"", true }, { "\"Yes\"", true }, { "1", true }, { "\"1\"", true },
                                                              { "false", false }, { "\"0\"", false }, { "\"off\"", false } };
    for (const auto& b : booleans)
    {
        // Resets the result of the previous round. The tier turns both switches on, so the false
        // rows show that the override really switches them off.
        models = {};
        evaluateHardware (withProfile (probeWith ("", 16), juce::String (R"({"recommendations": {"runtime_env": {"ACESTEP_OFFLOAD_TO_CPU": )")
                                                           + b.text + ", \"ACESTEP_SAVE_MEMORY\": " + b.text + "}}}"), models);
        EXPECT_EQ (models.offloadToCpu, b.on) << b.text;
        EXPECT_EQ (models.saveMemory, b.on) << b.text;
    }

    models = {};
    evaluateHardware (withProfile (probeWith ("", 16), R"({"recommendations": {"runtime_env": {"ORVEX_N_CTX": "8192x", "VRAM_BUDGET_GB": 9.5,
        "ORVEX_TARGET_VRAM_GB": "2.5", "ORVEX_HF_FILE": "custom.gguf"}}})"), models);
    // Only the leading digits of "8192x" are read, and 8192 is large enough to be accepted.
    EXPECT_EQ (models.orvexContextSize, 8192);
    EXPECT_EQ (models.vramBudgetGb, 9.5);
    EXPECT_EQ (models.orvexTargetVramGb, 2.5);
    EXPECT_EQ (models.orvexHfFile, "custom.gguf");
}

// Issues are trimmed and empty ones dropped, so three entries become two list lines and two
// warnings. The hint about repairing has to be the last log line, after the warnings it refers to.
TEST (HardwareProfile, CompatibilityVerdict)
{
    ModelChoice models;
    auto verdict = evaluateHardware (withProfile (probeWith ("", 16), R"({"compatibility": {"compatible": false, "issues": [" torch is CPU-only ", "", "xformers missing"]}})"), models);
    EXPECT_TRUE (verdict.hardwareMismatch);
    EXPECT_EQ (verdict.mismatchIssues, "- torch is CPU-only\n- xformers missing");
    EXPECT_TRUE (verdict.logLines.contains ("[WARN] Hardware mismatch: torch is CPU-only"));
    EXPECT_TRUE (verdict.logLines.contains ("[WARN] Hardware mismatch: xformers missing"));
    EXPECT_EQ (verdict.logLines[verdict.logLines.size() - 1], "Click 'Repair AI Runtime' or 'Launch Tolvan' to auto-install matching packages.");

    // Without a "compatible" entry the profile counts as compatible, and its issues are not
    // reported.
    verdict = evaluateHardware (withProfile (probeWith ("", 16), R"({"compatibility": {"issues": ["ignored"]}})"), models);
    EXPECT_FALSE (verdict.hardwareMismatch);
    EXPECT_TRUE (verdict.logLines.contains ("Hardware compatibility audit: OK (installed AI wheels match this PC)."));

    // The two lines left are the CPU and GPU lines. Output that cannot be parsed adds neither a
    // warning nor the OK line.
    verdict = evaluateHardware (withProfile (probeWith ("", 16), "not json at all"), models);
    EXPECT_EQ (verdict.logLines.size(), 2) << "no verdict from a broken profile";
}

TEST (HardwareProbe, AFakeNvidiaSmiFirstOnPathIsUsed)
{
    tolvan::test::TempFolder folder;
    const auto fake = folder.file ("nvidia-smi");
    // The script answers by its first argument: the exact query string gets two cards, anything
    // else gets the banner with the CUDA version. If the probe asked for other fields, the card
    // line would be missing and the checks below would fail. Plain line feeds and no byte order
    // mark keep the "#!/bin/sh" line usable.
    fake.replaceWithText ("#!/bin/sh\n"
                          "if [ \"$1\" = \"--query-gpu=name,memory.total,compute_cap,driver_version\" ]; then\n"
                          "  echo 'NVIDIA RTX A4000, 16376, 8.6, 535.1'; echo 'Second, 8000, 7.5, 535.1'\n"
                          "else echo '| NVIDIA-SMI 535.1  Driver Version: 535.1  CUDA Version: 12.2 |'; fi\n", false, false, "\n");
    // A newly written text file has no execute permission, so without this it could not be started
    // as a program.
    chmod (fake.getFullPathName().toRawUTF8(), 0755);

    tolvan::test::ScopedEnvironment env;
    // The folder goes in front of the existing PATH, so this script is found before an installed
    // nvidia-smi while other programs can still be found.
    env.set ("PATH", folder.path().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    // The Python path names a file that was never created, so the profile script cannot run. RAM
    // and thread count come from the machine itself and can only be checked against lower limits.
    const auto probe = probeHardware (folder.path(), folder.file ("no-python"), {});
    EXPECT_FALSE (probe.profileScriptRan);
    EXPECT_GT (probe.ramGb, 0.5);
    EXPECT_GT (probe.logicalCpuCount, 0);

    ModelChoice models;
    const auto verdict = evaluateHardware (probe, models);
    // 16376 / 1024 is about 15.99, shown as 16.0, and the second card is ignored.
    EXPECT_EQ (verdict.gpuStatusText, "NVIDIA RTX A4000 (16.0 GB)");
    EXPECT_TRUE (verdict.logLines[1].contains ("| Driver CUDA 12.2 | CC 8.6"));
    EXPECT_EQ (models.aceStepConfig, "acestep-v15-xl-turbo");
}
