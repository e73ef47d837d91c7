#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Tells its owner after every change of an edit's tempo list, whatever made it: the facade, a console
// line, a script, an undo or redo, or a newly installed edit. Views that show the tempo follow the
// project through this instead of remembering the last value they set. Message thread only.
class TempoWatcher final : private juce::ValueTree::Listener
{
public:
    TempoWatcher() = default;
    ~TempoWatcher() override;

    // Starts following this tempo list (an invalid tree stops following) and reports once.
    void watch (const juce::ValueTree& tempoSequenceState);

    std::function<void()> onChange;

private:
    juce::ValueTree watched;

    void report();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { report(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { report(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { report(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { report(); }
    void valueTreeRedirected (juce::ValueTree&) override { report(); }

    JUCE_DECLARE_NON_COPYABLE (TempoWatcher)
};
