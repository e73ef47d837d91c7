#include "tests/support/TestSupport.h"
#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"
#include "ui/ThemedDialog.h"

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
} // namespace
