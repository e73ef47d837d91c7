#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Small helpers shared by the start-up window, the New Project dialog and the About dialog: the
// optional program files, the settings they read, the projects root, the recent list, the name rule
// and the texts of the project-place preview.
namespace tolvan_project_ui
{
// "assets/tolvan_icon_256.png" beside the program, one or three folders above it, or in the working
// folder; an empty file when none exists.
juce::File findIconFile (const juce::File& preferredFolder);

// The options of the program's one settings file.
juce::PropertiesFile::Options makeSettingsOptions();

// The stored projects root when it exists or can be made in an existing parent, else
// "Tolvan Projects" in the documents folder. Nothing is created.
juce::File getDefaultProjectsRoot();

// The stored recent projects that still exist as files, in stored order, without repeats.
juce::StringArray loadRecentProjects();
// The same rule on a stored text (lines of full paths).
juce::StringArray parseRecentProjects (const juce::String& storedText);

// Trimmed, the nine characters a file name cannot hold replaced by "_", trailing dots and blanks
// removed; "Untitled Project" when nothing is left.
juce::String sanitiseProjectName (const juce::String& text);

// Bold 11.5 muted field label added to the parent.
void styleFieldLabel (juce::Component& parent, juce::Label& label, const juce::String& text);

// Where a project of that name would go inside the parent text (the projects root when the text is
// blank): its folder, document and audio folder.
struct ProjectPlace
{
    juce::String name;
    juce::File folder, document, audio;
    bool exists = false; // a project document of that name is already there
};
ProjectPlace previewProjectPlace (const juce::String& nameText, const juce::String& locationText);

// The preview texts of the start-up window and of the New Project dialog.
juce::String startupPreviewText (const ProjectPlace&);
juce::String newProjectPreviewText (const ProjectPlace&);

// Create is offered when both fields hold text and no project is in the way.
bool canCreateProject (const juce::String& nameText, const juce::String& locationText, const ProjectPlace&);

// Fills the preview label (start-up or New Project wording) and enables Create; true when a project
// of that name is in the way.
bool showProjectPlace (juce::Label& preview, juce::Button& create, const juce::String& nameText, const juce::String& locationText,
                       bool startupWording);

// The typed folder as a file (a relative text is taken from the working folder).
juce::File folderFromText (const juce::String& text);

// An asynchronous folder chooser kept in `chooser`, starting in the typed folder when it exists, else in
// the documents folder; chosen gets the result (empty when cancelled).
void chooseParentFolder (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title, const juce::String& typedFolder,
                         std::function<void (const juce::File&)> chosen);

// The shared look of the start-up window, New Project and About: the header band, the icon (or the
// program's built-in mark when no icon file exists) and rounded boxes outlined on the half pixel.
void paintHeaderBand (juce::Graphics&, int width, int height, int bandHeight);
void paintIcon (juce::Graphics&, const juce::Image& icon, juce::Rectangle<float> box);
void paintOutlinedBox (juce::Graphics&, juce::Rectangle<int> box, float radius, juce::Colour fill, juce::Colour outline);
// The header icon, invalid when none is installed or it cannot be decoded.
juce::Image loadIcon();

// Orange outline and text of a preview that names an existing project.
inline const juce::Colour conflictColour { 0xffff7a18 };
} // namespace tolvan_project_ui
