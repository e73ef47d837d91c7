#include "app/ConsoleCommands.h"
#include "tests/engine/DawEngineTestSupport.h"
#include "tests/support/StandinSidecar.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Namespace-scope initialisers run before the tests do, so the variable is set before the fixture
// builds an engine. The final 1 overwrites a value already in the environment.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using tolvan::test::jsonObject;
using tolvan::test::StandinSidecar;

// The console's AI commands on a real facade and bridge, against the stand-in sidecar.
class ConsoleAiCommandsTest : public tolvan::test::DawEngineTest
{
protected:
    ConsoleAiCommandsTest()
    {
        bridge = std::make_unique<acestep::AceStepBridge> (standin.baseUrl(), juce::String());
        bridge->setOutputFolder (temp.file ("downloads"));
        commands = std::make_unique<ConsoleCommands> (*daw, ActivityLog::getInstance(), bridge.get());
        commands->onProjectChanged = [this] { ++projectChanges; };
        commands->onTrackAiProgress = [this] (DawEngine::EditItemID, float p, const juce::String& text)
        { progress.push_back ({ p, text }); };
    }

    ~ConsoleAiCommandsTest() override
    {
        commands.reset();
        bridge.reset();
    }

    // The index must name an existing track, because the pointer is dereferenced unchecked.
    AudioTrack& track (int index) { return *audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true)[index]; }

    // Waits for both conditions because a clip alone does not show that the job is over: a command
    // sent while the bridge is still busy would be refused.
    bool waitForClip (int index, int clips = 1)
    {
        return runUntil ([&] { return track (index).getClips().size() >= clips && ! bridge->isBusy(); }, 20000);
    }

    static bool logged (int level, const juce::String& category, const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.category == category && e.message == message)
                return true;
        return false;
    }

    juce::Array<juce::var> released() { return standin.requestsTo ("/release_task"); }

    int trackCount() { return audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true).size(); }

    // New tracks go to the top, so a script's "track.add" moves the indexes: tests find tracks by name.
    int clipsOn (const juce::String& name)
    {
        for (auto* t : audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true))
            if (t->getName() == name)
                return t->getClips().size();
        // Returning -1 rather than 0 keeps a missing track apart from an empty one, so an expected
        // count of 0 also proves that the track exists.
        return -1;
    }

    juce::File writeScript (const juce::String& text)
    {
        const auto script = temp.file ("script.txt");
        EXPECT_TRUE (script.replaceWithText (text, false, false, "\n"));
        return script;
    }

    static constexpr const char* busyWarning =
        "Another AI generation is already running. Wait for it to finish or click STOP GENERATION.";

    StandinSidecar standin;
    std::unique_ptr<acestep::AceStepBridge> bridge;
    std::unique_ptr<ConsoleCommands> commands;
    int projectChanges = 0;
    std::vector<std::pair<float, juce::String>> progress;
};

TEST_F (ConsoleAiCommandsTest, TextToMusicPutsTheClipOnTheTrackAndRerollRepeatsIt)
{
    ASSERT_TRUE (standin.isRunning());
    daw->addTrack ("Keys", nullptr, DawEngine::audio);
    daw->addTrack ("Beat", nullptr, DawEngine::audio);
    daw->setBpm (100.0);

    // New tracks go to the top, so index 0 is now "Beat" and index 1 is "Keys", the track this
    // line targets.
    ASSERT_TRUE (commands->executeCommand ("ai.text 1 \"warm drums\""));
    EXPECT_FALSE (commands->executeCommand ("ai.text 0 \"second\"")); // one job at a time
    EXPECT_TRUE (logged (ActivityLog::Warn, "AI", busyWarning));
    ASSERT_TRUE (waitForClip (1));
    EXPECT_EQ (track (0).getClips().size(), 0);

    const auto sent = released();
    // A single request shows that the refused command never reached the sidecar.
    ASSERT_EQ (sent.size(), 1);
    EXPECT_TRUE (sent[0]["body"]["prompt"].toString().contains ("warm drums"));
    EXPECT_EQ ((int) sent[0]["body"]["bpm"], 100);

    const auto& info = daw->getTrackInfo (track (1).itemID);
    EXPECT_TRUE (info.hasLastRequest);
    EXPECT_EQ (info.lastSeed, (juce::int64) sent[0]["body"]["seed"]);
    EXPECT_EQ (info.lastRequest.seed, info.lastSeed);
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.back(), std::make_pair (0.0f, juce::String())); // cleared at the end
    EXPECT_GE (projectChanges, 1);
    // The bridge's own download was imported into the project and removed.
    EXPECT_EQ (temp.file ("downloads").getNumberOfChildFiles (juce::File::findFiles), 0);

    // Copied out before the re-roll, because info may refer to the very record that the re-roll
    // updates.
    const auto seed = info.lastSeed;
    // The option is accepted in capitals too. The wait then asks for two clips, since the re-roll
    // adds a clip and leaves the first in place.
    ASSERT_TRUE (commands->executeCommand ("ai.reroll 1 SAME"));
    ASSERT_TRUE (waitForClip (1, 2));
    EXPECT_EQ ((juce::int64) released().getLast()["body"]["seed"], seed);
    EXPECT_EQ (daw->getTrackInfo (track (1).itemID).lastSeed, seed);

    // Index 0 is "Beat", which never had a job, so there is no stored request to repeat.
    EXPECT_FALSE (commands->executeCommand ("ai.reroll 0"));
    EXPECT_TRUE (logged (ActivityLog::Warn, "CLI", "No previous AI generation on track 0 to re-roll."));
    EXPECT_FALSE (commands->executeCommand ("ai.text 9 \"nothing there\""));
}

// The counterpart of the download that is removed after import: a result file outside the bridge's
// own folder must survive. The second clip proves that the file was taken in, and the file still
// being there proves that it was neither moved nor deleted.
TEST_F (ConsoleAiCommandsTest, AFileTheSidecarNamesElsewhereIsImportedAsACopyAndKept)
{
    ASSERT_TRUE (standin.isRunning());
    daw->addTrack ("Keys", nullptr, DawEngine::audio);
    ASSERT_TRUE (commands->executeCommand ("ai.text 0 \"first\""));
    ASSERT_TRUE (waitForClip (0));

    // Point the next task at an audio file in the user's home folder.
    const auto clipSource = home().getChildFile ("Music/keep-me.wav");
    ASSERT_TRUE (clipSource.getParentDirectory().createDirectory());
    auto* clip = dynamic_cast<DawEngine::WaveAudioClip*> (track (0).getClips().getFirst().get());
    ASSERT_NE (clip, nullptr);
    ASSERT_TRUE (clip->getCurrentSourceFile().copyFileTo (clipSource));
    standin.addFault (jsonObject ({ { "on", "/release_task" }, { "do", "result_file" }, { "text", clipSource.getFullPathName() } }));

    ASSERT_TRUE (commands->executeCommand ("ai.reroll 0"));
    ASSERT_TRUE (waitForClip (0, 2));
    EXPECT_TRUE (clipSource.existsAsFile());
}

// A script runs its lines without waiting for the jobs they start: the second generation is refused
// as busy, and the lines after it run at once.
TEST_F (ConsoleAiCommandsTest, ASecondTextLineInAScriptIsRefusedAsBusyAndTheScriptGoesOn)
{
    ASSERT_TRUE (standin.isRunning());
    daw->addTrack ("Keys", nullptr, DawEngine::audio);
    daw->addTrack ("Beat", nullptr, DawEngine::audio);

    ASSERT_TRUE (commands->runScript (writeScript ("ai.text 0 \"first\"\nai.text 1 \"second\"\ntrack.add \"After\"\n")));
    EXPECT_TRUE (logged (ActivityLog::Warn, "AI", busyWarning));
    EXPECT_EQ (trackCount(), 3) << "the line after the refused one ran with the script";
    EXPECT_FALSE (commands->isScriptWaiting());

    // Track 0 was "Beat", the last one added.
    ASSERT_TRUE (runUntil ([&] { return clipsOn ("Beat") == 1 && ! bridge->isBusy(); }, 20000));
    const auto sent = released();
    // Still one request after the job has ended, so the refused line was not queued for later.
    ASSERT_EQ (sent.size(), 1);
    EXPECT_TRUE (sent[0]["body"]["prompt"].toString().contains ("first"));
    EXPECT_EQ (clipsOn ("Keys"), 0);
    EXPECT_EQ (clipsOn ("After"), 0);
}

// "ai.wait" holds a script until its job's clip is on the track, so the script can re-roll it.
TEST_F (ConsoleAiCommandsTest, AWaitLineLetsAScriptGenerateAndThenRerollIt)
{
    ASSERT_TRUE (standin.isRunning());
    daw->addTrack ("Keys", nullptr, DawEngine::audio);

    // Each ai.wait lets the job before it finish: the first so that the re-roll finds a free
    // bridge and a stored request, the second so that "Done" is added only after the second clip.
    ASSERT_TRUE (commands->runScript (writeScript ("ai.text 0 \"hum\"\nai.wait\nai.reroll 0 same\nai.wait\ntrack.add \"Done\"\n")));
    // runScript has returned with the script held at its first wait, so the track count is still
    // 1.
    EXPECT_TRUE (commands->isScriptWaiting());
    EXPECT_EQ (trackCount(), 1);

    ASSERT_TRUE (runUntil ([&] { return trackCount() == 2 && ! commands->isScriptWaiting(); }, 30000));
    EXPECT_EQ (clipsOn ("Keys"), 2);
    const auto sent = released();
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ ((juce::int64) sent[1]["body"]["seed"], (juce::int64) sent[0]["body"]["seed"]);
    // Either entry would mean that the script went on too early: while the bridge was busy, or
    // before the first request had been stored.
    EXPECT_FALSE (logged (ActivityLog::Warn, "AI", busyWarning));
    EXPECT_FALSE (logged (ActivityLog::Warn, "CLI", "No previous AI generation on track 0 to re-roll."));
}

// A job the console did not start (a dialog's) holds a waiting script too, until its result is handled.
TEST_F (ConsoleAiCommandsTest, AWaitLineAlsoWaitsForAJobStartedElsewhere)
{
    ASSERT_TRUE (standin.isRunning());
    daw->addTrack ("Keys", nullptr, DawEngine::audio);
    bool handled = false, scriptWentOnFirst = false;
    acestep::GenerationRequest request;
    request.prompt = "elsewhere";
    request.audioDuration = 1.0;
    bridge->submitJobAsync (request, {}, [&] (const acestep::GenerationResult&)
                            {
                                handled = true;
                                // The order can be seen only from inside the callback: a second
                                // track at this moment would mean that the script had resumed
                                // before the result was handled.
                                scriptWentOnFirst = trackCount() > 1;
                            });

    ASSERT_TRUE (commands->runScript (writeScript ("ai.wait\ntrack.add \"After\"\n")));
    EXPECT_TRUE (commands->isScriptWaiting());
    ASSERT_TRUE (runUntil ([&] { return trackCount() == 2; }, 20000));
    EXPECT_TRUE (handled);
    EXPECT_FALSE (scriptWentOnFirst);
}

// Typed in the console there are no later lines to hold: it says whether a job runs, and returns.
TEST_F (ConsoleAiCommandsTest, ATypedWaitSaysWhetherAJobRunsAndReturns)
{
    ASSERT_TRUE (standin.isRunning());
    daw->addTrack ("Keys", nullptr, DawEngine::audio);
    EXPECT_TRUE (commands->executeCommand ("ai.wait"));
    EXPECT_TRUE (logged (ActivityLog::Info, "AI", "No AI generation is running."));

    ASSERT_TRUE (commands->executeCommand ("ai.text 0 \"typed\""));
    EXPECT_TRUE (commands->executeCommand ("AI.WAIT"));
    EXPECT_TRUE (logged (ActivityLog::Info, "AI", "An AI generation is running; ai.wait holds only the lines of a script."));
    EXPECT_FALSE (commands->isScriptWaiting());
    EXPECT_TRUE (waitForClip (0));
}

TEST_F (ConsoleAiCommandsTest, MemoryStatusWithTheSidecarUpAndDown)
{
    ASSERT_TRUE (standin.isRunning());
    // True means only that the query was started; the report comes later, through the log.
    ASSERT_TRUE (commands->executeCommand ("mem.status"));
    // Stops at a "Memory" entry of whatever level, so a warning ends the wait at once and then
    // fails the Info check below.
    ASSERT_TRUE (runUntil ([&] {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.category == "Memory")
                return true;
        return false;
    }));
    bool found = false;
    for (const auto& e : ActivityLog::getInstance().getEntries())
        if (e.category == "Memory" && e.level == ActivityLog::Info)
        {
            found = true;
            EXPECT_TRUE (e.message.startsWith ("No NVIDIA GPU (stand-in): 0.00/0.00 GB VRAM | Host RAM: ")) << e.message;
            EXPECT_TRUE (e.message.endsWith (" GB | Active: acestep-v15-xl-turbo (stage-by-stage-cpu-ram)")) << e.message;
        }
    EXPECT_TRUE (found);

    standin.stop();
    ActivityLog::getInstance().clear();
    ASSERT_TRUE (commands->executeCommand ("mem.status"));
    ASSERT_TRUE (runUntil ([&] {
        return logged (ActivityLog::Warn, "Memory", "RAM-Offload Manager not reachable on http://127.0.0.1:8001/memory_status");
    }));
}
} // namespace
