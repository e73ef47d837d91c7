#pragma once

#include "audio_engine/plugins/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The window of one plug-in: the hosted plug-in's own editor when it has one, else a panel with one
// slider per parameter. Closing it closes the plug-in's window state explicitly; the state deletes
// the window, so the close is posted and never runs inside the window's own callback.
class PluginWindow final : public juce::DocumentWindow
{
public:
    PluginWindow (audio_engine::Plugin&, juce::Point<int> position);
    ~PluginWindow() override;

    void closeButtonPressed() override;
    void moved() override;

private:
    // The window lives inside the plug-in's window state, so the plug-in outlives it (a counted
    // pointer here would keep the plug-in alive for ever).
    audio_engine::Plugin& plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};

// One slider per automatable parameter, in the parameter's own range.
class GenericPluginParameterPanel final : public juce::Component
{
public:
    explicit GenericPluginParameterPanel (audio_engine::Plugin&);

    void resized() override;

private:
    struct Row
    {
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::Slider> slider;
    };
    std::vector<Row> rows;
    juce::Label emptyNote;
};
