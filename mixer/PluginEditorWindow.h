#pragma once

#include "audio_engine/plugins/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The window of one plug-in: the hosted plug-in's own editor (or JUCE's generic editor for it), or
// a slider panel for the program's own and the built-in processors. It is owned by the plug-in's
// window state; its close button asks the state to close it, after the button's callback returned.
//
// It opens at the place the plug-in remembers (its cascade offset added) and remembers that place
// without the offset, so reopening neither drifts nor adds offsets up. A window manager places a new
// window by its frame before it reports the frame's size; once it has (or after a second without a
// report) the window is put back where it was meant to be, and only moves after that are remembered.
// Clicks reach the content only after a double-click's time: the press that opened the window may be
// the first of a double-click, whose second press must not land on a control.
class PluginEditorWindow final : public juce::DocumentWindow, private juce::Timer
{
public:
    static constexpr int minimumWidth = 280, minimumHeight = 180, cascadeStep = 28;

    PluginEditorWindow (audio_engine::PluginWindowState&, const juce::String& name, std::unique_ptr<juce::Component> content,
                        int cascadeIndex, juce::Point<int> position);
    ~PluginEditorWindow() override;

    static int cascadeOffset (int cascadeIndex) { return (cascadeIndex % 8) * cascadeStep; }

    void closeButtonPressed() override;
    void moved() override;
    void resized() override;

    // Whether clicks still stop short of the content, and whether the place is settled (see above).
    bool isShieldingOpeningClicks() const { return openingClickShield.isVisible(); }
    bool isPlacementSettled() const { return placementSettled; }

private:
    audio_engine::PluginWindowState& state;
    juce::Point<int> cascade, intendedPosition;
    bool placementSettled = false;
    double openedAtMs = 0.0;
    juce::Component openingClickShield;

    void timerCallback() override;
    bool frameReported() const;
    void settlePlacement();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWindow)
};

// One labelled slider per automatable parameter, 30 px apart. The panel is at most 480 px high and
// scrolls, so every parameter of a plug-in with many can be reached.
class GenericTracktionParamPanel final : public juce::Component
{
public:
    static constexpr int width = 420, minimumHeight = 120, maximumHeight = 480;

    explicit GenericTracktionParamPanel (audio_engine::Plugin&);
    ~GenericTracktionParamPanel() override;

    int getNumParameterRows() const { return sliders.size(); }
    juce::Slider* getSlider (int index) const { return sliders[index]; }
    juce::Label* getLabel (int index) const { return labels[index]; }
    juce::Viewport& getViewport() { return viewport; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> sliders;
    juce::Component rowsArea;
    juce::Viewport viewport;
};
