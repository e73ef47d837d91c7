/*
 * Checks the life of a project on disk: naming, creating, saving, opening, the recent list, the
 * media folders and what is reset in memory. A project is a document with a JSON side-car beside
 * it, and a save succeeds only if both are written. The engine starts with an untitled document in
 * a temporary folder, which saveProject() refuses, so tests first use Save As or create a project
 * folder. A failed open or Save As has to leave the current project in place, which the tests see
 * from projectFile, the edit pointer or the track names.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include <gmock/gmock.h>

#include "platform/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
class DawEngineProjectTest : public DawEngineTest
{
protected:
    // The project as the facade makes it, "AUX 1" included.
    DawEngineProjectTest() { daw->newProject (true); }

    juce::File projectsRoot() const { return home().getChildFile ("Documents/Tolvan Projects"); }

    // The raw setting, one path per line, whereas getRecentProjects() filters what it returns.
    // Comparing the two tells whether an entry was dropped from storage or merely hidden.
    juce::StringArray storedRecent() const
    {
        juce::StringArray lines;
        lines.addLines (daw->getSettings()->getValue ("recentProjects"));
        lines.removeEmptyStrings();
        return lines;
    }

    // A saved project of its own in a folder under the temporary test folder.
    juce::File makeSavedProject (const juce::String& name)
    {
        const auto file = temp.file ("projects/" + name + "/" + name + ".tolvan");
        // Save As also makes this file the current project, so later calls of saveProject() and
        // getProjectSubfolder() work on it. The last project made is therefore the open one.
        EXPECT_TRUE (daw->saveProjectAs (file));
        return file;
    }

    static void writeSilentWav (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The writer owns the stream and finishes the WAV header when it is destroyed at the end
        // of the function, so callers can read the file as soon as this returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 4410 samples at 44100 Hz last 0.1 s, the length of the clips that the tests make from
        // these files.
        juce::AudioBuffer<float> silence (1, 4410);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    bool hasAllMediaFolders (const juce::File& projectFolder) const
    {
        // The paths stand in the order of the subfolder numbers where the tests use both: position
        // 4 is Audio/Recordings and position 6 is MIDI, counted from 0.
        for (auto* path : { "Audio/Imported Samples", "Audio/AI Generated", "Audio/SAM Audio", "Audio/Bounces", "Audio/Recordings", "Exports", "MIDI" })
            if (! projectFolder.getChildFile (path).isDirectory())
                return false;
        return true;
    }
};
} // namespace

//==============================================================================
TEST (ProjectNames, SanitisingFollowsTheProjectNameRule)
{
    // Forbidden characters become one underscore each, and spaces and dots are cut from the end.
    // In the sixth case the outer spaces go, the backslash and the star give "x_y_z", and the five
    // characters after z give five more underscores. A dot inside the name stays, and a name with
    // nothing left falls back to "Untitled Project".
    const struct { const char* input; const char* expected; } cases[] = {
        { "  ", "Untitled Project" },
        { "", "Untitled Project" },
        { "My:Song. .", "My_Song" },
        { "a/b", "a_b" },
        { "...", "Untitled Project" },
        { " x\\y*z?\"<>| ", "x_y_z_____" },
        { "Live Set", "Live Set" },
        { "v1.2", "v1.2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DawEngine::sanitiseProjectName (c.input), juce::String (c.expected)) << c.input;
}

TEST (ProjectNames, OnlyTheUntitledDocumentInTheTemporaryFolderIsUntitled)
{
    const auto temp = tolvan::platform::getTempFolder();
    // Two things must hold together: the file name is "Untitled" with one of the two project
    // extensions, ignoring case, and its direct parent is the temporary folder. A subfolder,
    // another folder or a bare relative name fails the second, and "MyUntitled" fails the first
    // even in the right place.
    const struct
    {
        juce::String path;
        bool untitled;
    } cases[] = {
        { temp.getChildFile ("Untitled.tolvan").getFullPathName(), true },
        { temp.getChildFile ("UNTITLED.TRACKTIONEDIT").getFullPathName(), true },
        { temp.getChildFile ("MyUntitled.tolvan").getFullPathName(), false },
        { "/x/MyUntitled.tolvan", false },
        { "/x/Untitled.tolvan", false },
        { temp.getChildFile ("sub/Untitled.tolvan").getFullPathName(), false },
        { "/x/Untitled Project/Song.tolvan", false },
        { "Untitled.tolvan", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DawEngine::isUntitledProjectPath (c.path), c.untitled) << c.path;
}

// Without TMPDIR the untitled document lives in the user's private folder; one in the shared /tmp (of
// another user, or a link planted there) is no longer taken for ours, and one the user saved elsewhere
// under that name stays a named project.
TEST_F (DawEngineProjectTest, TheUntitledDocumentLivesInTheUsersOwnFolderNotTheSharedTmp)
{
    environment.unset ("TMPDIR");
    const auto privateDocument = runtimeHome().getChildFile ("tolvan/Untitled.tolvan");

    // The engine was built while TMPDIR was still set, so this also shows that the location is
    // worked out at the call and not kept from the start.
    EXPECT_EQ (DawEngine::getUntitledProjectFile(), privateDocument);
    EXPECT_TRUE (DawEngine::isUntitledProjectPath (privateDocument.getFullPathName()));
    for (const auto* elsewhere : { "/tmp/Untitled.tolvan", "/var/tmp/Untitled.tolvan" })
        EXPECT_FALSE (DawEngine::isUntitledProjectPath (elsewhere)) << elsewhere;

    // The project made by the fixture still lies in the old place; a new one is needed for the
    // document to move to the private folder.
    daw->newProject (true);
    EXPECT_EQ (daw->projectFile, privateDocument);
    EXPECT_TRUE (privateDocument.existsAsFile());
    EXPECT_FALSE (daw->saveProject()) << "untitled: saved only under a name";

    // The same file name in another folder: the folder is what makes this a named project that can
    // be saved.
    const auto named = temp.file ("Mine/Untitled.tolvan");
    ASSERT_TRUE (daw->saveProjectAs (named));
    EXPECT_FALSE (DawEngine::isUntitledProjectPath (daw->projectFile.getFullPathName()));
    EXPECT_TRUE (daw->saveProject()) << "a project the user named Untitled is saved like any other";
    EXPECT_EQ (daw->getProjectFolder(), named.getParentDirectory());
}

//==============================================================================
TEST_F (DawEngineProjectTest, ConstructorStartsAnUntitledProjectWithAux1)
{
    // The fixture has already made an engine and a project. Dropping both the engine and the log
    // entries makes sure that the line found below comes from the constructor under test.
    daw.reset();
    ActivityLog::getInstance().clear();
    daw = std::make_unique<DawEngine>();
    EXPECT_EQ (daw->projectFile, tempHome().getChildFile ("Untitled.tolvan"));
    EXPECT_TRUE (logContains ("Created new project (120 BPM, 1 empty AUX 1)."));
    ASSERT_EQ (daw->getAuxBuses().size(), 1u);
    EXPECT_EQ (daw->getAuxBuses()[0].name, "AUX 1");
    EXPECT_DOUBLE_EQ (daw->getBpm(), 120.0);
}

TEST_F (DawEngineProjectTest, UntitledDocumentOnDiskHoldsTheEditAsCreated)
{
    daw->newProject (true);
    const auto onDisk = juce::parseXML (tempHome().getChildFile ("Untitled.tolvan"));
    ASSERT_NE (onDisk, nullptr);
    // What gets written is the bare edit, without the track that the facade adds for AUX 1, so the
    // file and the memory differ right after a new project.
    EXPECT_EQ (onDisk->getChildByName ("AUDIOTRACK"), nullptr) << "no AUX 1 on disk";
    EXPECT_EQ (daw->getAuxTracks().size(), 1) << "AUX 1 in memory";
    // Documents are written with CR LF line ends, and the raw text is checked because an XML
    // parser would hide the difference.
    EXPECT_TRUE (tempHome().getChildFile ("Untitled.tolvan").loadFileAsString().contains ("\r\n"));
}

TEST_F (DawEngineProjectTest, CreateNewProjectMakesFolderDocumentSidecarAndMediaFolders)
{
    const struct { const char* name; const char* folder; } cases[] = {
        { "  My:Song. ", "My_Song" },
        { "a/b", "a_b" },
        { "...", "Untitled Project" },
    };
    for (const auto& c : cases)
    {
        // The three cases share one root but give three different folder names, so none runs into
        // the refusal to create over an existing project.
        ASSERT_TRUE (daw->createNewProjectInFolder (c.name, temp.file ("root"), true)) << c.name;
        const auto folder = temp.file ("root").getChildFile (c.folder);
        EXPECT_EQ (daw->projectFile, folder.getChildFile (juce::String (c.folder) + ".tolvan"));
        EXPECT_TRUE (daw->projectFile.existsAsFile());
        EXPECT_TRUE (folder.getChildFile (juce::String (c.folder) + ".tolvan.json").existsAsFile());
        EXPECT_TRUE (hasAllMediaFolders (folder));
        EXPECT_EQ (lastLogLine(), "Created project folder: " + folder.getFullPathName());
    }
    // Creating a project under a chosen parent makes that parent the default root for later ones.
    EXPECT_EQ (daw->getSettings()->getValue ("defaultProjectsRootDir"), temp.file ("root").getFullPathName());
}

TEST_F (DawEngineProjectTest, CreateNewProjectWithoutParentUsesTheProjectsRootAndStoresIt)
{
    // An empty parent stands for the default projects root, which is then written to the settings
    // like a chosen one.
    ASSERT_TRUE (daw->createNewProjectInFolder ("Song", {}, true));
    EXPECT_EQ (daw->projectFile, projectsRoot().getChildFile ("Song/Song.tolvan"));
    EXPECT_EQ (daw->getSettings()->getValue ("defaultProjectsRootDir"), projectsRoot().getFullPathName());
}

TEST_F (DawEngineProjectTest, CreatingOverAnExistingProjectIsRefusedUnlessConfirmed)
{
    ASSERT_TRUE (daw->createNewProjectInFolder ("Song", temp.file ("root"), true));
    daw->addTrack ("Keep me", nullptr, DawEngine::audio);
    // The added track has to be on disk, because its name in the saved text is what later tells
    // the old document from the new one.
    ASSERT_TRUE (daw->saveProject());
    const auto document = daw->projectFile;
    const auto savedText = document.loadFileAsString();

    // The last argument is left out here, and its default means not confirmed. The refusal has to
    // come before anything is written or the current edit is replaced.
    EXPECT_FALSE (daw->createNewProjectInFolder ("Song", temp.file ("root"), true));
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_TRUE (lastLogLine().contains ("'Song' already exists"));
    EXPECT_EQ (document.loadFileAsString(), savedText) << "the existing project is untouched";
    EXPECT_EQ (daw->projectFile, document);
    EXPECT_TRUE (topLevelNames().contains ("Keep me")) << "the current project stays";

    // With the confirmation given, the new empty project takes over the same path, so the track
    // name disappears from the file.
    EXPECT_TRUE (daw->createNewProjectInFolder ("Song", temp.file ("root"), true, true));
    EXPECT_FALSE (document.loadFileAsString().contains ("Keep me"));
}

TEST_F (DawEngineProjectTest, CreateNewProjectReportsAParentThatCannotBeMade)
{
    // A folder can't be made below a regular file, whatever rights the user running the test has,
    // so the failure is certain.
    temp.file ("plain").replaceWithText ("x");
    EXPECT_FALSE (daw->createNewProjectInFolder ("Song", temp.file ("plain/root"), true));
    EXPECT_EQ (lastLogLine(), "Failed to create projects parent folder: " + temp.file ("plain/root").getFullPathName());
}

//==============================================================================
TEST_F (DawEngineProjectTest, SaveAsGivesEveryTargetTheTolvanExtension)
{
    // The last extension is replaced, whatever it is, so "my.song" loses ".song" and becomes
    // "my.tolvan". An extension that already matches apart from case is kept as typed.
    const struct { const char* target; const char* written; } cases[] = {
        { "a/Song.mp3", "a/Song.tolvan" },
        { "b/Song", "b/Song.tolvan" },
        { "c/Song.tracktionedit", "c/Song.tolvan" },
        { "d/my.song", "d/my.tolvan" },
        { "e/Loud.TOLVAN", "e/Loud.TOLVAN" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (daw->saveProjectAs (temp.file (c.target))) << c.target;
        const auto written = temp.file (c.written);
        EXPECT_EQ (daw->projectFile, written);
        EXPECT_TRUE (written.existsAsFile());
        // The side-car's name is built from the name without extension: "Loud.TOLVAN" gets
        // "Loud.tolvan.json", in lower case.
        EXPECT_TRUE (written.withFileExtension (".tolvan.json").existsAsFile());
        EXPECT_TRUE (hasAllMediaFolders (written.getParentDirectory()));
        EXPECT_EQ (lastLogLine(), "Saved project -> " + written.getFullPathName());
    }
}

TEST_F (DawEngineProjectTest, SaveProjectRefusesTheUntitledProjectSilently)
{
    // The refusal is quiet, so the test needs the number of entries and the file's time stamp to
    // show that nothing was logged or written.
    const auto entries = ActivityLog::getInstance().getEntries().size();
    const auto untitled = daw->projectFile;
    const auto before = untitled.getLastModificationTime();
    EXPECT_FALSE (daw->saveProject());
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entries);
    EXPECT_EQ (untitled.getLastModificationTime(), before);

    // Once the project has a name, the same call that was refused above writes the document.
    const auto named = makeSavedProject ("Named");
    daw->addTrack ("Later", nullptr, DawEngine::audio);
    EXPECT_TRUE (daw->saveProject());
    EXPECT_TRUE (named.loadFileAsString().contains ("Later"));
}

TEST_F (DawEngineProjectTest, FailedDocumentWriteKeepsStateAndWhatIsOnDisk)
{
    // A folder with content where the document must go: the write cannot replace it.
    const auto blocked = temp.file ("blocked/Song.tolvan");
    // create() also makes the missing parent folders, so Song.tolvan itself becomes a folder here.
    // Because it isn't empty, it can't simply be replaced by a file.
    blocked.getChildFile ("inside.txt").create();
    const auto before = daw->projectFile;

    EXPECT_FALSE (daw->saveProjectAs (blocked));
    // The text in parentheses is the reason for the failure, which may differ between systems, so
    // only the part before it is compared.
    EXPECT_THAT (lastLogLine().toStdString(), testing::StartsWith (juce::String ("Failed to write project XML: " + blocked.getFullPathName() + " (").toStdString()));
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    // projectFile may change only after the document is written; otherwise the next save would go
    // to a path that never held the project.
    EXPECT_EQ (daw->projectFile, before);
    EXPECT_TRUE (blocked.getChildFile ("inside.txt").existsAsFile());

    // A parent that is a regular file.
    temp.file ("file").replaceWithText ("x");
    EXPECT_FALSE (daw->saveProjectAs (temp.file ("file/Song.tolvan")));
    EXPECT_EQ (daw->projectFile, before);
}

TEST_F (DawEngineProjectTest, FailedSidecarWriteFailsTheSaveAndKeepsTheOldSidecar)
{
    const auto document = makeSavedProject ("Song");
    const auto sidecar = document.withFileExtension (".tolvan.json");
    const auto oldSidecar = sidecar.loadFileAsString();
    ASSERT_TRUE (oldSidecar.isNotEmpty());

    // Replace the side-car by a folder with content: it can no longer be written.
    sidecar.deleteFile();
    sidecar.getChildFile ("x").create();
    // The document itself could still be written, but a save that loses the side-car has to be
    // reported as failed.
    EXPECT_FALSE (daw->saveProject());
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_TRUE (sidecar.getChildFile ("x").existsAsFile());
}

TEST_F (DawEngineProjectTest, SidecarWriteGoesThroughATemporaryFileAndLeavesNoneBehind)
{
    const auto document = makeSavedProject ("Song");
    // The first save created both files; this second one replaces existing files, so both cases
    // get a chance to leave a temporary file behind.
    ASSERT_TRUE (daw->saveProject());
    // Looks for files only and not in subfolders, which leaves the media folders out of the
    // comparison.
    const auto leftovers = document.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*");
    juce::StringArray names;
    for (auto& f : leftovers)
        names.add (f.getFileName());
    // The order in which a folder lists its files isn't defined, so the names are sorted before
    // they are compared.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Song.tolvan", "Song.tolvan.json" }));
}

//==============================================================================
TEST_F (DawEngineProjectTest, OpenOfAMissingFileOrFolderKeepsTheProject)
{
    daw->addTrack ("Mine", nullptr, DawEngine::audio);
    auto* editBefore = daw->edit.get();
    // A missing file, an existing folder and an empty path all count as not found. For the empty
    // path the message ends after the colon and space.
    for (auto file : { temp.file ("nothing.tolvan"), temp.path(), juce::File() })
    {
        EXPECT_FALSE (daw->openProject (file));
        EXPECT_EQ (lastLogLine(), "File not found: " + file.getFullPathName());
        EXPECT_EQ (daw->edit.get(), editBefore);
    }
}

TEST_F (DawEngineProjectTest, UnreadableDocumentIsNeverOpenedAsAnEmptyProject)
{
    daw->addTrack ("Mine", nullptr, DawEngine::audio);
    const auto projectBefore = daw->projectFile;
    auto* editBefore = daw->edit.get();

    // The third case is well-formed XML with the right root element but no schema attribute, so
    // parsing alone isn't enough to accept a document. The last one breaks off inside the opening
    // tag.
    const struct { const char* name; const char* text; } cases[] = {
        { "garbage.tolvan", "this is not xml" },
        { "empty.tolvan", "" },
        { "foreign.tolvan", "<EDIT appVersion=\"x\"/>" },
        { "truncated.tolvan", "<?xml version=\"1.0\"?>\r\n<EDIT schema=\"tolvan-edit\"" },
    };
    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        file.replaceWithText (c.text);
        EXPECT_FALSE (daw->openProject (file)) << c.name;
        EXPECT_EQ (lastLogLine(), "Failed to load edit: " + file.getFullPathName());
        // The same pointer means that the current edit was never replaced, not even by an equal
        // one loaded afresh.
        EXPECT_EQ (daw->edit.get(), editBefore);
        EXPECT_EQ (daw->projectFile, projectBefore);
        EXPECT_EQ (file.loadFileAsString(), juce::String (c.text)) << "a failed open never writes";
    }
    EXPECT_TRUE (topLevelNames().contains ("Mine"));
}

// Forty thousand nested elements (about 280 KB) overflowed the stack of JUCE's XML parser on open: a
// project or template from elsewhere is refused with the reason before it is parsed.
TEST_F (DawEngineProjectTest, ADeeplyNestedDocumentIsRefusedWithTheReason)
{
    daw->addTrack ("Mine", nullptr, DawEngine::audio);
    auto* editBefore = daw->edit.get();

    const auto file = temp.file ("deep.tolvan");
    // Every tag is closed and the root carries the schema, so the depth is the one reason left to
    // refuse this document.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<EDIT schema=\"tolvan-edit\" schemaVersion=\"1\">"
                                       + juce::String::repeatedString ("<TRACK>", 40000) + juce::String::repeatedString ("</TRACK>", 40000)
                                       + "</EDIT>\r\n"));
    EXPECT_FALSE (daw->openProject (file));
    EXPECT_EQ (lastLogLine(), "Failed to load edit: " + file.getFullPathName());
    // The log line is the same as for other failed loads; the particular reason is found in
    // lastProjectProblem.
    EXPECT_TRUE (daw->lastProjectProblem.contains ("nested deeper than 256 levels")) << daw->lastProjectProblem;
    EXPECT_EQ (daw->edit.get(), editBefore);
    EXPECT_TRUE (topLevelNames().contains ("Mine"));
}

TEST_F (DawEngineProjectTest, OpenRestoresTheSavedProjectAndLogsItsName)
{
    // Keeps the id and not the track pointer, because opening a project replaces the edit together
    // with its tracks.
    const auto trackId = daw->addTrack ("Drums", nullptr, DawEngine::audio)->itemID;
    daw->setBpm (97.0);
    daw->selectionHeadSet = true;
    daw->selectionHead = 3.0;
    const auto document = makeSavedProject ("Song");
    // The new project in between makes sure that the track and the tempo found later come from the
    // file and not from memory.
    daw->newProject (true);
    EXPECT_FALSE (topLevelNames().contains ("Drums"));

    ASSERT_TRUE (daw->openProject (document));
    EXPECT_EQ (lastLogLine(), "Opened project: Song.tolvan");
    EXPECT_EQ (daw->projectFile, document);
    EXPECT_TRUE (topLevelNames().contains ("Drums"));
    EXPECT_NEAR (daw->getBpm(), 97.0, 1e-9);
    // The selection head was set before the save, but it belongs to the session and has to be
    // cleared by the open.
    EXPECT_FALSE (daw->selectionHeadSet);
    EXPECT_NE (daw->edit->findTrackForID (trackId), nullptr) << "item ids survive the round trip";
    EXPECT_EQ (daw->edit->editFileRetriever(), document);
}

TEST_F (DawEngineProjectTest, OpenKeepsSubmixColoursAndCounterWhileNewResetsThem)
{
    // Saved before the group is added, so the document knows nothing of it. A counter and colours
    // that are still there after the open can therefore only be the ones kept in memory.
    const auto document = makeSavedProject ("Song");
    auto* group = daw->addSubmixGroup ({}, nullptr);
    ASSERT_NE (group, nullptr);
    const auto counter = daw->nextSubmixGroupNumber;
    ASSERT_GT (counter, 1);

    ASSERT_TRUE (daw->openProject (document));
    EXPECT_EQ (daw->nextSubmixGroupNumber, counter);
    EXPECT_FALSE (daw->submixColours.empty());

    daw->newProject (true);
    EXPECT_EQ (daw->nextSubmixGroupNumber, 1);
    EXPECT_TRUE (daw->submixColours.empty());
}

//==============================================================================
TEST_F (DawEngineProjectTest, RecentListKeepsTheNewestEightWithoutCaseDuplicates)
{
    juce::Array<juce::File> files;
    // Ten projects for a list that holds eight, so that the two oldest have to fall out.
    for (int i = 0; i < 10; ++i)
        files.add (makeSavedProject ("P" + juce::String (i)));

    for (auto& file : files)
        ASSERT_TRUE (daw->openProject (file));

    auto recent = daw->getRecentProjects();
    ASSERT_EQ (recent.size(), 8);
    // The newest comes first, so project n stands at index 9 - n: P9 at 0 and P2 at 7, while P0
    // and P1 are gone.
    EXPECT_EQ (recent[0], files[9].getFullPathName());
    EXPECT_EQ (recent[7], files[2].getFullPathName());

    // A stored path differing only in case is the same entry.
    auto stored = storedRecent();
    ASSERT_EQ (stored[5], files[4].getFullPathName());
    // By the same count P4 stands at index 5. Its path is put in upper case, so the open below has
    // to find it without regard to case and move it, not add a ninth entry.
    stored.set (5, stored[5].toUpperCase());
    daw->getSettings()->setValue ("recentProjects", stored.joinIntoString ("\n"));
    ASSERT_TRUE (daw->openProject (files[4]));
    recent = daw->getRecentProjects();
    EXPECT_EQ (recent[0], files[4].getFullPathName());
    EXPECT_EQ (storedRecent().size(), 8);
    int matches = 0;
    // Exactly one match shows that the upper-case form was replaced and didn't stay beside the new
    // entry.
    for (auto& entry : storedRecent())
        matches += entry.equalsIgnoreCase (files[4].getFullPathName()) ? 1 : 0;
    EXPECT_EQ (matches, 1);
}

TEST_F (DawEngineProjectTest, RecentListSkipsMissingFilesAndUntitledOrDefaultDocuments)
{
    const auto kept = makeSavedProject ("Kept");
    const auto gone = makeSavedProject ("Gone");
    // Deleted only after the save has stored it, which leaves an entry whose file is missing.
    gone.deleteFile();
    EXPECT_EQ (daw->getRecentProjects(), juce::StringArray (kept.getFullPathName()));
    EXPECT_EQ (storedRecent().size(), 2) << "a missing entry stays stored until the next add";

    // Saving another project adds an entry, and this is the moment when the missing one is also
    // removed from storage.
    const auto other = makeSavedProject ("Other");
    EXPECT_EQ (storedRecent().joinIntoString ("|"), other.getFullPathName() + "|" + kept.getFullPathName());

    for (auto* name : { "Untitled.tolvan", "_default.tolvan", "x/untitled.TRACKTIONEDIT" })
    {
        // The files really exist, so they are left out for their names and not because they are
        // missing. The third shows that neither case nor folder matters for this rule.
        const auto file = temp.file (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        daw->addToRecentProjects (file);
    }
    EXPECT_EQ (storedRecent().size(), 2);

    // Only those names: a project whose name merely contains one is listed.
    const auto named = makeSavedProject ("MyUntitled");
    EXPECT_EQ (storedRecent()[0], named.getFullPathName());

    // Stored text may have been edited by hand: this one has outer spaces, blank lines, mixed line
    // ends, a duplicate and a folder. Only the one existing file is left, listed once.
    daw->getSettings()->setValue ("recentProjects", " " + kept.getFullPathName() + " \r\n\r\n" + kept.getFullPathName() + "\r" + temp.path().getFullPathName());
    EXPECT_EQ (daw->getRecentProjects(), juce::StringArray (kept.getFullPathName()));
}

//==============================================================================
TEST_F (DawEngineProjectTest, SubfoldersOfTheUntitledProjectLieUnderTheProjectsRoot)
{
    // Valid numbers run from 0 to 6. One above and one below the range give an empty File and must
    // not create anything.
    EXPECT_EQ (daw->getProjectSubfolder (7), juce::File());
    EXPECT_EQ (daw->getProjectSubfolder (-1), juce::File());
    EXPECT_FALSE (projectsRoot().getChildFile ("Untitled Project").exists()) << "nothing created yet";

    // The first valid request is what creates the folder on disk. The untitled document lies in a
    // temporary folder, so its media go under the projects root instead.
    const auto recordings = daw->getProjectSubfolder (4);
    EXPECT_EQ (recordings, projectsRoot().getChildFile ("Untitled Project/Audio/Recordings"));
    EXPECT_TRUE (recordings.isDirectory());
    EXPECT_EQ (daw->getProjectSubfolder (DawEngine::ProjectSubfolder::exports), projectsRoot().getChildFile ("Untitled Project/Exports"));
    EXPECT_EQ (daw->getProjectSubfolder (6), projectsRoot().getChildFile ("Untitled Project/MIDI"));
}

TEST_F (DawEngineProjectTest, ProjectsRootComesFromTheSettingsUnlessBlank)
{
    EXPECT_EQ (daw->getDefaultProjectsRootDir(), projectsRoot());
    // A value of blanks counts as not set, so the default root is used again.
    daw->getSettings()->setValue ("defaultProjectsRootDir", "   ");
    EXPECT_EQ (daw->getDefaultProjectsRootDir(), projectsRoot());
    // The setter drops an empty path without touching the setting, so the blanks stored above are
    // still there.
    daw->setDefaultProjectsRootDir ("");
    EXPECT_EQ (daw->getSettings()->getValue ("defaultProjectsRootDir"), "   ") << "an empty path is ignored";
    daw->setDefaultProjectsRootDir (temp.file ("elsewhere").getFullPathName());
    EXPECT_EQ (daw->getDefaultProjectsRootDir(), temp.file ("elsewhere"));
    EXPECT_FALSE (temp.file ("elsewhere").exists()) << "the getter creates nothing";
}

//==============================================================================
TEST_F (DawEngineProjectTest, SaveAsToAnotherFolderKeepsMediaReachable)
{
    const auto first = makeSavedProject ("First");
    const auto media = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples).getChildFile ("hit.wav");
    writeSilentWav (media);
    auto* track = daw->addTrack ("Audio", nullptr, DawEngine::audio);
    const auto trackId = track->itemID;
    auto clip = insertWaveClip (*track, "hit", media, { { 0.0, 0.1 }, 0.0 });
    ASSERT_NE (clip, nullptr);
    ASSERT_TRUE (daw->saveProject());
    // A relative path is tied to the document's folder. Saving the document elsewhere without
    // adjusting it would make the clip look for its file in the wrong place.
    ASSERT_FALSE (juce::File::isAbsolutePath (clip->state[IDs::source].toString())) << "stored relative inside the project";

    const auto second = temp.file ("elsewhere/Second/Second.tolvan");
    ASSERT_TRUE (daw->saveProjectAs (second));
    // Save As doesn't move the clip to a copy: it still plays the file in the first project's
    // folder.
    EXPECT_EQ (clip->getCurrentSourceFile(), media);
    // Gives up the reference before newProject() replaces the edit, so that the clip doesn't
    // outlive the edit it belongs to.
    clip = nullptr;

    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (second));
    // Looked up by id, since the old track pointer belongs to an edit that no longer exists.
    auto* reopened = dynamic_cast<AudioTrack*> (daw->edit->findTrackForID (trackId));
    ASSERT_NE (reopened, nullptr);
    ASSERT_EQ (reopened->getClips().size(), 1);
    auto* reopenedClip = dynamic_cast<AudioClipBase*> (reopened->getClips()[0].get());
    ASSERT_NE (reopenedClip, nullptr);
    EXPECT_EQ (reopenedClip->getCurrentSourceFile(), media);
    EXPECT_TRUE (first.existsAsFile());
}

TEST_F (DawEngineProjectTest, OpenWarnsOnceAboutMediaThatAreMissingOrCannotBeDecoded)
{
    const auto file = makeSavedProject ("Media");
    const auto folder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples);
    const auto good = folder.getChildFile ("good.wav"), gone = folder.getChildFile ("gone.wav"),
               broken = folder.getChildFile ("broken.wav");
    for (const auto& media : { good, gone, broken })
        writeSilentWav (media);
    auto* track = daw->addTrack ("Audio", nullptr, DawEngine::audio);
    // "gone" is used by two clips, yet the warning has to speak of 2 files, gone and broken. Files
    // are counted, not clips.
    for (const auto& media : { good, gone, broken, gone })
        ASSERT_NE (insertWaveClip (*track, media.getFileNameWithoutExtension(), media, { { 0.0, 0.1 }, 0.0 }), nullptr);
    ASSERT_TRUE (daw->saveProject());

    // The damage is done after the save, so the clips were made from readable files and the
    // document itself is sound.
    ASSERT_TRUE (gone.deleteFile());
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    daw->newProject (true);
    // The log is shared and keeps growing, so the number of entries marks where those of this open
    // begin.
    const auto before = ActivityLog::getInstance().getEntries().size();
    ASSERT_TRUE (daw->openProject (file));

    const auto entries = ActivityLog::getInstance().getEntries();
    juce::StringArray warnings;
    for (auto i = before; i < entries.size(); ++i)
        if (entries[i].level == ActivityLog::Warn && entries[i].message.contains ("media file"))
            warnings.add (entries[i].message);
    // One warning has to cover both files. It is asserted before the next lines read the first
    // element.
    ASSERT_EQ (warnings.size(), 1) << warnings.joinIntoString ("\n");
    EXPECT_THAT (warnings[0].toStdString(), ::testing::StartsWith ("2 media file(s)"));
    EXPECT_TRUE (warnings[0].contains (gone.getFullPathName() + " (missing)"));
    EXPECT_TRUE (warnings[0].contains (broken.getFullPathName() + " (cannot be decoded)"));
    EXPECT_FALSE (warnings[0].contains ("good.wav"));
}

TEST_F (DawEngineProjectTest, OpenWithAllMediaPlayableWarnsNothing)
{
    const auto file = makeSavedProject ("Fine");
    const auto media = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples).getChildFile ("fine.wav");
    writeSilentWav (media);
    ASSERT_NE (insertWaveClip (*daw->addTrack ("Audio", nullptr, DawEngine::audio), "fine", media, { { 0.0, 0.1 }, 0.0 }), nullptr);
    ASSERT_TRUE (daw->saveProject());
    daw->newProject (true);
    const auto before = ActivityLog::getInstance().getEntries().size();
    ASSERT_TRUE (daw->openProject (file));
    const auto entries = ActivityLog::getInstance().getEntries();
    // Stricter than the test above: a warning of whatever kind fails here, not just one about
    // media.
    for (auto i = before; i < entries.size(); ++i)
        EXPECT_NE (entries[i].level, (int) ActivityLog::Warn) << entries[i].message;
}

//==============================================================================
TEST_F (DawEngineProjectTest, WhatNewOpenAndSaveDoToThePerProjectState)
{
    auto* track = daw->addTrack ("T", nullptr, DawEngine::aiAudio);
    const auto trackId = track->itemID;
    const auto document = makeSavedProject ("State");

    // Captures by reference, so the second call works on the track found again after the open. A
    // captured copy of the pointer would refer to a track of the old edit.
    const auto dirty = [&]
    {
        daw->getTrackInfo (track->itemID).loraPath = "dirty";
        daw->insertsBypassed[track->itemID] = true;
        daw->bypassDisabledPlugins[track->itemID] = {};
        daw->clipDetectedTempos["dirty"] = 99.0;
        daw->selectionHeadSet = true;
        daw->selectionHead = 4.0;
        daw->swingPercent = 30.0;
        daw->quantizeGridBeats = 0.5;
        daw->meterMode = DawEngine::rms;
        daw->autoDownbeatAlign = true;
        daw->nodeGraph.activePreset = NativeNodeGraph::orvexGenerate;
        daw->channelClipboardName = "clip";
    };

    // Save As changes none of it.
    dirty();
    // Writes the changed state to a second project, so the side-car of the first keeps the values
    // from before dirty().
    ASSERT_TRUE (daw->saveProjectAs (temp.file ("copy/Copy.tolvan")));
    EXPECT_EQ (daw->getTrackInfo (track->itemID).loraPath, "dirty");
    EXPECT_TRUE (daw->selectionHeadSet);
    EXPECT_EQ (daw->clipDetectedTempos.count ("dirty"), 1u);
    EXPECT_EQ (daw->nodeGraph.activePreset, (int) NativeNodeGraph::orvexGenerate);

    // Open resets the per-project maps and the graph, fills from the side-car and keeps the rest.
    ASSERT_TRUE (daw->openProject (document));
    track = dynamic_cast<AudioTrack*> (daw->edit->findTrackForID (trackId));
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (daw->getTrackInfo (track->itemID).loraPath, "");
    // The kind comes back from the side-car, while the changed loraPath was never saved there and
    // has to be empty again.
    EXPECT_EQ (daw->getTrackInfo (track->itemID).kind, DawEngine::aiAudio);
    EXPECT_TRUE (daw->insertsBypassed.empty());
    EXPECT_TRUE (daw->bypassDisabledPlugins.empty());
    EXPECT_TRUE (daw->clipDetectedTempos.empty());
    EXPECT_FALSE (daw->selectionHeadSet);
    EXPECT_EQ (daw->selectionHead, 0.0);
    EXPECT_FALSE (daw->autoDownbeatAlign) << "the side-car has the flag off";
    EXPECT_EQ (daw->nodeGraph.activePreset, (int) NativeNodeGraph::aceStepAudio);
    // Swing, grid, meter mode and the channel clipboard belong to the session and not to a
    // project, so they outlast the open.
    EXPECT_EQ (daw->swingPercent, 30.0);
    EXPECT_EQ (daw->quantizeGridBeats, 0.5);
    EXPECT_EQ (daw->meterMode, (int) DawEngine::rms);
    EXPECT_EQ (daw->channelClipboardName, "clip");

    // New resets the same and keeps the downbeat flag.
    dirty();
    daw->newProject (true);
    EXPECT_TRUE (daw->insertsBypassed.empty());
    EXPECT_TRUE (daw->clipDetectedTempos.empty());
    EXPECT_FALSE (daw->selectionHeadSet);
    // A new project has no side-car to read the flag from, so the value set by dirty() stays,
    // unlike after the open above.
    EXPECT_TRUE (daw->autoDownbeatAlign);
    EXPECT_EQ (daw->nodeGraph.activePreset, (int) NativeNodeGraph::aceStepAudio);
    EXPECT_EQ (daw->projectFile, tempHome().getChildFile ("Untitled.tolvan"));
    EXPECT_EQ (daw->swingPercent, 30.0);
    // An entry for the old track would be left without a track to belong to.
    EXPECT_EQ (daw->trackInfo.size(), 1u) << "only AUX 1";
}

// The node graph lives outside the edit; closing after editing only the graph would lose the edits.
TEST_F (DawEngineProjectTest, NodeGraphEditsAreUnsavedChangesUntilSaved)
{
    // Adding AUX 1 in memory must not count as a change, or a project nobody has touched would ask
    // to be saved.
    EXPECT_FALSE (daw->hasUnsavedChanges());
    daw->nodeGraph.nodes.front().x += 30.0f;
    EXPECT_TRUE (daw->hasUnsavedChanges());
    // Moving the node back makes the project clean again, so the answer comes from comparing with
    // the stored graph. A flag set on each edit would still report a change.
    daw->nodeGraph.nodes.front().x -= 30.0f;
    EXPECT_FALSE (daw->hasUnsavedChanges()) << "back as stored";

    daw->nodeGraph.buildSamAudioPreset();
    EXPECT_TRUE (daw->hasUnsavedChanges());
    // Saving under a name takes the current graph as the new state to compare with.
    const auto file = makeSavedProject ("Graph");
    EXPECT_FALSE (daw->hasUnsavedChanges());

    // Text in a node's widget counts as much as its position or the choice of preset.
    daw->nodeGraph.nodes.back().widgets.set ("prompt", "drums");
    EXPECT_TRUE (daw->hasUnsavedChanges());
    // Opening the file again drops the unsaved text and brings back the graph as it was saved,
    // preset included.
    ASSERT_TRUE (daw->openProject (file));
    EXPECT_FALSE (daw->hasUnsavedChanges());
    EXPECT_EQ (daw->nodeGraph.activePreset, NativeNodeGraph::samAudioSeparate);

    // Changed on purpose just before the new project, which has to reset the graph and what it is
    // compared with together.
    daw->nodeGraph.removeNode (1);
    daw->newProject (true);
    EXPECT_FALSE (daw->hasUnsavedChanges());
}
