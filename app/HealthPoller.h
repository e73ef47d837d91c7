#pragma once

#include "ai/AceStepBridge.h"

#include <atomic>
#include <mutex>

// Asks the AI sidecar every 1.5 s whether it is up ("/health": status 200 with a non-empty body) and,
// when it is, copies its memory report into the owner's record under the owner's mutex. Its requests
// are short and can be broken off, so stopping it never has to kill the thread inside a request.
class HealthPoller : public juce::Thread
{
public:
    HealthPoller (acestep::AceStepBridge&, std::atomic<bool>& ready, std::mutex& telemetryMutex,
                  acestep::MemoryTelemetry& telemetry);
    ~HealthPoller() override;

    // Asks the thread to leave, breaks off its open request and waits up to `timeoutMs`; true when the
    // thread ended on its own.
    bool stop (int timeoutMs = 2000);

    static constexpr int periodMs = 1500;

private:
    void run() override;
    void markNotReady();

    acestep::AceStepBridge& bridge;
    std::atomic<bool>& aiEngineReady;
    std::mutex& telemetryMutex;
    acestep::MemoryTelemetry& latestTelemetry;
    acestep::RequestAborter aborter;
};
