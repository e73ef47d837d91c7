#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Hardware detection and the choice of AI models for this machine: what the probe collects, the tier
// table by GPU memory and RAM, and the hardware script's overrides and compatibility verdict. The probe
// runs programs; everything else is pure so it can be tested with made-up figures.
namespace tolvan::launcher
{
// The model choices handed to the sidecar; the initial values apply until detection has finished.
struct ModelChoice
{
    double vramBudgetGb = 12.0;
    bool offloadToCpu = true;
    bool saveMemory = false;
    juce::String aceStepConfig = "acestep-v15-xl-turbo";
    juce::String lmModel = "acestep-5Hz-lm-4B";
    juce::String vaeCheckpoint = "brannicvae";
    juce::String quantization; // empty: none
    juce::String orvexHfRepo = "unsloth/Qwen3-14B-GGUF";
    juce::String orvexHfFile = "Qwen3-14B-UD-Q4_K_XL.gguf";
    juce::String orvexKvCacheType = "q8_0";
    double orvexTargetVramGb = 10.0;
    int orvexContextSize = 12288;
};

struct HardwareProbeResult
{
    juce::String cpuBrand;
    int logicalCpuCount = 0;
    bool hasAvx2 = false;
    bool hasAvx512 = false;
    double ramGb = 0.0;
    juce::String gpuQueryOutput;
    juce::String smiOutput;
    juce::String profileOutput;
    bool profileScriptRan = false;
};

// What applying a probe result decided, with the log lines to show in order.
struct HardwareVerdict
{
    bool gpuDetected = false;
    juce::String gpuStatusText;
    bool hardwareMismatch = false;
    juce::String mismatchIssues;
    juce::StringArray logLines;
};

constexpr const char* noGpuStatusText = "No NVIDIA GPU (CPU / DAW Mode)";

// Sets the tier row for W GB of GPU memory and R GB of RAM; W below 2 takes the no-GPU row.
void applyTier (double gpuGb, double ramGb, ModelChoice& models);

// Logs, chooses the tier and applies the profile's overrides and verdict (message thread).
HardwareVerdict evaluateHardware (const HardwareProbeResult& probe, ModelChoice& models);

// Reads `key` of a JSON object as trimmed text; a non-empty value replaces `target`.
void getJsonProperty (const juce::var& object, const juce::String& key, juce::String& target);

// "true", "1" or "yes" in any case (JSON true reads as "1").
bool isTrueText (const juce::String& text);

// A JSON value as text: numbers as their digits, booleans as "1" or "0".
juce::String jsonValueText (const juce::var& value);

// Runs the probes (nvidia-smi from PATH, then the hardware script when the runtime is installed). Tool
// runs stop early when `shouldAbort` says so.
HardwareProbeResult probeHardware (const juce::File& installRoot, const juce::File& pythonExe,
                                   const std::function<bool()>& shouldAbort);
} // namespace tolvan::launcher
