/*
 * Checks the console that shows the activity log and runs typed commands, first through its static
 * formatting and filter functions and then as a live component on a test engine. Entries go into a
 * log shared by the whole process and reach the console through posted messages, so a test must
 * flush these before it reads the view. Controls are found among the console's children and driven
 * by clicks and key presses. The tests follow an entry from the log through the level filters to
 * the view, the error count and the clipboard, and a command from the input to the engine and the
 * callbacks.
 */
#include "app/CommandConsole.h"
#include "tests/engine/DawEngineTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AceStepLookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The console needs an engine, not a sound card.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

namespace palette = acestep_ui::palette;
using tolvan::test::DawEngineTest;
using tolvan::test::pixelIs;

// The fixed time lets a formatted line be compared as a whole.
LogEntry entry (int level, const juce::String& category, const juce::String& message)
{
    return { "12:34:56", level, category, message };
}

// The view ends each entry with a newline; trimming it keeps that newline from counting as a
// further, empty line.
int countLines (const juce::String& text)
{
    return text.isEmpty() ? 0 : juce::StringArray::fromLines (text.trimEnd()).size();
}

class CommandConsoleTest : public DawEngineTest
{
protected:
    CommandConsoleTest()
    {
        // The engine's start-up entries are dropped (and their deliveries run) before the console listens.
        flushDeliveries();
        log().clear();
        console = std::make_unique<CommandConsole> (*daw);
        console->setSize (800, 300);
    }

    // With the console gone first, the flush runs what is still queued while nobody listens, so no
    // delivery leaks into the next test.
    ~CommandConsoleTest() override
    {
        console.reset();
        flushDeliveries();
    }

    // One log serves all tests in the process, which is why the constructor clears it.
    static ActivityLog& log() { return ActivityLog::getInstance(); }

    // Deliveries are posted in logging order, so once a later message has run, all of them have.
    void flushDeliveries()
    {
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        // ASSERT_TRUE returns from the enclosing function, which must be void and not a
        // constructor or destructor. Keeping it in this helper lets both of them flush.
        ASSERT_TRUE (runUntil ([&done] { return done; }));
    }

    void logAndDeliver (int level, const juce::String& category, const juce::String& message)
    {
        log().log (level, category, message);
        flushDeliveries();
    }

    // Searches direct children only and returns the first match in child order. It returns a
    // reference, so there is no null to hand back; the exception makes the test fail instead.
    template <typename ComponentType>
    ComponentType& child (const std::function<bool (ComponentType&)>& matches)
    {
        for (auto* component : console->getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (component); typed != nullptr && matches (*typed))
                return *typed;
        throw std::runtime_error ("no such child");
    }

    juce::Button& button (const juce::String& text)
    {
        return child<juce::Button> ([&text] (juce::Button& b) { return b.getButtonText() == text; });
    }

    // The console's two text editors are told apart by their line mode: the input has a single
    // line, the log view has several.
    juce::TextEditor& input()
    {
        return child<juce::TextEditor> ([] (juce::TextEditor& e) { return ! e.isMultiLine(); });
    }

    juce::TextEditor& view()
    {
        return child<juce::TextEditor> ([] (juce::TextEditor& e) { return e.isMultiLine(); });
    }

    // Accepts any label, so it relies on the error label being the first one among the children.
    juce::Label& errorLabel()
    {
        return child<juce::Label> ([] (juce::Label&) { return true; });
    }

    void click (const juce::String& text)
    {
        // The click is itself a posted message. The flush posts its own after it, so the handler
        // has run by the time this returns.
        button (text).triggerClick();
        flushDeliveries();
    }

    void typeAndPressReturn (const juce::String& text)
    {
        // Typed, not set: typing leaves undo history, which submitting must drop with the text.
        input().clear();
        input().insertTextAtCaret (text);
        // The key goes straight to the editor, so the test needs neither a window nor keyboard
        // focus.
        input().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        flushDeliveries();
    }

    juce::String viewText() const { return console->getLogViewText(); }

    // The engine decides where a new track goes and makes repeated names unique; the order is not ours.
    juce::String sortedAudioTrackNames() const
    {
        juce::StringArray names;
        for (auto* track : audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true))
            names.add (track->getName());
        // The false keeps the sort case-sensitive.
        names.sort (false);
        return names.joinIntoString (",");
    }

    std::unique_ptr<CommandConsole> console;
};

TEST (CommandConsoleFormat, LineShowsTimeLevelTagCategoryAndMessage)
{
    // Levels outside 0 to 2 are tagged as INFO, and "ERR " is padded to four characters like the
    // other tags.
    const std::vector<std::pair<int, juce::String>> table = {
        { 0, "12:34:56 [INFO] [Engine] Track 'Bass' added" },
        { 1, "12:34:56 [WARN] [Engine] Track 'Bass' added" },
        { 2, "12:34:56 [ERR ] [Engine] Track 'Bass' added" },
        { 3, "12:34:56 [INFO] [Engine] Track 'Bass' added" },
        { -1, "12:34:56 [INFO] [Engine] Track 'Bass' added" },
    };
    for (const auto& [level, expected] : table)
        EXPECT_EQ (CommandConsole::formatLogLine (entry (level, "Engine", "Track 'Bass' added")), expected) << level;

    // A message with line breaks stays one entry: the break is kept as written.
    EXPECT_EQ (CommandConsole::formatLogLine (entry (2, "AI", "first\nsecond")), "12:34:56 [ERR ] [AI] first\nsecond");
}

TEST (CommandConsoleFilter, EachToggleHidesOnlyItsLevelAndOtherLevelsAlwaysShow)
{
    struct Case
    {
        bool info, warn, error;
        std::array<bool, 5> shown; // levels 0, 1, 2, 3, -1
    };
    const std::vector<Case> table = {
        { true, true, true, { true, true, true, true, true } },
        { false, true, true, { false, true, true, true, true } },
        { true, false, true, { true, false, true, true, true } },
        { true, true, false, { true, true, false, true, true } },
        { false, false, false, { false, false, false, true, true } },
    };
    // The order must match that of the shown array, as both are read with the same index. Levels 3
    // and -1 belong to no toggle and pass even with all three off.
    const int levels[] = { 0, 1, 2, 3, -1 };
    for (const auto& c : table)
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (CommandConsole::passesFilter (levels[i], c.info, c.warn, c.error), c.shown[i])
                << "level " << levels[i] << " with info " << c.info << ", warn " << c.warn << ", error " << c.error;
}

TEST_F (CommandConsoleTest, StartsWithTheKeptEntriesAndGrowsByOneLinePerEntry)
{
    // The fixture's console is dropped so that both entries are logged and delivered with no
    // console alive. The new one can only get them from the log.
    console.reset();
    log().log (ActivityLog::Info, "Project", "Opened");
    log().log (ActivityLog::Warn, "Import", "Resampled");
    flushDeliveries();

    console = std::make_unique<CommandConsole> (*daw);
    const auto kept = log().getEntries();
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (viewText(), CommandConsole::formatLogLine (kept[0]) + "\n" + CommandConsole::formatLogLine (kept[1]) + "\n");
    EXPECT_EQ (console->getLinesInView(), 2);
    EXPECT_EQ (console->getErrorLabelText(), "0 errors");
    EXPECT_EQ (console->getErrorLabelColour(), palette::muted);

    logAndDeliver (ActivityLog::Error, "Render", "Render failed");
    // Takes all the text after the last kept line, so a repeated or additional line would fail the
    // comparison too.
    EXPECT_EQ (viewText().fromLastOccurrenceOf ("Resampled\n", false, false),
               CommandConsole::formatLogLine (log().getEntries().back()) + "\n");
    EXPECT_EQ (console->getLinesInView(), 3);
}

TEST_F (CommandConsoleTest, NewLineGoesAtTheEndEvenWhileTheUserHasTextSelectedOrTheCaretElsewhere)
{
    logAndDeliver (ActivityLog::Info, "Project", "Opened");
    logAndDeliver (ActivityLog::Warn, "Import", "Resampled");
    const auto before = viewText();

    // Inserting text at the caret of an editor replaces the selection, so the earlier text must
    // still be there unchanged. The later step with the caret at 0 would show a line inserted at
    // the top.
    view().setHighlightedRegion ({ 3, 12 });
    logAndDeliver (ActivityLog::Info, "Project", "Saved");
    EXPECT_TRUE (viewText().startsWith (before));
    EXPECT_TRUE (viewText().endsWith (" [INFO] [Project] Saved\n"));

    view().setCaretPosition (0);
    logAndDeliver (ActivityLog::Error, "Render", "Render failed");
    EXPECT_TRUE (viewText().startsWith (before));
    EXPECT_TRUE (viewText().endsWith (" [ERR ] [Render] Render failed\n"));
    EXPECT_EQ (countLines (viewText()), 4);
}

TEST_F (CommandConsoleTest, InfoOffHidesEchoesAndInfoEntriesAndOnShowsThemAgain)
{
    // This logs two entries, the echo and the help text. They are delivered by the flush in the
    // next call.
    EXPECT_TRUE (console->executeCommand ("help"));
    logAndDeliver (ActivityLog::Warn, "Import", "Resampled");
    logAndDeliver (ActivityLog::Error, "Render", "Render failed");
    ASSERT_TRUE (viewText().contains ("[INFO] [CLI] > help"));

    click ("Info");
    EXPECT_FALSE (viewText().contains ("[INFO]"));
    // Each line after its own time stamp (the two entries may fall on either side of a second).
    juce::StringArray untimed;
    // The time stamp has no space in it, so cutting at the first space removes just the stamp.
    for (const auto& line : juce::StringArray::fromLines (viewText().trimEnd()))
        untimed.add (line.fromFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (untimed, juce::StringArray ("[WARN] [Import] Resampled", "[ERR ] [Render] Render failed"));
    EXPECT_TRUE (viewText().endsWith ("\n"));
    EXPECT_EQ (console->getLinesInView(), 2);

    // Hidden while off, but kept by the log.
    logAndDeliver (ActivityLog::Info, "Project", "Saved");
    EXPECT_FALSE (viewText().contains ("Saved"));
    EXPECT_EQ (console->getLinesInView(), 2);

    click ("Info");
    EXPECT_TRUE (viewText().contains ("[INFO] [CLI] > help"));
    EXPECT_TRUE (viewText().contains ("[INFO] [CLI] " + ConsoleCommands::helpText));
    EXPECT_TRUE (viewText().contains ("[INFO] [Project] Saved\n"));
    // The five are the echo, the help text, the warning, the error and the entry saved while Info
    // was off. The line count below agrees only because the help text is a single line.
    EXPECT_EQ (console->getLinesInView(), 5);
    EXPECT_EQ (countLines (viewText()), 5);
}

TEST_F (CommandConsoleTest, WarnAndErrorTogglesHideTheirOwnLevels)
{
    logAndDeliver (ActivityLog::Info, "Project", "Opened");
    logAndDeliver (ActivityLog::Warn, "Import", "Resampled");
    logAndDeliver (ActivityLog::Error, "Render", "Render failed");

    click ("Warn");
    EXPECT_FALSE (viewText().contains ("Resampled"));
    EXPECT_TRUE (viewText().contains ("Opened") && viewText().contains ("Render failed"));

    // Warn is switched on again before Error goes off, so the last check also proves that the
    // hidden warning comes back.
    click ("Warn");
    click ("Error");
    EXPECT_FALSE (viewText().contains ("Render failed"));
    EXPECT_TRUE (viewText().contains ("Opened") && viewText().contains ("Resampled"));
}

TEST_F (CommandConsoleTest, ErrorWhileErrorIsOffRaisesTheCountButAddsNoLine)
{
    logAndDeliver (ActivityLog::Info, "Project", "Opened");
    click ("Error");
    const auto before = viewText();

    logAndDeliver (ActivityLog::Error, "Render", "Render failed");
    // Errors are counted before the filter is applied: the view stays as it was while the label
    // moves to "1 error(s)" and changes colour.
    EXPECT_EQ (viewText(), before);
    EXPECT_EQ (console->getLinesInView(), 1);
    EXPECT_EQ (console->getErrorLabelText(), "1 error(s)");
    EXPECT_EQ (console->getErrorLabelColour(), palette::record);

    logAndDeliver (ActivityLog::Error, "Export", "Export failed");
    EXPECT_EQ (console->getErrorLabelText(), "2 error(s)");
    EXPECT_EQ (console->getErrorCount(), 2);

    // Warnings and other levels do not count.
    logAndDeliver (ActivityLog::Warn, "Import", "Resampled");
    // Level 5 passes every filter and is shown, yet only real errors raise the count.
    logAndDeliver (5, "Odd", "Unusual level");
    EXPECT_EQ (console->getErrorCount(), 2);
}

TEST_F (CommandConsoleTest, ClearEmptiesTheViewResetsTheCountAndEmptiesTheLogForEveryone)
{
    logAndDeliver (ActivityLog::Info, "Project", "Opened");
    logAndDeliver (ActivityLog::Error, "Render", "Render failed");
    ASSERT_EQ (console->getErrorLabelText(), "1 error(s)");

    click ("Clear");
    EXPECT_EQ (viewText(), "");
    EXPECT_EQ (console->getLinesInView(), 0);
    EXPECT_EQ (console->getErrorLabelText(), "0 errors");
    EXPECT_EQ (console->getErrorLabelColour(), palette::muted);
    // Reads the label component itself, so the text on screen is checked as well as the value the
    // console reports.
    EXPECT_EQ (errorLabel().getText(), "0 errors");
    // Clear empties the shared log too, so a console built afterwards would not bring the old
    // entries back.
    EXPECT_TRUE (log().getEntries().empty());

    // The count starts again from zero.
    logAndDeliver (ActivityLog::Error, "Render", "Render failed again");
    EXPECT_EQ (console->getErrorLabelText(), "1 error(s)");
    EXPECT_EQ (countLines (viewText()), 1);
}

TEST_F (CommandConsoleTest, ReturnOnBlankInputClearsItAndRunsNothing)
{
    for (const juce::String blank : { "", "   ", " \t  " })
    {
        // Taken anew for each blank, then compared after both ways of submitting, Return and the
        // Run button.
        const auto entriesBefore = log().getEntries().size();
        typeAndPressReturn (blank);
        EXPECT_EQ (input().getText(), "");
        EXPECT_EQ (log().getEntries().size(), entriesBefore) << "no echo for '" << blank << "'";
        EXPECT_EQ (viewText(), "");

        input().setText (blank);
        click ("Run");
        EXPECT_EQ (log().getEntries().size(), entriesBefore);
    }
}

TEST_F (CommandConsoleTest, ReturnRunsTheTrimmedInputOnTheEngineAndEmptiesTheInput)
{
    int projectChanges = 0;
    console->onProjectChanged = [&projectChanges] { ++projectChanges; };

    typeAndPressReturn ("   track.add \"Lead Synth\"  ");
    EXPECT_EQ (input().getText(), "");
    EXPECT_FALSE (input().undo()) << "the input's undo history goes with its text";
    EXPECT_EQ (input().getText(), "");
    EXPECT_EQ (projectChanges, 1);

    // The quotes keep the two words together as one track name; the spaces around the command are
    // trimmed away.
    const auto tracks = audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true);
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_EQ (tracks[0]->getName(), "Lead Synth");

    // The echo is the trimmed line, logged once by the command table and shown once.
    int echoes = 0;
    for (const auto& e : log().getEntries())
        echoes += e.message == "> track.add \"Lead Synth\"" ? 1 : 0;
    EXPECT_EQ (echoes, 1);
    // Equal first and last positions mean the echo does not occur twice. Both would also be -1 if
    // it were absent, which the next check rules out.
    EXPECT_EQ (viewText().indexOf ("[INFO] [CLI] > track.add \"Lead Synth\"\n"),
               viewText().lastIndexOf ("[INFO] [CLI] > track.add \"Lead Synth\"\n"));
    EXPECT_GE (viewText().indexOf ("[INFO] [CLI] > track.add \"Lead Synth\"\n"), 0);

    input().setText ("track.add Bass");
    click ("Run");
    EXPECT_EQ (input().getText(), "");
    EXPECT_EQ (audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true).size(), 2);
    EXPECT_EQ (projectChanges, 2);
}

TEST_F (CommandConsoleTest, CommandCallbacksReachTheConsolesOwnCallbacks)
{
    // Unset callbacks: the features are reported missing.
    EXPECT_FALSE (console->executeCommand ("analyzer.open"));
    EXPECT_FALSE (console->executeCommand ("nodes.reload"));
    // Succeeds although onProjectChanged is not set, so that callback is optional, unlike the two
    // above.
    EXPECT_TRUE (console->executeCommand ("track.add One"));

    std::vector<bool> analyzerCalls;
    int reloads = 0, projectChanges = 0;
    // The callbacks are assigned after the console was built and after commands have already run,
    // so they must be looked up when a command runs. The flag is false for analyzer.open and true
    // for analyzer.detach.
    console->onOpenAnalyzer = [&analyzerCalls] (bool detach) { analyzerCalls.push_back (detach); };
    console->onReloadCustomNodes = [&reloads] { ++reloads; };
    console->onProjectChanged = [&projectChanges] { ++projectChanges; };

    EXPECT_TRUE (console->executeCommand ("analyzer.open"));
    // The capitals check that command names match regardless of case.
    EXPECT_TRUE (console->executeCommand ("ANALYZER.DETACH"));
    EXPECT_TRUE (console->executeCommand ("nodes.reload"));
    EXPECT_TRUE (console->executeCommand ("aux.add Verb"));
    EXPECT_FALSE (console->executeCommand ("nodes.nothing"));

    EXPECT_EQ (analyzerCalls, (std::vector<bool> { false, true }));
    EXPECT_EQ (reloads, 1);
    // Only aux.add counts here: track.add ran before the callback was set, and the analyzer and
    // node commands do not report a project change.
    EXPECT_EQ (projectChanges, 1);
}

TEST_F (CommandConsoleTest, ScriptsRunThroughTheCommandTable)
{
    const auto script = temp.file ("setup.txt");
    // The explicit "\n" fixes the line ending on every platform. The script mixes two commands
    // with both comment styles, one of them indented, and a blank line; just the two commands may
    // have an effect.
    ASSERT_TRUE (script.replaceWithText ("track.add One\n# a comment\n  // another\n\ntrack.add Two\n", false, false, "\n"));

    EXPECT_TRUE (console->runScript (script));
    EXPECT_EQ (sortedAudioTrackNames(), "One,Two");

    // The view needs the flush, whereas the log holds an entry as soon as it is logged. That is
    // why the level checks further down read the log without flushing.
    flushDeliveries();
    EXPECT_TRUE (viewText().contains ("[INFO] [Script] Running script: " + script.getFullPathName() + "\n"));

    const auto missing = temp.file ("missing.txt");
    EXPECT_FALSE (console->runScript (missing));
    EXPECT_EQ (log().getEntries().back().level, ActivityLog::Error);
    // A missing file makes both calls return false, but it is an error for a script run on request
    // and only a warning at start-up.
    EXPECT_FALSE (console->runStartupScript (missing));
    EXPECT_EQ (log().getEntries().back().level, ActivityLog::Warn);
    EXPECT_EQ (log().getEntries().back().message, "Script file not found: " + missing.getFullPathName());

    EXPECT_TRUE (console->runStartupScript (script));
    // The second run adds both tracks again, and the engine makes the repeated names unique with a
    // " 2".
    EXPECT_EQ (sortedAudioTrackNames(), "One,One 2,Two,Two 2");
}

TEST_F (CommandConsoleTest, ViewPastItsLineLimitIsRebuiltFromTheKeptEntries)
{
    const int limit = CommandConsole::maxLinesInView;
    // The entries are queued first and delivered by a single flush. They fill the view exactly to
    // its limit, which must not yet trigger a rebuild.
    for (int i = 0; i < limit; ++i)
        log().info ("Test", "line " + juce::String (i));
    flushDeliveries();

    // More lines than the log keeps: the view grew line by line.
    EXPECT_EQ (console->getLinesInView(), limit);
    EXPECT_EQ (countLines (viewText()), limit);
    EXPECT_TRUE (viewText().upToFirstOccurrenceOf ("\n", false, false).endsWith ("[Test] line 0"));

    // One more: rebuilt from the log's newest 2000 entries, the new one last.
    logAndDeliver (ActivityLog::Info, "Test", "line " + juce::String (limit));
    const int kept = (int) ActivityLog::maxEntries;
    EXPECT_EQ (console->getLinesInView(), kept);
    EXPECT_EQ (countLines (viewText()), kept);
    EXPECT_TRUE (viewText().upToFirstOccurrenceOf ("\n", false, false).endsWith ("[Test] line " + juce::String (limit + 1 - kept)));
    EXPECT_TRUE (viewText().endsWith ("[Test] line " + juce::String (limit) + "\n"));

    // And it grows line by line again from there.
    logAndDeliver (ActivityLog::Warn, "Test", "after the rebuild");
    // The rebuild left the view well below its limit, so this line is simply appended. The view
    // now holds one line more than the log keeps.
    EXPECT_EQ (console->getLinesInView(), kept + 1);
    EXPECT_TRUE (viewText().endsWith ("[WARN] [Test] after the rebuild\n"));
}

TEST_F (CommandConsoleTest, HiddenEntriesDoNotCountTowardsTheLineLimit)
{
    click ("Info");
    // Ten more than the limit are logged while Info is off, so the view is still empty when the
    // warning arrives.
    for (int i = 0; i < CommandConsole::maxLinesInView + 10; ++i)
        log().info ("Test", "hidden " + juce::String (i));
    logAndDeliver (ActivityLog::Warn, "Test", "shown");

    EXPECT_EQ (console->getLinesInView(), 1);
    EXPECT_TRUE (viewText().endsWith (" [WARN] [Test] shown\n"));
    EXPECT_EQ (countLines (viewText()), 1);
}

TEST_F (CommandConsoleTest, CopyLogPutsWhatTheFiltersShowOnTheClipboard)
{
    logAndDeliver (ActivityLog::Info, "Project", "Opened");
    logAndDeliver (ActivityLog::Warn, "Import", "Resampled");
    click ("Warn");

    // Known old content makes a copy that did nothing show up as a failure.
    juce::SystemClipboard::copyTextToClipboard ("stale");
    click ("Copy Log");
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (copied, viewText());
    EXPECT_TRUE (copied.endsWith ("[INFO] [Project] Opened\n"));
    EXPECT_FALSE (copied.contains ("Resampled"));
}

TEST_F (CommandConsoleTest, LaysOutTheRowsAroundTheLogView)
{
    console->setSize (800, 300);
    // The margin is 6 px and the gaps are 4 px. Across the top, 6 + 62 = 68, 68 + 64 = 132 and 132
    // + 68 = 200, while "Copy Log" ends at 718 + 76 = 794, which is 800 - 6. Downwards, the view
    // starts at 6 + 24 + 4 = 34 and ends at 264, and the input runs from 268 to 294.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected = {
        { &button ("Info"), { 6, 6, 62, 24 } },
        { &button ("Warn"), { 68, 6, 64, 24 } },
        { &button ("Error"), { 132, 6, 68, 24 } },
        { &errorLabel(), { 200, 6, 90, 24 } },
        { &button ("Copy Log"), { 718, 6, 76, 24 } },
        { &button ("Clear"), { 652, 6, 62, 24 } },
        { &view(), { 6, 34, 788, 230 } },
        { &input(), { 6, 268, 720, 26 } },
        { &button ("Run"), { 730, 268, 64, 26 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " / " << component->getComponentID();
}

TEST_F (CommandConsoleTest, NarrowConsoleGivesTheRightHandControlsWhatIsLeftWithoutOverlap)
{
    // The widths go down to 0, where subtracting margins and fixed control widths could otherwise
    // give negative sizes.
    for (const int width : { 300, 250, 200, 60, 0 })
    {
        SCOPED_TRACE (width);
        console->setSize (width, 120);

        std::vector<juce::Rectangle<int>> shown;
        for (auto* component : console->getChildren())
        {
            const auto bounds = component->getBounds();
            EXPECT_GE (bounds.getWidth(), 0);
            EXPECT_GE (bounds.getHeight(), 0);
            // A control without room gets an empty rectangle. Its position does not matter, so it
            // is left out of the containment and overlap checks.
            if (bounds.isEmpty())
                continue;
            EXPECT_TRUE (console->getLocalBounds().reduced (6).contains (bounds)) << bounds.toString();
            for (const auto& other : shown)
                EXPECT_FALSE (other.intersects (bounds)) << other.toString() << " overlaps " << bounds.toString();
            shown.push_back (bounds);
        }
    }

    // At 250 px the left group takes 62 + 64 + 68 and the label the last 44 px; nothing is left on the right.
    console->setSize (250, 120);
    EXPECT_EQ (errorLabel().getBounds(), juce::Rectangle<int> (200, 6, 44, 24));
    EXPECT_EQ (button ("Copy Log").getWidth(), 0);
    EXPECT_EQ (button ("Clear").getWidth(), 0);

    // At 400 px the right group shares the 104 px that are left: "Copy Log" in full, the gap, "Clear" the rest.
    console->setSize (400, 120);
    // The inner right edge is 400 - 6 = 394, so "Copy Log" starts at 394 - 76 = 318. After the 4
    // px gap, "Clear" has 290 to 314, which is 24 px instead of its usual 62.
    EXPECT_EQ (button ("Copy Log").getBounds(), juce::Rectangle<int> (318, 6, 76, 24));
    EXPECT_EQ (button ("Clear").getBounds(), juce::Rectangle<int> (290, 6, 24, 24));
}

TEST_F (CommandConsoleTest, PaintsThePanelWithAnOutlineOnTopAndTheLogViewDark)
{
    acestep_ui::AceStepLookAndFeel lookAndFeel;
    console->setLookAndFeel (&lookAndFeel);
    console->setSize (400, 200);

    const auto image = console->createComponentSnapshot (console->getLocalBounds(), true, 1.0f);
    // Row 0 must be outline across the width. The panel samples lie in the 6 px margin that no
    // control covers, and (150, 100) falls inside the log view, which spans 6 to 394 across and 34
    // to 164 down at this size.
    EXPECT_TRUE (pixelIs (image, 200, 0, palette::outline));
    EXPECT_TRUE (pixelIs (image, 2, 0, palette::outline));
    EXPECT_TRUE (pixelIs (image, 2, 100, palette::panel));
    EXPECT_TRUE (pixelIs (image, 200, 2, palette::panel));
    EXPECT_TRUE (pixelIs (image, 398, 198, palette::panel));
    EXPECT_TRUE (pixelIs (image, 150, 100, palette::windowBackground)) << "inside the empty log view";

    // Components keep only a pointer to their look and feel. This one is a local that dies with
    // the test body while the console lives on in the fixture, so it must be detached first.
    console->setLookAndFeel (nullptr);
}

TEST_F (CommandConsoleTest, DestroyedConsoleIsNotCalledByDeliveriesPostedBeforeIt)
{
    // Logged without a flush, so the delivery is still queued when the console is destroyed on the
    // next line.
    log().log (ActivityLog::Error, "Render", "posted while the console lived");
    console.reset();
    flushDeliveries();

    // Had the delivery reached the dead console it would have written into freed controls; a new one
    // reads the kept entry from the log.
    console = std::make_unique<CommandConsole> (*daw);
    EXPECT_TRUE (viewText().contains ("posted while the console lived"));
}
} // namespace
