#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tolvan_project_ui
{
// The New Project dialog's content: collects and checks a project name and the folder that will hold
// the project's own folder, and reports them; the caller creates the project.
class NewProjectDialogContent final : public juce::Component
{
public:
    using CreateCallback = std::function<void (const juce::String& name, const juce::File& parentFolder)>;

    NewProjectDialogContent (const juce::File& defaultParent, CreateCallback onCreate, std::function<void()> onCancel);
    ~NewProjectDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void updatePreview();
    void createProject();
    void cancel();
    // The folder chooser's completion, callable with a path.
    void locationChosen (const juce::File& folder);

    bool isProjectInTheWay() const noexcept { return projectExists; }

    juce::Label nameLabel, locationLabel, previewLabel;
    juce::TextEditor nameEditor, locationEditor;
    juce::TextButton browseLocationButton { "Browse..." }, createButton { "Create Project" }, cancelButton { "Cancel" };

private:
    void closeDialog (int result);
    void browseForLocation();

    CreateCallback onCreate;
    std::function<void()> onCancel;
    juce::Rectangle<int> previewBounds;
    bool projectExists = false;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectDialogContent)
};
} // namespace tolvan_project_ui
