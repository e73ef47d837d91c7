/*
 * Prepares, starts and reports the master export and the MIDI clip export. For the master,
 * prepareExportDialog merges the remembered options with the current project, range and device
 * rate, and the dialog hands its result to exportChosen. For MIDI, doExportMidiClip opens a
 * chooser, midiExportChosen settles the file name, and the clip is looked up just before writing.
 * The steps are joined by callbacks that may run much later, so they hold weak references and a
 * clip id instead of pointers.
 */
#include "app/ExportCommands.h"

#include "app/ExportMasterDialogContent.h"
#include "base/ActivityLog.h"
#include "platform/Platform.h"
#include "ui/ThemedDialog.h"

namespace
{

juce::File withExtension (const juce::File& file, const juce::String& ext)
{
    // A different ending is replaced, not appended: "mix.wav" with ".flac" becomes "mix.flac".
    return file.getFileName().endsWithIgnoreCase (ext) ? file : file.withFileExtension (ext);
}
} // namespace

ExportCommands::ExportCommands (DawEngine& e, juce::Component& centreOn, std::unique_ptr<juce::FileChooser>& fileChooser)
    : engine (e), around (centreOn), chooser (fileChooser)
{
    confirmReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
    { tolvan::prompts::confirmReplace (&around, file, std::move (answer)); };
    showProblem = [this] (const juce::String& title, const juce::String& message)
    { tolvan::prompts::showProblem (&around, title, message); };
    revealFile = [] (const juce::File& file) { return tolvan::platform::revealInFileManager (file); };

    chooseMidiTarget = [this] (const juce::File& initial, std::function<void (const juce::File&)> chosen)
    {
        // `chooser` refers to a pointer owned elsewhere. It keeps the chooser alive while the
        // asynchronous dialog is open, and assigning it destroys the previous chooser.
        chooser = std::make_unique<juce::FileChooser> ("Export Trimmed MIDI Clip", initial, "*.mid");
        juce::WeakReference<ExportCommands> weakThis (this);
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [weakThis, chosen] (const juce::FileChooser& fc)
                              {
                                  const auto result = fc.getResult();
                                  // Posted as a new message so that `chosen` runs after the
                                  // chooser's own callback has returned; code that replaces
                                  // `chooser` then does not destroy it in the middle of that call.
                                  juce::MessageManager::callAsync ([weakThis, chosen, result]
                                  {
                                      if (weakThis != nullptr)
                                          chosen (result);
                                  });
                              });
    };
}

ExportCommands::~ExportCommands() = default;

double ExportCommands::liveSampleRate() const
{
    const auto rate = engine.deviceManager != nullptr ? engine.deviceManager->getSampleRate() : 0.0;
    // Rates up to 1000 Hz are not taken as they are: 500 gives 48000, while 0 or a missing device
    // manager gives 44100.
    if (rate > 1000.0)
        return rate;
    return rate > 0.0 ? 48000.0 : 44100.0;
}

ExportCommands::DialogStart ExportCommands::prepareExportDialog()
{
    DialogStart start;
    start.liveSampleRate = liveSampleRate();
    const auto exportsFolder = engine.getProjectSubfolder (DawEngine::ProjectSubfolder::exports);
    const auto untitled = engine.projectFile == juce::File() || DawEngine::isUntitledProjectPath (engine.projectFile.getFullPathName());
    const auto stem = untitled ? juce::String ("Tolvan_Mix") : engine.projectFile.getFileNameWithoutExtension();

    auto& options = start.options;
    // The remembered options are only a base: the file name and the range are set anew below on
    // each opening, the title only when it is empty.
    options = lastExportOptions;
    if (! hasLastExportOptions)
    {
        options.sampleRate = start.liveSampleRate;
        options.format = 0;
        options.bitDepth = 24;
        options.quality = 5;
        options.dither = true;
        options.useMasterPlugins = true;
    }

    const auto ext = DawEngine::getFileExtensionForFormat (options.format);
    // The folder of the last export is used again if its path is absolute and it still exists;
    // otherwise the project's exports folder is taken.
    const auto lastFolder = options.destinationPath.isNotEmpty() && juce::File::isAbsolutePath (options.destinationPath)
                                ? juce::File (options.destinationPath).getParentDirectory()
                                : juce::File();
    const auto folder = lastFolder != juce::File() && lastFolder.isDirectory() ? lastFolder : exportsFolder;
    options.destinationPath = folder.getChildFile (stem + "_Master" + ext).getFullPathName();

    if (options.title.isEmpty())
        options.title = stem;

    // Without a getSelectionRange callback the range is a default one.
    const auto selection = getSelectionRange ? getSelectionRange() : audio_engine::TimeRange {};
    options.rangeStart = selection.start;
    options.rangeEnd = selection.end;

    if (engine.edit != nullptr)
    {
        const auto loop = engine.edit->getTransport().getLoopRange();
        // A loop shorter than 0.05 s counts as not set, and the dialog then disables that choice.
        // The selection below has the same limit.
        start.loopSet = std::abs (loop.end - loop.start) >= 0.05;
    }
    start.selectionSet = selection.end - selection.start >= 0.05;
    return start;
}

void ExportCommands::showExportMasterDialog()
{
    const auto start = prepareExportDialog();
    juce::WeakReference<ExportCommands> weakThis (this);
    // The callback holds a weak reference, so pressing Export after this object is gone does not
    // reach it.
    auto* content = new ExportMasterDialogContent (start.options, start.liveSampleRate, start.loopSet, start.selectionSet,
                                                   revealExportedFile,
                                                   [weakThis] (const DawEngine::ExportMasterOptions& options, bool reveal)
                                                   {
                                                       if (weakThis != nullptr)
                                                           weakThis->exportChosen (options, reveal);
                                                   });
    launchThemedDialog ("Tolvan - Export Master", content, &around);
    if (onExportDialogShown)
        onExportDialogShown (*content);
}

bool ExportCommands::exportChosen (const DawEngine::ExportMasterOptions& options, bool reveal)
{
    // Stored before the export runs, so the next opening offers these choices even after a
    // failure.
    lastExportOptions = options;
    hasLastExportOptions = true;
    revealExportedFile = reveal;

    // The log count before the export marks where its own messages begin; the failure text is
    // taken from the problems logged after it.
    const auto mark = ActivityLog::getInstance().getTotalLogged();
    if (! engine.exportMaster (options))
    {
        auto reason = tolvan::prompts::problemsLoggedSince (mark);
        if (reason.isEmpty())
            reason = "The export wrote no file.";
        showProblem ("Export Failed", reason);
        return false;
    }

    if (reveal && options.destinationPath.isNotEmpty())
    {
        // The path may carry another ending than the format's, so the name to reveal is built with
        // the format's extension.
        const auto file = withExtension (juce::File (options.destinationPath), DawEngine::getFileExtensionForFormat (options.format));
        if (! file.isDirectory() && revealFile)
            revealFile (file);
    }
    return true;
}

//==============================================================================
juce::String ExportCommands::midiFileNameFor (const juce::String& clipName)
{
    // Trimmed before the replacement, so outer spaces do not turn into underscores: " Lead 1/2 "
    // gives "Lead_1_2.mid", and a name of spaces only gives "MIDI_Clip.mid".
    auto name = clipName.trim();
    for (auto c : juce::String (" /\\:*?\"<>|"))
        name = name.replaceCharacter (c, '_');
    return (name.isEmpty() ? juce::String ("MIDI_Clip") : name) + ".mid";
}

void ExportCommands::doExportMidiClip (audio_engine::MidiClip* clip)
{
    if (clip == nullptr)
        return;

    // Only the id goes into the callback; the clip pointer could dangle by the time the user has
    // picked a file.
    const auto clipId = clip->itemID;
    const auto initial = engine.getProjectSubfolder (DawEngine::ProjectSubfolder::exports).getChildFile (midiFileNameFor (clip->getName()));
    juce::WeakReference<ExportCommands> weakThis (this);
    chooseMidiTarget (initial, [weakThis, clipId] (const juce::File& file)
    {
        if (weakThis != nullptr)
            weakThis->midiExportChosen (clipId, file);
    });
}

void ExportCommands::midiExportChosen (audio_engine::EditItemID clipId, const juce::File& chosen)
{
    // A cancelled chooser delivers an empty file.
    if (chosen.getFullPathName().isEmpty() || engine.edit == nullptr)
        return;

    // Settled before the replace question, so that the question concerns the file that will be
    // written. "lead.midi" stays as it is, "lead.txt" becomes "lead.mid".
    const auto target = chosen.getFileName().endsWithIgnoreCase (".mid") || chosen.getFileName().endsWithIgnoreCase (".midi")
                            ? chosen
                            : chosen.withFileExtension (".mid");

    juce::WeakReference<ExportCommands> weakThis (this);
    tolvan::prompts::writeUnlessRefused (confirmReplace, target, [weakThis, clipId, target]
    {
        if (weakThis == nullptr)
            return;
        auto& self = *weakThis;

        // Found again: the clip may have been deleted while the chooser was open.
        audio_engine::MidiClip* clip = nullptr;
        // The first clip with this id that is a MIDI clip is taken; a clip of another kind leaves
        // `clip` null and ends in the warning below.
        for (auto* track : audio_engine::getTracksOfType<audio_engine::AudioTrack> (*self.engine.edit, true))
            for (auto* c : track->getClips())
                if (clip == nullptr && c->itemID == clipId)
                    clip = dynamic_cast<audio_engine::MidiClip*> (c);

        if (clip == nullptr)
        {
            tolvan::activity::warn ("MIDI Export", "Selected MIDI clip is no longer present in the project.");
            self.showProblem ("MIDI Export", "Selected MIDI clip is no longer present in the project.");
            return;
        }

        // Marks the log as in exportChosen, so the message shows only what this export reported.
        const auto mark = ActivityLog::getInstance().getTotalLogged();
        if (! self.engine.exportMidiClip (*clip, target))
            self.showProblem ("MIDI Export Failed", tolvan::prompts::problemsLoggedSince (mark));
    });
}
