// Project templates: named templates and the default template in the per-user templates folder.
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "platform/Platform.h"

namespace
{
const char* const templatesCategory = "Templates";
// Reserved for the default template: the named-template methods refuse or hide it.
const juce::String defaultStem { "_default" };

// Prefers .tolvan when both documents exist. With neither, it returns the .tolvan path anyway, so
// callers must check that the file exists, as loadTemplate does.
juce::File existingTemplateFor (const juce::String& stem)
{
    const auto folder = getTemplatesFolder();
    for (auto* extension : { ".tolvan", ".tracktionedit" })
        if (auto file = folder.getChildFile (stem + extension); file.existsAsFile())
            return file;
    return folder.getChildFile (stem + ".tolvan");
}

void deleteSidecarsOf (const juce::File& document)
{
    for (auto* extension : { ".tolvan.json", ".acestep.json" })
        if (auto sidecar = document.withFileExtension (extension); sidecar.existsAsFile())
            sidecar.deleteFile();
}

// Deletes the template document and its side-cars; true when the document itself was deleted.
bool deleteTemplateFiles (const juce::String& stem)
{
    bool deleted = false;
    const auto folder = getTemplatesFolder();
    for (auto* extension : { ".tolvan", ".tracktionedit" })
    {
        const auto document = folder.getChildFile (stem + extension);
        // The delete has to stand before the ||. The other way round, success with the first
        // extension would skip deleting the second document.
        if (document.existsAsFile())
            deleted = document.deleteFile() || deleted;
        // Runs even when there is no document, so side-cars left behind on their own go too.
        deleteSidecarsOf (document);
    }
    return deleted;
}
} // namespace

juce::File getTemplatesFolderPath()
{
    return tolvan::platform::getUserAppDataFolder().getChildFile ("Tolvan").getChildFile ("Templates");
}

// Creates the folder on first use, unlike getTemplatesFolderPath, which only works out the path.
juce::File getTemplatesFolder()
{
    const auto folder = getTemplatesFolderPath();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

// Trims the ends, then turns spaces and characters that file names can't hold into underscores: "
// My Song: v2 " becomes "My_Song__v2". Different names can end up as the same file, such as "a b"
// and "a_b". A name of blanks gives an empty stem, which callers have to reject.
juce::String DawEngine::sanitiseTemplateName (const juce::String& name)
{
    auto stem = name.trim();
    for (auto c : juce::String (" /\\:*?\"<>|"))
        stem = stem.replaceCharacter (c, '_');
    return stem;
}

juce::StringArray DawEngine::getTemplateNames() const
{
    const auto folder = getTemplatesFolder();
    // The pattern must match the whole file name, so side-cars ending in .tolvan.json aren't
    // listed.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.tolvan", juce::File::FollowSymlinks::no);
    files.addArray (folder.findChildFiles (juce::File::findFiles, false, "*.tracktionedit", juce::File::FollowSymlinks::no));

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    juce::StringArray names;
    for (const auto& file : files)
    {
        const auto stem = file.getFileNameWithoutExtension();
        // A stem that exists with both extensions is listed once, and the default template not at
        // all.
        if (stem.isEmpty() || stem == defaultStem || names.contains (stem))
            continue;
        names.add (stem);
    }
    return names;
}

juce::File DawEngine::getTemplateFile (const juce::String& name) const
{
    return existingTemplateFor (sanitiseTemplateName (name));
}

juce::File DawEngine::getDefaultTemplateFile() const
{
    return existingTemplateFor (defaultStem);
}

bool DawEngine::loadTemplate (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    if (! openProject (file))
        return false;

    // The template was opened like a project. Pointing projectFile at the untitled project makes
    // the write below go there and not into the template.
    projectFile = getUntitledProjectFile();
    if (edit != nullptr)
    {
        setFileRetriever();
        writeEditDocument (projectFile);
    }

    tolvan::activity::info (templatesCategory, "Loaded template: " + file.getFileNameWithoutExtension());
    return true;
}

bool DawEngine::saveAsTemplate (const juce::String& name)
{
    if (edit == nullptr)
        return false;

    const auto stem = sanitiseTemplateName (name);
    // Checked after sanitising, because a name like "/default" only then turns into the reserved
    // stem.
    if (stem.isEmpty() || stem == defaultStem)
        return false;

    // Always saved as .tolvan, which existingTemplateFor finds ahead of a .tracktionedit with the
    // same stem.
    const auto target = getTemplatesFolder().getChildFile (stem + ".tolvan");
    juce::String reason;
    if (writeProjectFiles (target, reason) != ProjectWrite::written)
    {
        tolvan::activity::error (templatesCategory, "Failed to save template: " + stem + " (" + reason + ")");
        return false;
    }

    tolvan::activity::info (templatesCategory, "Saved template '" + stem + "'");
    return true;
}

bool DawEngine::saveAsDefaultTemplate()
{
    if (edit == nullptr)
        return false;

    const auto target = getTemplatesFolder().getChildFile (defaultStem + ".tolvan");
    juce::String reason;
    // An existing default template at this path is the target again, so there is one current
    // .tolvan default at a time.
    if (writeProjectFiles (target, reason) != ProjectWrite::written)
    {
        tolvan::activity::error (templatesCategory, "Failed to save default template: " + target.getFullPathName() + " (" + reason + ")");
        return false;
    }

    tolvan::activity::info (templatesCategory, "Saved current project as Default Template.");
    return true;
}

// False covers a refused name as well as a template whose document was missing or couldn't be
// deleted.
bool DawEngine::deleteTemplate (const juce::String& name)
{
    const auto stem = sanitiseTemplateName (name);
    if (stem.isEmpty() || stem == defaultStem)
        return false;

    const bool deleted = deleteTemplateFiles (stem);
    if (deleted)
        tolvan::activity::info (templatesCategory, "Deleted template '" + stem + "'");
    return deleted;
}

bool DawEngine::resetDefaultTemplate()
{
    const auto folder = getTemplatesFolder();
    const bool deleted = deleteTemplateFiles (defaultStem);

    // A default template that stays would still be loaded by every new project: that is no reset.
    for (auto* extension : { ".tolvan", ".tracktionedit" })
        if (const auto document = folder.getChildFile (defaultStem + juce::String (extension)); document.existsAsFile())
        {
            tolvan::activity::error (templatesCategory, "Could not delete the default template " + document.getFullPathName()
                                                            + "; new projects still start from it.");
            return false;
        }

    tolvan::activity::info (templatesCategory, "Reset default template to factory (0 main tracks, 1 empty AUX 1).");
    // False at this point means there was no default document to delete; the reset state holds all
    // the same.
    return deleted;
}
