// The main window on a real edit: panes and tabs, detachable windows, the transport bar, the timer's
// lamps and badge, the menu model with its dispatch, the keys and the loop options.
#include "app/MainComponent.h"
#include "mixer/PluginEditorWindow.h"
#include "platform/SafeFileWrite.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

// Reaches the controls the window keeps to itself.
struct MainComponentProbe
{
    // A plain reference, so a probe is valid only as long as the window. The fixture's probe()
    // makes a new one for each use instead of keeping one across main.reset().
    MainComponent& m;
    acestep_ui::TransportIconButton& play() { return m.playButton; }
    acestep_ui::TransportIconButton& record() { return m.recordButton; }
    acestep_ui::TransportIconButton& reverseScrub() { return m.reverseScrubButton; }
    acestep_ui::TransportIconButton& fastForward() { return m.fastForwardButton; }
    acestep_ui::TransportIconButton& loop() { return m.loopButton; }
    juce::Slider& tempo() { return m.tempoSlider; }
    juce::Label& status() { return m.aiStatusLabel; }
    juce::TextButton& stopGeneration() { return m.stopGenerationButton; }
    // Index order is arrangement, mixer, node graph, analyzer. There is no range check, so i must
    // be 0 to 3.
    acestep_ui::NavIconButton& tab (int i)
    {
        acestep_ui::NavIconButton* tabs[] = { &m.arrangementTab, &m.mixerTab, &m.nodeGraphTab, &m.analyzerTab };
        return *tabs[i];
    }
    juce::MenuBarComponent& menuBar() { return m.menuBar; }
    SystemResourceMetersComponent& meters() { return m.resourceMeters; }
    // Sets the flag behind the status badge directly. The badge test stops the poller first, so
    // that no real health check can change the flag between two timer ticks.
    void setReady (bool ready) { m.aiEngineReady = ready; }
    // Copies the report in under the window's own telemetry mutex, the same lock discipline the
    // member needs elsewhere, so a test can call this while the window is alive.
    void setTelemetry (const acestep::MemoryTelemetry& t)
    {
        const std::lock_guard<std::mutex> guard (m.telemetryMutex);
        m.latestTelemetry = t;
    }
    // Hands on the result of stop with a limit of 2000 ms. The shutdown test takes true as proof
    // that the poller left its request by itself.
    bool stopPoller() { return m.healthPoller.stop (2000); }
};

namespace
{
using Module = MainComponent::Module;

// Runs during static initialisation, before gtest starts a test, so the variable is already set
// when the first engine is created. The constant exists to give the lambda a place to run.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

// A program installs JUCE's X error handlers; a test binary is no standalone app and keeps Xlib's
// default one, which ends the process on the first harmless error a new window's setup causes on a
// bare X server (no window manager has created the atoms it names). The tests take errors as JUCE does.
void tolerateXErrors()
{
    // A function-local static makes the installation happen once per process. The handler is
    // process-wide in Xlib, so it also covers the windows of later tests.
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        // The library is looked up by name at run time, so the test binary needs no link against
        // X11. If the library or the symbol can't be found, nothing is installed and the tests go
        // on.
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
        return true;
    }();
    juce::ignoreUnused (installed);
}

// Holds copies of an item's fields, so the entries outlive the PopupMenu they were read from,
// which is often a temporary here.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

// Every item of a menu, submenus flattened in order; separators and submenu headers are left out.
std::vector<MenuEntry> flatten (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    // The true argument makes the iterator descend into submenus, so their items appear at the
    // place where the submenu stands. The order checks on the File menu depend on that.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // JUCE gives separators and submenu headers the id 0, while an item that can be chosen has
        // a non-zero id.
        if (item.itemID != 0)
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return entries;
}

// Returns the first entry with the id, or null. The pointer refers into the vector: find (menu
// (1), 203)->enabled works because the temporary lives to the end of the full expression, but
// keeping the pointer needs a named vector.
const MenuEntry* find (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

// The window is built by start() and not by the constructor, so a derived fixture or a test can
// change the sidecar address first. Tests that need no window state of their own call start() as
// their first step.
class MainWindowTest : public tolvan::test::IsolatedHomeTest
{
protected:
    MainWindowTest()
    {
        // Nothing listens on the discard port: the sidecar is down unless a test starts a stand-in.
        ::setenv ("TOLVAN_SIDECAR_URL", "http://127.0.0.1:9", 1);
        // The log is one object for the whole process. Clearing it here keeps logged() from
        // finding a message that an earlier test wrote.
        ActivityLog::getInstance().clear();
    }

    ~MainWindowTest() override
    {
        // The window goes first, while the environment variable and the base fixture are still in
        // place. Left to the member's own destruction, it would go after this body had already
        // unset the address.
        main.reset();
        ::unsetenv ("TOLVAN_SIDECAR_URL");
        // Messages posted during the teardown are delivered here and not in the middle of the next
        // test.
        pump (10);
    }

    // Builds the window with an empty startup configuration and gives it 1560 by 960, the size the
    // layout tests use, so pixel values such as the 729 px timeline agree in both files. The X
    // error handler has to be in place before the window is made.
    MainComponent& start()
    {
        tolerateXErrors();
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setBounds (0, 0, 1560, 960);
        return *main;
    }

    MainComponentProbe probe() { return { *main }; }
    DawEngine& engine() { return main->getEngine(); }
    // Goes through engine().edit on each call, because loading a template or replacing the project
    // swaps the edit. A TransportControl reference kept across such a swap would belong to the old
    // one.
    audio_engine::TransportControl& transport() { return engine().edit->getTransport(); }
    juce::Component& module (Module m) { return main->getModuleComponent (m); }
    // Asks two things, that the component is a direct child of the window and that the window does
    // not list it as floating, so a move that updated just one of them is caught.
    bool docked (Module m) { return module (m).getParentComponent() == main.get() && ! main->isFloating (m); }

    // Compares the whole message text, not a part of it.
    static bool logged (const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.message == message)
                return true;
        return false;
    }

    // Null until start() has run. Some tests reset it themselves to check the teardown, and the
    // destructor's reset then does nothing.
    std::unique_ptr<MainComponent> main;
};

//==============================================================================
TEST_F (MainWindowTest, OpensOnTheFullHeightArrangementWithTheMixerSelected)
{
    start();
    EXPECT_TRUE (main->isBottomCollapsed());
    // The selected module and the collapsed state are separate: the mixer is selected although it
    // is not visible, and it is what appears when the pane opens.
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);
    EXPECT_TRUE (main->getTimeline().isVisible());
    EXPECT_FALSE (main->getMixerDock().isVisible());
    for (auto m : { Module::pianoRoll, Module::audioEditor, Module::nodeGraph, Module::analyzer })
        EXPECT_FALSE (module (m).isVisible());
    EXPECT_TRUE (main->getConsole().isVisible());
    EXPECT_TRUE (probe().tab (0).getToggleState());
    EXPECT_FALSE (probe().tab (1).getToggleState());
    EXPECT_TRUE (main->getBottomSplitter().highlighted);
    // The collapsed layout with a 140 px console: 739 px are available between y 64 and 803, and
    // the 10 px bottom splitter leaves 729 for the timeline.
    EXPECT_EQ (main->getTimeline().getBounds(), juce::Rectangle<int> (8, 64, 1544, 729));
    EXPECT_EQ (probe().menuBar().getBounds(), juce::Rectangle<int> (0, 0, 1560, 24));
}

TEST_F (MainWindowTest, TabsMoveTheBottomPaneBetweenItsStates)
{
    start();
    // The Mixer tab opens the pane maximized, which hides the timeline, while the other module
    // tabs split the area. The steps below build on each other, so their order matters.
    main->showMixerTab();
    EXPECT_FALSE (main->isBottomCollapsed());
    EXPECT_TRUE (main->isBottomMaximized());
    EXPECT_FALSE (main->getTimeline().isVisible());
    EXPECT_TRUE (main->getMixerDock().isVisible());
    EXPECT_TRUE (probe().tab (1).getToggleState());

    main->showNodeGraphTab();
    EXPECT_FALSE (main->isBottomMaximized()) << "showing a module splits the area";
    EXPECT_EQ (main->getBottomPane(), MainComponent::nodeGraph);
    EXPECT_TRUE (module (Module::nodeGraph).isVisible());
    EXPECT_FALSE (main->getMixerDock().isVisible());
    // The 4 px are the gap that the layout keeps above the console splitter. At this window size
    // the module ends at 803 and the splitter starts at 807.
    EXPECT_EQ (module (Module::nodeGraph).getBottom(), main->getConsoleSplitter().getY() - 4);
    EXPECT_EQ (main->getBottomSplitter().getBottom(), module (Module::nodeGraph).getY());
    main->showNodeGraphTab();
    EXPECT_TRUE (main->isBottomCollapsed()) << "the tab of the shown module closes the pane";
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);

    main->toggleAnalyzerPane();
    EXPECT_TRUE (module (Module::analyzer).isVisible());
    EXPECT_TRUE (probe().tab (3).getToggleState());
    // Unlike a second click on the module's own tab, which falls back to the mixer, this only
    // collapses the pane, so the analyzer would come back on reopening.
    main->showArrangementTab();
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_EQ (main->getBottomPane(), MainComponent::analyzer) << "Arrangement keeps the selected module";
    EXPECT_FALSE (module (Module::analyzer).isVisible());
}

TEST_F (MainWindowTest, EachModuleDetachesIntoItsWindowAndRedocks)
{
    start();
    struct Case
    {
        Module module;
        const char* title;
        int width, height;
        int paneAfterRedock;
    };
    // The last column separates three outcomes: -1 for the console, which is no bottom pane; the
    // mixer, whose re-dock selects it without opening the pane; and the other modules, which are
    // selected and shown.
    for (const auto& c : { Case { Module::mixer, "Tolvan - Mixer", 1120, 520, MainComponent::mixer },
                           Case { Module::console, "Tolvan - Command Console", 860, 280, -1 },
                           Case { Module::pianoRoll, "Tolvan - Piano Roll", 980, 520, MainComponent::pianoRoll },
                           Case { Module::audioEditor, "Tolvan - Audio Editor", 980, 420, MainComponent::audioEditor },
                           Case { Module::nodeGraph, "Tolvan - AI Node Graph", 1140, 620, MainComponent::nodeGraph },
                           Case { Module::analyzer, "Tolvan - Analyzer", 1020, 560, MainComponent::analyzer } })
    {
        SCOPED_TRACE (c.title);
        // The point gives the horizontal centre of the new window, so the 1120 px mixer window
        // starts at 700 - 560 = 140 and the 860 px console window at 700 - 430 = 270.
        main->detachModule (c.module, { 700, 400 });
        auto* window = main->getModuleWindow (c.module);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), c.title);
        // The window holds the module component itself and not a copy, so it has one parent at a
        // time and its pane in the main window is left empty.
        EXPECT_EQ (window->getContentComponent(), &module (c.module));
        EXPECT_TRUE (module (c.module).isVisible());
        EXPECT_FALSE (main->isParentOf (&module (c.module))) << "the pane is empty";
        EXPECT_EQ (window->getWidth(), c.width);
        EXPECT_EQ (window->getX(), 700 - c.width / 2);

        main->redockModule (c.module);
        EXPECT_EQ (main->getModuleWindow (c.module), nullptr);
        EXPECT_TRUE (docked (c.module));
        if (c.paneAfterRedock >= 0)
        {
            EXPECT_EQ (main->getBottomPane(), c.paneAfterRedock);
        }
        // The test for > 0 leaves out both the console and the mixer, which do not open the pane
        // when they come back.
        if (c.paneAfterRedock > 0)
        {
            EXPECT_FALSE (main->isBottomCollapsed()) << "a re-docked module is shown at once";
            EXPECT_TRUE (module (c.module).isVisible());
            EXPECT_FALSE (module (c.module).getBounds().isEmpty());
        }
    }
    EXPECT_TRUE (main->getConsole().isVisible());
    EXPECT_TRUE (main->isConsoleVisible());
}

TEST_F (MainWindowTest, DetachRulesForEachModule)
{
    start();
    // A window never goes above 24 px from the top of the screen.
    EXPECT_EQ (MainComponent::DetachableModuleWindow::boundsFor ({ 500, 10 }, 300, 200), juce::Rectangle<int> (350, 24, 300, 200));

    // Detaching the piano roll while the analyzer shows leaves the pane open on the mixer.
    main->toggleAnalyzerPane();
    main->detachPianoRoll ({ 600, 400 });
    EXPECT_FALSE (main->isBottomCollapsed());
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);
    EXPECT_TRUE (main->getMixerDock().isVisible());

    // The analyzer twice: the second request only brings its window forward; its minimum size holds.
    main->detachAnalyzer ({ 600, 400 });
    auto* analyzerWindow = main->getModuleWindow (Module::analyzer);
    main->detachAnalyzer ({ 100, 100 });
    // Comparing the pointers shows that the same window was kept and not closed and built again.
    EXPECT_EQ (main->getModuleWindow (Module::analyzer), analyzerWindow);
    EXPECT_EQ (analyzerWindow->getConstrainer()->getMinimumWidth(), 680);
    EXPECT_EQ (analyzerWindow->getConstrainer()->getMinimumHeight(), 320);
    EXPECT_TRUE (probe().tab (3).getToggleState()) << "a floating module's tab stays lit";

    // The mixer's detach collapses the pane; its re-dock does not reopen it, the Mixer tab does.
    main->showMixerTab();
    main->detachMixer ({ 600, 400 });
    EXPECT_TRUE (main->isBottomCollapsed());
    main->showMixerTab();
    EXPECT_TRUE (main->isBottomCollapsed()) << "the tab of a floating mixer only brings its window up";
    main->redockMixer();
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_FALSE (main->getMixerDock().isVisible());
    main->showMixerTab();
    EXPECT_TRUE (main->getMixerDock().isVisible());

    // Re-dock all restores every module; the pane ends on the last one re-docked.
    main->redockAllFloatingWindows();
    EXPECT_EQ (main->getBottomPane(), MainComponent::analyzer);
    for (auto m : { Module::mixer, Module::pianoRoll, Module::analyzer })
        EXPECT_TRUE (docked (m));
}

TEST_F (MainWindowTest, ClosingAFloatingWindowRedocksOnTheNextMessage)
{
    start();
    main->detachNodeGraph ({ 600, 400 });
    auto* window = main->getModuleWindow (Module::nodeGraph);
    // The button belongs to the window, so destroying the window inside this call would delete the
    // button while its handler still runs. The close is therefore posted as a message, and the
    // window exists until the message loop gets to it.
    window->closeButtonPressed();
    EXPECT_NE (main->getModuleWindow (Module::nodeGraph), nullptr) << "not inside the button's own handler";
    EXPECT_TRUE (probe().tab (2).getToggleState());
    ASSERT_TRUE (runUntil ([&] { return main->getModuleWindow (Module::nodeGraph) == nullptr; }));
    EXPECT_TRUE (docked (Module::nodeGraph));
    EXPECT_EQ (main->getBottomPane(), MainComponent::nodeGraph);

    // A close posted just before the window's owner goes away reaches nothing.
    main->detachConsole ({ 600, 400 });
    main->getModuleWindow (Module::console)->closeButtonPressed();
    main.reset();
    // The posted close is still queued when the window dies. Running the loop delivers it, and it
    // must find nothing to act on instead of reaching the destroyed component.
    pump (50);
}

TEST_F (MainWindowTest, ClosingAModuleRedocksItAndCollapsesThePane)
{
    start();
    main->detachPianoRoll ({ 600, 400 });
    // Closing differs from re-docking: redockModule would show the piano roll in an open pane,
    // whereas this brings it home, collapses the pane and selects the mixer.
    main->closeModule (Module::pianoRoll);
    EXPECT_TRUE (docked (Module::pianoRoll));
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);
    EXPECT_FALSE (module (Module::pianoRoll).isVisible());
}

TEST_F (MainWindowTest, AnInstalledModuleTakesItsTabAndHearsItsMoves)
{
    start();
    // The test owns the component and the strings that the hooks capture. They die at the end of
    // the body, before the fixture's destructor runs, so the test resets main itself while they
    // still exist.
    juce::Component editor;
    juce::StringArray calls;
    MainComponent::ModuleHooks hooks;
    hooks.beforeMove = [&] (bool into) { calls.add (into ? "before:into" : "before:out"); };
    hooks.afterMove = [&] (bool floating) { calls.add (floating ? "after:floating" : "after:docked"); };
    hooks.setAiBusy = [&] (bool busy) { calls.add (busy ? "busy" : "idle"); };
    main->installModule (Module::audioEditor, editor, hooks);

    EXPECT_EQ (&module (Module::audioEditor), &editor);
    // No clip is passed. The call still has to open the pane on the installed component.
    main->showAudioEditorForClip (nullptr);
    EXPECT_TRUE (editor.isVisible());
    EXPECT_FALSE (editor.getBounds().isEmpty());

    main->detachAudioEditor ({ 600, 400 });
    EXPECT_EQ (main->getModuleWindow (Module::audioEditor)->getContentComponent(), &editor);
    main->redockAudioEditor();
    // One tick is enough to pass the AI state on. No generation is running, so the hook hears
    // false and records "idle".
    main->timerCallback();
    // Detaching calls beforeMove (true) and then afterMove (true). Re-docking reports afterMove
    // (false) alone; beforeMove (false) is heard at shutdown, which the next part checks.
    EXPECT_EQ (calls, juce::StringArray ({ "before:into", "after:floating", "after:docked", "idle" }));

    // The window closes its floating modules before they die, after telling the modules it goes.
    bool windowOpenAtShutdown = false;
    // The hook captures the raw pointer because unique_ptr::reset clears itself before it deletes
    // the object, so main would already be null when the destructor calls the hook. It records
    // whether the module still floats at that moment.
    main->getModuleHooks (Module::audioEditor).beforeMove = [&windowOpenAtShutdown, window = main.get()] (bool intoWindow)
    { windowOpenAtShutdown = ! intoWindow && window->isFloating (Module::audioEditor); };
    main->detachAudioEditor ({ 600, 400 });
    main.reset();
    EXPECT_TRUE (windowOpenAtShutdown);
    // The module is not owned by the window, so the teardown has to take it out of the floating
    // window and leave it without a parent.
    EXPECT_EQ (editor.getParentComponent(), nullptr);
}

TEST_F (MainWindowTest, SplitterDraggedOutOfTheWindowDetachesOnce)
{
    start();
    main->showMixerTab();
    auto& splitter = main->getBottomSplitter();
    splitter.pressAt (300);
    // The window is 960 px high, so y 5000 lies well below it. Leaving the window turns the resize
    // into a detach of the pane's module.
    splitter.dragTo ({ 400, 5000 });
    EXPECT_TRUE (main->isFloating (Module::mixer));
    auto* window = main->getModuleWindow (Module::mixer);
    // The pointer goes back inside and out again without a new press. The window pointer must stay
    // the same, since a second detach belongs to a new press.
    splitter.dragTo ({ 400, 300 });
    splitter.dragTo ({ 400, 6000 });
    EXPECT_EQ (main->getModuleWindow (Module::mixer), window) << "one detach per press";

    auto& consoleSplitter = main->getConsoleSplitter();
    consoleSplitter.pressAt (800);
    consoleSplitter.dragTo ({ 400, -50 });
    // 140 is the starting height. Had the drag been taken as a resize, the 850 px upward movement
    // would have pushed the console to its upper limit.
    EXPECT_EQ (main->getConsoleHeight(), 140) << "a drag outside the window detaches instead of resizing";
    EXPECT_TRUE (main->isFloating (Module::console));
}

TEST_F (MainWindowTest, SplitterDragsAndDoubleClicksMoveThePanes)
{
    start();
    auto& splitter = main->getBottomSplitter();
    splitter.pressAt (700);
    // The pane starts collapsed, so the start height is 0 and moving up 369 px gives 369 / 739 =
    // 0.499, within the 0.01 tolerance.
    splitter.dragTo ({ 400, 700 - 369 }); // half of the 739 px available
    EXPECT_FALSE (main->isBottomCollapsed());
    EXPECT_NEAR (main->getBottomRatio(), 0.5f, 0.01f);
    EXPECT_TRUE (main->getMixerDock().isVisible());
    EXPECT_FALSE (splitter.highlighted);

    splitter.onDoubleClick();
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_TRUE (splitter.highlighted);

    auto& consoleSplitter = main->getConsoleSplitter();
    consoleSplitter.pressAt (800);
    consoleSplitter.dragTo ({ 400, 700 });
    // The console grows by the 100 px that the pointer moved up: 140 + 100 = 240.
    EXPECT_EQ (main->getConsoleHeight(), 240);
    EXPECT_EQ (main->getConsole().getHeight(), 240);
    // A double click hides the console and keeps its height of 240, which the second double click
    // needs to bring it back at the same size.
    consoleSplitter.onDoubleClick();
    EXPECT_FALSE (main->getConsole().isVisible());
    EXPECT_FALSE (main->isConsoleVisible());
    consoleSplitter.onDoubleClick();
    EXPECT_EQ (main->getConsole().getHeight(), 240) << "shown again at its previous height";
}

//==============================================================================
TEST_F (MainWindowTest, StopPressesWalkBackToTheStartAndClearTheHead)
{
    start();
    engine().selectionHeadSet = true;
    engine().selectionHead = 12.0;
    transport().setPosition (30.0);

    struct Step
    {
        double position;
        bool headSet;
        int count;
    };
    // Each row continues from the state the previous press left, so the rows can't be reordered.
    // From 30 s the first press goes to the head at 12, the second to 0, the third clears the head
    // and resets the count to 0, and the fourth starts counting again at 1.
    for (const auto& step : { Step { 12.0, true, 1 }, Step { 0.0, true, 2 }, Step { 0.0, false, 0 }, Step { 0.0, false, 1 } })
    {
        main->pressStop();
        EXPECT_DOUBLE_EQ (transport().getPosition(), step.position);
        EXPECT_EQ (engine().selectionHeadSet, step.headSet);
        EXPECT_EQ (main->getStopPressCount(), step.count);
    }

    // Play starts at the selection head (or 0) and resets the count.
    engine().selectionHeadSet = true;
    engine().selectionHead = 4.0;
    main->pressPlay();
    EXPECT_TRUE (transport().isPlaying());
    // The tolerance is wide because the transport is already running when its position is read.
    EXPECT_NEAR (transport().getPosition(), 4.0, 0.1);
    EXPECT_EQ (main->getStopPressCount(), 0);
    main->pressStop();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (main->getStopPressCount(), 1) << "stopping playback counts as the first press";
    // This second press goes straight to 0 although the head is still set at 4, the same as the
    // second row above.
    main->pressStop();
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.0);
}

// The tempo box shows the tempo in force whatever changed it, and its "+" and "-" step from there.
TEST_F (MainWindowTest, TempoBoxFollowsTheProjectTempoAndStepsFromIt)
{
    start();
    auto& box = probe().tempo();
    // The slider makes its step buttons itself and gives no access to them, so they are found
    // among its children by type and text. The result is null if the slider's style has no such
    // buttons, which the two ASSERT_NE lines catch before use.
    const auto stepButton = [&box] (const juce::String& text) -> juce::Button*
    {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    };
    auto* plus = stepButton ("+");
    auto* minus = stepButton ("-");
    ASSERT_NE (plus, nullptr);
    ASSERT_NE (minus, nullptr);

    ASSERT_TRUE (main->getConsole().executeCommand ("transport.bpm 96"));
    EXPECT_DOUBLE_EQ (box.getValue(), 96.0) << "a console line";
    EXPECT_EQ (box.getTextFromValue (box.getValue()), "96.00 BPM");

    plus->triggerClick();
    // triggerClick only posts a message, so the click has not happened until the message loop has
    // run.
    pump();
    EXPECT_NEAR (engine().getBpm(), 96.01, 1e-9) << "+ steps from the tempo in force";

    // Opens a new undo step, so that the undo takes back the change to 140 alone and not the
    // earlier click from 96 to 96.01 with it.
    engine().edit->getUndoManager().beginNewTransaction();
    engine().setBpm (140.0);
    engine().edit->getUndoManager().undo();
    EXPECT_NEAR (box.getValue(), 96.01, 1e-9) << "an undo";

    engine().setBpm (1000.0);
    // The engine limits 1000 to the top of its range. The box has to show that limited value,
    // since the step down then gives 300 - 0.01 = 299.99 and not 999.99.
    EXPECT_DOUBLE_EQ (box.getValue(), engine().getBpm()) << "the engine's own range, not the typed value";
    minus->triggerClick();
    pump();
    EXPECT_NEAR (engine().getBpm(), 299.99, 1e-9);
}

TEST_F (MainWindowTest, ShuttleMovesThePlayheadEveryTick)
{
    start();
    transport().setPosition (5.0);
    main->toggleFastForward();
    EXPECT_EQ (main->getShuttleSpeed(), 2);
    main->timerCallback();
    // One tick stands for 1/30 s, so at speed 2 the playhead moves 2/30 s. The test calls the
    // timer by hand and does not run the message loop, so no other tick can add to the distance.
    EXPECT_NEAR (transport().getPosition(), 5.0 + 2.0 / 30.0, 1e-9);
    EXPECT_TRUE (probe().fastForward().lit);

    main->toggleReverseScrub();
    EXPECT_EQ (main->getShuttleSpeed(), -1) << "one shuttle replaces the other";
    // One reverse tick covers 1/30 s, about 0.033, which is more than the 0.02 s left. The
    // position stops at 0 instead of going negative, and the shuttle switches itself off.
    transport().setPosition (0.02);
    main->timerCallback();
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.0);
    EXPECT_EQ (main->getShuttleSpeed(), 0) << "reverse stops at the start";
    // The speed is 0 already, but the lamps are set by the timer, so a further tick runs before
    // the lamp is read.
    main->timerCallback();
    EXPECT_FALSE (probe().reverseScrub().lit);

    main->toggleFastForward();
    main->toggleFastForward();
    EXPECT_EQ (main->getShuttleSpeed(), 0);

    transport().setPosition (3.0);
    // 3 - 10 would be -7, so the jump ends at 0.
    main->jumpBy (-10.0);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.0);
    main->jumpBy (10.0);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 10.0);
}

TEST_F (MainWindowTest, TimerMirrorsTransportAndAiBusyState)
{
    start();
    bool busy = false;
    main->isAiBusy = [&] { return busy; };

    main->pressPlay();
    // The lamp follows the transport on the timer tick and not on the press itself, so each change
    // of state needs one tick before it can be read.
    main->timerCallback();
    EXPECT_TRUE (probe().play().lit);
    main->pressStop();
    main->timerCallback();
    EXPECT_FALSE (probe().play().lit);

    // The loop flag is set on the transport, past the button, to show that the button also follows
    // changes made elsewhere.
    transport().looping = true;
    main->timerCallback();
    EXPECT_TRUE (probe().loop().getToggleState());

    busy = true;
    main->timerCallback();
    EXPECT_TRUE (probe().stopGeneration().isEnabled());
    EXPECT_EQ (probe().stopGeneration().findColour (juce::TextButton::buttonColourId), juce::Colour (0xfff43f5e));
    EXPECT_EQ (probe().stopGeneration().findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    busy = false;
    // No tick runs after this call, so it has to put the button back to its disabled state and
    // colours by itself.
    main->stopAllGenerations();
    EXPECT_FALSE (probe().stopGeneration().isEnabled());
    EXPECT_EQ (probe().stopGeneration().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1a1d24));
    EXPECT_TRUE (logged ("STOP GENERATION: cancelled active & queued generation jobs."));
}

TEST_F (MainWindowTest, StatusBadgeCyclesWhileTheSidecarIsDownAndTurnsGreenWhenUp)
{
    start();
    // With the poller stopped, the flag set on the next line stays as the test wants it for all
    // the ticks that follow.
    probe().stopPoller();
    probe().setReady (false);
    juce::StringArray texts;
    for (int i = 0; i < 36; ++i)
    {
        main->timerCallback();
        // The text is read on ticks 12, 24 and 36, because the badge moves on once in 12 ticks.
        // The first step shows two dots, then three, then one, so the loop begins in the middle of
        // the cycle.
        if (i % 12 == 11)
            texts.add (probe().status().getText());
    }
    EXPECT_EQ (texts, juce::StringArray ({ "AI Loading..", "AI Loading...", "AI Loading." }));
    EXPECT_EQ (probe().status().findColour (juce::Label::textColourId), juce::Colour (0xffff7a18));

    probe().setReady (true);
    // The new state shows on the next badge step, so a full 12 ticks are run and not just one.
    for (int i = 0; i < 12; ++i)
        main->timerCallback();
    EXPECT_EQ (probe().status().getText(), "AI Ready");
    EXPECT_EQ (probe().status().findColour (juce::Label::textColourId), juce::Colour (0xff10b981));

    // The memory report reaches the VRAM meter on the resource tick.
    acestep::MemoryTelemetry telemetry;
    telemetry.valid = true;
    telemetry.vramUsedGb = 7.2;
    telemetry.vramTotalGb = 8.0;
    probe().setTelemetry (telemetry);
    // The meters are fed less often than the lamps, and 30 ticks are enough to include one
    // resource tick. The bar then stands at 7.2 / 8 = 0.9.
    for (int i = 0; i < 30; ++i)
        main->timerCallback();
    EXPECT_EQ (probe().meters().vramText(), "7.2/8G");
    EXPECT_NEAR (probe().meters().getVramFraction(), 0.9f, 1e-6f);
}

TEST_F (MainWindowTest, MixerMetersRunOnlyWhileTheMixerCanBeSeen)
{
    start();
    ASSERT_NE (main->getMasterStrip(), nullptr);
    // Being the selected pane is not enough: the pane is collapsed, so the mixer can't be seen and
    // its meters have no reason to run.
    EXPECT_FALSE (main->isMixerShowing());
    main->showMixerTab();
    EXPECT_TRUE (main->isMixerShowing());
    main->detachMixer ({ 600, 400 });
    EXPECT_TRUE (main->isMixerShowing()) << "a floating mixer is seen";
    main->redockMixer();
    // Re-docking leaves the pane collapsed, so the mixer is hidden again until its tab is used.
    EXPECT_FALSE (main->isMixerShowing());
}

//==============================================================================
class MainWindowWithSidecarTest : public MainWindowTest
{
protected:
    // Replaces the dead address set by the base constructor. That has to happen before start(),
    // because the window is built there and its poller begins with the address it finds.
    void startAgainst (tolvan::test::StandinSidecar& standin)
    {
        ::setenv ("TOLVAN_SIDECAR_URL", standin.baseUrl().toRawUTF8(), 1);
        start();
    }

    // The poller works in the background, so this repeats a tick and a look at the label for up to
    // 8000 ms. It compares the beginning of the text because the number of dots after "AI Loading"
    // keeps changing.
    bool badgeReads (const juce::String& prefix)
    {
        return runUntil ([&]
        {
            main->timerCallback();
            return probe().status().getText().startsWith (prefix);
        }, 8000);
    }
};

TEST_F (MainWindowWithSidecarTest, BadgeFollowsTheRealPoller)
{
    tolvan::test::StandinSidecar standin;
    ASSERT_TRUE (standin.isRunning());
    startAgainst (standin);
    EXPECT_TRUE (badgeReads ("AI Ready"));

    // An error page is no answer of a running sidecar.
    standin.configure (tolvan::test::jsonObject ({ { "faults", juce::Array<juce::var> { tolvan::test::jsonObject (
                                                                  { { "on", "/health" }, { "do", "reply" }, { "status", 500 }, { "raw", "internal error" }, { "count", 0 } }) } } }));
    EXPECT_TRUE (badgeReads ("AI Loading"));
    // Back to normal answers, so the badge has to recover without a restart of the window.
    standin.reset();
    EXPECT_TRUE (badgeReads ("AI Ready"));

    standin.stop();
    EXPECT_TRUE (badgeReads ("AI Loading"));
}

TEST_F (MainWindowWithSidecarTest, ShutdownBreaksOffAHangingHealthCheck)
{
    // A sidecar that takes the connection and never answers.
    juce::StreamingSocket listener;
    // Port 0 lets the system pick a free port, which getBoundPort then puts into the address, so
    // parallel runs do not collide.
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    ::setenv ("TOLVAN_SIDECAR_URL", ("http://127.0.0.1:" + juce::String (listener.getBoundPort())).toRawUTF8(), 1);
    start();
    // Waits until the poller has really connected. Without this the stop below might come before
    // any request was open and prove nothing.
    ASSERT_EQ (listener.waitUntilReady (true, 8000), 1);
    // The accepted socket is kept in a variable, because destroying it would close the connection
    // and end the request that is meant to hang.
    std::unique_ptr<juce::StreamingSocket> hanging (listener.waitForNextConnection());
    ASSERT_NE (hanging, nullptr);

    // The poller leaves its open request on its own: it is never killed.
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (probe().stopPoller());
    // 2000 ms is the limit given to stop, so a shorter time means the poller left early and did
    // not run into the limit.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);

    // With a floating window, teardown completes.
    main->detachAnalyzer ({ 600, 400 });
    main.reset();
}
} // namespace

namespace
{
TEST_F (MainWindowTest, SnapshotShowsToolbarTimelineMixerAndConsole)
{
    start();
    main->getConsole().executeCommand ("track.add Drums");
    main->getConsole().executeCommand ("track.add Bass");
    main->getConsole().executeCommand ("aux.add Verb");
    // Opens the pane in its split form, so the timeline and the mixer are both in the picture.
    // showMixerTab would maximize it and hide the timeline.
    main->openBottomPaneOn (MainComponent::mixer);
    // Gives the meters, lamps and badge a second's worth of ticks, so they are drawn with current
    // values.
    for (int i = 0; i < 30; ++i)
        main->timerCallback();

    // Drawn into memory at scale 1, so a pixel's position equals the layout coordinate and no
    // screen is read.
    const auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    // The menu bar ends at 24 and the buttons start at 30, so y 26 hits bare toolbar background.
    // In the same way y 63 is the row just above the content at 64, and x 2 lies in the 8 px side
    // margin.
    EXPECT_EQ (image.getPixelAt (300, 26), juce::Colour (0xff13151a)) << "toolbar band";
    EXPECT_EQ (image.getPixelAt (700, 63), juce::Colour (0xff262a35)) << "line under the toolbar";
    EXPECT_EQ (image.getPixelAt (2, 500), juce::Colour (0xff0c0d10)) << "window background at the edge";
    const auto dock = main->getMixerDock().getBounds();
    EXPECT_TRUE (dock.getY() > main->getTimeline().getBottom());
    EXPECT_TRUE (main->getConsole().getY() > dock.getBottom());

    // Where a person can look at it: TOLVAN_SCREENSHOT names the PNG to write.
    if (const auto* path = std::getenv ("TOLVAN_SCREENSHOT"))
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (path), png.getMemoryBlock()).wasOk());
    }
}

// The analyzer fills its tab; "analyzer.open" brings it up, the AI busy state halts its drawing, its
// Detach button floats it (drawing again in its own window) and Re-Dock brings it back; X closes the
// pane.
TEST_F (MainWindowTest, AnalyzerFillsItsTabAndFloatsWithItsRenderingRestarted)
{
    start();
    auto& analyzer = main->getAnalyzer();
    EXPECT_EQ (&module (Module::analyzer), &analyzer);

    EXPECT_TRUE (main->getConsole().executeCommand ("analyzer.open"));
    EXPECT_EQ (main->getBottomPane(), MainComponent::analyzer);
    EXPECT_TRUE (analyzer.isVisible());
    EXPECT_TRUE (docked (Module::analyzer));

    bool busy = true;
    main->isAiBusy = [&busy] { return busy; };
    // The test calls no tick itself: runUntil runs the message loop, and the window's own timer
    // has to carry the busy state to the analyzer.
    ASSERT_TRUE (runUntil ([&] { return analyzer.isAiGenerationActive(); }));
    EXPECT_TRUE (analyzer.isHalted());
    busy = false;
    ASSERT_TRUE (runUntil ([&] { return ! analyzer.isAiGenerationActive(); }));

    analyzer.detachButton.onClick();
    ASSERT_TRUE (main->isFloating (Module::analyzer));
    EXPECT_TRUE (analyzer.isDetached());
    EXPECT_EQ (analyzer.detachButton.getButtonText(), "Re-Dock");
    // Moving to another window gives the component a new native parent, so its GL context has to
    // attach again there. That takes some passes of the message loop.
    EXPECT_TRUE (runUntil ([&] { return analyzer.isGlAttached() && analyzer.isTicking(); })) << "draws in its own window";

    // The same button now re-docks. Detaching was complete on return, but this is waited for,
    // since the button sits in the very window that has to close.
    analyzer.detachButton.onClick();
    ASSERT_TRUE (runUntil ([&] { return ! main->isFloating (Module::analyzer); }));
    EXPECT_FALSE (analyzer.isDetached());
    EXPECT_EQ (analyzer.detachButton.getButtonText(), "Detach");
    EXPECT_TRUE (docked (Module::analyzer));
    EXPECT_EQ (main->getBottomPane(), MainComponent::analyzer);

    analyzer.closeButton.onClick();
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_FALSE (analyzer.isVisible());
    // Closing the pane must also release the GL context, so a hidden analyzer does not keep
    // rendering.
    EXPECT_FALSE (analyzer.isGlAttached());
}
} // namespace

//==============================================================================
// Menus, keys and loop options.
namespace
{
class MainMenuTest : public MainWindowTest
{
protected:
    // Builds the menu anew on each call, so the entries show the project's state at that moment.
    // Entries fetched before a change do not follow it.
    std::vector<MenuEntry> menu (int index) { return flatten (main->getMenuForIndex (index, {})); }

    // A clip of a one-second 220 Hz tone, placed on the track.
    audio_engine::WaveAudioClip* addAudioClip (audio_engine::AudioTrack& track, double start, double length)
    {
        // The counter gives each clip a file of its own, so a later clip in the same test does not
        // overwrite the audio of an earlier one.
        const auto file = temp.file ("tone" + juce::String (++clipCount) + ".wav");
        // 48000 samples at 48 kHz are exactly one second, which is the length the tests pass for
        // their clips.
        juce::AudioBuffer<float> buffer (1, 48000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));
        juce::MemoryBlock bytes;
        {
            // The writer takes ownership of the stream made here. The inner scope matters:
            // destroying the writer completes the WAV header and flushes the data, and only then
            // does bytes hold a whole file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 1, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        EXPECT_TRUE (tolvan::writeFileSafely (file, bytes).wasOk());
        // The clip belongs to the track, and the raw pointer returned is for looking at it. It can
        // be null, so callers assert on it first.
        return audio_engine::insertWaveClip (track, "Tone", file, { { start, start + length }, 0.0 }).get();
    }

    int clipCount = 0;
};

TEST_F (MainMenuTest, TopLevelMenusAndTheirFixedItems)
{
    start();
    EXPECT_EQ (main->getMenuBarNames(), juce::StringArray ({ "File", "Edit", "View", "Preferences", "Help" }));
    // The bar has five menus with the indices 0 to 4, so 5 is the first index outside and has to
    // give an empty menu, not an error.
    EXPECT_TRUE (menu (5).empty());

    struct Expected
    {
        int menuIndex, id;
        const char* text;
    };
    // The ids are a contract between the menu and menuItemSelected, which the dispatch tests call
    // with the same numbers. The sample rate items use the rate itself as their id, such as 44100.
    for (const auto& e : { Expected { 0, 101, "New Project (Ctrl+N)" }, Expected { 0, 102, "Open Project... (Ctrl+O)" },
                           Expected { 0, 103, "Save Project (Ctrl+S)" }, Expected { 0, 104, "Save Project As... (Ctrl+Shift+S)" },
                           Expected { 0, 120, "Save Project as Default Template" }, Expected { 0, 121, "Save Project as Named Template..." },
                           Expected { 0, 122, "Reset Default Template to Factory" }, Expected { 0, 105, "Export Master..." },
                           Expected { 0, 107, "Exit" }, Expected { 1, 211, "Undo (Ctrl+Z)" }, Expected { 1, 212, "Redo (Ctrl+Shift+Z)" },
                           Expected { 1, 201, "Cut Clip (Ctrl+X)" }, Expected { 1, 203, "Paste Clip at Playhead (Ctrl+V)" },
                           Expected { 1, 213, "Split Clip at Selection Head... (Ctrl+E)" }, Expected { 1, 206, "Render Selected Track in Place" },
                           Expected { 1, 209, "Add Aux Return Bus" }, Expected { 2, 300, "Arrangement View (100%)" },
                           Expected { 2, 310, "GPU Analyzer (Ctrl+Shift+A)" }, Expected { 2, 308, "Re-Dock All Floating Windows" },
                           Expected { 2, 309, "Allow Multiple Plugin Windows (Ctrl+Shift+P)" }, Expected { 2, 307, "Zoom Out Timeline (-)" },
                           Expected { 3, 401, "Audio / MIDI Device Settings..." }, Expected { 3, 44100, "44.1 kHz" },
                           Expected { 3, 192000, "192 kHz" }, Expected { 3, 405, "Log GPU VRAM / Host RAM Telemetry" },
                           Expected { 4, 505, "Tolvan Website (tolvan.audio)" }, Expected { 4, 506, "Tolvan Support Discord" },
                           Expected { 4, 501, "About Tolvan..." }, Expected { 4, 502, "Third-Party Licenses & Notices..." } })
    {
        const auto entries = menu (e.menuIndex);
        const auto* entry = find (entries, e.id);
        ASSERT_NE (entry, nullptr) << e.id;
        EXPECT_EQ (entry->text, e.text) << e.id;
    }

    // File menu order, the Templates submenu flattened where it stands.
    juce::Array<int> fileIds;
    for (const auto& e : menu (0))
        fileIds.add (e.id);
    // No template has been saved yet, so there are no ids from 1100 or 1200 in the list. Comparing
    // the whole array also catches an extra or repeated item.
    EXPECT_EQ (fileIds, juce::Array<int> ({ 101, 102, 103, 104, 120, 121, 122, 105, 107 }));
    juce::Array<int> editIds;
    for (const auto& e : menu (1))
        editIds.add (e.id);
    EXPECT_EQ (editIds, juce::Array<int> ({ 211, 212, 201, 202, 203, 204, 205, 213, 214, 206, 207, 210, 208, 209 }));
    juce::Array<int> viewIds;
    for (const auto& e : menu (2))
        viewIds.add (e.id);
    EXPECT_EQ (viewIds, juce::Array<int> ({ 300, 301, 304, 310, 311, 305, 308, 309, 306, 307 }));
}

TEST_F (MainMenuTest, EnabledAndTickedFollowTheProjectState)
{
    start();
    // getTracksOfType returns an array of its own, so tracks can be deleted from the edit while
    // the loop walks over it.
    for (auto* track : audio_engine::getTracksOfType<audio_engine::AudioTrack> (*engine().edit, true))
        engine().edit->deleteTrack (track);
    // The tracks were deleted on the edit directly, so the window has to be told to drop the
    // strips that showed them.
    main->rebuildMixerStrips();
    // Nodes, clips and tracks can each be selected separately. All are cleared, so that the Delete
    // item has nothing left to act on.
    main->getNodeGraphEditor().selectedNodeId = -1;
    main->getNodeGraphEditor().selectedNodeIds.clear();
    main->getTimeline().clearSelection();
    main->getTimeline().selectedTrackIds.clear();

    // Empty project, nothing selected, nothing floating.
    {
        const auto edit = menu (1);
        EXPECT_FALSE (find (edit, 206)->enabled) << "no track to render";
        EXPECT_FALSE (find (edit, 203)->enabled) << "no track to paste on";
        EXPECT_FALSE (find (edit, 201)->enabled);
        EXPECT_EQ (find (edit, 205)->text, "Delete Selected (Del)");
        EXPECT_FALSE (find (edit, 205)->enabled);
        const auto view = menu (2);
        EXPECT_TRUE (find (view, 300)->ticked);
        EXPECT_FALSE (find (view, 301)->ticked);
        EXPECT_TRUE (find (view, 305)->ticked);
        EXPECT_FALSE (find (view, 308)->enabled);
        EXPECT_TRUE (find (view, 311)->enabled);
        EXPECT_FALSE (find (menu (0), 122)->enabled) << "no default template yet";
        int ticked = 0;
        for (const auto& e : menu (3))
            ticked += e.ticked ? 1 : 0;
        // The audio device decides the rate, so the expected number of ticks is worked out from
        // the rate in force: one for 44100 or 48000, none otherwise.
        EXPECT_EQ (ticked, juce::roundToInt (engine().getSampleRate()) == 44100 || juce::roundToInt (engine().getSampleRate()) == 48000 ? 1 : 0);
    }

    // Tracks, a selected audio clip in the clipboard, a MIDI track selected, the analyzer floating.
    auto* audio = engine().addTrack ("Audio", nullptr, DawEngine::audio);
    auto* midi = engine().addTrack ("Keys", nullptr, DawEngine::midi);
    main->rebuildMixerStrips();
    auto* clip = addAudioClip (*audio, 0.0, 1.0);
    ASSERT_NE (clip, nullptr);
    main->getTimeline().selectClip (clip->itemID);
    // Copies through the menu's own dispatch, so the clipboard is filled the way a user would fill
    // it.
    main->menuItemSelected (MainComponent::copyClip, 1);
    const auto tracks = audio_engine::getTracksOfType<audio_engine::AudioTrack> (*engine().edit, true);
    // The index counts within this list of audio tracks, so it is looked up in the same list and
    // not taken from the order in which the tracks were added.
    main->getTimeline().selectedTrackIndex = tracks.indexOf (midi);
    main->detachAnalyzer ({ 600, 400 });
    main->showMixerTab();
    {
        const auto edit = menu (1);
        EXPECT_TRUE (find (edit, 201)->enabled);
        EXPECT_TRUE (find (edit, 213)->enabled) << "an audio clip can be split";
        EXPECT_FALSE (find (edit, 203)->enabled) << "an audio clip does not paste on a MIDI track";
        EXPECT_TRUE (find (edit, 206)->enabled);
        EXPECT_EQ (find (edit, 205)->text, "Delete Clip (Del)");
        EXPECT_TRUE (find (edit, 205)->enabled);
        const auto view = menu (2);
        EXPECT_TRUE (find (view, 301)->ticked);
        EXPECT_FALSE (find (view, 300)->ticked);
        EXPECT_TRUE (find (view, 310)->ticked) << "the floating analyzer";
        EXPECT_FALSE (find (view, 311)->enabled);
        EXPECT_TRUE (find (view, 308)->enabled);
    }
    main->getTimeline().selectedTrackIndex = tracks.indexOf (audio);
    EXPECT_TRUE (find (menu (1), 203)->enabled);
    main->getTimeline().selectedTrackIndex = -1;
    // With index -1 the paste target is the first track in the list. The expected value is
    // computed, because a new track's place in the list is the engine's choice.
    EXPECT_EQ (find (menu (1), 203)->enabled, tracks.getFirst() == audio) << "no selection means the first audio track";

    // Templates listed for loading and deleting.
    EXPECT_TRUE (engine().saveAsTemplate ("Band"));
    EXPECT_TRUE (engine().saveAsDefaultTemplate());
    const auto file = menu (0);
    EXPECT_TRUE (find (file, 122)->enabled);
    // Templates are numbered by their place in the list: 1100 plus the index loads one and 1200
    // plus the index deletes it.
    ASSERT_NE (find (file, 1100), nullptr);
    EXPECT_EQ (find (file, 1100)->text, "Load: Band");
    EXPECT_EQ (find (file, 1200)->text, "Band");
}

TEST_F (MainMenuTest, DispatchActsOnTheEdit)
{
    start();
    juce::StringArray opened;
    // Collects the addresses instead of opening a browser. The project hooks below do the same for
    // the dialogs, which would otherwise wait for a user.
    main->openWebAddress = [&] (const juce::String& address) { opened.add (address); };
    juce::StringArray commands;
    auto& hooks = main->projectCommands;
    hooks.showCreateNewProjectDialog = [&] (bool skip) { commands.add (skip ? "new:skip" : "new"); };
    hooks.doOpenProject = [&] { commands.add ("open"); };
    hooks.saveProject = [&] { commands.add ("save"); };
    hooks.doSaveProjectAs = [&] { commands.add ("saveAs"); };
    hooks.showExportMasterDialog = [&] { commands.add ("export"); };
    hooks.showSaveNamedTemplateDialog = [&] { commands.add ("template"); };
    hooks.showPreferencesDialog = [&] { commands.add ("preferences"); };
    hooks.showAboutDialog = [&] { commands.add ("about"); };
    hooks.showLicensesDialog = [&] { commands.add ("licenses"); };
    // The ids stand in the same order as the words in the expected string, so a command that
    // reached the wrong hook shows as a changed word.
    for (int id : { 101, 102, 103, 104, 105, 121, 403, 501, 502 })
        main->menuItemSelected (id, 0);
    EXPECT_EQ (commands.joinIntoString (","), "new,open,save,saveAs,export,template,preferences,about,licenses");

    // Asks the engine for each track's kind, because audio and MIDI tracks share one C++ type and
    // can't be told apart by a cast.
    const auto countTracks = [this] (int kind)
    {
        int n = 0;
        for (auto* t : audio_engine::getTracksOfType<audio_engine::AudioTrack> (*engine().edit, true))
            n += engine().getTrackInfo (t->itemID).kind == kind ? 1 : 0;
        return n;
    };
    const auto audioBefore = countTracks (DawEngine::audio), midiBefore = countTracks (DawEngine::midi);
    const auto auxBefore = engine().getAuxTracks().size();
    main->menuItemSelected (207, 1);
    main->menuItemSelected (210, 1);
    main->menuItemSelected (209, 1);
    main->menuItemSelected (208, 1);
    EXPECT_EQ (countTracks (DawEngine::audio), audioBefore + 1);
    EXPECT_EQ (countTracks (DawEngine::midi), midiBefore + 1);
    EXPECT_EQ (engine().getAuxTracks().size(), auxBefore + 1);
    // The counts above look at the edit; this one checks that the window rebuilt its strips to
    // match, without a call from the test.
    EXPECT_EQ (main->getMainMixerContent().strips.size(), engine().getMainMixerTracks().size()) << "the strips follow";

    // Undo and redo, through the menu: the strips follow the edit each way.
    const auto mainStrips = main->getMainMixerContent().strips.size();
    // Only the direction is tested, since the number of strips one undo step removes depends on
    // what the last command changed. The redo has to reach the earlier count exactly.
    main->menuItemSelected (211, 1);
    EXPECT_LT (main->getMainMixerContent().strips.size(), mainStrips);
    EXPECT_EQ (main->getMainMixerContent().strips.size(), engine().getMainMixerTracks().size());
    main->menuItemSelected (212, 1);
    EXPECT_EQ (main->getMainMixerContent().strips.size(), mainStrips);

    // Clip clipboard: copy, paste at the playhead, duplicate, cut.
    auto* track = engine().addTrack ("Paste Target", nullptr, DawEngine::audio);
    main->getTimeline().selectedTrackIndex = audio_engine::getTracksOfType<audio_engine::AudioTrack> (*engine().edit, true).indexOf (track);
    auto* clip = addAudioClip (*track, 0.0, 1.0);
    ASSERT_NE (clip, nullptr);
    main->getTimeline().selectClip (clip->itemID);
    main->menuItemSelected (202, 1);
    transport().setPosition (4.0);
    main->menuItemSelected (203, 1);
    // Pasting also selects the new clip, so the selection leads to it. The comparison with clip
    // makes sure it is not just the clip that was copied.
    auto* pasted = engine().findClipById (main->getTimeline().selectedClipId);
    ASSERT_NE (pasted, nullptr);
    EXPECT_NE (pasted, clip);
    EXPECT_NEAR (pasted->getPosition().getStart(), 4.0, 1e-6);
    main->menuItemSelected (204, 1);
    // The source, the pasted clip and the duplicate make three. Cutting then removes the selected
    // one, leaving two, and clears the selection, which would otherwise hold the id of a deleted
    // clip.
    EXPECT_EQ (track->getClips().size(), 3);
    main->menuItemSelected (201, 1);
    EXPECT_EQ (track->getClips().size(), 2);
    EXPECT_FALSE (main->getTimeline().selectedClipId.isValid());

    // View items.
    const auto zoom = main->getTimeline().pixelsPerSecond;
    main->menuItemSelected (306, 2);
    EXPECT_DOUBLE_EQ (main->getTimeline().pixelsPerSecond, zoom * 1.25);
    main->menuItemSelected (307, 2);
    // Zooming out undoes the factor of 1.25, and rounding can leave a tiny difference, hence a
    // tolerance here but an exact comparison above.
    EXPECT_NEAR (main->getTimeline().pixelsPerSecond, zoom, 1e-9);
    const bool multiple = engine().allowMultiplePluginWindows;
    main->menuItemSelected (309, 2);
    EXPECT_NE (engine().allowMultiplePluginWindows, multiple);
    main->menuItemSelected (305, 2);
    EXPECT_FALSE (main->getConsole().isVisible());
    main->menuItemSelected (305, 2);
    EXPECT_TRUE (main->getConsole().isVisible());
    main->menuItemSelected (311, 2);
    ASSERT_TRUE (main->isFloating (Module::analyzer));
    const auto centre = main->screenCentre();
    // The menu has no mouse position to offer, so the window is centred on the screen: its left
    // edge is half of 1020 px to the left of the centre.
    EXPECT_EQ (main->getModuleWindow (Module::analyzer)->getX(), centre.x - 1020 / 2);
    main->detachConsole ({ 500, 500 });
    main->menuItemSelected (305, 2);
    EXPECT_FALSE (main->isFloating (Module::console)) << "Command Console re-docks a floating console";
    // Re-docking everything shows the analyzer in the pane again, and the next item, which toggles
    // it, depends on that and closes it.
    main->menuItemSelected (308, 2);
    EXPECT_FALSE (main->isFloating (Module::analyzer));
    main->menuItemSelected (310, 2);
    EXPECT_TRUE (main->isBottomCollapsed()) << "the re-docked analyzer was shown; the item closes it";
    main->menuItemSelected (301, 2);
    // The item clicks the tab with a posted message, so the state is waited for. The next item
    // must not run before this one has taken effect, or the two clicks would mix.
    ASSERT_TRUE (runUntil ([&] { return main->isBottomMaximized(); })) << "the Mixer tab is clicked asynchronously";
    main->menuItemSelected (300, 2);
    ASSERT_TRUE (runUntil ([&] { return main->isBottomCollapsed(); }));
    main->menuItemSelected (304, 2);
    ASSERT_TRUE (runUntil ([&] { return main->getBottomPane() == MainComponent::nodeGraph && ! main->isBottomCollapsed(); }));

    // Preferences and Help.
    const auto entriesBefore = ActivityLog::getInstance().getEntries().size();
    main->menuItemSelected (405, 3);
    EXPECT_GT (ActivityLog::getInstance().getEntries().size(), entriesBefore) << "mem.status reports through the log";
    main->menuItemSelected (505, 4);
    main->menuItemSelected (506, 4);
    EXPECT_EQ (opened, juce::StringArray ({ MainComponent::websiteAddress, MainComponent::discordAddress }));
    // No item has this id. The call has to return without doing anything.
    main->menuItemSelected (9999, 0);
}

TEST_F (MainMenuTest, TemplatesLoadOnlyAfterTheUnsavedChangesQuestion)
{
    start();
    engine().addTrack ("Template Track", nullptr, DawEngine::audio);
    ASSERT_TRUE (engine().saveAsTemplate ("Band"));
    // Added after the template was saved, so the project now differs from it, and the name shows
    // later whether the edit was replaced.
    engine().addTrack ("Unsaved Work", nullptr, DawEngine::audio);
    ASSERT_TRUE (engine().hasUnsavedChanges());

    // The reply is stored and called later, as with a real dialog that answers after the menu
    // handler has returned. Until then the load is on hold.
    std::function<void (tolvan::prompts::UnsavedChoice)> answer;
    int asked = 0;
    main->getProjectCommandHandler().askAboutUnsavedChanges = [&] (const juce::String&, std::function<void (tolvan::prompts::UnsavedChoice)> reply)
    {
        ++asked;
        answer = std::move (reply);
    };
    // Reads the tracks from the current edit on each call, because loading the template puts
    // another edit in place.
    const auto names = [this]
    {
        juce::StringArray n;
        for (auto* t : audio_engine::getTracksOfType<audio_engine::AudioTrack> (*engine().edit, true))
            n.add (t->getName());
        return n;
    };

    main->menuItemSelected (1100, 0);
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (names().contains ("Unsaved Work")) << "nothing replaced before the answer";
    answer (tolvan::prompts::UnsavedChoice::cancel);
    EXPECT_TRUE (names().contains ("Unsaved Work"));

    main->menuItemSelected (1100, 0);
    answer (tolvan::prompts::UnsavedChoice::dontSave);
    EXPECT_FALSE (names().contains ("Unsaved Work"));
    EXPECT_TRUE (names().contains ("Template Track"));
    // The strips must belong to the new edit. One left from the old edit would refer to a track
    // that is gone.
    EXPECT_EQ (main->getMainMixerContent().strips.size(), engine().getMainMixerTracks().size());
    EXPECT_NE (main->getMasterStrip(), nullptr);

    // An index outside the list does nothing; deleting goes by the listed name.
    main->menuItemSelected (1105, 0);
    // Index 0 is "Band", the only template. The call before it used index 5, beyond the list, and
    // had to leave it in place.
    main->menuItemSelected (1200, 0);
    EXPECT_TRUE (engine().getTemplateNames().isEmpty());
}

TEST_F (MainMenuTest, KeysFollowTheTableAndLeaveTextFieldsAlone)
{
    start();
    juce::StringArray commands;
    main->projectCommands.saveProject = [&] { commands.add ("save"); };
    main->projectCommands.doSaveProjectAs = [&] { commands.add ("saveAs"); };
    main->projectCommands.doOpenProject = [&] { commands.add ("open"); };
    main->projectCommands.showCreateNewProjectDialog = [&] (bool) { commands.add ("new"); };
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    // Passes the typed character separately from the key code, because some keys are matched by
    // what they type, such as "+", which is the "=" key with Shift here.
    const auto press = [this] (int code, int mods = 0, juce::juce_wchar typed = 0)
    { return main->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), typed)); };

    // Focus in a text field: the first six keys still act, the rest are left to the field.
    main->addToDesktop (0);
    main->setVisible (true);
    // The input field has no accessor, so it is found by position as the last child but one. A
    // child added to the end of the console would make this cast fail.
    auto& input = *dynamic_cast<juce::TextEditor*> (main->getConsole().getChildComponent (main->getConsole().getNumChildComponents() - 2));
    input.grabKeyboardFocus();
    // Focus can't be forced on a shared display. If the field did not get it, this part is skipped
    // instead of failing for a reason outside the program.
    if (juce::Component::getCurrentlyFocusedComponent() == &input)
    {
        EXPECT_TRUE (press ('s', ctrl));
        EXPECT_TRUE (press ('s', ctrl | shift));
        EXPECT_TRUE (press ('o', ctrl));
        EXPECT_TRUE (press ('n', ctrl));
        // false tells JUCE that the key was not used, so the field gets to type the space.
        // Starting playback here would make it impossible to write a command with spaces.
        EXPECT_FALSE (press (juce::KeyPress::spaceKey, 0, ' '));
        EXPECT_FALSE (transport().isPlaying());
        EXPECT_EQ (commands.joinIntoString (","), "save,saveAs,open,new");
    }
    // Another program's window may have taken the shared display's focus meanwhile; grabbing then does
    // nothing, so the field lets go of the focus first.
    input.giveAwayKeyboardFocus();
    main->grabKeyboardFocus();
    commands.clear();

    EXPECT_TRUE (press (juce::KeyPress::spaceKey, 0, ' '));
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_TRUE (press (juce::KeyPress::spaceKey, 0, ' '));
    EXPECT_FALSE (transport().isPlaying());

    const bool multiple = engine().allowMultiplePluginWindows;
    EXPECT_TRUE (press ('p', ctrl | shift));
    EXPECT_NE (engine().allowMultiplePluginWindows, multiple);
    EXPECT_TRUE (press ('a', ctrl | shift));
    EXPECT_EQ (main->getBottomPane(), MainComponent::analyzer);
    EXPECT_FALSE (main->isBottomCollapsed());

    // Tab flips between the full-height arrangement and the full mixer.
    main->showArrangementTab();
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    // The key goes through the tab's posted click, so the second Tab has to wait until the first
    // has taken effect.
    ASSERT_TRUE (runUntil ([&] { return main->isBottomMaximized(); }));
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    ASSERT_TRUE (runUntil ([&] { return main->isBottomCollapsed(); }));

    // "0" mutes the selected track; without one it only repaints.
    auto* track = engine().addTrack ("Drums", nullptr, DawEngine::audio);
    // The track was added through the engine, so the timeline is told to refresh before the test
    // selects the track by its index.
    main->getTimeline().tracksChanged();
    const auto tracks = audio_engine::getTracksOfType<audio_engine::AudioTrack> (*engine().edit, true);
    main->getTimeline().selectedTrackIndex = tracks.indexOf (track);
    EXPECT_TRUE (press ('0', 0, '0'));
    EXPECT_TRUE (track->isMuted (false));
    EXPECT_TRUE (press ('0', 0, '0'));
    EXPECT_FALSE (track->isMuted (false));
    main->getTimeline().selectedTrackIndex = -1;
    EXPECT_TRUE (press ('0', 0, '0'));
    EXPECT_FALSE (press ('0', shift, ')'));

    // Ctrl+L toggles the loop: a short selection falls back to the repaired range.
    transport().setLoopRange ({ 0.0, 0.0 });
    // Start and end are equal, so there is no usable selection, and the stored range of 0 to 0 has
    // no length either. The fallback is 16 beats, which last 16 * 60 / bpm = 960 / bpm seconds.
    main->getTimeline().selectionStartBeats = main->getTimeline().selectionEndBeats = 2.0;
    EXPECT_TRUE (press ('l', ctrl));
    EXPECT_TRUE (transport().looping.get());
    EXPECT_NEAR (transport().getLoopRange().getEnd(), 960.0 / engine().getBpm(), 1e-6);
    EXPECT_TRUE (probe().loop().getToggleState());
    EXPECT_TRUE (press ('l', ctrl));
    EXPECT_FALSE (transport().looping.get());

    // Undo and redo keys; zoom by typed character.
    const auto names = engine().getMainMixerTracks().size();
    EXPECT_TRUE (press ('z', ctrl));
    // Undo takes one main mixer track away, and Ctrl+Y then acts as a second redo key beside
    // Ctrl+Shift+Z.
    EXPECT_EQ (engine().getMainMixerTracks().size(), names - 1);
    EXPECT_TRUE (press ('y', ctrl));
    EXPECT_EQ (engine().getMainMixerTracks().size(), names);
    const auto zoom = main->getTimeline().pixelsPerSecond;
    EXPECT_TRUE (press ('=', shift, '+'));
    EXPECT_DOUBLE_EQ (main->getTimeline().pixelsPerSecond, zoom * 1.25);
    EXPECT_TRUE (press ('-', 0, '-'));
    EXPECT_FALSE (press ('r', ctrl, 'r')) << "Ctrl+R is no record key";
    EXPECT_FALSE (press ('q', 0, 'q'));
    EXPECT_FALSE (press (juce::KeyPress::deleteKey)) << "nothing selected to delete";
    main->removeFromDesktop();
}

TEST_F (MainMenuTest, DeleteFollowsTheFocusedPane)
{
    start();
    // A bare component plays the piano roll. All that the Delete key can learn about it comes
    // through the two hooks, so the counters show exactly when it was asked.
    juce::Component pianoRoll;
    pianoRoll.setWantsKeyboardFocus (true);
    int notes = 2, deletedNotes = 0;
    MainComponent::ModuleHooks hooks;
    hooks.hasSelection = [&] { return notes > 0; };
    hooks.deleteSelection = [&] { ++deletedNotes; notes = 0; };
    main->installModule (Module::pianoRoll, pianoRoll, hooks);

    // The piano roll is neither focused nor shown: the timeline's (empty) selection comes first, then nothing.
    EXPECT_FALSE (main->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (deletedNotes, 0);
    const auto entries = flatten (main->getMenuForIndex (1, {}));
    // The menu text follows the module's selection even while the pane is closed, whereas the key
    // above left the notes alone because the piano roll was not shown.
    EXPECT_EQ (find (entries, 205)->text, "Delete Selected Notes (Del)");

    main->showPianoRollForClip (nullptr);
    // Backspace works as Delete does. The hook sets notes to 0, so the counter would show a second
    // deletion if one key press reached it twice.
    EXPECT_TRUE (main->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (deletedNotes, 1);
    EXPECT_FALSE (main->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
}

TEST_F (MainMenuTest, LoopOptionsSetTheRangeFromTheAnchor)
{
    start();
    EXPECT_EQ (flatten (main->buildLoopOptionsMenu()).front().text, "Enable Loop");
    engine().setBpm (120.0);

    struct Case
    {
        int id;
        bool headSet;
        double head, position, start, end;
    };
    // At 120 BPM a beat lasts 0.5 s, so item 5 spans 16 beats (3 + 8 = 11), item 3 spans 4 beats
    // and item 7 spans 64. The anchor is the selection head if it is set, otherwise the playhead.
    // Items 8 and 9 begin at 0 in spite of the playhead at 5 or the head at 4.
    for (const auto& c : { Case { 5, false, 0.0, 3.0, 3.0, 11.0 }, Case { 5, true, 10.0, 3.0, 10.0, 18.0 }, Case { 3, false, 0.0, 1.0, 1.0, 3.0 },
                           Case { 7, false, 0.0, 0.0, 0.0, 32.0 }, Case { 8, false, 0.0, 5.0, 0.0, 8.0 }, Case { 9, true, 4.0, 5.0, 0.0, 8.0 } })
    {
        engine().selectionHeadSet = c.headSet;
        engine().selectionHead = c.head;
        // Switched off before each case, so the check below proves that the item itself turned the
        // loop on.
        transport().looping = false;
        transport().setPosition (c.position);
        main->handleLoopOptionsResult (c.id);
        EXPECT_DOUBLE_EQ (transport().getLoopRange().getStart(), c.start) << c.id;
        EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), c.end) << c.id;
        EXPECT_TRUE (transport().looping.get());
        EXPECT_TRUE (probe().loop().getToggleState());
    }
    EXPECT_EQ (flatten (main->buildLoopOptionsMenu()).front().text, "Disable Loop");

    // A selection shorter than 0.05 s changes nothing, but the button is re-synchronised.
    transport().setLoopRange ({ 1.0, 2.0 });
    transport().looping = false;
    // Puts the button out of step with the transport on purpose. No notification is sent, since
    // that could run the button's handler and change the loop.
    probe().loop().setToggleState (true, juce::dontSendNotification);
    main->getTimeline().selectionStartBeats = main->getTimeline().selectionEndBeats = 1.0;
    // Start and end of the selection are both at beat 1, so its length is 0. The range of 1 to 2
    // has to survive, and only the button goes back to the transport's state.
    main->handleLoopOptionsResult (2);
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getStart(), 1.0);
    EXPECT_FALSE (transport().looping.get());
    EXPECT_FALSE (probe().loop().getToggleState());

    // Enable on a zero-length range first widens it to 16 beats.
    transport().setLoopRange ({ 0.0, 0.0 });
    main->handleLoopOptionsResult (1);
    EXPECT_TRUE (transport().looping.get());
    // 16 beats at 120 BPM last 8 s. A loop without length would otherwise be switched on with
    // nothing to repeat.
    EXPECT_DOUBLE_EQ (transport().getLoopRange().getEnd(), 8.0);

    // The full project reaches the last clip's end.
    auto* track = engine().addTrack ("Long", nullptr, DawEngine::audio);
    auto* clip = addAudioClip (*track, 10.0, 1.0);
    ASSERT_NE (clip, nullptr);
    // Without clips this item gave 0 to 8. The clip now lasts from 10 to 11 s, so the end has to
    // move out to 11.
    main->handleLoopOptionsResult (8);
    EXPECT_NEAR (transport().getLoopRange().getEnd(), clip->getPosition().getEnd(), 1e-9);
}
} // namespace

namespace
{
// Looks at the components that JUCE has on the desktop and counts those that are plugin windows,
// so it also finds one that its owner has lost track of.
int pluginWindowsOnDesktop()
{
    int count = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        count += dynamic_cast<PluginEditorWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    return count;
}

TEST_F (MainWindowTest, PluginWindowsCloseBeforeTheEditTheyShowGoes)
{
    start();
    // The ASSERT lines leave only this lambda and not the test. The exact count of 1 also shows
    // that no window was left over from the round before.
    const auto openReverb = [this]
    {
        auto* track = engine().addTrack ("FX", nullptr, DawEngine::audio);
        engine().setAllowMultiplePluginWindows (true);
        auto* reverb = engine().insertStockPlugin (&track->getPluginList(), "Stock Reverb", -1);
        ASSERT_NE (reverb, nullptr);
        engine().openPluginWindow (*reverb);
        ASSERT_EQ (pluginWindowsOnDesktop(), 1);
    };

    openReverb();
    // The callback swaps the edit and returns true for success. replaceProject has to close the
    // plugin windows before calling it, because they show plugins that belong to the edit about to
    // go.
    main->replaceProject ([this] { engine().newProject (true); return true; });
    EXPECT_EQ (pluginWindowsOnDesktop(), 0) << "closed before the old edit went";
    EXPECT_NE (main->getMasterStrip(), nullptr);

    openReverb();
    // A floating mixer is added to the open plugin window, so the teardown has to deal with both
    // kinds of window before the engine and its edit go.
    main->detachMixer ({ 600, 400 });
    main.reset();
    EXPECT_EQ (pluginWindowsOnDesktop(), 0);
}
} // namespace
