#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>

namespace tolvan::platform
{
// One child program run from an argument list, never through a shell, so no character of an argument
// is interpreted. The child leads a process group of its own (so that it and everything it starts can be
// stopped together), reads its standard input from /dev/null and inherits no other descriptor of ours.
// Its standard output (and, when asked, its standard error) comes back through a pipe that is read with
// deadlines, so no caller ever blocks for longer than it chose.
//
// One thread uses one object. The destructor kills the child's group and reaps the child if it is still
// running, so no child outlives its object unnoticed.
class ChildProcess
{
public:
    enum class ErrorOutput
    {
        discard,        // to /dev/null
        mergeWithOutput // into the same pipe as the standard output
    };

    struct Options
    {
        juce::File workingDirectory;              // empty: the caller's working folder
        ErrorOutput errorOutput = ErrorOutput::discard;
        juce::StringPairArray extraEnvironment;   // added to (or replacing in) the caller's environment;
                                                  // names compare case-sensitively, as Linux does
        juce::File outputFile;                    // set: standard output and error go to this file, which is
                                                  // created or truncated (never through a symlink); no pipe
        int parentDeathSignal = 0;                // set: the child gets this signal when the thread that
                                                  // started it ends (and so when this process dies)
        bool newSession = false;                  // the child leads a session of its own (for programs that
                                                  // outlive us and must not share our terminal's signals)
    };

    // Why a read came back.
    enum class ReadStatus
    {
        endOfOutput, // the child (and everything that shares its pipe) closed the output
        deadline,    // the time allowed ran out first
        aborted,     // the caller's abort check said stop
        limit,       // the byte limit was reached; the rest stays unread
        notRunning   // nothing was started
    };

    using AbortCheck = std::function<bool()>;

    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    // Starts the program named by the first argument (a path, or a bare name looked up on PATH). Returns
    // false, with getStartError() saying why, when there is no argument, a child is already running, or the
    // program cannot be executed.
    bool start (const juce::StringArray& programAndArguments, const Options& options);
    bool start (const juce::StringArray& programAndArguments) { return start (programAndArguments, Options()); }
    juce::String getStartError() const { return startError; }

    // The child's id, which is also its process group's id; 0 before a start.
    int getProcessId() const noexcept { return pid; }

    // Appends the output to `destination` until the output ends, `timeoutMs` pass, `maxBytes` have been
    // appended in this call, or `shouldAbort` returns true (checked at least every 50 ms).
    ReadStatus readOutput (std::string& destination, int timeoutMs, size_t maxBytes, const AbortCheck& shouldAbort = {});

    // Waits up to `timeoutMs` for the next bytes and appends what is there (at most `maxBytes`); for callers
    // that forward output as it comes. Returns endOfOutput once the output is closed and drained.
    ReadStatus readAvailable (std::string& destination, int timeoutMs, size_t maxBytes);

    // True while the child has not ended.
    bool isRunning();

    // Waits up to `timeoutMs` for the child to end; true when it has. The ended child stays unreaped (its
    // id stays reserved) until killGroup, terminateGroup or the destructor, so that whatever it left running
    // in its group can still be stopped safely.
    bool waitForExit (int timeoutMs, const AbortCheck& shouldAbort = {});

    // Once the child has ended: its exit code, or 128 + the signal number when a signal ended it.
    std::optional<int> getExitCode() const { return exitCode; }

    // Sends SIGTERM to the child's group, waits up to `graceMs` for the child to end, then kills what is left
    // of the group with SIGKILL and reaps the child.
    void terminateGroup (int graceMs);

    // Kills the whole group at once (SIGKILL) and reaps the child.
    void killGroup();

    // Hands the read end of the output pipe to the caller, who reads and closes it; -1 when there is none.
    int takeOutputDescriptor();

    // Forgets a child that must outlive this object: it is neither killed nor reaped here (once this
    // process ends, init reaps it).
    void release();

private:
    bool hasEnded();
    void closeOutput();

    int pid = 0;
    int outputFd = -1;
    bool reaped = false;
    std::optional<int> exitCode;
    juce::String startError;
};
} // namespace tolvan::platform
