/*
 * Runs one child through fork and execve, and talks to it through two pipes: one for its output,
 * one that reports a failed exec. start prepares strings and descriptors, forks, then waits on the
 * status pipe until the exec has succeeded or failed. Reads poll in short slices so that deadlines
 * and abort checks are honoured. The pair pid and reaped decides what may be signalled: from a
 * successful start until killGroup reaps the child or release forgets it, the group id is held and
 * may be killed.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

extern char** environ;

namespace tolvan::platform
{
namespace
{
constexpr int abortCheckIntervalMs = 50;

// A descriptor above the standard three, close-on-exec: the child's dup2 calls must never overwrite it.
int highDescriptor (int fd)
{
    if (fd < 0 || fd > 2)
        return fd;

    // F_DUPFD_CLOEXEC picks the lowest free number from 3 up. Low numbers turn up when this
    // process itself runs with a standard stream closed.
    const int moved = fcntl (fd, F_DUPFD_CLOEXEC, 3);
    close (fd);
    return moved;
}

// Resetting to -1 makes a second call harmless, so error paths can pass every descriptor, opened
// or not.
void closeIfOpen (int& fd)
{
    if (fd >= 0)
        close (fd);
    fd = -1;
}

// PATH lookup done before the fork. Empty and relative PATH entries are skipped: a bare program name
// must never resolve to a file in whatever folder the process happens to be working in.
juce::String findOnPath (const juce::String& name)
{
    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    if (path.isEmpty())
        path = "/usr/local/bin:/usr/bin:/bin";

    for (const auto& entry : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! juce::File::isAbsolutePath (entry) || entry.startsWith ("~"))
            continue;

        const auto candidate = juce::File (entry).getChildFile (name);
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }

    return {};
}

// Replaced names are filtered out first and the extras appended after, so FOO=1 in our environment
// and FOO=2 in `extra` leave just FOO=2.
std::vector<std::string> environmentWith (const juce::StringPairArray& extra)
{
    std::vector<std::string> entries;

    for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        // Linux variable names are case-sensitive: only an exact name is replaced.
        const auto name = juce::String::fromUTF8 (*entry).upToFirstOccurrenceOf ("=", false, false);
        if (! extra.getAllKeys().contains (name, false))
            entries.push_back (*entry);
    }

    for (const auto& key : extra.getAllKeys())
        entries.push_back ((key + "=" + extra[key]).toStdString());

    return entries;
}

// The pointers refer into `strings`, which must stay alive and unchanged until execve. The closing
// null is how execve finds the end of the list.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

// Closes every descriptor from `first` on except `keep`. Only async-signal-safe calls: runs in the child.
void closeDescriptorsFrom (int first, int keep, int fallbackLimit)
{
    const auto closeRange = [] (unsigned int low, unsigned int high)
    { return syscall (SYS_close_range, low, high, 0U) == 0; };

    // With first 3 and keep 7 this closes 3 to 6, then 8 and up. With keep equal to first the
    // lower range would be empty, so it is skipped.
    const bool closed = (keep <= first || closeRange ((unsigned int) first, (unsigned int) keep - 1))
                        && closeRange ((unsigned int) keep + 1, ~0U);
    if (closed)
        return;

    // Reached when the kernel refuses close_range. Closing a number that is not open just fails,
    // so gaps do not matter.
    for (int fd = first; fd < fallbackLimit; ++fd)
        if (fd != keep)
            close (fd);
}

// Sends errno to the parent, which is waiting for it in start. errno is saved first because write
// may change it, and _exit avoids running the exit handlers and flushing the stdio buffers copied
// from the parent.
[[noreturn]] void reportFailureAndExit (int statusFd)
{
    const int error = errno;
    [[maybe_unused]] const auto written = write (statusFd, &error, sizeof (error));
    _exit (127);
}

juce::int64 now()
{
    return static_cast<juce::int64> (juce::Time::getMillisecondCounterHiRes());
}
} // namespace

ChildProcess::~ChildProcess()
{
    killGroup();
}

bool ChildProcess::start (const juce::StringArray& programAndArguments, const Options& options)
{
    startError.clear();

    // A child that has ended but was not reaped still blocks a new start: its group may hold live
    // processes, and overwriting pid would lose the only handle on them.
    if (pid != 0 && ! reaped)
    {
        startError = "A child process is already running.";
        return false;
    }

    closeOutput();
    pid = 0;
    reaped = false;
    exitCode.reset();

    if (programAndArguments.isEmpty() || programAndArguments[0].isEmpty())
    {
        startError = "No program was given.";
        return false;
    }

    auto program = programAndArguments[0];
    // A name with a slash skips the lookup. If it is relative, execve resolves it after the chdir,
    // so against the child's working folder.
    if (! program.containsChar ('/'))
    {
        program = findOnPath (programAndArguments[0]);
        if (program.isEmpty())
        {
            startError = "'" + programAndArguments[0] + "' was not found on the search path.";
            return false;
        }
    }

    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls follow.
    const auto programPath = program.toStdString();
    std::vector<std::string> argumentStorage;
    for (const auto& argument : programAndArguments)
        argumentStorage.push_back (argument.toStdString());
    auto argv = pointersTo (argumentStorage);
    auto environmentStorage = environmentWith (options.extraEnvironment);
    auto envp = pointersTo (environmentStorage);
    const auto workingDirectory = options.workingDirectory == juce::File() ? std::string()
                                                                          : options.workingDirectory.getFullPathName().toStdString();
    const bool mergeErrors = options.errorOutput == ErrorOutput::mergeWithOutput;
    const bool toFile = options.outputFile != juce::File();
    const int deathSignal = options.parentDeathSignal;
    const bool newSession = options.newSession;
    // Taken before the fork so the child can compare it with getppid and notice a parent that has
    // already gone.
    const pid_t parentPid = getpid();
    // sysconf gives -1 when there is no fixed limit; the clamp turns that into 256 and caps huge
    // limits at 65536, which bounds the fallback loop.
    const int fallbackLimit = static_cast<int> (std::clamp (sysconf (_SC_OPEN_MAX), 256L, 65536L));

    int outputPipe[2] { -1, -1 };
    int statusPipe[2] { -1, -1 };
    int devNull = open ("/dev/null", O_RDWR | O_CLOEXEC);

    if (toFile)
    {
        options.outputFile.getParentDirectory().createDirectory();
        // Only the write end is filled in. outputPipe[0] stays -1, so later there is nothing to
        // read and reads report endOfOutput.
        outputPipe[1] = open (options.outputFile.getFullPathName().toRawUTF8(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (outputPipe[1] < 0)
        {
            startError = "Could not open the log file " + options.outputFile.getFullPathName() + ": " + juce::String (strerror (errno));
            closeIfOpen (devNull);
            return false;
        }
    }

    if (devNull < 0 || (! toFile && pipe2 (outputPipe, O_CLOEXEC) != 0) || pipe2 (statusPipe, O_CLOEXEC) != 0)
    {
        startError = "Could not prepare the child's pipes: " + juce::String (strerror (errno));
        for (int* fd : { &devNull, &outputPipe[0], &outputPipe[1], &statusPipe[0], &statusPipe[1] })
            closeIfOpen (*fd);
        return false;
    }

    // Must come before the fork: if, say, the status pipe sat on descriptor 1, the child's dup2 to
    // 1 would destroy it.
    for (int* fd : { &devNull, &outputPipe[0], &outputPipe[1], &statusPipe[0], &statusPipe[1] })
        *fd = highDescriptor (*fd);

    const auto child = fork();

    if (child == 0)
    {
        // Either call makes the child a group leader whose group id equals its pid, which the kill
        // (-pid, ...) calls depend on.
        if (newSession)
            setsid();
        else
            setpgid (0, 0);

        // The signal follows the thread that forked; a parent that died before this line is caught by
        // the parent-id check.
        if (deathSignal != 0 && (prctl (PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != parentPid))
            _exit (126);

        // Blocked and ignored signals survive an exec. Without this reset the program could start
        // deaf to SIGTERM, for instance. SIGKILL and SIGSTOP cannot be changed, so the loop leaves
        // them out.
        sigset_t all;
        sigfillset (&all);
        sigprocmask (SIG_UNBLOCK, &all, nullptr);
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                sigaction (s, &defaultAction, nullptr);

        // dup2 copies do not carry the close-on-exec flag, so 0, 1 and 2 stay open in the new
        // program. With a log file, standard error goes there whatever errorOutput says.
        if (dup2 (devNull, 0) < 0 || dup2 (outputPipe[1], 1) < 0
            || dup2 (mergeErrors || toFile ? outputPipe[1] : devNull, 2) < 0)
            reportFailureAndExit (statusPipe[1]);

        // The status pipe must survive this to report a failed chdir or execve; its close-on-exec
        // flag closes it when the exec succeeds.
        closeDescriptorsFrom (3, statusPipe[1], fallbackLimit);

        if (! workingDirectory.empty() && chdir (workingDirectory.c_str()) != 0)
            reportFailureAndExit (statusPipe[1]);

        // execve returns only when it fails.
        execve (programPath.c_str(), argv.data(), envp.data());
        reportFailureAndExit (statusPipe[1]);
    }

    // Saved before the closes below can overwrite it.
    const int forkError = errno;
    // The parent must drop its write ends: while it held one, the status read below would never
    // see the end of the pipe, nor would later output reads.
    closeIfOpen (devNull);
    closeIfOpen (outputPipe[1]);
    closeIfOpen (statusPipe[1]);

    if (child < 0)
    {
        closeIfOpen (outputPipe[0]);
        closeIfOpen (statusPipe[0]);
        startError = "Could not start a child process: " + juce::String (strerror (forkError));
        return false;
    }

    // Also set here, so that the group exists before anyone signals it, whichever side runs first. (A
    // session leader makes its own group; setting it here would make the child's setsid fail.)
    if (! newSession)
        setpgid (child, child);

    // The status pipe closes silently on a successful exec and carries errno otherwise.
    int childError = 0;
    ssize_t got;
    do
        got = read (statusPipe[0], &childError, sizeof (childError));
    while (got < 0 && errno == EINTR);
    closeIfOpen (statusPipe[0]);

    // Set before the failure branch, because killGroup acts on pid.
    pid = child;

    // Bytes on the status pipe are the child's errno. That child is already on its way out, so
    // killGroup mainly reaps it here.
    if (got > 0)
    {
        closeIfOpen (outputPipe[0]);
        killGroup();
        startError = "Could not run '" + programAndArguments[0] + "': " + juce::String (strerror (childError));
        pid = 0;
        return false;
    }

    // Non-blocking mode lets readAvailable drain the pipe until EAGAIN. Whoever takes the
    // descriptor over must expect EAGAIN too.
    outputFd = outputPipe[0];
    if (outputFd >= 0)
        fcntl (outputFd, F_SETFL, fcntl (outputFd, F_GETFL) | O_NONBLOCK);
    return true;
}

ChildProcess::ReadStatus ChildProcess::readAvailable (std::string& destination, int timeoutMs, size_t maxBytes)
{
    if (pid == 0)
        return ReadStatus::notRunning;
    if (outputFd < 0)
        return ReadStatus::endOfOutput;

    pollfd request { outputFd, POLLIN, 0 };
    const int ready = poll (&request, 1, std::max (0, timeoutMs));
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return ReadStatus::deadline;

    char buffer[8192];
    size_t appended = 0;

    // With maxBytes 10000 and plenty waiting, this reads up to 8192 bytes, then the remaining
    // 1808, and returns limit.
    while (appended < maxBytes)
    {
        const auto wanted = std::min (sizeof (buffer), maxBytes - appended);
        const auto got = read (outputFd, buffer, wanted);

        if (got > 0)
        {
            destination.append (buffer, static_cast<size_t> (got));
            appended += static_cast<size_t> (got);
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        // Also returned after bytes were appended: here it means that nothing more is waiting at
        // the moment.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadStatus::deadline;

        // End of file or a read error. Closing now makes later calls return endOfOutput at once.
        closeOutput();
        return ReadStatus::endOfOutput;
    }

    return ReadStatus::limit;
}

ChildProcess::ReadStatus ChildProcess::readOutput (std::string& destination, int timeoutMs, size_t maxBytes, const AbortCheck& shouldAbort)
{
    const auto deadline = now() + std::max (0, timeoutMs);
    const auto startSize = destination.size();

    for (;;)
    {
        if (shouldAbort && shouldAbort())
            return ReadStatus::aborted;

        const auto appended = destination.size() - startSize;
        if (appended >= maxBytes)
            return ReadStatus::limit;

        // May be zero or negative; the clamp then makes one last poll without waiting, so a
        // timeout of 0 still collects what is ready.
        const auto remaining = deadline - now();
        const auto status = readAvailable (destination,
                                           static_cast<int> (std::clamp<juce::int64> (remaining, 0, abortCheckIntervalMs)),
                                           maxBytes - appended);

        if (status == ReadStatus::deadline && remaining <= 0)
            return ReadStatus::deadline;
        // A limit goes round again and is returned by the check at the top of the loop, after one
        // more abort check.
        if (status != ReadStatus::deadline && status != ReadStatus::limit)
            return status;
    }
}

bool ChildProcess::hasEnded()
{
    if (pid == 0 || reaped)
        return true;
    if (exitCode.has_value())
        return true;

    // WNOWAIT leaves the ended child a zombie: its id stays reserved until the group has been dealt with.
    siginfo_t info {};
    // ECHILD means there is no such child to wait for any more; it counts as ended, with no exit
    // code recorded.
    if (waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;

    // With WNOHANG, waitid succeeds even when nothing has ended and leaves si_pid at 0.
    if (info.si_pid != pid)
        return false;

    // A child ended by SIGTERM (15) gives 128 + 15 = 143.
    exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

bool ChildProcess::isRunning()
{
    return ! hasEnded();
}

bool ChildProcess::waitForExit (int timeoutMs, const AbortCheck& shouldAbort)
{
    const auto deadline = now() + std::max (0, timeoutMs);
    int pauseMs = 1;

    while (! hasEnded())
    {
        if ((shouldAbort && shouldAbort()) || now() >= deadline)
            return false;

        // Pauses run 1, 2, 4, 8, then 10 ms, so quick exits are noticed fast; the last pause is
        // cut to the time left.
        juce::Thread::sleep (static_cast<int> (std::min<juce::int64> (pauseMs, std::max<juce::int64> (1, deadline - now()))));
        pauseMs = std::min (pauseMs * 2, 10);
    }

    return true;
}

// When the leader has already ended, the grace period is skipped and whatever remains in its group
// is killed directly.
void ChildProcess::terminateGroup (int graceMs)
{
    if (pid != 0 && ! reaped && ! hasEnded())
    {
        kill (-pid, SIGTERM);
        waitForExit (graceMs);
    }

    killGroup();
}

void ChildProcess::killGroup()
{
    if (pid != 0 && ! reaped)
    {
        // The leader is alive or an unreaped zombie, so the group id cannot have been reused.
        kill (-pid, SIGKILL);

        int status = 0;
        pid_t result;
        do
            result = waitpid (pid, &status, 0);
        while (result < 0 && errno == EINTR);

        // A code already recorded by hasEnded is kept; otherwise it is taken from the wait status.
        if (! exitCode.has_value() && result == pid)
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        // From here the system may reuse the id, so this flag must block every later signal. pid
        // itself stays readable.
        reaped = true;
    }

    closeOutput();
}

int ChildProcess::takeOutputDescriptor()
{
    // Storing -1 passes ownership on: closeOutput will no longer close this descriptor.
    return std::exchange (outputFd, -1);
}

// With pid at 0, killGroup and the destructor find nothing to signal.
void ChildProcess::release()
{
    closeOutput();
    pid = 0;
    reaped = false;
    exitCode.reset();
}

void ChildProcess::closeOutput()
{
    closeIfOpen (outputFd);
}
} // namespace tolvan::platform
