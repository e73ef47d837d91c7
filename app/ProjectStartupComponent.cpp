/*
 * Drives a two-mode form that gathers either a name and parent folder for a new project or the
 * path of an existing one, and reports it as a StartupProjectConfig. The controls of both modes
 * exist from construction and share one card; setMode decides which set shows. Buttons, Return,
 * double-clicks and the project chooser end in createProject or existingProjectChosen, which check
 * the input before choose calls out. updatePreview keeps projectExists and the Create button in
 * step with the two text fields. The recent list is read once, in the constructor, so row numbers
 * keep their meaning while the component lives.
 */
#include "app/ProjectStartupComponent.h"

#include "app/ProjectUiHelpers.h"
#include "ui/Palette.h"

namespace tolvan_project_ui
{
namespace
{
namespace palette = acestep_ui::palette;
// JUCE reads the first byte as alpha: both are the same hue, at about 24% here and 30% for the
// action buttons.
const juce::Colour activeTab { 0x3d22d3ee };
const juce::Colour actionButton { 0x4c22d3ee };

} // namespace

ProjectStartupComponent::ProjectStartupComponent (std::function<void (const StartupProjectConfig&)> chosen, std::function<void()> cancel)
    : onProjectChosen (std::move (chosen)), onCancel (std::move (cancel))
{
    // The component keeps only a pointer to this member, so the destructor has to detach it again.
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    iconImage = loadIcon();
    // Must be filled before the list gets its model below, because getNumRows and the row
    // selection read it.
    recentFiles = loadRecentProjects();

    for (auto* tab : { &createModeButton, &openModeButton })
        addAndMakeVisible (*tab);
    createModeButton.onClick = [this] { setMode (0); };
    openModeButton.onClick = [this] { setMode (1); };

    styleFieldLabel (*this, nameLabel, "Project Name:");
    // Set without a change message; the one updatePreview call at the end works on both fields
    // once they are filled.
    nameEditor.setText ("Untitled Project", juce::dontSendNotification);
    nameEditor.onTextChange = [this] { updatePreview(); };
    nameEditor.onReturnKey = [this] { createProject(); };
    addAndMakeVisible (nameEditor);

    styleFieldLabel (*this, locationLabel, "Save Location (automatically creates a dedicated folder for this project & its audio):");
    locationEditor.setText (getDefaultProjectsRoot().getFullPathName(), juce::dontSendNotification);
    locationEditor.onTextChange = [this] { updatePreview(); };
    addAndMakeVisible (locationEditor);

    browseLocationButton.onClick = [this] { browseForLocation(); };
    addAndMakeVisible (browseLocationButton);

    previewLabel.setFont (juce::Font (11.0f));
    previewLabel.setColour (juce::Label::textColourId, palette::muted);
    previewLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (previewLabel);

    createButton.setColour (juce::TextButton::buttonColourId, actionButton);
    createButton.setColour (juce::TextButton::textColourOffId, palette::white);
    createButton.onClick = [this] { createProject(); };
    addAndMakeVisible (createButton);

    styleFieldLabel (*this, recentLabel, "Recent Projects (double-click to open):");
    recentList.setModel (this);
    recentList.setRowHeight (36);
    recentList.setColour (juce::ListBox::backgroundColourId, palette::panel);
    recentList.setColour (juce::ListBox::outlineColourId, palette::outline);
    recentList.setOutlineThickness (1);
    addAndMakeVisible (recentList);
    // Preselecting the newest stored row lets Return or Open Project work in open mode without a
    // click.
    if (! recentFiles.isEmpty())
        recentList.selectRow (0);

    browseExistingButton.setColour (juce::TextButton::buttonColourId, palette::hover);
    browseExistingButton.onClick = [this] { browseAndOpenExisting(); };
    addAndMakeVisible (browseExistingButton);

    openButton.setColour (juce::TextButton::buttonColourId, actionButton);
    openButton.setColour (juce::TextButton::textColourOffId, palette::white);
    openButton.onClick = [this] { openSelectedRecent(); };
    addAndMakeVisible (openButton);

    exitButton.onClick = [this] { if (onCancel) onCancel(); };
    addAndMakeVisible (exitButton);

    // This already runs resized while the component has no size, so the layout must cope with zero
    // width and height; setSize below triggers the real layout.
    setMode (0);
    updatePreview();
    setSize (680, 440);
}

ProjectStartupComponent::~ProjectStartupComponent()
{
    // recentFiles is declared after recentList and so destroyed before it. Without clearing the
    // model the list could still call back and read a dead array. The look-and-feel likewise goes
    // before the Component base that points to it.
    recentList.setModel (nullptr);
    setLookAndFeel (nullptr);
    chooser.reset();
}

// Mode 0 is create, 1 is open. Safe to call repeatedly: tab colours, visibility, the Open button
// and focus are all derived afresh from the new mode.
void ProjectStartupComponent::setMode (int newMode)
{
    mode = newMode;
    const auto styleTab = [] (juce::TextButton& tab, bool active)
    {
        tab.setColour (juce::TextButton::buttonColourId, active ? activeTab : palette::control);
        tab.setColour (juce::TextButton::textColourOffId, active ? palette::white : palette::muted);
    };
    styleTab (createModeButton, mode == 0);
    styleTab (openModeButton, mode != 0);

    // Visibility has to change before focusFirstField below, since JUCE gives no keyboard focus to
    // a hidden component.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &nameLabel, &nameEditor, &locationLabel, &locationEditor,
                                                                        &browseLocationButton, &previewLabel, &createButton })
        c->setVisible (mode == 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &recentLabel, &recentList, &browseExistingButton, &openButton })
        c->setVisible (mode != 0);

    // No selection is row -1, which the range test rejects: with three recent files, rows 0 to 2
    // enable the button and -1 disables it.
    const auto row = recentList.getSelectedRow (0);
    openButton.setEnabled (mode != 0 && juce::isPositiveAndBelow (row, recentFiles.size()));

    resized();
    repaint();

    focusFirstField();
}

void ProjectStartupComponent::focusFirstField()
{
    // With the list focused, arrow keys and Return act on the recent projects directly.
    if (mode != 0)
    {
        recentList.grabKeyboardFocus();
        return;
    }
    nameEditor.grabKeyboardFocus();
    // With everything selected, the first typed character replaces the default name.
    nameEditor.selectAll();
}

void ProjectStartupComponent::updatePreview()
{
    // The label and Create button are updated by the helper, but the box around the label is drawn
    // in paint from projectExists, so this component must repaint too.
    projectExists = showProjectPlace (previewLabel, createButton, nameEditor.getText(), locationEditor.getText(), true);
    repaint();
}

void ProjectStartupComponent::createProject()
{
    // Looks at the disk again, since a project may have appeared there after the last keystroke.
    // Return reaches this method without going through the button, so the button's enabled state
    // serves as the check for every route.
    updatePreview();
    if (! createButton.isEnabled())
        return;

    StartupProjectConfig config;
    config.kind = StartupProjectConfig::createProjectInFolder;
    // The same name rule as the preview, so the user gets what was shown: "My: Song." becomes "My_
    // Song". The location cannot be blank here, because a blank one leaves Create disabled.
    config.projectName = sanitiseProjectName (nameEditor.getText());
    config.parentFolder = folderFromText (locationEditor.getText());
    choose (config);
}

void ProjectStartupComponent::openSelectedRecent()
{
    const auto row = recentList.getSelectedRow (0);
    if (! juce::isPositiveAndBelow (row, recentFiles.size()))
        return;
    existingProjectChosen (juce::File (recentFiles[row]));
}

void ProjectStartupComponent::existingProjectChosen (const juce::File& file)
{
    // A cancelled chooser delivers an empty file, and a recent project may have been deleted since
    // the list was read. Both are ignored silently and the form stays as it was.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    StartupProjectConfig config;
    config.kind = StartupProjectConfig::openProjectFile;
    config.projectFile = file;
    choose (config);
}

void ProjectStartupComponent::locationChosen (const juce::File& folder)
{
    // A cancelled chooser ends here too, leaving the typed location untouched.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    locationEditor.setText (folder.getFullPathName(), juce::dontSendNotification);
    updatePreview();
}

void ProjectStartupComponent::choose (const StartupProjectConfig& config)
{
    if (onProjectChosen)
        onProjectChosen (config);
}

void ProjectStartupComponent::browseForLocation()
{
    // The chooser answers later, when this component may be gone; the SafePointer then reads as
    // null and the answer is dropped.
    juce::Component::SafePointer<ProjectStartupComponent> safeThis (this);
    chooseParentFolder (chooser, "Select Parent Folder for New Tolvan Project", locationEditor.getText(), [safeThis] (const juce::File& folder)
    {
        if (safeThis != nullptr)
            safeThis->locationChosen (folder);
    });
}

void ProjectStartupComponent::browseAndOpenExisting()
{
    // The chooser lives in a member because it must outlast this call; assigning a new one
    // discards any earlier chooser.
    chooser = std::make_unique<juce::FileChooser> ("Open Existing Tolvan Project", getDefaultProjectsRoot(), "*.tolvan;*.tracktionedit");
    juce::Component::SafePointer<ProjectStartupComponent> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis] (const juce::FileChooser& fc)
                          {
                              if (safeThis != nullptr)
                                  safeThis->existingProjectChosen (fc.getResult());
                          });
}

bool ProjectStartupComponent::keyPressed (const juce::KeyPress& key)
{
    // Return acts as the mode's main button when no field took it.
    if (key == juce::KeyPress::returnKey)
    {
        if (mode == 0)
            createProject();
        else
            openSelectedRecent();
        return true;
    }

    // Only plain Escape cancels. With Shift, Ctrl or Alt held it returns false, so the key travels
    // on to the parent.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isShiftDown() && ! key.getModifiers().isCtrlDown()
        && ! key.getModifiers().isAltDown())
    {
        if (onCancel)
            onCancel();
        return true;
    }
    return false;
}

int ProjectStartupComponent::getNumRows()
{
    return recentFiles.size();
}

void ProjectStartupComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, recentFiles.size()))
        return;
    // openSelectedRecent reads the list's selection, not a row argument, so the clicked row has to
    // be selected first.
    recentList.selectRow (row);
    openSelectedRecent();
}

void ProjectStartupComponent::returnKeyPressed (int)
{
    // The focused list takes Return itself and reports it here, so it does not arrive through
    // keyPressed.
    openSelectedRecent();
}

void ProjectStartupComponent::selectedRowsChanged (int)
{
    openButton.setEnabled (juce::isPositiveAndBelow (recentList.getSelectedRow (0), recentFiles.size()));
}

void ProjectStartupComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list can ask for rows past the last item when it fills its visible height.
    if (! juce::isPositiveAndBelow (row, recentFiles.size()))
        return;

    if (selected)
    {
        g.fillAll (juce::Colour (0x2e22d3ee));
        g.setColour (palette::accent);
        // An accent bar 3 pixels wide, inset 2 at top and bottom: 32 high in a 36-pixel row.
        g.fillRect (0, 2, 3, juce::jmax (0, height - 4));
    }
    else if (row % 2 == 1)
    {
        g.fillAll (juce::Colour (0x591a1d24));
    }

    const juce::File file (recentFiles[row]);
    g.setColour (palette::text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // The two lines are placed for the 36-pixel row: the name covers 3 to 19 and the folder 19 to
    // 33. Taking 20 off the width leaves 12 at the left and 8 at the right.
    g.drawText (file.getFileNameWithoutExtension(), 12, 3, width - 20, 16, juce::Justification::centredLeft, true);
    g.setColour (palette::muted);
    g.setFont (juce::Font (10.0f));
    g.drawText (file.getParentDirectory().getFullPathName(), 12, 19, width - 20, 14, juce::Justification::centredLeft, true);
}

void ProjectStartupComponent::paint (juce::Graphics& g)
{
    g.fillAll (palette::windowBackground);

    // The 88 must match the header height in resized, or the tabs would drift from the band.
    paintHeaderBand (g, getWidth(), getHeight(), 88);
    paintIcon (g, iconImage, { 22.0f, 16.0f, 56.0f, 56.0f });

    g.setColour (palette::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("TOLVAN", 92, 18, 300, 26, juce::Justification::centredLeft);
    g.setColour (palette::muted);
    g.setFont (juce::Font (12.0f));
    g.drawText ("Create a new project folder or open an existing Tolvan session.", 92, 46, 520, 18, juce::Justification::centredLeft);

    paintOutlinedBox (g, cardBounds, 8.0f, palette::panel, palette::outline);
    if (mode == 0)
        paintOutlinedBox (g, previewBounds, 6.0f, palette::control, projectExists ? conflictColour : palette::outline);

    if (mode == 1 && recentFiles.isEmpty() && ! recentList.getBounds().isEmpty())
    {
        g.setColour (juce::Colour (0xb28b93a7));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText ("No recent Tolvan projects yet. Click 'Browse Existing Project...' below.", recentList.getBounds().reduced (12),
                    juce::Justification::centred, true);
    }
}

void ProjectStartupComponent::resized()
{
    const auto header = juce::jmin (getHeight(), 88);
    // At 680 by 440 this is 636 by 320 at (22, 104). The max and min calls keep sizes from going
    // negative in a smaller or still empty component.
    juce::Rectangle<int> area (22, header + 16, juce::jmax (0, getWidth() - 44), juce::jmax (0, getHeight() - header - 32));

    auto tabs = area.removeFromTop (juce::jmin (area.getHeight(), 34));
    // 54 is the two 22-pixel margins plus the 10-pixel gap, so both tabs get half of the rest:
    // (680 - 54) / 2 = 313.
    createModeButton.setBounds (tabs.removeFromLeft (juce::jmin (tabs.getWidth(), (getWidth() - 54) / 2)));
    tabs.removeFromLeft (10);
    openModeButton.setBounds (tabs);

    area.removeFromTop (14);
    auto footer = area.removeFromBottom (juce::jmin (area.getHeight(), 32));
    area.removeFromBottom (12);
    cardBounds = area;

    // Both modes are laid out each time from a copy of this area, 604 by 200 at full size, so
    // switching modes needs no separate layout.
    auto inner = cardBounds.withTrimmedLeft (16).withTrimmedRight (16).withTrimmedTop (14).withTrimmedBottom (14);
    {
        auto stack = inner;
        nameLabel.setBounds (stack.removeFromTop (18));
        nameEditor.setBounds (stack.removeFromTop (28));
        stack.removeFromTop (12);
        locationLabel.setBounds (stack.removeFromTop (18));
        auto row = stack.removeFromTop (28);
        browseLocationButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 92)));
        row.removeFromRight (8);
        locationEditor.setBounds (row);
        stack.removeFromTop (14);
        // The rows above use 118 of the 200 pixels, leaving 82, so the box gets its full 68; in
        // less space it shrinks.
        previewBounds = stack.removeFromTop (juce::jmin (stack.getHeight(), 68));
        previewLabel.setBounds (previewBounds.reduced (12, 8));
    }
    {
        auto stack = inner;
        recentLabel.setBounds (stack.removeFromTop (18));
        stack.removeFromTop (6);
        recentList.setBounds (stack);
    }

    exitButton.setBounds (footer.withWidth (juce::jmin (footer.getWidth(), 90)));
    // A copy, because Create is cut from the same right-hand edge below. Create and Open may
    // overlap since setMode never shows them together.
    auto right = footer;
    openButton.setBounds (right.removeFromRight (juce::jmin (right.getWidth(), 148)));
    right.removeFromRight (8);
    browseExistingButton.setBounds (right.removeFromRight (juce::jmin (right.getWidth(), 186)));
    createButton.setBounds (footer.removeFromRight (juce::jmin (footer.getWidth(), 164)));
}
} // namespace tolvan_project_ui
