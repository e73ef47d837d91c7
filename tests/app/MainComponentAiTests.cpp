/*
 * Drives the AI features of a complete main window against a local test sidecar, from menu
 * callbacks, the console and the stop button through to the HTTP requests the sidecar logs. The
 * fixture puts the sidecar's address in the environment, then builds the window, and catches
 * dialogs instead of showing them. Jobs run asynchronously, so the tests run the message loop
 * until a condition holds, then compare the track, the mixer strip, the bridge and the sidecar's
 * log. Long jobs are used to test progress and cancelling, and jobs left to finish are used to
 * test repeating with a seed.
 */
#include "ai/CoverAudioDialogContent.h"
#include "ai/GenerateAudioDialogContent.h"
#include "app/MainComponent.h"
#include "platform/SafeFileWrite.h"
#include "tests/app/AiWorkflowTestSupport.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Runs during static initialisation, so the variable is set before a test builds its engine. The
// last argument, 1, replaces a value inherited from the shell.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using tolvan::test::jsonObject;
using AudioTrack = DawEngine::AudioTrack;

// The AI workflows in the main window, against the stand-in sidecar the window finds through the
// test-only address.
class MainComponentAiTest : public tolvan::test::IsolatedHomeTest
{
protected:
    // The address has to be in the environment before the window is built, because the window
    // finds the sidecar through it. The replaced launcher keeps the latest dialog's content alive
    // and records its title, so no dialog window opens during the tests.
    MainComponentAiTest()
    {
        ActivityLog::getInstance().clear();
        environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setSize (1560, 960);
        main->getAiWorkflows().launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
        {
            dialog = std::move (content);
            titles.add (title);
        };
    }

    // The dialog content goes before the window whose workflows created it. The short pump then
    // delivers messages posted during teardown while the sidecar and the environment are still
    // there.
    ~MainComponentAiTest() override
    {
        dialog.reset();
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }
    juce::Array<AudioTrack*> tracks() { return audio_engine::getTracksOfType<AudioTrack> (*engine().edit, true); }

    // Returns the first match in track order, or null. The script test relies on null to show that
    // a track was not created.
    AudioTrack* trackNamed (const juce::String& name)
    {
        for (auto* t : tracks())
            if (t->getName() == name)
                return t;
        return nullptr;
    }

    // Writes a 48 kHz stereo sine file and places it on the track from start to start + length.
    // The start time is part of the file name, so clips with different starts get different files.
    // The local smart pointer is gone on return, so the raw pointer relies on the track holding
    // the clip.
    DawEngine::WaveAudioClip* sineClip (AudioTrack& track, double start, double length)
    {
        const auto file = temp.file ("media/sine" + juce::String (start) + ".wav");
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer (2, (int) (length * 48000));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.3f * std::sin ((float) i * 0.05f));
        juce::MemoryBlock block;
        {
            // The scope is needed: the WAV header is completed when the writer is destroyed, and
            // the memory stream then trims the block to its real size. Writing the block out any
            // earlier would save an unfinished file.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        EXPECT_TRUE (tolvan::writeFileSafely (file, block).wasOk());
        auto clip = audio_engine::insertWaveClip (track, "Sine", file, { { start, start + length }, 0.0 });
        return clip.get();
    }

    // The waits call this again on each poll and allow for null, so a rebuild of the strips in
    // between does not leave them with a stale pointer.
    MixerStripComponent* stripOf (const AudioTrack* track)
    {
        for (auto* strip : main->getMainMixerContent().strips)
            if (strip->getTrack() == track)
                return strip;
        return nullptr;
    }

    // This moves on with each job sent, so a test that compares two jobs keeps the earlier body in
    // a variable.
    juce::var lastBody() { return standin.requestsTo ("/release_task").getLast()["body"]; }

    tolvan::test::StandinSidecar standin;
    tolvan::test::ScopedEnvironment environment;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::Component> dialog;
    juce::StringArray titles;
};

TEST_F (MainComponentAiTest, TheTimelineAndStripMenuEntriesOpenTheAiDialogs)
{
    auto* track = engine().addTrack ("Guitar", nullptr, DawEngine::audio);
    auto* clip = sineClip (*track, 1.0, 2.0);
    // The track was added straight to the engine, so the strips are rebuilt by hand before one is
    // looked up for it.
    main->rebuildMixerStrips();

    auto& timeline = main->getTimeline();
    ASSERT_TRUE (timeline.onGenerateAudio && timeline.onCoverAudio && timeline.onLegoLayer);
    timeline.onGenerateAudio (track, clip);
    timeline.onCoverAudio (track, clip);
    timeline.onLegoLayer (track, clip);
    timeline.onCoverAudio (nullptr, clip); // nothing without a track

    auto* strip = stripOf (track);
    ASSERT_NE (strip, nullptr);
    ASSERT_TRUE (strip->onGenerateAudio);
    strip->onGenerateAudio (track);

    // The titles stand in call order, three from the timeline and one from the strip. The call
    // without a track must not add a fifth.
    EXPECT_EQ (titles, juce::StringArray ({ "ACE-Step - Generate Audio", "ACE-Step - Cover Audio", "ACE-Step 1.5 - Lego Layer Stem",
                                            "ACE-Step - Generate Audio" }));
}

TEST_F (MainComponentAiTest, ProgressReachesTheStripAndStopGenerationResetsTheWindow)
{
    ASSERT_TRUE (standin.isRunning());
    // A 30 s job outlasts the waits of at most 15 s and 2 s below, so STOP meets a job that is
    // still running.
    standin.configure (jsonObject ({ { "task_seconds", 30.0 } }));
    auto& stop = main->getStopGenerationButton();
    EXPECT_FALSE (stop.isEnabled());

    // The default request names no track, and the workflow adds one called "AI Gen" before the
    // call returns, which is why it can be looked up at once.
    main->getAiWorkflows().submitAceStepGeneration ({});
    auto* target = trackNamed ("AI Gen");
    ASSERT_NE (target, nullptr);
    ASSERT_NE (stripOf (target), nullptr) << "the new track has its strip";
    ASSERT_TRUE (runUntil ([&] { auto* s = stripOf (target); return s != nullptr && s->isBusy(); }, 15000));
    EXPECT_GT (engine().getTrackInfo (target->itemID).aiProgress, 0.001f);
    ASSERT_TRUE (runUntil ([&] { return stop.isEnabled(); }, 2000)) << "the timer shows the running job";
    EXPECT_EQ (stop.findColour (juce::TextButton::buttonColourId), juce::Colour (0xfff43f5e));
    // The picture is written only when the variable names a folder, so an ordinary run leaves no
    // files behind.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (main->createComponentSnapshot (main->getLocalBounds()), png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (folder).getChildFile ("main-window-ai-job.png"), png.getData(), png.getDataSize()).wasOk());
    }

    // triggerClick posts the click as a message, so its effect shows only after the loop has run.
    // That is why a wait follows and not a direct check.
    stop.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! stop.isEnabled(); }, 2000));
    EXPECT_FALSE (main->getBridge().isBusy());
    EXPECT_EQ (stop.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1a1d24));
    EXPECT_EQ (stop.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff8b93a7));
    EXPECT_FALSE (stripOf (target)->isBusy());
    EXPECT_FLOAT_EQ (engine().getTrackInfo (target->itemID).aiProgress, 0.0f);
    EXPECT_TRUE (runUntil ([&] { return ! standin.requestsTo ("/cancel").isEmpty(); }, 5000));
}

// A console script waits at "ai.wait" for the generation it started: the track shows the job's progress
// meanwhile, and STOP GENERATION ends the job and the rest of the script, so nothing after it runs.
TEST_F (MainComponentAiTest, AScriptWaitsForItsJobWithProgressOnTheTrackAndStopGenerationEndsIt)
{
    ASSERT_TRUE (standin.isRunning());
    standin.configure (jsonObject ({ { "task_seconds", 30.0 } }));
    auto* track = engine().addTrack ("Vox", nullptr, DawEngine::audio);
    main->rebuildMixerStrips();
    const auto index = juce::String (tracks().indexOf (track));
    const auto script = temp.file ("generate then more.txt");
    // Four lines: the script stops at the second, so the track "After" and the reroll are the two
    // lines later reported as not run.
    ASSERT_TRUE (script.replaceWithText ("ai.text " + index + " \"hummed line\"\nai.wait\ntrack.add \"After\"\nai.reroll " + index + " same\n",
                                         false, false, "\n"));

    auto& console = main->getConsole();
    ASSERT_TRUE (console.runScript (script));
    // runScript has already returned while the script is held at ai.wait, so the rest depends on
    // the message loop running.
    EXPECT_TRUE (console.isScriptWaiting());
    ASSERT_TRUE (runUntil ([&] { auto* s = stripOf (track); return s != nullptr && s->isBusy(); }, 15000)) << "no progress on the track";
    // The job is with the sidecar, and the window's timer has enabled STOP.
    auto& stop = main->getStopGenerationButton();
    // The count must be exactly one: a second request would mean that the reroll on the last line
    // had run as well.
    ASSERT_TRUE (runUntil ([&] { return standin.requestsTo ("/release_task").size() == 1 && stop.isEnabled(); }, 15000));
    EXPECT_EQ (trackNamed ("After"), nullptr) << "the line after the job ran before the job ended";
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        pump (300); // a few progress reports and the console's log entries
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (main->createComponentSnapshot (main->getLocalBounds()), png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (folder).getChildFile ("main-window-script-waits.png"), png.getData(), png.getDataSize()).wasOk());
    }

    stop.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! console.isScriptWaiting(); }, 5000));
    EXPECT_TRUE (ai_workflow_test::logHas (ActivityLog::Warn, "Script",
                                           "Script stopped (STOP GENERATION): 2 lines not run: " + script.getFullPathName()));
    EXPECT_TRUE (runUntil ([&] { return ! standin.requestsTo ("/cancel").isEmpty(); }, 5000));

    // The cancelled job's result arrives and clears the progress; the script stays stopped.
    ASSERT_TRUE (runUntil ([&] { return ! stripOf (track)->isBusy() && ! main->getBridge().isBusy(); }, 5000));
    // That something does not happen cannot be waited for, so the loop gets 300 ms in which a
    // script that wrongly went on would add its track or send a second request.
    pump (300);
    EXPECT_EQ (trackNamed ("After"), nullptr);
    EXPECT_EQ (standin.requestsTo ("/release_task").size(), 1);
    EXPECT_EQ (track->getClips().size(), 0);
    EXPECT_FLOAT_EQ (engine().getTrackInfo (track->itemID).aiProgress, 0.0f);
}

TEST_F (MainComponentAiTest, RerollRepeatsAGenerateAudioJobWithTheSameOrANewSeed)
{
    ASSERT_TRUE (standin.isRunning());
    main->getAiWorkflows().submitAceStepGeneration ({});
    auto* target = trackNamed ("AI Gen");
    ASSERT_NE (target, nullptr);
    // The clip and the idle bridge are both awaited, so that the next reroll does not start while
    // the first job still occupies the bridge.
    ASSERT_TRUE (runUntil ([&] { return target->getClips().size() == 1 && ! main->getBridge().isBusy(); }, 30000));
    const auto first = lastBody();
    const auto index = juce::String (tracks().indexOf (target));

    EXPECT_TRUE (main->getConsole().executeCommand ("ai.reroll " + index + " same"));
    ASSERT_TRUE (runUntil ([&] { return target->getClips().size() == 2 && ! main->getBridge().isBusy(); }, 30000));
    // The casts compare the seeds as 64-bit integers, whichever numeric type the JSON parser chose
    // for them.
    EXPECT_EQ ((juce::int64) lastBody()["seed"], (juce::int64) first["seed"]);
    EXPECT_EQ (lastBody()["prompt"], first["prompt"]);
    EXPECT_EQ (lastBody()["task_type"], first["task_type"]);

    EXPECT_TRUE (main->getConsole().executeCommand ("ai.reroll " + index + " random"));
    ASSERT_TRUE (runUntil ([&] { return target->getClips().size() == 3 && ! main->getBridge().isBusy(); }, 30000));
    EXPECT_NE ((juce::int64) lastBody()["seed"], (juce::int64) first["seed"]);
    // A random reroll changes the seed but must keep the prompt.
    EXPECT_EQ (lastBody()["prompt"], first["prompt"]);
}
} // namespace
