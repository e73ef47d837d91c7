/*
 * Probes the sidecar in a loop on its own thread, publishes the outcome to the owner's flag and
 * telemetry record, and sleeps until the next round or a wake-up.
 */
#include "app/HealthPoller.h"

HealthPoller::HealthPoller (acestep::AceStepBridge& b, std::atomic<bool>& ready, std::mutex& mutex,
                            acestep::MemoryTelemetry& telemetry)
    : juce::Thread ("Tolvan-HealthPoller"), bridge (b), aiEngineReady (ready), telemetryMutex (mutex),
      latestTelemetry (telemetry)
{
}

HealthPoller::~HealthPoller()
{
    stop();
}

bool HealthPoller::stop (int timeoutMs)
{
    // The exit flag goes up first, so a thread woken by notify or thrown out of its request
    // already sees it and leaves the loop.
    signalThreadShouldExit();
    notify();
    aborter.abortOpen();
    return stopThread (timeoutMs);
}

void HealthPoller::markNotReady()
{
    aiEngineReady.exchange (false);
    const std::lock_guard<std::mutex> guard (telemetryMutex);
    latestTelemetry.valid = false;
}

void HealthPoller::run()
{
    const auto mayProceed = [this] { return ! threadShouldExit(); };
    while (! threadShouldExit())
    {
        juce::String address, token;
        bridge.getConnectionSettings (address, token);
        if (acestep::AceStepBridge::checkHealthAt (address, token, &aborter, mayProceed))
        {
            aiEngineReady.exchange (true);
            const auto telemetry = bridge.fetchMemoryTelemetry (aborter, mayProceed);
            // A report fetched while stopping may have been cut short, so it is dropped.
            if (! threadShouldExit())
            {
                const std::lock_guard<std::mutex> guard (telemetryMutex);
                latestTelemetry = telemetry;
            }
        }
        else
        {
            markNotReady();
        }
        wait (periodMs);
    }
}
