/*
 * Checks how a command line turns into a script file, a project file and the decision whether the
 * main window opens at once. The fixture creates a few files in a temporary folder, and its parse
 * helper puts that folder's path in for $T and also passes it as the working folder. A table of
 * command lines drives the main test, which compares both parsed files first and the resulting
 * config after that. Removing quotes is tested separately on plain strings.
 */
#include "app/StartupCommandLine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class StartupCommandLineTest : public tolvan::test::TempFolderTest
{
protected:
    StartupCommandLineTest()
    {
        temp.file ("with blank/Song.tolvan").create();
        temp.file ("Song.tolvan").create();
        temp.file ("setup.txt").create();
        // Exists on disk but is not a file, so a check for mere existence would wrongly accept it
        // as a project.
        temp.file ("a folder").createDirectory();
    }

    StartupCommandLine parse (const juce::String& line) const
    {
        return StartupCommandLine::parse (line.replace ("$T", temp.path().getFullPathName()), temp.path());
    }
};

struct CommandLineCase
{
    const char* name;
    const char* line;          // $T stands for the temporary (and working) folder
    const char* script;        // expected relative to $T; "" = none
    const char* project;
    // In the table 2 goes with an existing project file and 0 with an existing script alone.
    int kind;                  // of the config; -1 = no immediate main window
};

const std::vector<CommandLineCase> commandLineCases {
    { "quoted absolute path with a blank", "--project \"$T/with blank/Song.tolvan\"", "", "with blank/Song.tolvan", 2 },
    { "the same path unquoted is cut at the blank", "--project $T/with blank/Song.tolvan", "", "$T/with", -1 },
    { "a bare name is taken from the working folder", "--project Song.tolvan", "", "Song.tolvan", 2 },
    { "the later of two values wins", "--project missing.tolvan --project Song.tolvan", "", "Song.tolvan", 2 },
    { "the first value is never opened", "--project Song.tolvan --project missing.tolvan", "", "missing.tolvan", -1 },
    { "an existing script alone", "--script setup.txt", "setup.txt", "", 0 },
    { "a missing script rides along with the project", "--script gone.txt --project Song.tolvan", "gone.txt", "Song.tolvan", 2 },
    { "a folder is no project", "--project \"a folder\"", "", "a folder", -1 },
    { "an option without a value sets nothing", "--project", "", "", -1 },
    { "single quotes are dropped", "--script 'setup.txt'", "setup.txt", "", 0 },
    { "a value is looked at as an option too", "--script --project Song.tolvan", "--project", "Song.tolvan", 2 },
    { "options are case-sensitive", "--PROJECT Song.tolvan", "", "", -1 },
    { "other words are ignored", "-v --project Song.tolvan extra", "", "Song.tolvan", 2 },
    { "nothing at all", "", "", "", -1 },
};

TEST_F (StartupCommandLineTest, OptionsAndTheStartupDecision)
{
    const auto expectedFile = [this] (const juce::String& path)
    {
        // An empty path needs its own case, because getChildFile would give the folder itself. An
        // absolute path, as in the "$T/with" row, is returned by getChildFile as it stands.
        return path.isEmpty() ? juce::File() : temp.path().getChildFile (path.replace ("$T", temp.path().getFullPathName()));
    };

    for (const auto& c : commandLineCases)
    {
        SCOPED_TRACE (c.name);
        const auto parsed = parse (c.line);
        EXPECT_EQ (parsed.scriptFile, expectedFile (c.script));
        EXPECT_EQ (parsed.projectFile, expectedFile (c.project));

        const auto config = parsed.configForImmediateMainWindow();
        // A mismatch ends the whole test, so config is not read when it is empty and the later
        // rows do not run.
        ASSERT_EQ (config.has_value(), c.kind >= 0);
        if (! config)
            continue;
        EXPECT_EQ (config->kind, c.kind);
        EXPECT_EQ (config->scriptFile, parsed.scriptFile);
        // A script-only config must carry no project, even if one was named.
        EXPECT_EQ (config->projectFile, c.kind == 2 ? parsed.projectFile : juce::File());
        EXPECT_FALSE (config->skipDefaultTemplate);
    }
}

TEST (StartupCommandLineUnquoting, DropsOneOpeningAndOneClosingQuote)
{
    EXPECT_EQ (StartupCommandLine::unquoted ("\"a b\""), "a b");
    EXPECT_EQ (StartupCommandLine::unquoted ("'a'"), "a");
    EXPECT_EQ (StartupCommandLine::unquoted ("\"open"), "open");
    // A closing quote goes only when an opening one was there.
    EXPECT_EQ (StartupCommandLine::unquoted ("plain\""), "plain\"");
    // A lone quote counts as the opening one, leaving nothing to strip at the end.
    EXPECT_EQ (StartupCommandLine::unquoted ("\""), "");
}
} // namespace
