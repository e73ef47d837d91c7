#pragma once

#include "app/UserPrompts.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The main window's two exports: the Export Master dialog, which remembers the last choices for the
// next opening, and the MIDI clip export through a save chooser. Failures are shown, not only logged;
// an existing file is replaced only after the user agreed. Message thread only.
class ExportCommands
{
public:
    using ChooseFile = std::function<void (const juce::File& initial, std::function<void (const juce::File&)> chosen)>;

    ExportCommands (DawEngine&, juce::Component& around, std::unique_ptr<juce::FileChooser>& chooser);
    ~ExportCommands();

    // What the dialog opens with.
    struct DialogStart
    {
        DawEngine::ExportMasterOptions options;
        double liveSampleRate = 44100.0;
        bool loopSet = false;
        bool selectionSet = false;
    };
    DialogStart prepareExportDialog();
    void showExportMasterDialog();
    // The dialog's export callback: remembers the options, exports, shows a failure or reveals the file.
    bool exportChosen (const DawEngine::ExportMasterOptions&, bool revealFile);

    void doExportMidiClip (audio_engine::MidiClip*);
    // The MIDI chooser's completion: the clip is looked up again by its id.
    void midiExportChosen (audio_engine::EditItemID clipId, const juce::File&);
    // Clip name with the ten unsafe characters as "_", "MIDI_Clip" when empty, + ".mid".
    static juce::String midiFileNameFor (const juce::String& clipName);

    double liveSampleRate() const;

    DawEngine::ExportMasterOptions lastExportOptions;
    bool hasLastExportOptions = false;
    bool revealExportedFile = false;

    // The timeline's selection in seconds, filled by the window.
    std::function<audio_engine::TimeRange()> getSelectionRange;

    // Replaceable questions, choosers and the reveal hand-off.
    tolvan::prompts::ConfirmReplace confirmReplace;
    tolvan::prompts::ShowProblem showProblem;
    ChooseFile chooseMidiTarget;
    std::function<bool (const juce::File&)> revealFile;
    // Receives the dialog content when it opens (tests drive it).
    std::function<void (juce::Component&)> onExportDialogShown;

private:
    DawEngine& engine;
    juce::Component& around;
    std::unique_ptr<juce::FileChooser>& chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportCommands)
    JUCE_DECLARE_NON_COPYABLE (ExportCommands)
};
