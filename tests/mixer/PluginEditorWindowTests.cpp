// Plug-in windows as the insert rack opens them: the slider panel of a stock type and the test
// VST3's own editor, one at a time or cascaded.
#include "tests/mixer/MixerStripTestSupport.h"

#include "mixer/PluginEditorWindow.h"

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
// Holds a track with an insert rack. Windows are reached through each plug-in's windowState,
// because that is where an open one is kept.
class PluginEditorWindowTest : public MixerStripTest
{
protected:
    PluginEditorWindowTest()
    {
        track = daw->addTrack ("FX", nullptr, DawEngine::audio);
        rack = std::make_unique<InsertRackListComponent> (*daw, track);
    }

    // Windows are closed here while the rack and the edit still exist, since a derived destructor
    // body runs before its members and its base are destroyed.
    ~PluginEditorWindowTest() override
    {
        for (auto* plugin : daw->edit->getAllPlugins())
            if (plugin->windowState != nullptr)
                plugin->windowState->closeWindowExplicitly();
    }

    // Goes through the rack's own menu handler, as a user's choice would. The rack ends in a row
    // without a plug-in, so the newest one is next to last: with two rows it is row 0.
    Plugin* addStock (int menuId)
    {
        rack->addPluginMenuHandler ({}) (menuId);
        return rack->getPluginOfRow (rack->getNumRows() - 2);
    }

    // Null covers a plug-in without a window state, one whose window is closed and one with a
    // window of another type, so tests can use it to mean closed.
    static PluginEditorWindow* windowOf (Plugin& plugin)
    {
        return plugin.windowState != nullptr ? dynamic_cast<PluginEditorWindow*> (plugin.windowState->pluginWindow.get()) : nullptr;
    }

    // Has to run before the scan that should find the bundle. A failed ASSERT leaves only this
    // helper, and the calling test goes on to its own checks.
    void copyTestGainBundle()
    {
        const auto bundle = juce::File (TOLVAN_TEST_GAIN_VST3);
        ASSERT_TRUE (bundle.isDirectory());
        ASSERT_TRUE (bundle.copyDirectoryTo (home().getChildFile (".vst3").getChildFile (bundle.getFileName())));
    }

    AudioTrack* track = nullptr;
    std::unique_ptr<InsertRackListComponent> rack;
};

TEST_F (PluginEditorWindowTest, ClickingARowOpensTheStockPanelAndClosesTheOtherWindow)
{
    auto* reverb = addStock (101);
    auto* delay = addStock (102);
    ASSERT_TRUE (reverb != nullptr && delay != nullptr);

    press (*rack->getChildComponent (0), { 10, 10 });
    auto* first = windowOf (*reverb);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isOnDesktop());
    EXPECT_TRUE (first->isAlwaysOnTop());
    auto* panel = dynamic_cast<GenericTracktionParamPanel*> (first->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumParameterRows(), reverb->getAutomatableParameters().size());
    EXPECT_EQ (panel->getWidth(), 420);
    // Ten pixels above, 30 a row and 12 below, kept within 120 to 480. Five rows come to 172 and
    // are raised to the window's 180; six come to 202 and stay.
    const auto naturalHeight = juce::jlimit (120, 480, 10 + 30 * panel->getNumParameterRows() + 12);
    EXPECT_EQ (panel->getHeight(), juce::jmax (naturalHeight, PluginEditorWindow::minimumHeight)) << "a short panel fills the 180 px minimum";
    EXPECT_GE (first->getWidth(), PluginEditorWindow::minimumWidth);
    EXPECT_GE (first->getHeight(), PluginEditorWindow::minimumHeight);
    // Copied now, because the next press destroys this window and leaves first dangling.
    const auto firstPosition = first->getPosition();

    press (*rack->getChildComponent (1), { 10, 10 });
    EXPECT_EQ (windowOf (*reverb), nullptr) << "single-window mode closes the first";
    EXPECT_TRUE (reverb->windowState->wasExplicitlyClosed);
    ASSERT_NE (windowOf (*delay), nullptr);
    EXPECT_EQ (windowOf (*delay)->getPosition(), firstPosition) << "no cascade in single-window mode";
}

// A click as the display delivers it: through the window's native peer to whatever lies under the point.
void clickThroughPeer (juce::Component& window, juce::Point<int> at)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto time = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    // The left button goes down here and the next event, with no button held, releases it at the
    // same point 20 ms later.
    peer->handleMouseEvent (mouse, at.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent (mouse, at.toFloat(), juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time + 20);
}

// A double-click on a slot opens the window with its first press; the second press lands where a
// slider now is and must change nothing. A later click on the slider works as usual.
TEST_F (PluginEditorWindowTest, TheDoubleClickThatOpensAWindowChangesNoParameter)
{
    auto* reverb = addStock (101);
    ASSERT_NE (reverb, nullptr);
    // The values are taken before the window exists, so a change made while it opens would be
    // noticed as well.
    std::vector<float> before;
    for (auto* parameter : reverb->getAutomatableParameters())
        before.push_back (parameter->getCurrentValue());

    auto& slot = *rack->getChildComponent (0);
    // The window opens on the button press, so the rest of the double-click arrives after it is
    // already there.
    press (slot, { 10, 10 });
    slot.mouseUp (mouseAt (slot, { 10, 10 }, { 10, 10 }, juce::ModifierKeys()));
    auto* window = windowOf (*reverb);
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<GenericTracktionParamPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    auto* slider = panel->getSlider (0);
    // A point of the track far from the slider's value, so a click there would move it.
    const auto proportion = slider->valueToProportionOfLength (slider->getValue());
    // The peer expects positions relative to the window, so the point is converted from the
    // slider's own coordinates.
    const auto onSlider = window->getLocalPoint (slider, juce::Point<int> (proportion < 0.5 ? 120 : 20, slider->getHeight() / 2));

    clickThroughPeer (*window, onSlider);
    // Lets pending messages run, so that a change delivered late would also show in the
    // comparison.
    pump (20);
    const auto parameters = reverb->getAutomatableParameters();
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getCurrentValue(), before[(size_t) i]) << parameters[i]->getParameterName();

    // The same point is clicked again once the shield has ended. If this click had no effect
    // either, the check above would prove nothing, because the point might have missed the slider.
    ASSERT_TRUE (runUntil ([window] { return ! window->isShieldingOpeningClicks(); }));
    clickThroughPeer (*window, onSlider);
    EXPECT_NE (parameters[0]->getCurrentValue(), before[0]) << "once the double-click is over, the slider takes clicks";
}

// A moved window reopens where it was left, also when several windows cascade: the offset counts from
// that place each time instead of piling up.
TEST_F (PluginEditorWindowTest, AWindowReopensWhereItWasLeft)
{
    auto* reverb = addStock (101);
    auto* delay = addStock (102);
    ASSERT_TRUE (reverb != nullptr && delay != nullptr);
    // Waits until the placement has settled, because a position read or set earlier could still be
    // overridden. It uses EXPECT because ASSERT cannot be used in a lambda that returns a value,
    // and the wait therefore accepts a null window.
    const auto open = [this] (Plugin& plugin)
    {
        daw->openPluginWindow (plugin);
        auto* window = windowOf (plugin);
        EXPECT_NE (window, nullptr);
        EXPECT_TRUE (runUntil ([window] { return window == nullptr || window->isPlacementSettled(); }));
        return window;
    };
    // Returns only when the plug-in no longer holds a window, so the next opening creates a new
    // one.
    const auto close = [this] (Plugin& plugin)
    {
        windowOf (plugin)->closeButtonPressed();
        EXPECT_TRUE (runUntil ([&] { return windowOf (plugin) == nullptr; }));
    };

    auto* window = open (*reverb);
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (300, 250);
    close (*reverb);
    // Repeated openings would reveal a place that drifts a little each time.
    for (int i = 0; i < 3; ++i)
    {
        window = open (*reverb);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getPosition(), juce::Point<int> (300, 250)) << "opening " << i;
        close (*reverb);
    }

    daw->setAllowMultiplePluginWindows (true);
    // The delay's window stays open through the loop, so the reverb's window is always the second
    // and gets one step of 28 px.
    ASSERT_NE (open (*delay), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        window = open (*reverb);
        ASSERT_NE (window, nullptr);
        // If the shifted place were stored as the window's own, the second opening would be at
        // 356, 306.
        EXPECT_EQ (window->getPosition(), juce::Point<int> (328, 278)) << "one cascade step from its place, opening " << i;
        close (*reverb);
    }
}

TEST_F (PluginEditorWindowTest, MultipleWindowsCascadeByTwentyEightPixels)
{
    daw->setAllowMultiplePluginWindows (true);
    std::vector<Plugin*> plugins;
    // Nine plug-ins are one more than the cascade has places, which makes the wrap visible.
    for (int i = 0; i < 9; ++i)
        plugins.push_back (addStock (101 + (i % 3)));

    for (auto* plugin : plugins)
        daw->openPluginWindow (*plugin);
    const auto origin = windowOf (*plugins[0])->getPosition();
    EXPECT_EQ (windowOf (*plugins[1])->getPosition(), origin + juce::Point<int> (28, 28));
    // The eighth window is seven steps out, 7 * 28 = 196, the farthest place before the cascade
    // returns to its origin.
    EXPECT_EQ (windowOf (*plugins[7])->getPosition(), origin + juce::Point<int> (196, 196));
    EXPECT_EQ (windowOf (*plugins[8])->getPosition(), origin) << "the ninth starts again";

    windowOf (*plugins[3])->closeButtonPressed();
    // The plug-in is asked again on each pass instead of keeping a window pointer, which would
    // dangle after the close.
    ASSERT_TRUE (runUntil ([&] { return windowOf (*plugins[3]) == nullptr; }));
    EXPECT_TRUE (plugins[3]->windowState->wasExplicitlyClosed);
}

TEST_F (PluginEditorWindowTest, ManyParametersScrollInsideTheHeightLimit)
{
    // A stand-in type with twenty parameters: the sixteenth onwards is reached by scrolling.
    daw->engine->getPluginManager().registerBuiltInType ("manyParams", [] (const PluginCreationInfo& info)
    {
        struct ManyParameters final : public UnknownPlugin
        {
            explicit ManyParameters (const PluginCreationInfo& i) : UnknownPlugin (i)
            {
                for (int p = 0; p < 20; ++p)
                    addParam ("p" + juce::String (p), "Parameter " + juce::String (p + 1), { 0.0f, 1.0f });
            }
        };
        return Plugin::Ptr (new ManyParameters (info));
    });
    // The plug-in is on no track and its panel is built without a window, so the height below is
    // the panel's own, without the window's minimum.
    auto plugin = daw->edit->getPluginCache().createNewPlugin ("manyParams");
    ASSERT_NE (plugin, nullptr);
    GenericTracktionParamPanel panel (*plugin);
    // Twenty rows need 10 + 600 + 12 = 622 px, so the upper limit applies.
    EXPECT_EQ (panel.getHeight(), 480);
    ASSERT_EQ (panel.getNumParameterRows(), 20);
    auto& viewport = panel.getViewport();
    EXPECT_GT (viewport.getViewedComponent()->getHeight(), viewport.getHeight());
    // The requested position lies past the end, and the viewport limits it to the lowest one that
    // still fills the view.
    viewport.setViewPosition (0, viewport.getViewedComponent()->getHeight());
    // Bounds are relative to the parent and the view area to the scrolled component, so the two
    // compare only while the sliders are its direct children.
    const auto lastRow = panel.getSlider (19)->getBounds();
    EXPECT_TRUE (viewport.getViewArea().contains (lastRow)) << "the last parameter can be scrolled into view";

    // Synchronous notification brings the change to the parameter before the next line reads it.
    panel.getSlider (19)->setValue (0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plugin->getAutomatableParameters()[19]->getCurrentValue(), 0.75f);
}

TEST_F (PluginEditorWindowTest, TheTestVst3OpensItsEditorSinglyAndCascaded)
{
    copyTestGainBundle();
    daw->scanVst3Plugins();
    // The menu and its handler get this same list, because IDs from 1000 up are positions in it:
    // 1000 is types[0].
    const auto types = daw->getKnownPluginList().getTypes();
    ASSERT_FALSE (types.isEmpty());

    const auto addMenu = rack->buildAddPluginMenu (types);
    ASSERT_TRUE (entryWithId (addMenu, 1000).has_value());
    EXPECT_EQ (entryWithId (addMenu, 1000)->text, types[0].name + " (" + types[0].manufacturerName + ")");
    EXPECT_EQ (entryWithId (addMenu, 999)->text, "Re-scan VST3 Plugins...");

    rack->addPluginMenuHandler (types) (1000);
    auto* gain = rack->getPluginOfRow (0);
    ASSERT_NE (gain, nullptr);
    auto* window = windowOf (*gain);
    ASSERT_NE (window, nullptr) << "inserting a VST3 opens its window";
    // The cast is expected to fail: a null result means the content is not the slider panel used
    // for stock types.
    EXPECT_EQ (dynamic_cast<GenericTracktionParamPanel*> (window->getContentComponent()), nullptr) << "its own (or JUCE's generic) editor";
    EXPECT_GE (window->getWidth(), PluginEditorWindow::minimumWidth);

    // Needed before the second window opens; in single-window mode that would close the first and
    // leave window dangling.
    daw->setAllowMultiplePluginWindows (true);
    auto* reverb = addStock (101);
    daw->openPluginWindow (*reverb);
    ASSERT_NE (windowOf (*gain), nullptr);
    EXPECT_EQ (windowOf (*reverb)->getPosition(), window->getPosition() + juce::Point<int> (28, 28));
}
} // namespace
