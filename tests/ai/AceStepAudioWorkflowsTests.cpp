#include "ai/AceStepAudioWorkflows.h"
#include "ai/CoverAudioDialogContent.h"
#include "ai/GenerateAudioDialogContent.h"
#include "platform/SafeFileWrite.h"
#include "tests/engine/DawEngineClipTestSupport.h"
#include "tests/support/StandinSidecar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace tolvan::test
{
namespace
{
// Set during static initialisation, so the variable is in the environment before a test body
// builds an engine.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

// Compared as a whole string by logged and countLogged, so a change of wording in the workflows
// must be made here too.
constexpr const char* busyText = "Another AI generation is already running. Wait for it to finish or click STOP GENERATION.";

// The workflows on a real facade and bridge, against the stand-in sidecar on a free port. Dialogs are
// caught instead of shown, so a test drives their content as the user would.
class AudioWorkflowsTest : public ClipEditTest
{
protected:
    AudioWorkflowsTest()
    {
        // The bridge comes first because the workflows are built on a reference to it. Its
        // download folder lies in the test's temporary directory, where a test can count what is
        // left over.
        bridge = std::make_unique<acestep::AceStepBridge> (standin.baseUrl(), juce::String());
        bridge->setOutputFolder (temp.file ("downloads"));

        AceStepAudioWorkflows::Host host;
        // The callbacks read the fixture's members when they are called, so a test can change
        // selection or selectedTrack between two submissions.
        host.selectionRange = [this] { return selection; };
        host.selectedTrackIndex = [this] { return selectedTrack; };
        host.latestTelemetry = [this] { return bridge->fetchMemoryTelemetry(); };
        host.rebuildMixerStrips = [this] { ++stripRebuilds; };
        host.showTrackProgress = [this] (DawEngine::EditItemID id, float p, const juce::String& text)
        { shownProgress.push_back ({ id, p, text }); };
        host.generationsStopped = [this] { ++stops; };
        workflows = std::make_unique<AceStepAudioWorkflows> (*daw, *bridge, host);
        // Catches the content a dialog window would have shown. Storing it destroys the content
        // caught before, so pointers into an earlier dialog end here.
        workflows->launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
        {
            dialog = std::move (content);
            dialogTitle = title;
        };
    }

    ~AudioWorkflowsTest() override
    {
        // Users go before what they use: the dialog calls into the workflows, and the workflows
        // use the bridge. Left to the members' own order, shownProgress would be destroyed before
        // the workflows whose callback writes to it.
        dialog.reset();
        workflows.reset();
        bridge.reset();
    }

    struct Shown
    {
        DawEngine::EditItemID id;
        float progress;
        juce::String text;
    };

    // The order of this list gives the indices used for selectedTrack and for track contexts, so
    // an index is looked up again after tracks were added.
    juce::Array<AudioTrack*> tracks() const { return audio_engine::getTracksOfType<AudioTrack> (*daw->edit, true); }

    AudioTrack* trackNamed (const juce::String& name) const
    {
        // The first track of that name wins; without a match the result is null, which tests check
        // before use.
        for (auto* t : tracks())
            if (t->getName() == name)
                return t;
        return nullptr;
    }

    // A sine clip on a new audio track.
    WaveAudioClip* sineClip (const juce::String& trackName, double start, double length, const juce::String& clipName = "Source")
    {
        // A track of that name is reused, so several clips can be put on one track.
        auto* track = trackNamed (trackName);
        if (track == nullptr)
            track = audioTrack (trackName);
        // The start time is part of the file name, so two clips with the default name at different
        // starts do not share a file.
        const auto file = writeSine (media (clipName + juce::String (start) + ".wav"), 48000.0, length, 220.0, 0.4f);
        return waveClip (*track, file, start, length, clipName);
    }

    bool waitForClips (AudioTrack& track, int count)
    {
        // Waits for the bridge as well as for the clip, so the next submission is not refused as
        // busy. Clips already on the track count too: with one user clip there, waiting for a
        // result means asking for 2.
        return runUntil ([&] { return track.getClips().size() >= count && ! bridge->isBusy(); }, 30000);
    }

    // The newest job request. It describes the job under test only once that job has reached the
    // sidecar, so tests wait before they read it.
    juce::var lastBody() { return standin.requestsTo ("/release_task").getLast()["body"]; }

    static bool logged (int level, const juce::String& category, const juce::String& message)
    {
        // Level, category and full text must all match. The log is a singleton shared with
        // whatever ran earlier in the process, so a test that counts entries clears it first.
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.category == category && e.message == message)
                return true;
        return false;
    }

    static int countLogged (const juce::String& message)
    {
        int n = 0;
        for (const auto& e : ActivityLog::getInstance().getEntries())
            n += e.message == message ? 1 : 0;
        return n;
    }

    static bool liesInAiGeneratedFolder (const Clip& clip)
    {
        // Looks at the name of the direct parent folder only; a clip that is not a wave clip gives
        // false.
        const auto* wave = dynamic_cast<const WaveAudioClip*> (&clip);
        return wave != nullptr && wave->getCurrentSourceFile().getParentDirectory().getFileName() == "AI Generated";
    }

    // Changes what the sidecar reports from now on. The workflows see it through latestTelemetry,
    // which asks the bridge anew at each call.
    void reportVram (double gigabytes) { standin.configure (jsonObject ({ { "vram_total_gb", gigabytes } })); }

    StandinSidecar standin;
    std::unique_ptr<acestep::AceStepBridge> bridge;
    std::unique_ptr<AceStepAudioWorkflows> workflows;
    // Ten seconds long, which is where the 10.0 durations in the tests below come from.
    audio_engine::TimeRange selection { 30.0, 40.0 };
    int selectedTrack = 0;
    int stripRebuilds = 0;
    int stops = 0;
    std::vector<Shown> shownProgress;
    std::unique_ptr<juce::Component> dialog;
    juce::String dialogTitle;
};

//==============================================================================
// Generate Audio

TEST_F (AudioWorkflowsTest, EachTaskPutsAClipOfTheAskedLengthAtTheSelectionStart)
{
    ASSERT_TRUE (standin.isRunning());
    // The clip covers 25 to 45 s, so the whole selection from 30 to 40 s has sound for the tasks
    // that send audio.
    sineClip ("Bed", 25.0, 20.0);

    struct Case
    {
        int taskMode;
        int contextSource;
        const char* taskType;
        const char* trackName;
        bool source, reference;
        double clipLength;
    };
    // The first two tasks send the same type and differ in the reference audio; the other three
    // send source audio. The context value 100 is a marker here: values from 100 on mean a track,
    // as 100 plus its index, and the loop fills in the index of "Bed".
    const Case cases[] = {
        { 0, 3, "text2music", "AI Gen", false, false, 10.0 },
        { 1, 2, "text2music", "Text+Ref", false, true, 10.0 },
        { 2, 100, "cover", "Cover", true, false, 10.0 },
        { 3, 2, "repaint", "Repaint", true, false, 10.0 },
        { 4, 1, "extend", "Extend", true, false, 20.0 }, // extend returns the source followed by the new part
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.trackName);
        // Looked up in each round, because the round before added a track.
        selectedTrack = tracks().indexOf (trackNamed ("Bed"));
        GenerateAudioParams params;
        params.taskMode = c.taskMode;
        params.contextSource = c.contextSource == 100 ? 100 + tracks().indexOf (trackNamed ("Bed")) : c.contextSource;
        workflows->submitAceStepGeneration (params);

        auto* target = trackNamed (c.trackName);
        ASSERT_NE (target, nullptr);
        EXPECT_EQ (daw->getTrackInfo (target->itemID).kind, DawEngine::aiAudio);
        ASSERT_TRUE (waitForClips (*target, 1));

        const auto body = lastBody();
        EXPECT_EQ (body["task_type"].toString(), c.taskType);
        // The request asks for 10 s in the extend case too; its 20 s clip is 10 s of source plus
        // 10 s of new audio.
        EXPECT_DOUBLE_EQ ((double) body["audio_duration"], 10.0);
        EXPECT_TRUE (body["prompt"].toString().startsWith ("120 BPM, Warm analog synthwave")) << body["prompt"].toString();
        EXPECT_EQ (body.hasProperty ("src_audio_path"), c.source);
        EXPECT_EQ (body.hasProperty ("reference_audio_path"), c.reference);
        if (c.taskMode == 3)
        {
            // The bounce holds 30-40 s of the timeline: the region is the file's 0-10 s.
            EXPECT_DOUBLE_EQ ((double) body["repainting_start"], 0.0);
            EXPECT_NEAR ((double) body["repainting_end"], 10.0, 1e-9);
        }

        auto* clip = target->getClips().getFirst().get();
        EXPECT_NEAR (clip->getPosition().getStart(), 30.0, 1e-6);
        EXPECT_NEAR (clip->getPosition().getLength(), c.clipLength, 0.01);
        EXPECT_TRUE (liesInAiGeneratedFolder (*clip));

        const auto& info = daw->getTrackInfo (target->itemID);
        EXPECT_TRUE (info.hasLastRequest);
        // The track must remember the seed that was really sent, so it is compared with the
        // request and not with the parameters.
        EXPECT_EQ (info.lastSeed, (juce::int64) body["seed"]);
        EXPECT_FLOAT_EQ (info.aiProgress, 0.0f);
    }
    // Five cases, at least one rebuild for each.
    EXPECT_GE (stripRebuilds, 5);
    // The bridge's own downloads were taken into the project and removed.
    EXPECT_EQ (temp.file ("downloads").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (AudioWorkflowsTest, TheAutomaticModelFollowsTheReportedGraphicsMemory)
{
    ASSERT_TRUE (standin.isRunning());
    auto* source = sineClip ("Bed", 0.0, 4.0);
    // Laid over the clip, so generation works on 4 s instead of the default range.
    selection = { 0.0, 4.0 };

    struct Case
    {
        double vram;
        const char* generate;
        const char* cover;
        const char* lego;
    };
    // Generation takes the turbo model, a cover the sft one and Lego the base one; memory decides
    // between the plain and the xl variant. 8 GB gives the plain one, 11.5 and 12 the xl one, so
    // the step lies above 8 and no higher than 11.5. A reported 0 also gives xl.
    const Case cases[] = {
        { 8.0, "acestep-v15-turbo", "acestep-v15-sft", "acestep-v15-base" },
        { 12.0, "acestep-v15-xl-turbo", "acestep-v15-xl-sft", "acestep-v15-xl-base" },
        { 11.5, "acestep-v15-xl-turbo", "acestep-v15-xl-sft", "acestep-v15-xl-base" },
        { 0.0, "acestep-v15-xl-turbo", "acestep-v15-xl-sft", "acestep-v15-xl-base" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.vram);
        reportVram (c.vram);

        workflows->submitAceStepGeneration ({});
        ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
        EXPECT_EQ (lastBody()["model"].toString(), c.generate);

        CoverAudioParams cover;
        // Cover chooses automatically through the checkpoint text "auto", where generation has the
        // flag autoCheckpoint.
        cover.checkpoint = "auto";
        workflows->submitCoverAudio (source->getTrack(), source, cover);
        ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
        EXPECT_EQ (lastBody()["model"].toString(), c.cover);
        EXPECT_EQ ((int) lastBody()["inference_steps"], 50);

        workflows->submitLegoAudio (source->getTrack(), source, {});
        ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
        EXPECT_EQ (lastBody()["model"].toString(), c.lego);
    }

    // A model chosen by name is kept whatever the card.
    reportVram (8.0);
    GenerateAudioParams fixed;
    fixed.autoCheckpoint = false;
    workflows->submitAceStepGeneration (fixed);
    ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
    EXPECT_EQ (lastBody()["model"].toString(), "acestep-v15-xl-turbo");
    pump (100);
}

TEST_F (AudioWorkflowsTest, AdvancedSamplerValuesReachTheRequestAndThePresetGraph)
{
    ASSERT_TRUE (standin.isRunning());
    GenerateAudioParams params;
    params.advanced = true;
    // 27 steps and a guidance of 4.5 match neither recommended pair (50 and 7, 8 and 1), so
    // finding them in the request proves that the typed values were sent.
    params.steps = 27;
    params.cfg = 4.5;
    params.inferMethod = "sde";
    // Mixes brackets, a semicolon and a comma on purpose: the text must still become an array of
    // three numbers, with 0.5 in the middle.
    params.customTimesteps = "[0.9; 0.5, 0.1]";
    params.autoCheckpoint = false;
    params.checkpoint = "acestep-v15-sft";
    workflows->submitAceStepGeneration (params);
    ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));

    const auto body = lastBody();
    EXPECT_EQ ((int) body["inference_steps"], 27);
    EXPECT_DOUBLE_EQ ((double) body["guidance_scale"], 4.5);
    EXPECT_EQ (body["infer_method"].toString(), "sde");
    ASSERT_TRUE (body["timesteps"].isArray()) << juce::JSON::toString (body);
    EXPECT_EQ (body["timesteps"].size(), 3);
    EXPECT_DOUBLE_EQ ((double) body["timesteps"][1], 0.5);

    // Without this flag the test would pass on a graph that has no sampler node, since the loop
    // would check nothing.
    bool samplerFound = false;
    for (const auto& node : daw->nodeGraph.nodes)
        if (node.classType == "DawAceStepSamplerNode" || node.classType == "KSampler")
        {
            samplerFound = true;
            EXPECT_EQ ((int) node.widgets["steps"], 27);
            EXPECT_EQ (node.widgets["infer_method"].toString(), "sde");
        }
    EXPECT_TRUE (samplerFound);
    pump (100);
}

//==============================================================================
// Cover

TEST_F (AudioWorkflowsTest, CoverOfAnAudioClipFillsExactlyTheSourceRange)
{
    ASSERT_TRUE (standin.isRunning());
    // The clip runs from 12 to 18.5 s, well outside the selection of 30 to 40 s, so a result at 12
    // s shows that the clip sets the range.
    auto* source = sineClip ("Guitar", 12.0, 6.5, "Verse with a long name");
    sineClip ("Other", 0.0, 1.0);

    CoverAudioParams params;
    params.coverStrength = 0.4;
    workflows->submitCoverAudio (source->getTrack(), source, params);

    // The name holds the first 14 characters of the clip's name and the number of the new track.
    // "Guitar" and "Other" are tracks 1 and 2, so the cover becomes 3.
    auto* target = trackNamed ("Cover [Verse with a l] #3");
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (waitForClips (*target, 1));
    const auto body = lastBody();
    EXPECT_EQ (body["task_type"].toString(), "cover");
    EXPECT_DOUBLE_EQ ((double) body["audio_duration"], 6.5);
    EXPECT_DOUBLE_EQ ((double) body["audio_cover_strength"], 0.4);
    EXPECT_TRUE (body.hasProperty ("src_audio_path"));
    // Unlike the bridge's downloads, the bounced source belongs to the project. Its name has a
    // changing part, hence the wildcard, and exactly one file may match.
    const auto bounces = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::bounces);
    EXPECT_EQ (bounces.findChildFiles (juce::File::findFiles, false, "acestep_cover_*_48k.wav").size(), 1) << "the bounce stays";

    auto* clip = target->getClips().getFirst().get();
    EXPECT_NEAR (clip->getPosition().getStart(), 12.0, 1e-6);
    EXPECT_NEAR (clip->getPosition().getEnd(), 18.5, 1e-6);
    EXPECT_TRUE (liesInAiGeneratedFolder (*clip));
    EXPECT_TRUE (logged (ActivityLog::Info, "Cover", "Submitting Cover for 'Verse with a long name' (6.50 s, Cover Strength=0.40)"))
        << lastLogLine();
}

TEST_F (AudioWorkflowsTest, CoverOfAMidiClipRendersItToAudioFirst)
{
    ASSERT_TRUE (standin.isRunning());
    registerStandInInstrument();
    auto* keys = midiTrack ("Keys");
    auto* midi = daw->createMidiClip (*keys, { 2.0, 5.0 }, "Riff");
    ASSERT_NE (midi, nullptr);
    // The note ends before the clip does, so the 3 s expected below come from the clip's range, 2
    // to 5 s, and not from its notes.
    midi->getSequence().addNote (60, 0.0, 2.0, 100, 0, nullptr);

    workflows->submitCoverAudio (keys, midi, {});
    EXPECT_TRUE (logged (ActivityLog::Info, "Cover", "Rendering MIDI clip 'Riff' to Audio on a new track first..."));
    // Still one clip on the MIDI track: the rendered audio went to another track.
    EXPECT_EQ (keys->getClips().size(), 1) << "the MIDI clip stays";

    // Searched by prefix because the rendering adds a track of its own, which shifts the number at
    // the end of the name.
    AudioTrack* target = nullptr;
    for (auto* t : tracks())
        if (t->getName().startsWith ("Cover [Riff] #"))
            target = t;
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (waitForClips (*target, 1));
    EXPECT_EQ (lastBody()["task_type"].toString(), "cover");
    EXPECT_DOUBLE_EQ ((double) lastBody()["audio_duration"], 3.0);
    auto* clip = target->getClips().getFirst().get();
    EXPECT_NEAR (clip->getPosition().getStart(), 2.0, 1e-6);
    EXPECT_NEAR (clip->getPosition().getEnd(), 5.0, 1e-6);
}

//==============================================================================
// Lego

TEST_F (AudioWorkflowsTest, LegoFromMasterGroupAndChannel)
{
    ASSERT_TRUE (standin.isRunning());
    // "Drums" sits inside the group and "Pad" outside it, so master, group and channel are three
    // different mixes. The target clip on "Drums" stays the same throughout.
    auto* group = daw->addSubmixGroup ("Band", nullptr);
    auto* drums = daw->addTrack ("Drums", group, DawEngine::audio);
    const auto beat = writeSine (media ("beat.wav"), 48000.0, 4.0, 110.0, 0.4f);
    auto* clip = waveClip (*drums, beat, 1.0, 4.0, "Beat");
    sineClip ("Pad", 0.0, 8.0);

    struct Case
    {
        int kind;
        DawEngine::EditItemID id;
        const char* logged;
    };
    // The kind picks master, group or channel, and the id names the group or track. For the master
    // there is nothing to name, so the id is empty.
    const Case cases[] = {
        { 0, {}, "Master Output" },
        { 1, group->itemID, "Submix 'Band'" },
        { 2, trackNamed ("Pad")->itemID, "Channel 'Pad'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.logged);
        // Counted before the submission, because the new track's name ends in its own number,
        // which is this count plus one.
        const auto before = tracks().size();
        LegoAudioParams params;
        params.sourceKind = c.kind;
        params.sourceTrackId = c.id;
        params.stemName = "backing_vocals";
        workflows->submitLegoAudio (drums, clip, params);

        auto* target = trackNamed ("Lego [Backing vocals] #" + juce::String (before + 1));
        ASSERT_NE (target, nullptr);
        ASSERT_TRUE (waitForClips (*target, 1));
        const auto body = lastBody();
        EXPECT_EQ (body["task_type"].toString(), "lego");
        // The stem name takes three forms: "backing_vocals" in the field, capitals in the
        // instruction, and "Backing vocals" in the track and clip names.
        EXPECT_EQ (body["track_name"].toString(), "backing_vocals");
        EXPECT_EQ (body["instruction"].toString(), "Generate the BACKING_VOCALS track based on the audio context:");
        EXPECT_DOUBLE_EQ ((double) body["audio_duration"], 4.0);

        auto* result = target->getClips().getFirst().get();
        EXPECT_EQ (result->getName(), "Lego Backing vocals");
        // The result takes the place of the target clip, 1 to 5 s, whichever source was mixed.
        EXPECT_NEAR (result->getPosition().getStart(), 1.0, 1e-6);
        EXPECT_NEAR (result->getPosition().getEnd(), 5.0, 1e-6);
        EXPECT_TRUE (liesInAiGeneratedFolder (*result));

        bool namedSource = false;
        // The end of the context file's name varies, so the start of the message is compared; the
        // flag stays set once an entry has matched.
        for (const auto& e : ActivityLog::getInstance().getEntries())
            namedSource |= e.category == "Lego" && e.message.startsWith (juce::String ("Resampling ") + c.logged + " (4.00 s) -> acestep_lego_ctx_");
        EXPECT_TRUE (namedSource);
    }
}

TEST_F (AudioWorkflowsTest, LegoWithADeletedGroupFallsBackToTheFullMix)
{
    ASSERT_TRUE (standin.isRunning());
    auto* clip = sineClip ("Pad", 0.0, 3.0);
    auto* group = daw->addSubmixGroup ("Gone", nullptr);
    // Copied before the deletion, after which the group pointer must not be used.
    const auto groupId = group->itemID;
    ASSERT_TRUE (daw->deleteSubmixGroup (*group));

    LegoAudioParams params;
    params.sourceKind = 1;
    params.sourceTrackId = groupId;
    // The old name is still in the parameters, as a dialog would have left it. The log must say
    // Master Output all the same, so the fallback has to replace the name as well as the source.
    params.sourceName = "Submix Group: Gone";
    workflows->submitLegoAudio (clip->getTrack(), clip, params);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Lego", "Selected Submix Group no longer exists; falling back to Master Output."));
    bool masterNamed = false;
    for (const auto& e : ActivityLog::getInstance().getEntries())
        masterNamed |= e.message.startsWith ("Submitting ACE-Step Lego [guitar] using Master Output (3.00 s");
    EXPECT_TRUE (masterNamed);
    ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
    EXPECT_EQ (lastBody()["task_type"].toString(), "lego");
    pump (100);
}

TEST_F (AudioWorkflowsTest, AUserClipOnTheLegoTargetStaysWhereItWas)
{
    ASSERT_TRUE (standin.isRunning());
    // Keeps the job running for a while, so that the user's clip reaches the track before the
    // result does.
    standin.configure (jsonObject ({ { "task_seconds", 1.0 } }));
    auto* clip = sineClip ("Pad", 2.0, 3.0);
    workflows->submitLegoAudio (clip->getTrack(), clip, {});

    auto* target = trackNamed ("Lego [Guitar] #2");
    ASSERT_NE (target, nullptr);
    // While the job runs, the user puts a clip of their own on the new track, after where the result goes.
    auto* user = waveClip (*target, writeSine (media ("mine.wav"), 48000.0, 2.0, 330.0), 20.0, 2.0, "Mine");
    const auto userId = user->itemID;
    // Two clips: the user's own and the result.
    ASSERT_TRUE (waitForClips (*target, 2));

    for (auto* c : target->getClips())
    {
        // Told apart by id, not by position in the list. If the result were placed by moving or
        // renaming whichever clip the track happens to hold, the user's clip would lose its name
        // or its place at 20 s.
        if (c->itemID == userId)
        {
            EXPECT_EQ (c->getName(), "Mine");
            EXPECT_NEAR (c->getPosition().getStart(), 20.0, 1e-9);
            EXPECT_NEAR (c->getPosition().getEnd(), 22.0, 1e-9);
        }
        else
        {
            EXPECT_EQ (c->getName(), "Lego Guitar");
            EXPECT_NEAR (c->getPosition().getStart(), 2.0, 1e-6);
        }
    }
}

//==============================================================================
// Shared flow: busy refusal, STOP GENERATION, file safety, late callbacks

TEST_F (AudioWorkflowsTest, ASecondJobIsRefusedOnceWithTheWarning)
{
    ASSERT_TRUE (standin.isRunning());
    // The job never finishes, so the bridge stays busy for the whole test and each later call
    // meets the refusal.
    standin.addFault (jsonObject ({ { "on", "/release_task" }, { "do", "task_never_finish" } }));
    auto* clip = sineClip ("Pad", 0.0, 2.0);
    workflows->submitAceStepGeneration ({});
    ASSERT_TRUE (bridge->isBusy());
    const auto trackCount = tracks().size();

    // The counts below start from here: one warning for the first dialog, then two more dialogs
    // and three submissions, which makes 6.
    ActivityLog::getInstance().clear();
    workflows->showGenerateAudioDialog (nullptr, nullptr);
    EXPECT_EQ (dialog, nullptr);
    EXPECT_EQ (countLogged (busyText), 1);
    EXPECT_TRUE (logged (ActivityLog::Warn, "AI", busyText));

    workflows->showCoverAudioDialog (clip->getTrack(), clip);
    workflows->showLegoAudioDialog (clip->getTrack(), clip);
    workflows->submitAceStepGeneration ({});
    workflows->submitCoverAudio (clip->getTrack(), clip, {});
    workflows->submitLegoAudio (clip->getTrack(), clip, {});
    EXPECT_EQ (dialog, nullptr);
    EXPECT_EQ (countLogged (busyText), 6);
    // The refusal has to come before the target track is made, or each refused job would leave an
    // empty track behind.
    EXPECT_EQ (tracks().size(), trackCount) << "no track for a refused job";

    // Ends the endless job before the fixture is taken down.
    workflows->stopAllGenerations();
    pump (100);
}

TEST_F (AudioWorkflowsTest, StopDuringAJobClearsProgressTellsTheSidecarAndTheNextJobRuns)
{
    ASSERT_TRUE (standin.isRunning());
    // Long enough for progress to appear and for the stop to come in the middle of the job.
    standin.configure (jsonObject ({ { "task_seconds", 30.0 } }));
    workflows->submitAceStepGeneration ({});
    auto* target = trackNamed ("AI Gen");
    ASSERT_NE (target, nullptr);
    const auto id = target->itemID;
    ASSERT_TRUE (runUntil ([&] { return daw->getTrackInfo (id).aiProgress > 0.001f; }, 15000)) << "no progress was shown";
    EXPECT_FALSE (shownProgress.empty());
    EXPECT_TRUE (daw->getTrackInfo (id).aiStatus.isNotEmpty());

    workflows->stopAllGenerations();
    // Nothing runs the message loop between the stop and these checks, so the stop must clear the
    // busy state, progress and status before it returns.
    EXPECT_FALSE (bridge->isBusy());
    EXPECT_FLOAT_EQ (daw->getTrackInfo (id).aiProgress, 0.0f);
    EXPECT_TRUE (daw->getTrackInfo (id).aiStatus.isEmpty());
    EXPECT_EQ (stops, 1);
    EXPECT_TRUE (logged (ActivityLog::Warn, "AI", "STOP GENERATION: cancelled active & queued generation jobs."));
    // The cancel request travels in the background, so this one is waited for.
    ASSERT_TRUE (runUntil ([&] { return ! standin.requestsTo ("/cancel").isEmpty(); }, 5000)) << "the sidecar was not told";

    // Gives a late result or progress report time to arrive; neither may touch the track any more.
    pump (300);
    EXPECT_EQ (target->getClips().size(), 0) << "a cancelled job places nothing";
    EXPECT_FLOAT_EQ (daw->getTrackInfo (id).aiProgress, 0.0f);

    standin.configure (jsonObject ({ { "task_seconds", 0.0 } }));
    workflows->submitAceStepGeneration ({});
    // The stopped job's track is still there, so the next one gets the name with a 2.
    auto* next = trackNamed ("AI Gen 2");
    ASSERT_NE (next, nullptr);
    ASSERT_TRUE (waitForClips (*next, 1));
}

TEST_F (AudioWorkflowsTest, AResultFileOutsideTheAiFoldersIsImportedAsACopyAndKept)
{
    ASSERT_TRUE (standin.isRunning());
    // Stands for a file of the user's own, outside the download folder.
    const auto keep = home().getChildFile ("Music/keep-me.wav");
    writeSine (keep, 48000.0, 10.0, 440.0);
    // Makes the sidecar name that file as its result. Downloads are removed once they are in the
    // project, but this file must survive, with the clip playing from a copy.
    standin.addFault (jsonObject ({ { "on", "/release_task" }, { "do", "result_file" }, { "text", keep.getFullPathName() } }));

    workflows->submitAceStepGeneration ({});
    auto* target = trackNamed ("AI Gen");
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (waitForClips (*target, 1));
    EXPECT_TRUE (keep.existsAsFile());
    EXPECT_TRUE (liesInAiGeneratedFolder (*target->getClips().getFirst()));
}

TEST_F (AudioWorkflowsTest, ResultsArrivingAfterTheWorkflowsAreGoneChangeNothing)
{
    ASSERT_TRUE (standin.isRunning());
    workflows->submitAceStepGeneration ({});
    auto* target = trackNamed ("AI Gen");
    ASSERT_NE (target, nullptr);
    // Destroyed while the job is still running. The bridge lives on and finishes it, so its
    // callbacks must notice that the workflows are gone; the track belongs to the engine and can
    // still be examined.
    workflows.reset();
    ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
    pump (300);
    EXPECT_EQ (target->getClips().size(), 0);
}

TEST_F (AudioWorkflowsTest, ProgressForAVanishedTrackOnlyRepaints)
{
    int repaints = 0;
    // A second set of workflows on the same engine and bridge, with just the two callbacks that
    // matter here: one counts repaints, the other fails the test if it is called.
    AceStepAudioWorkflows::Host host;
    host.repaintTimeline = [&] { ++repaints; };
    host.showTrackProgress = [&] (DawEngine::EditItemID, float, const juce::String&) { ADD_FAILURE() << "no track to show"; };
    AceStepAudioWorkflows local (*daw, *bridge, host);
    // An id that belongs to no track still repaints once. The empty id after it is dropped
    // altogether, so the count stays at 1.
    local.setTrackGenerationProgress (DawEngine::EditItemID::fromRawID (987654), 0.5f, "Synthesizing 50%");
    EXPECT_EQ (repaints, 1);
    local.setTrackGenerationProgress ({}, 0.5f, "ignored");
    EXPECT_EQ (repaints, 1);
}

//==============================================================================
// Dialogs, driven through their show functions

TEST_F (AudioWorkflowsTest, GenerateDialogReadsItsControlsAndIsRememberedOnlyOnConfirm)
{
    // A remembered context, set to show that the dialog does not open on what was stored.
    workflows->generateAudioParams.contextSource = 2;
    workflows->showGenerateAudioDialog (nullptr, nullptr);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialogTitle, "ACE-Step - Generate Audio");
    auto* content = dynamic_cast<GenerateAudioDialogContent*> (dialog.get());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 560);
    EXPECT_EQ (content->getHeight(), 520);
    EXPECT_EQ (content->contextBox.getSelectedId(), 3) << "the context always opens on None";

    // Auto checkpoint: a repaint task recommends the quality sampler, a text task the turbo one.
    content->taskModeBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (content->stepsEditor.getText(), "50");
    EXPECT_EQ (content->cfgEditor.getText(), "7.00");
    EXPECT_EQ (content->shiftEditor.getText(), "3.00");
    content->taskModeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (content->stepsEditor.getText(), "8");
    EXPECT_EQ (content->cfgEditor.getText(), "1.00");

    // triggerClick posts the click as a message, so the loop has to run before its effect can be
    // checked. The open section adds 118 to the height, from 520 to 638.
    content->advancedButton.triggerClick();
    pump (50);
    EXPECT_EQ (content->getHeight(), 638);
    EXPECT_TRUE (content->stepsEditor.isVisible());

    // Cancel stores nothing.
    content->promptEditor.setText ("changed");
    content->cancelButton.triggerClick();
    pump (50);
    EXPECT_EQ (workflows->generateAudioParams.prompt, GenerateAudioParams().prompt);

    // A confirmed dialog with the section open, a quality model, CFG 1 and silly texts.
    int submitted = tracks().size();
    workflows->showGenerateAudioDialog (nullptr, nullptr);
    content = dynamic_cast<GenerateAudioDialogContent*> (dialog.get());
    ASSERT_NE (content, nullptr);
    content->advancedButton.setToggleState (true, juce::sendNotificationSync);
    content->advancedButton.onClick();
    // Id 3 is the xl-sft model. A quality model does not keep a CFG of 1, so 7 is stored, and 500
    // steps are cut to 200.
    content->checkpointBox.setSelectedId (3, juce::sendNotificationSync);
    content->cfgEditor.setText ("1");
    content->stepsEditor.setText ("500");
    // Blank text stands for a seed of -1.
    content->seedEditor.setText ("  ");
    content->timestepsEditor.setText ("  0.5, 0.2  ");
    content->takeLoraFile (temp.path()); // a folder is ignored
    content->generateButton.triggerClick();
    pump (50);

    const auto& stored = workflows->generateAudioParams;
    EXPECT_EQ (stored.checkpoint, "acestep-v15-xl-sft");
    EXPECT_FALSE (stored.autoCheckpoint);
    EXPECT_DOUBLE_EQ (stored.cfg, 7.0);
    EXPECT_EQ (stored.steps, 200);
    EXPECT_EQ (stored.seed, -1);
    EXPECT_EQ (stored.customTimesteps, "0.5, 0.2");
    EXPECT_TRUE (stored.loraPath.isEmpty());
    EXPECT_TRUE (stored.advanced);
    EXPECT_EQ (tracks().size(), submitted + 1) << "the confirm submits the job";
    ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
    pump (100);
}

TEST (GenerateDialogContent, ClosedSectionStoresTheModelsRecommendedSampler)
{
    // Needs no sidecar: the content gets a callback that catches the parameters.
    DawEngine engine;
    struct Case
    {
        int checkpointId;
        int taskId;
        int steps;
        double cfg;
        const char* seedText;
        int64_t seed;
    };
    // The task changes the sampler only under the automatic model, id 1: repaint gives 50 steps
    // and text 8, while ids 3 and 2 keep their own values. Seeds are read from the leading digits,
    // so "42abc" is 42 and "abc" is 0, but an empty text gives -1.
    const Case cases[] = {
        { 3, 1, 50, 7.0, "42abc", 42 },
        { 2, 4, 8, 1.0, "abc", 0 },
        { 1, 4, 50, 7.0, "-17", -17 },
        { 1, 1, 8, 1.0, "", -1 },
    };
    for (const auto& c : cases)
    {
        GenerateAudioParams result;
        GenerateAudioDialogContent content (engine, {}, nullptr, [&] (const GenerateAudioParams& p) { result = p; });
        content.checkpointBox.setSelectedId (c.checkpointId, juce::sendNotificationSync);
        content.taskModeBox.setSelectedId (c.taskId, juce::sendNotificationSync);
        // Typed while the advanced section is closed, so the recommended steps must be stored
        // instead of 123.
        content.stepsEditor.setText ("123");
        content.seedEditor.setText (c.seedText);
        content.confirm();
        EXPECT_EQ (result.steps, c.steps) << c.checkpointId << "/" << c.taskId;
        EXPECT_DOUBLE_EQ (result.cfg, c.cfg);
        EXPECT_EQ (result.seed, c.seed);
        EXPECT_EQ (result.taskMode, c.taskId - 1);
    }
}

TEST_F (AudioWorkflowsTest, CoverDialogOpensOnAutoAndFindsItsClipAgainOnConfirm)
{
    ASSERT_TRUE (standin.isRunning());
    // Shorter than the smallest length the dialog shows, so 0.05 s appears as 0.10 s in the label.
    auto* clip = sineClip ("Bass", 0.0, 0.05, "Tiny");
    // The stored model is not shown again, since the dialog opens on auto (id 1), but the stored
    // VAE is.
    workflows->coverAudioParams.checkpoint = "acestep-v15-base";
    workflows->coverAudioParams.vae = "official";
    workflows->showCoverAudioDialog (clip->getTrack(), clip);
    auto* content = dynamic_cast<CoverAudioDialogContent*> (dialog.get());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (dialogTitle, "ACE-Step - Cover Audio");
    EXPECT_EQ (content->getWidth(), 560);
    EXPECT_EQ (content->getHeight(), 468);
    EXPECT_EQ (content->sourceLabel.getText(), "Source Clip: Tiny (0.10 s)");
    EXPECT_EQ (content->checkpointBox.getSelectedId(), 1);
    EXPECT_EQ (content->vaeBox.getSelectedId(), 2);

    // The clip goes away while the dialog is open: the values are remembered, nothing starts.
    content->checkpointBox.setSelectedId (4, juce::sendNotificationSync);
    const auto trackCount = tracks().size();
    // From here on the clip pointer is dead. The confirm has to look the clip up again, find
    // nothing and start no job, yet still store the xl-turbo model with its 8 steps and CFG of 1.
    ASSERT_TRUE (daw->deleteClip (*clip));
    content->coverButton.triggerClick();
    pump (50);
    EXPECT_EQ (workflows->coverAudioParams.checkpoint, "acestep-v15-xl-turbo");
    EXPECT_EQ (workflows->coverAudioParams.steps, 8);
    EXPECT_DOUBLE_EQ (workflows->coverAudioParams.cfg, 1.0);
    EXPECT_EQ (tracks().size(), trackCount);
    EXPECT_FALSE (bridge->isBusy());
}

TEST_F (AudioWorkflowsTest, LegoDialogOpensOnTheClipsChannelAndClampsItsFields)
{
    ASSERT_TRUE (standin.isRunning());
    auto* clip = sineClip ("Pad", 1.0, 3.0);
    daw->addSubmixGroup ("Band", nullptr);
    // In capitals on purpose: the stem is found whatever the case, and the confirm stores it as
    // "bass".
    workflows->legoAudioParams.stemName = "BASS";
    workflows->showLegoAudioDialog (clip->getTrack(), clip);
    auto* content = dynamic_cast<LegoAudioDialogContent*> (dialog.get());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (dialogTitle, "ACE-Step 1.5 - Lego Layer Stem");
    EXPECT_EQ (content->getWidth(), 590);
    EXPECT_EQ (content->getHeight(), 546);
    EXPECT_EQ (content->stemBox.getText(), "Bass (bass)");
    // The channel of the clip's own track is preselected, although the group is in the list as
    // well.
    EXPECT_EQ (content->sourceBox.getText(), "Channel: Pad");
    EXPECT_EQ (content->sourceBox.getItemText (1), "Submix Group: Band");
    // The clip starts at 1 s and lasts 3 s, hence 1.00 to 4.00; the second entry is the fixture's
    // selection.
    EXPECT_EQ (content->targetBox.getItemText (0), "Selected Audio Clip: 'Source' (1.00s - 4.00s, 3.00 s)");
    EXPECT_EQ (content->targetBox.getItemText (1), "Timeline Range Selection (30.00s - 40.00s, 10.00 s)");

    // Both values are out of range: 5 steps are raised to 10, and a CFG of 20 is lowered to 15.
    content->stepsEditor.setText ("5");
    content->cfgEditor.setText ("20");
    content->seedEditor.setText ("7");
    content->runButton.triggerClick();
    pump (50);
    const auto& stored = workflows->legoAudioParams;
    EXPECT_EQ (stored.stemName, "bass");
    EXPECT_EQ (stored.steps, 10);
    EXPECT_DOUBLE_EQ (stored.cfg, 15.0);
    EXPECT_EQ (stored.sourceKind, 2);
    EXPECT_EQ (stored.sourceName, "Channel: Pad");
    ASSERT_TRUE (runUntil ([&] { return ! bridge->isBusy(); }, 30000));
    const auto body = lastBody();
    EXPECT_EQ (body["track_name"].toString(), "bass");
    EXPECT_EQ ((juce::int64) body["seed"], 7);
    pump (100);
}

// The real dialog window: title, size, and a picture of the content to look at.
TEST_F (AudioWorkflowsTest, GenerateDialogOpensAsAModalWindow)
{
    // A real window needs a display, so the test is skipped on a machine without one.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    sineClip ("Drums", 0.0, 1.0);
    AceStepAudioWorkflows::Host host;
    // launchDialog is left as it is, so this object opens a real window where the fixture's
    // workflows hand over the content.
    AceStepAudioWorkflows real (*daw, *bridge, host);
    real.showGenerateAudioDialog (nullptr, nullptr);
    auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "ACE-Step - Generate Audio");
    auto* content = dynamic_cast<GenerateAudioDialogContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_NEAR (content->getWidth(), 560, 2) << "the window may add its border";

    // The picture is written only when the variable names a folder, with the advanced section
    // opened first so that its fields are in it.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        content->advancedButton.triggerClick();
        pump (50);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (content->createComponentSnapshot (content->getLocalBounds()), png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (folder).getChildFile ("generate-audio-dialog.png"), png.getData(), png.getDataSize()).wasOk());
    }

    content->cancelButton.triggerClick();
    // The window must be gone before "real" is destroyed at the end of the test, and a modal
    // window left open would get in the way of the tests that follow.
    ASSERT_TRUE (runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 3000));
    pump (50);
}
} // namespace
} // namespace tolvan::test
