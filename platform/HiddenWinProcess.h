#pragma once

#include "platform/ChildProcess.h"
#include "platform/ProcessSpawner.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace tolvan::platform
{
// The launcher's runner of background children: the sidecar servers and the set-up script (long-running,
// output to a log file or line by line to a callback on the message thread) and short tool runs whose
// whole output is captured within a time limit. Children start from an argument list (never a shell) in
// a process group of their own with stdin from /dev/null; stopping ends the whole group (SIGTERM, then
// SIGKILL) and reaps the child. Children started through a ProcessSpawner die with it (parent-death
// signal), which stands in for a kill-on-close job object.
//
// All members may be called from any thread.
class HiddenWinProcess
{
public:
    using LineCallback = std::function<void (const juce::String&)>;

    struct StartOptions
    {
        juce::File workingFolder;                // used when it exists as a folder
        ProcessSpawner* spawner = nullptr;       // set: started there, and sent SIGTERM when it ends
        LineCallback onLine;                     // each output line, called on the message thread
        juce::File logFile;                      // set: output goes to this file (truncated), not to onLine
        juce::StringPairArray environment;       // overrides merged over our environment (exact names)
    };

    HiddenWinProcess() = default;
    ~HiddenWinProcess();

    // Stops any previous child first. False (see getStartError) when nothing could be started.
    bool start (const juce::StringArray& programAndArguments, const StartOptions& options);

    // Ends the child's group (SIGTERM, up to 3 s, then SIGKILL), reaps it and joins the line reader after
    // it has delivered what was left. Safe at any time, also when nothing runs.
    void stop();

    bool isRunning() const;
    // The exit code once the child has ended (128 + n after signal n); -1 while it runs or without a child.
    int getExitCode() const;
    int getProcessId() const;
    juce::String getStartError() const;

    // Runs a program with standard error joined to standard output and returns the output, decoded and
    // trimmed. A program still running at the time limit (or when `shouldAbort` says so, checked every
    // 50 ms) is killed with its group and reaped; what it wrote so far is returned. Empty when the program
    // cannot be started.
    static juce::String runAndCapture (const juce::StringArray& programAndArguments, int timeLimitMs,
                                       const std::function<bool()>& shouldAbort = {});

    class PipeReader;

    static constexpr int stopGraceMs = 3000;

private:
    void stopLocked();

    mutable std::mutex mutex;
    mutable ChildProcess child;
    std::unique_ptr<PipeReader> reader;
    bool started = false;
    juce::String startError;

    JUCE_DECLARE_NON_COPYABLE (HiddenWinProcess)
};

// Reads a child's output pipe on its own thread and posts each whole line to the message thread.
class HiddenWinProcess::PipeReader : public juce::Thread
{
public:
    PipeReader (int descriptor, LineCallback callback);
    ~PipeReader() override;
    void run() override;

private:
    void post (const juce::String& line);

    int descriptor;
    LineCallback callback;
};
} // namespace tolvan::platform
