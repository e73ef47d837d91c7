/*
 * Turns the raw text of the sidecar's HTTP replies into typed results. Each reader parses through
 * parsedOrVoid, which makes a failed parse a void value, and then checks the shape with
 * isJsonObject before it looks up fields. textOf, numberOf and their keyed forms convert single
 * fields, so a wrongly typed one becomes empty text or a fallback number. The job readers follow
 * one another: a task id comes from readReleaseReply, readQueryReply gives the state of a job, and
 * its result text goes on to resultFileText or inferenceFailureText.
 */
#include "ai/SidecarReplies.h"

#include "base/BoundedJson.h"

#include <cmath>

namespace acestep
{
namespace
{
// A failed parse and a JSON null both come out void, so callers need one shape check and no error
// path.
juce::var parsedOrVoid (const juce::String& text)
{
    juce::var parsed;
    if (parseSidecarJson (text, parsed).failed())
        return {};
    return parsed;
}

juce::String textOf (const juce::var& value)
{
    // Objects and arrays have no text of their own: a wrongly typed field reads as empty.
    if (value.isObject() || value.isArray() || value.isVoid() || value.isUndefined() || value.isMethod()
        || value.isBinaryData())
        return {};
    // Numbers do have text here: a task id sent as 17 is read as "17".
    return value.toString();
}

// Numbers, booleans and numeric text convert; anything else (objects, arrays, other text) is the fallback.
double numberOf (const juce::var& value, double fallback)
{
    // The character filter keeps words such as "nan" out of the conversion, and the final isfinite
    // test catches numbers that overflow a double.
    double number = fallback;
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        number = (double) value;
    else if (value.isString() && value.toString().trim().containsOnly ("0123456789+-.eE")
             && value.toString().trim().isNotEmpty())
        number = value.toString().getDoubleValue();
    return std::isfinite (number) ? number : fallback;
}

// The fallback stands in for an absent key only; a key that is present but null or of the wrong
// type gives empty text.
juce::String textOr (const juce::var& object, const char* key, const char* fallback)
{
    return object.hasProperty (key) ? textOf (object[key]) : juce::String (fallback);
}

double numberOr (const juce::var& object, const char* key)
{
    return object.hasProperty (key) ? numberOf (object[key], 0.0) : 0.0;
}

bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}
} // namespace

// The error text alone decides the outcome. `parsed` is assigned in both cases, so callers must
// look at the result before they use it.
juce::Result parseSidecarJson (const juce::String& text, juce::var& parsed)
{
    juce::String error;
    parsed = tolvan::parseBoundedJson (text, error, maxJsonDepth);
    return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
}

// The task id alone decides acceptance; the HTTP status serves just for the rejection text. With
// status 503 and {"detail":"busy"} that text is "Sidecar rejected /release_task (HTTP 503): busy".
ReleaseReply readReleaseReply (const juce::String& text, int httpStatus)
{
    ReleaseReply reply;
    const auto parsed = parsedOrVoid (text);
    if (isJsonObject (parsed))
    {
        const auto data = parsed["data"];
        if (isJsonObject (data))
            reply.taskId = textOf (data["task_id"]).trim();
    }
    if (reply.taskId.isNotEmpty())
        return reply;

    // The first key with usable text wins, in this order. A "detail" that holds an array reads as
    // empty, so the search goes on to "error".
    juce::String reason;
    if (isJsonObject (parsed))
        for (auto* key : { "detail", "error", "message" })
            if (reason.isEmpty())
                reason = textOf (parsed[key]).trim();
    // A body without a known reason, such as an HTML error page, is quoted itself, cut to 280
    // characters to keep the message short.
    if (reason.isEmpty())
        reason = text.trim().substring (0, 280);

    reply.rejection = "Sidecar rejected /release_task";
    if (httpStatus >= 1)
        reply.rejection << " (HTTP " << httpStatus << ")";
    reply.rejection << (reason.isEmpty() ? juce::String (": response missing task_id.") : ": " + reason);
    return reply;
}

std::optional<QueryEntry> readQueryReply (const juce::String& text)
{
    const auto parsed = parsedOrVoid (text);
    if (! isJsonObject (parsed))
        return std::nullopt;
    const auto data = parsed["data"];
    if (! data.isArray() || data.size() < 1)
        return std::nullopt;
    // Later entries of "data" are ignored, so the query is expected to ask about one task.
    const auto first = data[0];
    if (! isJsonObject (first))
        return std::nullopt;

    QueryEntry entry;
    // Compared as a double before narrowing, so 1.5 counts as still running instead of being cut
    // to 1. Numeric text such as "2" is accepted too.
    const double status = numberOf (first["status"], 0.0);
    entry.status = (status == 1.0 || status == 2.0) ? (int) status : 0;
    entry.error = textOf (first["error"]).trim();
    entry.progressText = textOf (first["progress_text"]).trim();
    // Left untrimmed because it is JSON text in its own right, which resultFileText parses later.
    entry.result = textOf (first["result"]);
    return entry;
}

// Takes the most specific text at hand: the error, then the progress text, then the first 240
// characters of the result.
juce::String inferenceFailureText (const QueryEntry& entry)
{
    auto reason = entry.error;
    if (reason.isEmpty())
        reason = entry.progressText;
    if (reason.isEmpty())
        reason = entry.result.trim().substring (0, 240);
    return reason.isEmpty() ? juce::String ("ACE-Step inference failed on GPU sidecar.")
                            : "ACE-Step inference failed: " + reason;
}

// The result is JSON inside a JSON string, so it needs a second parse, under the same depth limit.
// [{"file":"a.wav"}] gives "a.wav"; later array elements are not looked at.
juce::String resultFileText (const juce::String& resultText)
{
    const auto parsed = parsedOrVoid (resultText);
    if (! parsed.isArray() || parsed.size() < 1 || ! isJsonObject (parsed[0]))
        return {};
    return textOf (parsed[0]["file"]);
}

GraphExecutionResult readGraphReply (const juce::String& text)
{
    GraphExecutionResult result;
    const auto parsed = parsedOrVoid (text);
    if (! isJsonObject (parsed))
    {
        result.message = "Malformed JSON response from /graph/execute";
        return result;
    }
    const auto ok = parsed["ok"];
    // A real boolean is required: 1 or "true" counts as failure. The engine and outputs below are
    // filled in either way.
    result.success = ok.isBool() && (bool) ok;
    result.activeEngine = textOf (parsed["active_engine"]);
    result.outputs = parsed["outputs"];
    if (! result.success)
    {
        auto reason = textOf (parsed["error"]).trim();
        if (reason.isEmpty())
            reason = textOf (parsed["detail"]).trim();
        result.message = reason.isEmpty() ? juce::String ("Graph execution failed.") : reason;
    }
    return result;
}

// Progress is limited to -1 to 2, not to 0 to 1, so callers must cope with values outside the
// usual range.
std::optional<JobProgress> readJobProgress (const juce::String& text)
{
    const auto parsed = parsedOrVoid (text);
    if (! isJsonObject (parsed))
        return std::nullopt;
    const auto active = parsed["active"];
    if (! (active.isBool() && (bool) active))
        return std::nullopt;
    JobProgress progress;
    // Narrowed to float only after clamping, so a huge number cannot become an infinity.
    progress.progress = (float) juce::jlimit (-1.0, 2.0, numberOf (parsed["progress"], 0.0));
    progress.stage = textOf (parsed["stage"]);
    return progress;
}

// For anything but an object the default record goes back with `valid` not set here. In an object,
// a missing or wrongly typed number reads as 0.
MemoryTelemetry readMemoryTelemetry (const juce::String& text)
{
    MemoryTelemetry t;
    const auto parsed = parsedOrVoid (text);
    if (! isJsonObject (parsed))
        return t;
    t.valid = true;
    t.gpuName = textOr (parsed, "gpu_name", "GPU");
    t.vramUsedGb = numberOr (parsed, "vram_used_gb");
    t.vramTotalGb = numberOr (parsed, "vram_total_gb");
    t.ramUsedGb = numberOr (parsed, "ram_used_gb");
    t.ramTotalGb = numberOr (parsed, "ram_total_gb");
    t.activeEngine = textOr (parsed, "active_engine", "idle");
    t.activeCheckpoint = textOr (parsed, "active_checkpoint", "acestep-v15-xl-turbo");
    t.activeLm = textOr (parsed, "active_lm", "acestep-5Hz-lm-4B");
    t.offloadPolicy = textOr (parsed, "offload_policy", "stage-by-stage-cpu-ram");
    return t;
}
} // namespace acestep
