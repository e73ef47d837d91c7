#pragma once

#include "editors/PianoRollGeometry.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

// The MIDI clip editor: the notes of one clip on a fixed pitch grid (36..84) with a keyboard, a bar
// ruler, a velocity lane and a header of controls, following the transport with a playhead. It keeps
// only the clip's item id and looks the clip up through the facade on every use; note edits go straight
// to the clip's note list without undo. Message thread only.
// View, controls and painting live in PianoRollComponent.cpp; gestures, keys, the menu, the clipboard,
// swing and quantize in PianoRollEditing.cpp.
class PianoRollComponent final : public juce::Component, private juce::Timer
{
public:
    using MidiClip = audio_engine::MidiClip;
    using MidiNote = audio_engine::MidiNote;
    using EditItemID = audio_engine::EditItemID;

    explicit PianoRollComponent (DawEngine&);
    ~PianoRollComponent() override;

    // Filled by the main window; an empty one is skipped.
    std::function<void()> onCloseRequested;
    std::function<void()> onNotesChanged;
    std::function<void (juce::Point<int>)> onDetachRequested;

    //==============================================================================
    // Called by the main window.
    void setMidiClip (MidiClip*);
    // The edited clip, or null; a clip that vanished resets the editor.
    MidiClip* getMidiClip();
    void pruneSelectionToClip();
    bool hasSelectedNotes();
    void refresh();
    void deleteSelectedNotes();

    //==============================================================================
    // Editing (PianoRollEditing.cpp)
    double snapBeat (double beat) const;
    MidiNote* noteAt (int x, int y, bool& nearRightEdge);
    void showContextMenu (juce::Point<int> screenPosition, double beat, int noteNumber);
    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult (int result, double beat, int noteNumber);
    void copySelectedNotes();
    void pasteNotes (double beat);
    void quantizeNotes (bool selectedOnly);
    void captureLiveSwing (double swingPercent);
    void applyLiveSwing (double swingPercent);
    // The swing slider's handlers (value change, drag start, drag end).
    void swingValueChanged();
    void swingDragStarted();
    void swingDragEnded();

    // Clip time in beats, counted as playback counts them (the clip's offset included).
    double secondsToClipBeats (double seconds);
    double clipBeatsToSeconds (double beats);
    // Where the clip's end lies in clip beats: a note starting there or later never sounds.
    double clipEndBeat (MidiClip&);
    // The latest start a note may be given before that end, on the grid when snapping.
    double latestStartInClip (MidiClip&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    // The 33 ms playhead refresh; public so tests can tick it.
    void timerCallback() override;

    //==============================================================================
    struct ClipboardNote
    {
        double offsetBeats = 0.0, lengthBeats = 0.0;
        int noteNumber = 60, velocity = 100;
    };

    struct NoteSnapshot
    {
        MidiNote* note = nullptr;
        double startBeat = 0.0, lengthBeats = 0.0;
        int noteNumber = 60, velocity = 100;
    };

    struct SwingAnchor
    {
        MidiNote* note = nullptr;
        int64_t gridIndex = 0;
        double offsetBeats = 0.0;
    };

    // State. The main window and the tests read it; the gestures write it.
    DawEngine& engine;
    EditItemID editedClipId;
    double pixelsPerBeat = 64.0;
    double gridBeats = 0.25;
    bool snapToGrid = true;
    int lastPlayheadX = -1;
    double lastPlayheadSeconds = -1.0;
    juce::Array<MidiNote*> selectedNotes;   // in the order the notes were selected
    std::vector<ClipboardNote> noteClipboard;
    std::vector<NoteSnapshot> dragSnapshots;
    std::vector<SwingAnchor> liveSwingNotes;
    std::map<EditItemID, double> swingByClip;
    double appliedSwingPercent = 0.0;
    MidiNote* dragAnchorNote = nullptr;
    double dragStartBeat = 0.0;
    double anchorStartBeat = 0.0;
    int dragStartNoteNumber = 60;
    bool resizingNote = false, draggingVelocity = false, draggingHead = false, draggingHeader = false;
    MidiNote* copyDragNote = nullptr;
    bool copyDragNoteWasSelected = false, copyDragActive = false;
    double copyBeatOffset = 0.0;
    int copyNoteOffset = 0;
    bool lassoPending = false, lassoMoved = false;
    juce::Point<int> lassoStart;
    juce::Rectangle<int> lassoRect;

    juce::Label titleLabel;
    juce::TextButton snapButton { "Snap" };
    juce::ComboBox gridBox;
    juce::Label swingLabel;
    juce::Slider swingSlider;
    juce::TextButton quantizeButton { "Quantize" };
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton zoomInButton { "+" };
    juce::TextButton closeButton { "Close" };

    bool isSelected (const MidiNote*) const;
    bool isNoteOfClip (MidiClip&, const MidiNote*) const;

private:
    void clearClipState();
    void setNoTitle();
    void zoomBy (double factor);
    pianoroll::ClipTiming timing();
    bool transportRolling() const;
    double transportPosition() const;
    void notifyNotesChanged();

    // Painting
    void paintKeyRows (juce::Graphics&);
    void paintGridAndRuler (juce::Graphics&);
    void paintNotes (juce::Graphics&, MidiClip&);
    void paintCopyPreview (juce::Graphics&);
    void paintHeads (juce::Graphics&);
    void paintClipEnd (juce::Graphics&, MidiClip&);

    // Editing helpers (PianoRollEditing.cpp)
    double mouseBeat (int x) const { return pianoroll::xToBeat (x, pixelsPerBeat); }
    MidiNote* addClickNote (MidiClip&, double beat, int noteNumber);
    void setSelectionHead (double beat);
    void applyLaneVelocity (MidiClip&, int x, int y);
    void dragLasso (MidiClip&, const juce::MouseEvent&);
    void dragNotes (MidiClip&, const juce::MouseEvent&);
    void finishCopyGesture (MidiClip&);
    void resetGesture();
    NoteSnapshot snapshotOf (MidiNote&) const;
    int clampedPitchDelta (int wanted) const;
    double pasteBeatFromHead (double fallbackBeat);
    double latestSnapshotStart() const;
    bool startsInClip (MidiClip&, double startBeat);
    void reportNotesPastEnd (MidiClip&, int count);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponent)
};
