/*
 * Shows a plugin's editor in a floating window and builds a plain panel of sliders from a plugin's
 * parameters. The window first opens at its intended place, then a timer waits for the window
 * manager to report a frame, restores the position and only from then on lets moves be saved in
 * the plugin's state. The same timer lifts the shield that catches early clicks. Closing goes
 * through the window state, which owns the decision to delete the window.
 */
#include "mixer/PluginEditorWindow.h"

#include "ui/DarkTitleBar.h"

#include <cstdlib>

namespace
{
const juce::Identifier windowXProperty ("windowX"), windowYProperty ("windowY");
const juce::Colour panelColour (0xff13151a);
constexpr int settleCheckMs = 20;
// How long a window manager may take to report a new window's frame.
constexpr double placementWaitMs = 1000.0;

// Without a display (headless runs) windows stay off the desktop; they still count as showing.
bool hasDisplay()
{
    // An empty DISPLAY counts as no display, just like a missing one.
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// Null for a window state that belongs to something other than a plugin; no position is saved
// then.
audio_engine::Plugin* pluginOf (audio_engine::PluginWindowState& state)
{
    auto* ofPlugin = dynamic_cast<audio_engine::Plugin::WindowState*> (&state);
    return ofPlugin != nullptr ? &ofPlugin->plugin : nullptr;
}
} // namespace

PluginEditorWindow::PluginEditorWindow (audio_engine::PluginWindowState& s, const juce::String& name,
                                        std::unique_ptr<juce::Component> content, int cascadeIndex, juce::Point<int> position)
    : juce::DocumentWindow (name, panelColour, juce::DocumentWindow::closeButton, false), state (s)
{
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
    // The window takes ownership and sizes itself to the content; the minimum size is applied
    // afterwards for very small editors.
    setContentOwned (content.release(), true);
    setResizable (true, false);
    setSize (juce::jmax (getWidth(), minimumWidth), juce::jmax (getHeight(), minimumHeight));

    // Kept so that moved() can subtract it again. With an offset of 20, a place of 100, 100 opens
    // at 120, 120 and is saved as 100, 100; otherwise the window would drift with each opening.
    const auto offset = cascadeOffset (cascadeIndex);
    cascade = { offset, offset };
    intendedPosition = position + cascade;
    setTopLeftPosition (intendedPosition);

    // Transparent and on top of the content: it takes the clicks until a double-click's time has passed.
    openingClickShield.setInterceptsMouseClicks (true, false);
    juce::Component::addAndMakeVisible (openingClickShield);
    openingClickShield.setBounds (getLocalBounds());
    openedAtMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (settleCheckMs);

    if (hasDisplay())
    {
        addToDesktop();
        setVisible (true);
        applyDarkTitleBar (this);
        toFront (false);
    }
    else
    {
        setVisible (true);
    }
}

PluginEditorWindow::~PluginEditorWindow()
{
    // Deletes the editor while the window's own members still exist.
    clearContentComponent();
}

void PluginEditorWindow::closeButtonPressed()
{
    // The state deletes this window; posting keeps that from happening inside this callback.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<PluginEditorWindow> (this)]
    {
        // The window may be gone before the posted call runs; the safe pointer is null then.
        if (window != nullptr)
            window->state.closeWindowExplicitly();
    });
}

void PluginEditorWindow::moved()
{
    // Moves made by the constructor or the window manager while the window opens must not
    // overwrite the saved place.
    if (! placementSettled)
        return;
    if (auto* plugin = pluginOf (state))
    {
        const auto place = getPosition() - cascade;
        // No undo manager is passed, so moving a window never becomes an undo step.
        plugin->state.setProperty (windowXProperty, place.x, nullptr);
        plugin->state.setProperty (windowYProperty, place.y, nullptr);
    }
}

void PluginEditorWindow::resized()
{
    juce::DocumentWindow::resized();
    openingClickShield.setBounds (getLocalBounds());
    openingClickShield.toFront (false);
}

bool PluginEditorWindow::frameReported() const
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return false;
    const auto frame = peer->getFrameSizeIfPresent();
    // A frame of all zeros counts as not reported yet.
    return frame && ((*frame).getTop() > 0 || (*frame).getLeft() > 0);
}

void PluginEditorWindow::settlePlacement()
{
    // Set first, or moved() would ignore the correction below. The explicit moved() call saves the
    // place even when nothing had to be corrected.
    placementSettled = true;
    if (getPosition() != intendedPosition)
        setTopLeftPosition (intendedPosition);
    moved();
}

void PluginEditorWindow::timerCallback()
{
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - openedAtMs;
    if (openingClickShield.isVisible() && elapsed >= juce::MouseEvent::getDoubleClickTimeout())
        openingClickShield.setVisible (false);
    // Without a native window no frame is ever reported, so the place settles at the first tick
    // after one second.
    if (! placementSettled && (frameReported() || elapsed >= placementWaitMs))
        settlePlacement();
    // The timer serves both the shield and the placement, so it runs until both are done.
    if (placementSettled && ! openingClickShield.isVisible())
        stopTimer();
}

//==============================================================================
GenericTracktionParamPanel::GenericTracktionParamPanel (audio_engine::Plugin& plugin)
{
    int y = 10;
    for (auto* parameter : plugin.getAutomatableParameters())
    {
        auto* label = labels.add (new juce::Label (juce::String(), parameter->getParameterName()));
        label->setBounds (12, y, 165, 24);
        label->setColour (juce::Label::textColourId, juce::Colours::white);

        auto* slider = sliders.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
        slider->setBounds (182, y, 220, 24);
        const auto range = parameter->getValueRange();
        // A reversed range collapses to its start, because a slider needs an end that is not below
        // its start.
        slider->setRange (range.start, range.end < range.start ? range.start : range.end, 0.0);
        // Set silently, so that opening the panel doesn't write to the parameter.
        slider->setValue (parameter->getCurrentValue(), juce::dontSendNotification);
        // The counted pointer keeps the parameter alive as long as the slider can call it.
        slider->onValueChange = [p = audio_engine::AutomatableParameter::Ptr (parameter), slider]
        { p->setParameter ((float) slider->getValue(), juce::sendNotification); };

        rowsArea.addAndMakeVisible (label);
        rowsArea.addAndMakeVisible (slider);
        y += 30;
    }

    // Rows are 30 px apart: three parameters end at y = 100 and make an area 112 high. The panel
    // itself is held between its limits, and the viewport scrolls the rest.
    rowsArea.setSize (width, y + 12);
    // The rows area is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&rowsArea, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    setSize (width, juce::jlimit (minimumHeight, maximumHeight, y + 12));
}

GenericTracktionParamPanel::~GenericTracktionParamPanel() = default;

void GenericTracktionParamPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
}

void GenericTracktionParamPanel::resized()
{
    viewport.setBounds (getLocalBounds());
    // Only the width follows the panel; the height stays as the rows set it.
    rowsArea.setSize (juce::jmax (width, viewport.getMaximumVisibleWidth()), rowsArea.getHeight());
}
