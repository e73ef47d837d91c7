#pragma once

#include "ai/JobRecords.h"

namespace acestep
{
// 0 and 1 "text2music", 2 "cover", 3 "repaint", 4 "extend", 5 "lego", anything else "text2music".
juce::String taskTypeName (int taskType);

// The two "-bf16" checkpoint names lose their suffix; an empty name means the XL turbo model.
juce::String normaliseModelName (const juce::String& model);

// The nearest multiple of 0.04 s (halves away from zero); 0 when that is not above 0.
double snapToRepaintGrid (double seconds);

// The request as it is sent: model name settled (normalised, lego on a base model, the quality swap)
// and the sampler settings each model needs, unless the user set them by hand.
GenerationRequest applyModelRules (GenerationRequest request);

// The "/release_task" body of an already settled request, keys in the sidecar's order. The two paths
// are sent only when not empty (the caller passes the staged copies of files that exist).
juce::var buildReleaseTaskBody (const GenerationRequest& settled, int64_t seed, const juce::String& sourcePath,
                                const juce::String& referencePath);

// The request line the activity log shows before a task is sent.
juce::String releaseTaskLogLine (const GenerationRequest& settled, int64_t seed);

// The beats-per-bar part of a time signature text ("6/8" gives "6"); "4" when nothing is left.
juce::String beatsPerBarText (const juce::String& timeSignature);
} // namespace acestep
