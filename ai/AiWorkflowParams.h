#pragma once

#include "audio_engine/AudioEngine.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// The values each AI dialog remembers between openings while the main window lives. Plain values:
// a dialog edits a copy and hands it back on confirm; nothing here is stored in the project.

// Generate Audio.
struct GenerateAudioParams
{
    int taskMode = 0; // 0 Text -> Audio, 1 Text + Reference, 2 Cover, 3 Repaint, 4 Extend
    juce::String prompt { "Warm analog synthwave bass & punchy drums, C minor" };
    juce::String lyrics;
    int contextSource = 3; // 1 selected track, 2 full mix, 3 none, 100 + i the i-th audio track
    juce::String guideSamplePath;
    juce::String loraPath;
    double loraStrength = 1.0;
    int64_t seed = -1;
    juce::String checkpoint { "acestep-v15-xl-turbo" };
    juce::String vae { "brannicvae" };
    bool autoCheckpoint = true;
    bool bypassLmPlanner = true;
    bool advanced = false;
    int steps = 8;
    juce::String inferMethod { "ode" };
    double shift = 3.0;
    double cfg = 1.0;
    bool useAdg = false;
    double cfgIntervalStart = 0.0;
    double cfgIntervalEnd = 1.0;
    juce::String customTimesteps;
};

// Cover: a clip re-interpreted in a new style. The sampler values are written by the dialog only.
struct CoverAudioParams
{
    juce::String prompt { "Re-interpreted studio arrangement, rich analog warmth" };
    juce::String lyrics;
    double coverStrength = 0.7;
    juce::String loraPath;
    double loraStrength = 1.0;
    int64_t seed = -1;
    juce::String checkpoint { "acestep-v15-xl-sft" };
    juce::String vae { "brannicvae" };
    bool bypassLmPlanner = true;
    bool advanced = false;
    int steps = 50;
    juce::String inferMethod { "ode" };
    double shift = 3.0;
    double cfg = 7.0;
    bool useAdg = false;
    double cfgIntervalStart = 0.0;
    double cfgIntervalEnd = 1.0;
    juce::String customTimesteps;
};

// Lego: one new instrument stem over a context source.
struct LegoAudioParams
{
    juce::String stemName { "guitar" };
    juce::String prompt { "Expressive clean electric guitar rhythm & lead phrasing locked to the backing groove" };
    juce::String lyrics;
    int sourceKind = 2; // 0 master output, 1 submix group, 2 channel
    audio_engine::EditItemID sourceTrackId;
    juce::String sourceName;
    bool useTimelineRange = false;
    juce::String checkpoint { "auto" };
    juce::String vae { "official" };
    juce::String loraPath;
    double loraStrength = 1.0;
    int64_t seed = -1;
    int steps = 50;
    double cfg = 7.0;
    double shift = 3.0;
};

// Orvex MIDI generation and variation.
struct GenerateMidiParams
{
    juce::String instrumentPreset { "auto" };
    juce::String rhythmFeel { "auto" };
    juce::String prompt { "Expressive syncopated ragtime piano with stride left hand and lively right hand melody" };
    int bars = 8;
    juce::String rootKey { "C" };
    juce::String scaleDegrees { "1, 2, 3, 4, 5, 6, 7" };
    double variationStrength = 0.35;
    bool isVariation = false;
    juce::String sourceMidiJson { "[]" };
    double startOffset = 0.0;
    double endOffset = 0.0;
    bool customSampling = false;
    double temperature = -1.0;
    double deltaThreshold = 0.6;
    bool snapToScale = false;
    juce::String ggufModelPath;
    int maxTokens = 0;
};

// SAM Audio separation.
struct SamAudioParams
{
    juce::String prompt { "snare drum" };
    juce::String outputMode { "both" };
    bool useSpans = false;
    juce::String spansJson { "[]" };
    juce::String modelSize { "base" };
    bool liteMode = true;
};
