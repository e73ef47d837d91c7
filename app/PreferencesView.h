#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DawEngine;

// The preferences dialog's content: the custom nodes folder, stored by "Save & Reload", which then
// starts a scan. Closing the dialog without saving keeps the old setting.
class CustomNodesPreferencesView final : public juce::Component
{
public:
    CustomNodesPreferencesView (DawEngine&, std::function<void()> onSaved);
    ~CustomNodesPreferencesView() override;

    void resized() override;

    void saveAndReload();
    // The folder chooser's completion, callable with a path.
    void folderChosen (const juce::File&);

    juce::Label titleLabel, hintLabel;
    juce::TextEditor folderEditor;
    juce::TextButton browseButton { "Browse..." }, saveButton { "Save & Reload" };

private:
    void browse();

    DawEngine& engine;
    std::function<void()> onSaved;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomNodesPreferencesView)
};
