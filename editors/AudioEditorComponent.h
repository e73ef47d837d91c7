#pragma once

#include "editors/AudioEditorGeometry.h"
#include "engine/DawEngine.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The audio clip editor: one audio clip's waveform over a seconds ruler and a bar grid, with its fades
// and warp markers on top, and a header of controls for gain, varispeed pitch, fades, reverse, stretch
// mode, transients, warp reset, zoom and close. It keeps only the clip's item id and looks the clip up
// through the facade on every use. Message thread only.
// View, controls and painting live in AudioEditorComponent.cpp; what the controls and gestures do to
// the clip in AudioEditorEditing.cpp.
class AudioEditorComponent final : public juce::Component, private juce::Timer
{
public:
    using WaveAudioClip = audio_engine::WaveAudioClip;
    using EditItemID = audio_engine::EditItemID;

    explicit AudioEditorComponent (DawEngine&);
    ~AudioEditorComponent() override;

    // Filled by the main window; an empty one is skipped.
    std::function<void()> onCloseRequested;
    std::function<void()> onClipEdited;
    std::function<void (juce::Point<int>)> onDetachRequested;
    // Opens the swing and quantize-strength settings with the current values; `done` receives the new
    // ones. Unset: the settings item does nothing.
    std::function<void (double swing, double strength, juce::Component* owner, std::function<void (double, double)> done)>
        showSwingSettings;

    //==============================================================================
    // Called by the main window.
    void setAudioClip (WaveAudioClip*);
    void updateControlsFromClip();
    // The edited clip, or null; a clip that vanished resets the editor.
    WaveAudioClip* getAudioClip();

    //==============================================================================
    // Geometry (clip time in seconds from the clip's start).
    audioeditor::View view();
    int timeToX (double clipTime);
    double xToTime (int x);

    //==============================================================================
    // Editing (AudioEditorEditing.cpp)
    void gainChanged();
    void pitchChanged();
    void pitchDragEnded();
    void applyPitchChange();
    void fadeInChanged();
    void fadeOutChanged();
    void fadeDragEnded();
    void reverseClicked();
    void stretchModeChanged();
    void showTransientsMenu();
    void handleTransientsMenuResult (int result);
    void resetWarps();
    juce::PopupMenu buildWarpMenu (int pickedMarker, double clipTime);
    void handleWarpMenuResult (int result, double warpTime, int pickedMarker);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // The pitch timer while the transport plays; public so tests can tick it.
    void timerCallback() override;

    //==============================================================================
    // State. The main window and the tests read it; the handlers write it.
    DawEngine& engine;
    EditItemID editedClipId;
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
    double zoom = 1.0;
    double scrollSeconds = 0.0;
    int draggedMarker = -1;
    bool draggingHeader = false;
    bool pitchChangePending = false;
    double pendingPitchSemitones = 0.0;
    bool fadeEditPending = false;
    double pendingFadeIn = 0.0, pendingFadeOut = 0.0;

    juce::Label titleLabel, gainLabel, pitchLabel, fadeInLabel, fadeOutLabel;
    juce::Slider gainSlider, pitchSlider, fadeInSlider, fadeOutSlider;
    juce::ToggleButton reverseToggle { "Rev" };
    juce::ComboBox stretchModeBox;
    juce::TextButton transientsButton { "Transients" };
    juce::TextButton resetWarpsButton { "Reset Warps" };
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton zoomInButton { "+" };
    juce::TextButton closeButton { "Close" };

    bool isTimerRunningForTests() const { return isTimerRunning(); }

private:
    void resetToNoClip();
    void fadeChanged (bool fadeIn);
    void zoomBy (double factor);
    bool transportPlaying() const;
    void clipEdited();
    void setFadeRanges (double clipSeconds);
    // Markers' x positions for picking (end marker excluded); empty when the clip does not warp.
    std::vector<int> markerXs (WaveAudioClip&);

    // Painting
    void paintSecondsRuler (juce::Graphics&, double f, double G, double g);
    void paintBarGrid (juce::Graphics&, double f, double G, double g);
    void paintWaveform (juce::Graphics&, WaveAudioClip&, double f, double G);
    void paintFades (juce::Graphics&, WaveAudioClip&, int bottom);
    void paintMarkers (juce::Graphics&, WaveAudioClip&, int bottom);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEditorComponent)
};
