/*
 * Prepares and checks the start of the AI sidecar's two servers, without launching them itself.
 * makeSidecarLaunchPlan gathers commands, paths and environment into one value; its serverScripts
 * and ports are what freeSidecarPorts needs to clear leftovers of an earlier run from the ports.
 * sidecarIsHealthy then tells whether the expected process answers. Processes are identified by
 * pid together with start time throughout the clearing, because a pid alone may be reused.
 */
#include "launcher/SidecarStart.h"

#include "platform/ProcessTable.h"
#include "platform/SidecarSecret.h"

#include <csignal>
#include <unistd.h>

#include <algorithm>

namespace tolvan::launcher
{
juce::StringPairArray makeSidecarEnvironment (const ModelChoice& m)
{
    // The false makes keys case-sensitive, as environment variable names are on POSIX systems.
    juce::StringPairArray env (false);
    // One setting drives both offload variables, so they cannot disagree.
    const auto offload = m.offloadToCpu ? "true" : "false";
    env.set ("ACESTEP_CONFIG_PATH", m.aceStepConfig);
    env.set ("ACESTEP_TEXT_ENCODER_PATH", "Qwen3-Embedding-0.6B");
    env.set ("ACESTEP_LM_MODEL_PATH", m.lmModel);
    env.set ("ACESTEP_VAE_CHECKPOINT", m.vaeCheckpoint);
    env.set ("ACESTEP_ON_DEMAND_MODEL_LOAD", "true");
    env.set ("ACESTEP_OFFLOAD_TO_CPU", offload);
    env.set ("ACESTEP_OFFLOAD_DIT_TO_CPU", offload);
    // The optional variables are left out entirely rather than set to an empty or zero value.
    if (m.quantization.isNotEmpty())
        env.set ("ACESTEP_QUANTIZATION", m.quantization);
    if (m.saveMemory)
        env.set ("ACESTEP_SAVE_MEMORY", "1");
    env.set ("ORVEX_HF_REPO", m.orvexHfRepo);
    env.set ("ORVEX_HF_FILE", m.orvexHfFile);
    env.set ("ORVEX_N_CTX", juce::String (m.orvexContextSize));
    env.set ("ORVEX_KV_CACHE_TYPE", m.orvexKvCacheType);
    // The second argument fixes one decimal place.
    env.set ("ORVEX_TARGET_VRAM_GB", juce::String (m.orvexTargetVramGb, 1));
    // Makes Python write its output at once instead of holding it in a buffer, so log lines appear
    // as they happen.
    env.set ("PYTHONUNBUFFERED", "1");
    return env;
}

SidecarPorts parseSidecarPorts (const juce::String& value)
{
    const auto parts = juce::StringArray::fromTokens (value, ",", {});
    // The length and digit tests come before the number is used: at most five digits cannot
    // overflow an int, and signs or letters are rejected instead of being half parsed.
    const auto isPort = [] (const juce::String& text)
    { return text.isNotEmpty() && text.length() <= 5 && text.containsOnly ("0123456789") && text.getIntValue() >= 1024 && text.getIntValue() <= 65535; };

    // Both parts must pass or neither is used. "8101, 8102" gives manager 8101 and API server
    // 8102, as blanks are trimmed; "8101" alone or "80,8102" falls back to the default pair.
    if (parts.size() != 2 || ! isPort (parts[0].trim()) || ! isPort (parts[1].trim()) || parts[0].trim() == parts[1].trim())
        return {};
    return { parts[0].trim().getIntValue(), parts[1].trim().getIntValue() };
}

SidecarPorts sidecarPortsFromEnvironment()
{
    return parseSidecarPorts (juce::SystemStats::getEnvironmentVariable (sidecarPortsVariable, {}));
}

SidecarLaunchPlan makeSidecarLaunchPlan (const InstallPaths& paths, const ModelChoice& models, SidecarPorts ports)
{
    SidecarLaunchPlan plan;
    plan.ports = ports;
    const auto python = paths.pythonExe.getFullPathName();
    const auto apiScript = layout::apiServerScript (paths.installRoot).getFullPathName();
    const auto managerScript = layout::managerScript (paths.installRoot).getFullPathName();

    // The API server listens on the loopback address only; the manager reaches it through the
    // --backend address below, built from the same port.
    plan.apiServerCommand = { python, apiScript, "--host", "127.0.0.1", "--port", juce::String (ports.apiServer) };
    // The file is chosen by the manager's port, so the port must be settled before the plan is
    // made.
    plan.secretFile = platform::sidecarSecretFile (ports.manager);
    plan.managerCommand = { python, managerScript, "--backend", "http://127.0.0.1:" + juce::String (ports.apiServer),
                            "--port", juce::String (ports.manager), "--vram-budget-gb", juce::String (models.vramBudgetGb, 1),
                            "--acestep-dir", paths.aceStepDir.getFullPathName(),
                            "--secret-file", plan.secretFile.getFullPathName() };
    plan.workingFolder = paths.aceStepDir;
    plan.logsFolder = layout::logsFolder (paths.installRoot);
    plan.backendLog = layout::backendLogFile (paths.installRoot);
    plan.environment = makeSidecarEnvironment (models);
    // These are the same full path strings as in the two commands, which lets isOwnStaleServer
    // recognise a server by comparing whole arguments.
    plan.serverScripts = { apiScript, managerScript };
    return plan;
}

bool isOwnStaleServer (int processUserId, uint64_t processStartTime, int processId, const juce::StringArray& processArguments,
                       int ourUserId, const juce::StringArray& serverScripts, const std::vector<RecordedServer>& recorded)
{
    // Checked first, so neither a recorded pid nor a matching script path can claim another user's
    // process.
    if (processUserId != ourUserId)
        return false;

    // Both values must match. With pid 4242 recorded at start time 900, a process that has pid
    // 4242 but start time 1500 is not taken for that server.
    for (const auto& server : recorded)
        if (server.pid == processId && server.startTime == processStartTime)
            return true;

    // This finds servers from an earlier launcher run, of which no record is left. The comparison
    // is case-sensitive and covers the whole argument, so a relative path to the same script does
    // not match.
    for (const auto& argument : processArguments)
        if (serverScripts.contains (argument, false))
            return true;

    return false;
}

namespace
{
bool sameProcess (int pid, uint64_t startTime)
{
    // Details that cannot be read count as "not the same process", so callers treat such a process
    // as gone.
    const auto now = platform::readProcessDetails (pid);
    return now.has_value() && now->startTime == startTime;
}

bool waitUntilGone (int pid, uint64_t startTime, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    // Polls every 20 ms and returns as soon as the process is gone, so the time-out is only the
    // longest wait.
    while (sameProcess (pid, startTime))
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

// The server leads its own process group (we started it so); its helpers go with it.
void endProcess (int pid, uint64_t startTime)
{
    // Looked up once before any signal, since the group can no longer be queried through this pid
    // after the process has gone.
    const bool leadsGroup = getpgid (pid) == pid;
    const auto signal = [&] (int number)
    {
        // The identity is checked again before each signal because the pid may have changed hands
        // during the wait. A negative pid addresses the whole group; it is used only for a group
        // leader, whose pid is the group's number.
        if (sameProcess (pid, startTime))
            kill (leadsGroup ? -pid : pid, number);
    };

    // The process gets 3 seconds to exit on its own before SIGKILL, then up to 2 more to
    // disappear. The call can therefore block for about 5 seconds per process.
    signal (SIGTERM);
    if (! waitUntilGone (pid, startTime, 3000))
    {
        signal (SIGKILL);
        waitUntilGone (pid, startTime, 2000);
    }
}
} // namespace

juce::StringArray freeSidecarPorts (const std::vector<int>& ports, const juce::StringArray& serverScripts,
                                    const std::vector<RecordedServer>& recorded)
{
    juce::StringArray lines;
    const auto ourUserId = static_cast<int> (getuid());

    for (const int port : ports)
    {
        const auto owners = platform::findListeningProcesses (port);

        // A port that is in use although no owner was found belongs to a process whose sockets are
        // hidden from this user, so a warning is all that can be done.
        if (owners.empty() && platform::portIsListening (port))
            lines.add ("[WARN] port " + juce::String (port) + " is in use by a process this user cannot inspect");

        for (const int pid : owners)
        {
            const auto details = platform::readProcessDetails (pid);
            // The process may have exited since the port was looked up; there is nothing left to
            // stop or report.
            if (! details)
                continue;

            if (isOwnStaleServer (details->userId, details->startTime, pid, details->arguments, ourUserId, serverScripts, recorded))
            {
                lines.add ("Stopping a stale AI sidecar server on port " + juce::String (port) + " (pid " + juce::String (pid) + ")");
                // Passing on the start time just read ties the signals to the very process that
                // was judged stale.
                endProcess (pid, details->startTime);
            }
            else
            {
                lines.add ("[WARN] port " + juce::String (port) + " is in use by pid " + juce::String (pid) + " (" + details->name + ")");
            }
        }
    }

    return lines;
}

bool sidecarIsHealthy (int port, int expectedPid, const juce::String& secret)
{
    // Stays 0 when no HTTP status arrives, which fails the test for 200.
    int status = 0;
    const auto url = juce::URL ("http://127.0.0.1:" + juce::String (port) + "/health");
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withExtraHeaders ("Authorization: Bearer " + secret + "\r\n")
                                             .withConnectionTimeoutMs (1000)
                                             .withNumRedirectsToFollow (0)
                                             .withStatusCode (&status));
    if (stream == nullptr || status != 200)
        return false;

    if (! stream->readEntireStreamAsString().contains ("ok"))
        return false;

    // A good answer alone does not show who gave it, so the listener's pid has to match as well.
    // Several processes may hold the socket; one match is enough.
    const auto owners = platform::findListeningProcesses (port);
    return std::find (owners.begin(), owners.end(), expectedPid) != owners.end();
}
} // namespace tolvan::launcher
