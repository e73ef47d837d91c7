#include "app/ConsoleScriptRunner.h"

namespace
{
const juce::String scriptCategory = "Script";

juce::String notFoundMessage (const juce::File& file)
{
    return "Script file not found: " + file.getFullPathName();
}
} // namespace

ConsoleScriptRunner::ConsoleScriptRunner (ActivityLog& logToUse, ExecuteLine executor)
    : log (logToUse), executeLine (std::move (executor))
{
}

juce::StringArray ConsoleScriptRunner::commandLinesOf (const juce::String& scriptText)
{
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

    if (depth >= maxNestingDepth)
    {
        log.error (scriptCategory, "Scripts nested more than " + juce::String (maxNestingDepth)
                                       + " deep; not running: " + file.getFullPathName());
        return false;
    }

    log.info (scriptCategory, "Running script: " + file.getFullPathName());

    const juce::ScopedValueSetter<int> nested (depth, depth + 1);
    for (const auto& line : commandLinesOf (file.loadFileAsString()))
        executeLine (line);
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
