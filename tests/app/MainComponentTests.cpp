/*
 * Tests the main window as a whole: how it starts from a configuration, what it does to a project
 * with unsaved changes, and how its timeline, console and node graph editor stay in step with the
 * engine. Projects are usually written to a temporary folder by a separate engine and then opened
 * by the window, so what is checked has gone through the file. The prompts and dialogs are
 * replaceable callbacks, which the tests fill with recorders and prepared answers. Results are
 * read from the engine, the activity log and the saved files, and where work finishes later the
 * message loop is run until it has.
 */
#include "app/MainComponent.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// The main component needs an engine, not a sound card.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

class MainComponentTest : public tolvan::test::IsolatedHomeTest
{
protected:
    // The log is one instance for the whole process. Without clearing it, logged() could match a
    // message from an earlier test.
    MainComponentTest() { ActivityLog::getInstance().clear(); }

    // The window is destroyed first, and the pump then delivers what its teardown posted, before
    // the base fixture is taken down.
    ~MainComponentTest() override
    {
        main.reset();
        pump (10);
    }

    // A second call builds the new window before the old one is destroyed, so the two overlap for
    // a moment. A test that needs the first one gone resets main beforehand. References obtained
    // from the earlier window are invalid afterwards.
    MainComponent& start (const StartupProjectConfig& config = {})
    {
        main = std::make_unique<MainComponent> (config);
        return *main;
    }

    // A saved project "Song" in the temp folder, made by a facade of its own.
    juce::File writeProject (const juce::String& name = "Song")
    {
        // The engine is local and gone on return, so the window that opens the project later
        // depends on what was saved to disk.
        DawEngine engine;
        EXPECT_TRUE (engine.createNewProjectInFolder (name, temp.path(), true));
        engine.addTrack ("Saved Track", nullptr, DawEngine::audio);
        EXPECT_TRUE (engine.saveProject());
        return engine.projectFile;
    }

    // Level and text must both match exactly; part of a message is not enough.
    static bool logged (int level, const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.message == message)
                return true;
        return false;
    }

    static juce::StringArray trackNames (DawEngine& engine)
    {
        juce::StringArray names;
        for (auto* t : audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true))
            names.add (t->getName());
        return names;
    }

    std::unique_ptr<MainComponent> main;
};

TEST (MainComponentTitle, NamesTheProjectByStemAndPath)
{
    EXPECT_EQ (MainComponent::windowTitleFor ({}), "Tolvan");
    EXPECT_EQ (MainComponent::windowTitleFor (juce::File ("/music/Song.tolvan")), "Tolvan - Song - /music/Song.tolvan");
    EXPECT_EQ (MainComponent::windowTitleFor (juce::File ("/music/Song")), "Tolvan - Song - /music/Song");
    // Only the last extension is cut, so "Song.v2.tolvan" is shown as "Song.v2", and the dot in
    // the folder name plays no part. The path at the end keeps its extension.
    EXPECT_EQ (MainComponent::windowTitleFor (juce::File ("/mus.ic/Song.v2.tolvan")), "Tolvan - Song.v2 - /mus.ic/Song.v2.tolvan");
}

TEST_F (MainComponentTest, OpensTheRequestedProjectAndTitlesItsWindow)
{
    const auto project = writeProject();
    StartupProjectConfig config;
    config.kind = StartupProjectConfig::openProjectFile;
    config.projectFile = project;
    auto& component = start (config);

    EXPECT_EQ (component.getEngine().projectFile, project);
    // This track exists only in the saved file, so finding it shows that the document's content
    // was loaded and not just its path taken over.
    EXPECT_TRUE (trackNames (component.getEngine()).contains ("Saved Track"));
    EXPECT_TRUE (project.getParentDirectory().getChildFile ("Audio/AI Generated").isDirectory());

    // Off the desktop: the title is the window's name either way.
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // Being placed in a window is what makes the component set the title; the test passes no name
    // itself. The content is non-owned because the fixture's pointer keeps ownership, and it is
    // detached again before the window is destroyed.
    window.setContentNonOwned (main.get(), true);
    EXPECT_EQ (window.getName(), "Tolvan - Song - " + project.getFullPathName());
    window.clearContentComponent();
}

TEST_F (MainComponentTest, FolderOrMissingFileLeavesTheUntitledProject)
{
    // One path exists but is a folder, the other does not exist. Both must leave the window usable
    // with its untitled project, not with an engine pointing at a bad path.
    for (const auto& path : { temp.path(), temp.file ("missing.tolvan") })
    {
        StartupProjectConfig config;
        config.kind = StartupProjectConfig::openProjectFile;
        config.projectFile = path;
        auto& component = start (config);
        EXPECT_TRUE (DawEngine::isUntitledProjectPath (component.getEngine().projectFile.getFullPathName())) << path.getFullPathName();
    }
}

TEST_F (MainComponentTest, CreatesTheRequestedProjectInItsFolder)
{
    StartupProjectConfig config;
    config.kind = StartupProjectConfig::createProjectInFolder;
    config.projectName = "Fresh";
    // This folder does not exist yet, so start-up has to create it and, inside it, a folder named
    // after the project.
    config.parentFolder = temp.file ("projects");
    auto& component = start (config);
    EXPECT_EQ (component.getEngine().projectFile, temp.file ("projects/Fresh/Fresh.tolvan"));
    EXPECT_TRUE (component.getEngine().projectFile.existsAsFile());
}

TEST_F (MainComponentTest, StartupScriptRunsLastOrIsReportedMissing)
{
    StartupProjectConfig config;
    config.kind = StartupProjectConfig::openProjectFile;
    config.projectFile = writeProject();
    config.scriptFile = temp.file ("setup.txt");
    ASSERT_TRUE (config.scriptFile.replaceWithText ("track.add \"From Script\"\n", false, false, "\n"));

    // The script acts on the opened project, not on the untitled one the facade started with.
    auto& component = start (config);
    EXPECT_TRUE (trackNames (component.getEngine()).contains ("Saved Track"));
    EXPECT_TRUE (trackNames (component.getEngine()).contains ("From Script"));

    // The first window goes before the second opens the same project; start() alone would let them
    // overlap.
    main.reset();
    config.scriptFile = temp.file ("gone.txt");
    // A missing script does not stop the start-up: the window is built all the same and the log
    // gets a warning.
    start (config);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Script file not found: " + config.scriptFile.getFullPathName()));
}

TEST_F (MainComponentTest, TimelineShowsTheClipsOfAProjectAScriptBuilt)
{
    const auto wav = temp.file ("media/loop.wav");
    wav.getParentDirectory().createDirectory();
    {
        // The writer takes over the file stream, and the end of this scope destroys both. That
        // completes the WAV header before the clip below refers to the file.
        juce::AudioBuffer<float> buffer (2, 48000 * 2);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.4f * (float) std::sin (0.05 * i));
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    StartupProjectConfig config;
    config.kind = StartupProjectConfig::openProjectFile;
    int drumsIndex = -1;
    {
        // This engine builds and saves the project and is destroyed before the window opens it.
        // Only the track's index and the file path are carried out of the scope.
        DawEngine engine;
        ASSERT_TRUE (engine.createNewProjectInFolder ("Song", temp.path(), true));
        auto* drums = engine.addTrack ("Drums", nullptr, DawEngine::audio);
        // The clip covers 2.0 s to 4.0 s with no offset, which is the whole of the two-second
        // file.
        audio_engine::insertWaveClip (*drums, "Loop", wav, { { 2.0, 4.0 }, 0.0 });
        // The console addresses tracks by their position among the audio tracks, so the index is
        // looked up here and not assumed to be 0.
        drumsIndex = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true).indexOf (drums);
        ASSERT_TRUE (engine.saveProject());
        config.projectFile = engine.projectFile;
    }
    config.scriptFile = temp.file ("build.txt");
    ASSERT_TRUE (config.scriptFile.replaceWithText ("clip.render " + juce::String (drumsIndex) + "\ntrack.add Bass\n",
                                                    false, false, "\n"));

    auto& timeline = start (config).getTimeline();
    EXPECT_GT (timeline.getHeight(), 400);

    juce::StringArray shownTracks;
    int clipsFound = 0;
    for (const auto& row : timeline.getRows())
    {
        // Just a track's own row is counted; a further row for the same track would count its
        // clips twice.
        if (row.audioTrack == nullptr || ! row.isOwnRow())
            continue;
        shownTracks.add (row.audioTrack->getName());
        for (auto* clip : row.audioTrack->getClips())
        {
            // The centre of the clip, in time and in row height, keeps the hit test away from
            // edges. For the saved clip that is (2.0 + 4.0) / 2 = 3.0 s, converted to x by the
            // timeline itself.
            const auto middle = (clip->getPosition().getStart() + clip->getPosition().getEnd()) / 2.0;
            EXPECT_EQ (timeline.hitTestClip (timeline.timeToX (middle), row.y + row.height / 2).clip, clip)
                << clip->getName() << " on " << row.audioTrack->getName();
            ++clipsFound;
        }
    }
    EXPECT_TRUE (shownTracks.contains ("Drums"));
    EXPECT_TRUE (shownTracks.contains ("Bass"));
    // The log is added to the failure message because the script runs during start-up, and a
    // render that went wrong would otherwise show only as a missing clip.
    juce::String log;
    for (const auto& e : ActivityLog::getInstance().getEntries())
        log << e.category << ": " << e.message << "\n";
    EXPECT_GE (clipsFound, 2) << "the saved clip and the one the script rendered\n" << log;
}

TEST_F (MainComponentTest, ShortLoopRangeBecomesSixteenBeats)
{
    auto& component = start();
    // Sixteen beats at 120 BPM last 16 x 0.5 s = 8 s, the length expected wherever a range is
    // replaced.
    auto& transport = component.getEngine().edit->getTransport();
    EXPECT_NEAR (transport.getLoopRange().getLength(), 8.0, 1e-9); // repaired at start-up at 120 BPM

    transport.setLoopRange ({ 0.0, 0.04 });
    component.getEngine().setBpm (120.0);
    component.ensureLoopRange();
    EXPECT_NEAR (transport.getLoopRange().getEnd(), 8.0, 1e-9);

    // 0.05 s is long enough and stays as it is, while the 0.04 s above was replaced. The pair pins
    // the limit from both sides.
    transport.setLoopRange ({ 0.0, 0.05 });
    component.ensureLoopRange();
    EXPECT_NEAR (transport.getLoopRange().getEnd(), 0.05, 1e-9);
}

//==============================================================================
// Closing or replacing the project with unsaved changes.
class UnsavedChangesTest : public MainComponentTest
{
protected:
    using Choice = tolvan::prompts::UnsavedChoice;

    // Opens the given project, or keeps the untitled one for an empty File, and replaces the
    // questions a user would see. The replacements answer within the call and read the fixture's
    // fields at that moment, so a test can change its next answer between two closes without
    // installing them again.
    void startWith (const juce::File& project)
    {
        StartupProjectConfig config;
        config.kind = project != juce::File() ? StartupProjectConfig::openProjectFile : StartupProjectConfig::keepCurrentProject;
        config.projectFile = project;
        auto& component = start (config);
        component.getProjectCommandHandler().askAboutUnsavedChanges = [this] (const juce::String& name, std::function<void (Choice)> answer)
        {
            askedAbout.add (name);
            answer (nextAnswer);
        };
        component.getProjectCommandHandler().chooseSaveTarget = [this] (std::function<void (const juce::File&)> chosen)
        {
            ++chooserShown;
            chosen (saveTarget);
        };
        component.getProjectCommandHandler().offerSaveAs = [this] (const juce::String& message, std::function<void (bool)> answer)
        {
            saveAsOffers.add (message);
            answer (acceptSaveAs);
        };
        component.getProjectCommandHandler().showProblem = [this] (const juce::String&, const juce::String& message) { problems.add (message); };
    }

    // Returns whether the close was allowed to go on. The callback writes to a local by reference,
    // which works because the replaced prompts answer before closeProjectThen returns; a prompt
    // that answered later would need a variable that lives longer.
    bool closeProject()
    {
        bool proceeded = false;
        main->closeProjectThen ([&] { proceeded = true; });
        return proceeded;
    }

    // Adding a track marks the project as changed, and the track's name can later be searched for
    // in the saved text.
    void changeProject() { main->getEngine().addTrack ("Unsaved", nullptr, DawEngine::audio); }

    // Some of these fields record what the user would have seen, the others hold the answers
    // given. The defaults all refuse: cancel, no file chosen, no Save As.
    juce::StringArray askedAbout;
    Choice nextAnswer = Choice::cancel;
    juce::File saveTarget;
    int chooserShown = 0;
    juce::StringArray saveAsOffers, problems;
    bool acceptSaveAs = false;
};

TEST_F (UnsavedChangesTest, WithoutChangesClosesAtOnce)
{
    startWith (writeProject());
    EXPECT_TRUE (closeProject());

    // Playing and moving the playhead change nothing that needs saving.
    auto& transport = main->getEngine().edit->getTransport();
    transport.setPosition (3.0);
    transport.play (false);
    pump (50);
    transport.stop (false, false);
    EXPECT_TRUE (closeProject());
    EXPECT_TRUE (askedAbout.isEmpty());
}

TEST_F (UnsavedChangesTest, AnswersDecideWhetherTheProjectCloses)
{
    const auto project = writeProject();
    startWith (project);
    // Taken before the change, so that the closes without saving can be shown to leave the file
    // exactly as it was.
    const auto savedText = project.loadFileAsString();
    changeProject();

    nextAnswer = Choice::cancel;
    EXPECT_FALSE (closeProject());
    EXPECT_EQ (askedAbout, juce::StringArray ("Song"));
    EXPECT_TRUE (main->getEngine().hasUnsavedChanges());
    EXPECT_EQ (project.loadFileAsString(), savedText);

    // The callback in closeProject() closes nothing, so after this answer the change is still in
    // the engine and the save below has something to write.
    nextAnswer = Choice::dontSave;
    EXPECT_TRUE (closeProject());
    EXPECT_EQ (project.loadFileAsString(), savedText);

    nextAnswer = Choice::save;
    EXPECT_TRUE (closeProject());
    EXPECT_FALSE (main->getEngine().hasUnsavedChanges());
    EXPECT_TRUE (project.loadFileAsString().contains ("Unsaved"));
    // The project already has a file, so saving must not ask for a place.
    EXPECT_EQ (chooserShown, 0);
}

TEST_F (UnsavedChangesTest, AGraphChangedInTheNodeGraphEditorIsAskedAboutAndSaved)
{
    const auto project = writeProject();
    startWith (project);
    auto& editor = main->getNodeGraphEditor();
    // The synchronous notification makes the editor apply the preset before this call returns, so
    // the change is there when the close asks about it.
    editor.presetBox.setSelectedId (3, juce::sendNotificationSync);

    nextAnswer = Choice::cancel;
    EXPECT_FALSE (closeProject());
    EXPECT_EQ (askedAbout, juce::StringArray ("Song"));

    nextAnswer = Choice::save;
    EXPECT_TRUE (closeProject());
    // A second engine reads the file again, which proves that the graph was saved and not merely
    // kept in the window's memory.
    DawEngine reopened;
    ASSERT_TRUE (reopened.openProject (project));
    EXPECT_EQ (reopened.nodeGraph.activePreset, NativeNodeGraph::samAudioSeparate);
}

TEST_F (UnsavedChangesTest, UntitledProjectIsSavedWhereTheUserChooses)
{
    startWith ({});
    EXPECT_TRUE (closeProject()); // a fresh untitled project has nothing to lose
    changeProject();

    nextAnswer = Choice::save;
    // An empty File is how the chooser reports that it was dismissed. The save then has no target,
    // and the close must not go on.
    saveTarget = juce::File();
    EXPECT_FALSE (closeProject()); // the chooser was dismissed
    EXPECT_EQ (askedAbout, juce::StringArray ("Untitled"));
    EXPECT_TRUE (main->getEngine().hasUnsavedChanges());

    // The folder "Chosen" does not exist yet, so the save has to create it.
    saveTarget = temp.file ("Chosen/Kept.tolvan");
    EXPECT_TRUE (closeProject());
    // Two: the dismissed chooser and the one that returned a file.
    EXPECT_EQ (chooserShown, 2);
    EXPECT_TRUE (saveTarget.existsAsFile());
    EXPECT_FALSE (main->getEngine().hasUnsavedChanges());
}

TEST_F (UnsavedChangesTest, FailedSaveKeepsTheProjectOpen)
{
    const auto project = writeProject();
    startWith (project);
    changeProject();

    // A folder where the document belongs: the save cannot replace it.
    project.deleteFile();
    ASSERT_TRUE (project.createDirectory());
    nextAnswer = Choice::save;
    EXPECT_FALSE (closeProject());
    EXPECT_TRUE (main->getEngine().hasUnsavedChanges());

    // The failure is shown with its reason, and Save As is offered; declining it keeps the project open.
    ASSERT_EQ (saveAsOffers.size(), 1);
    EXPECT_TRUE (saveAsOffers[0].contains (project.getFullPathName())) << saveAsOffers[0];
    // The reason follows the first line break of the message, so only the text after it is tested
    // for content.
    EXPECT_GT (saveAsOffers[0].fromFirstOccurrenceOf ("\n", false, false).trim().length(), 0) << "no reason given";
    EXPECT_EQ (chooserShown, 0);

    // Accepting it saves under the chosen name and lets the close go on.
    acceptSaveAs = true;
    saveTarget = temp.file ("Elsewhere/Rescued.tolvan");
    EXPECT_TRUE (closeProject());
    // One, not two: the first close ended when Save As was declined, before a chooser was shown.
    EXPECT_EQ (chooserShown, 1);
    EXPECT_TRUE (saveTarget.existsAsFile());
    EXPECT_FALSE (main->getEngine().hasUnsavedChanges());
}
} // namespace

namespace
{
TEST_F (MainComponentTest, ConsoleSetsAndReloadsTheCustomNodesFolder)
{
    auto& component = start();
    std::vector<std::vector<acestep::NativeNodeSchema>> deliveries;
    // The schemas must be delivered on the message thread. The vector is filled here and read by
    // the waiting test without a lock, which holds only under that rule.
    component.onCustomNodeSchemas = [&deliveries] (const std::vector<acestep::NativeNodeSchema>& schemas)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        deliveries.push_back (schemas);
    };

    const auto folder = temp.file ("my nodes");
    // create() also makes the parent folder "pack", which has to exist before text can be written
    // into it.
    ASSERT_TRUE (folder.getChildFile ("pack/nodes.py").create());
    ASSERT_TRUE (folder.getChildFile ("pack/nodes.py").replaceWithText ("NODE_CLASS_MAPPINGS = {\n  \"Echo\": Echo,\n}\n"));

    // Without a folder in the settings nothing is scanned.
    EXPECT_TRUE (component.getConsole().executeCommand ("nodes.reload"));
    // There is no event to wait for when nothing should happen, so the loop gets 300 ms in which
    // an unwanted scan could deliver.
    pump (300);
    EXPECT_TRUE (deliveries.empty());

    // The folder name contains a space, so the path is quoted to reach the command as one
    // argument. Setting the folder starts the scan by itself; no reload follows before the first
    // delivery.
    EXPECT_TRUE (component.getConsole().executeCommand ("nodes.dir " + folder.getFullPathName().quoted()));
    ASSERT_TRUE (runUntil ([&] { return deliveries.size() == 1; }, 60000));
    EXPECT_EQ (component.getEngine().getCustomNodesDir(), folder);
    ASSERT_EQ (deliveries[0].size(), 1u);
    EXPECT_EQ (deliveries[0][0].classType, "Echo");
    EXPECT_TRUE (deliveries[0][0].isCustom);
    EXPECT_TRUE (logged (ActivityLog::Info, "Loaded 1 custom node(s) from " + folder.getFullPathName()));
    EXPECT_EQ (component.getNodeGraphEditor().statusLabel.getText(), "Native Engine + 1 custom node(s)");

    ASSERT_TRUE (folder.getChildFile ("pack/more.py").replaceWithText ("NODE_CLASS_MAPPINGS = {\"Delay\": D}\n"));
    EXPECT_TRUE (component.getConsole().executeCommand ("nodes.reload"));
    ASSERT_TRUE (runUntil ([&] { return deliveries.size() == 2; }, 60000));
    // A reload delivers the complete list again, Echo and Delay, and not just the node that was
    // added. The loader and the editor must then hold the same two.
    EXPECT_EQ (deliveries[1].size(), 2u);
    EXPECT_EQ (component.getCustomNodeLoader().getSchemas().size(), 2u);
    EXPECT_EQ (component.getNodeGraphEditor().customSchemas.size(), 2u);
}

TEST_F (MainComponentTest, NodeGraphEditorShowsTheOpenedProjectsGraphAndItsEditsAreSaved)
{
    juce::File projectFile;
    {
        DawEngine engine;
        ASSERT_TRUE (engine.createNewProjectInFolder ("Graph", temp.path(), true));
        engine.nodeGraph.buildSamAudioPreset();
        // The prompt marks the second node, so that a copy made from it later can be recognised in
        // the saved project.
        engine.nodeGraph.nodes[1].widgets.set ("prompt", "drums only");
        ASSERT_TRUE (engine.saveProject());
        projectFile = engine.projectFile;
    }

    StartupProjectConfig config;
    config.kind = StartupProjectConfig::openProjectFile;
    config.projectFile = projectFile;
    auto& component = start (config);
    auto& editor = component.getNodeGraphEditor();
    // The addresses are compared because the editor must work on the engine's own graph. With a
    // copy, edits would miss both the save and the check for unsaved changes.
    EXPECT_EQ (&editor.graph(), &component.getEngine().nodeGraph);
    EXPECT_EQ (editor.presetBox.getSelectedId(), 3);
    EXPECT_EQ (editor.selectedNodeId, 1);
    EXPECT_EQ (editor.inspectorTitleLabel.getText(), "#1 LoadAudio");

    component.showNodeGraphEditor();
    EXPECT_TRUE (editor.isVisible());
    EXPECT_TRUE (editor.getHeight() > 200 && editor.getWidth() > 800) << "in the bottom pane";
    tolvan::test::keepSnapshot (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f),
                                "TOLVAN_NODE_GRAPH_PANE_SNAPSHOT"); // set it to a file path to keep the picture
    // Calling onClick directly runs the handler at once, unlike triggerClick, so the result can be
    // checked on the next line.
    editor.closeButton.onClick();
    EXPECT_FALSE (editor.isVisible());

    // An edit in the editor is in the facade's graph and so in the saved project.
    editor.handleNodeContextMenuResult (2, 2); // duplicate the separator
    ASSERT_TRUE (component.getEngine().saveProject());
    DawEngine reopened;
    ASSERT_TRUE (reopened.openProject (projectFile));
    // Five are the preset's four nodes and the duplicate, which is appended at the end and carries
    // the prompt of its source.
    ASSERT_EQ (reopened.nodeGraph.nodes.size(), 5u);
    EXPECT_EQ (reopened.nodeGraph.nodes.back().widgets["prompt"].toString(), "drums only");
}

TEST_F (MainComponentTest, RunGraphOpensTheDialogOfTheActivePresetsWorkflow)
{
    auto& component = start();
    auto& editor = component.getNodeGraphEditor();
    juce::StringArray opened;
    // These hooks replace the dialogs and note which one was requested and with what. The text
    // records the arguments too, so a wrong track or an unexpected clip shows up in the
    // comparison.
    component.showGenerateAudioDialog = [&opened] (audio_engine::AudioTrack* track)
    { opened.add ("audio:" + (track != nullptr ? track->getName() : juce::String ("none"))); };
    component.showGenerateMidiDialog = [&opened] (audio_engine::AudioTrack*, audio_engine::TimeRange range, audio_engine::MidiClip* clip)
    { opened.add ("midi:" + juce::String (range.getEnd(), 2) + (clip != nullptr ? ":clip" : "")); };
    component.showSamAudioDialog = [&opened] (audio_engine::AudioTrack*, audio_engine::WaveAudioClip*) { opened.add ("sam"); };

    component.getEngine().addTrack ("Lead", nullptr, DawEngine::audio);
    // The track was added directly to the engine, so the timeline is told before the run looks for
    // a target track.
    component.getTimeline().tracksChanged();
    // No preset has been chosen yet: a new project's graph already leads to the audio dialog, and
    // the track "Lead" is passed to it.
    editor.runGraphButton.onClick();

    editor.presetBox.setSelectedId (2, juce::sendNotificationSync);
    editor.runGraphButton.onClick();

    editor.presetBox.setSelectedId (3, juce::sendNotificationSync);
    editor.runGraphButton.onClick();
    EXPECT_TRUE (logged (ActivityLog::Warn, "Select an audio clip on the timeline first, or right-click an audio clip -> SAM Audio..."));
    // "sam" is absent because no audio clip is selected: the third run ends in the warning above.
    // The MIDI entry has no ":clip" suffix for the same reason, and its range end is the
    // timeline's selection.
    EXPECT_EQ (opened.joinIntoString (","), "audio:Lead,midi:" + juce::String (component.getTimeline().getSelectionTimeRange().getEnd(), 2));

    // While a job runs the button is disabled by the window's timer, and a run is refused.
    bool busy = true;
    component.isAiBusy = [&busy] { return busy; };
    ASSERT_TRUE (runUntil ([&] { return ! editor.runGraphButton.isEnabled(); }));
    EXPECT_EQ (editor.runGraphButton.getButtonText(), "AI Busy...");
    // Called directly to show that the run checks for a job itself. The button alone is not
    // enough, since it is disabled only when the timer next fires.
    component.runNodeGraph();
    EXPECT_TRUE (logged (ActivityLog::Warn, "Another AI generation is already running. Wait for it to finish or click STOP GENERATION."));
    // Still the audio and MIDI entries from before, so the refused run opened no dialog.
    EXPECT_EQ (opened.size(), 2);
    busy = false;
    ASSERT_TRUE (runUntil ([&] { return editor.runGraphButton.isEnabled(); }));
}
} // namespace
