/*
 * Stores clip tempos in a map and looks them up again, checking the keys made from the clips'
 * source files. A file inside a given project folder is keyed by its path relative to that folder,
 * and a file elsewhere by its full path. A lookup that misses under that key falls back to the
 * bare file name. The paths are just text here: no test creates a file.
 */
#include "analysis/ClipTempoKeys.h"

#include <gtest/gtest.h>

TEST (ClipTempoKeys, SameFileNameInDifferentFoldersGetsDifferentKeys)
{
    const juce::File a ("/music/setA/loop.wav"), b ("/music/setB/loop.wav");
    EXPECT_NE (clipTempoKeyForFile (a), clipTempoKeyForFile (b));

    ClipTempoMap tempos;
    storeClipTempo (tempos, a, 120.0);
    storeClipTempo (tempos, b, 87.5);
    EXPECT_EQ (findClipTempo (tempos, a), 120.0);
    EXPECT_EQ (findClipTempo (tempos, b), 87.5);
}

TEST (ClipTempoKeys, FilesInsideTheProjectAreKeyedRelativeToIt)
{
    const juce::File project ("/home/u/Songs/Demo");
    const auto source = project.getChildFile ("Audio/Imported/loop.wav");
    EXPECT_EQ (clipTempoKeyForFile (source, project), "Audio/Imported/loop.wav");
    EXPECT_EQ (clipTempoKeyForFile (juce::File ("/samples/loop.wav"), project), "/samples/loop.wav");

    // The same project opened from another place still finds its tempos.
    ClipTempoMap tempos;
    // The entry goes in under "Audio/Imported/loop.wav", with no trace of /home/u/Songs/Demo, so
    // the lookup from /mnt/backup/Demo arrives at the same key. Store and lookup must both be
    // given the project folder they belong to.
    storeClipTempo (tempos, source, 140.0, project);
    const juce::File moved ("/mnt/backup/Demo");
    EXPECT_EQ (findClipTempo (tempos, moved.getChildFile ("Audio/Imported/loop.wav"), moved), 140.0);
}

// A file at the project's top level must not be stored under the bare file name, the old key that
// every file of that name anywhere still reads.
TEST (ClipTempoKeys, TopLevelProjectFilesDoNotTakeTheOldKey)
{
    const juce::File project ("/home/u/Songs/Demo");
    const auto inProject = project.getChildFile ("loop.wav");
    // Without the "./" the store below would write the "loop.wav" entry, and the fallback for
    // /samples/loop.wav would then find 132.
    EXPECT_EQ (clipTempoKeyForFile (inProject, project), "./loop.wav");

    ClipTempoMap tempos;
    storeClipTempo (tempos, inProject, 132.0, project);
    EXPECT_EQ (findClipTempo (tempos, inProject, project), 132.0);
    EXPECT_FALSE (findClipTempo (tempos, juce::File ("/samples/loop.wav"), project).has_value());
}

TEST (ClipTempoKeys, OldFileNameKeysAreStillRead)
{
    struct Case { const char* path; const char* legacy; };
    // The Windows path must be cut at its backslashes on other platforms too, where juce::File
    // does not treat them as separators.
    for (auto c : { Case { "/a/b/Kick Loop.wav", "Kick Loop.wav" }, Case { "C:\\Users\\me\\loop.wav", "loop.wav" },
                    Case { "/x/y/z.aiff", "z.aiff" } })
        EXPECT_EQ (legacyClipTempoKeyForFile (juce::File::createFileWithoutCheckingPath (c.path)), juce::String (c.legacy)) << c.path;

    ClipTempoMap stored { { "loop.wav", 96.0 } };
    EXPECT_EQ (findClipTempo (stored, juce::File ("/any/folder/loop.wav")), 96.0);

    // A tempo detected under the new key wins over the old entry for that file only.
    storeClipTempo (stored, juce::File ("/any/folder/loop.wav"), 100.0);
    EXPECT_EQ (findClipTempo (stored, juce::File ("/any/folder/loop.wav")), 100.0);
    EXPECT_EQ (findClipTempo (stored, juce::File ("/other/loop.wav")), 96.0);
    // Storing must leave the old entry in place, because /other/loop.wav still gets its 96 from
    // it.
    EXPECT_EQ (stored.count ("loop.wav"), 1u);
}

TEST (ClipTempoKeys, UnknownAndPathlessSourcesHaveNoTempo)
{
    ClipTempoMap tempos { { "loop.wav", 96.0 } };
    EXPECT_FALSE (findClipTempo (tempos, juce::File ("/f/other.wav")).has_value());
    EXPECT_EQ (clipTempoKeyForFile (juce::File()), juce::String());
    EXPECT_FALSE (findClipTempo (tempos, juce::File()).has_value());
    // Pathless sources all have the same empty key, so a stored value would be shared between
    // unrelated clips.
    storeClipTempo (tempos, juce::File(), 120.0);
    EXPECT_EQ (tempos.size(), 1u) << "nothing is stored under an empty key";
    // The id is larger than 32 bits can hold, so narrowing it on the way to text would change the
    // key.
    EXPECT_EQ (clipTempoKeyForItemId (1234567890123ull), "1234567890123");
}
