/*
 * Lets the user enter a project name and a parent folder, and hands both to a callback. Edits of
 * either field run updatePreview, which refreshes the preview and keeps the result in
 * projectExists for paint to pick the outline colour. Creating runs the same check again and goes
 * by the button's enabled state. Both ways out end the surrounding dialog's modal state, with
 * result 1 for create and 0 for cancel.
 */
#include "app/NewProjectDialogContent.h"

#include "app/ProjectUiHelpers.h"
#include "ui/Palette.h"

namespace tolvan_project_ui
{
namespace palette = acestep_ui::palette;

NewProjectDialogContent::NewProjectDialogContent (const juce::File& defaultParent, CreateCallback create, std::function<void()> cancelled)
    : onCreate (std::move (create)), onCancel (std::move (cancelled))
{
    styleFieldLabel (*this, nameLabel, "Project Name:");
    nameEditor.setText ("Untitled Project", juce::dontSendNotification);
    nameEditor.selectAll();
    nameEditor.onTextChange = [this] { updatePreview(); };
    nameEditor.onReturnKey = [this] { createProject(); };
    addAndMakeVisible (nameEditor);

    styleFieldLabel (*this, locationLabel, "Save Location (a new project folder will be created inside):");
    locationEditor.setText (defaultParent.getFullPathName(), juce::dontSendNotification);
    locationEditor.onTextChange = [this] { updatePreview(); };
    addAndMakeVisible (locationEditor);

    browseLocationButton.onClick = [this] { browseForLocation(); };
    addAndMakeVisible (browseLocationButton);

    previewLabel.setFont (juce::Font (11.0f));
    previewLabel.setColour (juce::Label::textColourId, palette::muted);
    previewLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (previewLabel);

    createButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x4722d3ee));
    createButton.setColour (juce::TextButton::textColourOffId, palette::white);
    createButton.onClick = [this] { createProject(); };
    addAndMakeVisible (createButton);

    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);

    // The initial texts were set without notification, so the preview needs this first call.
    // setSize then triggers resized, which places the children and sets previewBounds for paint.
    updatePreview();
    setSize (540, 232);
}

NewProjectDialogContent::~NewProjectDialogContent()
{
    // Drops the chooser while the editor its callback writes to still exists.
    chooser.reset();
}

void NewProjectDialogContent::updatePreview()
{
    projectExists = showProjectPlace (previewLabel, createButton, nameEditor.getText(), locationEditor.getText(), false);
    // The box outline is drawn by this component, not by the label, so a changed projectExists
    // needs a repaint here.
    repaint();
}

void NewProjectDialogContent::createProject()
{
    // The Return key in the name field gets here without going through the button, so the enabled
    // state is refreshed and tested explicitly.
    updatePreview();
    if (! createButton.isEnabled())
        return;

    // Name and parent are read into locals before the dialog closes; after closeDialog nothing
    // here touches a member.
    const auto name = sanitiseProjectName (nameEditor.getText());
    const auto parent = folderFromText (locationEditor.getText());
    // Copied first: leaving the modal state may delete this component.
    auto create = onCreate;
    closeDialog (1);
    if (create)
        create (name, parent);
}

void NewProjectDialogContent::cancel()
{
    // Runs before closeDialog because onCancel is a member and may be gone afterwards. It may be
    // empty, in which case the dialog just closes.
    if (onCancel)
        onCancel();
    closeDialog (0);
}

void NewProjectDialogContent::closeDialog (int result)
{
    // Without a surrounding DialogWindow this does nothing, so the content also works on its own.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

void NewProjectDialogContent::locationChosen (const juce::File& folder)
{
    // A dismissed chooser yields an empty path; the typed location is then kept.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    locationEditor.setText (folder.getFullPathName(), juce::dontSendNotification);
    updatePreview();
}

void NewProjectDialogContent::browseForLocation()
{
    juce::Component::SafePointer<NewProjectDialogContent> safeThis (this);
    chooseParentFolder (chooser, "Choose Parent Folder for New Tolvan Project", locationEditor.getText(), [safeThis] (const juce::File& folder)
    {
        if (safeThis != nullptr)
            safeThis->locationChosen (folder);
    });
}

void NewProjectDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (palette::windowBackground);
    paintOutlinedBox (g, previewBounds, 6.0f, palette::control, projectExists ? conflictColour : palette::outline);
}

void NewProjectDialogContent::resized()
{
    // At 540 x 232 the inner area is 508 x 200. The fields and gaps use 108, the preview 54 and
    // the buttons 30 from the bottom, leaving 8 between preview and buttons.
    auto content = getLocalBounds().reduced (16);
    nameLabel.setBounds (content.removeFromTop (18));
    nameEditor.setBounds (content.removeFromTop (26));
    content.removeFromTop (10);
    locationLabel.setBounds (content.removeFromTop (18));
    auto row = content.removeFromTop (26);
    browseLocationButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 88)));
    row.removeFromRight (6);
    locationEditor.setBounds (row);
    content.removeFromTop (10);
    previewBounds = content.removeFromTop (juce::jmin (content.getHeight(), 54));
    previewLabel.setBounds (previewBounds.reduced (10, 6));

    auto buttons = content.removeFromBottom (juce::jmin (content.getHeight(), 30));
    createButton.setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 142)));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 84)));
}
} // namespace tolvan_project_ui
