#pragma once

#include "ai/AceStepAudioWorkflows.h"
#include "ai/AceStepBridge.h"
#include "ai/AudioToMidiWorkflow.h"
#include "ai/OrvexMidiWorkflow.h"
#include "ai/SamAudioWorkflow.h"
#include "ai/CustomNodeLoader.h"
#include "ai/NativeNodeGraphComponent.h"
#include "ai/SidecarAddress.h"
#include "analysis/AnalyzerComponent.h"
#include "app/CommandConsole.h"
#include "app/DetachableModuleWindow.h"
#include "app/ExportCommands.h"
#include "app/HealthPoller.h"
#include "app/ProjectCommandHandler.h"
#include "app/PaneSplitterBar.h"
#include "app/StartupProjectConfig.h"
#include "app/SystemResourceMetersComponent.h"
#include "editors/AudioEditorComponent.h"
#include "editors/PianoRollComponent.h"
#include "editors/TimelineComponent.h"
#include "engine/DawEngine.h"
#include "mixer/MixerStripComponent.h"
#include "ui/AceStepLookAndFeel.h"
#include "ui/IconButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The one content component of the main window: it owns the engine facade and every pane the window
// shows (toolbar, timeline, bottom pane, console, the floating module windows), opens the first
// project, runs the start-up script and holds the menus and keys. Message thread only.
class MainComponent final : public juce::Component,
                            public juce::MenuBarModel,
                            public juce::DragAndDropContainer,
                            private juce::Timer
{
public:
    using PaneSplitterBar = main_window::PaneSplitterBar;
    using DetachableModuleWindow = main_window::DetachableModuleWindow;

    explicit MainComponent (const StartupProjectConfig& startup);
    ~MainComponent() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // Creates the project's "AI Generated" folder and gives the window the project's title.
    void updateWindowTitle();
    static juce::String windowTitleFor (const juce::File& projectFile);

    // A loop shorter than 0.05 s becomes the first 16 beats at the project tempo.
    void ensureLoopRange();

    //==============================================================================
    // Replacing the project.

    // Runs proceed once the current project may be closed or replaced: at once when it has no unsaved
    // changes, otherwise after the user saved it or chose not to (the project commands' one question).
    void closeProjectThen (std::function<void()> proceed);

    // The project commands and the exports behind the menu items, keys and clip menus; their questions
    // and choosers can be replaced (tests answer them).
    ProjectCommandHandler& getProjectCommandHandler() noexcept { return projectHandler; }
    ExportCommands& getExportCommands() noexcept { return exportCommands; }
    void showAboutDialog();
    void showLicensesDialog();
    void showPreferencesDialog();

    // Every replacement of the current edit runs through here: the strips let go of the old edit's
    // meters and are deleted before `replace` runs; afterwards the views follow the new edit, the
    // master strip is renewed, the loop range repaired, the strips rebuilt and the title renewed.
    // `replace` returns whether the edit changed (a failed open still rebuilds the mixer).
    void replaceProject (const std::function<bool()>& replace);
    void syncViewsToProject();
    // The tempo box, the ruler and the piano roll show the tempo in force after any change of it.
    void followProjectTempo();

    // Project, export and information commands the menus and keys dispatch to. The project dialogs fill
    // them; an empty one does nothing. New and Open ask about unsaved changes themselves.
    struct ProjectCommands
    {
        std::function<void (bool skipDefaultTemplate)> showCreateNewProjectDialog;
        std::function<void()> doOpenProject, saveProject, doSaveProjectAs, showExportMasterDialog,
            showSaveNamedTemplateDialog, showPreferencesDialog, showAboutDialog, showLicensesDialog;
        std::function<void (audio_engine::MidiClip*)> doExportMidiClip;
    };
    ProjectCommands projectCommands;

    // Scans the custom nodes folder of the settings in the background; nothing happens while no folder is
    // set. Run once at start-up, by the console's "nodes.dir" and "nodes.reload", and by the preferences.
    void reloadCustomNodes();

    // Receives the node types of every finished custom-node scan on the message thread (the node-graph
    // editor's add-node menu offers them); the loader also keeps the last list.
    std::function<void (const std::vector<acestep::NativeNodeSchema>&)> onCustomNodeSchemas;

    DawEngine& getEngine() noexcept { return dawEngine; }
    acestep::AceStepBridge& getBridge() noexcept { return bridge; }
    bool isAiEngineReady() const noexcept { return aiEngineReady.load(); }
    // A copy of the sidecar's last memory report, taken under the telemetry mutex.
    acestep::MemoryTelemetry copyLatestTelemetry();
    acestep::CustomNodeLoader& getCustomNodeLoader() noexcept { return nodeLoader; }
    CommandConsole& getConsole() noexcept { return console; }
    TimelineComponent& getTimeline() noexcept { return timeline; }
    NativeNodeGraphComponent& getNodeGraphEditor() noexcept { return nodeGraphEditor; }
    PianoRollComponent& getPianoRoll() noexcept { return pianoRollComponent; }
    AudioEditorComponent& getAudioEditor() noexcept { return audioEditorComponent; }
    AnalyzerComponent& getAnalyzer() noexcept { return analyzerComponent; }

    //==============================================================================
    // The AI node-graph editor. It edits the facade's graph in place; after the graph changed elsewhere
    // (a project opened, a workflow rebuilt a preset) it must re-read it.
    void refreshNodeGraphEditor() { nodeGraphEditor.refreshFromEngineGraph(); }
    // "Run Graph": opens the dialog of the graph's workflow, or says why not.
    void runNodeGraph();
    // Shows the editor in the bottom pane (or brings its window forward); its Close button closes it.
    void showNodeGraphEditor();

    //==============================================================================
    // Panes and floating windows.

    // The module the bottom pane shows.
    enum BottomPane
    {
        mixer = 0,
        pianoRoll = 1,
        audioEditor = 2,
        nodeGraph = 3,
        analyzer = 4
    };

    // The six modules that can float in windows of their own; the bottom-pane modules keep their pane
    // numbers.
    enum class Module
    {
        mixer = 0,
        pianoRoll = 1,
        audioEditor = 2,
        nodeGraph = 3,
        analyzer = 4,
        console = 5
    };
    static constexpr int moduleCount = 6;

    // What a module's component tells the main window, and what the window asks of it. Every entry is
    // optional.
    struct ModuleHooks
    {
        // About to move into (true) or out of its window; also called with false, for every module, first
        // in the window's teardown (before any floating window closes).
        std::function<void (bool intoWindow)> beforeMove;
        std::function<void (bool floating)> afterMove;     // has moved; floating tells where it now is
        std::function<void()> onShownByTab;                // its view tab or menu item brings it up
        std::function<void (bool busy)> setAiBusy;         // every timer tick: an AI job is in flight
        std::function<void()> refreshAfterEdit;            // after edits, undo and redo
        std::function<void()> projectReplaced;             // the edit was replaced
        std::function<bool()> hasSelection;                // the Delete key and the Edit menu
        std::function<void()> deleteSelection;
    };

    // Puts a module's component into its bottom-pane tab (and so into its detachable window),
    // replacing the empty pane that stands in for it. Call from the constructor.
    void installModule (Module, juce::Component& component, ModuleHooks hooks = {});
    juce::Component& getModuleComponent (Module m) const { return *modules[(size_t) m].component; }
    ModuleHooks& getModuleHooks (Module m) { return modules[(size_t) m].hooks; }

    // A module's own Close request: re-dock it when it floats, then collapse the bottom pane.
    void closeModule (Module);
    // A module's own detach request at a screen position.
    void detachModule (Module, juce::Point<int> screenPosition);
    void redockModule (Module);
    bool isFloating (Module m) const { return windowFor (m) != nullptr; }
    DetachableModuleWindow* getModuleWindow (Module m) const { return windowFor (m).get(); }

    void detachMixer (juce::Point<int> p) { detachModule (Module::mixer, p); }
    void detachConsole (juce::Point<int> p) { detachModule (Module::console, p); }
    void detachPianoRoll (juce::Point<int> p) { detachModule (Module::pianoRoll, p); }
    void detachAudioEditor (juce::Point<int> p) { detachModule (Module::audioEditor, p); }
    void detachNodeGraph (juce::Point<int> p) { detachModule (Module::nodeGraph, p); }
    void detachAnalyzer (juce::Point<int> p) { detachModule (Module::analyzer, p); }
    void redockMixer() { redockModule (Module::mixer); }
    void redockConsole() { redockModule (Module::console); }
    void redockPianoRoll() { redockModule (Module::pianoRoll); }
    void redockAudioEditor() { redockModule (Module::audioEditor); }
    void redockNodeGraph() { redockModule (Module::nodeGraph); }
    void redockAnalyzer() { redockModule (Module::analyzer); }
    void redockAllFloatingWindows();

    void setBottomPane (int pane);
    void updateNavTabStates();
    void toggleAnalyzerPane();
    void showNodeGraphTab();
    void showArrangementTab();
    void showMixerTab();
    void collapseBottomPane();
    void openBottomPaneOn (int pane);
    void showPianoRollForClip (audio_engine::MidiClip*);
    void showAudioEditorForClip (audio_engine::WaveAudioClip*);

    // Load a clip into the piano roll or the audio editor (null clears); filled by the editors.
    std::function<void (audio_engine::MidiClip*)> loadPianoRollClip;
    std::function<void (audio_engine::WaveAudioClip*)> loadAudioEditorClip;

    int getBottomPane() const noexcept { return bottomPane; }
    bool isBottomCollapsed() const noexcept { return bottomCollapsed; }
    bool isBottomMaximized() const noexcept { return bottomMaximized; }
    float getBottomRatio() const noexcept { return bottomRatio; }
    float getLastBottomRatio() const noexcept { return lastBottomRatio; }
    bool isConsoleVisible() const noexcept { return consoleVisible; }
    int getConsoleHeight() const noexcept { return consoleHeight; }
    PaneSplitterBar& getBottomSplitter() noexcept { return bottomSplitter; }
    PaneSplitterBar& getConsoleSplitter() noexcept { return consoleSplitter; }

    // The centre of this component on the screen: where menu and console detach requests place windows.
    juce::Point<int> screenCentre() const;

    //==============================================================================
    // Transport.

    void pressPlay();
    void pressStop();
    void togglePlayback();
    void toggleReverseScrub();
    void toggleFastForward();
    void toggleRecord();
    void jumpBy (double seconds);
    int getShuttleSpeed() const noexcept { return shuttleSpeed; }
    int getStopPressCount() const noexcept { return stopPressCount; }

    // The AI jobs: cancels the active and every queued one and clears every track's AI progress.
    void stopAllGenerations();
    // Shows a job's progress on the track's lane and strips; progress 0 with an empty text clears it.
    void setTrackGenerationProgress (DawEngine::EditItemID trackId, float progress, const juce::String& status);
    // The AI workflows (Generate Audio, Cover, Lego): their dialogs, jobs and remembered values.
    AceStepAudioWorkflows& getAiWorkflows() noexcept { return *aiWorkflows; }
    // Audio to MIDI by the program's own analysis; its conversions run on the window's pool.
    AudioToMidiWorkflow& getAudioToMidi() noexcept { return *audioToMidi; }
    juce::ThreadPool& getConversionPool() noexcept { return conversionPool; }
    // Source separation of a clip into stems.
    SamAudioWorkflow& getSamAudio() noexcept { return *samAudioWorkflow; }
    // MIDI generation and variation jobs (their dialog is not built yet).
    OrvexMidiWorkflow& getOrvexMidi() noexcept { return *orvexMidiWorkflow; }
    juce::TextButton& getStopGenerationButton() noexcept { return stopGenerationButton; }

    //==============================================================================
    // Menus and keys.

    enum CommandId
    {
        newProject = 101,
        openProject = 102,
        saveProjectCmd = 103,
        saveProjectAs = 104,
        exportMaster = 105,
        exitApp = 107,
        saveDefaultTemplate = 120,
        saveNamedTemplate = 121,
        resetDefaultTemplate = 122,
        cutClip = 201,
        copyClip = 202,
        pasteClip = 203,
        duplicateClip = 204,
        deleteSelected = 205,
        renderInPlace = 206,
        addAudioTrack = 207,
        addSubmixFolder = 208,
        addAuxReturn = 209,
        addMidiTrack = 210,
        undoCmd = 211,
        redoCmd = 212,
        splitClip = 213,
        joinClips = 214,
        arrangementView = 300,
        mixerView = 301,
        nodeGraphView = 304,
        commandConsole = 305,
        zoomIn = 306,
        zoomOut = 307,
        redockAll = 308,
        multiplePluginWindows = 309,
        analyzerView = 310,
        detachAnalyzerWindow = 311,
        audioDeviceSettings = 401,
        scanVst3 = 402,
        preferences = 403,
        reloadNodes = 404,
        logTelemetry = 405,
        aboutTolvan = 501,
        licenses = 502,
        website = 505,
        discord = 506,
        loadTemplateBase = 1100,
        deleteTemplateBase = 1200
    };

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    // The product's web site and chat invitation, opened by the Help menu.
    static constexpr const char* websiteHost = "tolvan.audio";
    static constexpr const char* websiteAddress = "https://tolvan.audio";
    static constexpr const char* discordAddress = "https://discord.gg/tolvan";
    // Opens a web address; the desktop's handler unless replaced (tests record the address).
    std::function<void (const juce::String&)> openWebAddress;

    // The loop options menu under the "v" button.
    juce::PopupMenu buildLoopOptionsMenu();
    void handleLoopOptionsResult (int id);
    void showLoopOptionsMenu();
    void toggleLoopFromKeyboard();

    void undoOrRedo (bool redo);
    void refreshEditors();
    bool deleteFocusedSelection();

    //==============================================================================
    // Mixer panel: the main strips (top-level tracks and submix groups with their tracks), the aux
    // returns and the master strip.

    class MixerDockContainer final : public juce::Component
    {
    public:
        std::function<void (juce::Rectangle<int>)> onResized;
        ~MixerDockContainer() override;
        void paint (juce::Graphics&) override;
        void resized() override;
    };

    class MainMixerContent final : public juce::Component, public juce::DragAndDropTarget
    {
    public:
        explicit MainMixerContent (DawEngine& e) : engine (e) {}
        ~MainMixerContent() override;

        juce::OwnedArray<MixerStripComponent> strips;
        std::function<void()> onTracksReordered;
        std::function<void (juce::Point<int>)> onBackgroundMenuRequested;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

    private:
        DawEngine& engine;
    };

    class AuxMixerContent final : public juce::Component
    {
    public:
        ~AuxMixerContent() override;

        juce::OwnedArray<MixerStripComponent> strips;
        std::function<void (juce::Point<int>)> onBackgroundMenuRequested;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    void rebuildMixerStrips();
    void detachAllStripMeters();
    void wireMixerStripCallbacks (MixerStripComponent*);
    void refreshMixerStrips();
    void layoutMixerDock (juce::Rectangle<int> area, bool wide);
    juce::PopupMenu buildMixerBackgroundContextMenu();
    void handleMixerBackgroundMenuResult (int result);
    void showMixerBackgroundContextMenu (juce::Point<int> screenPosition);
    audio_engine::WaveAudioClip* findAudioClipForAi (audio_engine::AudioTrack* track, audio_engine::AudioTrack*& outTrack);
    bool isMixerShowing() const;

    MixerDockContainer& getMixerDock() noexcept { return mixerDock; }
    MainMixerContent& getMainMixerContent() noexcept { return mainMixerContent; }
    AuxMixerContent& getAuxMixerContent() noexcept { return auxMixerContent; }
    juce::Viewport& getAuxMixerViewport() noexcept { return auxMixerViewport; }
    MixerStripComponent* getMasterStrip() noexcept { return masterStrip.get(); }

    // What the mixer needs of the AI workflows, filled in by them; an unset one does nothing.
    // isAiBusy, when set, replaces the bridge's own in-flight count.
    std::function<bool()> isAiBusy;
    std::function<void (audio_engine::AudioTrack*)> showGenerateAudioDialog;
    std::function<void (audio_engine::AudioTrack*, audio_engine::TimeRange, audio_engine::MidiClip*)> showGenerateMidiDialog;
    std::function<void (audio_engine::AudioTrack*, audio_engine::WaveAudioClip*)> showSamAudioDialog;

    // One tick of the 33 ms timer; public so tests and the benchmark can drive it.
    void timerCallback() override;

private:
    friend struct MainComponentProbe;

    void applyStartupProjectConfig (const StartupProjectConfig&);
    void wireProjectDialogs();

    void buildToolbar();
    void wireTransport();
    void wireTabs();
    void wireTimeline();
    void wireNodeGraphEditor();
    void wireClipEditors();
    void wireAnalyzer();
    void wireSplitters();
    void buildMixerPanel();
    void wireMixerToTimeline();
    void tickMixerMeters();
    void tickTransportLamps();
    void tickShuttle();
    void tickAiBusy();
    void tickResourceMeters();
    void tickAiStatus();
    void paintStatusBadge (juce::Graphics&);
    void setStopGenerationLook (bool busy);
    juce::Rectangle<int> badgeArea() const;
    void setSplitterHighlight();
    void postRedock (Module);
    void deleteModuleWindows();
    void closeAllPluginWindows();
    void loadTemplateAt (int index);
    void deleteTemplateAt (int index);
    void pasteClipAtPlayhead();
    void openWeb (const juce::String& address);
    audio_engine::AudioTrack* selectedAudioTrack (bool clampIndex) const;
    juce::Array<audio_engine::AudioTrack*> audioTrackList() const;
    bool timelineHasSelection() const;
    bool aiBusy() const { return isAiBusy ? isAiBusy() : bridge.isBusy(); }
    audio_engine::WaveAudioClip* selectedWaveClip() const;
    void buildAiWorkflows();
    void showTrackProgressOnStrips (DawEngine::EditItemID, float progress, const juce::String& status);
    audio_engine::TransportControl* transport() const;
    std::unique_ptr<DetachableModuleWindow>& windowFor (Module);
    const std::unique_ptr<DetachableModuleWindow>& windowFor (Module) const;

    struct ModuleSlot
    {
        juce::Component* component = nullptr;
        ModuleHooks hooks;
    };

    // Members in the order they are built; destruction runs in reverse after the destructor's own steps.
    acestep_ui::AceStepLookAndFeel lookAndFeel;
    juce::MenuBarComponent menuBar { this };
    DawEngine dawEngine;
    acestep::AceStepBridge bridge { acestep::sidecarBaseUrl(), {} };
    acestep::CustomNodeLoader nodeLoader;
    std::atomic<bool> aiEngineReady { false };
    std::mutex telemetryMutex;
    acestep::MemoryTelemetry latestTelemetry;
    HealthPoller healthPoller { bridge, aiEngineReady, telemetryMutex, latestTelemetry };
    int statusDotPhase = 0, statusTick = 0, resourceTick = 0, meterTick = 0;
    int shuttleSpeed = 0;
    int stopPressCount = 0;

    acestep_ui::TransportIconButton rewindButton { "Rewind 10s", 0, juce::Colour (0xff22d3ee) };
    acestep_ui::TransportIconButton reverseScrubButton { "Reverse Scrub", 1, juce::Colour (0xff22d3ee) };
    acestep_ui::TransportIconButton playButton { "Play", 2, juce::Colour (0xff10b981) };
    acestep_ui::TransportIconButton stopButton { "Stop", 3, juce::Colour (0xfff1f5f9) };
    acestep_ui::TransportIconButton fastForwardButton { "2x Fast Forward", 4, juce::Colour (0xff22d3ee) };
    acestep_ui::TransportIconButton forwardButton { "Forward 10s", 5, juce::Colour (0xff22d3ee) };
    acestep_ui::TransportIconButton recordButton { "Record", 6, juce::Colour (0xfff43f5e) };
    acestep_ui::TransportIconButton loopButton { "Enable Loop", 7, juce::Colour (0xff10b981) };
    juce::TextButton loopOptionsButton { "v" };
    juce::Slider tempoSlider;
    juce::Label aiStatusLabel;
    juce::TextButton stopGenerationButton { "STOP GENERATION" };
    SystemResourceMetersComponent resourceMeters;
    acestep_ui::NavIconButton arrangementTab { "Arrangement", 0 };
    acestep_ui::NavIconButton mixerTab { "Mixer", 1 };
    acestep_ui::NavIconButton nodeGraphTab { "Node Graph", 2 };
    acestep_ui::NavIconButton analyzerTab { "Analyzer", 3 };
    juce::TooltipWindow tooltipWindow { this };

    TimelineComponent timeline { dawEngine };
    NativeNodeGraphComponent nodeGraphEditor { dawEngine, nodeLoader };
    PianoRollComponent pianoRollComponent { dawEngine };
    AudioEditorComponent audioEditorComponent { dawEngine };
    AnalyzerComponent analyzerComponent;

    int bottomPane = mixer;
    PaneSplitterBar bottomSplitter;
    float bottomRatio = 0.44f, lastBottomRatio = 0.44f;
    float bottomDragStartHeight = 335.0f;
    int bottomAvailableHeight = 760;
    bool bottomCollapsed = true;
    bool bottomMaximized = false;

    MixerDockContainer mixerDock;
    juce::Viewport mainMixerViewport;
    MainMixerContent mainMixerContent { dawEngine };
    juce::Viewport auxMixerViewport;
    AuxMixerContent auxMixerContent;
    std::unique_ptr<MixerStripComponent> masterStrip;

    PaneSplitterBar consoleSplitter;
    CommandConsole console { dawEngine, &bridge };
    bool consoleVisible = true;
    int consoleHeight = 140, consoleDragStartHeight = 140;

    std::array<ModuleSlot, moduleCount> modules;

    std::unique_ptr<DetachableModuleWindow> mixerWindow, consoleWindow, pianoRollWindow, audioEditorWindow,
        nodeGraphWindow, analyzerWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    ProjectCommandHandler projectHandler { dawEngine, *this, fileChooser };
    ExportCommands exportCommands { dawEngine, *this, fileChooser };
    // Conversions of clips to MIDI; the destructor waits for every one before anything goes.
    juce::ThreadPool conversionPool { 2 };
    // Last: their pending callbacks find them gone before anything they would touch goes.
    std::unique_ptr<AceStepAudioWorkflows> aiWorkflows;
    std::unique_ptr<AudioToMidiWorkflow> audioToMidi;
    std::unique_ptr<SamAudioWorkflow> samAudioWorkflow;
    std::unique_ptr<OrvexMidiWorkflow> orvexMidiWorkflow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
