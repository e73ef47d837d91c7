// The main window on a real edit: panes and tabs, detachable windows, the transport bar, the timer's
// lamps and badge, the menu model with its dispatch, the keys and the loop options.
#include "app/MainComponent.h"
#include "platform/SafeFileWrite.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

// Reaches the controls the window keeps to itself.
struct MainComponentProbe
{
    MainComponent& m;
    acestep_ui::TransportIconButton& play() { return m.playButton; }
    acestep_ui::TransportIconButton& record() { return m.recordButton; }
    acestep_ui::TransportIconButton& reverseScrub() { return m.reverseScrubButton; }
    acestep_ui::TransportIconButton& fastForward() { return m.fastForwardButton; }
    acestep_ui::TransportIconButton& loop() { return m.loopButton; }
    juce::Slider& tempo() { return m.tempoSlider; }
    juce::Label& status() { return m.aiStatusLabel; }
    juce::TextButton& stopGeneration() { return m.stopGenerationButton; }
    acestep_ui::NavIconButton& tab (int i)
    {
        acestep_ui::NavIconButton* tabs[] = { &m.arrangementTab, &m.mixerTab, &m.nodeGraphTab, &m.analyzerTab };
        return *tabs[i];
    }
    juce::MenuBarComponent& menuBar() { return m.menuBar; }
    SystemResourceMetersComponent& meters() { return m.resourceMeters; }
    void setReady (bool ready) { m.aiEngineReady = ready; }
    void setTelemetry (const acestep::MemoryTelemetry& t)
    {
        const std::lock_guard<std::mutex> guard (m.telemetryMutex);
        m.latestTelemetry = t;
    }
    void stopPoller() { m.healthPoller.stop (2000); }
};

namespace
{
using Module = MainComponent::Module;

const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

// A program installs JUCE's X error handlers; a test binary is no standalone app and keeps Xlib's
// default one, which ends the process on the first harmless error a new window's setup causes on a
// bare X server (no window manager has created the atoms it names). The tests take errors as JUCE does.
void tolerateXErrors()
{
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
        return true;
    }();
    juce::ignoreUnused (installed);
}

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
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return entries;
}

const MenuEntry* find (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

class MainWindowTest : public tolvan::test::IsolatedHomeTest
{
protected:
    MainWindowTest()
    {
        // Nothing listens on the discard port: the sidecar is down unless a test starts a stand-in.
        ::setenv ("TOLVAN_SIDECAR_URL", "http://127.0.0.1:9", 1);
        ActivityLog::getInstance().clear();
    }

    ~MainWindowTest() override
    {
        main.reset();
        ::unsetenv ("TOLVAN_SIDECAR_URL");
        pump (10);
    }

    MainComponent& start()
    {
        tolerateXErrors();
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setBounds (0, 0, 1560, 960);
        return *main;
    }

    MainComponentProbe probe() { return { *main }; }
    DawEngine& engine() { return main->getEngine(); }
    audio_engine::TransportControl& transport() { return engine().edit->getTransport(); }
    juce::Component& module (Module m) { return main->getModuleComponent (m); }
    bool docked (Module m) { return module (m).getParentComponent() == main.get() && ! main->isFloating (m); }

    static bool logged (const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.message == message)
                return true;
        return false;
    }

    std::unique_ptr<MainComponent> main;
};

//==============================================================================
TEST_F (MainWindowTest, OpensOnTheFullHeightArrangementWithTheMixerSelected)
{
    start();
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);
    EXPECT_TRUE (main->getTimeline().isVisible());
    EXPECT_FALSE (main->getMixerDock().isVisible());
    for (auto m : { Module::pianoRoll, Module::audioEditor, Module::nodeGraph, Module::analyzer })
        EXPECT_FALSE (module (m).isVisible());
    EXPECT_TRUE (main->getConsole().isVisible());
    EXPECT_TRUE (probe().tab (0).getToggleState());
    EXPECT_FALSE (probe().tab (1).getToggleState());
    EXPECT_TRUE (main->getBottomSplitter().highlighted);
    EXPECT_EQ (main->getTimeline().getBounds(), juce::Rectangle<int> (8, 64, 1544, 729));
    EXPECT_EQ (probe().menuBar().getBounds(), juce::Rectangle<int> (0, 0, 1560, 24));
}

TEST_F (MainWindowTest, TabsMoveTheBottomPaneBetweenItsStates)
{
    start();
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
    EXPECT_EQ (module (Module::nodeGraph).getBottom(), main->getConsoleSplitter().getY() - 4);
    EXPECT_EQ (main->getBottomSplitter().getBottom(), module (Module::nodeGraph).getY());
    main->showNodeGraphTab();
    EXPECT_TRUE (main->isBottomCollapsed()) << "the tab of the shown module closes the pane";
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);

    main->toggleAnalyzerPane();
    EXPECT_TRUE (module (Module::analyzer).isVisible());
    EXPECT_TRUE (probe().tab (3).getToggleState());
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
    for (const auto& c : { Case { Module::mixer, "Tolvan - Mixer", 1120, 520, MainComponent::mixer },
                           Case { Module::console, "Tolvan - Command Console", 860, 280, -1 },
                           Case { Module::pianoRoll, "Tolvan - Piano Roll", 980, 520, MainComponent::pianoRoll },
                           Case { Module::audioEditor, "Tolvan - Audio Editor", 980, 420, MainComponent::audioEditor },
                           Case { Module::nodeGraph, "Tolvan - AI Node Graph", 1140, 620, MainComponent::nodeGraph },
                           Case { Module::analyzer, "Tolvan - Analyzer", 1020, 560, MainComponent::analyzer } })
    {
        SCOPED_TRACE (c.title);
        main->detachModule (c.module, { 700, 400 });
        auto* window = main->getModuleWindow (c.module);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), c.title);
        EXPECT_EQ (window->getContentComponent(), &module (c.module));
        EXPECT_TRUE (module (c.module).isVisible());
        EXPECT_FALSE (main->isParentOf (&module (c.module))) << "the pane is empty";
        EXPECT_EQ (window->getWidth(), c.width);
        EXPECT_EQ (window->getX(), 700 - c.width / 2);

        main->redockModule (c.module);
        EXPECT_EQ (main->getModuleWindow (c.module), nullptr);
        EXPECT_TRUE (docked (c.module));
        if (c.paneAfterRedock >= 0)
            EXPECT_EQ (main->getBottomPane(), c.paneAfterRedock);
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
    pump (50);
}

TEST_F (MainWindowTest, ClosingAModuleRedocksItAndCollapsesThePane)
{
    start();
    main->detachPianoRoll ({ 600, 400 });
    main->closeModule (Module::pianoRoll);
    EXPECT_TRUE (docked (Module::pianoRoll));
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_EQ (main->getBottomPane(), MainComponent::mixer);
    EXPECT_FALSE (module (Module::pianoRoll).isVisible());
}

TEST_F (MainWindowTest, AnInstalledModuleTakesItsTabAndHearsItsMoves)
{
    start();
    juce::Component editor;
    juce::StringArray calls;
    MainComponent::ModuleHooks hooks;
    hooks.beforeMove = [&] (bool into) { calls.add (into ? "before:into" : "before:out"); };
    hooks.afterMove = [&] (bool floating) { calls.add (floating ? "after:floating" : "after:docked"); };
    hooks.setAiBusy = [&] (bool busy) { calls.add (busy ? "busy" : "idle"); };
    main->installModule (Module::audioEditor, editor, hooks);

    EXPECT_EQ (&module (Module::audioEditor), &editor);
    main->showAudioEditorForClip (nullptr);
    EXPECT_TRUE (editor.isVisible());
    EXPECT_FALSE (editor.getBounds().isEmpty());

    main->detachAudioEditor ({ 600, 400 });
    EXPECT_EQ (main->getModuleWindow (Module::audioEditor)->getContentComponent(), &editor);
    main->redockAudioEditor();
    main->timerCallback();
    EXPECT_EQ (calls, juce::StringArray ({ "before:into", "after:floating", "after:docked", "idle" }));

    // The window closes its floating modules before they die.
    main->detachAudioEditor ({ 600, 400 });
    main.reset();
    EXPECT_EQ (editor.getParentComponent(), nullptr);
}

TEST_F (MainWindowTest, SplitterDraggedOutOfTheWindowDetachesOnce)
{
    start();
    main->showMixerTab();
    auto& splitter = main->getBottomSplitter();
    splitter.pressAt (300);
    splitter.dragTo ({ 400, 5000 });
    EXPECT_TRUE (main->isFloating (Module::mixer));
    auto* window = main->getModuleWindow (Module::mixer);
    splitter.dragTo ({ 400, 300 });
    splitter.dragTo ({ 400, 6000 });
    EXPECT_EQ (main->getModuleWindow (Module::mixer), window) << "one detach per press";

    auto& consoleSplitter = main->getConsoleSplitter();
    consoleSplitter.pressAt (800);
    consoleSplitter.dragTo ({ 400, -50 });
    EXPECT_EQ (main->getConsoleHeight(), 140) << "a drag outside the window detaches instead of resizing";
    EXPECT_TRUE (main->isFloating (Module::console));
}

TEST_F (MainWindowTest, SplitterDragsAndDoubleClicksMoveThePanes)
{
    start();
    auto& splitter = main->getBottomSplitter();
    splitter.pressAt (700);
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
    EXPECT_EQ (main->getConsoleHeight(), 240);
    EXPECT_EQ (main->getConsole().getHeight(), 240);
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
    EXPECT_NEAR (transport().getPosition(), 4.0, 0.1);
    EXPECT_EQ (main->getStopPressCount(), 0);
    main->pressStop();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (main->getStopPressCount(), 1) << "stopping playback counts as the first press";
    main->pressStop();
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.0);
}

TEST_F (MainWindowTest, ShuttleMovesThePlayheadEveryTick)
{
    start();
    transport().setPosition (5.0);
    main->toggleFastForward();
    EXPECT_EQ (main->getShuttleSpeed(), 2);
    main->timerCallback();
    EXPECT_NEAR (transport().getPosition(), 5.0 + 2.0 / 30.0, 1e-9);
    EXPECT_TRUE (probe().fastForward().lit);

    main->toggleReverseScrub();
    EXPECT_EQ (main->getShuttleSpeed(), -1) << "one shuttle replaces the other";
    transport().setPosition (0.02);
    main->timerCallback();
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.0);
    EXPECT_EQ (main->getShuttleSpeed(), 0) << "reverse stops at the start";
    main->timerCallback();
    EXPECT_FALSE (probe().reverseScrub().lit);

    main->toggleFastForward();
    main->toggleFastForward();
    EXPECT_EQ (main->getShuttleSpeed(), 0);

    transport().setPosition (3.0);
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
    main->timerCallback();
    EXPECT_TRUE (probe().play().lit);
    main->pressStop();
    main->timerCallback();
    EXPECT_FALSE (probe().play().lit);

    transport().looping = true;
    main->timerCallback();
    EXPECT_TRUE (probe().loop().getToggleState());

    busy = true;
    main->timerCallback();
    EXPECT_TRUE (probe().stopGeneration().isEnabled());
    EXPECT_EQ (probe().stopGeneration().findColour (juce::TextButton::buttonColourId), juce::Colour (0xfff43f5e));
    EXPECT_EQ (probe().stopGeneration().findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    busy = false;
    main->stopAllGenerations();
    EXPECT_FALSE (probe().stopGeneration().isEnabled());
    EXPECT_EQ (probe().stopGeneration().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1a1d24));
    EXPECT_TRUE (logged ("STOP GENERATION: cancelled active & queued generation jobs."));
}

TEST_F (MainWindowTest, StatusBadgeCyclesWhileTheSidecarIsDownAndTurnsGreenWhenUp)
{
    start();
    probe().stopPoller();
    probe().setReady (false);
    juce::StringArray texts;
    for (int i = 0; i < 36; ++i)
    {
        main->timerCallback();
        if (i % 12 == 11)
            texts.add (probe().status().getText());
    }
    EXPECT_EQ (texts, juce::StringArray ({ "AI Loading..", "AI Loading...", "AI Loading." }));
    EXPECT_EQ (probe().status().findColour (juce::Label::textColourId), juce::Colour (0xffff7a18));

    probe().setReady (true);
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
    for (int i = 0; i < 30; ++i)
        main->timerCallback();
    EXPECT_EQ (probe().meters().vramText(), "7.2/8G");
    EXPECT_NEAR (probe().meters().getVramFraction(), 0.9f, 1e-6f);
}

TEST_F (MainWindowTest, MixerMetersRunOnlyWhileTheMixerCanBeSeen)
{
    start();
    ASSERT_NE (main->getMasterStrip(), nullptr);
    EXPECT_FALSE (main->isMixerShowing());
    main->showMixerTab();
    EXPECT_TRUE (main->isMixerShowing());
    main->detachMixer ({ 600, 400 });
    EXPECT_TRUE (main->isMixerShowing()) << "a floating mixer is seen";
    main->redockMixer();
    EXPECT_FALSE (main->isMixerShowing());
}

//==============================================================================
class MainWindowWithSidecarTest : public MainWindowTest
{
protected:
    void startAgainst (tolvan::test::StandinSidecar& standin)
    {
        ::setenv ("TOLVAN_SIDECAR_URL", standin.baseUrl().toRawUTF8(), 1);
        start();
    }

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
    standin.reset();
    EXPECT_TRUE (badgeReads ("AI Ready"));

    standin.stop();
    EXPECT_TRUE (badgeReads ("AI Loading"));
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
    main->openBottomPaneOn (MainComponent::mixer);
    for (int i = 0; i < 30; ++i)
        main->timerCallback();

    const auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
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
    ASSERT_TRUE (runUntil ([&] { return analyzer.isAiGenerationActive(); }));
    EXPECT_TRUE (analyzer.isHalted());
    busy = false;
    ASSERT_TRUE (runUntil ([&] { return ! analyzer.isAiGenerationActive(); }));

    analyzer.detachButton.onClick();
    ASSERT_TRUE (main->isFloating (Module::analyzer));
    EXPECT_TRUE (analyzer.isDetached());
    EXPECT_EQ (analyzer.detachButton.getButtonText(), "Re-Dock");
    EXPECT_TRUE (runUntil ([&] { return analyzer.isGlAttached() && analyzer.isTicking(); })) << "draws in its own window";

    analyzer.detachButton.onClick();
    ASSERT_TRUE (runUntil ([&] { return ! main->isFloating (Module::analyzer); }));
    EXPECT_FALSE (analyzer.isDetached());
    EXPECT_EQ (analyzer.detachButton.getButtonText(), "Detach");
    EXPECT_TRUE (docked (Module::analyzer));
    EXPECT_EQ (main->getBottomPane(), MainComponent::analyzer);

    analyzer.closeButton.onClick();
    EXPECT_TRUE (main->isBottomCollapsed());
    EXPECT_FALSE (analyzer.isVisible());
    EXPECT_FALSE (analyzer.isGlAttached());
}
} // namespace
