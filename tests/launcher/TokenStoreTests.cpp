/*
 * Checks that the Hugging Face token is stored trimmed and readable by its owner alone, and that
 * refused saves report failure. The saving tests work in a temporary home folder passed in as an
 * argument, while the last one checks how the home folder is taken from HOME.
 */
#include "launcher/TokenStore.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

using namespace tolvan::launcher;

namespace
{
// Keeps only the permission bits. The struct starts zeroed, so a file that cannot be examined
// gives 0 and fails the comparisons below.
int modeOf (const juce::File& file)
{
    struct stat info {};
    stat (file.getFullPathName().toRawUTF8(), &info);
    return static_cast<int> (info.st_mode & 0777);
}
} // namespace

TEST (TokenStore, WritesATrimmedPrivateFileAndReplacesIt)
{
    tolvan::test::TempFolder home;
    ASSERT_TRUE (saveHuggingFaceToken (home.path(), "  hf_first  ").wasOk());

    const auto file = tokenFileFor (home.path());
    EXPECT_EQ (file, home.file (".cache/huggingface/token"));
    EXPECT_EQ (file.loadFileAsString(), "hf_first");
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (modeOf (home.file (".cache")), 0700);
    EXPECT_EQ (modeOf (home.file (".cache/huggingface")), 0700);

    chmod (file.getFullPathName().toRawUTF8(), 0644); // even a widened file goes back to 0600
    ASSERT_TRUE (saveHuggingFaceToken (home.path(), "hf_second").wasOk());
    EXPECT_EQ (file.loadFileAsString(), "hf_second");
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (home.file (".cache/huggingface").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";
}

TEST (TokenStore, RefusesWithoutAHomeOrAToken)
{
    EXPECT_TRUE (saveHuggingFaceToken (juce::File(), "hf_x").failed());
    tolvan::test::TempFolder home;
    EXPECT_TRUE (saveHuggingFaceToken (home.path(), "   ").failed());
    // A refused token must leave no trace, not even the folder.
    EXPECT_FALSE (home.file (".cache").exists());

    // The home folder does not exist, so saving fails with a real token in hand, and the message
    // must not repeat it.
    const auto failure = saveHuggingFaceToken (home.file ("missing"), "hf_secret_value");
    EXPECT_TRUE (failure.failed());
    EXPECT_FALSE (failure.getErrorMessage().contains ("hf_secret_value"));
}

TEST (TokenStore, HomeComesFromTheEnvironmentWhenAbsolute)
{
    tolvan::test::ScopedEnvironment env;
    env.set ("HOME", "/tmp/some-home");
    EXPECT_EQ (userHomeFolder(), juce::File ("/tmp/some-home"));
    env.set ("HOME", "relative/home");
    EXPECT_NE (userHomeFolder(), juce::File ("relative/home")) << "a relative HOME is not trusted";
}
