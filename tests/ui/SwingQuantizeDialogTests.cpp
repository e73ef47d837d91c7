/*
 * Tests the swing settings content both on its own and inside its modal dialog. Values go in
 * through the constructor, are limited and snapped by the sliders, and come back through the
 * callback when apply runs. Applied records those callbacks, so a test can tell a cancelled dialog
 * from an applied one. Clicks and closing go through the message queue, so the loop has to be
 * pumped before their results are checked.
 */
#include "tests/support/TestSupport.h"
#include "ui/SwingQuantizeDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// Runs during static initialisation, before any test. JUCE regards the process as a standalone
// application when createInstance is set, so a factory that returns nullptr is enough for that.
const bool declaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

using acestep_ui::SwingDialogContent;

// Records what the dialog hands back. The callback captures this, so the object must stay in place
// and outlive any content or dialog holding the callback. The -1 start values lie outside the
// sliders' 0 to 100 range, so they cannot pass for an applied value.
struct Applied
{
    int calls = 0;
    double swing = -1.0, strength = -1.0;
    SwingDialogContent::ApplyCallback callback()
    {
        return [this] (double s, double t)
        {
            ++calls;
            swing = s;
            strength = t;
        };
    }
};

TEST (SwingDialog, OutOfRangeValuesAreClampedAndApplyHandsThemBack)
{
    const struct
    {
        // The swing slider moves in steps of 0.5 and a half step rounds up, so 33.25 becomes 33.5.
        // The values 120 and -5 are limited to the ends of the range.
        double swing, strength, shownSwing, shownStrength;
    } cases[] = { { 120.0, -5.0, 100.0, 0.0 }, { 33.25, 55.0, 33.5, 55.0 }, { 0.0, 100.0, 0.0, 100.0 } };
    for (const auto& c : cases)
    {
        Applied applied;
        SwingDialogContent content (c.swing, c.strength, applied.callback());
        EXPECT_DOUBLE_EQ (content.swingSlider.getValue(), c.shownSwing);
        EXPECT_DOUBLE_EQ (content.strengthSlider.getValue(), c.shownStrength);
        content.apply();
        EXPECT_EQ (applied.calls, 1);
        EXPECT_DOUBLE_EQ (applied.swing, c.shownSwing);
        EXPECT_DOUBLE_EQ (applied.strength, c.shownStrength);
    }
}

TEST (SwingDialog, PresetsSetTheSwingOnly)
{
    Applied applied;
    SwingDialogContent content (10.0, 40.0, applied.callback());
    // Starting from 10, each preset differs from the value before it, so a button that did nothing
    // would fail its check.
    const std::pair<juce::TextButton*, double> presets[] = { { &content.tripletButton, 66.5 }, { &content.heavyButton, 85.0 },
                                                             { &content.lightButton, 50.0 }, { &content.straightButton, 0.0 } };
    for (auto [button, value] : presets)
    {
        button->triggerClick();
        // The click is delivered as a message, so the slider changes only after the loop has run.
        tolvan::test::pumpMessageLoop (10);
        EXPECT_DOUBLE_EQ (content.swingSlider.getValue(), value) << button->getButtonText();
        EXPECT_DOUBLE_EQ (content.strengthSlider.getValue(), 40.0);
    }
    EXPECT_EQ (applied.calls, 0);

    // Double-click values: swing back to 0, strength back to 100.
    EXPECT_DOUBLE_EQ (content.swingSlider.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (content.strengthSlider.getDoubleClickReturnValue(), 100.0);
    EXPECT_DOUBLE_EQ (content.swingSlider.getInterval(), 0.5);
    EXPECT_DOUBLE_EQ (content.strengthSlider.getInterval(), 1.0);
}

TEST (SwingDialog, LayoutAndLook)
{
    SwingDialogContent content (0.0, 100.0, nullptr);
    EXPECT_EQ (content.getWidth(), 450);
    EXPECT_EQ (content.getHeight(), 212);
    // The bounds keep a 14 px margin: heavy and apply both end at 436 in a width of 450, and apply
    // ends at 198 in a height of 212.
    EXPECT_EQ (content.straightButton.getBounds(), juce::Rectangle<int> (14, 88, 101, 22));
    EXPECT_EQ (content.heavyButton.getBounds(), juce::Rectangle<int> (335, 88, 101, 22));
    EXPECT_EQ (content.applyButton.getBounds(), juce::Rectangle<int> (344, 172, 92, 26));
    EXPECT_EQ (content.cancelButton.getBounds(), juce::Rectangle<int> (260, 172, 76, 26));
    auto image = content.createComponentSnapshot (content.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff0c0d10));
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {});
    // With the variable set, the snapshot is also saved as swing.png in that folder, replacing an
    // earlier one. With it unset or empty, nothing is written.
    if (folder.isNotEmpty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        juce::File (folder).getChildFile ("swing.png").replaceWithData (png.getData(), png.getDataSize());
    }
}

class SwingDialogWindowTest : public tolvan::test::MessageLoopTest
{
};

TEST_F (SwingDialogWindowTest, CancelAndEscapeCloseWithoutApplying)
{
    Applied applied;
    acestep_ui::showSwingQuantizeSettingsDialog (20.0, 80.0, nullptr, applied.callback());
    // The show function's result is not used here, so the window is looked up as the current modal
    // component. That requires it to be modal as soon as the call returns.
    auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Quantize / Swing Settings");
    EXPECT_FALSE (dialog->isResizable());
    auto* content = dynamic_cast<SwingDialogContent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    // Changes the swing first, so that cancel has an edit to discard.
    content->tripletButton.triggerClick();
    pump (10);
    content->cancelButton.triggerClick();
    // Waits until no modal component is left. Opening the next dialog earlier could make the
    // lookup find the old one.
    EXPECT_TRUE (runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_EQ (applied.calls, 0);

    acestep_ui::showSwingQuantizeSettingsDialog (20.0, 80.0, nullptr, applied.callback());
    dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    // The call goes through juce::Component, where keyPressed is public, and still reaches the
    // dialog's own override by virtual dispatch.
    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_EQ (applied.calls, 0);

    acestep_ui::showSwingQuantizeSettingsDialog (20.0, 80.0, nullptr, applied.callback());
    // The earlier content pointer belongs to the first dialog, so the content is fetched again
    // from the new window.
    content = dynamic_cast<SwingDialogContent*> (dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent())->getContentComponent());
    content->applyButton.triggerClick();
    EXPECT_TRUE (runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_EQ (applied.calls, 1);
    EXPECT_DOUBLE_EQ (applied.swing, 20.0);
    EXPECT_DOUBLE_EQ (applied.strength, 80.0);
}
} // namespace
