#pragma once

#include "base/ActivityLog.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// Runs script files line by line through a command executor. Scripts may start other scripts (the
// executor's "run" comes back here), so the nesting depth is limited to stop a script that runs itself.
//
// A line that starts background work (an AI generation) is waited for before the next line runs, so a
// script can generate and then re-roll what it generated. The wait does not block the message thread:
// the window stays live and shows the job's progress, and the script goes on from a posted message once
// the executor reports the work ended. STOP GENERATION and a quit request end the waiting script.
// Message thread only.
class ConsoleScriptRunner : private juce::AsyncUpdater
{
public:
    using ExecuteLine = std::function<bool (const juce::String& line)>;
    // True while background work that a line started is still running.
    using WorkInFlight = std::function<bool()>;

    static constexpr int maxNestingDepth = 16;

    // Without `workInFlight` nothing is waited for: every line runs at once.
    ConsoleScriptRunner (ActivityLog& log, ExecuteLine executeLine, WorkInFlight workInFlight = {});
    ~ConsoleScriptRunner() override;

    // True when the file was found and read; a failing line does not stop the script. Lines after one
    // that started background work run once that work has ended. A script started while another waits
    // runs when the wait ends, before the rest of the waiting one.
    bool runScript (const juce::File& file);

    // The script named on the command line: a missing one is only a warning, the program goes on.
    bool runStartupScript (const juce::File& file);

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
    void handleAsyncUpdate() override;

    ActivityLog& log;
    ExecuteLine executeLine;
    WorkInFlight workInFlight;
    std::vector<ActiveScript> active;   // innermost script last
    bool running = false, waiting = false;
};
