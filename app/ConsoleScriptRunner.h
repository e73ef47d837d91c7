#pragma once

#include "base/ActivityLog.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// Runs script files line by line through a command executor. Scripts may start other scripts (the
// executor's "run" comes back here), so the nesting depth is limited to stop a script that runs itself.
//
// Lines run one after another without waiting: a line that starts background work (an AI generation)
// returns at once and the script goes on. A line may ask the script to wait (the console's "ai.wait"),
// so a script can generate and then re-roll what it generated. The wait does not block the message
// thread: the window stays live and shows the job's progress, and the script goes on from a posted
// message once no background work is in flight. STOP GENERATION and a quit request end the waiting
// script. Message thread only.
class ConsoleScriptRunner : private juce::AsyncUpdater, private juce::Timer
{
public:
    using ExecuteLine = std::function<bool (const juce::String& line)>;
    // True while background work is in flight.
    using WorkInFlight = std::function<bool()>;

    static constexpr int maxNestingDepth = 16;
    // How often a waiting script looks for the end of work nobody reports (a job started elsewhere).
    static constexpr int waitPollMs = 50;

    // Without `workInFlight` nothing is ever waited for.
    ConsoleScriptRunner (ActivityLog& log, ExecuteLine executeLine, WorkInFlight workInFlight = {});
    ~ConsoleScriptRunner() override;

    // True when the file was found and read; a failing line does not stop the script. A script started
    // while another waits runs when the wait ends, before the rest of the waiting one.
    bool runScript (const juce::File& file);

    // The script named on the command line: a missing one is only a warning, the program goes on.
    bool runStartupScript (const juce::File& file);

    // Called by a script line while it runs: the script's later lines (and those of the scripts that
    // ran it) wait until no background work is in flight. With nothing in flight, or nothing left to
    // run, the script goes on at once. False when no script line is running (a typed command).
    bool holdScriptUntilWorkEnds();

    // The executor's background work ended (or may have): a waiting script goes on with its next line.
    void backgroundWorkEnded();

    // Drops every script that is waiting or still has lines to run, logging why and how many lines
    // were not run. Nothing is logged when no script is active.
    void stopAll (const juce::String& reason);

    bool isWaiting() const { return waiting; }

    // The lines of a script that are commands: trimmed, without empty lines and "#" or "//" comments.
    // Lines end at LF, CR LF or a lone CR.
    static juce::StringArray commandLinesOf (const juce::String& scriptText);

private:
    struct ActiveScript
    {
        juce::File file;
        juce::StringArray lines;
        int next = 0;
    };

    void runPendingLines();
    int linesLeft() const;
    bool workStillRunning() const { return workInFlight && workInFlight(); }
    void goOnIfWorkEnded();
    void handleAsyncUpdate() override { goOnIfWorkEnded(); }
    void timerCallback() override { goOnIfWorkEnded(); }

    ActivityLog& log;
    ExecuteLine executeLine;
    WorkInFlight workInFlight;
    std::vector<ActiveScript> active;   // innermost script last
    bool running = false, waiting = false;
    bool holdRequested = false;   // by the line now running
};
