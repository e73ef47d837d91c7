/*
 * Probes the machine, then turns the collected figures and tool output into model choices and a
 * verdict. probeHardware gathers CPU, RAM, nvidia-smi and script output without judging it, and
 * evaluateHardware reads that result without running anything. There the memory tier comes first
 * and fills every field of ModelChoice but vaeCheckpoint, then the script's runtime_env replaces
 * single fields, and last its compatibility section may mark a mismatch. The order matters: a tier
 * applied after the overrides would wipe them out.
 */
#include "launcher/HardwareProfile.h"

#include "launcher/InstallLayout.h"
#include "platform/HiddenWinProcess.h"
#include "platform/SystemResources.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
#endif

namespace tolvan::launcher
{
namespace
{
double clampTo (double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

// Precondition: env holds a JSON object, because has() uses getDynamicObject() without a null
// test. evaluateHardware checks isObject() before calling.
void applyRuntimeOverrides (const juce::var& env, ModelChoice& models)
{
    const auto has = [&env] (const char* key) { return env.getDynamicObject()->hasProperty (key); };
    const auto text = [&env] (const char* key) { return jsonValueText (env[key]); };

    getJsonProperty (env, "ACESTEP_CONFIG_PATH", models.aceStepConfig);
    getJsonProperty (env, "ACESTEP_LM_MODEL_PATH", models.lmModel);
    getJsonProperty (env, "ACESTEP_VAE_CHECKPOINT", models.vaeCheckpoint);
    // This key is tested for presence and not for content, since an empty text is a valid choice
    // that switches quantization off. getJsonProperty would ignore the empty text and keep the
    // tier's value.
    if (has ("ACESTEP_QUANTIZATION"))
        models.quantization = text ("ACESTEP_QUANTIZATION").trim();
    // A present key decides either way: any text isTrueText does not accept sets the flag to
    // false, while a missing key keeps the tier's flag.
    if (has ("ACESTEP_OFFLOAD_TO_CPU"))
        models.offloadToCpu = isTrueText (text ("ACESTEP_OFFLOAD_TO_CPU"));
    if (has ("ACESTEP_SAVE_MEMORY"))
        models.saveMemory = isTrueText (text ("ACESTEP_SAVE_MEMORY"));
    getJsonProperty (env, "ORVEX_HF_REPO", models.orvexHfRepo);
    getJsonProperty (env, "ORVEX_HF_FILE", models.orvexHfFile);
    getJsonProperty (env, "ORVEX_KV_CACHE_TYPE", models.orvexKvCacheType);

    const auto orDefault = [&] (const char* key, const char* fallback) { return has (key) ? text (key) : juce::String (fallback); };
    // The fallback "0" fails the limit, so a missing key, text without a number and a size up to
    // 2047 all leave the tier's context size alone.
    if (const int context = orDefault ("ORVEX_N_CTX", "0").getIntValue(); context > 2047)
        models.orvexContextSize = context;
    if (const double budget = orDefault ("VRAM_BUDGET_GB", "0").getDoubleValue(); budget >= 4.0)
        models.vramBudgetGb = budget;
    // Zero is a valid target here, the one the no-GPU row uses too, so the fallback for a missing
    // key has to be negative.
    if (const double target = orDefault ("ORVEX_TARGET_VRAM_GB", "-1").getDoubleValue(); target >= 0.0)
        models.orvexTargetVramGb = target;
}

void applyCompatibility (const juce::var& compatibility, HardwareVerdict& verdict)
{
    // A section without a "compatible" entry counts as compatible, so an incomplete report raises
    // no mismatch.
    const auto compatible = compatibility.getDynamicObject()->hasProperty ("compatible")
                                ? static_cast<bool> (compatibility["compatible"]) : true;
    if (compatible)
    {
        verdict.logLines.add ("Hardware compatibility audit: OK (installed AI wheels match this PC).");
        return;
    }

    // Set before the issues are read: the mismatch stands even when the list is missing or holds
    // blank entries alone, and mismatchIssues is then empty.
    verdict.hardwareMismatch = true;
    juce::StringArray issues;
    if (const auto* list = compatibility["issues"].getArray())
    {
        for (const auto& issue : *list)
        {
            const auto text = issue.toString().trim();
            if (text.isEmpty())
                continue;
            issues.add ("- " + text);
            verdict.logLines.add ("[WARN] Hardware mismatch: " + text);
        }
    }
    verdict.mismatchIssues = issues.joinIntoString ("\n");
    verdict.logLines.add ("Click 'Repair AI Runtime' or 'Launch Tolvan' to auto-install matching packages.");
}

juce::String cudaVersionFrom (const juce::String& smiOutput)
{
    const auto at = smiOutput.indexOf ("CUDA Version:");
    if (at < 0)
        return {};
    // The 13 is the length of "CUDA Version:". From "CUDA Version: 12.4     |" the rest starts at
    // "12.4" and is cut at the next blank, giving "12.4".
    const auto rest = smiOutput.substring (at + 13).trimStart();
    return rest.upToFirstOccurrenceOf (" ", false, false).trim();
}
} // namespace

bool isTrueText (const juce::String& text)
{
    const auto t = text.trim();
    return t.equalsIgnoreCase ("true") || t == "1" || t.equalsIgnoreCase ("yes");
}

juce::String jsonValueText (const juce::var& value)
{
    // Booleans are turned into "1" or "0" here so that isTrueText accepts a JSON true just like
    // the text "1".
    if (value.isBool())
        return static_cast<bool> (value) ? "1" : "0";
    // A missing property arrives as a void value and becomes empty text, which getJsonProperty
    // takes as "keep the target".
    if (value.isVoid() || value.isUndefined())
        return {};
    return value.toString();
}

void getJsonProperty (const juce::var& object, const juce::String& key, juce::String& target)
{
    const auto text = jsonValueText (object[juce::Identifier (key)]).trim();
    if (text.isNotEmpty())
        target = text;
}

// The rows are tested from large to small, so each lower bound also closes the row above it. The
// budgets subtract a reserve from the card's memory and are clamped to the row's range; RAM picks
// between variants within a row.
void applyTier (double w, double r, ModelChoice& m)
{
    const bool bigRam = r >= 24.0;

    if (w >= 22.0)
    {
        // With w = 24 the budget is 24 - 2 = 22, and the target below is 24 - 3 = 21, clamped to
        // 18.
        m.vramBudgetGb = clampTo (w - 2.0, 16.0, 22.0);
        m.aceStepConfig = "acestep-v15-xl-turbo";
        m.lmModel = bigRam ? "acestep-5Hz-lm-4B" : "acestep-5Hz-lm-1.7B";
        m.quantization = {};
        m.offloadToCpu = false;
        m.saveMemory = false;
        m.orvexHfRepo = "unsloth/Qwen3-14B-GGUF";
        m.orvexHfFile = "Qwen3-14B-UD-Q4_K_XL.gguf";
        m.orvexContextSize = bigRam ? 16384 : 12288;
        m.orvexKvCacheType = "f16";
        m.orvexTargetVramGb = clampTo (w - 3.0, 10.0, 18.0);
    }
    else if (w >= 15.0)
    {
        // With w = 16 the budget is 14.5, and the target of 14 is clamped to 13.
        m.vramBudgetGb = clampTo (w - 1.5, 12.0, 14.5);
        m.aceStepConfig = "acestep-v15-xl-turbo";
        m.lmModel = bigRam ? "acestep-5Hz-lm-4B" : "acestep-5Hz-lm-1.7B";
        // Below 24 GB of RAM this row quantizes and saves memory; from 24 GB on it does neither,
        // though it offloads to the CPU in both cases.
        m.quantization = bigRam ? juce::String() : juce::String ("int8_weight_only");
        m.offloadToCpu = true;
        m.saveMemory = ! bigRam;
        m.orvexHfRepo = "unsloth/Qwen3-14B-GGUF";
        m.orvexHfFile = "Qwen3-14B-UD-Q4_K_XL.gguf";
        m.orvexContextSize = bigRam ? 16384 : 12288;
        m.orvexKvCacheType = "q8_0";
        m.orvexTargetVramGb = clampTo (w - 2.0, 9.5, 13.0);
    }
    else if (w >= 11.5)
    {
        // With w = 12 the budget is 10.5, and the target of 10 is clamped to 9.5.
        m.vramBudgetGb = clampTo (w - 1.5, 9.5, 11.0);
        m.aceStepConfig = "acestep-v15-xl-turbo";
        m.lmModel = "acestep-5Hz-lm-1.7B";
        m.quantization = "int8_weight_only";
        m.offloadToCpu = true;
        m.saveMemory = true;
        m.orvexHfRepo = "unsloth/Qwen3-8B-GGUF";
        m.orvexHfFile = "Qwen3-8B-UD-Q4_K_XL.gguf";
        m.orvexContextSize = bigRam ? 12288 : 8192;
        m.orvexKvCacheType = "q8_0";
        m.orvexTargetVramGb = clampTo (w - 2.0, 7.0, 9.5);
    }
    else if (w >= 7.5)
    {
        // With w = 8 the budget is 6.8 and the target 6.6, both inside their ranges.
        m.vramBudgetGb = clampTo (w - 1.2, 6.0, 7.2);
        m.aceStepConfig = "acestep-v15-turbo";
        m.lmModel = "acestep-5Hz-lm-0.6B";
        m.quantization = "int8_weight_only";
        m.offloadToCpu = true;
        m.saveMemory = true;
        m.orvexHfRepo = "unsloth/Qwen3-8B-GGUF";
        m.orvexHfFile = "Qwen3-8B-Q4_K_M.gguf";
        m.orvexContextSize = bigRam ? 8192 : 6144;
        m.orvexKvCacheType = "q4_0";
        m.orvexTargetVramGb = clampTo (w - 1.4, 5.5, 6.8);
    }
    else
    {
        // This row serves small cards and machines without a usable GPU. With w = 6 the budget is
        // 5 and the target 4.8; with w = 0 they are the fixed 6 and 0, as clamping would give a
        // target of 3.5 for memory that is not there.
        const bool gpu = w >= 2.0;
        m.vramBudgetGb = gpu ? clampTo (w - 1.0, 4.0, 6.0) : 6.0;
        m.aceStepConfig = "acestep-v15-turbo";
        m.lmModel = "acestep-5Hz-lm-0.6B";
        m.quantization = "int8_weight_only";
        m.offloadToCpu = true;
        m.saveMemory = true;
        m.orvexHfRepo = "unsloth/Qwen3-4B-GGUF";
        m.orvexHfFile = "Qwen3-4B-Q4_K_M.gguf";
        // The larger context starts at 16 GB of RAM here, not at the 24 GB of bigRam.
        m.orvexContextSize = r >= 16.0 ? 6144 : 4096;
        m.orvexKvCacheType = "q4_0";
        m.orvexTargetVramGb = gpu ? clampTo (w - 1.2, 3.5, 5.0) : 0.0;
    }
}

// Changes models in place and returns the rest. The log lines are added in display order, so
// moving a step also moves its line.
HardwareVerdict evaluateHardware (const HardwareProbeResult& probe, ModelChoice& models)
{
    HardwareVerdict verdict;

    verdict.logLines.add ("CPU detected: " + (probe.cpuBrand.isNotEmpty() ? probe.cpuBrand : juce::String ("x64"))
                          + " (" + juce::String (probe.logicalCpuCount) + " threads, " + (probe.hasAvx2 ? "AVX2" : "SSE")
                          + (probe.hasAvx512 ? " + AVX-512" : " (no AVX-512)") + ") | RAM: " + oneDecimal (probe.ramGb) + " GB");

    const auto cuda = cudaVersionFrom (probe.smiOutput);

    double gpuGb = 0.0;
    juce::String name, computeCapability;
    // A GPU row is comma-separated, so output without a comma, such as a plain error message, is
    // not parsed and gpuGb stays 0.
    if (probe.gpuQueryOutput.isNotEmpty() && probe.gpuQueryOutput.containsChar (','))
    {
        // With several GPUs the first one listed decides the tier.
        const auto firstLine = probe.gpuQueryOutput.upToFirstOccurrenceOf ("\n", false, false).trim();
        const auto pieces = juce::StringArray::fromTokens (firstLine, ",", {});
        name = pieces.isEmpty() ? juce::String ("NVIDIA GPU") : pieces[0].trim();
        // The query reports MiB without a unit: "8192" gives 8.0. Text that is not a number reads
        // as 0 and leads to the no-GPU branch.
        gpuGb = (pieces.size() >= 2 ? pieces[1].trim().getDoubleValue() : 0.0) / 1024.0;
        computeCapability = pieces.size() >= 3 ? pieces[2].trim() : juce::String();
    }

    if (gpuGb >= 2.0)
    {
        verdict.gpuDetected = true;
        applyTier (gpuGb, probe.ramGb, models);
        verdict.gpuStatusText = name + " (" + oneDecimal (gpuGb) + " GB)";
        // Added before the script's overrides, so the models named here are the tier's.
        verdict.logLines.add ("GPU detected: " + verdict.gpuStatusText + (cuda.isNotEmpty() ? " | Driver CUDA " + cuda : juce::String())
                              + (computeCapability.isNotEmpty() ? " | CC " + computeCapability : juce::String())
                              + " -> ACE-Step=" + models.aceStepConfig + ", Orvex=" + models.orvexHfFile + " (ctx="
                              + juce::String (models.orvexContextSize) + ", KV=" + models.orvexKvCacheType + ")");
    }
    else
    {
        verdict.gpuStatusText = noGpuStatusText;
        // Passes 0 and not gpuGb, so a card under 2 GB is treated exactly like no card.
        applyTier (0.0, probe.ramGb, models);
        verdict.logLines.add ("No NVIDIA GPU detected via nvidia-smi. DAW works normally; AI will run in CPU mode (Qwen3-4B).");
    }

    // profileScriptRan says that the script was started, not that it succeeded, hence the second
    // test for output.
    if (probe.profileScriptRan && probe.profileOutput.isNotEmpty())
    {
        // Skips anything the script printed before its JSON, such as warnings; parsing starts at
        // the first brace.
        const auto brace = probe.profileOutput.indexOfChar ('{');
        const auto profile = juce::JSON::parse (brace >= 0 ? probe.profileOutput.substring (brace) : probe.profileOutput);

        // Output that fails to parse gives a void value, and the tier's choices then stand. The
        // two sections below are independent, so either may be absent.
        if (profile.isObject())
        {
            const auto recommendations = profile["recommendations"];
            if (recommendations.isObject() && recommendations["runtime_env"].isObject())
                applyRuntimeOverrides (recommendations["runtime_env"], models);

            if (profile["compatibility"].isObject())
                applyCompatibility (profile["compatibility"], verdict);
        }
    }

    return verdict;
}

namespace
{
juce::String cpuBrandString()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Leaf 0x80000000 reports the highest extended leaf. The brand text fills leaves 0x80000002 to
    // 0x80000004, so a CPU that reports less has none to read.
    if (__get_cpuid (0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000004u)
        return {};

    // Three leaves of 16 bytes make 48; the extra byte stays zero and ends the string even when
    // the brand uses all 48.
    char brand[49] {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf)
    {
        unsigned int regs[4] {};
        __get_cpuid (0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        std::memcpy (brand + leaf * 16, regs, 16);
    }
    return juce::String (brand).trim();
#else
    // evaluateHardware prints "x64" for an empty brand.
    return {};
#endif
}
} // namespace

HardwareProbeResult probeHardware (const juce::File& installRoot, const juce::File& pythonExe,
                                   const std::function<bool()>& shouldAbort)
{
    // The tools run one after another on the calling thread, so this call lasts as long as they
    // do.
    HardwareProbeResult result;
    result.cpuBrand = cpuBrandString();
    result.logicalCpuCount = juce::SystemStats::getNumCpus();
    result.hasAvx2 = juce::SystemStats::hasAVX2();
    result.hasAvx512 = juce::SystemStats::hasAVX512F();

    // Both sources end up in units of 2^30 bytes, the scale the RAM limits in applyTier are
    // compared with.
    if (const auto memory = platform::readMemoryFigures())
        result.ramGb = static_cast<double> (memory->totalBytes) / static_cast<double> (1ull << 30);
    else
        result.ramGb = juce::SystemStats::getMemorySizeInMegabytes() / 1024.0;

    using platform::HiddenWinProcess;
    result.gpuQueryOutput = HiddenWinProcess::runAndCapture (
        { "nvidia-smi", "--query-gpu=name,memory.total,compute_cap,driver_version", "--format=csv,noheader,nounits" }, 3500, shouldAbort);
    result.smiOutput = HiddenWinProcess::runAndCapture ({ "nvidia-smi" }, 3500, shouldAbort);

    const auto script = layout::hardwareScript (installRoot);
    // An empty shouldAbort must not be called, so it is tested first. The check here also keeps
    // the script from being started after an abort during the nvidia-smi runs.
    if (existsAsFile (pythonExe) && existsAsFile (script) && ! (shouldAbort && shouldAbort()))
    {
        result.profileScriptRan = true;
        result.profileOutput = HiddenWinProcess::runAndCapture (
            { pythonExe.getFullPathName(), script.getFullPathName(), "--check-installed", "--json", "--write-profile",
              layout::hardwareProfileFile (installRoot).getFullPathName() },
            12000, shouldAbort);
    }

    return result;
}
} // namespace tolvan::launcher
