/*
 * Builds small folder trees in a temporary folder and checks which install root, workstation
 * program and notices file are picked from them. The root is decided by a marker file, and the
 * ACE-Step and Python paths are then derived from that root. Files are created step by step, so
 * each lookup shows which candidate wins over those already present.
 */
#include "launcher/InstallLayout.h"
#include "tests/support/TestSupport.h"

using namespace tolvan::launcher;

namespace
{
void makeFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

// The marker is the script file itself at its path below the root; nothing else has to exist for a
// folder to count.
void markRoot (const juce::File& folder)
{
    makeFile (folder.getChildFile ("scripts/acestep_ram_manager.py"));
}
} // namespace

// The launcher's own folder, its parent and the folder three levels up are candidates, followed by
// the working folder. From src/build/Tolvan_artefacts/Release three steps up lead to src, but from
// src/a/b two steps lead there, so that marker is passed over. If no candidate holds the marker,
// the launcher's folder becomes the root.
TEST (InstallLayout, TheMarkerDecidesTheRootInCandidateOrder)
{
    struct Case
    {
        const char* name;
        const char* launcher;          // relative to the tree
        std::vector<const char*> marks; // folders holding the marker
        const char* working;
        const char* expectedRoot;
    };
    const Case cases[] {
        { "launcher in bin below the install", "inst/bin", { "inst" }, "elsewhere", "inst" },
        { "launcher three levels below the source tree", "src/build/Tolvan_artefacts/Release", { "src" }, "elsewhere", "src" },
        { "marker two levels up is not a candidate: the working folder wins", "src/a/b", { "src", "work" }, "work", "work" },
        { "marker two levels up only: the launcher's folder", "src/a/b", { "src" }, "elsewhere", "src/a/b" },
        { "marker beside the launcher and in the working folder", "inst", { "inst", "work" }, "work", "inst" },
        { "no marker anywhere", "inst", {}, "elsewhere", "inst" },
    };

    for (const auto& c : cases)
    {
        tolvan::test::TempFolder tree;
        tree.file (c.launcher).createDirectory();
        tree.file (c.working).createDirectory();
        for (const auto* mark : c.marks)
            markRoot (tree.file (mark));

        const auto paths = resolveInstallPaths (tree.file (c.launcher), tree.file (c.working));
        const auto expected = tree.file (c.expectedRoot);
        EXPECT_EQ (paths.installRoot, expected) << c.name;
        EXPECT_EQ (paths.aceStepDir, expected.getChildFile ("third_party/ACE-Step-1.5")) << c.name;
        EXPECT_EQ (paths.pythonExe, expected.getChildFile ("third_party/ACE-Step-1.5/.venv/bin/python")) << c.name;
    }
}

// The marker has to be a file. With only a folder of that name in inst, the lookup falls back to
// the launcher's folder inst/bin.
TEST (InstallLayout, AFolderNamedLikeTheMarkerDoesNotCount)
{
    tolvan::test::TempFolder tree;
    tree.file ("inst/scripts/acestep_ram_manager.py").createDirectory();
    tree.file ("inst/bin").createDirectory();
    EXPECT_EQ (resolveInstallPaths (tree.file ("inst/bin"), tree.file ("inst/bin")).installRoot, tree.file ("inst/bin"));
}

// Programs are added from the lowest priority to the highest and none is removed, so each new one
// must win over all earlier ones: Debug, Release, the top folder, then bin.
TEST (InstallLayout, WorkstationCandidatesInOrder)
{
    tolvan::test::TempFolder tree;
    markRoot (tree.path());
    EXPECT_EQ (resolveInstallPaths (tree.path(), tree.path()).dawExe, juce::File()) << "none found: stays empty";

    makeFile (tree.file ("build/Tolvan_artefacts/Debug/Tolvan"));
    EXPECT_EQ (resolveInstallPaths (tree.path(), tree.path()).dawExe, tree.file ("build/Tolvan_artefacts/Debug/Tolvan"));
    makeFile (tree.file ("build/Tolvan_artefacts/Release/Tolvan"));
    EXPECT_EQ (resolveInstallPaths (tree.path(), tree.path()).dawExe, tree.file ("build/Tolvan_artefacts/Release/Tolvan"));
    makeFile (tree.file ("Tolvan"));
    EXPECT_EQ (resolveInstallPaths (tree.path(), tree.path()).dawExe, tree.file ("Tolvan"));
    makeFile (tree.file ("bin/Tolvan"));
    EXPECT_EQ (resolveInstallPaths (tree.path(), tree.path()).dawExe, tree.file ("bin/Tolvan")) << "bin wins over the top";
}

// From a/b/c/d two levels up is a/b, which is neither the install root nor the working folder
// passed in, so only the search above the launcher can find the file there. The first lookup runs
// before any notices file exists and returns an empty File.
TEST (InstallLayout, NoticesFileSearchIncludesTwoLevelsAboveTheLauncher)
{
    tolvan::test::TempFolder tree;
    const auto launcher = tree.file ("a/b/c/d");
    launcher.createDirectory();
    EXPECT_EQ (findNoticesFile (tree.file ("missing"), launcher, tree.file ("a")), juce::File());

    makeFile (tree.file ("a/b/THIRD_PARTY_LICENSES.txt"));
    EXPECT_EQ (findNoticesFile (tree.file ("missing"), launcher, tree.path()), tree.file ("a/b/THIRD_PARTY_LICENSES.txt"));

    // The file in a/b is still there, so this result shows order and not just presence.
    makeFile (tree.file ("root/THIRD_PARTY_LICENSES.txt"));
    EXPECT_EQ (findNoticesFile (tree.file ("root"), launcher, tree.path()), tree.file ("root/THIRD_PARTY_LICENSES.txt")) << "the install root comes first";
}
