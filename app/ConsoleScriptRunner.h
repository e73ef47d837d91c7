#pragma once

#include "base/ActivityLog.h"

#include <juce_core/juce_core.h>

#include <functional>

// Runs script files line by line through a command executor. Scripts may start other scripts (the
// executor's "run" comes back here), so the nesting depth is limited to stop a script that runs itself.
class ConsoleScriptRunner
{
public:
    using ExecuteLine = std::function<bool (const juce::String& line)>;

    static constexpr int maxNestingDepth = 16;

    ConsoleScriptRunner (ActivityLog& log, ExecuteLine executeLine);

    // True when the file was found and read; a failing line does not stop the script.
    bool runScript (const juce::File& file);

    // The script named on the command line: a missing one is only a warning, the program goes on.
    bool runStartupScript (const juce::File& file);

    // The lines of a script that are commands: trimmed, without empty lines and "#" or "//" comments.
    // Lines end at LF, CR LF or a lone CR.
    static juce::StringArray commandLinesOf (const juce::String& scriptText);

private:
    ActivityLog& log;
    ExecuteLine executeLine;
    int depth = 0;
};
