/*
 * Wraps one ChildProcess for use from several threads: the public instance calls take the mutex,
 * and stopLocked expects it to be held. After a start, the output pipe moves to a PipeReader
 * thread, which splits it into lines and posts each to the message thread. Stopping goes in the
 * opposite order, child group first and reader second. runAndCapture is separate: it uses a local
 * child and shares no state with an instance.
 */
#include "platform/HiddenWinProcess.h"

#include "platform/OutputLineSplitter.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace tolvan::platform
{
HiddenWinProcess::~HiddenWinProcess()
{
    stop();
}

bool HiddenWinProcess::start (const juce::StringArray& programAndArguments, const StartOptions& options)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A restart first ends the previous child and its reader, since ChildProcess refuses to start
    // over an unreaped one.
    stopLocked();
    startError.clear();

    ChildProcess::Options childOptions;
    if (options.workingFolder.isDirectory())
        childOptions.workingDirectory = options.workingFolder;
    childOptions.errorOutput = ChildProcess::ErrorOutput::mergeWithOutput;
    childOptions.extraEnvironment = options.environment;
    childOptions.outputFile = options.logFile;
    // The death signal is tied to the thread that forks, so it is requested only when a spawner
    // does the launch; otherwise a short-lived calling thread would take the child down with it.
    childOptions.parentDeathSignal = options.spawner != nullptr ? SIGTERM : 0;

    bool ok = false;
    // Captures locals by reference, so run must not return before launch has finished.
    const auto launch = [&] { ok = child.start (programAndArguments, childOptions); };
    if (options.spawner != nullptr)
        options.spawner->run (launch);
    else
        launch();

    if (! ok)
    {
        startError = child.getStartError();
        return false;
    }

    started = true;
    const int descriptor = child.takeOutputDescriptor();

    if (descriptor >= 0 && options.onLine)
    {
        reader = std::make_unique<PipeReader> (descriptor, options.onLine);
        reader->startThread();
    }
    else if (descriptor >= 0)
    {
        close (descriptor);
    }

    return true;
}

void HiddenWinProcess::stop()
{
    const std::lock_guard<std::mutex> lock (mutex);
    stopLocked();
}

// `started` stays true afterwards so that the exit code can still be read; a repeated stop finds
// the child reaped.
void HiddenWinProcess::stopLocked()
{
    if (started)
        child.terminateGroup (stopGraceMs);

    // The group is gone, so the pipe has ended: the reader delivers the rest and leaves by itself.
    if (reader != nullptr)
    {
        reader->stopThread (1500);
        reader.reset();
    }
}

bool HiddenWinProcess::isRunning() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return started && child.getProcessId() != 0 && child.isRunning();
}

int HiddenWinProcess::getExitCode() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (! started || child.isRunning())
        return -1;
    return child.getExitCode().value_or (-1);
}

int HiddenWinProcess::getProcessId() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return started ? child.getProcessId() : 0;
}

juce::String HiddenWinProcess::getStartError() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return startError;
}

juce::String HiddenWinProcess::runAndCapture (const juce::StringArray& programAndArguments, int timeLimitMs,
                                              const std::function<bool()>& shouldAbort)
{
    ChildProcess tool;
    ChildProcess::Options options;
    options.errorOutput = ChildProcess::ErrorOutput::mergeWithOutput;
    // The calling thread outlives the run (the child is reaped before this returns), so the signal only
    // matters when this process dies first.
    options.parentDeathSignal = SIGKILL;

    if (! tool.start (programAndArguments, options))
        return {};

    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    std::string output;
    // Output is capped at 16 MiB. Reaching the cap, the deadline or an abort leads straight to
    // killGroup, and what was read so far is still returned.
    const auto status = tool.readOutput (output, timeLimitMs, 16u << 20, shouldAbort);

    if (status == ChildProcess::ReadStatus::endOfOutput)
    {
        const auto spent = static_cast<int> (juce::Time::getMillisecondCounterHiRes() - startedAt);
        // Only the rest of the limit is left for the exit: 5000 ms with 1200 spent leaves 3800.
        tool.waitForExit (juce::jmax (0, timeLimitMs - spent), shouldAbort);
    }

    tool.killGroup();
    return OutputLineSplitter::decode (output.data(), output.size()).trim();
}

HiddenWinProcess::PipeReader::PipeReader (int fd, LineCallback lineCallback)
    : juce::Thread ("Launcher-PipeReader"), descriptor (fd), callback (std::move (lineCallback))
{
}

HiddenWinProcess::PipeReader::~PipeReader()
{
    // The thread must be out of run before the close, or it could poll a descriptor number that
    // has been reused.
    stopThread (1500);
    close (descriptor);
}

void HiddenWinProcess::PipeReader::run()
{
    OutputLineSplitter splitter;
    char buffer[2047];

    while (! threadShouldExit())
    {
        pollfd request { descriptor, POLLIN, 0 };
        // The 100 ms limit lets the loop notice a stop request even when the child is silent.
        const int ready = poll (&request, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;

        const auto got = read (descriptor, buffer, sizeof (buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;

        for (const auto& line : splitter.feed (buffer, static_cast<size_t> (got)))
            post (line);
    }

    // Delivers a last line that had no line ending.
    if (const auto rest = splitter.finish(); rest.isNotEmpty())
        post (rest);
}

void HiddenWinProcess::PipeReader::post (const juce::String& line)
{
    // The line and the callback are copied into the message, so it can still run after this reader
    // is destroyed.
    juce::MessageManager::callAsync ([line, copy = callback] { copy (line); });
}
} // namespace tolvan::platform
