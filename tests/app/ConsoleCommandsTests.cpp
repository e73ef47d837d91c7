/*
 * Runs console commands without an AI bridge and checks the returned bool, the log entries and the
 * state of the engine. The main test is a table, whose loop builds a fresh engine and console,
 * runs the set-up lines, clears the log, runs the line under test and then compares. The remaining
 * tests use the fixture's own console to cover callbacks to the owner, rendering to a file and
 * scripts. The activity log is a single shared instance, so the loop has to clear it between
 * steps, or older entries would be taken for the line's own.
 */
#include "app/ConsoleCommands.h"
#include "tests/engine/DawEngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The command table needs an engine, not a sound card.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using tolvan::test::DawEngineTest;

// One row of the command table. The result, the echo and the "CLI" entries are compared for every
// row; check is optional and runs last, while the row's engine and log are still in place.
struct CommandCase
{
    const char* name;
    std::vector<juce::String> setUp; // lines run first
    juce::String line;
    bool result;
    // Only the "CLI" category counts here: a row with -1 may still look for other text by calling
    // logContains in its check, as the "not available yet" rows do.
    int level;                    // of the last "CLI" entry; -1: none besides the echo
    juce::String message;         // of that entry; empty: not checked
    std::function<void (DawEngine&)> check;
};

class ConsoleCommandsTest : public DawEngineTest
{
protected:
    ConsoleCommandsTest()
    {
        commands = std::make_unique<ConsoleCommands> (*daw, ActivityLog::getInstance());
        commands->onProjectChanged = [this] { ++projectChanges; };
    }

    // The console refers to the engine, so it must go before the base class releases it.
    ~ConsoleCommandsTest() override { commands.reset(); }

    static std::vector<LogEntry> cliEntriesAfterEcho()
    {
        std::vector<LogEntry> found;
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.category == "CLI" && ! entry.message.startsWith ("> "))
                found.push_back (entry);
        return found;
    }

    juce::StringArray audioTrackNames() const
    {
        juce::StringArray names;
        for (auto* track : audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true))
            names.add (track->getName());
        return names;
    }

    std::unique_ptr<ConsoleCommands> commands;
    int projectChanges = 0;
};

// Needs at least one audio track: getFirst() gives null on an empty array and is used here
// unchecked.
juce::StringArray pluginTypesOfFirstTrack (DawEngine& daw)
{
    juce::StringArray types;
    auto tracks = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*daw.edit, true);
    for (auto* plugin : tracks.getFirst()->getPluginList().getPlugins())
        types.add (plugin->getPluginType());
    return types;
}

bool hasTrackNamed (DawEngine& daw, const juce::String& name)
{
    for (auto* track : daw.edit->getAllTracks())
        if (track->getName() == name)
            return true;
    return false;
}

TEST_F (ConsoleCommandsTest, EachCommandActsAndReportsExactly)
{
    // A known command with too few arguments gets the same message as an unknown word. The word
    // appears in lower case, so "Track.Remove 1" is reported as track.remove.
    const auto unknown = [] (const char* word) { return juce::String ("Unknown command: ") + word + " (type 'help')"; };

    // Refused lines come in two kinds: some log one "CLI" entry, while others, such as track.lora
    // with index 1 in a one-track project, return false without one.
    const std::vector<CommandCase> cases = {
        { "case-insensitive word", {}, "TRACK.ADD Bass", true, -1, {},
          [] (DawEngine& d) { EXPECT_TRUE (hasTrackNamed (d, "Bass")); } },
        { "quoted name", {}, "track.add \"Lead Synth\"", true, -1, {},
          [] (DawEngine& d) { EXPECT_TRUE (hasTrackNamed (d, "Lead Synth")); } },
        { "unquoted name keeps its first word", {}, "track.add Lead Synth", true, -1, {},
          [] (DawEngine& d)
          {
              // The unquoted line has the tokens track.add, Lead and Synth; just the second
              // becomes the name.
              EXPECT_TRUE (hasTrackNamed (d, "Lead"));
              EXPECT_FALSE (hasTrackNamed (d, "Synth"));
          } },
        { "missing name", {}, "track.add", false, ActivityLog::Warn, unknown ("track.add"),
          [] (DawEngine& d) { EXPECT_TRUE (d.edit->getAllTracks().isEmpty()); } },
        { "unknown word", {}, "Track.Remove 1", false, ActivityLog::Warn, unknown ("track.remove"), {} },
        { "blank line", {}, "   ", false, -1, {}, {} },
        { "help", {}, "help", true, ActivityLog::Info, ConsoleCommands::helpText, {} },
        { "group", {}, "group.add Drums", true, -1, {},
          [] (DawEngine& d)
          {
              ASSERT_EQ (d.getSubmixGroups().size(), 1);
              EXPECT_EQ (d.getSubmixGroups()[0]->getName(), "Drums");
          } },
        { "aux returns take the next free bus", { "aux.add Verb" }, "aux.add Echo", true, -1, {},
          [] (DawEngine& d)
          {
              const auto buses = d.getAuxBuses();
              ASSERT_EQ (buses.size(), 2u);
              // The set-up line took a bus for "Verb", so "Echo" must land on another.
              EXPECT_NE (buses[0].busNumber, buses[1].busNumber);
          } },
        { "stock plug-in", { "track.add One" }, "plugin.add 0 reverb", true, -1, {},
          [] (DawEngine& d) { EXPECT_TRUE (pluginTypesOfFirstTrack (d).contains ("reverb")); } },
        { "track index out of range", { "track.add One" }, "plugin.add 1 reverb", false, ActivityLog::Error,
          "Track index out of range.", [] (DawEngine& d) { EXPECT_FALSE (pluginTypesOfFirstTrack (d).contains ("reverb")); } },
        { "negative track index", { "track.add One" }, "plugin.add -1 reverb", false, ActivityLog::Error,
          "Track index out of range.", {} },
        { "non-numeric track index", { "track.add One" }, "plugin.add abc reverb", false, ActivityLog::Error,
          "Expected a whole number, got: abc",
          [] (DawEngine& d) { EXPECT_FALSE (pluginTypesOfFirstTrack (d).contains ("reverb")); } },
        { "no such stock plug-in", { "track.add One" }, "plugin.add 0 NoSuchThing", false, ActivityLog::Warn,
          "No plug-in inserted: 'NoSuchThing' is not a stock plug-in.", {} },
        { "plug-in without a name", { "track.add One" }, "plugin.add 0", false, ActivityLog::Warn, unknown ("plugin.add"), {} },
        { "LoRA with its stored scale", { "track.add One" }, "track.lora 0 \"/loras/warm pad.safetensors\"", true, -1, {},
          [] (DawEngine& d)
          {
              auto* track = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*d.edit, true).getFirst();
              // The quotes are gone from the stored path and its space is kept. With no scale
              // typed, the log shows 1.00.
              EXPECT_EQ (d.getTrackInfo (track->itemID).loraPath, "/loras/warm pad.safetensors");
              EXPECT_TRUE (logContains ("Track 0 LoRA set (scale 1.00)"));
          } },
        { "LoRA with a scale", { "track.add One" }, "track.lora +0 a.safetensors 0.5", true, -1, {},
          [] (DawEngine& d)
          {
              auto* track = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*d.edit, true).getFirst();
              // The index "+0" reads as 0. The scale is stored as 0.5 and logged with two
              // decimals, as 0.50.
              EXPECT_DOUBLE_EQ (d.getTrackInfo (track->itemID).loraScale, 0.5);
              EXPECT_TRUE (logContains ("Track 0 LoRA set (scale 0.50)"));
          } },
        { "LoRA scale that is not a number", { "track.add One", "track.lora 0 old.safetensors 0.25" },
          "track.lora 0 new.safetensors nan", false, ActivityLog::Error, "Expected a number, got: nan",
          [] (DawEngine& d)
          {
              auto* track = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*d.edit, true).getFirst();
              // The bad scale is refused before anything is stored, so the new path must not have
              // replaced the old one.
              EXPECT_EQ (d.getTrackInfo (track->itemID).loraPath, "old.safetensors");
              EXPECT_DOUBLE_EQ (d.getTrackInfo (track->itemID).loraScale, 0.25);
          } },
        { "LoRA out of range is silent", { "track.add One" }, "track.lora 1 a.safetensors", false, -1, {}, {} },
        { "LoRA with a non-numeric index", { "track.add One" }, "track.lora one a.safetensors", false, ActivityLog::Error,
          "Expected a whole number, got: one", {} },
        { "render in place of an empty track", { "track.add One" }, "clip.render 0", false, -1, {},
          [] (DawEngine& d) { EXPECT_EQ (audio_engine::getTracksOfType<DawEngine::AudioTrack> (*d.edit, true).size(), 1); } },
        { "render in place out of range is silent", {}, "clip.render 0", false, -1, {}, {} },
        { "custom nodes folder from the working folder", {}, "nodes.dir \"my nodes\"", true, -1, {},
          [] (DawEngine& d)
          {
              // A relative path is resolved against the working folder, and the quoted space stays
              // part of the name.
              const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("my nodes");
              EXPECT_EQ (d.getCustomNodesDir(), folder);
              // The folder is set; only the loading is missing, and the message says so.
              EXPECT_TRUE (logContains ("Custom nodes folder set to '" + folder.getFullPathName()
                                        + "'; loading custom nodes is not available yet: this build has no custom node loader."));
              // Rules out the wording that the refused commands use, since this line returns true.
              EXPECT_FALSE (logContains ("nodes.dir is not available"));
          } },
        { "reload without a loader", {}, "nodes.reload", false, -1, {},
          [] (DawEngine&) { EXPECT_TRUE (logContains ("nodes.reload is not available yet: this build has no custom node loader.")); } },
        { "analyzer without a window", {}, "analyzer.open", false, -1, {},
          [] (DawEngine&) { EXPECT_TRUE (logContains ("analyzer.open is not available yet: this build has no analyzer.")); } },
        { "detached analyzer without a window", {}, "analyzer.detach", false, -1, {},
          [] (DawEngine&) { EXPECT_TRUE (logContains ("analyzer.detach is not available yet: this build has no analyzer.")); } },
        { "play", {}, "transport.play", true, -1, {},
          [] (DawEngine& d)
          {
              EXPECT_TRUE (d.edit->getTransport().isPlaying());
              // Stops playback so that the engine is not still playing when the next row destroys
              // it.
              d.edit->getTransport().stop (false, false);
          } },
        { "stop", { "transport.play" }, "transport.stop", true, -1, {},
          [] (DawEngine& d) { EXPECT_FALSE (d.edit->getTransport().isPlaying()); } },
        { "AI generation needs the bridge", { "track.add One" }, "ai.text 0 \"warm pad\"", false, -1, {},
          [] (DawEngine&) { EXPECT_TRUE (logContains ("ai.text is not available yet: this build has no AI sidecar bridge.")); } },
        { "waiting for AI work needs the bridge", {}, "ai.wait", false, -1, {},
          [] (DawEngine&) { EXPECT_TRUE (logContains ("ai.wait is not available yet: this build has no AI sidecar bridge.")); } },
        { "memory report needs the bridge", {}, "mem.status", false, -1, {},
          [] (DawEngine&) { EXPECT_TRUE (logContains ("mem.status is not available yet: this build has no AI sidecar bridge.")); } },
        { "tempo", {}, "transport.bpm 128.5", true, -1, {},
          [] (DawEngine& d) { EXPECT_DOUBLE_EQ (d.getBpm(), 128.5); } },
        { "tempo that is not a number", { "transport.bpm 97" }, "transport.bpm abc", false, ActivityLog::Error,
          "Expected a number, got: abc", [] (DawEngine& d) { EXPECT_DOUBLE_EQ (d.getBpm(), 97.0); } },
        { "tempo of nan", { "transport.bpm 97" }, "transport.bpm nan", false, ActivityLog::Error,
          "Expected a number, got: nan", [] (DawEngine& d) { EXPECT_DOUBLE_EQ (d.getBpm(), 97.0); } },
        { "infinite tempo", { "transport.bpm 97" }, "transport.bpm -inf", false, ActivityLog::Error,
          "Expected a number, got: -inf", [] (DawEngine& d) { EXPECT_DOUBLE_EQ (d.getBpm(), 97.0); } },
        { "render outside Exports", {}, "render.master ../escape.wav", false, ActivityLog::Error,
          "render.master takes a file name inside the project's Exports folder, not: ../escape.wav", {} },
        { "render into a subfolder", {}, "render.master \"mixes/final.wav\"", false, ActivityLog::Error,
          "render.master takes a file name inside the project's Exports folder, not: mixes/final.wav", {} },
        { "render without a file name", {}, "render.master C:\\Users\\", false, ActivityLog::Error,
          "render.master takes a file name inside the project's Exports folder, not: ", {} },
        { "render with a non-numeric depth", {}, "render.master mix.wav abc", false, ActivityLog::Error,
          "Expected a whole number, got: abc",
          [] (DawEngine& d)
          { EXPECT_FALSE (d.getProjectSubfolder (DawEngine::ProjectSubfolder::exports).getChildFile ("mix.wav").exists()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh engine per case: each starts from an empty untitled project.
        commands.reset();
        daw.reset();
        ActivityLog::getInstance().clear();
        daw = std::make_unique<DawEngine>();
        // Aux returns present at start-up would upset the aux row, which expects exactly two
        // buses, "Verb" and "Echo".
        removeStartupAuxReturns();
        // This console gets neither a bridge nor callbacks. The rows for ai.*, mem.status,
        // analyzer.* and nodes.reload depend on that, as they expect a refusal.
        commands = std::make_unique<ConsoleCommands> (*daw, ActivityLog::getInstance());

        for (const auto& line : c.setUp)
            ASSERT_TRUE (commands->executeCommand (line)) << line;
        // Drops the set-up lines' entries, so that the first entry left is the echo of the line
        // under test.
        ActivityLog::getInstance().clear();

        EXPECT_EQ (commands->executeCommand (c.line), c.result);

        const auto entries = ActivityLog::getInstance().getEntries();
        ASSERT_FALSE (entries.empty());
        // The echo comes before the outcome and repeats the line as typed, capitals and spaces
        // included; even the blank line gets one.
        EXPECT_EQ (entries.front().message, "> " + c.line);
        EXPECT_EQ (entries.front().level, ActivityLog::Info);

        const auto cli = cliEntriesAfterEcho();
        if (c.level < 0)
        {
            // The streamed text is evaluated only when the check fails, and then cli is not empty,
            // so front() is valid.
            EXPECT_TRUE (cli.empty()) << cli.front().message;
        }
        else
        {
            ASSERT_EQ (cli.size(), 1u);
            EXPECT_EQ (cli.back().level, c.level);
            EXPECT_EQ (cli.back().message, c.message);
        }

        if (c.check)
            c.check (*daw);
    }
}

TEST_F (ConsoleCommandsTest, CommandsThatChangeTracksTellTheOwner)
{
    // Each of these four commands changes the tracks or their plug-ins and calls onProjectChanged
    // once, which gives 4.
    commands->executeCommand ("track.add A");
    commands->executeCommand ("group.add G");
    commands->executeCommand ("aux.add X");
    commands->executeCommand ("plugin.add 0 reverb");
    EXPECT_EQ (projectChanges, 4);

    // The tempo change succeeds but touches no track, and plugin.add 9 fails for want of such a
    // track, so the count stays at 4.
    commands->executeCommand ("transport.bpm 100");
    commands->executeCommand ("plugin.add 9 reverb");
    EXPECT_EQ (projectChanges, 4);
}

TEST_F (ConsoleCommandsTest, WindowCallbacksAreCalledWithTheirArguments)
{
    std::vector<bool> analyzerRequests;
    int reloads = 0;
    commands->onOpenAnalyzer = [&] (bool detach) { analyzerRequests.push_back (detach); };
    commands->onReloadCustomNodes = [&] { ++reloads; };

    // One callback serves both commands: the flag is false for analyzer.open and true for
    // analyzer.detach.
    EXPECT_TRUE (commands->executeCommand ("analyzer.open"));
    EXPECT_TRUE (commands->executeCommand ("ANALYZER.DETACH"));
    EXPECT_EQ (analyzerRequests, (std::vector<bool> { false, true }));

    EXPECT_TRUE (commands->executeCommand ("nodes.reload"));
    // The path is quoted so that a space in it would not split the token. Setting the folder
    // reloads too, so with the nodes.reload above the count reaches 2.
    EXPECT_TRUE (commands->executeCommand ("nodes.dir " + temp.path().getFullPathName().quoted()));
    EXPECT_EQ (reloads, 2);
    EXPECT_EQ (daw->getCustomNodesDir(), temp.path());
}

// A folder written with backslashes is dropped and only the last part, mix.wav, is kept. That
// differs from a path with forward slashes, which the command table shows being refused.
TEST_F (ConsoleCommandsTest, RenderMasterWritesIntoExportsWhateverFolderIsNamed)
{
    commands->executeCommand ("track.add A");
    EXPECT_TRUE (commands->executeCommand ("render.master C:\\Users\\me\\mix.wav 16"));

    const auto exported = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::exports).getChildFile ("mix.wav");
    EXPECT_TRUE (exported.existsAsFile());
    // Where a backslash is an ordinary character, the whole text could have become one file name
    // in the working folder.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("C:\\Users\\me\\mix.wav").exists());
}

TEST_F (ConsoleCommandsTest, ScriptsRunThroughTheTableAndRunNestsThem)
{
    auto inner = temp.file ("inner.tvs");
    inner.replaceWithText ("track.add Inner\n", false, false, "\n");
    auto outer = temp.file ("outer.tvs");
    // Holds, in order, a # line, a plain command, a line that fails and a nested script. The
    // nested one comes after the failure, so "Inner" can exist only if the script went on past it.
    outer.replaceWithText ("# tracks\r\ntrack.add Outer\r\nplugin.add abc reverb\r\nrun \"" + inner.getFullPathName()
                               + "\"\r\n",
                           false, false, "\n");

    EXPECT_TRUE (commands->runScript (outer));
    auto names = audioTrackNames();
    // Sorted because new tracks go to the top, so their order in the edit is not the order of the
    // script.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "Inner,Outer");
    EXPECT_TRUE (logContains ("Expected a whole number, got: abc")); // the failing line did not stop the script

    const auto missing = temp.file ("missing.tvs");
    // A missing file makes run itself fail, whereas a failing line inside a script does not:
    // runScript returned true above.
    EXPECT_FALSE (commands->executeCommand ("run \"" + missing.getFullPathName() + "\""));
    EXPECT_TRUE (logContains ("Script file not found: " + missing.getFullPathName()));
}
} // namespace
