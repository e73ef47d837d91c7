/*
 * Turns the raw command line into two files, then decides whether they are enough to open the main
 * window without asking. parse does not check that the files exist; configForImmediateMainWindow
 * does, so a missing file stays in the result and the caller can report it.
 */
#include "app/StartupCommandLine.h"

namespace
{
bool isQuote (juce::juce_wchar c)
{
    return c == '"' || c == '\'';
}

bool namesExistingFile (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}
} // namespace

// A closing quote is dropped only after an opening one, and the two need not be of the same kind.
// A lone quote gives an empty text.
juce::String StartupCommandLine::unquoted (const juce::String& token)
{
    if (token.isEmpty() || ! isQuote (token[0]))
        return token;

    auto text = token.substring (1);
    if (text.isNotEmpty() && isQuote (text.getLastCharacter()))
        text = text.dropLastCharacters (1);
    return text;
}

StartupCommandLine StartupCommandLine::parse (const juce::String& commandLine, const juce::File& workingFolder)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " ", "\"");

    StartupCommandLine result;
    const auto valueAfter = [&] (int i)
    {
        const auto path = unquoted (tokens[i + 1]);
        return path.isEmpty() ? juce::File() : workingFolder.getChildFile (path);
    };

    // Step by one: a value is itself looked at as a possible option.
    for (int i = 0; i + 1 < tokens.size(); ++i)
    {
        if (tokens[i] == "--script")
            result.scriptFile = valueAfter (i);
        else if (tokens[i] == "--project")
            result.projectFile = valueAfter (i);
    }
    return result;
}

std::optional<StartupProjectConfig> StartupCommandLine::configForImmediateMainWindow() const
{
    if (! namesExistingFile (scriptFile) && ! namesExistingFile (projectFile))
        return std::nullopt;

    StartupProjectConfig config;
    // The script is passed on even if only the project exists. If only the script exists, kind
    // stays keepCurrentProject.
    config.scriptFile = scriptFile;
    if (namesExistingFile (projectFile))
    {
        config.kind = StartupProjectConfig::openProjectFile;
        config.projectFile = projectFile;
    }
    return config;
}
