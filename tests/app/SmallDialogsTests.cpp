// The About dialog, the notices dialog and the preferences.
#include "app/AboutDialogs.h"
#include "app/MainComponent.h"
#include "app/PreferencesView.h"
#include "app/ProjectStartupComponent.h"
#include "app/ProjectUiHelpers.h"
#include "ui/SwingQuantizeDialog.h"
#include "ui/ThemedDialog.h"
#include "tests/app/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The lambda runs during static initialisation, so the variable is set before a test body creates
// a MainComponent or a DawEngine. The last argument of setenv makes it replace a value inherited
// from the shell.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

class SmallDialogsTest : public tolvan::test::IsolatedHomeTest
{
protected:
    // Runs before the base class is destroyed, so dialogs close while the isolated home still
    // stands. It also covers tests that an ASSERT left early with a dialog open.
    ~SmallDialogsTest() override { tolvan::test::closeAllDialogs(); }
};

TEST_F (SmallDialogsTest, AboutShowsTheVersionAndLeadsToTheNotices)
{
    EXPECT_EQ (AboutDialogContent::versionLine(), "Version 1.0.0 - Hybrid AI Digital Audio Workstation");
    int shown = 0;
    // Made on the heap because it is handed to launchThemedDialog below; the test never deletes
    // it. The bounds are checked before that call, so they must come from the content itself and
    // not from the dialog around it.
    auto* about = new AboutDialogContent ([&] { ++shown; });
    EXPECT_EQ (about->licensesButton.getBounds(), juce::Rectangle<int> (20, 298, 184, 28));
    EXPECT_EQ (about->closeButton.getBounds(), juce::Rectangle<int> (408, 298, 92, 28));
    tolvan::test::snapshotOf (*about, "about");

    launchThemedDialog ("About Tolvan", about, nullptr);
    ASSERT_NE (tolvan::test::findDialog ("About Tolvan"), nullptr);
    EXPECT_FALSE (tolvan::test::findDialog ("About Tolvan")->isResizable());
    about->licensesButton.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before anything happens.
    // The wait needs both effects: the callback ran exactly once and the About box closed.
    ASSERT_TRUE (runUntil ([&] { return shown == 1 && tolvan::test::findDialog ("About Tolvan") == nullptr; }));
}

// Without an icon file the logo squares of the start-up window and the About box show the program's
// built-in mark (a cyan dot, the white waveform) where an empty outlined box used to be.
TEST_F (SmallDialogsTest, LogoSquaresShowTheBuiltInMarkWithoutAnIconFile)
{
    // With an icon file present the squares need not show the built-in mark, and the pixel checks
    // below would say nothing about it, so the test stops here.
    ASSERT_EQ (tolvan_project_ui::findIconFile ({}), juce::File()) << "the test needs a run without an icon file";
    AboutDialogContent about ({});
    tolvan_project_ui::ProjectStartupComponent startup ([] (const StartupProjectConfig&) {}, [] {});

    // Holds a reference because a juce::Component cannot be copied; both components outlive the
    // loop.
    struct Case
    {
        juce::Component& component;
        juce::Rectangle<float> box;
    };
    for (const auto& c : { Case { about, { 20.0f, 18.0f, 60.0f, 60.0f } }, Case { startup, { 22.0f, 16.0f, 56.0f, 56.0f } } })
    {
        SCOPED_TRACE (c.component.getName() + " " + c.box.toString());
        const auto image = c.component.createComponentSnapshot (c.component.getLocalBounds());
        // The sample points are given for a 56-pixel square at (18, 16) and are moved and scaled
        // to each box. For the About box the scale is 60 / 56, so (31.5, 33.5) becomes 20 + 13.5 *
        // 1.071 = 34 and 18 + 17.5 * 1.071 = 36 after truncation. The start-up box has scale 1 and
        // gives (35, 33).
        const float scale = c.box.getWidth() / 56.0f;
        const auto pixel = [&] (float designX, float designY)
        {
            return image.getPixelAt ((int) (c.box.getX() + (designX - 18.0f) * scale), (int) (c.box.getY() + (designY - 16.0f) * scale));
        };
        // toDisplayString (false) leaves out the alpha, so only red, green and blue are compared.
        EXPECT_EQ (pixel (31.5f, 33.5f).toDisplayString (false), juce::Colour (0xff22d3ee).toDisplayString (false)) << "a dot";
        EXPECT_EQ (pixel (53.9f, 44.0f).toDisplayString (false), "FFFFFF") << "the waveform";
    }
}

TEST_F (SmallDialogsTest, MainWindowOpensExactlyOneNoticesDialogFromAbout)
{
    MainComponent main ({});
    main.showAboutDialog();
    auto* about = tolvan::test::findDialog ("About Tolvan");
    ASSERT_NE (about, nullptr);
    dynamic_cast<AboutDialogContent*> (about->getContentComponent())->licensesButton.triggerClick();
    ASSERT_TRUE (runUntil ([] { return tolvan::test::findDialog ("About Tolvan") == nullptr; }));
    // Looked up without another wait: the notices dialog must already be open by the time the
    // About box has gone.
    auto* notices = tolvan::test::findDialog ("Tolvan - Third-Party Licenses & Notices");
    ASSERT_NE (notices, nullptr);
    // A count of one rules out both a leftover About box and a second notices dialog from the same
    // click.
    EXPECT_EQ (tolvan::test::countDialogs(), 1);
    EXPECT_TRUE (notices->isResizable());
    tolvan::test::closeAllDialogs();

    main.showPreferencesDialog();
    auto* preferences = tolvan::test::findDialog ("Tolvan - Preferences");
    ASSERT_NE (preferences, nullptr);
    EXPECT_TRUE (preferences->isResizable());
    EXPECT_NE (dynamic_cast<CustomNodesPreferencesView*> (preferences->getContentComponent()), nullptr);
}

TEST_F (SmallDialogsTest, TimelineOpensTheOneSwingDialog)
{
    MainComponent main ({});
    ASSERT_TRUE (main.getTimeline().onShowSwingQuantizeSettings);
    // Starts at a value the dialog is not expected to give, so the wait below cannot end before
    // the callback has run.
    double applied = -1.0;
    main.getTimeline().onShowSwingQuantizeSettings (120.0, 50.0, &main, [&] (double swing, double) { applied = swing; });
    auto* dialog = tolvan::test::findDialog ("Quantize / Swing Settings");
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<acestep_ui::SwingDialogContent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    content->heavyButton.triggerClick();
    // Lets the posted click on the heavy button take effect before Apply is clicked, since Apply
    // has to hand over the value that click set.
    pump (10);
    content->applyButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return applied == 85.0; }));
}

TEST_F (SmallDialogsTest, NoticesShowTheInstalledFileOrTheBuiltInSummary)
{
    // The build puts the notices file beside the program.
    const auto installed = findNoticesFile (juce::File (TOLVAN_PROGRAM_FOLDER));
    ASSERT_TRUE (installed.existsAsFile()) << "THIRD_PARTY_LICENSES.txt is made beside the program by the build";
    const auto text = installed.loadFileAsString();
    for (auto* expected : { "juce-modules-source", "libflac12", "libvorbisenc2", "libopus0", "Copyright" })
        EXPECT_TRUE (text.contains (expected) || text.contains ("# " + juce::String (expected))) << expected;

    // A preferred folder wins.
    const auto preferred = temp.file ("install");
    // File::create also makes missing parent folders, so "install" needs no step of its own.
    preferred.getChildFile ("THIRD_PARTY_LICENSES.txt").create();
    preferred.getChildFile ("THIRD_PARTY_LICENSES.txt").replaceWithText ("OUR NOTICES");
    LicensesDialogContent shown (preferred);
    EXPECT_EQ (shown.textView.getText(), "OUR NOTICES");
    EXPECT_EQ (shown.titleLabel.getText(), "Showing " + preferred.getChildFile ("THIRD_PARTY_LICENSES.txt").getFullPathName());
    EXPECT_TRUE (shown.revealButton.isEnabled());
    juce::StringArray revealed;
    // Replaces the real reveal action with one that records the path, so the test opens no file
    // manager.
    shown.revealFile = [&] (const juce::File& f)
    {
        revealed.add (f.getFullPathName());
        return true;
    };
    shown.revealButton.triggerClick();
    pump (10);
    EXPECT_EQ (revealed.size(), 1);

    // An empty file shows the summary under the "Showing" title; removed later, reveal does nothing.
    preferred.getChildFile ("THIRD_PARTY_LICENSES.txt").replaceWithText ("");
    LicensesDialogContent empty (preferred);
    EXPECT_EQ (empty.textView.getText(), embeddedNoticesSummary());
    EXPECT_TRUE (empty.titleLabel.getText().startsWith ("Showing "));
    // Both dialogs now record into the same list, so a size that stays at 1 proves that the second
    // one revealed nothing.
    empty.revealFile = shown.revealFile;
    // The file goes after the dialog was built, so only a look at the disk at click time can keep
    // the click from revealing it.
    preferred.getChildFile ("THIRD_PARTY_LICENSES.txt").deleteFile();
    empty.revealButton.triggerClick();
    pump (10);
    EXPECT_EQ (revealed.size(), 1);

    // The numbers fit together at this size: 14 + 712 + 14 = 740 across, and the buttons end at
    // 516 + 30 = 546, 14 above the bottom edge. At a height of 800 the extra 240 pixels all go to
    // the text, 464 + 240 = 704, while the buttons keep their height of 30.
    empty.setSize (740, 560);
    EXPECT_EQ (empty.titleLabel.getBounds(), juce::Rectangle<int> (14, 14, 712, 22));
    EXPECT_EQ (empty.textView.getBounds(), juce::Rectangle<int> (14, 42, 712, 464));
    EXPECT_EQ (empty.revealButton.getBounds(), juce::Rectangle<int> (14, 516, 170, 30));
    EXPECT_EQ (empty.closeButton.getBounds(), juce::Rectangle<int> (634, 516, 92, 30));
    empty.setSize (900, 800);
    EXPECT_EQ (empty.textView.getHeight(), 704) << "the text grows with the dialog";
    EXPECT_EQ (empty.closeButton.getHeight(), 30);
}

TEST (NoticesSummary, TitleUnderlinesAndClosingLine)
{
    juce::StringArray lines;
    lines.addLines (embeddedNoticesSummary());
    EXPECT_EQ (lines[0], "TOLVAN v1.0.0 - THIRD-PARTY LICENSES & TRADEMARK NOTICES");
    // The title is 56 characters long, so the underline matches it exactly; a longer version
    // number changes both.
    EXPECT_EQ (lines[1], juce::String::repeatedString ("=", 56));
    // StringArray::contains compares whole lines, so these entries may stand anywhere but must
    // have no other text on their line.
    EXPECT_TRUE (lines.contains ("TRADEMARK NOTICES"));
    EXPECT_TRUE (lines.contains (juce::String::repeatedString ("-", 27)));
    EXPECT_TRUE (lines.contains ("Full license texts are provided in THIRD_PARTY_LICENSES.txt in the Tolvan installation folder."));
    for (const auto& line : lines)
        EXPECT_LT (line.length(), 112) << line;
}

TEST_F (SmallDialogsTest, PreferencesSaveAndReloadStoresTheFolder)
{
    DawEngine engine;
    int reloads = 0;
    CustomNodesPreferencesView view (engine, [&] { ++reloads; });
    EXPECT_EQ (view.folderEditor.getText(), "") << "nothing stored yet";
    tolvan::test::snapshotOf (view, "preferences");

    // A folder that does not exist is ignored and leaves the editor as it was.
    view.folderChosen (temp.file ("missing"));
    EXPECT_EQ (view.folderEditor.getText(), "");
    view.folderChosen (temp.path());
    EXPECT_EQ (view.folderEditor.getText(), temp.path().getFullPathName());
    EXPECT_EQ (engine.getCustomNodesDir(), juce::File()) << "browsing alone stores nothing";

    view.saveButton.triggerClick();
    pump (10);
    EXPECT_EQ (engine.getCustomNodesDir(), temp.path());
    EXPECT_EQ (reloads, 1);
    EXPECT_EQ (view.hintLabel.getText(), "Saved & scanning custom_nodes...");

    // A relative path is resolved against the process's working directory, not the test's
    // temporary folder. Calling saveAndReload directly needs no pump, unlike the button click
    // above.
    view.folderEditor.setText ("relative/nodes");
    view.saveAndReload();
    EXPECT_EQ (engine.getCustomNodesDir(), juce::File::getCurrentWorkingDirectory().getChildFile ("relative/nodes"));

    view.folderEditor.setText ("  ");
    view.saveAndReload();
    // Reads the raw setting to show that blanks are stored as an empty string and not as a path
    // made of spaces.
    EXPECT_EQ (engine.getSettings()->getValue ("customNodesDir"), "");
    // One reload for each of the three saves: clearing the folder triggers a scan as well.
    EXPECT_EQ (reloads, 3);

    // A second view on the same engine starts from the stored setting, so the cleared folder must
    // come back empty. It never saves, so it needs no reload callback.
    CustomNodesPreferencesView reopened (engine, nullptr);
    EXPECT_EQ (reopened.folderEditor.getText(), "");
}
} // namespace
