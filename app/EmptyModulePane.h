#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in for a bottom-pane module that this build does not have: the tab still opens, detaches and
// re-docks, and the pane says plainly that it is empty.
class EmptyModulePane : public juce::Component
{
public:
    explicit EmptyModulePane (const juce::String& moduleName);
    ~EmptyModulePane() override;

    void paint (juce::Graphics&) override;

    juce::String getMessage() const;

private:
    juce::String moduleName;
};
