/*
 * Edits the engine's custom nodes folder. The stored folder fills the text field, browsing or
 * typing changes just that text, and saveAndReload writes it to the engine before running the
 * onSaved callback.
 */
#include "app/PreferencesView.h"

#include "engine/DawEngine.h"
#include "ui/Palette.h"

CustomNodesPreferencesView::CustomNodesPreferencesView (DawEngine& e, std::function<void()> saved) : engine (e), onSaved (std::move (saved))
{
    titleLabel.setText ("Custom Nodes Directory (scanned at startup)", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    hintLabel.setText ("Compatible NODE_CLASS_MAPPINGS appear in Node Graph -> + Add Node.", juce::dontSendNotification);
    hintLabel.setFont (juce::Font (11.5f));
    hintLabel.setColour (juce::Label::textColourId, acestep_ui::palette::muted);

    const auto folder = engine.getCustomNodesDir();
    folderEditor.setText (folder == juce::File() ? juce::String() : folder.getFullPathName(), juce::dontSendNotification);

    browseButton.onClick = [this] { browse(); };
    saveButton.onClick = [this] { saveAndReload(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &titleLabel, &folderEditor, &browseButton, &saveButton, &hintLabel })
        addAndMakeVisible (c);
    setSize (520, 140);
}

CustomNodesPreferencesView::~CustomNodesPreferencesView()
{
    chooser.reset();
}

void CustomNodesPreferencesView::saveAndReload()
{
    const auto text = folderEditor.getText().trim();
    // Relative text is resolved against the working directory, while an absolute path is kept as
    // it is. Blank text stores an empty string, which clears the setting. onSaved runs after this,
    // so it already finds the new folder in the engine.
    engine.setCustomNodesDir (text.isEmpty() ? juce::String() : juce::File::getCurrentWorkingDirectory().getChildFile (text).getFullPathName());
    if (onSaved)
        onSaved();
    hintLabel.setText ("Saved & scanning custom_nodes...", juce::dontSendNotification);
}

void CustomNodesPreferencesView::folderChosen (const juce::File& folder)
{
    // A dismissed chooser gives an empty path and leaves the field unchanged.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        folderEditor.setText (folder.getFullPathName(), juce::dontSendNotification);
}

void CustomNodesPreferencesView::browse()
{
    // The chooser is a member because it must outlive this call while its dialog is open. It
    // starts at the stored folder, not at unsaved text in the field.
    chooser = std::make_unique<juce::FileChooser> ("Select custom_nodes Folder", engine.getCustomNodesDir(), "");
    juce::Component::SafePointer<CustomNodesPreferencesView> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safeThis] (const juce::FileChooser& fc)
                          {
                              // The view may be closed before the chooser answers; the SafePointer
                              // is null then.
                              if (safeThis != nullptr)
                                  safeThis->folderChosen (fc.getResult());
                          });
}

void CustomNodesPreferencesView::resized()
{
    // At 520 x 140 the inner area is 492 x 112; the first row gives the button 84, the gap 6 and
    // the editor 402.
    auto area = getLocalBounds().reduced (14);
    titleLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (8);
    auto row = area.removeFromTop (28);
    browseButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 84)));
    row.removeFromRight (6);
    folderEditor.setBounds (row);
    area.removeFromTop (10);
    row = area.removeFromTop (28);
    saveButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 140)));
    row.removeFromRight (8);
    hintLabel.setBounds (row);
}
