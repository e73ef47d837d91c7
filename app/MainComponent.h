#pragma once

#include "ai/AceStepBridge.h"
#include "ai/CustomNodeLoader.h"
#include "ai/NativeNodeGraphComponent.h"
#include "ai/SidecarAddress.h"
#include "app/CommandConsole.h"
#include "app/HealthPoller.h"
#include "app/StartupProjectConfig.h"
#include "editors/TimelineComponent.h"
#include "engine/DawEngine.h"
#include "mixer/MixerStripComponent.h"
#include "ui/AceStepLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The one content component of the main window: it owns the engine facade and every pane the window
// shows, opens the first project and runs the start-up script. Message thread only.
class MainComponent final : public juce::Component, public juce::DragAndDropContainer, private juce::Timer
{
public:
    explicit MainComponent (const StartupProjectConfig& startup);
    ~MainComponent() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Creates the project's "AI Generated" folder and gives the window the project's title.
    void updateWindowTitle();
    static juce::String windowTitleFor (const juce::File& projectFile);

    // A loop shorter than 0.05 s becomes the first 16 beats at the project tempo.
    void ensureLoopRange();

    enum class UnsavedChoice
    {
        cancel,
        save,
        dontSave
    };

    // Runs proceed once the current project may be closed or replaced: at once when it has no unsaved
    // changes, otherwise after the user saved it or chose not to. Cancel, or a save that fails or is
    // abandoned, runs nothing and leaves the project as it is.
    void closeProjectThen (std::function<void()> proceed);

    // The question before unsaved changes would be dropped: a three-button alert unless replaced.
    using AskAboutUnsavedChanges = std::function<void (const juce::String& projectName, std::function<void (UnsavedChoice)>)>;
    AskAboutUnsavedChanges askAboutUnsavedChanges;

    // Where an untitled project is saved before closing: a file chooser unless replaced. An empty file
    // means the user gave up.
    using ChooseSaveTarget = std::function<void (std::function<void (const juce::File&)>)>;
    ChooseSaveTarget chooseSaveTarget;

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
    acestep::CustomNodeLoader& getCustomNodeLoader() noexcept { return customNodeLoader; }
    CommandConsole& getConsole() noexcept { return console; }
    TimelineComponent& getTimeline() noexcept { return timeline; }
    NativeNodeGraphComponent& getNodeGraphEditor() noexcept { return nodeGraphEditor; }

    //==============================================================================
    // The AI node-graph editor. It edits the facade's graph in place; after the graph changed elsewhere
    // (a project opened, a workflow rebuilt a preset) it must re-read it.
    void refreshNodeGraphEditor() { nodeGraphEditor.refreshFromEngineGraph(); }
    // "Run Graph": opens the dialog of the graph's workflow, or says why not.
    void runNodeGraph();
    // Shows the editor in the place of the mixer panel; its Close button hides it again.
    void showNodeGraphEditor();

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

private:
    void applyStartupProjectConfig (const StartupProjectConfig&);
    void saveThen (std::function<void()> proceed);
    void askWithAlertWindow (const juce::String& projectName, std::function<void (UnsavedChoice)> answer);
    void chooseSaveTargetWithFileChooser (std::function<void (const juce::File&)> chosen);
    void timerCallback() override;
    void wireTimeline();
    void wireNodeGraphEditor();
    void layoutTimeline (juce::Rectangle<int> area);
    void buildMixerPanel();
    void wireMixerToTimeline();
    void tickMixerMeters();
    juce::Rectangle<int> placeMixerPanel (juce::Rectangle<int>& area);
    bool aiBusy() const { return isAiBusy ? isAiBusy() : bridge.isBusy(); }
    audio_engine::WaveAudioClip* selectedWaveClip() const;

    acestep_ui::AceStepLookAndFeel lookAndFeel;
    DawEngine dawEngine;
    acestep::AceStepBridge bridge { acestep::sidecarBaseUrl(), {} };
    acestep::CustomNodeLoader customNodeLoader;
    std::atomic<bool> aiEngineReady { false };
    std::mutex telemetryMutex;
    acestep::MemoryTelemetry latestTelemetry;
    HealthPoller healthPoller { bridge, aiEngineReady, telemetryMutex, latestTelemetry };
    juce::TooltipWindow tooltipWindow { this };
    CommandConsole console { dawEngine, &bridge };
    TimelineComponent timeline { dawEngine };
    NativeNodeGraphComponent nodeGraphEditor { dawEngine, customNodeLoader };
    MixerDockContainer mixerDock;
    juce::Viewport mainMixerViewport;
    MainMixerContent mainMixerContent { dawEngine };
    juce::Viewport auxMixerViewport;
    AuxMixerContent auxMixerContent;
    std::unique_ptr<MixerStripComponent> masterStrip;
    int meterTickCount = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
