#include "ai/SamAudioDialogContent.h"
#include "app/MainComponent.h"
#include "tests/app/AiWorkflowTestSupport.h"
#include "platform/SafeFileWrite.h"
#include "tests/support/AudioFileReading.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Set during static initialisation, ahead of the first fixture, and with the overwrite flag so
// that a value from the shell does not win.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using tolvan::test::jsonObject;
using AudioTrack = DawEngine::AudioTrack;
using WaveAudioClip = DawEngine::WaveAudioClip;

using ai_workflow_test::logHas;

// Source separation in the main window against the stand-in sidecar, the dialog driven by its buttons.
class SamAudioWorkflowTest : public tolvan::test::IsolatedHomeTest
{
protected:
    SamAudioWorkflowTest()
    {
        ActivityLog::getInstance().clear();
        environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setSize (1560, 960);
        // Takes over the content that would have gone into a window. The fixture then owns the
        // dialog, and a test can press its buttons after the launching call has returned.
        main->getSamAudio().launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
        {
            dialog.reset (dynamic_cast<SamAudioDialogContent*> (content.release()));
            titles.add (title);
        };
    }

    ~SamAudioWorkflowTest() override
    {
        dialog.reset();
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }

    AudioTrack* trackNamed (const juce::String& name) { return ai_workflow_test::trackNamed (engine(), name); }

    // Two partials and a little noise, stereo, 48 kHz.
    WaveAudioClip* mixClip (AudioTrack& track, const juce::String& name, double start, double length)
    {
        const auto file = temp.file ("media/" + name + ".wav");
        // The fixed seed gives the same noise on every run, so the sample comparison further down
        // does not vary.
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, (int) (length * 48000));
        // The peak is at most 0.3 + 0.2 + 0.025 = 0.525, well short of clipping. Adding c shifts
        // the second partial by one radian on the right channel, so swapped or merged channels
        // would show up.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) (0.3 * std::sin (0.01 * i) + 0.2 * std::sin (0.37 * i + c) + 0.05 * (random.nextFloat() - 0.5)));
        ai_workflow_test::writeWav (file, buffer);
        return audio_engine::insertWaveClip (track, name, file, { { start, start + length }, 0.0 }).get();
    }

    // The render of the clip that is sent to the sidecar. It is an empty file if there has been no
    // render, so exists() on the result is false then. With several renders present, which one
    // comes back is not defined here.
    juce::File handOffFile()
    {
        const auto files = engine().getProjectAudioFolder().getChildFile ("Bounces").findChildFiles (juce::File::findFiles, false, "acestep_sam_src_*_48k.wav");
        return files.isEmpty() ? juce::File() : files.getFirst();
    }

    // The file behind the track's first clip. An empty track ends up here as a null clip and gives
    // an empty file, as does a clip that is not audio.
    juce::File sourceOf (AudioTrack* track)
    {
        auto* clip = dynamic_cast<WaveAudioClip*> (track->getClips().getFirst().get());
        return clip == nullptr ? juce::File() : clip->getCurrentSourceFile();
    }

    // Declared ahead of the main component, so the server and the changed environment outlive it
    // when the members are destroyed.
    tolvan::test::StandinSidecar standin;
    tolvan::test::ScopedEnvironment environment;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<SamAudioDialogContent> dialog;
    juce::StringArray titles;
};

TEST_F (SamAudioWorkflowTest, TheDialogsAdvancedSectionCountsOnlyWhileOpen)
{
    SamAudioParams remembered;
    remembered.modelSize = "large";
    juce::Array<SamAudioParams> chosen;
    // The source is 0.04 s long, but the header shows 0.10 s: the label raises very short lengths
    // to a tenth of a second.
    SamAudioDialogContent content (remembered, SamAudioDialogContent::sourceLabelFor ("Drums", 0.04), [&] (const SamAudioParams& p) { chosen.add (p); });
    EXPECT_EQ (content.header.getText(), "SAM Audio Source: Drums (0.10 s) -> New Audio Track(s)");
    EXPECT_EQ (content.getBounds().getHeight(), 235);
    EXPECT_FALSE (content.spansEditor.isVisible());
    EXPECT_EQ (content.separateButton.getHeight(), 25);
    EXPECT_EQ (content.advancedButton.getButtonText(), "> Advanced SAM Audio Settings");

    // Opening the section adds 110 pixels, from 235 to 345. The size changes once the click has
    // gone through the message loop, hence the pump.
    content.advancedButton.triggerClick();
    pump (20);
    EXPECT_EQ (content.getHeight(), 345);
    EXPECT_TRUE (content.spansEditor.isVisible());
    EXPECT_EQ (content.advancedButton.getButtonText(), "v Advanced SAM Audio Settings");
    // Id 3 is "large", taken from the remembered parameters. Id 1, chosen below, comes back as
    // "small".
    EXPECT_EQ (content.modelBox.getSelectedId(), 3);
    // Blank spans are not an error. With the section open they are sent as an empty JSON array,
    // "[]".
    content.spansEditor.setText ("   ");
    content.modelBox.setSelectedId (1);
    // No notification is sent, so the changed value arrives only because the dialog reads the
    // toggle when Separate is clicked.
    content.liteToggle.setToggleState (false, juce::dontSendNotification);
    content.promptEditor.setText ("  hi hat  ");
    content.stemsBox.setSelectedId (3);
    // The picture is written only if the variable names a folder; an ordinary run skips this
    // block.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (content.createComponentSnapshot (content.getLocalBounds()), png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (folder).getChildFile ("sam-audio-dialog.png"), png.getData(), png.getDataSize()).wasOk());
    }
    content.separateButton.triggerClick();
    pump (20);
    ASSERT_EQ (chosen.size(), 1);
    EXPECT_EQ (chosen[0].prompt, "hi hat");
    EXPECT_EQ (chosen[0].outputMode, "residual");
    EXPECT_TRUE (chosen[0].useSpans);
    EXPECT_EQ (chosen[0].spansJson, "[]");
    EXPECT_EQ (chosen[0].modelSize, "small");
    EXPECT_FALSE (chosen[0].liteMode);

    // Opened, edited and closed again: the advanced edits are dropped.
    SamAudioDialogContent again (remembered, "Drums (1.00 s)", [&] (const SamAudioParams& p) { chosen.add (p); });
    again.advancedButton.triggerClick();
    pump (20);
    again.modelBox.setSelectedId (1);
    again.liteToggle.setToggleState (false, juce::dontSendNotification);
    again.advancedButton.triggerClick();
    pump (20);
    EXPECT_EQ (again.getHeight(), 235);
    // Closing the section brings back the remembered values, "large" and lite mode on, and
    // switches spans off. Had the dialog read its hidden controls, the result would be "small"
    // with lite off.
    again.separateButton.triggerClick();
    pump (20);
    ASSERT_EQ (chosen.size(), 2);
    EXPECT_FALSE (chosen[1].useSpans);
    EXPECT_EQ (chosen[1].modelSize, "large");
    EXPECT_TRUE (chosen[1].liteMode);
}

TEST_F (SamAudioWorkflowTest, StemPathsComeFromTheFirstArrayInTheOutputs)
{
    const auto parse = [] (const char* json) { return SamAudioWorkflow::stemPathsOf (juce::JSON::parse (json)); };
    // Within the array the order decides: the first path is the target, the second the residual.
    // Spaces around a path are trimmed.
    EXPECT_EQ (parse (R"({"2": [" /a.wav ", "/b.wav"]})"), std::make_pair (juce::String ("/a.wav"), juce::String ("/b.wav")));
    // "1" is skipped because it holds a string. "3" is the first array and is used although it has
    // one entry: the residual stays empty and is not filled from "4".
    EXPECT_EQ (parse (R"({"1": "x", "3": ["/a.wav"], "4": ["/b.wav", "/c.wav"]})"), std::make_pair (juce::String ("/a.wav"), juce::String()));
    // A reply without an array, or one that is not an object at all, gives two empty paths and no
    // error.
    EXPECT_EQ (parse (R"({"2": "x"})"), std::make_pair (juce::String(), juce::String()));
    EXPECT_EQ (parse ("[]"), std::make_pair (juce::String(), juce::String()));
}

TEST_F (SamAudioWorkflowTest, EachOutputModeLandsItsStemsAlignedWithTheClipAndTheyAddUpToTheSource)
{
    ASSERT_TRUE (standin.isRunning());
    auto* track = engine().addTrack ("Drums", nullptr, DawEngine::audio);
    // The clip starts at 1.5 s and not at zero, so a stem placed at the start of the timeline
    // would be noticed. It runs to 1.5 + 2.0 = 3.5 s.
    auto* clip = mixClip (*track, "Loop", 1.5, 2.0);
    ASSERT_NE (clip, nullptr);

    struct Case { const char* mode; bool target, residual; };
    // "both" comes first, so the sum check below reads the hand-off file before later rounds have
    // rendered theirs.
    const Case cases[] = { { "both", true, true }, { "target", true, false }, { "residual", false, true } };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        SamAudioParams p;
        // Track names keep only the first 14 characters of the prompt. "snare drum 1" has 12, so
        // the number survives the cut and each round looks for its own tracks.
        p.prompt = "snare drum " + juce::String (++round); // a fresh prompt gives fresh track names
        p.outputMode = c.mode;
        main->getSamAudio().submitSamAudioSeparation (track, clip, p);
        ASSERT_TRUE (runUntil ([&] { return ! main->getBridge().isBusy(); }, 30000));
        // The bridge is idle as soon as the job is done, which can be before the stems are
        // imported. The log line marks the end of the import.
        ASSERT_TRUE (runUntil ([&] { return logHas (ActivityLog::Info, "SAM-Audio", "Imported separated stem(s) for 'Loop' (32-bit float, No Stretch)."); }, 5000));
        // The line has the same text in each round, so an old one would end the next wait too
        // early.
        ActivityLog::getInstance().clear();

        auto* target = trackNamed ("SAM Target [" + p.prompt.substring (0, 14) + "]");
        auto* residual = trackNamed ("SAM Residual [" + p.prompt.substring (0, 14) + "]");
        // Compares both ways: a stem the mode asks for has to be there, and one it leaves out must
        // not get a track.
        EXPECT_EQ (target != nullptr, c.target);
        EXPECT_EQ (residual != nullptr, c.residual);
        for (auto* stemTrack : { target, residual })
        {
            if (stemTrack == nullptr)
                continue;
            ASSERT_EQ (stemTrack->getClips().size(), 1);
            const auto position = stemTrack->getClips().getFirst()->getPosition();
            EXPECT_NEAR (position.getStart(), 1.5, 1e-9);
            EXPECT_NEAR (position.getEnd(), 3.5, 1e-9);
            EXPECT_EQ (position.getOffset(), 0.0);
        }
        if (target != nullptr && residual != nullptr)
        {
            // The stems were conformed to the project's rate like any import; conforming is linear, so
            // the hand-off conformed the same way is what they must add up to.
            const auto source = tolvan::test::readAudioFile (engine().conformToProjectSampleRate (handOffFile(), DawEngine::ProjectSubfolder::bounces, false));
            const auto t = tolvan::test::readAudioFile (sourceOf (target));
            const auto r = tolvan::test::readAudioFile (sourceOf (residual));
            // Two seconds are 96000 samples at 48 kHz and 88200 at 44.1 kHz, so the limit holds at
            // either rate. It keeps the loop below from passing on an empty or cut-off file.
            ASSERT_GT (source.getNumSamples(), 80000);
            ASSERT_EQ (t.getNumSamples(), source.getNumSamples());
            ASSERT_EQ (r.getNumSamples(), source.getNumSamples());
            // Keeps the largest deviation over all channels and samples, so a single wrong sample
            // is enough to fail and is not averaged away.
            float worst = 0.0f;
            for (int ch = 0; ch < source.getNumChannels(); ++ch)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    worst = juce::jmax (worst, std::abs (t.getSample (ch, i) + r.getSample (ch, i) - source.getSample (ch, i)));
            EXPECT_LT (worst, 1e-4f);
        }
        // The source track shows the progress while the job runs and has to be back at zero
        // afterwards, whatever the mode.
        EXPECT_FLOAT_EQ (engine().getTrackInfo (track->itemID).aiProgress, 0.0f);
    }
    // The job's own stems go once their conformed copies exist.
    for (const auto& f : engine().getProjectSubfolder (DawEngine::ProjectSubfolder::samAudio).findChildFiles (juce::File::findFiles, false))
        EXPECT_TRUE (f.getFileName().contains ("Hz_32f")) << f.getFileName();
    const auto body = standin.requestsTo ("/graph/execute").getLast()["body"];
    EXPECT_EQ (body["target_engine"].toString(), "sam_audio");
}

TEST_F (SamAudioWorkflowTest, TheTimelineEntryOpensTheDialogAndSeparateSubmitsForTheClip)
{
    ASSERT_TRUE (standin.isRunning());
    auto* track = engine().addTrack ("Drums", nullptr, DawEngine::audio);
    auto* clip = mixClip (*track, "Loop", 0.0, 1.0);
    // Checked first because calling an empty std::function would throw.
    ASSERT_TRUE (main->getTimeline().onSamAudio);
    // Enters where the timeline does, so the link from timeline to dialog is tested and not just
    // the submission.
    main->getTimeline().onSamAudio (track, clip);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titles, juce::StringArray ({ "SAM Audio - Promptable Separation" }));
    dialog->promptEditor.setText ("kick");
    dialog->separateButton.triggerClick();
    // The mode was left at its default, "both", so two tracks are due. The wait is for the
    // residual, and the target is checked after it.
    ASSERT_TRUE (runUntil ([&] { return trackNamed ("SAM Residual [kick]") != nullptr; }, 30000));
    EXPECT_NE (trackNamed ("SAM Target [kick]"), nullptr);
    // The choice is kept in the workflow's parameters after the submission.
    EXPECT_EQ (main->getSamAudio().params.prompt, "kick");
    EXPECT_TRUE (logHas (ActivityLog::Info, "SAM-Audio", "Running SAM Audio (base, lite=on, mode=both) on 'Loop' for prompt 'kick'..."));
}

TEST_F (SamAudioWorkflowTest, FailuresAreReportedAndLandNothing)
{
    ASSERT_TRUE (standin.isRunning());
    auto* track = engine().addTrack ("Drums", nullptr, DawEngine::audio);
    auto* clip = mixClip (*track, "Loop", 0.0, 1.0);
    const auto trackCount = [&] { return audio_engine::getTracksOfType<AudioTrack> (*engine().edit, true).size(); };
    const auto before = trackCount();

    SamAudioParams blank;
    // Three spaces rather than an empty string, so the check has to trim the prompt before it
    // judges it.
    blank.prompt = "   ";
    main->getSamAudio().submitSamAudioSeparation (track, clip, blank);
    EXPECT_TRUE (logHas (ActivityLog::Warn, "SAM-Audio", "Separation aborted: prompt cannot be empty."));
    // The refusal has to come before the render, otherwise each rejected prompt would leave an
    // audio file in the project.
    EXPECT_FALSE (handOffFile().exists()) << "no render for an empty prompt";

    standin.addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_fail" }, { "error", "model exploded" } }));
    main->getSamAudio().submitSamAudioSeparation (track, clip, {});
    ASSERT_TRUE (runUntil ([&] { return ! main->getBridge().isBusy(); }, 30000));
    // The bridge may be idle before the failure has reached the log, so the loop gets a little
    // more time.
    pump (50);
    bool failed = false;
    // Only the level and the start of the message are compared, because the rest depends on the
    // reason the sidecar gives.
    for (const auto& e : ActivityLog::getInstance().getEntries())
        failed = failed || (e.level == ActivityLog::Error && e.message.startsWith ("Separation failed: "));
    EXPECT_TRUE (failed);
    // Tracks for the stems must not be created ahead of the result: a failed job leaves neither an
    // empty track nor a second clip on the source track.
    EXPECT_EQ (trackCount(), before);
    EXPECT_EQ (track->getClips().size(), 1);
}

TEST_F (SamAudioWorkflowTest, AStemOutsideTheJobsOutputFolderIsImportedAsACopyAndKept)
{
    ASSERT_TRUE (standin.isRunning());
    auto* track = engine().addTrack ("Drums", nullptr, DawEngine::audio);
    auto* clip = mixClip (*track, "Loop", 0.0, 1.0);
    auto* other = engine().addTrack ("Other", nullptr, DawEngine::audio);
    auto* keepClip = mixClip (*other, "Keep", 0.0, 1.0);
    const auto keep = keepClip->getCurrentSourceFile();
    // The reply names the source file of another track's clip as its stem, a file in the media
    // folder that the job never wrote. With a single path in the array, only a target is imported.
    const auto reply = "{\"ok\": true, \"outputs\": {\"2\": [\"" + keep.getFullPathName() + "\"]}}";
    standin.addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" }, { "raw", reply } }));

    SamAudioParams p;
    p.prompt = "pad";
    main->getSamAudio().submitSamAudioSeparation (track, clip, p);
    ASSERT_TRUE (runUntil ([&] { return trackNamed ("SAM Target [pad]") != nullptr; }, 30000));
    EXPECT_TRUE (keep.existsAsFile()) << "a file the job did not write is never deleted";
    // The new track has its clip although the file was left in place, so keeping the file does not
    // mean refusing the stem.
    EXPECT_EQ (trackNamed ("SAM Target [pad]")->getClips().size(), 1);
}

TEST_F (SamAudioWorkflowTest, AStemReachedThroughALinkedFolderInTheOutputFolderIsKept)
{
    ASSERT_TRUE (standin.isRunning());
    auto* track = engine().addTrack ("Drums", nullptr, DawEngine::audio);
    auto* clip = mixClip (*track, "Loop", 0.0, 1.0);
    auto* other = engine().addTrack ("Other", nullptr, DawEngine::audio);
    const auto userFile = mixClip (*other, "Mine", 0.0, 1.0)->getCurrentSourceFile();

    // A folder inside the job's output folder that leads to the user's own files.
    const auto outputFolder = engine().getProjectSubfolder (DawEngine::ProjectSubfolder::samAudio);
    // The folder has to exist before a link can be made in it, and no job has run yet that would
    // have created it.
    ASSERT_TRUE (outputFolder.createDirectory());
    ASSERT_TRUE (userFile.getParentDirectory().createSymbolicLink (outputFolder.getChildFile ("linked"), true));
    // Read as text, this path lies inside the job's output folder, but the file it leads to is in
    // the media folder. Comparing path prefixes would take it for one of the job's own stems and
    // delete the user's audio.
    const auto viaLink = outputFolder.getChildFile ("linked").getChildFile (userFile.getFileName());
    const auto reply = "{\"ok\": true, \"outputs\": {\"2\": [\"" + viaLink.getFullPathName() + "\"]}}";
    standin.addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" }, { "raw", reply } }));

    SamAudioParams p;
    p.prompt = "pad";
    main->getSamAudio().submitSamAudioSeparation (track, clip, p);
    ASSERT_TRUE (runUntil ([&] { return trackNamed ("SAM Target [pad]") != nullptr; }, 30000));
    EXPECT_EQ (trackNamed ("SAM Target [pad]")->getClips().size(), 1);
    // Stems are cleaned up after the import, so the track may appear before a deletion would
    // happen. The extra time gives a wrong deletion the chance to show.
    pump (200);
    EXPECT_TRUE (userFile.existsAsFile()) << "a file that only a linked folder put in the output folder is never deleted";
}
} // namespace
