/*
 * Drives the analyzer panel through its own controls and checks what a user would notice
 * afterwards: bounds, visibility, colours, label texts, the settings and the file they are saved
 * in. The fixture owns both the panel and its window; a test either builds the bare panel to look
 * at its starting state or shows it at a fixed size, which the exact layout numbers rely on.
 * Button clicks go through the message queue and are waited for, while combo box choices and
 * direct calls on the panel are checked as soon as they return. Values to be read at start must be
 * stored before the panel is built. The later tests send mouse events through the native window,
 * feed audio into the master tap and paint the canvas into an image.
 */
#include "analysis/AnalyzerComponent.h"
#include "analysis/AnalyzerLayout.h"
#include "base/SharedSettings.h"
#include "mixer/MasterTap.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
using Type = tolvan::AnalyzerType;

// A panel inside a window on the (virtual) desktop, with its settings file in a temporary home.
class AnalyzerPanelTest : public IsolatedHomeTest
{
protected:
    // The window only refers to the panel, so it lets go of it first, then the window is destroyed
    // and the panel last.
    void TearDown() override
    {
        // Tests that only call makePanel never have a window.
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        panel.reset();
        pump (20);
    }

    // Must run before makePanel for the new panel to start from the value; saving at once puts it
    // in the file as well.
    void storeSetting (const juce::String& key, const juce::var& value)
    {
        auto settings = SharedSettings::acquire();
        settings->setValue (key, value);
        SharedSettings::saveNow (*settings);
    }

    // A missing key reads as empty text, so comparing with an expected number also fails if
    // nothing was written. Values come back as text: 3 as "3", false as "0" and 432.0 as "432.0".
    juce::String storedSetting (const juce::String& key)
    {
        // A fresh read of the file, as the next start would see it.
        juce::PropertiesFile file (SharedSettings::getFile(), juce::PropertiesFile::Options());
        return file.getValue (key);
    }

    // The returned reference lasts until the panel is reset or replaced. On replacement the new
    // panel is built before the old one is destroyed, so reset first if the two must not exist
    // together.
    AnalyzerComponent& makePanel()
    {
        panel = std::make_unique<AnalyzerComponent>();
        return *panel;
    }

    // Shows the panel in a window 1000 x 560 and waits for it to render.
    AnalyzerComponent& showPanel()
    {
        // A panel made earlier is reused, so references to it stay valid and a test can compare
        // its state before and after showing.
        if (panel == nullptr)
            makePanel();
        window = std::make_unique<juce::DocumentWindow> ("Analyzer test", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        // The fixture keeps ownership; false means the window does not resize itself to fit the
        // panel.
        window->setContentNonOwned (panel.get(), false);
        window->setBounds (40, 40, 1000, 560);
        // Set explicitly because the layout tests compare with numbers worked out for a panel of
        // exactly 1000 x 560.
        panel->setBounds (0, 0, 1000, 560);
        window->setVisible (true);
        panel->updateGpuState();
        // EXPECT instead of ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE (runUntil ([this] { return panel->isShowing(); }));
        return *panel;
    }

    // A click as the user makes it: triggerClick posts the click, so wait until a message posted after
    // it has run.
    void click (juce::Button& button)
    {
        button.triggerClick();
        flushMessages();
    }

    // Posted messages run in order, so once this one has run, those posted before it have run too.
    // The flag is shared with the callback and so outlives this call if the wait gives up first. A
    // failed ASSERT leaves this helper only, not the test that called it.
    void flushMessages()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        ASSERT_TRUE (runUntil ([done] { return *done; }));
    }

    // The synchronous notification runs the change handlers before this returns, so no flush is
    // needed. Ids start at 1 in the layout and type boxes (index + 1), while the tuner box uses
    // the frequency in Hz as its id.
    static void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    // Owned here, not by the window. Tests may reset it to build another panel from changed
    // settings.
    std::unique_ptr<AnalyzerComponent> panel;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (AnalyzerPanelTest, FreshPanelShowsTheDefaults)
{
    auto& p = makePanel();
    const auto& s = p.getSettings();
    EXPECT_EQ (s.viewPage, 0);
    EXPECT_EQ (s.spectrumMode, 2);
    EXPECT_EQ (s.modularLayout, 0);
    EXPECT_EQ (s.slotTypes, (std::array<int, 4> { 0, 3, 1, 2 }));
    EXPECT_TRUE (p.haltToggle.getToggleState());
    EXPECT_EQ (p.tunerA4Box.getSelectedId(), 440);
    EXPECT_EQ (p.layoutBox.getSelectedId(), 1);
    // Nothing is on screen yet, so there is neither a GL context nor a running timer.
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU IDLE");
    EXPECT_FALSE (p.isGlAttached());
    EXPECT_FALSE (p.isTicking());
    EXPECT_TRUE (p.bothModeButton.isVisible());
    EXPECT_FALSE (p.layoutBox.isVisible());
    EXPECT_FALSE (p.tunerA4Box.isVisible());

    // Shows the same panel, so p stays valid below.
    showPanel();
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU GL");
    EXPECT_EQ (p.gpuStatusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff22d3ee));
    EXPECT_TRUE (p.isGlAttached());
    EXPECT_TRUE (p.isTicking());
}

TEST_F (AnalyzerPanelTest, StoredChoicesAreClampedOnReading)
{
    storeSetting ("analyzerViewPage", 9);
    storeSetting ("analyzerTunerA4Hz", 500.0);
    auto& p = makePanel();
    // 9 is above the last page, so it becomes 6; likewise 500 Hz becomes 444 Hz, which the box has
    // as an item.
    EXPECT_EQ (p.getSettings().viewPage, 6);
    EXPECT_DOUBLE_EQ (p.getSettings().tunerA4Hz, 444.0);
    EXPECT_EQ (p.tunerA4Box.getSelectedId(), 444);
    // The layout box belongs to the modular page, so the clamped page is also the one on display.
    EXPECT_TRUE (p.layoutBox.isVisible());
    panel.reset();

    storeSetting ("analyzerTunerA4Hz", 438.0);
    auto& q = makePanel();
    EXPECT_DOUBLE_EQ (q.getSettings().tunerA4Hz, 438.0);
    // 438 Hz is accepted as a setting but has no item in the box. The setting is kept as it is and
    // the box shows no selection, which is id 0.
    EXPECT_EQ (q.tunerA4Box.getSelectedId(), 0);
    EXPECT_EQ (q.tunerA4Box.getText(), "");
}

// Each value is read back from the file while the panel is still alive, so saving may not wait for
// its destruction.
TEST_F (AnalyzerPanelTest, EveryChoiceIsSavedAtOnce)
{
    auto& p = showPanel();
    click (p.viewButtons[3]);
    EXPECT_EQ (p.getSettings().viewPage, 3);
    EXPECT_EQ (storedSetting ("analyzerViewPage"), "3");
    // The chosen button gets a translucent tint, the others an opaque dark grey.
    EXPECT_EQ (p.viewButtons[3].findColour (juce::TextButton::buttonColourId), juce::Colour (0x4222d3ee));
    EXPECT_EQ (p.viewButtons[0].findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1a1d24));

    // The mode buttons are shown on the spectrum page, so the test goes back there first.
    click (p.viewButtons[0]);
    click (p.barsModeButton);
    EXPECT_EQ (storedSetting ("analyzerSpectrumMode"), "1");
    EXPECT_EQ (p.barsModeButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0x3d22d3ee));

    click (p.viewButtons[5]);
    ASSERT_TRUE (p.tunerA4Box.isVisible());
    choose (p.tunerA4Box, 432);
    EXPECT_DOUBLE_EQ (p.getSettings().tunerA4Hz, 432.0);
    EXPECT_EQ (storedSetting ("analyzerTunerA4Hz"), "432.0");

    click (p.viewButtons[6]);
    // The modular page is marked in orange, unlike page 3 above.
    EXPECT_EQ (p.viewButtons[6].findColour (juce::TextButton::buttonColourId), juce::Colour (0x42ff7a18));
    choose (p.layoutBox, 4);
    // Item ids start at 1, so id 4 is layout 3.
    EXPECT_EQ (p.getSettings().modularLayout, 3);
    EXPECT_EQ (storedSetting ("analyzerModularLayout"), "3");
    // No slot was changed in this test, yet all four must be in the file; a missing key would read
    // as empty text and not match.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (storedSetting ("analyzerModSlot" + juce::String (slot)), juce::String (p.getSettings().slotTypes[(size_t) slot]));
}

//==============================================================================
TEST_F (AnalyzerPanelTest, AiGenerationHaltsAndTheButtonResumes)
{
    auto& p = showPanel();
    // Halting is on by default, so the flag alone is enough to halt.
    p.setAiGenerationActive (true);
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU HALTED (VRAM)");
    EXPECT_EQ (p.gpuStatusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff7a18));
    EXPECT_FALSE (p.isGlAttached());
    EXPECT_FALSE (p.isTicking());
    EXPECT_FALSE (p.getCanvas().isVisible());
    ASSERT_TRUE (p.keepGpuRunningButton.isVisible());
    // Centred in the notice card, in its lowest 28 pixels.
    const auto card = p.haltedNoticeCard();
    // The card is centred in the area below the two top rows: x = (1000 - 480) / 2 = 260 and y =
    // 62 + (498 - 152) / 2 = 235.
    EXPECT_EQ (card, juce::Rectangle<int> (260, 62 + (560 - 62 - 152) / 2, 480, 152));
    // With margins of 18 at the sides and 12 above and below, the card has 444 x 128 inside. The
    // lowest 28 pixels start at 235 + 12 + 100 = 347, and the 26 high button sits one pixel into
    // them, at x = 387 and y = 348.
    EXPECT_EQ (p.keepGpuRunningButton.getBounds(), juce::Rectangle<int> (260 + 18 + (444 - 226) / 2, card.getY() + 12 + 100 + 1, 226, 26));

    click (p.keepGpuRunningButton);
    // The button switches the halt setting itself off, and the toggle and the file follow; it is
    // not an exception for this one generation.
    EXPECT_FALSE (p.getSettings().haltDuringAiGen);
    EXPECT_FALSE (p.haltToggle.getToggleState());
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU GL");
    EXPECT_TRUE (p.isGlAttached());
    EXPECT_TRUE (p.isTicking());
    EXPECT_TRUE (p.getCanvas().isVisible());
    EXPECT_FALSE (p.keepGpuRunningButton.isVisible());
    EXPECT_EQ (storedSetting ("analyzerHaltDuringAiGen"), "0");

    // With halt off, the end of the generation and a new one change nothing.
    p.setAiGenerationActive (false);
    // The flag is remembered even though nothing halts now: the toggle below acts on it without
    // another call.
    p.setAiGenerationActive (true);
    EXPECT_TRUE (p.isGlAttached());
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU GL");

    // Turning halt back on during a generation halts at once; the end of the generation resumes.
    click (p.haltToggle);
    EXPECT_TRUE (p.isHalted());
    EXPECT_FALSE (p.isGlAttached());
    p.setAiGenerationActive (false);
    EXPECT_TRUE (p.isGlAttached());
    EXPECT_TRUE (p.isTicking());
}

TEST_F (AnalyzerPanelTest, AnUnchangedGenerationFlagDoesNotRelayout)
{
    auto& p = showPanel();
    p.setAiGenerationActive (true);
    // Bounds no layout would produce serve as a marker: had the repeated call laid the panel out
    // again, they would be overwritten.
    p.keepGpuRunningButton.setBounds (1, 2, 3, 4);
    p.setAiGenerationActive (true);
    EXPECT_EQ (p.keepGpuRunningButton.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST_F (AnalyzerPanelTest, StopRenderingAndDetachedState)
{
    auto& p = showPanel();
    p.stopRendering();
    EXPECT_TRUE (p.isRenderingStopped());
    EXPECT_FALSE (p.isGlAttached());
    EXPECT_FALSE (p.isTicking());
    // For a visible panel this call would normally attach GL again, but an explicit stop outlasts
    // it.
    p.updateGpuState();
    EXPECT_FALSE (p.isGlAttached()) << "stays stopped until setDetached";
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU IDLE");

    juce::Point<int> detachedAt;
    int redocks = 0;
    p.onDetachRequested = [&] (juce::Point<int> at) { detachedAt = at; };
    p.onRedockRequested = [&] { ++redocks; };
    // Rendering starts again even though the panel was never detached: the call itself lifts the
    // stop, not a change of value.
    p.setDetached (false);
    EXPECT_TRUE (p.isGlAttached());
    click (p.detachButton);
    // The request carries the centre of the panel in screen coordinates.
    EXPECT_EQ (detachedAt, p.getScreenBounds().getCentre());
    EXPECT_EQ (redocks, 0);

    // The callbacks here merely record the request, so the test changes the state itself. The same
    // button then asks for the opposite.
    p.setDetached (true);
    EXPECT_EQ (p.detachButton.getButtonText(), "Re-Dock");
    click (p.detachButton);
    EXPECT_EQ (redocks, 1);
    p.setDetached (false);
    EXPECT_EQ (p.detachButton.getButtonText(), "Detach");

    int closes = 0;
    p.onCloseRequested = [&] { ++closes; };
    click (p.closeButton);
    EXPECT_EQ (closes, 1);
}

// Unlike stopRendering, hiding leaves no lasting stop: showing the panel again is enough to
// attach. Both take effect within setVisible, so nothing is flushed.
TEST_F (AnalyzerPanelTest, HidingThePanelStopsTheTimerAndDetaches)
{
    auto& p = showPanel();
    p.setVisible (false);
    EXPECT_FALSE (p.isGlAttached());
    EXPECT_FALSE (p.isTicking());
    EXPECT_EQ (p.gpuStatusLabel.getText(), "GPU IDLE");
    p.setVisible (true);
    EXPECT_TRUE (p.isGlAttached());
}

//==============================================================================
TEST_F (AnalyzerPanelTest, TopRowLayout)
{
    auto& p = showPanel();
    EXPECT_EQ (p.viewButtons[0].getBounds(), juce::Rectangle<int> (6, 4, 72, 26));
    // 6 + 72 + 3 = 81: the buttons are 3 pixels apart.
    EXPECT_EQ (p.viewButtons[1].getBounds(), juce::Rectangle<int> (81, 4, 86, 26));
    // The gap before the last button is 8 instead of 3, which gives x = 6 + 452 + 15 + 8 = 481.
    EXPECT_EQ (p.viewButtons[6].getBounds(), juce::Rectangle<int> (6 + 72 + 86 + 76 + 82 + 84 + 52 + 5 * 3 + 8, 4, 66, 26));
    EXPECT_EQ (p.closeButton.getBounds(), juce::Rectangle<int> (1000 - 6 - 24, 4, 24, 26));
    // The right-hand controls are placed from the right edge inwards: close button at 970, detach
    // button at 904.
    EXPECT_EQ (p.detachButton.getBounds(), juce::Rectangle<int> (1000 - 6 - 24 - 4 - 62, 4, 62, 26));
    EXPECT_EQ (p.haltToggle.getBounds().getRight(), 1000 - 6 - 24 - 4 - 62 - 6 - 106 - 4);
    // Spectrum page: the second row holds the three mode buttons; the canvas starts below it.
    EXPECT_EQ (p.lineModeButton.getBounds(), juce::Rectangle<int> (8, 37, 48, 22));
    // It comes third in the row, after two buttons 48 wide: x = 110.
    EXPECT_EQ (p.bothModeButton.getBounds(), juce::Rectangle<int> (8 + 48 + 3 + 48 + 3, 37, 86, 22));
    EXPECT_EQ (p.getCanvas().getBounds(), juce::Rectangle<int> (0, 62, 1000, 498));

    click (p.viewButtons[2]);
    EXPECT_FALSE (p.lineModeButton.isVisible());
    // Without a second row the canvas starts at 34 instead of 62 and gains those 28 pixels: 526
    // high instead of 498.
    EXPECT_EQ (p.getCanvas().getBounds(), juce::Rectangle<int> (0, 34, 1000, 526));
}

TEST_F (AnalyzerPanelTest, ModularHeadersFollowTheLayout)
{
    auto& p = showPanel();
    click (p.viewButtons[6]);
    choose (p.layoutBox, 2); // "1 + 2 Top (3 Meters)"
    // Stops the test here if the count is wrong, since the checks below assume that slot 2 is the
    // last one.
    ASSERT_EQ (p.getSlotCount(), 3);
    EXPECT_FALSE (p.getSlotHeader (0).prevButton.isEnabled());
    EXPECT_TRUE (p.getSlotHeader (0).nextButton.isEnabled());
    EXPECT_TRUE (p.getSlotHeader (2).prevButton.isEnabled());
    // The last slot is the last one in the current layout, not the last of the four stored ones.
    EXPECT_FALSE (p.getSlotHeader (2).nextButton.isEnabled());
    EXPECT_FALSE (p.getSlotHeader (3).isVisible());

    const auto slots = p.slotBoundsInCanvas();
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE (p.getSlotHeader (k).isVisible());
        EXPECT_EQ (p.getSlotHeader (k).getBounds(), slots[(size_t) k].withHeight (24));
        // Box ids are the view type + 1, because id 0 means no selection.
        EXPECT_EQ (p.getSlotHeader (k).typeBox.getSelectedId(), p.getSettings().slotTypes[(size_t) k] + 1);
    }
    // Slot headers: number 24 wide at the left, then type box, "<" 20, ">" 20, "F" 22 from the right.
    const auto& header = p.getSlotHeader (1);
    EXPECT_EQ (header.fullSizeButton.getRight(), header.getWidth() - 2);
    EXPECT_EQ (header.typeBox.getX(), 26);
    EXPECT_EQ (header.typeBox.getRight() + 4, header.prevButton.getX());

    // "<" and ">" swap with the neighbour; ">" on the last slot does nothing.
    click (p.getSlotHeader (1).nextButton);
    // Starting from { 0, 3, 1, 2 }, this swaps slots 1 and 2; the "<" that follows swaps slots 0
    // and 1.
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 0, 1, 3, 2 }));
    click (p.getSlotHeader (1).prevButton);
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 1, 0, 3, 2 }));
    // The button is disabled on this slot, so its callback is called directly. Slot 3 still has a
    // stored view but is not part of this layout, so the swap must be refused.
    p.getSlotHeader (2).onSwapRequested (2, 3);
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 1, 0, 3, 2 }));
}

TEST_F (AnalyzerPanelTest, LayoutChangesKeepEverySlotsView)
{
    auto& p = showPanel();
    click (p.viewButtons[6]);
    choose (p.layoutBox, 8); // "Single Slot (1 Meter)"
    EXPECT_EQ (p.getSlotCount(), 1);
    // Slot 0 keeps its view; the vectorscope belongs to a slot that is now hidden and so no longer
    // counts as shown.
    EXPECT_TRUE (p.isViewShown (Type::Spectrum));
    EXPECT_FALSE (p.isViewShown (Type::Vectorscope));
    for (int k = 1; k < 4; ++k)
        EXPECT_FALSE (p.getSlotHeader (k).isVisible());
    choose (p.layoutBox, 1);
    // Hidden slots keep their stored types, so returning to four slots brings back the same
    // arrangement.
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 0, 3, 1, 2 }));
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (p.getSlotHeader (k).isVisible());
    EXPECT_TRUE (p.isViewShown (Type::Correlation));
}

TEST_F (AnalyzerPanelTest, TunerSlotShowsTheReferenceAndOpensFullSize)
{
    auto& p = showPanel();
    click (p.viewButtons[6]);
    // None of the default slots holds the tuner, so its reference pitch is not offered.
    EXPECT_FALSE (p.tunerA4Box.isVisible());
    choose (p.getSlotHeader (1).typeBox, (int) Type::Tuner + 1);
    EXPECT_EQ (p.getSettings().slotTypes[1], (int) Type::Tuner);
    EXPECT_TRUE (p.tunerA4Box.isVisible());
    EXPECT_TRUE (p.tunerA4Label.isVisible());
    EXPECT_EQ (storedSetting ("analyzerModSlot1"), "5");

    click (p.getSlotHeader (1).fullSizeButton);
    // Full size opens the page with the same number as the slot's view type, here 5.
    EXPECT_EQ (p.getSettings().viewPage, 5);
    EXPECT_FALSE (p.getSlotHeader (1).isVisible());
    // The tuner page needs the reference pitch too, so the box stays while the slot headers and
    // the layout box go.
    EXPECT_TRUE (p.tunerA4Box.isVisible());
    EXPECT_FALSE (p.layoutBox.isVisible());
}

//==============================================================================
// A drag starts from a slot's number once the mouse moved more than 5 pixels (real mouse events through
// the window's peer); a drop of one header on another swaps their views, a drop on itself changes
// nothing. The drop is handed to the target directly: where a mouse-up lands on a display that other
// test programs share depends on their windows.
TEST_F (AnalyzerPanelTest, HeadersSwapByDragAndDrop)
{
    auto& p = showPanel();
    click (p.viewButtons[6]);
    auto& source = p.getSlotHeader (0);
    auto& target = p.getSlotHeader (2);
    auto* peer = p.getPeer();
    ASSERT_NE (peer, nullptr);

    // Takes a point in the source header through screen coordinates into those of the peer. With
    // the button down, the first call is a press and later ones are drags; with it up, the call is
    // a release or a plain move.
    auto send = [&] (juce::Point<int> local, bool down)
    {
        const auto inPeer = peer->globalToLocal (source.localPointToGlobal (local).toFloat());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        pump (10);
    };
    // Windows of other programs appearing over this one make the X server report the pointer leaving,
    // which ends a press: the gesture is tried again then.
    const juce::Point<int> badge (12, 12);
    // Kept across attempts, so a drag that began too early in any of them still fails the test.
    bool startedEarly = false;
    for (int attempt = 0; attempt < 10 && ! p.isDragAndDropActive(); ++attempt)
    {
        // Releases whatever press an earlier attempt left behind, so the next event counts as a
        // new one.
        send (badge, false);
        send (badge, true);
        send (badge.translated (5, 0), true);
        startedEarly = startedEarly || p.isDragAndDropActive();
        // 9 pixels from the press is past the limit, while the 5 before it had to leave the drag
        // unstarted.
        send (badge.translated (9, 0), true);
    }
    EXPECT_FALSE (startedEarly) << "a drag of 5 pixels started";
    ASSERT_TRUE (p.isDragAndDropActive());
    EXPECT_EQ (p.getCurrentDragDescription().toString(), "AnalyzerSlot:0");
    // Copied while the drag is active, because the description is gone once it ends and the direct
    // calls below still need it.
    const juce::DragAndDropTarget::SourceDetails fromSlot0 (p.getCurrentDragDescription(), &source, {});
    // Releases over the slot the drag came from.
    send (badge, false);
    ASSERT_TRUE (runUntil ([&] { return ! p.isDragAndDropActive(); }));
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 0, 3, 1, 2 })) << "dropped on itself";

    ASSERT_TRUE (target.isInterestedInDragSource (fromSlot0));
    target.itemDragEnter (fromSlot0);
    EXPECT_TRUE (target.dragHover);
    target.itemDragExit (fromSlot0);
    EXPECT_FALSE (target.dragHover);
    // Entered again so that the drop, and not the earlier exit, has to clear the highlight.
    target.itemDragEnter (fromSlot0);
    target.itemDropped (fromSlot0);
    EXPECT_FALSE (target.dragHover);
    // Slots 0 and 2 have traded places: { 0, 3, 1, 2 } becomes { 1, 3, 0, 2 }, and both type boxes
    // follow with ids one higher.
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 1, 3, 0, 2 }));
    EXPECT_EQ (source.typeBox.getSelectedId(), 2);
    EXPECT_EQ (target.typeBox.getSelectedId(), 1);

    // Drags from elsewhere are told apart by the text before the colon.
    EXPECT_FALSE (target.isInterestedInDragSource ({ juce::String ("Track:3"), &source, {} }));
    source.itemDropped (fromSlot0);
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 1, 3, 0, 2 }));
    // No number after the colon reads slot 0.
    p.getSlotHeader (3).itemDropped ({ juce::String ("AnalyzerSlot:"), &source, {} });
    // Slot 0 was swapped with slot 3, so { 1, 3, 0, 2 } becomes { 2, 3, 0, 1 }.
    EXPECT_EQ (p.getSettings().slotTypes, (std::array<int, 4> { 2, 3, 0, 1 }));
}

//==============================================================================
// The master bus as the audio thread feeds it: about 16 ms of a 440 Hz tone (or silence, a stopped
// transport whose master bus still runs) written into the tap between message-loop turns.
void feedMasterTap (float amplitude, int milliseconds)
{
    // Keeps counting across blocks and calls, so the sine continues without a jump in phase where
    // one block meets the next.
    static uint64_t frame = 0;
    // 768 frames at 48000 Hz last 16 ms, the same as the message-loop turn after each block.
    juce::AudioBuffer<float> block (2, 768);
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds; juce::Time::getMillisecondCounter() < end;)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++frame)
        {
            const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) frame / 48000.0);
            block.setSample (0, i, x);
            // The right channel is the left at half level: in phase, but not identical.
            block.setSample (1, i, 0.5f * x);
        }
        masterTap().write (block, 0, block.getNumSamples(), 48000.0);
        pumpMessageLoop (16);
    }
}

// Once silent views have come to rest no frame is drawn; music brings the frames back at once.
TEST_F (AnalyzerPanelTest, DrawsNothingOnceSilentViewsHaveComeToRest)
{
    auto& p = showPanel();
    click (p.viewButtons[6]);   // the four views of the modular page
    ASSERT_TRUE (runUntil ([&] { return p.isGlAttached(); }));
    auto& canvas = p.getCanvas();

    auto framesBefore = canvas.getFramesPainted();
    feedMasterTap (0.5f, 500);
    // A margin of three frames keeps a stray repaint from passing as drawn music.
    EXPECT_GT (canvas.getFramesPainted(), framesBefore + 3) << "music is drawn";

    // Silence is fed instead of nothing, because the master bus keeps running. The wait ends as
    // soon as the views rest, or after about 30 seconds.
    for (int waited = 0; ! p.isAtRest() && waited < 30000; waited += 100)
        feedMasterTap (0.0f, 100);
    ASSERT_TRUE (p.isAtRest()) << "the views never came to rest";
    pumpMessageLoop (100);   // a frame asked for by the last change may still be on its way

    framesBefore = canvas.getFramesPainted();
    feedMasterTap (0.0f, 1000);
    EXPECT_EQ (canvas.getFramesPainted(), framesBefore) << "silence drew frames";
    // The timer has to keep running at rest, since music must bring the frames back without any
    // call from outside.
    EXPECT_TRUE (p.isTicking());

    feedMasterTap (0.5f, 300);
    // The count from before the silence still serves, as the silence added no frames to it.
    EXPECT_GT (canvas.getFramesPainted(), framesBefore) << "music again";
    EXPECT_FALSE (p.isAtRest());
}

//==============================================================================
// A frame of each page painted through the canvas: the spectrum page draws a plot; the modular page
// draws four slot cards with their headers.
TEST_F (AnalyzerPanelTest, CanvasPaintsThePages)
{
    auto& p = showPanel();
    auto& canvas = p.getCanvas();
    // Calls paint directly on a cleared image the size of the canvas, so the result does not
    // depend on GL or on what the screen shows.
    auto paintCanvas = [&]
    {
        juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
        juce::Graphics g (image);
        canvas.paint (g);
        return image;
    };
    const auto single = paintCanvas();
    // This close to the corner lies outside the plot, so it shows the page background.
    EXPECT_EQ (single.getPixelAt (2, 2), juce::Colour (0xff0c0d10));
    EXPECT_EQ (single.getPixelAt (100, 100), juce::Colour (0xff0b0d12)) << "inside the spectrum plot";

    click (p.viewButtons[6]);
    const auto modular = paintCanvas();
    // Samples each card just above its bottom edge, well away from the header at its top. The slot
    // bounds are in canvas coordinates and so match the image directly.
    for (const auto& slot : p.slotBoundsInCanvas())
        EXPECT_EQ (modular.getPixelAt (slot.getX() + 10, slot.getBottom() - 2), juce::Colour (0xff13151a));
}
} // namespace
} // namespace tolvan::test
