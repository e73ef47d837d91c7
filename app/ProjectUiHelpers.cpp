/*
 * Turns typed text and stored settings into project names, paths and preview texts, and paints the
 * band, boxes and icon the project dialogs share. The central path is showProjectPlace:
 * previewProjectPlace resolves the two typed texts, one of two wordings is chosen, and
 * canCreateProject sets the button. Paths are only tested for existence, so it can run on every
 * keystroke. The functions keep no state between calls; settings are fetched anew each time.
 */
#include "app/ProjectUiHelpers.h"

#include "base/SharedSettings.h"
#include "engine/DawEngine.h"
#include "platform/Platform.h"
#include "platform/ProgramFile.h"
#include "ui/Palette.h"
#include "ui/ProgramMark.h"

namespace tolvan_project_ui
{
juce::File findIconFile (const juce::File& preferredFolder)
{
    const auto programFolder = tolvan::platform::getProgramFile().getParentDirectory();
    // Searched in order, first hit wins. A preferred folder that does not exist becomes an empty
    // file and is skipped in the loop. For a program in /work/build/app/bin the search covers bin,
    // then app, then /work, then the working folder.
    const juce::File candidates[] = {
        preferredFolder.isDirectory() ? preferredFolder : juce::File(),
        programFolder,
        programFolder.getParentDirectory(),
        programFolder.getParentDirectory().getParentDirectory().getParentDirectory(),
        juce::File::getCurrentWorkingDirectory(),
    };

    for (const auto& folder : candidates)
        if (folder != juce::File())
            if (const auto icon = folder.getChildFile ("assets").getChildFile ("tolvan_icon_256.png"); icon.existsAsFile())
                return icon;
    return {};
}

juce::PropertiesFile::Options makeSettingsOptions()
{
    return tolvan::platform::makeSettingsOptions();
}

juce::File getDefaultProjectsRoot()
{
    const auto stored = tolvan::SharedSettings::acquire()->getValue ("defaultProjectsRootDir").trim();
    // The absolute test comes first because a JUCE File must not be built from a relative path.
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
    {
        const juce::File root (stored);
        // One missing level is accepted: /data/Songs passes when only /data exists, but /data/a/b
        // fails when a is missing too.
        if (root.isDirectory() || root.getParentDirectory().isDirectory())
            return root;
    }
    return tolvan::platform::getDocumentsFolder().getChildFile ("Tolvan Projects");
}

juce::StringArray parseRecentProjects (const juce::String& storedText)
{
    return DawEngine::parseRecentProjectList (storedText);
}

juce::StringArray loadRecentProjects()
{
    return parseRecentProjects (tolvan::SharedSettings::acquire()->getValue ("recentProjects"));
}

juce::String sanitiseProjectName (const juce::String& text)
{
    auto clean = text.trim();
    // Replacing the separators keeps the name a single path component.
    for (auto c : juce::String ("<>:\"/\\|?*"))
        clean = clean.replaceCharacter (c, '_');
    // One loop for both characters, since removing one can expose the other: "Take. ." shrinks
    // step by step to "Take". Windows drops such endings itself, which would make the real folder
    // differ from the stored path. A name of only dots, such as "..", ends up empty and gets the
    // default.
    while (clean.endsWithChar ('.') || clean.endsWithChar (' '))
        clean = clean.dropLastCharacters (1);
    return clean.isEmpty() ? juce::String ("Untitled Project") : clean;
}

void styleFieldLabel (juce::Component& parent, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (11.5f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, acestep_ui::palette::muted);
    parent.addAndMakeVisible (label);
}

ProjectPlace previewProjectPlace (const juce::String& nameText, const juce::String& locationText)
{
    ProjectPlace place;
    place.name = sanitiseProjectName (nameText);
    // The fallback serves the preview only; canCreateProject still refuses a blank location.
    const auto parentText = locationText.trim().isNotEmpty() ? locationText.trim() : getDefaultProjectsRoot().getFullPathName();
    // getChildFile returns an absolute path unchanged, so typed absolute and relative folders both
    // work.
    const auto parent = juce::File::getCurrentWorkingDirectory().getChildFile (parentText);
    place.folder = parent.getChildFile (place.name);
    // The extension is appended rather than set, so "Mix 1.2" gives "Mix 1.2.tolvan" and keeps its
    // ".2".
    place.document = place.folder.getChildFile (place.name + ".tolvan");
    place.audio = place.folder.getChildFile ("Audio");
    // Only the document counts as a conflict; a folder of that name without one does not block
    // creation.
    place.exists = place.document.existsAsFile();
    return place;
}

juce::String startupPreviewText (const ProjectPlace& place)
{
    if (place.exists)
        return "A project named '" + place.name + "' already exists in this location:\n" + place.document.getFullPathName()
               + "\nPick a different project name or switch to 'Open Existing Project'.";
    return "Project Folder:  " + place.folder.getFullPathName() + "\nProject File:    " + place.document.getFileName()
           + "\nAudio & Samples: " + place.audio.getFullPathName();
}

juce::String newProjectPreviewText (const ProjectPlace& place)
{
    if (place.exists)
        return "A project already exists here:\n" + place.document.getFullPathName()
               + "\nChoose a different name or open the existing project instead.";
    return "Project Folder:  " + place.folder.getFullPathName() + "\nMedia & Samples: " + place.audio.getFullPathName();
}

bool canCreateProject (const juce::String& nameText, const juce::String& locationText, const ProjectPlace& place)
{
    // Tests the raw texts, because the cleaned name in place is never empty: a blank field would
    // already read "Untitled Project" there.
    return ! place.exists && nameText.trim().isNotEmpty() && locationText.trim().isNotEmpty();
}

bool showProjectPlace (juce::Label& preview, juce::Button& create, const juce::String& nameText, const juce::String& locationText,
                       bool startupWording)
{
    const auto place = previewProjectPlace (nameText, locationText);
    preview.setColour (juce::Label::textColourId, place.exists ? conflictColour : acestep_ui::palette::muted);
    preview.setText (startupWording ? startupPreviewText (place) : newProjectPreviewText (place), juce::dontSendNotification);
    create.setEnabled (canCreateProject (nameText, locationText, place));
    return place.exists;
}

juce::File folderFromText (const juce::String& text)
{
    // Blank text yields the working folder itself, so callers that treat blank differently must
    // test for it first.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text.trim());
}

void chooseParentFolder (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title, const juce::String& typedFolder,
                         std::function<void (const juce::File&)> chosen)
{
    const auto typed = folderFromText (typedFolder);
    // Without the blank test, an empty field would open the chooser in the working folder instead
    // of the documents folder.
    const auto start = typedFolder.trim().isNotEmpty() && typed.isDirectory() ? typed : tolvan::platform::getDocumentsFolder();
    chooser = std::make_unique<juce::FileChooser> (title, start, "");
    // Returns at once and calls chosen later, so chosen must guard against its own target having
    // been destroyed.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [chosen] (const juce::FileChooser& fc) { chosen (fc.getResult()); });
}

void paintHeaderBand (juce::Graphics& g, int width, int height, int bandHeight)
{
    namespace palette = acestep_ui::palette;
    const auto band = juce::jmin (height, bandHeight);
    // The gradient spans the full bandHeight even when the window is shorter, so it is cut off
    // rather than squeezed.
    g.setGradientFill (juce::ColourGradient::vertical (palette::control, 0.0f, palette::windowBackground, (float) bandHeight));
    g.fillRect (0, 0, width, band);
    g.setColour (palette::outline);
    g.fillRect (0, band - 1, width, 1);
}

void paintIcon (juce::Graphics& g, const juce::Image& icon, juce::Rectangle<float> box)
{
    if (icon.isValid())
        g.drawImage (icon, box, juce::RectanglePlacement::centred);
    else
        acestep_ui::paintProgramMark (g, box);
}

void paintOutlinedBox (juce::Graphics& g, juce::Rectangle<int> box, float radius, juce::Colour fill, juce::Colour outline)
{
    if (box.isEmpty())
        return;
    g.setColour (fill);
    g.fillRoundedRectangle (box.toFloat(), radius);
    g.setColour (outline);
    // A one-pixel stroke is centred on its path, so the half-pixel shift keeps it sharp and inside
    // the box: 100 by 50 at (10, 20) is stroked as 99 by 49 at (10.5, 20.5).
    g.drawRoundedRectangle ((float) box.getX() + 0.5f, (float) box.getY() + 0.5f, juce::jmax (0.0f, (float) box.getWidth() - 1.0f),
                            juce::jmax (0.0f, (float) box.getHeight() - 1.0f), radius, 1.0f);
}

juce::Image loadIcon()
{
    // With no preferred folder the search starts beside the program. An invalid image makes
    // paintIcon draw the built-in mark.
    const auto icon = findIconFile ({});
    return icon.existsAsFile() ? juce::ImageFileFormat::loadFrom (icon) : juce::Image();
}
} // namespace tolvan_project_ui
