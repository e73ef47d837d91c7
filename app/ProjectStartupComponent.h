#pragma once

#include "app/StartupProjectConfig.h"
#include "ui/AceStepLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tolvan_project_ui
{
// The start-up window's content: create a new project folder or open an existing project. It never
// creates or opens anything itself; it reports the choice and the application hands it to the main window.
class ProjectStartupComponent final : public juce::Component, public juce::ListBoxModel
{
public:
    ProjectStartupComponent (std::function<void (const StartupProjectConfig&)> onProjectChosen, std::function<void()> onCancel);
    ~ProjectStartupComponent() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    void setMode (int newMode);
    // Puts the keyboard in the name field (create mode) once the window is on screen.
    void focusFirstField();
    int getMode() const noexcept { return mode; }
    void updatePreview();
    void createProject();
    void openSelectedRecent();

    // The choosers' completions, callable with a path.
    void locationChosen (const juce::File& folder);
    void existingProjectChosen (const juce::File& file);

    juce::TextButton createModeButton { "Create New Project" }, openModeButton { "Open Existing Project" };
    juce::Label nameLabel, locationLabel, previewLabel;
    juce::TextEditor nameEditor, locationEditor;
    juce::TextButton browseLocationButton { "Browse..." }, createButton { "Create Project" };
    juce::Label recentLabel;
    juce::ListBox recentList;
    juce::TextButton browseExistingButton { "Browse Existing Project..." }, openButton { "Open Project" }, exitButton { "Exit" };

    const juce::StringArray& getRecentFiles() const noexcept { return recentFiles; }
    bool isProjectInTheWay() const noexcept { return projectExists; }

private:
    void browseForLocation();
    void browseAndOpenExisting();
    void choose (const StartupProjectConfig&);

    acestep_ui::AceStepLookAndFeel lookAndFeel;
    std::function<void (const StartupProjectConfig&)> onProjectChosen;
    std::function<void()> onCancel;
    int mode = 0;
    juce::Image iconImage;
    juce::StringArray recentFiles;
    bool projectExists = false;
    juce::Rectangle<int> cardBounds, previewBounds;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectStartupComponent)
};
} // namespace tolvan_project_ui
