#pragma once

#include "ai/JobRecords.h"

#include <optional>

// Readers of the sidecar's replies. The sidecar is another process and may answer anything: every
// reader takes the raw text, refuses JSON nested deeper than a fixed limit before parsing it, and turns
// anything of the wrong shape or type into the protocol's fallback or a clear error text.
namespace acestep
{
// Parses JSON text as tolvan::parseBoundedJson does, refusing nesting deeper than `maxJsonDepth`.
constexpr int maxJsonDepth = 64;
juce::Result parseSidecarJson (const juce::String& text, juce::var& parsed);

// "/release_task": the task id, or the rejection text when there is none.
struct ReleaseReply
{
    juce::String taskId;
    juce::String rejection; // "Sidecar rejected /release_task ..." when taskId is empty
};
ReleaseReply readReleaseReply (const juce::String& text, int httpStatus);

// "/query_result": the first entry of "data", when there is one.
struct QueryEntry
{
    int status = 0; // 1 succeeded, 2 failed, anything else still running
    juce::String error;
    juce::String progressText;
    juce::String result;
};
std::optional<QueryEntry> readQueryReply (const juce::String& text);

// The failure text of an entry with status 2.
juce::String inferenceFailureText (const QueryEntry&);

// The "file" text of a succeeded entry's "result" (JSON text of an array of objects); empty when the
// result names no file.
juce::String resultFileText (const juce::String& resultText);

// "/graph/execute" as it arrived (cancellation is the caller's): success with the engine and outputs,
// the sidecar's reason, or "Malformed JSON response from /graph/execute".
GraphExecutionResult readGraphReply (const juce::String& text);

// "/job_progress": nothing unless the reply is an object with "active" true.
struct JobProgress
{
    float progress = 0.0f;
    juce::String stage;
};
std::optional<JobProgress> readJobProgress (const juce::String& text);

// "/memory_status": valid only for a JSON object; missing keys take the protocol's fallbacks.
MemoryTelemetry readMemoryTelemetry (const juce::String& text);
} // namespace acestep
