#include "tests/support/TestSupport.h"
#include "tests/support/X11WindowGrab.h"
#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"
#include "ui/ProgramMark.h"
#include "ui/ThemedDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using tolvan::test::MessageLoopTest;

// JUCE installs its tolerant X error handlers only in a standalone app. Without them a window with a
// native title bar on a display that has no window manager (CI's Xvfb) dies on an X error, so the
// test binary declares itself an app before any window is made.
const bool declaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

class ThemedDialogTest : public MessageLoopTest
{
};

TEST (DarkTitleBar, IgnoresNullAndOffScreenComponents)
{
    applyDarkTitleBar (nullptr);
    juce::Component parent, child;
    parent.addAndMakeVisible (child);
    applyDarkTitleBar (&child);
    EXPECT_FALSE (parent.isOnDesktop());
}

TEST_F (ThemedDialogTest, OpensAModalDarkDialogThatOwnsItsContentAndGoesOnEscape)
{
    juce::Component::SafePointer<juce::Component> content (new juce::Component());
    content->setSize (200, 100);
    launchThemedDialog ("Swing", content.getComponent(), nullptr);

    auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Swing");
    EXPECT_EQ (dialog->getBackgroundColour(), acestep_ui::palette::windowBackground);
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_FALSE (dialog->isResizable());
    EXPECT_EQ (dialog->getContentComponent(), content.getComponent());

    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (runUntil ([&] { return content == nullptr; }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

std::string themeVariantOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return "(no window)";
    return tolvan::test::readX11TextProperty ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), "_GTK_THEME_VARIANT");
}

TEST_F (ThemedDialogTest, EveryKindOfWindowAsksForTheDarkFrame)
{
    darkenWindowsAsTheyTakeFocus();

    // A window of the program's own.
    juce::DocumentWindow window ("Own", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (true);
    window.setSize (300, 200);
    window.setVisible (true);
    EXPECT_EQ (themeVariantOf (window), "");
    applyDarkTitleBar (&window);
    EXPECT_EQ (themeVariantOf (window), "dark");

    // A dialog of the shared pattern.
    auto* content = new juce::Component();
    content->setSize (200, 100);
    auto* dialog = launchThemedDialog ("Swing", content, nullptr);
    EXPECT_EQ (themeVariantOf (*dialog), "dark");
    dialog->exitModalState (0);

    // A message box JUCE makes by itself: it is darkened when it takes the focus.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("Notice").withMessage ("Text").withButton ("OK"), nullptr);
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (runUntil ([&]
    {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr && themeVariantOf (*alert) == "dark";
    })) << (alert != nullptr ? themeVariantOf (*alert) : std::string ("no alert"));
    alert->exitModalState (0);
    pump (50);
}

// The mark is drawn in the square it is given: its dark ground, a cyan dot and the white waveform's
// peak land where the design puts them, scaled, and nothing is drawn outside.
TEST (ProgramMark, FillsTheGivenSquareAtAnySize)
{
    for (const auto box : { juce::Rectangle<float> (18.0f, 16.0f, 56.0f, 56.0f), juce::Rectangle<float> (20.0f, 18.0f, 60.0f, 60.0f),
                            juce::Rectangle<float> (0.0f, 0.0f, 112.0f, 112.0f) })
    {
        SCOPED_TRACE (box.toString());
        auto image = tolvan::test::blankImage (140, 140);
        {
            juce::Graphics g (image);
            acestep_ui::paintProgramMark (g, box);
        }
        const float scale = box.getWidth() / 56.0f;
        const auto at = [&] (float designX, float designY)
        {
            return juce::Point<int> ((int) std::floor (box.getX() + (designX - 18.0f) * scale),
                                     (int) std::floor (box.getY() + (designY - 16.0f) * scale));
        };
        const auto ground = at (24.0f, 62.0f);
        EXPECT_TRUE (tolvan::test::pixelIs (image, ground.x, ground.y, juce::Colour (0xff0b0f17), 3));
        const auto dot = at (31.5f, 33.5f);
        EXPECT_TRUE (tolvan::test::pixelIs (image, dot.x, dot.y, juce::Colour (0xff22d3ee), 3));
        const auto peak = at (53.9f, 44.0f);
        EXPECT_TRUE (tolvan::test::pixelIs (image, peak.x, peak.y, juce::Colours::white, 3));
        const auto outside = at (18.0f + 56.0f + 2.0f, 44.0f);
        if (outside.x < image.getWidth())
            EXPECT_EQ (image.getPixelAt (outside.x, outside.y).getAlpha(), 0);
    }
}
} // namespace
