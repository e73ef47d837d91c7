// Project folders: new, open, save and save as, the media folders, the projects root and the recent list.
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "base/SharedSettings.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"
#include "mixer/MidiRouteSlots.h"
#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"

using namespace audio_engine;

namespace
{
const char* const projectCategory = "Project";
// Applied when a project is added; reading the stored list does not shorten it.
constexpr int maxRecentProjects = 8;

juce::XmlElement::TextFormat editDocumentFormat()
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return format;
}

// The folder is returned whether or not it could be created, so a caller that depends on it has to
// test it.
juce::File createdFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

// The comparison ignores case, so "Song.TOLVAN" stays as it is, while "Song.tracktionedit" becomes
// "Song.tolvan".
juce::File withTolvanExtension (const juce::File& target)
{
    if (target.hasFileExtension (".tolvan"))
        return target;
    return target.withFileExtension (".tolvan");
}

// Indexed by the numeric value of ProjectSubfolder. Entries 0 to 4 lie under "Audio" and the last
// two directly in the project folder, so a change of order here would send files to other folders.
const char* const subfolderNames[] = { "Imported Samples", "AI Generated", "SAM Audio", "Bounces", "Recordings", "Exports", "MIDI" };
} // namespace

//==============================================================================
juce::String DawEngine::sanitiseProjectName (const juce::String& name)
{
    auto clean = name.trim();
    for (auto c : juce::String ("/\\:*?\"<>|"))
        clean = clean.replaceCharacter (c, '_');

    // A pass either returns or shortens the text, so the loop ends. Windows drops trailing dots
    // from names, and a bare ".." would make getChildFile step up to the parent folder; here it
    // ends as "Untitled Project".
    for (;;)
    {
        if (clean.isEmpty())
            return "Untitled Project";
        if (! clean.endsWithChar ('.'))
            return clean;
        clean = clean.dropLastCharacters (1).trim();
    }
}

// Only the untitled document itself: a project the user saved under a name that merely contains the
// word (MyUntitled.tolvan, or Untitled.tolvan in a folder of their own) is a named project.
bool DawEngine::isUntitledProjectPath (const juce::String& path)
{
    // juce::File expects an absolute path, so an empty or relative one is turned away before a
    // File is made from it.
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    const auto name = file.getFileName();
    return (name.equalsIgnoreCase ("Untitled.tolvan") || name.equalsIgnoreCase ("Untitled.tracktionedit"))
           && file.getParentDirectory() == tolvan::platform::getTempFolder();
}

// Name and folder must keep matching isUntitledProjectPath, or saveProject would write to the temp
// folder instead of refusing.
juce::File DawEngine::getUntitledProjectFile()
{
    return tolvan::platform::getTempFolder().getChildFile ("Untitled.tolvan");
}

//==============================================================================
void DawEngine::installEdit (std::unique_ptr<Edit> newEdit)
{
    // The old edit goes only once the new one exists.
    std::swap (edit, newEdit);
    // After the swap this variable holds the old edit, which is destroyed here, before the watcher
    // moves to the new tempo sequence.
    newEdit.reset();
    tempoWatcher.watch (edit != nullptr ? edit->getTempoSequence().state : juce::ValueTree());
}

// The engine asks this for the document's place when it resolves media; it follows every later move.
void DawEngine::setFileRetriever()
{
    if (edit != nullptr)
        edit->editFileRetriever = [this] { return projectFile; };
}

// Clears what is kept beside the edit. When opening a project this has to run before the side-car
// is read, or it would wipe what was just loaded.
void DawEngine::resetPerProjectState (bool newProjectReset)
{
    trackInfo.clear();
    insertsBypassed.clear();
    bypassDisabledPlugins.clear();
    clipDetectedTempos.clear();
    selectionHeadSet = false;
    selectionHead = 0.0;
    resetMidiRouteSlots();
    nodeGraph.buildAceStepAudioPreset();

    // openProject passes false, which leaves the submix colours and the group counter untouched
    // here.
    if (newProjectReset)
    {
        submixColours.clear();
        nextSubmixGroupNumber = 1;
    }
}

// Needs an edit. The target is not replaced until the caller invokes replaceTarget on the result;
// null means failure, with the reason in error.
std::unique_ptr<tolvan::SafeFileWrite> DawEngine::prepareEditDocument (const juce::File& target, juce::String& error)
{
    return audio_engine::prepareEditDocument (*edit, target, editDocumentFormat(), &error);
}

// Flushes imported media to disk and reports the first failure that concerns a file the edit uses.
// A failed flush of a file no clip refers to does not block the save.
juce::Result DawEngine::makeImportedMediaDurable()
{
    for (const auto& failure : unflushedMedia.flushAll())
        if (editUsesMedia (failure.file))
            return juce::Result::fail (failure.reason);
    return juce::Result::ok();
}

bool DawEngine::editUsesMedia (const juce::File& media) const
{
    for (auto* track : getAllAudioTracks())
        for (auto* clip : track->getClips())
            if (auto* audioClip = dynamic_cast<AudioClipBase*> (clip); audioClip != nullptr && audioClip->getCurrentSourceFile() == media)
                return true;
    return false;
}

// Writes the document alone, without the side-car; newProject uses it for the untitled file. The
// error pointer may be null.
bool DawEngine::writeEditDocument (const juce::File& target, juce::String* error)
{
    juce::String reason;
    if (const auto durable = makeImportedMediaDurable(); durable.failed())
    {
        if (error != nullptr)
            *error = durable.getErrorMessage();
        return false;
    }
    auto document = prepareEditDocument (target, reason);
    // A null document carries its reason into a failed Result, so both kinds of failure leave
    // through the same lines below.
    const auto replaced = document != nullptr ? document->replaceTarget() : juce::Result::fail (reason);
    if (replaced.failed() && error != nullptr)
        *error = replaced.getErrorMessage();
    return replaced.wasOk();
}

// Both files go to temporaries first; they are renamed only when both are complete, so a failed save
// leaves the old document and side-car as they were.
DawEngine::ProjectWrite DawEngine::writeProjectFiles (const juce::File& document, juce::String& error)
{
    // Runs before this save creates temporaries of its own, so it deals with leftovers only.
    tolvan::removeStaleTemporaries (document.getParentDirectory());

    // The document must never name a file that is not safely on disk.
    if (const auto durable = makeImportedMediaDurable(); durable.failed())
    {
        error = durable.getErrorMessage();
        return ProjectWrite::documentFailed;
    }

    auto documentWrite = prepareEditDocument (document, error);
    if (documentWrite == nullptr)
        return ProjectWrite::documentFailed;

    auto sidecarWrite = prepareSidecarJson (document);
    // The side-car is finished before the document is replaced, so a failure to write it shows up
    // while the old document is still in place.
    if (const auto finished = sidecarWrite->finish(); finished.failed())
    {
        error = finished.getErrorMessage();
        return ProjectWrite::sidecarFailed;
    }

    if (const auto replaced = documentWrite->replaceTarget(); replaced.failed())
    {
        error = replaced.getErrorMessage();
        return ProjectWrite::documentFailed;
    }
    if (const auto replaced = sidecarWrite->replaceTarget(); replaced.failed())
    {
        error = replaced.getErrorMessage();
        return ProjectWrite::sidecarFailed;
    }
    return ProjectWrite::written;
}

//==============================================================================
void DawEngine::newProject (bool skipDefaultTemplate)
{
    if (! skipDefaultTemplate)
    {
        const auto defaultTemplate = getDefaultTemplateFile();
        if (defaultTemplate.getFullPathName().isNotEmpty() && defaultTemplate.existsAsFile() && loadTemplate (defaultTemplate))
            return;
    }

    stopTransport();
    resetPerProjectState (true);

    // Set before the edit is created because the path is handed to it, and setFileRetriever then
    // reports the same place.
    projectFile = getUntitledProjectFile();
    installEdit (createEmptyEdit (*engine, projectFile));
    setFileRetriever();
    writeEditDocument (projectFile);

    setBpm (120.0);
    ensureMasterChain();
    addAuxReturn ("AUX 1", 0);
    // Comes last so that the tempo, the master chain and the aux return just added do not count as
    // unsaved changes.
    markProjectUnchanged();

    tolvan::activity::info (projectCategory, "Created new project (120 BPM, 1 empty AUX 1).");
}

// Folder and document share the cleaned name, so "Mix" becomes Mix/Mix.tolvan under the root. The
// checks for the root, an existing document and the folder come before newProject, so a refusal
// there leaves the open project alone.
bool DawEngine::createNewProjectInFolder (const juce::String& requestedName, const juce::File& parentFolder,
                                          bool skipDefaultTemplate, bool overwriteExisting)
{
    const auto name = sanitiseProjectName (requestedName);
    // An empty parent folder stands for the stored default root.
    const auto root = parentFolder.getFullPathName().isNotEmpty() ? parentFolder : getDefaultProjectsRootDir();

    if (root.getFullPathName().isEmpty() || ! root.exists())
        if (! root.createDirectory())
        {
            tolvan::activity::error (projectCategory, "Failed to create projects parent folder: " + root.getFullPathName());
            return false;
        }

    const auto projectFolder = root.getChildFile (name);
    const auto document = projectFolder.getChildFile (name + ".tolvan");

    // Creating over an existing project would replace its document and side-car with an empty project.
    if (document.exists() && ! overwriteExisting)
    {
        tolvan::activity::error (projectCategory, "A project named '" + name + "' already exists in " + root.getFullPathName()
                                                      + "; choose another name or confirm overwriting it.");
        return false;
    }

    if (! projectFolder.isDirectory() && ! projectFolder.createDirectory())
    {
        tolvan::activity::error (projectCategory, "Failed to create project folder: " + projectFolder.getFullPathName());
        return false;
    }

    newProject (skipDefaultTemplate);

    // The media folders are derived from projectFile. Without this assignment they would be
    // created for the untitled project instead of the new one.
    projectFile = document;
    setFileRetriever();
    ensureProjectFolders();

    if (! saveProjectAs (document))
        return false;

    // The chosen root becomes the default for later projects, but not until the save has
    // succeeded.
    if (root.getFullPathName().isNotEmpty())
        setDefaultProjectsRootDir (root.getFullPathName());

    tolvan::activity::info (projectCategory, "Created project folder: " + projectFolder.getFullPathName());
    return true;
}

bool DawEngine::openProject (const juce::File& file)
{
    lastProjectProblem = {};
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        lastProjectProblem = "The file does not exist.";
        tolvan::activity::error (projectCategory, "File not found: " + file.getFullPathName());
        return false;
    }

    stopTransport();

    juce::String reason;
    // The new edit is loaded in full before the current one is touched, so a file that cannot be
    // read leaves the old project installed, though its transport has been stopped.
    auto loaded = loadEditFromFile (*engine, file, Edit::Role::forEditing, &reason);
    if (loaded == nullptr)
    {
        lastProjectProblem = reason.isNotEmpty() ? reason : juce::String ("The file is not a project this version can read.");
        tolvan::activity::error (projectCategory, "Failed to load edit: " + file.getFullPathName());
        return false;
    }

    installEdit (std::move (loaded));
    // Set before the folder calls below, which work out their paths from projectFile.
    projectFile = file;
    setFileRetriever();

    // A template is no project: it gets no media folders beside it in the templates folder.
    const bool isTemplate = file.getParentDirectory() == getTemplatesFolderPath();
    if (! isTemplate)
    {
        ensureProjectFolders();
        removeStaleTemporariesOfProject();
    }

    // The order matters from here on: the reset empties trackInfo, the side-car is read after it,
    // and restoreMidiRoutes needs the track entries in place.
    resetPerProjectState (false);
    readSidecarJson (file);
    ensureMasterChain();
    restoreMidiRoutes();
    // Marked after the chain and routes are restored, so that opening a project does not by itself
    // make it look changed.
    markProjectUnchanged();
    warnAboutUnreadableMedia();

    addToRecentProjects (file);
    tolvan::activity::info (projectCategory, "Opened project: " + file.getFileName());
    return true;
}

// On success projectFile, the folders and the recent list move to the new file. On failure
// projectFile keeps its old value and lastProjectProblem holds the reason.
bool DawEngine::saveProjectAs (const juce::File& target)
{
    lastProjectProblem = {};
    if (edit == nullptr)
        return false;

    const auto file = withTolvanExtension (target);
    file.getParentDirectory().createDirectory();

    // Relative media references would point into the new folder after the move: rewrite them first,
    // and put them back when the save fails.
    juce::Array<std::pair<juce::ValueTree, juce::var>> previousReferences;
    rewriteMediaReferencesFor (file, previousReferences);
    // ValueTree copies share their data, so writing through the stored handles changes the edit
    // itself. The null undo manager keeps this out of the undo history.
    const auto restoreReferences = [&previousReferences]
    {
        for (auto& [tree, value] : previousReferences)
            tree.setProperty (IDs::source, value, nullptr);
    };

    juce::String reason;
    const auto written = writeProjectFiles (file, reason);
    if (written != ProjectWrite::written)
        lastProjectProblem = reason;
    switch (written)
    {
        case ProjectWrite::documentFailed:
            restoreReferences();
            tolvan::activity::error (projectCategory, "Failed to write project XML: " + file.getFullPathName() + " (" + reason + ")");
            return false;
        case ProjectWrite::sidecarFailed:
            restoreReferences();
            tolvan::activity::error (projectCategory, "Failed to write project side-car: " + getSidecarFile (file).getFullPathName()
                                                          + " (" + reason + ")");
            return false;
        case ProjectWrite::written:
            break;
    }

    // Changed after the write has succeeded, because a failed save must leave the project at its
    // old place.
    projectFile = file;
    setFileRetriever();
    ensureProjectFolders();

    markProjectUnchanged();
    addToRecentProjects (file);
    tolvan::activity::info (projectCategory, "Saved project -> " + file.getFullPathName());
    return true;
}

namespace
{
// The text serves as a snapshot for comparison: two graphs count as equal when their JSON is
// equal.
juce::String nodeGraphText (const NativeNodeGraph& graph)
{
    return juce::JSON::toString (graph.toVar(), true);
}
} // namespace

// Sets two baselines, because the node graph is tracked apart from the edit's own changed flag. It
// needs an edit.
void DawEngine::markProjectUnchanged()
{
    edit->resetChangedStatus();
    storedNodeGraph = nodeGraphText (nodeGraph);
}

// A graph changed and then set back to the same state gives the same text, so it no longer counts
// as unsaved.
bool DawEngine::hasUnsavedChanges() const
{
    return edit != nullptr && (edit->hasChangedSinceSaved() || nodeGraphText (nodeGraph) != storedNodeGraph);
}

// False for an untitled project means that a name is needed first; the caller then has to go
// through saveProjectAs. In that case lastProjectProblem is not updated.
bool DawEngine::saveProject()
{
    if (isUntitledProjectPath (projectFile.getFullPathName()))
        return false;
    return saveProjectAs (projectFile);
}

// Every clip's "source" is made to resolve from newEditFile: relative when the media lie inside its
// folder, else absolute. References that cannot be resolved (project item ids) stay as they are.
void DawEngine::rewriteMediaReferencesFor (const juce::File& newEditFile, juce::Array<std::pair<juce::ValueTree, juce::var>>& previous)
{
    // A lambda cannot call itself by name without a declared type, hence the std::function. It
    // walks the entire state tree, so sources nested inside clips are found too.
    std::function<void (juce::ValueTree)> visit = [&] (juce::ValueTree tree)
    {
        if (tree.hasProperty (IDs::source))
        {
            const auto reference = tree[IDs::source].toString();
            // Resolved from the project's present location, so this has to run before projectFile
            // is changed. For a project moving from /a/Song to /b/Song, "Audio/x.wav" resolves to
            // /a/Song/Audio/x.wav and is stored as that absolute path.
            const auto media = edit->resolveSourceReference (reference);
            if (media != juce::File())
            {
                const auto rewritten = SourceFileReference::create (newEditFile, media);
                if (rewritten != reference)
                {
                    // The old value is recorded before it is overwritten, and unchanged references
                    // are left out, so a restore touches just what was altered.
                    previous.add ({ tree, tree[IDs::source] });
                    tree.setProperty (IDs::source, rewritten, nullptr);
                }
            }
        }

        for (auto child : tree)
            visit (child);
    };

    visit (edit->state);
}

// Each track's mix bus publishes its MIDI again, and receivers listen to their stored source.
void DawEngine::restoreMidiRoutes()
{
    if (edit == nullptr)
        return;

    for (auto* track : getAllAudioTracks())
        if (auto* mixBus = findMixBusPlugin (track->getPluginList()); mixBus != nullptr && ! isAuxTrack (track))
            setMidiRouteOwner (*mixBus, track->itemID);

    for (auto& [id, info] : trackInfo)
    {
        if (! info.midiSourceTrackId.isValid())
            continue;

        auto* receiver = edit->findTrackForID (id);
        auto* mixBus = receiver != nullptr ? findMixBusPlugin (receiver->getPluginList()) : nullptr;
        // A route is forgotten when the receiver or its mix bus is missing or the source track no
        // longer exists. The ID is cleared in place, so the map is not altered while it is being
        // walked.
        if (mixBus == nullptr || edit->findTrackForID (info.midiSourceTrackId) == nullptr)
        {
            info.midiSourceTrackId = {};
            continue;
        }
        setMidiRouteSource (*mixBus, info.midiSourceTrackId);
    }
}

//==============================================================================
juce::File DawEngine::getProjectFolder()
{
    const auto path = projectFile.getFullPathName();
    if (path.isNotEmpty() && ! isUntitledProjectPath (path))
        return createdFolder (projectFile.getParentDirectory());

    return createdFolder (getDefaultProjectsRootDir().getChildFile ("Untitled Project"));
}

juce::File DawEngine::getProjectAudioFolder()
{
    return createdFolder (getProjectFolder().getChildFile ("Audio"));
}

juce::File DawEngine::getProjectSubfolder (ProjectSubfolder kind)
{
    return getProjectSubfolder (static_cast<int> (kind));
}

// A kind outside 0 to 6 gives an empty File. Asking for a folder also creates it: kind 3 leads to
// Audio/Bounces and kind 5 to Exports beside Audio.
juce::File DawEngine::getProjectSubfolder (int kind)
{
    if (kind < 0 || kind > 6)
        return {};

    const auto parent = kind <= 4 ? getProjectAudioFolder() : getProjectFolder();
    return createdFolder (parent.getChildFile (subfolderNames[kind]));
}

// What a kill during a save, an export, a conform or a join left behind: only our temporaries, only in the
// folders the project writes.
void DawEngine::warnAboutUnreadableMedia()
{
    juce::StringArray problems;
    for (auto* track : getAllAudioTracks())
        for (auto* clip : track->getClips())
            if (auto* audioClip = dynamic_cast<AudioClipBase*> (clip))
            {
                const auto source = audioClip->getCurrentSourceFile();
                juce::String problem;
                // Existence is tested first so that the message can tell a missing file from one
                // that cannot be decoded. The reader is opened for this test alone and released at
                // once.
                if (! source.existsAsFile())
                    problem = source.getFullPathName() + " (missing)";
                else if (std::unique_ptr<juce::AudioFormatReader> reader { formatManager.createReaderFor (source) }; reader == nullptr)
                    problem = source.getFullPathName() + " (cannot be decoded)";
                // A file used by several clips is listed once. Playable files add an empty string,
                // which is removed after the loop so that the count is right.
                problems.addIfNotAlreadyThere (problem);
            }
    problems.removeEmptyStrings();

    if (! problems.isEmpty())
        tolvan::activity::warn (projectCategory, juce::String (problems.size()) + " media file(s) of this project cannot be played, their clips stay silent: "
                                                     + problems.joinIntoString (", "));
}

// Covers the document's folder and the seven media folders, but no folders nested deeper by this
// code. Looking up a media folder creates it when it is absent.
void DawEngine::removeStaleTemporariesOfProject()
{
    int removed = tolvan::removeStaleTemporaries (projectFile.getParentDirectory());
    for (int kind = 0; kind <= 6; ++kind)
        removed += tolvan::removeStaleTemporaries (getProjectSubfolder (kind));
    if (removed > 0)
        tolvan::activity::info (projectCategory, "Removed " + juce::String (removed) + " unfinished temporary file(s) left by an earlier run.");
}

void DawEngine::ensureProjectFolders()
{
    // The loop makes kinds 0 to 3 under Audio. The three calls after it are made for their side
    // effect, as getProjectSubfolder creates the folder it returns.
    const auto audioFolder = getProjectAudioFolder();
    for (int kind = 0; kind < 4; ++kind)
        createdFolder (audioFolder.getChildFile (subfolderNames[kind]));

    getProjectSubfolder (ProjectSubfolder::recordings);
    getProjectSubfolder (ProjectSubfolder::exports);
    getProjectSubfolder (ProjectSubfolder::midi);
}

//==============================================================================
juce::File DawEngine::getDefaultProjectsRootDir()
{
    const auto stored = getSettings()->getValue ("defaultProjectsRootDir").trim();
    if (stored.isNotEmpty())
        return juce::File (stored);

    const auto documents = tolvan::platform::getDocumentsFolder();
    return documents.getFullPathName().isEmpty() ? juce::File() : documents.getChildFile ("Tolvan Projects");
}

// An empty path is ignored, so a stored root cannot be erased this way. An unchanged path causes
// no write to disk.
void DawEngine::setDefaultProjectsRootDir (const juce::String& path)
{
    if (path.isEmpty())
        return;

    auto& settingsFile = *getSettings();
    if (settingsFile.containsKey ("defaultProjectsRootDir") && settingsFile.getValue ("defaultProjectsRootDir") == path)
        return;
    settingsFile.setValue ("defaultProjectsRootDir", path);
    tolvan::SharedSettings::saveNow (settingsFile);
}

void DawEngine::addToRecentProjects (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // A file that does not exist would be dropped again by the next read, so it is not stored at
    // all.
    if (path.isEmpty() || ! file.existsAsFile())
        return;

    // By file name: a project saved as "MyUntitled.tolvan" is a named project and belongs in the list.
    for (auto* excluded : { "Untitled.tolvan", "_default.tolvan", "Untitled.tracktionedit", "_default.tracktionedit" })
        if (file.getFileName().equalsIgnoreCase (excluded))
            return;

    // Templates are not projects, whatever their name.
    if (file.isAChildOf (getTemplatesFolderPath()))
        return;

    auto recent = getRecentProjects();
    // Runs backwards because remove shifts the later entries down. Paths that differ only in case
    // count as the same project, and the new spelling replaces the old one.
    for (int i = recent.size(); --i >= 0;)
        if (recent[i].equalsIgnoreCase (path))
            recent.remove (i);

    // The newest project stands first, so the loop below drops the oldest: eight entries and a new
    // one make nine, and the last goes.
    recent.insert (0, path);
    while (recent.size() > maxRecentProjects)
        recent.remove (recent.size() - 1);

    // One path per line, the form parseRecentProjectList splits again.
    const auto joined = recent.joinIntoString ("\n");
    auto& settingsFile = *getSettings();
    if (settingsFile.containsKey ("recentProjects") && settingsFile.getValue ("recentProjects") == joined)
        return;
    settingsFile.setValue ("recentProjects", joined);
    tolvan::SharedSettings::saveNow (settingsFile);
}

// The filter runs at each read, so a project whose file is gone disappears from the result. The
// stored text keeps it until addToRecentProjects next writes the list.
juce::StringArray DawEngine::getRecentProjects()
{
    return parseRecentProjectList (getSettings()->getValue ("recentProjects"));
}

// Keeps the stored order, and with it newest first. The number of entries is not limited here.
juce::StringArray DawEngine::parseRecentProjectList (const juce::String& storedText)
{
    juce::StringArray lines;
    lines.addLines (storedText);

    juce::StringArray recent;
    for (auto line : lines)
    {
        line = line.trim();
        // The absolute-path test has to come before juce::File is built from the line. For
        // repeated paths the first entry, the more recent one, is kept.
        if (line.isEmpty() || ! juce::File::isAbsolutePath (line) || ! juce::File (line).existsAsFile() || recent.contains (line))
            continue;
        recent.add (line);
    }
    return recent;
}
