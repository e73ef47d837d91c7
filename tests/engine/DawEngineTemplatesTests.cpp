/*
 * Checks how templates are saved, listed, loaded, deleted and reset, and what those steps leave
 * alone, such as the current project file and the recent list. A template is a document in the
 * templates folder with a side-car next to it, and its file name is the sanitised form of the name
 * given. "_default" stands apart: it is saved and reset by calls of its own, hidden from the list
 * and loaded by newProject (false). The tests look at the files on disk and at the activity log,
 * whose last line or entry count tells a reported result from a silent one.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include <gmock/gmock.h>

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
class DawEngineTemplatesTest : public DawEngineTest
{
protected:
    // The project as the facade makes it, "AUX 1" included.
    DawEngineTemplatesTest() { daw->newProject (true); }

    // Built here from the configuration folder instead of asking the code under test, so a wrong
    // location shows up.
    juce::File templates() const { return configHome().getChildFile ("Tolvan/Templates"); }

    // The setting is one string with a path on each line. Empty lines are removed, so an unset
    // value gives an empty list.
    juce::StringArray storedRecent() const
    {
        juce::StringArray lines;
        lines.addLines (daw->getSettings()->getValue ("recentProjects"));
        lines.removeEmptyStrings();
        return lines;
    }
};
} // namespace

TEST (TemplateNames, SanitisingAlsoReplacesSpacesAndKeepsDots)
{
    // Outer spaces are trimmed before the rest is replaced, so " My Template " does not become
    // "_My_Template_". Each remaining space or forbidden character turns into one underscore: the
    // seven after "x" give seven. Spaces alone leave an empty name, which saving refuses.
    const struct { const char* input; const char* expected; } cases[] = {
        { " My Template ", "My_Template" },
        { "a/b:c", "a_b_c" },
        { "v1.", "v1." },
        { "   ", "" },
        { "x*?\"<>|\\", "x_______" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DawEngine::sanitiseTemplateName (c.input), juce::String (c.expected)) << c.input;
}

TEST_F (DawEngineTemplatesTest, TemplatesFolderLiesInTheApplicationDataFolder)
{
    EXPECT_EQ (getTemplatesFolder(), templates());
    // The folder is there before a template has been saved.
    EXPECT_TRUE (templates().isDirectory());
}

TEST_F (DawEngineTemplatesTest, SavingANamedTemplateWritesDocumentAndSidecarAndLeavesTheProject)
{
    // Kept for comparison: saving a template must not turn it into the current document.
    const auto projectBefore = daw->projectFile;
    ASSERT_TRUE (daw->saveAsTemplate ("  My Template  "));
    EXPECT_TRUE (templates().getChildFile ("My_Template.tolvan").existsAsFile());
    EXPECT_TRUE (templates().getChildFile ("My_Template.tolvan.json").existsAsFile());
    // The log shows the sanitised name, not the text passed in.
    EXPECT_EQ (lastLogLine(), "Saved template 'My_Template'");
    EXPECT_EQ (daw->getTemplateNames(), juce::StringArray ("My_Template"));
    EXPECT_EQ (daw->projectFile, projectBefore);
    EXPECT_TRUE (storedRecent().isEmpty());
}

TEST_F (DawEngineTemplatesTest, ReservedOrEmptyNamesAreRefusedSilently)
{
    const auto entries = ActivityLog::getInstance().getEntries().size();
    // "_default" is kept for the default template; the other two are empty once sanitised.
    for (auto* name : { "_default", "   ", "" })
    {
        EXPECT_FALSE (daw->saveAsTemplate (name)) << name;
        EXPECT_FALSE (daw->deleteTemplate (name)) << name;
    }
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entries);
    EXPECT_FALSE (templates().getChildFile ("_default.tolvan").exists());
}

TEST_F (DawEngineTemplatesTest, NamesAreSortedIgnoringCaseWithoutDuplicatesOrTheDefault)
{
    // Both "A" files give one entry. "_default" is left out by an exact comparison, so "_Default"
    // stays, which needs a file system that tells case apart. "notes.txt" has the wrong extension,
    // and "Sub.tolvan" below is a folder.
    for (auto* name : { "b.tolvan", "A.tolvan", "A.tracktionedit", "_default.tolvan", "_Default.tolvan", "notes.txt" })
        templates().getChildFile (name).replaceWithText ("x");
    templates().getChildFile ("Sub.tolvan").createDirectory();
    EXPECT_EQ (daw->getTemplateNames().joinIntoString ("|"), "A|b|_Default") << "JUCE compares upper-cased: _ sorts after letters";
}

TEST_F (DawEngineTemplatesTest, TemplateFilePrefersTolvanThenTracktionedit)
{
    // First the older extension stands alone and is found, then both exist and ".tolvan" wins.
    templates().getChildFile ("Old.tracktionedit").replaceWithText ("x");
    EXPECT_EQ (daw->getTemplateFile ("Old"), templates().getChildFile ("Old.tracktionedit"));
    templates().getChildFile ("Old.tolvan").replaceWithText ("x");
    EXPECT_EQ (daw->getTemplateFile ("Old"), templates().getChildFile ("Old.tolvan"));
    // With no file of either kind, the answer is the path a save would write.
    EXPECT_EQ (daw->getTemplateFile ("New One"), templates().getChildFile ("New_One.tolvan"));
    EXPECT_EQ (daw->getDefaultTemplateFile(), templates().getChildFile ("_default.tolvan"));
}

TEST_F (DawEngineTemplatesTest, LoadingANamedTemplateLeavesAnUntitledProjectWithoutRecentEntryOrMediaFolders)
{
    daw->addTrack ("From Template", nullptr, DawEngine::aiAudio);
    ASSERT_TRUE (daw->saveAsTemplate ("Band"));
    daw->newProject (true);
    // Makes sure the track is gone before loading, so finding it later proves that it came from
    // the template.
    ASSERT_FALSE (topLevelNames().contains ("From Template"));

    ASSERT_TRUE (daw->loadTemplate (daw->getTemplateFile ("Band")));
    EXPECT_EQ (lastLogLine(), "Loaded template: Band");
    EXPECT_TRUE (logContains ("Opened project: Band.tolvan"));
    EXPECT_TRUE (topLevelNames().contains ("From Template"));
    // The project file is the untitled one, not the template, so work on the loaded project does
    // not go into the template.
    EXPECT_EQ (daw->projectFile, tempHome().getChildFile ("Untitled.tolvan"));
    // The loaded content is already on disk in the untitled file, though saveProject refuses
    // because no name has been chosen.
    EXPECT_TRUE (daw->projectFile.loadFileAsString().contains ("From Template"));
    EXPECT_FALSE (daw->saveProject()) << "the loaded template is untitled";

    EXPECT_TRUE (storedRecent().isEmpty()) << "templates are no projects";
    for (auto* folder : { "Audio", "Exports", "MIDI" })
        EXPECT_FALSE (templates().getChildFile (folder).exists()) << folder;

    // The side-car came along: the track kept its kind.
    bool foundAi = false;
    // Looks for the kind alone. "From Template" is the one track this test made with aiAudio.
    for (auto& [id, info] : daw->trackInfo)
        foundAi = foundAi || info.kind == DawEngine::aiAudio;
    EXPECT_TRUE (foundAi);
}

TEST_F (DawEngineTemplatesTest, LoadOfAMissingTemplateFailsSilently)
{
    const auto entries = ActivityLog::getInstance().getEntries().size();
    EXPECT_FALSE (daw->loadTemplate (templates().getChildFile ("Nope.tolvan")));
    // An empty juce::File is refused in the same way as a path that does not exist.
    EXPECT_FALSE (daw->loadTemplate ({}));
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entries);
}

TEST_F (DawEngineTemplatesTest, DefaultTemplateIsLoadedByNewProjectUntilReset)
{
    daw->addTrack ("Default Track", nullptr, DawEngine::audio);
    ASSERT_TRUE (daw->saveAsDefaultTemplate());
    EXPECT_EQ (lastLogLine(), "Saved current project as Default Template.");
    EXPECT_TRUE (daw->getTemplateNames().isEmpty());

    // `false` lets the default template take part; the constructor's `true` asked for the factory
    // project.
    daw->newProject (false);
    EXPECT_TRUE (topLevelNames().contains ("Default Track"));
    EXPECT_EQ (lastLogLine(), "Loaded template: _default");
    EXPECT_TRUE (storedRecent().isEmpty());

    // A fresh facade starts from the default template as well.
    daw.reset();
    daw = std::make_unique<DawEngine>();
    EXPECT_TRUE (topLevelNames().contains ("Default Track"));

    EXPECT_TRUE (daw->resetDefaultTemplate());
    // Resetting deletes the template's files and leaves the open edit as it is; the effect shows
    // at the next newProject (false).
    EXPECT_EQ (lastLogLine(), "Reset default template to factory (0 main tracks, 1 empty AUX 1).");
    EXPECT_TRUE (topLevelNames().contains ("Default Track")) << "the open project is unchanged";
    EXPECT_FALSE (templates().getChildFile ("_default.tolvan.json").exists());

    daw->newProject (false);
    EXPECT_EQ (topLevelNames(), juce::StringArray ("AUX 1"));
    // Nothing is left to delete, so the result is false, yet the same line is logged.
    EXPECT_FALSE (daw->resetDefaultTemplate());
    EXPECT_EQ (lastLogLine(), "Reset default template to factory (0 main tracks, 1 empty AUX 1).");
}

TEST_F (DawEngineTemplatesTest, DeletingRemovesDocumentAndSidecarsAndCountsOnlyTheDocument)
{
    ASSERT_TRUE (daw->saveAsTemplate ("Gone"));
    // The older side-car name has to go as well, or it would stay behind without its document.
    templates().getChildFile ("Gone.acestep.json").replaceWithText ("{}");
    EXPECT_TRUE (daw->deleteTemplate ("Gone"));
    EXPECT_EQ (lastLogLine(), "Deleted template 'Gone'");
    EXPECT_FALSE (templates().getChildFile ("Gone.tolvan").exists());
    EXPECT_FALSE (templates().getChildFile ("Gone.tolvan.json").exists());
    EXPECT_FALSE (templates().getChildFile ("Gone.acestep.json").exists());

    // Only a side-car left: removed, nothing logged, false.
    templates().getChildFile ("Orphan.tolvan.json").replaceWithText ("{}");
    const auto entries = ActivityLog::getInstance().getEntries().size();
    // The result tells whether a document was deleted, so removing a side-car alone gives false.
    EXPECT_FALSE (daw->deleteTemplate ("Orphan"));
    EXPECT_FALSE (templates().getChildFile ("Orphan.tolvan.json").exists());
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entries);
}

TEST_F (DawEngineTemplatesTest, FailedTemplateWritesAreReportedAndKeepTheOldFiles)
{
    // A folder with content where the template document must go.
    templates().getChildFile ("Blocked.tolvan/keep").create();
    EXPECT_FALSE (daw->saveAsTemplate ("Blocked"));
    // Just the start is compared, as the reason in the brackets can differ between systems.
    EXPECT_THAT (lastLogLine().toStdString(), testing::StartsWith (juce::String ("Failed to save template: Blocked (").toStdString()));
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_TRUE (templates().getChildFile ("Blocked.tolvan/keep").existsAsFile());

    // A side-car that cannot be written fails the save too.
    templates().getChildFile ("Half.tolvan.json/keep").create();
    // Here the document could be written and the side-car is what fails, so a document put in
    // place too early would be left over.
    EXPECT_FALSE (daw->saveAsTemplate ("Half"));
    EXPECT_THAT (lastLogLine().toStdString(), testing::StartsWith (juce::String ("Failed to save template: Half (").toStdString()));
    // Document and side-car are put in place together or not at all.
    EXPECT_FALSE (templates().getChildFile ("Half.tolvan").exists());

    // For the default template the message gives the full path instead of a name.
    templates().getChildFile ("_default.tolvan/keep").create();
    EXPECT_FALSE (daw->saveAsDefaultTemplate());
    EXPECT_THAT (lastLogLine().toStdString(), testing::StartsWith (juce::String ("Failed to save default template: "
                                                     + templates().getChildFile ("_default.tolvan").getFullPathName() + " (").toStdString()));
}

// A default template that cannot be deleted is no reset: the error names the file, and new projects
// still start from it.
TEST_F (DawEngineTemplatesTest, ADefaultTemplateThatCannotBeDeletedIsReported)
{
    daw->addTrack ("Default Track", nullptr, DawEngine::audio);
    ASSERT_TRUE (daw->saveAsDefaultTemplate());

    // An immutable folder keeps its entries even from root; where that cannot be set, skip.
    const auto setImmutable = [this] (bool on)
    {
        juce::ChildProcess chattr;
        return chattr.start (juce::StringArray { "chattr", on ? "+i" : "-i", templates().getFullPathName() })
               && chattr.waitForProcessToFinish (10000) && chattr.getExitCode() == 0;
    };
    if (! setImmutable (true))
        GTEST_SKIP() << "cannot make the templates folder immutable here";

    // Result and log line are taken first and the flag comes off before the checks, because a
    // folder left immutable could not be removed after the test.
    const auto reset = daw->resetDefaultTemplate();
    const auto logged = lastLogLine();
    setImmutable (false);

    EXPECT_FALSE (reset);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_TRUE (logged.contains (templates().getChildFile ("_default.tolvan").getFullPathName())) << logged;
    EXPECT_FALSE (logged.startsWith ("Reset default template to factory"));
    // The document is still there, so reporting a reset would have been wrong.
    EXPECT_TRUE (templates().getChildFile ("_default.tolvan").existsAsFile());
}
