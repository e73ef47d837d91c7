#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace acestep
{
// Everything the sidecar is told about one ACE-Step audio job. A value: copied into the bridge's queue
// and into the message that carries its result, never shared between threads.
struct GenerationRequest
{
    int requestId = 0; // the caller's tag (the target track's index); never sent
    int taskType = 0;  // 0 text2music, 1 text2music with reference, 2 cover, 3 repaint, 4 extend, 5 lego
    juce::String prompt;
    juce::String lyrics;
    double bpm = 120.0;
    juce::String keyScale { "C major" };
    juce::String timeSignature { "4/4" };
    double audioDuration = 30.0; // seconds
    juce::File srcAudioPath;
    juce::File referenceAudioPath;
    double audioCoverStrength = 0.7;
    double repaintingStart = 0.0; // seconds
    double repaintingEnd = 0.0;   // seconds
    juce::String trackName;       // the stem a lego job adds
    juce::String instruction;
    int64_t seed = -1; // negative: draw a fresh seed when sending
    juce::String loraPath;
    double loraScale = 1.0;
    int inferenceSteps = 8;
    double guidanceScale = 1.0;
    juce::String inferMethod { "ode" };
    double shift = 3.0;
    bool useAdg = false;
    double cfgIntervalStart = 0.0;
    double cfgIntervalEnd = 1.0;
    juce::Array<double> timesteps;
    bool manualSampling = false; // the user set the sampler by hand; the model rules keep it
    juce::String modelCheckpoint { "acestep-v15-xl-turbo" };
    juce::String vaeCheckpoint { "brannicvae" };
    bool preferQualityModel = false;
    bool lmOff = true; // the language-model planner is off (tempo locked)
    juce::String textEncoderModel { "Qwen3-Embedding-0.6B" };
    juce::String lmModelPath { "acestep-5Hz-lm-4B" };
    bool offloadToCpu = true;
};

// The outcome of one audio job.
struct GenerationResult
{
    int requestId = 0;
    bool success = false; // true only when the result audio lies on the local disk
    juce::String message; // failure or cancellation text; empty on success
    juce::File audioFile;
    int64_t seedUsed = -1;
    juce::String taskId;
    GenerationRequest request; // as sent for a job that ran; as submitted for a refused or dropped one
    // True only when the file's real location (symlinks resolved) lies in a folder the AI side owns:
    // the bridge's download folder, the AI runtime's output folders or the job's own output folder.
    // Callers may delete such a file after importing it; any other file the sidecar named is imported
    // as a copy and kept.
    bool removableAfterImport = false;
};

// The outcome of one node-graph job ("/graph/execute").
struct GraphExecutionResult
{
    bool success = false;
    juce::String message; // failure text; empty on success
    juce::String activeEngine;
    juce::var outputs; // kept exactly as the sidecar sent it
};

// One "/memory_status" report. Not valid (texts empty, numbers 0) unless a reply parsed as an object.
struct MemoryTelemetry
{
    bool valid = false;
    juce::String gpuName;
    double vramUsedGb = 0.0;
    double vramTotalGb = 0.0;
    double ramUsedGb = 0.0;
    double ramTotalGb = 0.0;
    juce::String activeEngine;
    juce::String activeCheckpoint;
    juce::String activeLm;
    juce::String offloadPolicy;
};
} // namespace acestep
