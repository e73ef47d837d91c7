// The main window's project commands on a real main component: each edit change in the engine and in
// the views, the unsaved-changes question, and the questions before a file is replaced.
#include "app/MainComponent.h"
#include "app/NewProjectDialogContent.h"
#include "tests/app/DialogTestSupport.h"
#include "tests/support/SyntheticKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Initialised before main() runs, so the variable is in place before a fixture builds its first
// main component. The last argument, 1, replaces a value already set in the shell.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using Choice = tolvan::prompts::UnsavedChoice;

// Replaces the command handler's questions, choosers and message boxes with recorders that answer
// at once from the fields below. A test sets the answer fields first, issues a command, then reads
// what was asked and what became of the engine and the strips.
class ProjectCommandsTest : public tolvan::test::IsolatedHomeTest
{
protected:
    ProjectCommandsTest()
    {
        // The log is a singleton shared by the tests in this process, so entries from an earlier
        // one would otherwise still be there.
        ActivityLog::getInstance().clear();
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        auto& commands = main->getProjectCommandHandler();
        // Reads unsavedAnswer at the moment of the question, so the answer can be changed between
        // two commands of the same test.
        commands.askAboutUnsavedChanges = [this] (const juce::String& name, std::function<void (Choice)> answer)
        {
            asked.add (name);
            answer (unsavedAnswer);
        };
        commands.confirmReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
        {
            replaceAsked.add (file.getFullPathName());
            answer (replaceAnswer);
        };
        commands.showProblem = [this] (const juce::String& title, const juce::String& message) { problems.add (title + ": " + message); };
        // Turns the offer down, so a failed save ends with the recorded message and never goes on
        // to the chooser. The "offer: " prefix tells these entries from those of showProblem,
        // which go into the same list.
        commands.offerSaveAs = [this] (const juce::String& message, std::function<void (bool)> answer)
        {
            problems.add ("offer: " + message);
            answer (false);
        };
        // Both choosers hand over whatever the field holds when they are called. A default
        // juce::File plays the part of a cancelled chooser.
        commands.chooseSaveTarget = [this] (std::function<void (const juce::File&)> chosen) { chosen (saveTarget); };
        commands.chooseProjectToOpen = [this] (std::function<void (const juce::File&)> chosen) { chosen (openTarget); };
    }

    // The order matters. Dialogs go while the main component they were opened from still exists,
    // and the window lets go of its content before the component is deleted, since it holds only a
    // non-owning pointer. The last pump delivers messages posted during the teardown before the
    // base fixture is destroyed.
    ~ProjectCommandsTest() override
    {
        tolvan::test::closeAllDialogs();
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }
    ProjectCommandHandler& commands() { return main->getProjectCommandHandler(); }

    // A saved project made by a facade of its own, with one audio track.
    juce::File writeProject (const juce::String& name, const juce::String& trackName)
    {
        // A second engine keeps the one under test on its own edit. It is destroyed on return, so
        // the caller gets a file on disk that no engine here still has open.
        DawEngine other;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a file.
        EXPECT_TRUE (other.createNewProjectInFolder (name, temp.path(), true));
        other.addTrack (trackName, nullptr, DawEngine::audio);
        EXPECT_TRUE (other.saveProject());
        return other.projectFile;
    }

    // Main strips come first and aux strips after them, each in display order, so comparing with a
    // list checks order and number as well as names. A strip without a track shows up as "?"
    // instead of being skipped. The master strip is not in these lists; tests get it from
    // getMasterStrip().
    juce::StringArray stripNames()
    {
        juce::StringArray names;
        for (auto* strip : main->getMainMixerContent().strips)
            names.add (strip->getTrack() != nullptr ? strip->getTrack()->getName() : juce::String ("?"));
        for (auto* strip : main->getAuxMixerContent().strips)
            names.add (strip->getTrack() != nullptr ? strip->getTrack()->getName() : juce::String ("?"));
        return names;
    }

    // Empty until showInWindow() has been called, so a test that checks titles has to call that
    // first.
    juce::String windowTitle() { return window != nullptr ? window->getName() : juce::String(); }

    // Puts the component in a window so the title can be read.
    void showInWindow()
    {
        // The window only borrows the component, which stays owned by the main member. The
        // component was built before it had a window, hence the explicit title update afterwards.
        window = std::make_unique<juce::DocumentWindow> ("Tolvan", juce::Colours::black, 0);
        window->setContentNonOwned (main.get(), true);
        main->updateWindowTitle();
    }

    // Declared before the window, so even plain member destruction would delete the window first
    // and its content second.
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::StringArray asked, replaceAsked, problems;
    // The defaults are the refusing answers: a test that expects something to be discarded or
    // replaced has to say so.
    Choice unsavedAnswer = Choice::cancel;
    bool replaceAnswer = false;
    juce::File saveTarget, openTarget;
};

TEST_F (ProjectCommandsTest, NewProjectReplacesTheEditAndEveryView)
{
    showInWindow();
    // Leaves the untitled project with an unsaved change, which is what brings up the question
    // checked below.
    engine().addTrack ("Old", nullptr, DawEngine::audio);
    // The track was added straight through the engine, so the strips are rebuilt by hand. Without
    // this the old view would not contain "Old", and its absence later would prove nothing.
    main->rebuildMixerStrips();
    // A SafePointer turns null when its component is deleted. A raw pointer could not show that,
    // because the new master strip might be allocated at the same address.
    juce::Component::SafePointer<MixerStripComponent> oldMaster (main->getMasterStrip());
    unsavedAnswer = Choice::dontSave;

    commands().createProjectChosen ("Fresh", temp.path(), true);

    EXPECT_EQ (asked, juce::StringArray ("Untitled")) << "the unsaved untitled project was asked about";
    const auto document = temp.file ("Fresh/Fresh.tolvan");
    EXPECT_EQ (engine().projectFile, document);
    EXPECT_TRUE (document.existsAsFile());
    EXPECT_EQ (stripNames(), juce::StringArray ("AUX 1")) << "strips of the new project only";
    ASSERT_NE (main->getMasterStrip(), nullptr);
    EXPECT_EQ (oldMaster, nullptr) << "the old master strip was deleted";
    EXPECT_TRUE (main->getMasterStrip()->isVisible());
    // At 120 BPM a beat lasts 60 / 120 = 0.5 s, so 16 beats are 8.0 s.
    EXPECT_NEAR (engine().edit->getTransport().getLoopRange().getLength(), 8.0, 1e-9) << "loop repaired to 16 beats at 120 BPM";
    EXPECT_EQ (windowTitle(), "Tolvan - Fresh - " + document.getFullPathName());
    EXPECT_TRUE (problems.isEmpty());
}

TEST_F (ProjectCommandsTest, CancelKeepsTheUnsavedProjectUntouched)
{
    // The project to open and the template both exist, so the Cancel answer is the only thing that
    // can stop the three commands below.
    const auto other = writeProject ("Other", "Theirs");
    engine().addTrack ("Mine", nullptr, DawEngine::audio);
    ASSERT_TRUE (engine().saveAsTemplate ("Band"));
    main->rebuildMixerStrips();
    const auto before = stripNames();
    // Used only for an address comparison at the end, never dereferenced, so it would do no harm
    // if the strip had been deleted.
    auto* master = main->getMasterStrip();

    unsavedAnswer = Choice::cancel;
    // Three different ways to lose the current edit: a new project, an opened one and a template.
    // Each must ask by itself, which gives the count of 3.
    commands().createProjectChosen ("Fresh", temp.path(), true);
    commands().openProjectChosen (other);
    // Menu ids for templates are loadTemplateBase plus the index in the template list. "Band" is
    // the only template saved here, so it has index 0.
    main->menuItemSelected (MainComponent::loadTemplateBase + 0, 0);
    EXPECT_EQ (asked.size(), 3);
    // The question comes before anything is written: even the new project's folder must not
    // appear.
    EXPECT_FALSE (temp.file ("Fresh").exists());
    EXPECT_TRUE (DawEngine::isUntitledProjectPath (engine().projectFile.getFullPathName()));
    EXPECT_EQ (stripNames(), before);
    EXPECT_EQ (main->getMasterStrip(), master) << "nothing was taken down";
    EXPECT_TRUE (engine().hasUnsavedChanges());
}

TEST_F (ProjectCommandsTest, OpenShowsTheProjectOrTheReasonItFailed)
{
    showInWindow();
    const auto song = writeProject ("Song", "Bass");
    openTarget = song;
    // Goes through the chooser hook, while openProjectChosen() below starts at the point where a
    // file has already been picked.
    commands().doOpenProject();
    pump (20);
    EXPECT_TRUE (asked.isEmpty()) << "no unsaved changes, no question";
    EXPECT_EQ (engine().projectFile, song);
    EXPECT_EQ (stripNames(), juce::StringArray ("Bass", "AUX 1"));
    EXPECT_EQ (windowTitle(), "Tolvan - Song - " + song.getFullPathName());

    // A file the loader refuses: the old project stays in every view and the user reads why.
    const auto broken = temp.file ("broken.tolvan");
    // The file exists and has the right extension, so it gets as far as the loader and fails
    // there.
    broken.replaceWithText ("this is not a project");
    commands().openProjectChosen (broken);
    EXPECT_EQ (engine().projectFile, song);
    EXPECT_EQ (stripNames(), juce::StringArray ("Bass", "AUX 1")) << "strips rebuilt for the edit that stays";
    ASSERT_EQ (problems.size(), 1);
    // The recorder joins title and message with ": ". The message itself is the path on its first
    // line and the loader's reason after the line break, and the next check asks only that this
    // reason is not blank.
    EXPECT_TRUE (problems[0].startsWith ("Could Not Open Project: " + broken.getFullPathName() + "\n"));
    EXPECT_GT (problems[0].fromFirstOccurrenceOf ("\n", false, false).trim().length(), 0) << problems[0];

    // A cancelled chooser or a folder does nothing.
    openTarget = juce::File();
    // Neither an empty file nor a folder counts as a failed open, so the list of problems stays at
    // the single entry from the broken file.
    commands().doOpenProject();
    commands().openProjectChosen (temp.path());
    pump (20);
    EXPECT_EQ (problems.size(), 1);
}

TEST_F (ProjectCommandsTest, SaveAsOntoAnExistingProjectAsksAndCancelWritesNothing)
{
    const auto first = writeProject ("First", "One");
    const auto second = writeProject ("Second", "Two");
    commands().openProjectChosen (first);
    // The edit now differs from both files on disk, so a save to either place would show up in the
    // comparisons below.
    engine().addTrack ("Changed", nullptr, DawEngine::audio);

    // Read after the change and before the first Save As, so the comparison covers exactly what
    // that command does. The sidecar file next to the document is compared too, since it must not
    // be written ahead of the answer.
    const auto firstBytes = first.loadFileAsString(), secondBytes = second.loadFileAsString();
    const auto secondSidecar = DawEngine::getSidecarFile (second).loadFileAsString();

    // Chosen without the extension: the question names the file that would be replaced.
    replaceAnswer = false;
    // The extension has to be added before the check for an existing file. ".../Second" is not
    // there, but ".../Second.tolvan" is, and that full path is what the question must show.
    commands().saveAsChosen (second.withFileExtension (""));
    EXPECT_EQ (replaceAsked, juce::StringArray (second.getFullPathName()));
    EXPECT_EQ (first.loadFileAsString(), firstBytes);
    EXPECT_EQ (second.loadFileAsString(), secondBytes);
    EXPECT_EQ (DawEngine::getSidecarFile (second).loadFileAsString(), secondSidecar);
    EXPECT_EQ (engine().projectFile, first);

    replaceAnswer = true;
    // The earlier refusal is not remembered: the same target raises the question again, making two
    // in all. Once accepted, the project moves to the second file and the first keeps its old
    // content.
    commands().saveAsChosen (second);
    EXPECT_EQ (replaceAsked.size(), 2);
    EXPECT_EQ (engine().projectFile, second);
    EXPECT_TRUE (second.loadFileAsString().contains ("Changed"));
    EXPECT_EQ (first.loadFileAsString(), firstBytes);

    // Saving under its own name is no replacement.
    commands().saveAsChosen (second);
    EXPECT_EQ (replaceAsked.size(), 2);
}

TEST_F (ProjectCommandsTest, SaveOfAnUntitledProjectAsksWhereAndANamedOneSavesInPlace)
{
    showInWindow();
    engine().addTrack ("Keys", nullptr, DawEngine::audio);
    // Neither the folder "Chosen" nor the extension is there yet. The save must create the one and
    // append the other, giving Chosen/Named.tolvan.
    saveTarget = temp.file ("Chosen/Named");
    commands().saveProject();
    pump (20);
    const auto saved = temp.file ("Chosen/Named.tolvan");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (engine().projectFile, saved);
    EXPECT_EQ (windowTitle(), "Tolvan - Named - " + saved.getFullPathName());

    // A name that merely contains the word is a named project: saved in place, exported beside it.
    saveTarget = temp.file ("Mine/MyUntitled.tolvan");
    commands().doSaveProjectAs();
    pump (20);
    EXPECT_EQ (engine().projectFile, saveTarget);
    engine().addTrack ("More", nullptr, DawEngine::audio);
    // From here on the chooser would report a cancel. Had saveProject() taken "MyUntitled" for an
    // untitled project and asked, nothing would be written and the check for "More" would fail.
    saveTarget = juce::File();
    commands().saveProject();
    pump (20);
    EXPECT_TRUE (saveTarget == juce::File());
    EXPECT_TRUE (temp.file ("Mine/MyUntitled.tolvan").loadFileAsString().contains ("More"));
    EXPECT_FALSE (engine().hasUnsavedChanges());
    EXPECT_EQ (engine().getProjectSubfolder (DawEngine::ProjectSubfolder::exports), temp.file ("Mine/Exports"));
}

TEST_F (ProjectCommandsTest, AFailedSaveIsShownWithItsReasonAndOffersSaveAs)
{
    const auto song = writeProject ("Song", "Bass");
    commands().openProjectChosen (song);
    engine().addTrack ("Changed", nullptr, DawEngine::audio);
    // A folder at the document's path makes the write fail for every user, whereas removing write
    // permission would not stop an administrator.
    song.deleteFile();
    ASSERT_TRUE (song.createDirectory()); // the document's place is taken by a folder

    // A plain save reports its failure as an offer to save elsewhere; Save As, further down, shows
    // an ordinary message titled "Save Failed". Both carry the path.
    commands().saveProject();
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].startsWith ("offer: Could not save " + song.getFullPathName() + ":\n")) << problems[0];

    saveTarget = temp.file ("Song");
    // replaceAnswer is still false, so the attempt reaches the failing write without a replace
    // question.
    commands().saveAsChosen (song);
    ASSERT_EQ (problems.size(), 2);
    EXPECT_TRUE (problems[1].startsWith ("Save Failed: Could not save " + song.getFullPathName())) << problems[1];
}

TEST_F (ProjectCommandsTest, TemplatesSaveByNameAndLoadAsAnUntitledProject)
{
    showInWindow();
    engine().addTrack ("Drums", nullptr, DawEngine::audio);
    // Outer spaces are trimmed and the inner one becomes an underscore, giving "Band_Setup". The
    // blank name after it saves nothing, so the list holds one entry.
    commands().namedTemplateChosen ("  Band Setup ");
    commands().namedTemplateChosen ("   ");
    EXPECT_EQ (engine().getTemplateNames(), juce::StringArray ("Band_Setup"));

    const auto song = writeProject ("Song", "Bass");
    // Saving a template does not save the project: the added track still counts as unsaved, and
    // opening the song asks once.
    unsavedAnswer = Choice::dontSave;
    commands().openProjectChosen (song);
    EXPECT_EQ (asked.size(), 1);

    // Index 5 lies beyond the one-entry template list and must be ignored, leaving the opened song
    // in place.
    main->menuItemSelected (MainComponent::loadTemplateBase + 5, 0); // no such template
    EXPECT_EQ (engine().projectFile, song);
    // The template is loaded as a copy of its content under an untitled path, so a later save
    // cannot write into the template.
    main->menuItemSelected (MainComponent::loadTemplateBase + 0, 0);
    EXPECT_TRUE (DawEngine::isUntitledProjectPath (engine().projectFile.getFullPathName()));
    EXPECT_TRUE (stripNames().contains ("Drums"));
    EXPECT_TRUE (windowTitle().startsWith ("Tolvan - Untitled - "));
}

TEST_F (ProjectCommandsTest, StartupProjectThatFailsToOpenIsShown)
{
    const auto broken = temp.file ("broken.tolvan");
    broken.replaceWithText ("<nope");
    // The return value tells the caller at once, while the message is left to the message loop.
    // The check for no problems therefore has to stand before anything that pumps.
    EXPECT_FALSE (commands().openStartupProject (broken));
    EXPECT_TRUE (problems.isEmpty()) << "shown once the window is up";
    ASSERT_TRUE (runUntil ([this] { return problems.size() == 1; }));
    EXPECT_TRUE (problems[0].startsWith ("Could Not Open Project: " + broken.getFullPathName()));
}

TEST_F (ProjectCommandsTest, NewProjectDialogCreatesThroughTheCommand)
{
    main->setSize (1200, 800);
    // This test uses no DocumentWindow: the component itself is the desktop window, and it is
    // taken off again at the end.
    main->addToDesktop (0);
    commands().showCreateNewProjectDialog (true);
    auto* dialog = tolvan::test::findDialog ("Create New Tolvan Project");
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<tolvan_project_ui::NewProjectDialogContent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    // The second argument sends the change message, so the dialog reacts as it would to typing.
    content->locationEditor.setText (temp.path().getFullPathName(), true);
    // The keys go to the window and not to a particular editor, so this also checks that the name
    // field has the focus and its default text is selected. Otherwise the text would be added to
    // the default name.
    ASSERT_TRUE (tolvan::test::typeIntoWindow (*dialog, "Via Dialog")) << "typed over the selected default name";
    // The editors report changes through the message loop; the dialog has to have seen them before
    // Create is clicked.
    pump (5);
    content->createButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return engine().projectFile == temp.file ("Via Dialog/Via Dialog.tolvan"); }));
    EXPECT_EQ (tolvan::test::findDialog ("Create New Tolvan Project"), nullptr);
    main->removeFromDesktop();
}

TEST_F (ProjectCommandsTest, ATemplateNameTypedIntoItsDialogReplacesTheSuggestion)
{
    ASSERT_TRUE (engine().createNewProjectInFolder ("Song", temp.path(), true));
    commands().showSaveNamedTemplateDialog();
    // The dialog is found as the current modal component, since the command returns no pointer to
    // it.
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getName(), "Save Named Template");
    ASSERT_TRUE (tolvan::test::typeIntoWindow (*dialog, "Live Set"));
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Live Set") << "the typed name replaces the suggestion";
    // Leaves the dialog without saving a template. The pump then lets its modal callback run while
    // the main component still exists.
    dialog->exitModalState (0);
    pump (20);
}
} // namespace
