/*
 * Presents one mixer channel as a component whose child controls, context menu and drag gestures
 * act on a single track. The track pointer and the kind steer most decisions, for example what can
 * be dragged onto the strip and where a drop lands. Menu and drag code work out a change, hand it
 * to the engine and then report it through the callbacks. A callback may delete the strip, so it
 * belongs at the end of an action.
 */
#pragma once

#include "engine/DawEngine.h"
#include "mixer/DynamicSendsPanel.h"
#include "mixer/HorizontalLinePanSlider.h"
#include "mixer/InsertRackListComponent.h"
#include "mixer/InstrumentSlotComponent.h"
#include "mixer/MixerRoutingChoices.h"
#include "mixer/MixerStripLayout.h"
#include "mixer/ScrubbyValueBoxes.h"
#include "mixer/StereoLevelMeterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// One channel strip: name, trim, instrument slot (MIDI tracks), inserts, sends, routing, mute and
// solo, pan, meter readout, fader and meter. A null track makes the master strip. The strip owns
// nothing of the project: its controls act through the engine facade, and structural changes are
// reported to the main window, which rebuilds all strips.
class MixerStripComponent final : public juce::Component, public juce::DragAndDropTarget
{
public:
    using Track = audio_engine::Track;
    using AudioTrack = audio_engine::AudioTrack;

    // Called after a paste, duplicate, delete, aux routing or strip move. The menu and drop code
    // call a local copy, because the receiver may delete this strip and this member with it.
    std::function<void()> onStructureChanged;
    std::function<void()> onInsertsChanged;
    std::function<void()> onMuteSoloChanged;
    std::function<void()> onRoutingChanged;
    // Optional: when unset, the strip's menu is built as if no job were running.
    std::function<bool()> isAiBusy;
    // Optional: when unset, the SAM Audio item depends on the busy state alone. The argument is
    // null when the strip's track is not an audio track.
    std::function<bool (AudioTrack*)> hasAudioClipForAi;
    // The menu passes null to these three when the strip has no track or a folder track, so
    // receivers must cope with that.
    std::function<void (AudioTrack*)> onGenerateAudio;
    std::function<void (AudioTrack*)> onGenerateMidi;
    std::function<void (AudioTrack*)> onSamAudio;
    // Gets the strip's track of whatever type, or null from the master strip.
    std::function<void (Track*)> onCreateSubmixGroup;

    enum class Kind
    {
        master,
        submixFolder,
        auxReturn,
        midiTrack,
        audioTrack
    };

    // The engine is kept by reference and must outlive the strip.
    MixerStripComponent (DawEngine&, Track*);
    ~MixerStripComponent() override;

    Track* getTrack() const noexcept { return track; }
    Kind getKind() const noexcept { return kind; }
    static Kind kindOf (DawEngine&, Track*);

    void refresh();
    void updateInputLabel();
    void updateOutputLabel();
    void updateMeter (bool refreshReadout);
    void setGenerationProgress (float progress, const juce::String& status);
    // Both ends count as idle: 0 means no job and 1 a finished one. A progress of 0.5 is busy,
    // 0.0005 is not.
    bool isBusy() const noexcept { return aiProgress > 0.001f && aiProgress < 0.999f; }
    void setFullSizeLayout (bool);
    void setWideLayout (bool wide) { setFullSizeLayout (wide); }
    void updateFxButton();
    void updateInsertModeButton();
    void detachMeter() { meter.detachFromLevelMeter(); }

    // The context menu as a model and its answer (which finds the strip and the track again).
    juce::PopupMenu buildStripContextMenu();
    // Call it together with buildStripContextMenu, since it records the folder list at the moment
    // of the call.
    std::function<void (int)> stripContextMenuHandler();
    void showStripContextMenu (juce::Point<int> screenPosition);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    // Holds a strip_drag::DropPosition as an int: -1 before, 0 none, 1 after, 2 into.
    int getDropPosition() const noexcept { return dropPosition; }
    // Can be true while the drop position is none, for example when a strip hovers over itself.
    bool isDragHovering() const noexcept { return dragHover; }

    // Children, reachable for the main window's layout checks and for tests.
    juce::Label nameLabel;
    ScrubbyTrimBox trimBox;
    std::unique_ptr<InstrumentSlotComponent> instrumentSlot;
    juce::TextButton fxButton { "FX" }, insertModeButton { "Insert: Pre" };
    juce::Viewport insertViewport;
    InsertRackListComponent insertRack;
    juce::Label sendsLabel;
    juce::Viewport sendsViewport;
    DynamicSendsPanel sendsPanel;
    juce::ComboBox inputBox, outputBox;
    juce::TextButton muteButton { "M" }, soloButton { "S" };
    juce::Label meterLabel;
    juce::ComboBox meterModeBox;
    HorizontalLinePanSlider panSlider;
    ClickableMeterLabel modeLabel, valueLabel;
    juce::Slider fader;
    StereoLevelMeterComponent meter;

    const RoutingChoices& getInputChoices() const noexcept { return inputChoices; }
    const RoutingChoices& getOutputChoices() const noexcept { return outputChoices; }
    juce::Rectangle<int> getProgressArea() const noexcept { return progressArea; }
    bool areInsertsPostFader() const noexcept { return insertsPostFader; }

private:
    void buildNameLabel (juce::Colour submixColour);
    void buildFader();
    void buildRoutingBoxes();
    void buildMasterMeterMode();
    void detectInsertMode();
    void rename();
    void applyTrim (float dB, bool minusInfinity);
    void applyFaderValue (double dB);
    void toggleInsertBypass();
    void toggleInsertMode();
    void inputChanged();
    void outputChanged();
    void refreshReadout();
    void handleReadoutClick (const juce::MouseEvent&);
    void handleStripMenuResult (audio_engine::EditItemID trackId, const juce::Array<audio_engine::EditItemID>& groupIds, int result);
    audio_engine::PluginList* getPluginList() const;
    void updateDropHover (const SourceDetails&);

    DawEngine& engine;
    // Not owned, and null on the master strip. Menu answers look the track up again by id, as it
    // may be gone by then.
    Track* track;
    Kind kind;
    bool fullSizeLayout = false;
    bool insertsPostFader = false;
    bool dragHover = false;
    int dropPosition = 0;
    juce::Rectangle<int> progressArea;
    juce::Colour submixColour;
    float aiProgress = 0.0f;
    juce::String aiStatus;
    RoutingChoices inputChoices, outputChoices;
    juce::Point<int> pressPosition;
    // Set on every press, true when it began on the strip itself, the name or the sends heading.
    // Without it, moving a fader could drag the whole strip.
    bool pressStartedOnStrip = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerStripComponent)
};
