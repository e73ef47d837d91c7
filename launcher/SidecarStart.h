#pragma once

#include "launcher/HardwareProfile.h"
#include "launcher/InstallLayout.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

// Starting the AI sidecar: the two servers' command lines and environment, freeing their ports from
// stale servers of ours, and the health check. Everything the start worker needs is copied into a
// SidecarLaunchPlan on the message thread, so the worker never reads the launcher's members.
namespace tolvan::launcher
{
constexpr int managerPort = 8001;
constexpr int apiServerPort = 8002;

// The ports the launcher runs its two servers on.
struct SidecarPorts
{
    int manager = managerPort;
    int apiServer = apiServerPort;

    bool operator== (const SidecarPorts& other) const { return manager == other.manager && apiServer == other.apiServer; }
};

// Test-only: "<manager port>,<API server port>" (two different ports, 1024 to 65535) moves both servers,
// so tests never need 8001 and 8002 free; the workstation is pointed at the manager by its own
// TOLVAN_SIDECAR_URL. Unset in normal use; any other value is ignored.
constexpr const char* sidecarPortsVariable = "TOLVAN_SIDECAR_PORTS";
SidecarPorts parseSidecarPorts (const juce::String& value);
SidecarPorts sidecarPortsFromEnvironment();

struct SidecarLaunchPlan
{
    SidecarPorts ports;
    juce::StringArray apiServerCommand;
    juce::StringArray managerCommand;
    juce::File workingFolder;     // the ACE-Step folder
    juce::File logsFolder;
    juce::File backendLog;        // the API server's output
    juce::StringPairArray environment;
    juce::StringArray serverScripts; // full paths of this install's two server scripts
    juce::File secretFile;           // the manager's secret for this run, named in its command line
};

// The variables set for both servers, in the launcher's order (exact names).
juce::StringPairArray makeSidecarEnvironment (const ModelChoice& models);
SidecarLaunchPlan makeSidecarLaunchPlan (const InstallPaths& paths, const ModelChoice& models, SidecarPorts ports = {});

// A server this launcher started, named so that a later reuse of its pid is not mistaken for it.
struct RecordedServer
{
    int pid = 0;
    uint64_t startTime = 0;
};

// Whether a process listening on a sidecar port is a stale server of ours: same user, and either this
// install's server script on its command line or a pid and start time we recorded.
bool isOwnStaleServer (int processUserId, uint64_t processStartTime, int processId, const juce::StringArray& processArguments,
                       int ourUserId, const juce::StringArray& serverScripts, const std::vector<RecordedServer>& recorded);

// Ends our stale servers on the given ports (SIGTERM, then SIGKILL) and leaves anything else alone.
// Returns the log lines: one warning per foreign listener ("[WARN] port 8001 is in use by pid N (name)").
juce::StringArray freeSidecarPorts (const std::vector<int>& ports, const juce::StringArray& serverScripts,
                                    const std::vector<RecordedServer>& recorded);

// GET /health with the run's secret and a 1000 ms connection time-out: true on status 200 with "ok" in
// the body, answered by a socket that process `expectedPid` holds (so a stranger on the port never
// counts as our sidecar).
bool sidecarIsHealthy (int port, int expectedPid, const juce::String& secret);
} // namespace tolvan::launcher
