#pragma once

#include "ai/JobRecords.h"
#include "ai/SidecarHttp.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace acestep
{
// The workstation's one client of the local AI sidecar: a thread that runs AI jobs one at a time,
// oldest first, and makes their blocking HTTP calls. Only one job may be queued or running; a second
// is refused. Progress and results reach the callers on the message thread only. Every request a job
// makes can be broken off: a cancel or the destructor ends a running job within moments, whatever
// the sidecar does.
class AceStepBridge : public juce::Thread
{
public:
    using ProgressCallback = std::function<void (int requestId, float progress, const juce::String& text)>;
    using ResultCallback = std::function<void (const GenerationResult&)>;
    using GraphProgressCallback = std::function<void (float progress, const juce::String& text)>;
    using GraphResultCallback = std::function<void (const GraphExecutionResult&)>;
    using TelemetryCallback = std::function<void (const MemoryTelemetry&)>;

    // Starts the thread at once. The address has no trailing slash ("http://127.0.0.1:8001").
    AceStepBridge (juce::String baseUrl, juce::String bearerToken);
    ~AceStepBridge() override;

    void submitJobAsync (const GenerationRequest&, ProgressCallback, ResultCallback);
    void executeGraphAsync (const juce::var& apiPrompt, const juce::String& targetEngine, GraphResultCallback,
                            GraphProgressCallback);
    bool isBusy() const noexcept { return inFlight.load() > 0; }
    // True from a job's queuing until its result callback has returned on the message thread. This
    // outlasts isBusy(), which ends as the job's work does (and at once on a cancel): whoever waits for
    // this finds every job's result already handled, a clip already placed.
    bool hasResultsToDeliver() const noexcept { return undelivered->load() > 0; }

    // Drops every queued job ("Cancelled by user."), ends the running one, and asks the sidecar to
    // stop its task. Returns at once.
    void cancelAllGenerations();

    // "/memory_status" on the caller's thread; never fails (not valid instead). The second form can be
    // broken off by the given aborter while `mayProceed` decides whether it starts.
    MemoryTelemetry fetchMemoryTelemetry();
    MemoryTelemetry fetchMemoryTelemetry (RequestAborter&, const std::function<bool()>& mayProceed);
    void fetchMemoryTelemetryAsync (TelemetryCallback);

    // True when "/health" answers status 200 with a non-empty body.
    bool checkHealth();
    static bool checkHealthAt (const juce::String& baseUrl, const juce::String& bearerToken, RequestAborter* = nullptr,
                               const std::function<bool()>& mayProceed = {});

    // The address, and the token every request carries: the bridge's own, else the secret of the
    // sidecar running at that address (empty when it has none).
    void getConnectionSettings (juce::String& baseUrlOut, juce::String& bearerTokenOut) const;

    // Downloaded results go here; empty means "tolvan_acestep_downloads" in the user's private folder.
    void setOutputFolder (const juce::File&);
    juce::File getDownloadFolder() const;

    static constexpr const char* cancelledText = "Cancelled by user.";
    static constexpr const char* busyText = "Another AI generation is already running.";

private:
    struct PendingJob
    {
        bool isGraph = false;
        uint64_t generation = 0;
        GenerationRequest request;
        ProgressCallback progressCallback;
        ResultCallback resultCallback;
        juce::var graphPrompt;
        juce::String targetEngine;
        GraphProgressCallback graphProgressCallback;
        GraphResultCallback graphResultCallback;
    };

    void run() override;
    void enqueue (PendingJob&&);
    // The result of a job that never ran (refused, or dropped from the queue by a cancel).
    static void postNotRun (const PendingJob&, const char* text);
    // Wraps the job's result callback so that hasResultsToDeliver() counts the job until it returns.
    void countUntilDelivered (PendingJob&);
    void runJob (PendingJob&);

    GenerationResult executeSync (const GenerationRequest&, const ProgressCallback&, uint64_t jobGeneration);
    GraphExecutionResult executeGraphSync (const juce::var& apiPrompt, const juce::String& targetEngine,
                                           const GraphProgressCallback&, uint64_t jobGeneration);
    void pollJobProgress (juce::String baseAddress, juce::String token, GraphProgressCallback, uint64_t jobGeneration,
                          const std::atomic<bool>& done);

    bool isCancelled (uint64_t jobGeneration) const { return threadShouldExit() || generation.load() != jobGeneration; }
    juce::File stageHandoffCopy (const juce::File&, const juce::String& role, int64_t seed, juce::Array<juce::File>& staged);

    mutable juce::CriticalSection lock;
    juce::String baseUrl;
    juce::String bearerToken;
    juce::File outputFolder;
    std::deque<PendingJob> pendingJobs; // first in, first out; at most one in practice
    juce::String activeTaskId;
    std::atomic<uint64_t> generation { 0 };
    std::atomic<int> inFlight { 0 };
    // Jobs queued and not yet reported; shared with the posted results, which may outlive the bridge.
    std::shared_ptr<std::atomic<int>> undelivered = std::make_shared<std::atomic<int>> (0);

    RequestAborter aborter; // every request of the running job and of its progress thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AceStepBridge)
};
} // namespace acestep
