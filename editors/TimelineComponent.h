#pragma once

#include "editors/TimelineGeometry.h"
#include "editors/TimelineMenuModel.h"
#include "editors/TimelineRows.h"
#include "engine/DawEngine.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The arrangement view: two ruler bands, a header column and one row per track, submix group, aux
// return and automation lane, with the master bus pinned at the bottom. It owns no engine objects:
// it keeps item ids and looks everything up again through the facade when it uses it. Message thread
// only. Geometry, hit tests and handlers are plain methods, so tests drive them without a window.
class TimelineComponent final : public juce::Component,
                                public juce::FileDragAndDropTarget,
                                public juce::ChangeListener,
                                private juce::Timer
{
public:
    using Track = audio_engine::Track;
    using AudioTrack = audio_engine::AudioTrack;
    using FolderTrack = audio_engine::FolderTrack;
    using Clip = audio_engine::Clip;
    using AudioClipBase = audio_engine::AudioClipBase;
    using WaveAudioClip = audio_engine::WaveAudioClip;
    using MidiClip = audio_engine::MidiClip;
    using EditItemID = audio_engine::EditItemID;
    using AutomatableParameter = audio_engine::AutomatableParameter;

    enum class DragMode
    {
        none = 0,
        rulerSelect,
        moveClip,
        trimStart,
        trimEnd,
        fadeIn,
        fadeOut,
        warpMarker,
        automationPoint,
        automationCurve,
        trackDrag,
        trackResize,
        rubberBand,
        playheadScrub,
        loopStart,
        loopEnd
    };

    struct ClipHit
    {
        Clip* clip = nullptr;
        AudioTrack* audioTrack = nullptr;
        int rowY = 0;
        bool nearStart = false, nearEnd = false;
        bool onFadeIn = false, onFadeOut = false;
        int warpMarkerIndex = -1;
    };

    explicit TimelineComponent (DawEngine&);
    ~TimelineComponent() override;

    //==============================================================================
    // Filled by the main window; an empty one is not called.
    std::function<void (int trackIndex)> onTrackSelected;
    std::function<void (MidiClip*)> onOpenMidiClip;
    std::function<void (WaveAudioClip*)> onOpenAudioClip;
    std::function<void()> onTracksChanged;
    std::function<void()> onEditChanged;
    std::function<void()> onPlayheadMoved;
    std::function<void (AudioTrack*, Clip*)> onGenerateAudio;
    std::function<void (AudioTrack*, Clip*)> onCoverAudio;
    std::function<void (AudioTrack*, WaveAudioClip*)> onLegoLayer;
    std::function<void (AudioTrack*, audio_engine::TimeRange)> onGenerateMidi;
    std::function<void (AudioTrack*, MidiClip*)> onVaryMidi;
    std::function<void (MidiClip*)> onExportMidiClip;
    std::function<void (AudioTrack*, WaveAudioClip*)> onSamAudio;
    std::function<void (AudioTrack*, WaveAudioClip*)> onConvertAudioToMidi;
    std::function<void (double bpm)> onProjectTempoChanged;
    std::function<bool()> isAiBusy;
    // Opens the swing and strength dialog over the parent with the two start values; the dialog calls
    // apply (swing, strength) when the user applies them.
    std::function<void (double swingPercent, double strengthPercent, juce::Component* parent,
                        std::function<void (double, double)> apply)> onShowSwingQuantizeSettings;

    //==============================================================================
    // Called by the main window.
    audio_engine::TimeRange getSelectionTimeRange() const;
    void tracksChanged();
    void zoomBy (double factor);
    // Selecting a clip makes it the whole selection: tracks and the group are deselected.
    void selectClip (EditItemID);
    void clearSelection();

    // The Delete command: its label names what it removes, and it removes only that (clips, else
    // tracks, else the submix group).
    juce::String getDeleteCommandLabel() const;
    bool deleteSelectedClips();

    void showRenameTrackDialog (Track*);
    void showCreateTrackDialog();
    void showSplitClipDialog (WaveAudioClip*);
    void showJoinClipsDialog (WaveAudioClip*);
    juce::Array<WaveAudioClip*> getJoinCandidates (WaveAudioClip*);

    //==============================================================================
    // Geometry and hit tests.
    int timeToX (double seconds) const { return zoom().timeToX (seconds); }
    double xToTime (int x) const { return zoom().xToTime (x); }
    double getGridBeats() const;
    double snapTime (double seconds) const;
    const std::vector<TimelineRow>& getRows (int& tracksBottom, int& auxTop, int& masterTop);
    const std::vector<TimelineRow>& getRows();
    int getTrackHeight (const Track*, int defaultHeight) const;
    int indexOfAudioTrack (const Track*) const;
    juce::Array<AudioTrack*> getAudioTracks() const;
    juce::AudioThumbnail* getThumbnail (const juce::String& path);
    ClipHit hitTestClip (int x, int y);
    juce::Rectangle<int> getAddTrackButtonBounds();
    std::vector<AutomatableParameter::Ptr> getAutomatableParameters (Track*, bool master) const;
    AutomationLaneSet& lanesFor (const TimelineRow&);
    // Lanes whose parameter's plug-in left the edit are dropped: no gesture may edit a curve that no
    // longer belongs to the edit.
    void dropVanishedAutomationLanes();
    void markRowsDirty();

    //==============================================================================
    // Context menus. Each builder returns the menu as a model (items, ids, texts, state and the ids of
    // what each item acts on); handleMenuChoice answers a model with a chosen id. The answer finds its
    // objects again by the ids the model captured: a vanished one does nothing and says so in the log.
    using MenuModel = timeline::MenuModel;
    MenuModel buildClipMenu (Clip&, int warpMarkerIndex);
    MenuModel buildTrackHeaderMenu (AudioTrack&);
    MenuModel buildLaneMenu (AudioTrack&, double clickedSeconds);
    MenuModel buildGroupHeaderMenu (FolderTrack&);
    MenuModel buildInputRoutingMenu (AudioTrack&);
    MenuModel buildOutputRoutingMenu (AudioTrack&);
    MenuModel buildAutoParamMenu (Track*, bool master, int laneIndex);
    void handleMenuChoice (const MenuModel&, int chosenId);

    void showClipContextMenu (Clip&, juce::Point<int> screenPosition, int warpMarkerIndex);
    void showTrackHeaderContextMenu (AudioTrack&, juce::Point<int> screenPosition);
    void showLaneContextMenu (AudioTrack&, double clickedSeconds, juce::Point<int> screenPosition);
    void showGroupHeaderContextMenu (FolderTrack&, juce::Point<int> screenPosition);
    void showInputRoutingMenu (AudioTrack&, juce::Point<int> screenPosition);
    void showOutputRoutingMenu (AudioTrack&, juce::Point<int> screenPosition);
    void showAutoParamMenu (Track*, bool master, int laneIndex, juce::Point<int> screenPosition);

    // The tempo alert of "Match Project to Clip Tempo" and its answer (1 match, 2 half, 3 double).
    juce::AlertWindow* showMatchTempoDialog (WaveAudioClip&);
    void applyMatchedTempo (double detectedBpm, int choice);
    // Stores the swing dialog's answer, each clamped to 0..100.
    void applySwingSettings (double swingPercent, double strengthPercent);

    // Shows a built menu as a popup at the screen position and answers it when chosen. When set, this
    // replaces the popup (tests read the model and answer it by id).
    std::function<void (const MenuModel&, juce::Point<int>)> presentMenu;
    // The menu shown last.
    MenuModel lastMenu;

    // Each right-click records what it asked for, then opens that menu.
    struct MenuRequest
    {
        juce::String menu; // "clip", "trackHeader", "groupHeader", "lane", "autoParam", "input", "output"
        EditItemID id;
        int index = -1;
        double time = 0.0;
        juce::Point<int> screenPosition;
    };
    MenuRequest lastMenuRequest;
    std::function<void (const MenuRequest&)> onMenuRequested;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // The 33 ms playhead refresh; public so tests can tick it.
    void timerCallback() override;

    //==============================================================================
    // View state. The main window and the tests read it; gestures write it.
    DawEngine& engine;
    double pixelsPerSecond = 52.0;
    double scrollSeconds = 0.0;
    juce::TextButton snapButton { "Snap" };
    juce::ComboBox gridCombo;
    bool snapEnabled = true;
    double gridBeats = 0.0;
    bool gridTriplet = false;
    int selectedTrackIndex = 0;
    std::set<EditItemID> selectedTrackIds;
    EditItemID selectionAnchorTrackId;
    EditItemID selectedGroupId;
    EditItemID selectedClipId;
    std::set<EditItemID> selectedClipIds;
    std::set<EditItemID> fadeHandleClipIds;
    double selectionStartBeats = 0.0;
    double selectionEndBeats = 16.0;
    DragMode dragMode = DragMode::none;
    double selectionAnchorBeats = 0.0;
    double dragStartTime = 0.0;
    double dragClipStart = 0.0, dragClipEnd = 0.0, dragClipOffset = 0.0;
    int dragWarpMarkerIndex = -1;
    bool addTrackButtonHover = false;
    bool pendingTrim = false;
    EditItemID pendingTrimClipId;
    double pendingTrimStart = 0.0, pendingTrimEnd = 0.0, pendingTrimOffset = 0.0;
    bool pendingFade = false;
    EditItemID pendingFadeClipId;
    double pendingFadeIn = 0.0, pendingFadeOut = 0.0;
    juce::Point<int> rubberBandOrigin;
    juce::Rectangle<int> rubberBandRect;
    bool rubberBandActive = false;
    double playheadGrabMs = 0.0;
    bool playbackStartedByGrab = false;
    EditItemID draggedTrackId;
    int trackDragY = -1;
    bool trackDragActive = false;
    std::map<EditItemID, int> trackHeights;
    int verticalScroll = 0;
    EditItemID resizeTrackId;
    int resizeStartY = 0, resizeStartHeight = 56;
    int dropIndicatorY = -1;
    AutomatableParameter::Ptr dragParameter;
    int dragPointIndex = -1;
    int dragLaneTop = 0, dragLaneHeight = 44;
    float dragCurveStart = 0.0f;
    int dragStartY = 0;
    std::map<EditItemID, AutomationLaneSet> automationLanes;
    AutomationLaneSet masterAutomationLanes;
    std::map<juce::String, std::unique_ptr<juce::AudioThumbnail>> thumbnails;
    std::vector<TimelineRow> rows;
    int tracksBottom = 0, auxTop = 0, masterTop = 0;
    int rowsCachedHeight = -1;
    bool rowsDirty = true;
    double lastPlayheadTime = -1.0;
    int lastPlayheadX = -1;
    bool wasPlaying = false;

private:
    timeline::Zoom zoom() const { return { pixelsPerSecond, scrollSeconds }; }
    double getBpm() const;
    double beatLength() const { return 60.0 / getBpm(); }
    bool transportPlaying() const;
    double transportPosition() const;
    void setTransportPosition (double seconds);
    void storeAutoGridInEngine();
    void onGridChosen();
    TimelineLayoutInput gatherLayoutInput() const;
    const TimelineRow* rowAt (int y);
    Track* findTrack (EditItemID) const;
    AudioTrack* selectedAudioTrack() const;
    bool isClipSelected (EditItemID) const;
    void clearClipSelection();
    void selectTrackRow (Track&, const juce::ModifierKeys&, int y);
    void requestMenu (const juce::String& menu, EditItemID, int index, double time, juce::Point<int> screen);
    void openRequestedMenu (const MenuRequest&);
    void showMenu (const MenuModel&, juce::Point<int> screen);
    bool aiBusy() const { return isAiBusy && isAiBusy(); }
    double splitTime() const;
    void notifyEditChanged();
    void tracksChangedByMenu();
    static void logVanished (const juce::String& what, const juce::String& name);
    // True when the signal leaving start (its routed track, else its group, and so on up to the
    // master) passes through target.
    static bool outputPathLeadsTo (const Track& start, const Track& target);
    // Whether routing track's output into destination would close a loop.
    bool routingWouldLoop (const Track& track, const Track& destination) const;
    // The menus' answers (TimelineClipMenu.cpp, TimelineTrackMenus.cpp, TimelineRoutingMenus.cpp).
    void handleClipChoice (const MenuModel&, int id);
    void handleClipKindChoice (Clip&, int id);
    // False when the id is none of the audio clip's own items.
    bool handleWaveClipChoice (WaveAudioClip&, const MenuModel&, int id);
    std::vector<EditItemID> quantizeTargets (EditItemID clicked) const;
    void quantizeClipStarts (EditItemID clicked);
    void quantizeMidiNotes (EditItemID clicked);
    void openSwingSettings();
    void toggleFadeHandles (EditItemID clicked);
    void handleTrackHeaderChoice (const MenuModel&, int id);
    void handleLaneChoice (const MenuModel&, int id);
    void handleGroupHeaderChoice (const MenuModel&, int id);
    void handleInputChoice (const MenuModel&, int id);
    void handleOutputChoice (const MenuModel&, int id);
    void handleAutoParamChoice (const MenuModel&, int id);
    void addStackedLane (Track*);
    void createSubmixGroupFrom (AudioTrack& clicked);
    AudioTrack* findAudioTrack (EditItemID) const;
    // The track a menu was opened for; logs when it is gone.
    AudioTrack* findMenuTrack (const MenuModel&) const;
    FolderTrack* findSubmixGroup (EditItemID) const;

    // Painting (TimelinePainting.cpp)
    void paintRulerReadout (juce::Graphics&);
    void paintTimeRuler (juce::Graphics&);
    void paintBarGrid (juce::Graphics&);
    void paintRangesAndLoop (juce::Graphics&);
    void paintAddTrackArea (juce::Graphics&);
    void paintRow (juce::Graphics&, const TimelineRow&);
    void paintTrackRow (juce::Graphics&, const TimelineRow&);
    void paintRowHeader (juce::Graphics&, const TimelineRow&, juce::Colour c, bool selected);
    void paintAiProgress (juce::Graphics&, const TimelineRow&, bool header);
    void paintClip (juce::Graphics&, const TimelineRow&, Clip&);
    void paintWaveform (juce::Graphics&, AudioClipBase&, juce::Rectangle<int> content, double s, double t, double o,
                        juce::Colour colour);
    void paintFades (juce::Graphics&, AudioClipBase&, int x0, int cw, int top, int b, double s, double t);
    void paintMidiNotes (juce::Graphics&, MidiClip&, juce::Rectangle<int> content, double s, double t, double o);
    void paintLaneRow (juce::Graphics&, const TimelineRow&);
    void paintOverlays (juce::Graphics&);
    void drawHeaderButton (juce::Graphics&, juce::Rectangle<int>, juce::Colour fill, juce::Colour outline,
                           juce::Colour text, const juce::String& label, float size);
    void drawInfoBox (juce::Graphics&, juce::Rectangle<int>, const juce::String& text, juce::Colour colour, bool narrow);

    // Lane gestures (TimelineGestures.cpp)
    void pressLane (const juce::MouseEvent&, const TimelineRow&);
    void pressAutomationLane (const juce::MouseEvent&, const TimelineRow&);
    void startRubberBand (juce::Point<int>);
    void dragRubberBand (juce::Point<int>);
    void finishRubberBandClick (int x);
    void dragClip (const juce::MouseEvent&);
    void dragMove (Clip&, double t, bool snap, int y);
    // Previews the trim while playing (true) or applies it now (false).
    bool previewOrApplyTrim (Clip&, double start, double end, double offset, bool playing);
    void dragTrimStart (Clip&, double t, bool snap, bool playing);
    void dragTrimEnd (Clip&, double t, bool snap, bool playing);
    void dragFade (AudioClipBase&, double t, bool playing);
    void dragWarp (AudioClipBase&, double t, bool snap);
    void dragAutomation (const juce::MouseEvent&);
    void releasePendingFade();
    void releasePendingTrim();
    void resetDrag();
    double laneValueAt (const AutomatableParameter&, int rowTop, int rowHeight, int y) const;
    int valueToLaneY (const AutomatableParameter&, float value, int rowTop, int rowHeight) const;

    // Rulers, header, rows, wheel, keys (TimelineHeaderInput.cpp)
    void pressRuler (const juce::MouseEvent&);
    void dragRuler (const juce::MouseEvent&);
    void pressHeader (const juce::MouseEvent&, const TimelineRow&);
    void pressLaneHeader (const juce::MouseEvent&, const TimelineRow&);
    void startResize (const TimelineRow&, int y);
    void dragResize (int y);
    void dragHeader (const juce::MouseEvent&);
    void releaseHeader (int y);
    void toggleArm (AudioTrack&);
    void addAutomationLane (const TimelineRow&);
    void toggleAutomationLanes (const TimelineRow&);
    bool pasteAtSelectionHead();
    void selectAllClips();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineComponent)
};
