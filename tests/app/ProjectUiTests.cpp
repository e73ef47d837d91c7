// The start-up window's content, the New Project dialog and their shared helpers.
#include "app/NewProjectDialogContent.h"
#include "app/ProjectStartupComponent.h"
#include "app/ProjectUiHelpers.h"
#include "base/SharedSettings.h"
#include "tests/app/DialogTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tolvan_project_ui;

class ProjectUiTest : public tolvan::test::IsolatedHomeTest
{
protected:
    // Lays a project out as parent/name/name.tolvan: makeProject ("p", "A") gives p/A/A.tolvan
    // below the temporary folder. An empty parent puts the project folder directly into the
    // temporary folder.
    juce::File makeProject (const juce::String& parent, const juce::String& name)
    {
        const auto folder = parent.isEmpty() ? temp.path() : temp.file (parent);
        const auto document = folder.getChildFile (name).getChildFile (name + ".tolvan");
        document.getParentDirectory().createDirectory();
        // A bare root element is enough, because these tests look for the document and report its
        // path but never load it.
        document.replaceWithText ("<EDIT/>");
        return document;
    }

    // Saves immediately instead of leaving the change pending, so the value is on disk before the
    // code under test looks for it.
    static void storeSetting (const juce::String& key, const juce::String& value)
    {
        auto settings = tolvan::SharedSettings::acquire();
        settings->setValue (key, value);
        tolvan::SharedSettings::saveNow (*settings);
    }
};

// Each of the nine reserved characters becomes one underscore, outer spaces go, and so do dots and
// spaces at the end, however they are mixed: "Song. . ." ends as "Song". A dot inside, as in
// "v1.2", stays. If nothing is left, the name is "Untitled Project".
TEST (ProjectNameRule, CleansLikeAFileName)
{
    const struct
    {
        const char* typed;
        const char* cleaned;
    } cases[] = {
        { "  My Song  ", "My Song" },     { "a:b", "a_b" },          { "<>:\"/\\|?*", "_________" },
        { "...", "Untitled Project" },    { "", "Untitled Project" }, { "   ", "Untitled Project" },
        { "Song. . .", "Song" },          { "v1.2", "v1.2" },        { "Take 1 .", "Take 1" },
    };
    // The typed text is printed with a failure, since the loop would otherwise not tell which row
    // went wrong.
    for (const auto& c : cases)
        EXPECT_EQ (sanitiseProjectName (c.typed), juce::String (c.cleaned)) << c.typed;
}

TEST_F (ProjectUiTest, RecentListKeepsExistingFilesOnceInStoredOrder)
{
    const auto a = makeProject ("p", "A"), b = makeProject ("p", "B");
    // Mixes the three line endings, blank lines and padding. The second B is dropped as a
    // duplicate, then the missing file, the folder and the relative path are dropped as well,
    // which leaves B, A: the stored order and not the alphabetical one.
    const juce::String stored = " " + b.getFullPathName() + " \r\n\r\n" + a.getFullPathName() + "\r" + b.getFullPathName() + "\n"
                                + temp.file ("gone.tolvan").getFullPathName() + "\n" + temp.path().getFullPathName() + "\nrelative.tolvan";
    EXPECT_EQ (parseRecentProjects (stored), juce::StringArray (b.getFullPathName(), a.getFullPathName()));

    // The same text again, now by way of the settings, to show that loading applies the same
    // filter as parsing.
    storeSetting ("recentProjects", stored);
    EXPECT_EQ (loadRecentProjects(), juce::StringArray (b.getFullPathName(), a.getFullPathName()));
    EXPECT_TRUE (parseRecentProjects ("").isEmpty());
}

TEST_F (ProjectUiTest, ProjectsRootIsTheStoredFolderWhileItOrItsParentExists)
{
    // With nothing stored, the root lies in the Documents folder of the isolated home, so the
    // result does not depend on the real user's folders.
    const auto documentsRoot = home().getChildFile ("Documents/Tolvan Projects");
    EXPECT_EQ (getDefaultProjectsRoot(), documentsRoot);

    // Only "roots" is created, never "deleted" below it. The stored path is returned all the same,
    // because its parent is there.
    storeSetting ("defaultProjectsRootDir", temp.file ("roots/deleted").getFullPathName());
    temp.file ("roots").createDirectory();
    EXPECT_EQ (getDefaultProjectsRoot(), temp.file ("roots/deleted")) << "a deleted root whose parent exists is still offered";

    // Here the parent is missing too, so the stored path is passed over in favour of the default.
    // The setting itself may stay as it is; only the answer changes.
    storeSetting ("defaultProjectsRootDir", temp.file ("no/such/parent").getFullPathName());
    EXPECT_EQ (getDefaultProjectsRoot(), documentsRoot);
}

TEST_F (ProjectUiTest, PreviewAndConflictTexts)
{
    const auto parent = temp.file ("parent");
    // The parent folder has not been created at this point: a preview works from the path alone.
    // The name is cleaned first, "  Song:1 " to "Song_1", and the cleaned form is what the paths
    // below are built from.
    auto place = previewProjectPlace ("  Song:1 ", parent.getFullPathName());
    EXPECT_EQ (place.name, "Song_1");
    EXPECT_FALSE (place.exists);
    EXPECT_EQ (startupPreviewText (place), "Project Folder:  " + parent.getChildFile ("Song_1").getFullPathName()
                                                + "\nProject File:    Song_1.tolvan\nAudio & Samples: "
                                                + parent.getChildFile ("Song_1/Audio").getFullPathName());
    EXPECT_EQ (newProjectPreviewText (place), "Project Folder:  " + parent.getChildFile ("Song_1").getFullPathName()
                                                  + "\nMedia & Samples: " + parent.getChildFile ("Song_1/Audio").getFullPathName());

    // Puts a document exactly where the preview of "Taken" points. With it both windows swap the
    // list of paths for a warning that names the existing file, each in its own wording.
    const auto existing = makeProject ("parent", "Taken");
    place = previewProjectPlace ("Taken", parent.getFullPathName());
    EXPECT_TRUE (place.exists);
    EXPECT_EQ (startupPreviewText (place), "A project named 'Taken' already exists in this location:\n" + existing.getFullPathName()
                                                + "\nPick a different project name or switch to 'Open Existing Project'.");
    EXPECT_EQ (newProjectPreviewText (place), "A project already exists here:\n" + existing.getFullPathName()
                                                  + "\nChoose a different name or open the existing project instead.");

    // A blank location previews the projects root.
    EXPECT_EQ (previewProjectPlace ("X", "  ").folder, getDefaultProjectsRoot().getChildFile ("X"));
}

TEST_F (ProjectUiTest, CreateIsOfferedOnlyWithBothFieldsAndNoProjectInTheWay)
{
    makeProject ("parent", "Taken");
    const auto parent = temp.file ("parent").getFullPathName();
    // Blankness is judged on the typed text and the conflict on the cleaned name. So "..." is
    // accepted, becoming "Untitled Project", while "   " is refused although it would clean to the
    // same name. " Taken. " is refused because it cleans to "Taken". A location that does not
    // exist yet is fine.
    const struct
    {
        const char* name;
        juce::String location;
        bool offered;
    } cases[] = {
        { "Song", parent, true },   { "   ", parent, false }, { "...", parent, true },
        { "Song", "  ", false },    { "Taken", parent, false }, { " Taken. ", parent, false },
        { "Song", temp.file ("not/yet/made").getFullPathName(), true },
    };
    for (const auto& c : cases)
    {
        // The rule is checked first as a plain function, then through the Create button of both
        // windows, so neither can drift away from it.
        EXPECT_EQ (canCreateProject (c.name, c.location, previewProjectPlace (c.name, c.location)), c.offered) << c.name << " in " << c.location;

        // The null callbacks are never reached: the loop only reads whether Create is enabled.
        NewProjectDialogContent dialog (juce::File(), nullptr, nullptr);
        dialog.locationEditor.setText (c.location, true);
        dialog.nameEditor.setText (c.name, true);
        tolvan::test::pumpMessageLoop (5); // the editors report their change asynchronously
        EXPECT_EQ (dialog.createButton.isEnabled(), c.offered) << c.name;

        ProjectStartupComponent startup (nullptr, nullptr);
        startup.locationEditor.setText (c.location, true);
        startup.nameEditor.setText (c.name, true);
        tolvan::test::pumpMessageLoop (5);
        EXPECT_EQ (startup.createButton.isEnabled(), c.offered) << c.name;
    }
}

//==============================================================================
TEST_F (ProjectUiTest, StartupWindowReportsTheProjectToCreate)
{
    juce::Array<StartupProjectConfig> chosen;
    int cancelled = 0;
    // The window reports through these two callbacks alone, so the list and the counter show
    // everything it decided.
    ProjectStartupComponent startup ([&] (const StartupProjectConfig& c) { chosen.add (c); }, [&] { ++cancelled; });
    // Mode 0 creates a project and mode 1 opens an existing one. The visible controls follow the
    // mode.
    EXPECT_EQ (startup.getMode(), 0);
    EXPECT_EQ (startup.nameEditor.getText(), "Untitled Project");
    EXPECT_EQ (startup.locationEditor.getText(), getDefaultProjectsRoot().getFullPathName());
    EXPECT_TRUE (startup.nameEditor.isVisible());
    EXPECT_FALSE (startup.recentList.isVisible());

    startup.nameEditor.setText ("Live: Set", true);
    tolvan::test::pumpMessageLoop (5);
    // Called directly with a folder, so no file chooser is needed.
    startup.locationChosen (temp.path());
    EXPECT_EQ (startup.locationEditor.getText(), temp.path().getFullPathName());
    startup.locationChosen (temp.file ("missing")); // not a folder: nothing changes
    EXPECT_EQ (startup.locationEditor.getText(), temp.path().getFullPathName());

    // A key press acts before it returns, so the result can be checked straight away. The click on
    // the button below is delivered by the message loop and needs the pump.
    EXPECT_TRUE (startup.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "Return creates";
    ASSERT_EQ (chosen.size(), 1);
    // Emptied so that the entry checked below is the button's and not the one from Return.
    chosen.clear();
    startup.createButton.triggerClick();
    tolvan::test::pumpMessageLoop (20);
    ASSERT_EQ (chosen.size(), 1);
    EXPECT_EQ (chosen[0].kind, StartupProjectConfig::createProjectInFolder);
    // The config carries the cleaned name, "Live: Set" to "Live_ Set", so the receiver gets the
    // name that the preview showed.
    EXPECT_EQ (chosen[0].projectName, "Live_ Set");
    EXPECT_EQ (chosen[0].parentFolder, temp.path());
    EXPECT_FALSE (chosen[0].skipDefaultTemplate);
    EXPECT_FALSE (temp.file ("Live_ Set").exists()) << "the window creates nothing itself";

    // A project in the way: Return does nothing.
    makeProject ("", "Live_ Set");
    // The folder was made behind the window's back, so the preview has to be refreshed before the
    // conflict is noticed.
    startup.updatePreview();
    EXPECT_TRUE (startup.isProjectInTheWay());
    // Called directly, past the disabled button: the method must refuse by itself, and the count
    // stays at 1.
    startup.createProject();
    EXPECT_EQ (chosen.size(), 1);

    // Escape alone leaves; with Ctrl it does nothing.
    EXPECT_FALSE (startup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (cancelled, 0);
    EXPECT_TRUE (startup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    startup.exitButton.triggerClick();
    tolvan::test::pumpMessageLoop (20);
    // One from the plain Escape and one from the Exit button; the Ctrl combination added none.
    EXPECT_EQ (cancelled, 2);
}

TEST_F (ProjectUiTest, StartupWindowOpensARecentOrBrowsedProject)
{
    const auto a = makeProject ("p", "Alpha"), b = makeProject ("p", "Beta");
    // Stored before the window is built, which reads the list on construction. Alpha becomes row 0
    // and Beta row 1.
    storeSetting ("recentProjects", a.getFullPathName() + "\n" + b.getFullPathName());

    juce::Array<StartupProjectConfig> chosen;
    ProjectStartupComponent startup ([&] (const StartupProjectConfig& c) { chosen.add (c); }, nullptr);
    startup.setSize (680, 440);
    EXPECT_EQ (startup.getRecentFiles().size(), 2);
    // Projects are listed, but Open also needs the open mode, so it stays disabled until the
    // switch.
    EXPECT_FALSE (startup.openButton.isEnabled()) << "create mode";

    startup.setMode (1);
    EXPECT_TRUE (startup.recentList.isVisible());
    EXPECT_FALSE (startup.nameEditor.isVisible());
    EXPECT_TRUE (startup.openButton.isEnabled()) << "row 0 is selected from the start";
    tolvan::test::snapshotOf (startup, "startup_open");

    // Moves off the preselected row, so the reported file shows that Return follows the selection
    // and does not just take the first entry.
    startup.recentList.selectRow (1);
    EXPECT_TRUE (startup.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "Return opens the selected project";
    ASSERT_EQ (chosen.size(), 1);
    EXPECT_EQ (chosen[0].kind, StartupProjectConfig::openProjectFile);
    EXPECT_EQ (chosen[0].projectFile, b);

    // Deleted since the list was read: nothing happens.
    a.deleteFile();
    startup.recentList.selectRow (0);
    startup.openSelectedRecent();
    EXPECT_EQ (chosen.size(), 1);

    // A folder and an empty file, as a cancelled chooser gives, are both ignored. Only the real
    // document adds the second entry.
    startup.existingProjectChosen (temp.path());
    startup.existingProjectChosen ({});
    EXPECT_EQ (chosen.size(), 1);
    startup.existingProjectChosen (b);
    EXPECT_EQ (chosen.size(), 2);
}

TEST_F (ProjectUiTest, StartupWindowWithoutRecentProjectsKeepsOpenDisabled)
{
    ProjectStartupComponent startup (nullptr, nullptr);
    // No recent projects are stored in this test, so there is no row to select and the open mode
    // alone does not enable the button.
    startup.setMode (1);
    EXPECT_FALSE (startup.openButton.isEnabled());
    const auto image = tolvan::test::snapshotOf (startup, "startup_empty_recent");
    // Nobody set a size here, so 680 is the width the component gives itself. The positions below
    // rely on it.
    EXPECT_EQ (image.getWidth(), 680);

    startup.setMode (0);
    tolvan::test::snapshotOf (startup, "startup_create");
    // Layout of the create mode at its natural size.
    EXPECT_EQ (startup.createModeButton.getBounds(), juce::Rectangle<int> (22, 104, 313, 34));
    EXPECT_EQ (startup.nameEditor.getBounds(), juce::Rectangle<int> (38, 184, 604, 28));
    EXPECT_EQ (startup.browseLocationButton.getBounds(), juce::Rectangle<int> (550, 242, 92, 28));
    EXPECT_EQ (startup.createButton.getBounds(), juce::Rectangle<int> (494, 392, 164, 32));
    EXPECT_EQ (startup.browseExistingButton.getBounds(), juce::Rectangle<int> (316, 392, 186, 32));
}

TEST_F (ProjectUiTest, NewProjectDialogReportsTheCleanedNameAndParent)
{
    juce::StringArray created;
    int cancelled = 0;
    // A bare pointer because the dialog window takes ownership further down. Until then the test
    // can take a snapshot and measure the content without a window.
    auto* content = new NewProjectDialogContent (temp.file ("not yet"), [&] (const juce::String& name, const juce::File& parent)
    { created.add (name + "|" + parent.getFullPathName()); }, [&] { ++cancelled; });
    EXPECT_EQ (content->nameEditor.getText(), "Untitled Project");
    EXPECT_TRUE (content->createButton.isEnabled()) << "the default parent need not exist";
    tolvan::test::snapshotOf (*content, "new_project");
    // Cancel ends at 290 + 84 = 374, so 8 pixels separate it from Create at 382.
    EXPECT_EQ (content->cancelButton.getBounds(), juce::Rectangle<int> (290, 186, 84, 30));
    EXPECT_EQ (content->createButton.getBounds(), juce::Rectangle<int> (382, 186, 142, 30));

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = "Create New Tolvan Project";
    auto* window = options.create();
    // The last argument has the window delete itself when it is dismissed, and its content goes
    // with it. After the click on Create the test must not touch either pointer, only the recorded
    // results.
    window->enterModalState (true, nullptr, true);

    content->locationChosen (temp.path());
    content->nameEditor.setText (" Demo? ", true);
    tolvan::test::pumpMessageLoop (5);
    content->createButton.triggerClick();
    tolvan::test::pumpMessageLoop (50);
    // The callback receives the cleaned name, " Demo? " to "Demo_", and the parent folder rather
    // than the project folder.
    EXPECT_EQ (created, juce::StringArray ("Demo_|" + temp.path().getFullPathName()));
    EXPECT_EQ (tolvan::test::findDialog ("Create New Tolvan Project"), nullptr) << "Create closes the dialog";
    EXPECT_EQ (cancelled, 0);
}
} // namespace
