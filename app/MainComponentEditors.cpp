// The main window's side of the clip editors: the piano roll and the audio editor in their bottom-pane
// tabs (or windows), loaded by the timeline's double-click, closing and detaching themselves.
#include "app/MainComponent.h"

void MainComponent::wireClipEditors()
{
    ModuleHooks pianoRollHooks;
    pianoRollHooks.refreshAfterEdit = [this] { pianoRollComponent.refresh(); };
    // Item ids start again in another edit: a clip of the old project must not stay open.
    pianoRollHooks.projectReplaced = [this] { pianoRollComponent.setMidiClip (nullptr); };
    pianoRollHooks.hasSelection = [this] { return pianoRollComponent.hasSelectedNotes(); };
    pianoRollHooks.deleteSelection = [this] { pianoRollComponent.deleteSelectedNotes(); };
    installModule (Module::pianoRoll, pianoRollComponent, std::move (pianoRollHooks));

    ModuleHooks audioEditorHooks;
    audioEditorHooks.refreshAfterEdit = [this] { audioEditorComponent.updateControlsFromClip(); };
    audioEditorHooks.projectReplaced = [this] { audioEditorComponent.setAudioClip (nullptr); };
    installModule (Module::audioEditor, audioEditorComponent, std::move (audioEditorHooks));

    loadPianoRollClip = [this] (audio_engine::MidiClip* clip) { pianoRollComponent.setMidiClip (clip); };
    loadAudioEditorClip = [this] (audio_engine::WaveAudioClip* clip) { audioEditorComponent.setAudioClip (clip); };

    pianoRollComponent.onNotesChanged = [this] { timeline.repaint(); };
    pianoRollComponent.onDetachRequested = [this] (juce::Point<int> p) { detachPianoRoll (p); };
    pianoRollComponent.onCloseRequested = [this]
    {
        pianoRollComponent.setMidiClip (nullptr);
        closeModule (Module::pianoRoll);
    };

    audioEditorComponent.onClipEdited = [this] { timeline.repaint(); };
    audioEditorComponent.onDetachRequested = [this] (juce::Point<int> p) { detachAudioEditor (p); };
    audioEditorComponent.onCloseRequested = [this]
    {
        audioEditorComponent.setAudioClip (nullptr);
        closeModule (Module::audioEditor);
    };
}
