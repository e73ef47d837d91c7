/*
 * Checks where settings, temporary, private and documents folders land as environment variables,
 * folder modes and the user-dirs file change, and then how paths are split and handed to other
 * programs. The folder tests change variables between calls and expect the new answer at once, so
 * the functions may not remember an earlier one. The desktop tests put a fake xdg-open first on
 * PATH; it records its arguments in a file, which the test waits for and compares. The fixtures
 * supply a home of their own, so the expected paths are built from it.
 */
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan::platform;

namespace
{
class PlatformFolders : public tolvan::test::IsolatedHomeTest
{
};

TEST_F (PlatformFolders, FollowXdgVariablesOrFallBackToHome)
{
    EXPECT_EQ (getUserAppDataFolder(), configHome());
    EXPECT_EQ (getTempFolder(), tempHome());
    // No user-dirs file has been written yet, so this is the fallback name under the home folder.
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Documents"));

    // Without TMPDIR the temporary folder is the user's private one, never the shared /tmp.
    environment.unset ("XDG_CONFIG_HOME");
    environment.unset ("TMPDIR");
    EXPECT_EQ (getUserAppDataFolder(), home().getChildFile (".config"));
    EXPECT_EQ (getTempFolder(), runtimeHome().getChildFile ("tolvan"));

    // The base-directory rules say relative values are ignored.
    environment.set ("XDG_CONFIG_HOME", "relative/config");
    environment.set ("TMPDIR", "relative/tmp");
    EXPECT_EQ (getUserAppDataFolder(), home().getChildFile (".config"));
    EXPECT_EQ (getTempFolder(), runtimeHome().getChildFile ("tolvan"));
}

TEST_F (PlatformFolders, TemporaryFolderWithoutAPrivateFolderIsTheHomeFolder)
{
    // No runtime folder, and "~/.cache" is a file, so no private folder can be made under it.
    environment.unset ("TMPDIR");
    environment.unset ("XDG_RUNTIME_DIR");
    ASSERT_TRUE (home().getChildFile (".cache").replaceWithText ("not a folder"));
    // The empty File means that no private folder could be had. Without this check the next one
    // could pass for another reason.
    ASSERT_EQ (getUserPrivateFolder(), juce::File());

    EXPECT_EQ (getTempFolder(), home());
}

// lstat describes a link itself and not its target. The mask keeps the permission, set-id and
// sticky bits and drops the file type; a failed lookup gives 0, which cannot be mistaken for 0700.
mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F (PlatformFolders, PrivateFolderLiesInTheRuntimeFolderWithMode0700)
{
    const auto folder = getUserPrivateFolder();

    EXPECT_EQ (folder, runtimeHome().getChildFile ("tolvan"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (modeOf (folder), 0700u);
}

TEST_F (PlatformFolders, PrivateFolderFallsBackToTheHomeFolderWhenTheRuntimeFolderIsNotTheUsers)
{
    const auto fallback = home().getChildFile (".cache/tolvan-runtime");

    // Unset, relative, missing and shared (group- or world-accessible) runtime folders are not used.
    const auto shared = temp.file ("shared-run");
    // The chmod that follows sets the mode exactly, since the mode asked for when a folder is made
    // is cut by the umask. 01777 is what /tmp usually has: open to everyone, with the sticky bit.
    shared.createDirectory();
    ::chmod (shared.getFullPathName().toRawUTF8(), 01777);

    // The first value has the fallback folder made; the later ones find it there and must accept
    // it with its mode unchanged.
    for (const juce::String& value : { juce::String(), juce::String ("relative/run"),
                                      temp.file ("missing").getFullPathName(), shared.getFullPathName() })
    {
        environment.set ("XDG_RUNTIME_DIR", value);
        EXPECT_EQ (getUserPrivateFolder(), fallback) << value;
        EXPECT_EQ (modeOf (fallback), 0700u);
    }
}

TEST_F (PlatformFolders, PrivateFolderIsMadePrivateAndNeverALink)
{
    const auto folder = runtimeHome().getChildFile ("tolvan");
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    // A folder that is already there but too open is tightened from 0755 to 0700, not refused.
    EXPECT_EQ (getUserPrivateFolder(), folder);
    EXPECT_EQ (modeOf (folder), 0700u);

    // A link planted at its place (to a folder anyone may read) is refused, not followed.
    ASSERT_TRUE (folder.deleteRecursively());
    const auto elsewhere = temp.file ("elsewhere");
    elsewhere.createDirectory();
    // The real folder had to go first, because symlink fails if the name is taken.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);
    // A refused link gives no folder at all, and not the fallback under ".cache" that an unusable
    // runtime folder gives.
    EXPECT_EQ (getUserPrivateFolder(), juce::File());
}

TEST_F (PlatformFolders, DocumentsFolderComesFromUserDirsFile)
{
    const auto userDirs = configHome().getChildFile ("user-dirs.dirs");

    // The comment line and the desktop entry must be skipped, and a leading $HOME stands for the
    // home folder, so "$HOME/Dokumente" becomes Dokumente below it.
    userDirs.replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Dokumente"));

    userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"/srv/papers\"\n");
    // An absolute path is taken as it is written, outside the home folder too.
    EXPECT_EQ (getDocumentsFolder(), juce::File ("/srv/papers"));

    // "$HOME/" marks a disabled folder; so does a relative path.
    userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Documents"));
    userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"papers\"\n");
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Documents"));
}

TEST_F (PlatformFolders, SettingsFileLandsInTheConfigFolder)
{
    const auto expected = configHome().getChildFile ("Tolvan/Tolvan.settings");
    EXPECT_EQ (makeSettingsOptions().getDefaultFile(), expected);

    environment.unset ("XDG_CONFIG_HOME");
    const auto options = makeSettingsOptions();
    // On Linux JUCE looks up folderName from the home folder, so the name is relative to it.
    EXPECT_EQ (options.folderName, ".config/Tolvan");
    EXPECT_EQ (options.getDefaultFile(), home().getChildFile (".config/Tolvan/Tolvan.settings"));
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);

    // A config folder outside HOME still works.
    const auto elsewhere = temp.file ("elsewhere");
    // As JUCE starts from the home folder, the folder name in the options must lead out of it
    // here.
    environment.set ("XDG_CONFIG_HOME", elsewhere.getFullPathName());
    EXPECT_EQ (makeSettingsOptions().getDefaultFile(), elsewhere.getChildFile ("Tolvan/Tolvan.settings"));
}

TEST_F (PlatformFolders, SettingsWrittenThroughTheOptionsAreReadBack)
{
    {
        juce::PropertiesFile settings (makeSettingsOptions());
        settings.setValue ("defaultProjectsRootDir", "/music/projects");
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    // The first object is gone by now, so the value can only come from the file on disk.
    juce::PropertiesFile reread (makeSettingsOptions());
    EXPECT_EQ (reread.getValue ("defaultProjectsRootDir"), "/music/projects");
    EXPECT_TRUE (configHome().getChildFile ("Tolvan/Tolvan.settings").existsAsFile());
}

TEST (FileNamePart, TakesTheTextAfterTheLastSeparatorOfEitherKind)
{
    // Whichever separator comes last decides: in "mixed/folder\name.flac" the slash is at index 5
    // and the backslash at 12, so the text after the backslash is left. Without a separator the
    // whole text is the name, and after a trailing one the name is empty.
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        { "C:\\Users\\ana\\Music\\take 1.wav", "take 1.wav" },
        { "/home/ana/Music/take 1.wav", "take 1.wav" },
        { "mixed/folder\\name.flac", "name.flac" },
        { "mixed\\folder/name.flac", "name.flac" },
        { "plain.wav", "plain.wav" },
        { "/trailing/", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fileNamePart (c.path), juce::String (c.expected)) << c.path;
}

// Puts a fake program first on PATH that writes each argument it receives on its own line.
class DesktopHandOff : public tolvan::test::IsolatedHomeTest
{
protected:
    DesktopHandOff()
    {
        const auto bin = temp.file ("bin");
        bin.createDirectory();
        const auto fakeOpener = bin.getChildFile ("xdg-open");
        // The list is written under a ".part" name and then renamed, so a waiting test never sees
        // half of it. The file needs plain newlines and no byte-order mark, or the system would
        // not recognise its "#!" line.
        fakeOpener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record().getFullPathName() + ".part\"\n"
                                    "mv \"" + record().getFullPathName() + ".part\" \"" + record().getFullPathName() + "\"\n",
                                    false, false, "\n");
        fakeOpener.setExecutePermission (true);
        // The fake must come before any real xdg-open, while the system folders stay for the mv in
        // the script.
        environment.set ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    }

    juce::File record() const { return temp.file ("opened.txt"); }

    juce::StringArray waitForOpenedArguments()
    {
        // The opener runs on its own, so its record is polled for up to 500 × 10 ms = 5 seconds.
        // If it never comes, the list stays empty and the caller's comparison fails.
        for (int i = 0; i < 500 && ! record().existsAsFile(); ++i)
            juce::Thread::sleep (10);

        juce::StringArray lines;
        record().readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
};

TEST_F (DesktopHandOff, FileNamesWithShellCharactersAreNeverInterpreted)
{
    // A shell that got this name unquoted, or in double quotes, would run the touch and leave a
    // file named "pwned".
    const auto hostile = temp.file ("x$(touch pwned).wav");
    hostile.replaceWithText ("not audio");
    const auto pwned = juce::File::getCurrentWorkingDirectory().getChildFile ("pwned");

    ASSERT_TRUE (openWithDefaultHandler (hostile.getFullPathName()));

    // Waiting comes first: before the opener has run, the missing "pwned" file would prove
    // nothing.
    EXPECT_EQ (waitForOpenedArguments(), juce::StringArray (hostile.getFullPathName()));
    EXPECT_FALSE (pwned.exists());
    EXPECT_FALSE (temp.file ("pwned").exists());
}

TEST_F (DesktopHandOff, RevealOpensTheContainingFolder)
{
    const auto folder = temp.file ("Exports; rm -rf ~");
    folder.createDirectory();
    const auto file = folder.getChildFile ("mix 'final'.wav");
    file.replaceWithText ("x");

    ASSERT_TRUE (revealInFileManager (file));
    // Only the folder is passed, not the file, and it stays one argument despite its spaces and
    // semicolon.
    EXPECT_EQ (waitForOpenedArguments(), juce::StringArray (folder.getFullPathName()));
}

TEST_F (DesktopHandOff, AddressesPassThroughUnchanged)
{
    ASSERT_TRUE (openWithDefaultHandler ("https://example.org/a?b=1&c=2"));
    EXPECT_EQ (waitForOpenedArguments(), juce::StringArray ("https://example.org/a?b=1&c=2"));
}

TEST (LaunchDetached, ReportsProgramsThatCannotStart)
{
    // An empty list, an empty name and a missing program must all be reported to the caller,
    // although a detached program is not waited for.
    EXPECT_FALSE (launchDetached ({}));
    EXPECT_FALSE (launchDetached ({ "" }));
    EXPECT_FALSE (launchDetached ({ "/nonexistent/tolvan-no-such-program" }));
    EXPECT_FALSE (openWithDefaultHandler ({}));
    EXPECT_FALSE (revealInFileManager ({}));
    EXPECT_TRUE (launchDetached ({ "true" }));
}
} // namespace
