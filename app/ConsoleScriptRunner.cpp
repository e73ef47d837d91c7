/*
 * Feeds script lines to the executor from one loop, runPendingLines, working on a stack whose last
 * entry is the innermost script. runScript pushes a script and enters the loop only when it is
 * neither running nor waiting. While a line runs, the executor may call back into runScript or
 * holdScriptUntilWorkEnds; these change just the stack or a flag, which the loop reads after the
 * line returns. A wait leaves the loop, and goOnIfWorkEnded enters it again, woken by the poll
 * timer or by backgroundWorkEnded.
 */
#include "app/ConsoleScriptRunner.h"

#include "platform/Platform.h"

#include <utility>

namespace
{
const juce::String scriptCategory = "Script";

juce::String notFoundMessage (const juce::File& file)
{
    return "Script file not found: " + file.getFullPathName();
}
} // namespace

ConsoleScriptRunner::ConsoleScriptRunner (ActivityLog& logToUse, ExecuteLine executor, WorkInFlight inFlight)
    : log (logToUse), executeLine (std::move (executor)), workInFlight (std::move (inFlight))
{
}

ConsoleScriptRunner::~ConsoleScriptRunner()
{
    cancelPendingUpdate();
    stopTimer();
}

juce::StringArray ConsoleScriptRunner::commandLinesOf (const juce::String& scriptText)
{
    // CR LF is folded first, so the second replacement meets only lone CRs.
    const auto unified = scriptText.replace ("\r\n", "\n").replaceCharacter ('\r', '\n');

    juce::StringArray lines;
    lines.addTokens (unified, "\n", {});

    juce::StringArray commands;
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.isEmpty() || trimmed.startsWith ("#") || trimmed.startsWith ("//"))
            continue;
        commands.add (trimmed);
    }
    return commands;
}

bool ConsoleScriptRunner::runScript (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        log.error (scriptCategory, notFoundMessage (file));
        return false;
    }

    // A script whose last line starts another is still on the stack here, so a script that runs
    // itself is stopped even then: 16 entries fit, the 17th is refused.
    if ((int) active.size() >= maxNestingDepth)
    {
        log.error (scriptCategory, "Scripts nested more than " + juce::String (maxNestingDepth)
                                       + " deep; not running: " + file.getFullPathName());
        return false;
    }

    log.info (scriptCategory, "Running script: " + file.getFullPathName());
    active.push_back ({ file, commandLinesOf (file.loadFileAsString()), 0 });

    // Inside a running script (a "run" line) the loop below picks the new script up next; while a
    // script waits, the new one waits with it.
    if (! running && ! waiting)
        runPendingLines();
    return true;
}

bool ConsoleScriptRunner::runStartupScript (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        log.log (ActivityLog::Warn, scriptCategory, notFoundMessage (file));
        return false;
    }
    return runScript (file);
}

void ConsoleScriptRunner::runPendingLines()
{
    // Resets `running` on every way out, including the early returns below.
    const juce::ScopedValueSetter<bool> nowRunning (running, true);
    while (! active.empty())
    {
        auto& script = active.back();
        if (script.next >= script.lines.size())
        {
            active.pop_back();
            continue;
        }

        // Long work stops for a quit; so does a script, or it would start more work while the
        // program closes.
        if (tolvan::platform::terminationRequested())
        {
            stopAll ("the program is quitting");
            return;
        }

        // Advanced before the call, so the line is not repeated after a wait and linesLeft does
        // not count it.
        const auto line = script.lines[script.next++];
        holdRequested = false;
        executeLine (line); // may add a nested script: `script` is not used after this

        // linesLeft covers the outer scripts too: a nested script ending in a hold still makes its
        // caller wait. If the line itself called stopAll, nothing is left and no wait begins.
        if (std::exchange (holdRequested, false) && linesLeft() > 0 && workStillRunning())
        {
            waiting = true;
            startTimer (waitPollMs);
            log.info (scriptCategory, "Waiting for the AI generation to finish before the script goes on "
                                      "(STOP GENERATION stops the script).");
            return;
        }
    }
}

bool ConsoleScriptRunner::holdScriptUntilWorkEnds()
{
    if (! running)
        return false;
    holdRequested = true;
    return true;
}

int ConsoleScriptRunner::linesLeft() const
{
    int count = 0;
    for (const auto& script : active)
        count += script.lines.size() - script.next;
    return count;
}

void ConsoleScriptRunner::backgroundWorkEnded()
{
    if (waiting)
        triggerAsyncUpdate();
}

void ConsoleScriptRunner::goOnIfWorkEnded()
{
    // The timer and the posted message may both report the same end; the later one finds `waiting`
    // false and does nothing.
    if (! waiting || workStillRunning())
        return;
    waiting = false;
    stopTimer();
    runPendingLines();
}

void ConsoleScriptRunner::stopAll (const juce::String& reason)
{
    if (active.empty())
        return;

    // Counted before the stack is cleared; the message names the outermost script.
    const auto notRun = linesLeft();
    log.log (ActivityLog::Warn, scriptCategory, "Script stopped (" + reason + "): " + juce::String (notRun)
                                                    + (notRun == 1 ? " line" : " lines") + " not run: "
                                                    + active.front().file.getFullPathName());
    active.clear();
    waiting = false;
    cancelPendingUpdate();
    stopTimer();
}
