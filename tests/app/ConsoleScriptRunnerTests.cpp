#include "app/ConsoleCommandParser.h"
#include "app/ConsoleScriptRunner.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvan::test::TempFolderTest;

TEST (ConsoleScriptLines, KeepsTrimmedCommandsAndSkipsCommentsAndBlanks)
{
    const std::vector<std::pair<juce::String, juce::StringArray>> cases = {
        { "track.add A\ntrack.add B\n", { "track.add A", "track.add B" } },
        { "track.add A\r\ntrack.add B\r\n", { "track.add A", "track.add B" } },
        { "track.add A\rtrack.add B", { "track.add A", "track.add B" } },
        { "  track.add A  \n\t transport.play\t", { "track.add A", "transport.play" } },
        { "# a comment\n   # indented\n// slashes\n  // indented\ntrack.add A", { "track.add A" } },
        { "\n\n   \n\t\n", {} },
        { "track.add #1\ntrack.add A//B", { "track.add #1", "track.add A//B" } },
        { "/ not a comment", { "/ not a comment" } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (ConsoleScriptRunner::commandLinesOf (text), expected) << text;
}

class ConsoleScriptRunnerTest : public TempFolderTest
{
protected:
    ActivityLog log;
    juce::StringArray executed;
    bool jobRunning = false;   // set by a "job" line, as an AI command leaves its generation running
    juce::Array<bool> held;    // what the runner answered each "wait" line

    // Stands in for the console: records lines, fails "fail" lines, starts background work on "job"
    // lines, asks the runner to hold the script on "wait" lines (as "ai.wait" does), and runs
    // "run <file>" back through the runner as the console does.
    ConsoleScriptRunner runner { log,
                                 [this] (const juce::String& line)
                                 {
                                     executed.add (line);
                                     auto command = ConsoleCommandParser::parse (line);
                                     if (command && command->word == "run" && command->tokenCount() >= 2)
                                         return runner.runScript (temp.file (ConsoleCommandParser::textArgument (command->tokens[1])));
                                     if (command && command->word == "job")
                                         jobRunning = true;
                                     if (command && command->word == "wait")
                                         held.add (runner.holdScriptUntilWorkEnds());
                                     return ! (command && command->word == "fail");
                                 },
                                 [this] { return jobRunning; } };

    void finishJob()
    {
        jobRunning = false;
        runner.backgroundWorkEnded();
    }

    juce::File writeScript (const juce::String& name, const juce::String& text)
    {
        auto script = temp.file (name);
        script.replaceWithText (text, false, false, "\n");
        return script;
    }

    int countEntries (int level, const juce::String& prefix) const
    {
        int count = 0;
        for (const auto& entry : log.getEntries())
            if (entry.level == level && entry.category == "Script" && entry.message.startsWith (prefix))
                ++count;
        return count;
    }
};

TEST_F (ConsoleScriptRunnerTest, RunsEveryCommandLineAndGoesOnAfterAFailure)
{
    auto script = writeScript ("a.tvs", "# set-up\r\ntrack.add A\r\nfail now\r\n\r\n  // done?\r\ntrack.add B\r\n");
    EXPECT_TRUE (runner.runScript (script));
    EXPECT_EQ (executed, juce::StringArray ({ "track.add A", "fail now", "track.add B" }));

    const auto entries = log.getEntries();
    ASSERT_FALSE (entries.empty());
    EXPECT_EQ (entries.front().level, ActivityLog::Info);
    EXPECT_EQ (entries.front().category, "Script");
    EXPECT_EQ (entries.front().message, "Running script: " + script.getFullPathName());
}

TEST_F (ConsoleScriptRunnerTest, MissingFileOrFolderIsAnError)
{
    for (auto missing : { temp.file ("nope.tvs"), temp.path() })
    {
        log.clear();
        EXPECT_FALSE (runner.runScript (missing));
        const auto entries = log.getEntries();
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].level, ActivityLog::Error);
        EXPECT_EQ (entries[0].category, "Script");
        EXPECT_EQ (entries[0].message, "Script file not found: " + missing.getFullPathName());
    }
    EXPECT_TRUE (executed.isEmpty());
}

TEST_F (ConsoleScriptRunnerTest, MissingStartupScriptIsOnlyAWarning)
{
    const auto missing = temp.file ("start.tvs");
    EXPECT_FALSE (runner.runStartupScript (missing));
    const auto entries = log.getEntries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].level, ActivityLog::Warn);
    EXPECT_EQ (entries[0].message, "Script file not found: " + missing.getFullPathName());

    EXPECT_TRUE (runner.runStartupScript (writeScript ("start.tvs", "track.add A\n")));
    EXPECT_EQ (executed, juce::StringArray ({ "track.add A" }));
}

TEST_F (ConsoleScriptRunnerTest, NestedScriptsRunInsideTheirCaller)
{
    writeScript ("inner.tvs", "track.add Inner\n");
    EXPECT_TRUE (runner.runScript (writeScript ("outer.tvs", "track.add First\nrun inner.tvs\ntrack.add Last\n")));
    EXPECT_EQ (executed, juce::StringArray ({ "track.add First", "run inner.tvs", "track.add Inner", "track.add Last" }));
}

TEST_F (ConsoleScriptRunnerTest, AScriptThatRunsItselfStopsAtTheNestingLimit)
{
    auto script = writeScript ("loop.tvs", "track.add X\nrun loop.tvs\n");
    EXPECT_TRUE (runner.runScript (script));

    EXPECT_EQ (countEntries (ActivityLog::Info, "Running script: "), ConsoleScriptRunner::maxNestingDepth);
    EXPECT_EQ (countEntries (ActivityLog::Error, "Scripts nested more than 16 deep"), 1);
    int added = 0;
    for (const auto& line : executed)
        added += line == "track.add X" ? 1 : 0;
    EXPECT_EQ (added, ConsoleScriptRunner::maxNestingDepth);

    // The limit is on depth, not on the number of scripts: the runner is usable again afterwards.
    executed.clear();
    writeScript ("inner.tvs", "track.add Inner\n");
    EXPECT_TRUE (runner.runScript (writeScript ("outer.tvs", "run inner.tvs\n")));
    EXPECT_TRUE (executed.contains ("track.add Inner"));
}

// Work a line starts runs in the background while the script goes on: only a wait line holds it.
TEST_F (ConsoleScriptRunnerTest, LinesAfterBackgroundWorkRunAtOnceWithoutAWaitLine)
{
    EXPECT_TRUE (runner.runScript (writeScript ("go on.tvs", "job first\ntrack.add A\njob second\ntrack.add B\n")));
    EXPECT_EQ (executed, juce::StringArray ({ "job first", "track.add A", "job second", "track.add B" }));
    EXPECT_TRUE (jobRunning);
    EXPECT_FALSE (runner.isWaiting());
    EXPECT_EQ (countEntries (ActivityLog::Info, "Waiting"), 0);
}

TEST_F (ConsoleScriptRunnerTest, AWaitLineHoldsTheScriptUntilTheWorkHasEnded)
{
    writeScript ("inner.tvs", "job inner\nwait\ntrack.add Inner\n");
    const auto script = writeScript ("outer.tvs", "track.add A\njob first\nwait\ntrack.add B\nrun inner.tvs\ntrack.add C\n");
    EXPECT_TRUE (runner.runScript (script));
    EXPECT_EQ (executed, juce::StringArray ({ "track.add A", "job first", "wait" }));
    EXPECT_TRUE (runner.isWaiting());
    EXPECT_EQ (countEntries (ActivityLog::Info, "Waiting for the AI generation to finish"), 1);

    // A report while the work still runs changes nothing.
    runner.backgroundWorkEnded();
    pump (200);
    EXPECT_EQ (executed.size(), 3);

    // The script goes on from the message loop, not from inside the report.
    finishJob();
    EXPECT_EQ (executed.size(), 3);
    ASSERT_TRUE (runUntil ([&] { return executed.size() == 7; }));
    EXPECT_EQ (executed, juce::StringArray ({ "track.add A", "job first", "wait", "track.add B", "run inner.tvs", "job inner", "wait" }));

    // A nested script's wait holds its caller as well.
    finishJob();
    ASSERT_TRUE (runUntil ([&] { return ! runner.isWaiting() && executed.size() == 9; }));
    EXPECT_EQ (executed[7], "track.add Inner");
    EXPECT_EQ (executed[8], "track.add C");
    EXPECT_EQ (countEntries (ActivityLog::Warn, ""), 0);
    EXPECT_EQ (held, juce::Array<bool> ({ true, true }));
}

// Work that ends without a report (a job started outside the console) is noticed all the same.
TEST_F (ConsoleScriptRunnerTest, AWaitNoticesTheEndOfWorkNobodyReports)
{
    jobRunning = true;
    EXPECT_TRUE (runner.runScript (writeScript ("elsewhere.tvs", "wait\ntrack.add After\n")));
    ASSERT_TRUE (runner.isWaiting());
    pump (3 * ConsoleScriptRunner::waitPollMs);
    EXPECT_EQ (executed, juce::StringArray ({ "wait" }));

    jobRunning = false;
    ASSERT_TRUE (runUntil ([&] { return executed.size() == 2; }));
    EXPECT_EQ (executed[1], "track.add After");
    EXPECT_FALSE (runner.isWaiting());
}

// With nothing in flight, or no line left to hold, a wait goes on at once; typed outside a script it
// holds nothing and says so to its caller.
TEST_F (ConsoleScriptRunnerTest, AWaitWithNothingToWaitForGoesOnAtOnce)
{
    EXPECT_TRUE (runner.runScript (writeScript ("idle.tvs", "wait\ntrack.add A\n")));
    EXPECT_EQ (executed, juce::StringArray ({ "wait", "track.add A" }));
    EXPECT_FALSE (runner.isWaiting());

    EXPECT_TRUE (runner.runScript (writeScript ("last.tvs", "job last\nwait\n")));
    EXPECT_FALSE (runner.isWaiting());
    EXPECT_EQ (countEntries (ActivityLog::Info, "Waiting"), 0);
    // The next script is not held back by that job either: its own lines decide.
    EXPECT_TRUE (runner.runScript (writeScript ("next.tvs", "track.add B\n")));
    EXPECT_EQ (executed[executed.size() - 1], "track.add B");

    EXPECT_FALSE (runner.holdScriptUntilWorkEnds());
    EXPECT_EQ (held, juce::Array<bool> ({ true, true }));
}

TEST_F (ConsoleScriptRunnerTest, StoppingAWaitingScriptDropsItsRemainingLines)
{
    writeScript ("inner.tvs", "job\nwait\ntrack.add Inner\n");
    const auto script = writeScript ("outer.tvs", "run inner.tvs\ntrack.add Outer\n");
    EXPECT_TRUE (runner.runScript (script));
    ASSERT_TRUE (runner.isWaiting());

    runner.stopAll ("STOP GENERATION");
    EXPECT_FALSE (runner.isWaiting());
    EXPECT_EQ (countEntries (ActivityLog::Warn, "Script stopped (STOP GENERATION): 2 lines not run: " + script.getFullPathName()), 1);

    finishJob();
    pump (200);
    EXPECT_EQ (executed, juce::StringArray ({ "run inner.tvs", "job", "wait" }));

    // Nothing active: a stop says nothing, and the runner takes the next script as usual.
    runner.stopAll ("STOP GENERATION");
    EXPECT_EQ (countEntries (ActivityLog::Warn, "Script stopped"), 1);
    EXPECT_TRUE (runner.runScript (writeScript ("again.tvs", "track.add Again\n")));
    EXPECT_EQ (executed[executed.size() - 1], "track.add Again");
}

TEST_F (ConsoleScriptRunnerTest, AScriptStartedDuringAWaitRunsWhenTheWaitEnds)
{
    EXPECT_TRUE (runner.runScript (writeScript ("first.tvs", "job\nwait\ntrack.add First\n")));
    ASSERT_TRUE (runner.isWaiting());

    // Typed "run" while the first script waits: it is read now and runs when the job is done.
    EXPECT_TRUE (runner.runScript (writeScript ("second.tvs", "track.add Second\n")));
    EXPECT_EQ (executed, juce::StringArray ({ "job", "wait" }));

    finishJob();
    ASSERT_TRUE (runUntil ([&] { return executed.size() == 4; }));
    EXPECT_EQ (executed, juce::StringArray ({ "job", "wait", "track.add Second", "track.add First" }));
}

TEST_F (ConsoleScriptRunnerTest, AQuitRequestEndsAWaitingScript)
{
    const auto script = writeScript ("quit.tvs", "job\nwait\ntrack.add After\n");
    EXPECT_TRUE (runner.runScript (script));
    ASSERT_TRUE (runner.isWaiting());

    bool quitRequested = true;
    tolvan::platform::setQuitRequestProbe ([&] { return quitRequested; });
    finishJob();
    const bool stopped = runUntil ([&] { return countEntries (ActivityLog::Warn, "Script stopped (the program is quitting): 1 line not run") == 1; });
    quitRequested = false;
    tolvan::platform::setQuitRequestProbe ({});

    EXPECT_TRUE (stopped);
    EXPECT_EQ (executed, juce::StringArray ({ "job", "wait" }));
    EXPECT_FALSE (runner.isWaiting());
}
} // namespace
