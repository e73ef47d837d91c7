// The main window's side of the clip editors: the piano roll and the audio editor in their bottom-pane
// tabs (or windows), loaded by the timeline's double-click, closing and detaching themselves.
#include "app/MainComponent.h"

void MainComponent::wireClipEditors()
{
    ModuleHooks pianoRollHooks;
    pianoRollHooks.refreshAfterEdit = [this] { pianoRoll.refresh(); };
    // Item ids start again in another edit: a clip of the old project must not stay open.
    pianoRollHooks.projectReplaced = [this] { pianoRoll.setMidiClip (nullptr); };
    pianoRollHooks.hasSelection = [this] { return pianoRoll.hasSelectedNotes(); };
    pianoRollHooks.deleteSelection = [this] { pianoRoll.deleteSelectedNotes(); };
    installModule (Module::pianoRoll, pianoRoll, std::move (pianoRollHooks));

    ModuleHooks audioEditorHooks;
    audioEditorHooks.refreshAfterEdit = [this] { audioEditor.updateControlsFromClip(); };
    audioEditorHooks.projectReplaced = [this] { audioEditor.setAudioClip (nullptr); };
    installModule (Module::audioEditor, audioEditor, std::move (audioEditorHooks));

    loadPianoRollClip = [this] (audio_engine::MidiClip* clip) { pianoRoll.setMidiClip (clip); };
    loadAudioEditorClip = [this] (audio_engine::WaveAudioClip* clip) { audioEditor.setAudioClip (clip); };

    pianoRoll.onNotesChanged = [this] { timeline.repaint(); };
    pianoRoll.onDetachRequested = [this] (juce::Point<int> p) { detachPianoRoll (p); };
    pianoRoll.onCloseRequested = [this]
    {
        pianoRoll.setMidiClip (nullptr);
        closeModule (Module::pianoRoll);
    };

    audioEditor.onClipEdited = [this] { timeline.repaint(); };
    audioEditor.onDetachRequested = [this] (juce::Point<int> p) { detachAudioEditor (p); };
    audioEditor.onCloseRequested = [this]
    {
        audioEditor.setAudioClip (nullptr);
        closeModule (Module::audioEditor);
    };
}
