#pragma once

#include "app/StartupProjectConfig.h"

#include <optional>

// The two options the workstation reads from its command line.
struct StartupCommandLine
{
    juce::File scriptFile;  // empty when "--script" was not given a value
    juce::File projectFile; // empty when "--project" was not given a value

    // Splits at blanks, keeping double-quoted stretches whole; each option takes the next token as its
    // value (the last occurrence wins). Relative paths are taken from the working folder.
    static StartupCommandLine parse (const juce::String& commandLine, const juce::File& workingFolder);

    // The main window opens at once when either option names an existing file; otherwise there is no
    // config and the project start-up choice comes first.
    std::optional<StartupProjectConfig> configForImmediateMainWindow() const;

    static juce::String unquoted (const juce::String& token);
};
