#include "app/MainComponent.h"

#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

MainComponent::MainComponent (const StartupProjectConfig& startup)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setSize (1560, 960);

    addAndMakeVisible (console);
    wireTimeline();
    console.onTrackAiProgress = [this] (DawEngine::EditItemID trackId, float progress, const juce::String& status)
    {
        auto& info = dawEngine.getTrackInfo (trackId);
        info.aiProgress = progress;
        info.aiStatus = status;
        timeline.repaint();
    };

    askAboutUnsavedChanges = [this] (const juce::String& name, std::function<void (UnsavedChoice)> answer)
    { askWithAlertWindow (name, std::move (answer)); };
    chooseSaveTarget = [this] (std::function<void (const juce::File&)> chosen)
    { chooseSaveTargetWithFileChooser (std::move (chosen)); };

    console.onReloadCustomNodes = [this] { reloadCustomNodes(); };

    applyStartupProjectConfig (startup);
    buildMixerPanel();
    wireNodeGraphEditor();
    ensureLoopRange();
    updateWindowTitle();
    reloadCustomNodes();
    healthPoller.startThread();
    startTimer (33);

    // Last, so the script finds the project open and the window built. A named script that is
    // missing is reported rather than skipped: the user asked for it.
    if (startup.scriptFile != juce::File())
        console.runStartupScript (startup.scriptFile);
}

MainComponent::~MainComponent()
{
    stopTimer();
    healthPoller.stop (2000);
    detachAllStripMeters();
    setLookAndFeel (nullptr);
}

acestep::MemoryTelemetry MainComponent::copyLatestTelemetry()
{
    const std::lock_guard<std::mutex> guard (telemetryMutex);
    return latestTelemetry;
}

void MainComponent::applyStartupProjectConfig (const StartupProjectConfig& startup)
{
    if (startup.kind == StartupProjectConfig::createProjectInFolder)
        dawEngine.createNewProjectInFolder (startup.projectName, startup.parentFolder, startup.skipDefaultTemplate);
    else if (startup.kind == StartupProjectConfig::openProjectFile && startup.projectFile != juce::File()
             && startup.projectFile.existsAsFile())
        dawEngine.openProject (startup.projectFile);
}

void MainComponent::reloadCustomNodes()
{
    const auto folder = dawEngine.getCustomNodesDir();
    if (folder.getFullPathName().isEmpty())
        return;

    // The loader writes its own log lines; the error texts need nothing more here.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    customNodeLoader.requestScan (folder.getFullPathName(), [safeThis] (std::vector<acestep::NativeNodeSchema> schemas, juce::StringArray)
    {
        if (safeThis == nullptr)
            return;
        safeThis->nodeGraphEditor.setCustomNodeSchemas (std::vector<acestep::NativeNodeSchema> (schemas));
        if (safeThis->onCustomNodeSchemas)
            safeThis->onCustomNodeSchemas (schemas);
    });
}

void MainComponent::ensureLoopRange()
{
    if (dawEngine.edit == nullptr)
        return;

    auto& transport = dawEngine.edit->getTransport();
    if (transport.getLoopRange().getLength() < 0.05)
        transport.setLoopRange ({ 0.0, 960.0 / dawEngine.getBpm() });
}

juce::String MainComponent::windowTitleFor (const juce::File& projectFile)
{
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

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (acestep_ui::palette::windowBackground);
}

void MainComponent::resized()
{
    // Top to bottom: the arrangement, the mixer panel, the console.
    auto area = getLocalBounds();
    console.setBounds (area.removeFromBottom (juce::jmax (140, area.getHeight() / 7)));
    placeMixerPanel (area);
    layoutTimeline (area);
}

void MainComponent::layoutTimeline (juce::Rectangle<int> area)
{
    timeline.setBounds (area);
}

void MainComponent::wireTimeline()
{
    addAndMakeVisible (timeline);
    console.onProjectChanged = [this] { timeline.tracksChanged(); };
    timeline.onPlayheadMoved = [this] { timeline.repaint(); };
    timeline.isAiBusy = [this] { return bridge.isBusy(); };
}

void MainComponent::timerCallback()
{
    // The frame tick of the window: panes that follow the transport or meters refresh from here.
    tickMixerMeters();
    nodeGraphEditor.setAiBusy (aiBusy());
}

//==============================================================================
void MainComponent::closeProjectThen (std::function<void()> proceed)
{
    if (! dawEngine.hasUnsavedChanges())
    {
        proceed();
        return;
    }

    const auto name = DawEngine::isUntitledProjectPath (dawEngine.projectFile.getFullPathName())
                          ? juce::String ("Untitled")
                          : dawEngine.projectFile.getFileNameWithoutExtension();

    juce::Component::SafePointer<MainComponent> safeThis (this);
    askAboutUnsavedChanges (name, [safeThis, proceed] (UnsavedChoice choice)
    {
        if (safeThis == nullptr || choice == UnsavedChoice::cancel)
            return;
        if (choice == UnsavedChoice::dontSave)
            proceed();
        else
            safeThis->saveThen (proceed);
    });
}

void MainComponent::saveThen (std::function<void()> proceed)
{
    if (! DawEngine::isUntitledProjectPath (dawEngine.projectFile.getFullPathName()))
    {
        if (dawEngine.saveProject())
            proceed();
        return;
    }

    juce::Component::SafePointer<MainComponent> safeThis (this);
    chooseSaveTarget ([safeThis, proceed] (const juce::File& target)
    {
        if (safeThis != nullptr && target != juce::File() && safeThis->dawEngine.saveProjectAs (target))
            proceed();
    });
}

void MainComponent::askWithAlertWindow (const juce::String& projectName, std::function<void (UnsavedChoice)> answer)
{
    // Button results: the first is 1, the second 2, the last (the one Escape triggers) 0.
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Unsaved Changes")
                             .withMessage ("Save the changes to '" + projectName + "' before closing it?")
                             .withButton ("Save")
                             .withButton ("Don't Save")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    juce::AlertWindow::showAsync (options, [answer] (int result)
    {
        answer (result == 1 ? UnsavedChoice::save : result == 2 ? UnsavedChoice::dontSave : UnsavedChoice::cancel);
    });
}

void MainComponent::chooseSaveTargetWithFileChooser (std::function<void (const juce::File&)> chosen)
{
    fileChooser = std::make_unique<juce::FileChooser> ("Save Tolvan Project As", dawEngine.getDefaultProjectsRootDir(),
                                                       "*.tolvan");
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}
