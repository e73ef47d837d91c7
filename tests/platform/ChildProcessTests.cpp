/*
 * Runs real programs such as sh, sleep, printf and python3 through ChildProcess and checks what
 * the child receives, how its output is read and how it is ended. Tests that need only the
 * finished output go through outputOf, which starts a child, reads to the end and then waits. The
 * others hold the ChildProcess themselves, so that they can stop a read midway, signal the group
 * or try a second start. The current folder is shared by the whole test program, so the test that
 * changes it also puts it back.
 */
#include "platform/ChildProcess.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using tolvan::platform::ChildProcess;
using ReadStatus = ChildProcess::ReadStatus;

namespace
{
// Larger than any output here that is read to its end, so the byte limit does not decide those
// results.
constexpr size_t anyAmount = 1 << 20;

// A failed start comes back as text instead of being asserted here, so the caller's comparison
// fails and shows the reason.
std::string outputOf (const juce::StringArray& arguments, const ChildProcess::Options& options = {})
{
    ChildProcess child;
    if (! child.start (arguments, options))
        return "not started: " + child.getStartError().toStdString();

    std::string output;
    // Reading comes before waiting: a child with more output than a pipe holds would block in its
    // write and not exit while nobody reads.
    EXPECT_EQ (child.readOutput (output, 20000, anyAmount), ReadStatus::endOfOutput);
    EXPECT_TRUE (child.waitForExit (20000));
    return output;
}

// The code travels as one argument after -c, so it needs no shell quoting.
std::string python (const char* code, const ChildProcess::Options& options = {})
{
    return outputOf ({ "python3", "-c", code }, options);
}

TEST (ChildProcess, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    const juce::StringArray tricky { "two words", "$HOME", "a;b", "'quoted'", "\"dq\"", "`id`", "*", "", "~", "x\\y" };
    // printf reuses its format until the arguments run out, so one "[%s]" gives a bracketed piece
    // per argument: "two words" becomes [two words] and the empty one becomes []. The brackets
    // show an argument that was split, joined or dropped.
    juce::StringArray arguments { "printf", "[%s]" };
    arguments.addArray (tricky);

    std::string expected;
    for (const auto& argument : tricky)
        expected += "[" + argument.toStdString() + "]";

    EXPECT_EQ (outputOf (arguments), expected);
}

TEST (ChildProcess, StandardInputIsNullAndNoOtherDescriptorIsInherited)
{
    // A descriptor of ours that is not close-on-exec must still not reach the child.
    const int leaky = open ("/dev/null", O_RDONLY);
    ASSERT_GE (leaky, 0);

    // The child tries fstat on descriptors 0 to 1023, and a closed one raises OSError. Asking by
    // number opens nothing, whereas listing /proc/self/fd would add a descriptor of its own to the
    // result.
    EXPECT_EQ (python ("import os\n"
                       "def isopen(fd):\n"
                       "    try:\n"
                       "        os.fstat(fd); return True\n"
                       "    except OSError: return False\n"
                       "print(os.readlink('/proc/self/fd/0'), [fd for fd in range(1024) if isopen(fd)])"),
               "/dev/null [0, 1, 2]\n");
    // Kept open until the probe is done, because it must exist at the moment the child is started.
    close (leaky);

    // A program that reads its input ends at once instead of waiting for ours.
    EXPECT_EQ (outputOf ({ "cat" }), "");
}

TEST (ChildProcess, ChildLeadsItsOwnProcessGroup)
{
    const auto output = python ("import os; print(os.getpid() == os.getpgrp(), os.getpgrp())");
    EXPECT_EQ (output.substr (0, 4), "True");
    // For output such as "True 4711" the text after the first space is the child's group id, 4711.
    // It must differ from ours, or a signal to the child's group would hit the test program too.
    EXPECT_NE (juce::String (output).fromFirstOccurrenceOf (" ", false, false).trim().getIntValue(), getpgrp());
}

TEST (ChildProcess, WorkingFolderEnvironmentAndErrorOutput)
{
    tolvan::test::TempFolder temp;
    ChildProcess::Options options;
    options.workingDirectory = temp.path();
    options.extraEnvironment.set ("TOLVAN_CHILD_PROBE", "with space");
    options.extraEnvironment.set ("HOME", "/elsewhere");

    // PATH is still set although the options never name it, so extra variables are added to the
    // inherited environment, and HOME shows that they win over it. The text written to stderr must
    // be absent from the result, since merging has not been asked for yet.
    EXPECT_EQ (python ("import os,sys; print(os.getcwd()); print(os.environ['TOLVAN_CHILD_PROBE']); print(os.environ['HOME']); "
                       "print(os.environ.get('PATH') is not None); sys.stderr.write('to stderr\\n')",
                       options),
               temp.path().getFullPathName().toStdString() + "\nwith space\n/elsewhere\nTrue\n");

    options.errorOutput = ChildProcess::ErrorOutput::mergeWithOutput;
    // Python holds back standard output that does not go to a terminal, so without the flush "out"
    // would come after "err".
    EXPECT_EQ (python ("import sys; print('out', flush=True); sys.stderr.write('err\\n')", options), "out\nerr\n");
}

TEST (ChildProcess, ExitCodesAndSignals)
{
    ChildProcess exits;
    ASSERT_TRUE (exits.start ({ "sh", "-c", "exit 3" }));
    EXPECT_TRUE (exits.waitForExit (20000));
    EXPECT_EQ (exits.getExitCode(), 3);
    EXPECT_FALSE (exits.isRunning());

    ChildProcess killed;
    ASSERT_TRUE (killed.start ({ "sleep", "60" }));
    EXPECT_TRUE (killed.isRunning());
    // A running child has no exit code at all, which keeps it apart from one that ended with 0.
    EXPECT_FALSE (killed.getExitCode().has_value());
    killed.killGroup();
    // No wait stands between the kill and this check, so killGroup must itself collect the exit
    // status. Death by a signal is reported as a shell does it: 128 + 9 = 137.
    EXPECT_EQ (killed.getExitCode(), 128 + SIGKILL);
    EXPECT_FALSE (killed.isRunning());

    ChildProcess terminated;
    ASSERT_TRUE (terminated.start ({ "sleep", "60" }));
    terminated.terminateGroup (10000);
    // 143 (128 + 15) and not 137 shows that SIGTERM was enough and no SIGKILL followed.
    EXPECT_EQ (terminated.getExitCode(), 128 + SIGTERM);
}

TEST (ChildProcess, ProgramsThatCannotRunAreReported)
{
    ChildProcess child;
    EXPECT_FALSE (child.start ({}));
    EXPECT_TRUE (child.getStartError().isNotEmpty());

    // The same object is started again after each failure, so a failed start must leave it ready
    // for another.
    EXPECT_FALSE (child.start ({ "tolvan-no-such-program-anywhere" }));
    EXPECT_TRUE (child.getStartError().contains ("tolvan-no-such-program-anywhere"));

    EXPECT_FALSE (child.start ({ "/nonexistent/folder/program" }));
    EXPECT_TRUE (child.getStartError().contains ("No such file")) << child.getStartError();

    ChildProcess::Options options;
    options.workingDirectory = juce::File ("/nonexistent/working/folder");
    // The program exists, so only the missing folder can make this start fail; it must not run in
    // some other folder instead.
    EXPECT_FALSE (child.start ({ "true" }, options));
    EXPECT_EQ (child.getProcessId(), 0);

    std::string output;
    EXPECT_EQ (child.readOutput (output, 10, 10), ReadStatus::notRunning);
}

TEST (ChildProcess, BareNamesNeverResolveInTheWorkingFolder)
{
    tolvan::test::TempFolder temp;
    const auto marker = temp.file ("ran");
    const auto trap = temp.file ("tolvan-probe-program");
    trap.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n");
    trap.setExecutePermission (true);

    const auto previous = juce::File::getCurrentWorkingDirectory();
    temp.path().setAsCurrentWorkingDirectory();
    {
        tolvan::test::ScopedEnvironment environment;
        // The entries are ".", an empty one, "relative/bin" and two absolute folders. By the POSIX
        // rules an empty PATH entry means the current folder, so the first two would both find the
        // trap.
        environment.set ("PATH", ".::relative/bin:/usr/bin:/bin");
        ChildProcess child;
        EXPECT_FALSE (child.start ({ "tolvan-probe-program" }));
    }
    previous.setAsCurrentWorkingDirectory();
    EXPECT_FALSE (marker.exists());
}

TEST (ChildProcess, ReadsEndAtTheDeadlineAndKillingTheGroupTakesItsChildrenToo)
{
    ChildProcess child;
    // The shell prints its background child's id and then waits for ever, holding the output open.
    ASSERT_TRUE (child.start ({ "sh", "-c", "sleep 600 & echo $!; wait" }));

    std::string line;
    // A read may bring only part of the line, so text is gathered until the newline. The assertion
    // also ends the loop if the output closes early, which would otherwise spin for ever.
    while (line.find ('\n') == std::string::npos)
        ASSERT_NE (child.readAvailable (line, 20000, anyAmount), ReadStatus::endOfOutput);
    const int grandchild = std::stoi (line);

    std::string rest;
    const auto before = juce::Time::getMillisecondCounter();
    // The shell and its background sleep both hold the output open, so only the 300 ms deadline
    // can end this read.
    EXPECT_EQ (child.readOutput (rest, 300, anyAmount), ReadStatus::deadline);
    const auto took = juce::Time::getMillisecondCounter() - before;
    EXPECT_GE (took, 290u);
    EXPECT_LT (took, 10000u);
    EXPECT_TRUE (child.isRunning());

    const int leader = child.getProcessId();
    child.killGroup();
    EXPECT_TRUE (tolvan::test::processBecomesGone (leader));
    // The grandchild is not ours to wait for; another process reaps it, so its end has to be
    // watched for.
    EXPECT_TRUE (tolvan::test::processBecomesGone (grandchild));
}

TEST (ChildProcess, DestructionKillsAndReapsARunningChild)
{
    int pid = 0;
    {
        ChildProcess child;
        ASSERT_TRUE (child.start ({ "sleep", "600" }));
        pid = child.getProcessId();
    }
    // Reaped by us, so not even a zombie is left.
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (pid)).exists());
}

TEST (ChildProcess, AbortCheckEndsAReadEarly)
{
    ChildProcess child;
    ASSERT_TRUE (child.start ({ "sleep", "600" }));

    const auto before = juce::Time::getMillisecondCounter();
    std::string output;
    // The check turns true after about 100 ms. The read would otherwise last its full 60 seconds,
    // so ending within 10 shows that the check is asked during the wait.
    EXPECT_EQ (child.readOutput (output, 60000, anyAmount,
                                 [before] { return juce::Time::getMillisecondCounter() - before > 100; }),
               ReadStatus::aborted);
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 10000u);
    EXPECT_FALSE (child.waitForExit (60000, [] { return true; }));
}

TEST (ChildProcess, ByteLimitLeavesTheRestUnread)
{
    ChildProcess child;
    ASSERT_TRUE (child.start ({ "yes" }));
    std::string output;
    // yes never stops writing, so only the limit can end this read, and the size must be exactly
    // 100000, not rounded up to a whole buffer.
    EXPECT_EQ (child.readOutput (output, 20000, 100000), ReadStatus::limit);
    EXPECT_EQ (output.size(), 100000u);
    EXPECT_EQ (output.substr (0, 4), "y\ny\n");
}

TEST (ChildProcess, AFinishedChildCanBeFollowedByAnother)
{
    ChildProcess child;
    ASSERT_TRUE (child.start ({ "echo", "one" }));
    EXPECT_FALSE (child.start ({ "echo", "two" })); // refused until the first has been reaped
    EXPECT_TRUE (child.getStartError().contains ("already"));

    ChildProcess reused;
    ASSERT_TRUE (reused.start ({ "echo", "one" }));
    // Whether the first child has already ended or not, this reaps it and so allows the next
    // start.
    reused.killGroup();
    ASSERT_TRUE (reused.start ({ "echo", "two" }));
    std::string output;
    EXPECT_EQ (reused.readOutput (output, 20000, anyAmount), ReadStatus::endOfOutput);
    // The first child's unread "one" must not turn up in the second child's output.
    EXPECT_EQ (output, "two\n");
}
} // namespace
