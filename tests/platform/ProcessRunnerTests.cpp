/*
 * Tests how a child's output bytes become lines, how hidden processes deliver those lines and are
 * stopped, how a single run is captured under a time limit, and how the text of /proc is parsed.
 * The splitter is fed one read at a time and gives up its unfinished last line only at finish. In
 * the fixture tests lines arrive on the message thread, so waiting goes through runUntil with a
 * time limit. The parsers get fixed text, so their results do not depend on the machine; a last
 * check reads the details of the test program itself.
 */
#include "platform/HiddenWinProcess.h"
#include "platform/OutputLineSplitter.h"
#include "platform/ProcessSpawner.h"
#include "platform/ProcessTable.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

using tolvan::platform::HiddenWinProcess;
using tolvan::platform::OutputLineSplitter;

namespace
{
// Each chunk stands for one read; lines is what all the feeds return together, and rest is what
// finish returns.
struct SplitCase
{
    const char* name;
    std::vector<std::string> chunks;
    juce::StringArray lines;
    juce::String rest;
};

// The plain String constructor is meant for ASCII text, so the multi-byte expectations have to be
// decoded explicitly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (OutputLineSplitter, CutsLinesOnBytesAcrossReads)
{
    // Empty lines are dropped, so "one\r" followed by "\ntwo\n" gives just "one" and "two". Where
    // a read ends on \xc3 and the next begins with \xbc, the two bytes form one character, so
    // decoding each read by itself would spoil it. A finished line keeps its leading blanks, but
    // the rest is trimmed at both ends.
    const SplitCase cases[] {
        { "CRLF, LF, empty line, unterminated end", { "a\r\nb\n\nc" }, { "a", "b" }, "c" },
        { "leading blanks kept, trailing removed", { "  x  \n" }, { "  x" }, "" },
        { "the last line is trimmed both ends", { "  last  " }, {}, "last" },
        { "CR ends one read, LF begins the next", { "one\r", "\ntwo\n" }, { "one", "two" }, "" },
        { "lone CRs break lines", { "a\rb\r" }, { "a", "b" }, "" },
        { "a UTF-8 character split across reads", { "gr\xc3", "\xbc\xc3", "\x9f\n" }, { utf8 ("gr\xc3\xbc\xc3\x9f") }, "" },
        { "a four-byte character in four reads", { "\xf0", "\x9f", "\x8e", "\xb5 ok\r", "\n" }, { utf8 ("\xf0\x9f\x8e\xb5 ok") }, "" },
        { "nothing but breaks", { "\r\n\n\r\r\n" }, {}, "" },
    };

    for (const auto& c : cases)
    {
        OutputLineSplitter splitter;
        juce::StringArray lines;
        for (const auto& chunk : c.chunks)
            lines.addArray (splitter.feed (chunk));
        EXPECT_EQ (lines, c.lines) << c.name;
        // Called after the last chunk, since only then is it certain that no line break will
        // follow.
        EXPECT_EQ (splitter.finish(), c.rest) << c.name;
    }
}

TEST (OutputLineSplitter, InvalidUtf8IsReadByteByByteNotDropped)
{
    OutputLineSplitter splitter;
    // The bytes \xff and \xfe never occur in valid UTF-8. What they turn into is left open; the
    // readable text after them must survive.
    const auto lines = splitter.feed (std::string ("\xff\xfe status ok\n"));
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith ("status ok"));
}

class HiddenProcess : public tolvan::test::MessageLoopTest
{
protected:
    HiddenWinProcess::StartOptions collecting()
    {
        HiddenWinProcess::StartOptions options;
        // The callback holds a pointer to the fixture, which outlives the process objects because
        // those are local to the test bodies.
        options.onLine = [this] (const juce::String& line)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            lines.add (line);
        };
        return options;
    }

    // At least count and not exactly, since several lines may arrive between two checks; false
    // means that 10 seconds passed.
    bool waitForLines (int count) { return runUntil ([&] { return lines.size() >= count; }, 10000); }

    juce::StringArray lines;
};

TEST_F (HiddenProcess, DeliversLinesInOrderOnTheMessageThread)
{
    HiddenWinProcess process;
    // The doubled backslashes leave the escapes to the printf program. Its "c" has no line break,
    // so it can be delivered only once the output has ended.
    ASSERT_TRUE (process.start ({ "printf", "a\\r\\nb\\n\\nc" }, collecting()));
    ASSERT_TRUE (waitForLines (3));
    EXPECT_EQ (lines, juce::StringArray ({ "a", "b", "c" }));
}

TEST_F (HiddenProcess, EnvironmentOverridesAreMergedWithCaseSensitiveNames)
{
    tolvan::test::ScopedEnvironment env;
    env.set ("Tolvan_Case_Probe", "mixed");
    env.set ("TOLVAN_REPLACED_PROBE", "old");

    auto options = collecting();
    // This name differs from the inherited one only in case, so both must reach the child, whereas
    // the next name is an exact match and replaces the old value.
    options.environment.set ("TOLVAN_CASE_PROBE", "upper");
    options.environment.set ("TOLVAN_REPLACED_PROBE", "new");

    HiddenWinProcess process;
    ASSERT_TRUE (process.start ({ "sh", "-c", "echo \"$Tolvan_Case_Probe $TOLVAN_CASE_PROBE $TOLVAN_REPLACED_PROBE\"" }, options));
    ASSERT_TRUE (waitForLines (1));
    EXPECT_EQ (lines[0], "mixed upper new");
}

TEST_F (HiddenProcess, ALogFileIsTruncatedAtStartAndGetsBothStreams)
{
    tolvan::test::TempFolder folder;
    const auto log = folder.file ("logs/backend.log");
    log.getParentDirectory().createDirectory();
    // Writing over this without truncating would leave its tail behind the 8 new bytes.
    log.replaceWithText ("left over from the last run, much longer than the new output\n");

    HiddenWinProcess::StartOptions options;
    options.logFile = log;
    HiddenWinProcess process;
    ASSERT_TRUE (process.start ({ "sh", "-c", "echo out; echo err >&2" }, options));
    ASSERT_TRUE (runUntil ([&] { return ! process.isRunning(); }, 10000));
    // Both streams have to share one position in the file; opened separately without appending,
    // "err" would overwrite "out".
    EXPECT_EQ (log.loadFileAsString(), "out\nerr\n");
}

TEST_F (HiddenProcess, ExitCodesAndStoppingAnEndedChild)
{
    HiddenWinProcess process;
    // Before the first start the exit code is -1, not an empty value.
    EXPECT_EQ (process.getExitCode(), -1);
    process.stop(); // nothing runs: harmless

    ASSERT_TRUE (process.start ({ "sh", "-c", "exit 3" }, collecting()));
    ASSERT_TRUE (runUntil ([&] { return ! process.isRunning(); }, 10000));
    EXPECT_EQ (process.getExitCode(), 3);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    process.stop();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0) << "no grace period for an ended child";
    // The late stop must not replace the code the child ended with by one for a signal.
    EXPECT_EQ (process.getExitCode(), 3);
}

TEST_F (HiddenProcess, StopEndsTheWholeGroupAndReapsIt)
{
    HiddenWinProcess process;
    // The shell prints the ids of two background children and then waits, so three processes of
    // the group are alive when stop is called.
    ASSERT_TRUE (process.start ({ "sh", "-c", "sleep 300 & echo $!; sleep 300 & echo $!; wait" }, collecting()));
    ASSERT_TRUE (waitForLines (2));
    const int shell = process.getProcessId();

    process.stop();
    EXPECT_FALSE (process.isRunning());
    for (const auto& line : lines)
        EXPECT_TRUE (tolvan::test::processBecomesGone (line.getIntValue())) << "grandchild " << line;
    // Looked up at once, without polling: the shell is our own child, so stop must already have
    // reaped it, and a zombie would still have its entry. The grandchildren are reaped by another
    // process, which may take a moment.
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (shell)).exists()) << "the child was reaped";
}

TEST_F (HiddenProcess, AMissingProgramIsAFailedStart)
{
    HiddenWinProcess process;
    EXPECT_FALSE (process.start ({ "/nonexistent/tolvan-program" }, collecting()));
    EXPECT_TRUE (process.getStartError().contains ("tolvan-program"));
    EXPECT_FALSE (process.isRunning());

    const auto before = juce::Time::getMillisecondCounterHiRes();
    // A failed start gives the same empty text as a program that prints nothing. It must come back
    // at once, not after the 5 second limit, both for a path and for a bare name.
    EXPECT_EQ (HiddenWinProcess::runAndCapture ({ "/nonexistent/tolvan-program" }, 5000), "");
    EXPECT_EQ (HiddenWinProcess::runAndCapture ({ "no-such-tolvan-tool" }, 5000), "");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
}

TEST (RunAndCapture, ReturnsTheTrimmedJoinedOutput)
{
    // The run prints "  out", "err  " and a blank line on two streams; the outer blanks and the
    // blank line go, and the two lines are joined by one newline.
    EXPECT_EQ (HiddenWinProcess::runAndCapture ({ "sh", "-c", "echo '  out'; echo 'err  ' >&2; echo" }, 10000), "out\nerr");
}

TEST (RunAndCapture, ANeverEndingRunIsKilledAndReapedAtTheLimit)
{
    const auto before = juce::Time::getMillisecondCounterHiRes();
    // $$ is the shell's own id, and exec turns that shell into sleep under the same id, so the
    // captured number names the process that must be killed. What was printed before the kill is
    // still returned.
    const auto output = HiddenWinProcess::runAndCapture ({ "sh", "-c", "echo $$; exec sleep 300" }, 400);
    const auto spent = juce::Time::getMillisecondCounterHiRes() - before;

    EXPECT_GE (spent, 350.0);
    EXPECT_LT (spent, 5000.0);
    // Checked first, because getIntValue would turn any other text into 0 or a stray number.
    ASSERT_TRUE (output.containsOnly ("0123456789")) << output;
    EXPECT_TRUE (tolvan::test::processBecomesGone (output.getIntValue()));
}

TEST (RunAndCapture, AnAbortEndsTheRunEarly)
{
    // Written by one thread and read by another, hence atomic; it is declared before the thread
    // that refers to it.
    std::atomic<bool> abort { false };
    std::thread stopper ([&] { juce::Thread::sleep (200); abort = true; });
    const auto before = juce::Time::getMillisecondCounterHiRes();
    HiddenWinProcess::runAndCapture ({ "sleep", "300" }, 60000, [&] { return abort.load(); });
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);
    // Destroying a thread that has not been joined ends the program.
    stopper.join();
}

TEST_F (HiddenProcess, AChildOfTheSpawnerDiesWithIt)
{
    auto spawner = std::make_unique<tolvan::platform::ProcessSpawner>();
    auto options = collecting();
    options.spawner = spawner.get();

    HiddenWinProcess process;
    // exec keeps this a single process. On Linux the parent-death signal reaches only the direct
    // child, so a sleep started by the shell would live on.
    ASSERT_TRUE (process.start ({ "sh", "-c", "echo ready; exec sleep 300" }, options));
    ASSERT_TRUE (waitForLines (1));
    const int pid = process.getProcessId();

    spawner.reset(); // the thread that forked the child ends: the child gets its parent-death signal
    EXPECT_TRUE (tolvan::test::processBecomesGone (pid));
    EXPECT_FALSE (process.isRunning());
    EXPECT_EQ (process.getExitCode(), 128 + SIGTERM);
}

TEST (ProcessTable, ParsesListeningSocketsOfAPort)
{
    // Ports are in hex: 1F41 is 4096 + 3840 + 64 + 1 = 8001, and 1F42 is 8002. State 0A is
    // listening and 01 is connected, so of the two rows for port 8001 only inode 111 counts.
    const juce::String tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F41 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0 100 0 0 10 0\n"
        "   1: 0100007F:1F41 0100007F:D2C4 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0 20 4 30 10 -1\n"
        "   2: 00000000:1F42 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333 1 0 100 0 0 10 0\n";
    // The addresses are longer here, so the port has to be found by its colon and not by a fixed
    // column.
    const juce::String tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:1F41 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 444 1 0 100 0 0 10 0\n";

    EXPECT_EQ (tolvan::platform::parseListeningInodes (tcp, 8001), std::vector<uint64_t> ({ 111 })) << "the connected socket is not listening";
    EXPECT_EQ (tolvan::platform::parseListeningInodes (tcp, 8002), std::vector<uint64_t> ({ 333 }));
    EXPECT_EQ (tolvan::platform::parseListeningInodes (tcp6, 8001), std::vector<uint64_t> ({ 444 }));
    EXPECT_TRUE (tolvan::platform::parseListeningInodes (tcp, 80).empty());
}

TEST (ProcessTable, ParsesStatStatusAndCommandLine)
{
    // The name in parentheses may itself contain spaces and a closing parenthesis, so fields can
    // be counted only after the last one. From there the parent id is the second value, 17, and
    // the start time is field 22 of the whole line, 987654.
    const juce::String stat = "4242 (odd) name) S 17 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 3 0 987654 1000 100";
    EXPECT_EQ (tolvan::platform::parseStartTime (stat), std::optional<uint64_t> (987654));
    EXPECT_EQ (tolvan::platform::parseParentPid (stat), std::optional<int> (17));
    // The first number is the real user id; the second, 1001, is the effective one and must not be
    // taken.
    EXPECT_EQ (tolvan::platform::parseRealUserId ("Name:\tx\nUid:\t1000\t1001\t1000\t1000\n"), std::optional<int> (1000));

    // sizeof takes in the zero that ends the literal, just as each argument in /proc ends with
    // one. That last zero must not produce an extra empty argument.
    const char raw[] = "python3\0-m\0http.server\0" "8001";
    EXPECT_EQ (tolvan::platform::parseCommandLine (juce::MemoryBlock (raw, sizeof (raw))),
               juce::StringArray ({ "python3", "-m", "http.server", "8001" }));

    const auto self = tolvan::platform::readProcessDetails (getpid());
    ASSERT_TRUE (self.has_value());
    EXPECT_EQ (self->userId, static_cast<int> (getuid()));
    EXPECT_GT (self->startTime, 0u);
}
