/*
 * Builds the main window's content, opens the start-up project and keeps the views in step with
 * the edit the engine holds. The constructor wires the panes first, then applies the project, and
 * starts the poller, the timer and the script last; the destructor stops those sources of
 * callbacks before it takes windows and strips apart. replaceProject drops what is bound to the
 * old edit, runs the replacement and rebuilds the mixer around the result. Shared steps reach the
 * panes through the modules table and its optional hooks.
 */
#include "app/MainComponent.h"

#include "base/ActivityLog.h"
#include "platform/Platform.h"
#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

using namespace audio_engine;

MainComponent::MainComponent (const StartupProjectConfig& startup)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setSize (1560, 960);
    addAndMakeVisible (menuBar);

    buildToolbar();
    wireTransport();
    wireTabs();

    // getModuleComponent dereferences the slot's pointer, so the table is filled before
    // followProjectTempo below asks for the piano roll.
    modules[(size_t) Module::mixer].component = &mixerDock;
    modules[(size_t) Module::pianoRoll].component = &pianoRollComponent;
    modules[(size_t) Module::audioEditor].component = &audioEditorComponent;
    modules[(size_t) Module::nodeGraph].component = &nodeGraphEditor;
    modules[(size_t) Module::analyzer].component = &analyzerComponent;
    modules[(size_t) Module::console].component = &console;

    wireTimeline();
    wireSplitters();
    addAndMakeVisible (bottomSplitter);
    addAndMakeVisible (consoleSplitter);

    console.onProjectChanged = [this] { rebuildMixerStrips(); };
    console.onReloadCustomNodes = [this] { reloadCustomNodes(); };
    console.onOpenAnalyzer = [this] (bool detach)
    {
        // When the analyzer is already showing, a request without detach leaves the pane as it is
        // instead of toggling it.
        if (detach)
            detachAnalyzer (screenCentre());
        else if (bottomCollapsed || bottomPane != analyzer)
            toggleAnalyzerPane();
    };
    console.onTrackAiProgress = [this] (DawEngine::EditItemID trackId, float progress, const juce::String& status)
    { setTrackGenerationProgress (trackId, progress, status); };
    addAndMakeVisible (console);

    wireProjectDialogs();
    openWebAddress = [] (const juce::String& address) { tolvan::platform::openWithDefaultHandler (address); };

    buildMixerPanel();
    wireNodeGraphEditor();
    wireClipEditors();
    wireAnalyzer();
    buildAiWorkflows();
    dawEngine.tempoWatcher.onChange = [this] { followProjectTempo(); };
    followProjectTempo();

    applyStartupProjectConfig (startup);
    // replaceProject does these three steps itself, but it does not run when the start-up settings
    // name no project or a file that does not exist; the engine's initial edit needs them too.
    ensureLoopRange();
    rebuildMixerStrips();
    updateWindowTitle();
    reloadCustomNodes();
    if (! healthPoller.isThreadRunning())
        healthPoller.startThread();
    startTimer (33);

    // Last, so the script finds the project open and the window built. A named script that is
    // missing is reported rather than skipped: the user asked for it.
    if (startup.scriptFile != juce::File())
        console.runStartupScript (startup.scriptFile);
}

MainComponent::~MainComponent()
{
    // A conversion cannot be broken off; its completion finds the workflow gone and does nothing.
    conversionPool.removeAllJobs (true, -1);
    // dawEngine is declared before the timeline and the editors and so outlives them; a tempo
    // change reported during their destruction would repaint components that are gone.
    dawEngine.tempoWatcher.onChange = nullptr;
    stopTimer();
    healthPoller.stop (2000);

    // Nothing may be painted or called after its component is gone: the floating windows and the
    // plug-in windows let go of what they show before any module or the edit is destroyed.
    for (auto& slot : modules)
        if (slot.hooks.beforeMove)
            slot.hooks.beforeMove (false);
    deleteModuleWindows();
    closeAllPluginWindows();
    detachAllStripMeters();

    menuBar.setModel (nullptr);
    // The Component base is destroyed after the lookAndFeel member, so it must not still point at
    // it.
    setLookAndFeel (nullptr);
}

void MainComponent::deleteModuleWindows()
{
    for (auto m : { Module::mixer, Module::console, Module::pianoRoll, Module::audioEditor, Module::nodeGraph, Module::analyzer })
    {
        // A reference to the owning pointer itself, so the reset below also makes isFloating false
        // for this module.
        auto& window = windowFor (m);
        if (window == nullptr)
            continue;
        // The shown component is a member of this class, not the window's property, so it is taken
        // out before the window is deleted.
        window->clearContentComponent();
        window.reset();
    }
}

void MainComponent::closeAllPluginWindows()
{
    dawEngine.closeOtherPluginWindows (nullptr);
}

acestep::MemoryTelemetry MainComponent::copyLatestTelemetry()
{
    const std::lock_guard<std::mutex> guard (telemetryMutex);
    // The copy is made while the guard is still held, so the poller's thread cannot change the
    // record halfway through.
    return latestTelemetry;
}

void MainComponent::applyStartupProjectConfig (const StartupProjectConfig& startup)
{
    if (startup.kind == StartupProjectConfig::createProjectInFolder)
    {
        // Capturing startup by reference is sound because replaceProject calls the function before
        // it returns.
        replaceProject ([this, &startup]
        {
            dawEngine.createNewProjectInFolder (startup.projectName, startup.parentFolder, startup.skipDefaultTemplate);
            return true;
        });
    }
    else if (startup.kind == StartupProjectConfig::openProjectFile && startup.projectFile != juce::File()
             && startup.projectFile.existsAsFile())
    {
        replaceProject ([this, &startup] { return projectHandler.openStartupProject (startup.projectFile); });
    }
}

void MainComponent::replaceProject (const std::function<bool()>& replace)
{
    closeAllPluginWindows();
    detachAllStripMeters();
    mainMixerContent.strips.clear();
    auxMixerContent.strips.clear();
    masterStrip.reset();

    // On false the old edit is still in place, so the clips in the editors, the selection and the
    // shuttle state are kept.
    if (replace())
        syncViewsToProject();

    masterStrip = std::make_unique<MixerStripComponent> (dawEngine, nullptr);
    mixerDock.addAndMakeVisible (*masterStrip);
    ensureLoopRange();
    rebuildMixerStrips();
    updateWindowTitle();
}

void MainComponent::syncViewsToProject()
{
    stopPressCount = 0;
    shuttleSpeed = 0;
    followProjectTempo();
    // The loaded clips belonged to the replaced edit, so both editors are emptied before the
    // modules' own hooks run.
    if (loadPianoRollClip)
        loadPianoRollClip (nullptr);
    if (loadAudioEditorClip)
        loadAudioEditorClip (nullptr);
    for (auto& slot : modules)
        if (slot.hooks.projectReplaced)
            slot.hooks.projectReplaced();
    timeline.clearSelection();
    timeline.tracksChanged();
}

void MainComponent::followProjectTempo()
{
    // Set silently, so that showing the tempo does not run the slider's change callback.
    tempoSlider.setValue (dawEngine.getBpm(), juce::dontSendNotification);
    timeline.repaint();
    getModuleComponent (Module::pianoRoll).repaint();
}

void MainComponent::reloadCustomNodes()
{
    const auto folder = dawEngine.getCustomNodesDir();
    if (folder.getFullPathName().isEmpty())
        return;

    // The loader writes its own log lines; the error texts need nothing more here.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    nodeLoader.requestScan (folder.getFullPathName(), [safeThis] (std::vector<acestep::NativeNodeSchema> schemas, juce::StringArray)
    {
        // The scan may finish after this component is deleted; the safe pointer is then null.
        if (safeThis == nullptr)
            return;
        // Hands over a copy, because the same list goes on to onCustomNodeSchemas afterwards.
        safeThis->nodeGraphEditor.setCustomNodeSchemas (std::vector<acestep::NativeNodeSchema> (schemas));
        if (safeThis->onCustomNodeSchemas)
            safeThis->onCustomNodeSchemas (schemas);
    });
}

TransportControl* MainComponent::transport() const
{
    return dawEngine.edit != nullptr ? &dawEngine.edit->getTransport() : nullptr;
}

void MainComponent::ensureLoopRange()
{
    // 960 is 16 beats times 60 seconds: 120 BPM gives a loop from 0 to 8 s, 90 BPM one to about
    // 10.67 s.
    if (auto* t = transport(); t != nullptr && t->getLoopRange().getLength() < 0.05)
        t->setLoopRange ({ 0.0, 960.0 / dawEngine.getBpm() });
}

juce::String MainComponent::windowTitleFor (const juce::File& projectFile)
{
    // An empty path gives the bare program name; "/music/Demo.ext" gives "Tolvan - Demo -
    // /music/Demo.ext".
    if (projectFile.getFullPathName().isEmpty())
        return "Tolvan";
    return "Tolvan - " + projectFile.getFileNameWithoutExtension() + " - " + projectFile.getFullPathName();
}

void MainComponent::updateWindowTitle()
{
    // AI results are downloaded into this folder; it must exist before the first one arrives.
    const auto aiFolder = dawEngine.getProjectAudioFolder().getChildFile ("AI Generated");
    if (aiFolder.getFullPathName().isNotEmpty() && ! aiFolder.exists())
        aiFolder.createDirectory();
    bridge.setOutputFolder (aiFolder);

    // The constructor calls this before the component sits in a window, so the title waits until
    // parentHierarchyChanged calls again; the AI folder above is set either way.
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    if (window == nullptr)
        return;

    applyDarkTitleBar (window);
    window->setName (windowTitleFor (dawEngine.projectFile));
}

void MainComponent::parentHierarchyChanged()
{
    updateWindowTitle();
}

juce::Point<int> MainComponent::screenCentre() const
{
    const auto bounds = getScreenBounds();
    // At screen position (100, 50) and a size of 1560 by 960 this gives (880, 530).
    return { bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2 };
}

//==============================================================================
void MainComponent::wireTimeline()
{
    timeline.onOpenMidiClip = [this] (MidiClip* clip) { showPianoRollForClip (clip); };
    timeline.onOpenAudioClip = [this] (WaveAudioClip* clip) { showAudioEditorForClip (clip); };
    timeline.onEditChanged = [this] { refreshEditors(); };
    timeline.onPlayheadMoved = [this]
    {
        // Moving the playhead starts the count of Stop presses again from zero.
        stopPressCount = 0;
        getModuleComponent (Module::pianoRoll).repaint();
    };
    timeline.onProjectTempoChanged = [this] (double bpm)
    {
        tempoSlider.setValue (bpm, juce::dontSendNotification);
        timeline.repaint();
    };
    timeline.onExportMidiClip = [this] (MidiClip* clip)
    {
        // Looked up when the clip menu fires, because wireProjectDialogs runs later in the
        // constructor than this wiring.
        if (projectCommands.doExportMidiClip)
            projectCommands.doExportMidiClip (clip);
    };
    timeline.isAiBusy = [this] { return aiBusy(); };
    addAndMakeVisible (timeline);
}

void MainComponent::refreshEditors()
{
    // A module without a hook is skipped, yet the audio editor and the piano roll are repainted
    // below in either case.
    for (auto& slot : modules)
        if (slot.hooks.refreshAfterEdit)
            slot.hooks.refreshAfterEdit();
    getModuleComponent (Module::audioEditor).repaint();
    getModuleComponent (Module::pianoRoll).repaint();
    timeline.repaint();
}

void MainComponent::setTrackGenerationProgress (DawEngine::EditItemID trackId, float progress, const juce::String& status)
{
    // aiWorkflows is null until buildAiWorkflows has run, so the console's progress callback,
    // wired earlier, must not fire before that; the start-up script comes after it.
    aiWorkflows->setTrackGenerationProgress (trackId, progress, status);
}

void MainComponent::stopAllGenerations()
{
    aiWorkflows->stopAllGenerations();
    // A script waiting for its job would otherwise go on and start the next one.
    console.stopScripts ("STOP GENERATION");
}

//==============================================================================
