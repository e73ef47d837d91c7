#include "ai/AceStepBridge.h"
#include "ai/NativeNodeGraph.h"
#include "ai/ResultFileResolver.h"
#include "base/ActivityLog.h"
#include "platform/Platform.h"
#include "platform/SidecarSecret.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <optional>

namespace
{
using tolvan::test::jsonObject;
using tolvan::test::StandinSidecar;

juce::var array (std::initializer_list<juce::var> items)
{
    return juce::Array<juce::var> (items);
}

juce::String recordedHeader (const juce::var& recorded, const juce::String& name)
{
    if (auto* headers = recorded["headers"].getArray())
        for (const auto& h : *headers)
            if (h[0].toString().equalsIgnoreCase (name))
                return h[1].toString();
    return {};
}

// lstat does not follow a symbolic link, so a link would report its own mode and not its target's.
// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. A
// failed call gives 0, which cannot pass for 0600 or 0700.
mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Runs one audio or graph job on a bridge and keeps what reached the message thread. The private folder
// (the sidecar's secret, hand-off copies) is the test's own.
class BridgeTest : public tolvan::test::IsolatedHomeTest
{
protected:
    // The log is a singleton shared by the whole process. Without clearing it, logHas could find a
    // line that an earlier test wrote.
    BridgeTest() { ActivityLog::getInstance().clear(); }

    // A job still running when a test ends posts its result on the way out: take it while the
    // vectors it lands in still exist.
    ~BridgeTest() override
    {
        bridge.reset();
        pump (200);
    }

    // The Orvex preset as the node-graph editor sends it: a graph the sidecar accepts and runs.
    static juce::var orvexGraph()
    {
        NativeNodeGraph graph;
        graph.buildOrvexGeneratePreset();
        NativeNodeGraph::PlaceholderValues values;
        values.prompt = "bass line";
        return graph.toApiPrompt (values);
    }

    void start (const juce::StringArray& standinArguments = {}, const juce::File& workingFolder = {})
    {
        standin = std::make_unique<StandinSidecar> (standinArguments, workingFolder);
        ASSERT_TRUE (standin->isRunning());
        makeBridge (standin->baseUrl(), token);
    }

    // Also called by tests that need a second bridge with another address or bearer; the
    // assignment destroys the previous one. Each bridge gets the same download folder, below the
    // test's temporary one.
    void makeBridge (const juce::String& address, const juce::String& bearer)
    {
        bridge = std::make_unique<acestep::AceStepBridge> (address, bearer);
        downloads = temp.file ("downloads");
        bridge->setOutputFolder (downloads);
    }

    // Sets just the fields the tests rely on. Id 7 is what they look for in results and progress,
    // and the seed stays unset so that the bridge has to settle one.
    static acestep::GenerationRequest shortRequest (double seconds = 1.0)
    {
        acestep::GenerationRequest request;
        request.prompt = "drums and bass";
        request.audioDuration = seconds;
        request.requestId = 7;
        return request;
    }

    // Returns at once. The callbacks capture the fixture and append in order of arrival, so a job
    // may add its result long after this call, when other results are already there.
    void submit (const acestep::GenerationRequest& request)
    {
        bridge->submitJobAsync (
            request, [this] (int id, float p, const juce::String& text) { progress.push_back ({ id, p, text }); },
            [this] (const acestep::GenerationResult& r) { results.push_back (r); });
    }

    // Submits and waits for one more result than there was before, so results of earlier jobs in
    // the same test do not end the wait: with three in the vector it waits for the fourth. On a
    // timeout the test is marked failed and a default result is returned, so the caller can go on
    // without reading an empty vector.
    acestep::GenerationResult run (const acestep::GenerationRequest& request, int timeoutMs = 20000)
    {
        const auto before = results.size();
        submit (request);
        EXPECT_TRUE (runUntil ([&] { return results.size() > before; }, timeoutMs));
        return results.size() > before ? results.back() : acestep::GenerationResult {};
    }

    // Graph progress comes without a request id, so 0 is stored in its place.
    void submitGraph (const juce::var& prompt, const juce::String& engine)
    {
        bridge->executeGraphAsync (
            prompt, engine, [this] (const acestep::GraphExecutionResult& r) { graphResults.push_back (r); },
            [this] (float p, const juce::String& stage) { graphProgress.push_back ({ 0, p, stage }); });
    }

    // Looks for the text anywhere in an entry, so callers can pass a part of a line, and searches
    // what was logged since the fixture was built.
    static bool logHas (const juce::String& text)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.message.contains (text))
                return true;
        return false;
    }

    struct Progress
    {
        int id;
        float value;
        juce::String text;
    };

    // No test assigns this, so start() hands the bridge an empty bearer. A test that wants a
    // certain token calls makeBridge itself.
    juce::String token;
    std::unique_ptr<StandinSidecar> standin;
    std::unique_ptr<acestep::AceStepBridge> bridge;
    juce::File downloads;
    // These vectors are declared after the bridge and so would be destroyed before it, while its
    // callbacks may still append to them. That is why the fixture's destructor resets the bridge
    // by hand.
    std::vector<Progress> progress, graphProgress;
    std::vector<acestep::GenerationResult> results;
    std::vector<acestep::GraphExecutionResult> graphResults;
};

struct AudioInfo
{
    double sampleRate = 0;
    juce::int64 frames = 0;
    int channels = 0;
};

// Opens the audio with JUCE's basic formats and reads the properties from the reader. Gives
// nullopt if none of those formats accepts the content, so a value also shows that the file really
// is audio.
std::optional<AudioInfo> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    return AudioInfo { reader->sampleRate, reader->lengthInSamples, (int) reader->numChannels };
}

TEST_F (BridgeTest, TextToMusicBringsBackA48kWavOfTheAskedLength)
{
    start();
    const auto result = run (shortRequest (2.5));
    ASSERT_TRUE (result.success) << result.message;
    EXPECT_EQ (result.requestId, 7);
    EXPECT_TRUE (result.taskId.startsWith ("ts-"));
    EXPECT_TRUE (result.audioFile.isAChildOf (downloads));
    EXPECT_EQ (result.audioFile.getFileName(), "acestep_" + result.taskId + ".wav");
    EXPECT_TRUE (result.removableAfterImport); // our own download
    const auto info = readAudio (result.audioFile);
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->sampleRate, 48000.0);
    // 2.5 s at 48000 frames a second. A frame holds one sample for each channel, so stereo does
    // not double the number.
    EXPECT_EQ (info->frames, 120000);
    EXPECT_EQ (info->channels, 2);
    // The request named no seed. The one the bridge settled on is reported and also written into
    // the returned request, so that the request describes the run that really took place.
    EXPECT_GE (result.seedUsed, 0);
    EXPECT_EQ (result.request.seed, result.seedUsed);

    // Progress: staging, rising synthesis steps, done; all before the result and with the job's id.
    ASSERT_GE (progress.size(), 3u);
    EXPECT_EQ (progress.front().text, "Staging (acestep-v15-xl-turbo)...");
    EXPECT_FLOAT_EQ (progress[1].value, 0.25f);
    EXPECT_EQ (progress[1].text, "Synthesizing (8-step DiT)...");
    EXPECT_EQ (progress.back().text, "Done");
    EXPECT_FLOAT_EQ (progress.back().value, 1.0f);
    for (const auto& p : progress)
        EXPECT_EQ (p.id, 7);
    // By the time the result has been handled the bridge must be free for the next job.
    EXPECT_FALSE (bridge->isBusy());
}

TEST_F (BridgeTest, SendsTheSettledBodyAndTheSidecarsSecretOnEveryRequestButNeverToTheLog)
{
    start();
    auto request = shortRequest();
    // The values below are untidy on purpose, to show what the bridge settles before sending: bpm
    // 127.5 goes out as the whole number 128, " 6 / 8" as its first figure "6", and the VAE name
    // trimmed and in lower case. With lmOff false the body must ask for thinking and name a
    // language model.
    request.seed = 4242;
    request.bpm = 127.5;
    request.timeSignature = " 6 / 8";
    request.lmOff = false;
    request.vaeCheckpoint = "  BrannicVAE ";
    const auto result = run (request);
    ASSERT_TRUE (result.success) << result.message;

    const auto released = standin->requestsTo ("/release_task");
    ASSERT_EQ (released.size(), 1);
    const auto body = released[0]["body"];
    // A DynamicObject keeps its properties in order, so joining the names checks the set of keys
    // and their sequence at once. A key that is added, dropped or moved fails the comparison.
    juce::StringArray keys;
    for (const auto& p : body.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "task_type,prompt,lyrics,bpm,key_scale,time_signature,audio_duration,inference_steps,guidance_scale,"
               "infer_method,shift,use_adg,cfg_interval_start,cfg_interval_end,audio_format,use_random_seed,seed,model,"
               "model_checkpoint,vae_checkpoint,text_encoder_model,thinking,use_cot_metas,use_cot_caption,"
               "use_cot_language,use_format,lm_model_path,offload_to_cpu");
    EXPECT_EQ (body["task_type"].toString(), "text2music");
    // The type is checked before the value, because the cast in the next check would also turn a
    // floating-point 128.0 into 128.
    EXPECT_TRUE (body["bpm"].isInt() || body["bpm"].isInt64());
    EXPECT_EQ ((int) body["bpm"], 128);
    EXPECT_EQ (body["time_signature"].toString(), "6");
    EXPECT_EQ ((juce::int64) body["seed"], 4242);
    EXPECT_EQ (body["vae_checkpoint"].toString(), "brannicvae");
    EXPECT_TRUE ((bool) body["thinking"]);
    EXPECT_EQ (body["lm_model_path"].toString(), "acestep-5Hz-lm-4B");
    EXPECT_DOUBLE_EQ ((double) body["audio_duration"], 1.0);

    const auto headerValue = [] (const juce::var& recorded, const juce::String& name)
    {
        if (auto* headers = recorded["headers"].getArray())
            for (const auto& h : *headers)
                if (h[0].toString().equalsIgnoreCase (name))
                    return h[1].toString();
        return juce::String();
    };
    EXPECT_EQ (headerValue (released[0], "Content-Type"), "application/json");
    EXPECT_TRUE (headerValue (released[0], "Authorization").startsWith ("Bearer sha256:"));

    const auto queries = standin->requestsTo ("/query_result");
    ASSERT_GE (queries.size(), 1);
    // Comparing the whole body as one line of JSON also shows that it has no other key. The task
    // id goes in a list, even though there is just one.
    EXPECT_EQ (juce::JSON::toString (queries[0]["body"], true), "{\"task_id_list\": [\"" + result.taskId + "\"]}");
    EXPECT_TRUE (headerValue (queries[0], "Authorization").startsWith ("Bearer "));

    // GETs carry it too: the stand-in answers (and records) only requests with the run's secret.
    EXPECT_TRUE (bridge->checkHealth());
    EXPECT_TRUE (bridge->fetchMemoryTelemetry().valid);
    // The POST's header serves as the reference for the GETs: the same value on each path means
    // the same token was sent. The first two paths were requested by the calls just above, the
    // third when the result was downloaded.
    const auto authorization = headerValue (released[0], "Authorization");
    for (const auto& path : { juce::String ("/health"), juce::String ("/memory_status"), "/files/" + result.taskId + ".wav" })
    {
        const auto recorded = standin->requestsTo (path);
        ASSERT_FALSE (recorded.isEmpty()) << path;
        EXPECT_EQ (headerValue (recorded.getLast(), "Authorization"), authorization) << path;
    }
    // Searching for an empty secret would prove nothing, so that case is ruled out before the
    // entries are searched.
    ASSERT_TRUE (standin->getSecret().isNotEmpty());
    for (const auto& e : ActivityLog::getInstance().getEntries())
        EXPECT_FALSE (e.message.contains (standin->getSecret())) << e.message;
    // The log line mixes both stages: bpm appears as sent, 128, while the VAE name keeps the
    // spaces and capitals of the request. The seed stands after the bracket.
    EXPECT_TRUE (logHas ("POST /release_task [text2music | model=acestep-v15-xl-turbo | vae=  BrannicVAE  | bpm=128 | "
                         "LM=ON | ode steps=8 cfg=1.0 shift=3.00] seed=4242"));
}

struct FailureCase
{
    const char* name;
    juce::var fault; // on the stand-in; void: the bridge talks to a closed port
    juce::String expected;
    // Last progress text of the job: "Failed" when the sidecar reports that the task itself
    // failed, "Error" in the other rows.
    juce::String progressText;
};

TEST_F (BridgeTest, FailuresEndWithTheProtocolTexts)
{
    start();
    // The rows follow the search for a reason. A JSON detail is quoted; without one the raw body
    // is shown, even for a 200 that lacks a task id. For a failed task the error text is trimmed,
    // and if error and progress text are both empty the result text is used, cut to 240
    // characters: 300 go in and 240 come out. A success with an empty result list is an error as
    // well.
    const FailureCase cases[] = {
        { "422 with a detail",
          jsonObject ({ { "on", "/release_task" }, { "do", "reply" }, { "status", 422 }, { "json", jsonObject ({ { "detail", "audio_duration: too long" } }) } }),
          "Sidecar rejected /release_task (HTTP 422): audio_duration: too long", "Error" },
        { "200 without a task id",
          jsonObject ({ { "on", "/release_task" }, { "do", "reply" }, { "status", 200 }, { "raw", "{\"data\": {}}" } }),
          "Sidecar rejected /release_task (HTTP 200): {\"data\": {}}", "Error" },
        { "status 2 with a reason",
          jsonObject ({ { "on", "/release_task" }, { "do", "task_fail" }, { "error", "  out of memory " } }),
          "ACE-Step inference failed: out of memory", "Failed" },
        { "status 2 with nothing but a long result",
          jsonObject ({ { "on", "/release_task" }, { "do", "task_fail" }, { "error", "" }, { "progress_text", "" },
                        { "result", juce::String::repeatedString ("x", 300) } }),
          "ACE-Step inference failed: " + juce::String::repeatedString ("x", 240), "Failed" },
        { "succeeded without a file",
          jsonObject ({ { "on", "/release_task" }, { "do", "result_no_file" }, { "result", "[]" } }),
          "Task succeeded without returning an audio file path.", "Error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the previous row's fault, so that it cannot answer this row's request.
        standin->reset();
        standin->addFault (c.fault);
        // Cleared so that back() below belongs to this row. The results need no clearing, because
        // run() compares counts.
        progress.clear();
        const auto result = run (shortRequest());
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.message, c.expected);
        EXPECT_TRUE (result.audioFile == juce::File());
        // The seed is settled before the sidecar answers, so a failed job reports it too.
        EXPECT_GE (result.seedUsed, 0);
        ASSERT_FALSE (progress.empty());
        EXPECT_EQ (progress.back().text, c.progressText);
        EXPECT_TRUE (logHas (c.expected));
    }

    // A sidecar that is not running: the base address in the text, nothing polled.
    const auto closedPort = standin->baseUrl();
    standin->stop();
    makeBridge (closedPort, {});
    const auto result = run (shortRequest());
    EXPECT_EQ (result.message, "Sidecar unreachable at " + closedPort + " (run scripts/start_acestep_sidecar.bat)");
}

TEST_F (BridgeTest, ResultStylesResolveToLocalFilesAndOnlyOwnedOnesMayBeDeleted)
{
    // The working folder plays the program's root: the relative style is found under
    // third_party/ACE-Step-1.5 there, and its outputs folder belongs to the AI runtime.
    const auto root = temp.file ("root");
    const auto runtime = root.getChildFile ("third_party/ACE-Step-1.5");
    ASSERT_TRUE (runtime.getChildFile ("outputs").createDirectory());
    // The working directory belongs to the whole process, so the old one is kept here and set
    // again as the last step of the test.
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    root.setAsCurrentWorkingDirectory();

    start ({ "--acestep-dir", runtime.getFullPathName(), "--output-dir", runtime.getChildFile ("outputs").getFullPathName() });
    for (auto* style : { "url", "absolute", "relative" })
    {
        SCOPED_TRACE (style);
        standin->configure (jsonObject ({ { "result_style", style } }));
        const auto result = run (shortRequest (0.5));
        ASSERT_TRUE (result.success) << result.message;
        const auto info = readAudio (result.audioFile);
        ASSERT_TRUE (info.has_value());
        // 0.5 s at 48000 frames a second.
        EXPECT_EQ (info->frames, 24000);
        // A URL result has to be fetched and so ends up in the download folder. The other two
        // styles are used where they lie, without a second copy. Both places count as the
        // program's own, hence removable in each case.
        const auto expectedFolder = juce::String (style) == "url" ? downloads : runtime.getChildFile ("outputs");
        EXPECT_TRUE (result.audioFile.isAChildOf (expectedFolder));
        EXPECT_TRUE (result.removableAfterImport);
    }
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (BridgeTest, FilesTheSidecarNamesOutsideItsFoldersAreKeptOrRefused)
{
    const auto root = temp.file ("root");
    const auto outputs = root.getChildFile ("third_party/ACE-Step-1.5/outputs");
    ASSERT_TRUE (outputs.createDirectory());
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    root.setAsCurrentWorkingDirectory();
    start();

    // Real audio to point at: one generated result, copied to a "home" file and into the outputs.
    const auto generated = run (shortRequest (0.25));
    ASSERT_TRUE (generated.success);
    const auto userFile = temp.file ("home/music/mine.wav");
    ASSERT_TRUE (userFile.getParentDirectory().createDirectory() && generated.audioFile.copyFileTo (userFile));
    ASSERT_TRUE (generated.audioFile.copyFileTo (outputs.getChildFile ("real.wav")));
    // A real file outside the AI folders. The refused paths below lead to existing audio, so they
    // fail because of where they point and not because nothing is there.
    const auto elsewhere = temp.file ("elsewhere/target.wav");
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory() && generated.audioFile.copyFileTo (elsewhere));
    // The link lies inside outputs but its target does not. Ownership has to be judged by the
    // target: the audio may be used, yet the file must not be offered for deletion.
    ASSERT_TRUE (elsewhere.createSymbolicLink (outputs.getChildFile ("link.wav"), true));

    // Here success says whether the audio may be used, and removable whether the program may
    // delete it after the import. The message is left empty in rows that succeed.
    struct PathCase
    {
        juce::String text;
        bool success;
        bool removable;
        juce::String message;
    };
    // An absolute path is accepted anywhere but not owned. A relative one must stay inside the AI
    // folders: "../elsewhere/target.wav" leaves the root at once, while
    // "outputs/../../../../elsewhere/target.wav" starts inside and climbs from outputs through
    // ACE-Step-1.5, third_party and root to the folder above, where elsewhere lies. A leading "~"
    // is refused too. "outputs/none.wav" is an allowed place with nothing in it, so it gets the
    // other text.
    const PathCase cases[] = {
        { userFile.getFullPathName(), true, false, {} },
        { "outputs/real.wav", true, true, {} },
        { "outputs/link.wav", true, false, {} },
        { "../elsewhere/target.wav", false, false, "Refused result file path outside the AI folders: ../elsewhere/target.wav" },
        { "outputs/../../../../elsewhere/target.wav", false, false,
          "Refused result file path outside the AI folders: outputs/../../../../elsewhere/target.wav" },
        { "~/mine.wav", false, false, "Refused result file path outside the AI folders: ~/mine.wav" },
        { "outputs/none.wav", false, false, "Generated audio file could not be resolved on disk: outputs/none.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        standin->reset();
        standin->addFault (jsonObject ({ { "on", "/release_task" }, { "do", "result_file" }, { "text", c.text } }));
        const auto result = run (shortRequest (0.25));
        EXPECT_EQ (result.success, c.success) << result.message;
        EXPECT_EQ (result.removableAfterImport, c.removable);
        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (result.message, c.message);
        }
    }
    // Neither outside file may be gone after the whole series, whether its row was accepted or
    // refused.
    EXPECT_TRUE (userFile.existsAsFile());
    EXPECT_TRUE (elsewhere.existsAsFile());
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (BridgeTest, AnErrorPageIsNeverSavedAsTheResult)
{
    start();
    standin->addFault (jsonObject ({ { "on", "/release_task" }, { "do", "result_missing" } }));
    const auto result = run (shortRequest (0.25));
    EXPECT_FALSE (result.success);
    EXPECT_TRUE (result.message.startsWith ("Generated audio file could not be resolved on disk: /files/"));
    // Counts folders as well as files at any depth, so a leftover partial download would show up
    // too.
    EXPECT_EQ (downloads.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size(), 0);

    // A 200 that is no audio is refused the same way.
    standin->reset();
    // /health answers normally but not with audio, so the status alone cannot decide; the bridge
    // has to look at what it received.
    standin->addFault (jsonObject ({ { "on", "/release_task" }, { "do", "result_file" }, { "text", "/health" } }));
    EXPECT_FALSE (run (shortRequest (0.25)).success);
    EXPECT_EQ (downloads.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size(), 0);
}

TEST_F (BridgeTest, SourcesOutsideTheTemporaryFolderAreSentAsHandOffCopiesThatAreRemoved)
{
    tolvan::test::ScopedEnvironment environment;
    const auto tempFolder = temp.file ("tmp");
    ASSERT_TRUE (tempFolder.createDirectory());
    // The test's own files may themselves lie below the system's temporary folder. Pointing TMPDIR
    // at "tmp" makes project/Bounces count as outside it and "tmp" as inside.
    environment.set ("TMPDIR", tempFolder.getFullPathName());
    start();

    // A source made by the stand-in itself, kept in the test's own folder.
    const auto made = run (shortRequest (0.5));
    ASSERT_TRUE (made.success);
    const auto source = temp.file ("project/Bounces/context.wav");
    ASSERT_TRUE (source.getParentDirectory().createDirectory() && made.audioFile.copyFileTo (source));
    // Drops the records of the job that made the source, so that the request checked below is the
    // first and only one.
    standin->control ("POST", "/_standin/requests/clear", jsonObject ({}));

    auto request = shortRequest (0.5);
    request.taskType = 2;
    request.srcAudioPath = source;
    // A fixed seed, because the name of the hand-off copy ends with it.
    request.seed = 99;
    const auto result = run (request);
    ASSERT_TRUE (result.success) << result.message;

    const auto released = standin->requestsTo ("/release_task");
    ASSERT_EQ (released.size(), 1);
    const juce::File sent (released[0]["body"]["src_audio_path"].toString());
    EXPECT_EQ (sent.getParentDirectory(), tolvan::platform::getUserPrivateFolder().getChildFile ("tolvan_acestep_handoff"));
    EXPECT_TRUE (sent.getFileName().startsWith ("tolvan_src_"));
    EXPECT_TRUE (sent.getFileName().endsWith ("_99.wav"));
    // The copy is gone by the time the result is handled, while the source it was made from stays.
    EXPECT_FALSE (sent.exists());
    EXPECT_TRUE (source.existsAsFile());
    // The request sets no strength, so this is the value the bridge fills in for a job of this
    // type.
    EXPECT_DOUBLE_EQ ((double) released[0]["body"]["audio_cover_strength"], 0.7);

    // A source already inside the temporary folder goes by its own path and is left alone.
    const auto inTemp = tempFolder.getChildFile ("already.wav");
    ASSERT_TRUE (source.copyFileTo (inTemp));
    request.srcAudioPath = inTemp;
    ASSERT_TRUE (run (request).success);
    EXPECT_EQ (standin->requestsTo ("/release_task").getLast()["body"]["src_audio_path"].toString(), inTemp.getFullPathName());
    EXPECT_TRUE (inTemp.existsAsFile());
}

TEST_F (BridgeTest, ASecondJobIsRefusedWhileOneRuns)
{
    start();
    // Keeps the first job polling, so the bridge is certain to be busy when the next two are
    // submitted.
    standin->addFault (jsonObject ({ { "on", "/release_task" }, { "do", "task_never_finish" } }));
    submit (shortRequest());
    ASSERT_TRUE (bridge->isBusy());

    auto second = shortRequest();
    second.requestId = 8;
    submit (second);
    // Audio and graph jobs share one slot: a running audio job blocks a graph job too.
    submitGraph (jsonObject ({}), "orvex");
    // Both refusals arrive while the first job goes on, so the one audio result at this point
    // belongs to request 8 and not to request 7.
    ASSERT_TRUE (runUntil ([&] { return results.size() == 1 && graphResults.size() == 1; }));
    EXPECT_EQ (results[0].requestId, 8);
    EXPECT_EQ (results[0].message, "Another AI generation is already running.");
    EXPECT_EQ (results[0].request.requestId, 8);
    EXPECT_EQ (graphResults[0].message, "Another AI generation is already running.");
    EXPECT_TRUE (logHas ("Blocked concurrent AI generation: wait for the active operation to complete."));
    EXPECT_TRUE (bridge->isBusy());

    bridge->cancelAllGenerations();
    // The cancelled job still reports back, under its own id, as the second audio result.
    ASSERT_TRUE (runUntil ([&] { return results.size() == 2; }, 3000));
    EXPECT_EQ (results[1].requestId, 7);
    EXPECT_EQ (results[1].message, "Cancelled by user.");
    // The sidecar was told which task to stop.
    ASSERT_TRUE (runUntil ([&] { return standin->requestsTo ("/cancel").size() == 1; }, 3000));
    EXPECT_EQ (standin->requestsTo ("/cancel")[0]["body"]["task_id"].toString(), results[1].taskId);
}

// A job counts until its result has been handled on the message thread, past the moment the bridge
// stops being busy (at once on a cancel); a refused job never counts, and neither does a missing callback
// keep a job counted.
TEST_F (BridgeTest, AJobCountsUntilItsResultHasBeenHandled)
{
    start();
    standin->addFault (jsonObject ({ { "on", "/release_task" }, { "do", "task_never_finish" } }));
    EXPECT_FALSE (bridge->hasResultsToDeliver());

    std::vector<std::pair<int, bool>> seenInCallback; // request id, still counted while handled
    // The second value is read inside the callback, which is why this test passes its own callback
    // instead of using submit().
    const auto submitCounted = [&] (int id)
    {
        auto request = shortRequest();
        request.requestId = id;
        bridge->submitJobAsync (request, {}, [&] (const acestep::GenerationResult& r)
                                { seenInCallback.push_back ({ r.requestId, bridge->hasResultsToDeliver() }); });
    };
    submitCounted (1);
    EXPECT_TRUE (bridge->hasResultsToDeliver());
    submitCounted (2); // refused: the first one runs
    ASSERT_TRUE (runUntil ([&] { return seenInCallback.size() == 1; }));
    EXPECT_EQ (seenInCallback[0], std::make_pair (2, true)); // the first job holds the count
    EXPECT_TRUE (bridge->hasResultsToDeliver());

    bridge->cancelAllGenerations();
    // The two states part here: cancelling frees the bridge at once, while the result has not yet
    // been delivered. Code that waits for results must ask hasResultsToDeliver(), not isBusy().
    EXPECT_FALSE (bridge->isBusy());
    EXPECT_TRUE (bridge->hasResultsToDeliver()) << "the cancelled job's result is still to come";
    ASSERT_TRUE (runUntil ([&] { return seenInCallback.size() == 2; }, 5000));
    // The count is still held while the callback runs and falls after it has returned, so code
    // inside a callback sees its own job counted.
    EXPECT_EQ (seenInCallback[1], std::make_pair (1, true));
    EXPECT_FALSE (bridge->hasResultsToDeliver());

    standin->reset();
    // Neither callback is given. The count must still rise and then fall once the job is done, or
    // a caller waiting for it would wait for ever.
    bridge->submitJobAsync (shortRequest (0.25), {}, {});
    EXPECT_TRUE (bridge->hasResultsToDeliver());
    EXPECT_TRUE (runUntil ([&] { return ! bridge->hasResultsToDeliver(); }, 10000));
}

// Each case leaves the running job stuck where a 30-minute request would otherwise hold the bridge.
struct StuckCase
{
    const char* name;
    juce::var fault;
    // Selects submitGraph over submit, and with it the vector in which the result is expected.
    bool graph;
};

TEST_F (BridgeTest, CancelEndsAStuckJobPromptlyAndTheNextJobRuns)
{
    start();
    const StuckCase cases[] = {
        { "audio job inside /release_task", jsonObject ({ { "on", "/release_task" }, { "do", "hang" } }), false },
        { "audio job polling a task that never ends", jsonObject ({ { "on", "/release_task" }, { "do", "task_never_finish" } }), false },
        { "graph job that never ends", jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_never_finish" } }), true },
        { "graph job whose POST hangs", jsonObject ({ { "on", "/graph/execute" }, { "do", "hang" } }), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        standin->reset();
        standin->addFault (c.fault);
        // Both vectors are emptied, so that their sizes adding up to 1 below means this case's job
        // has reported.
        results.clear();
        graphResults.clear();
        if (c.graph)
            submitGraph (orvexGraph(), "orvex");
        else
            submit (shortRequest());
        pump (700); // the job is under way

        const auto cancelledAt = juce::Time::getMillisecondCounter();
        bridge->cancelAllGenerations();
        // Checked before any message is pumped: the bridge must be free as soon as the cancel
        // returns, not when the worker has let go of its request.
        EXPECT_FALSE (bridge->isBusy());
        ASSERT_TRUE (runUntil ([&] { return results.size() + graphResults.size() == 1; }, 5000));
        const auto cancelMs = juce::Time::getMillisecondCounter() - cancelledAt;
        EXPECT_LT (cancelMs, 4000u);
        // Keeps the measured time in the test report. The row's index, taken from its address in
        // the table, makes the name unique, as in "cancel_ms_graph_2" for the third row.
        RecordProperty (std::string ("cancel_ms_") + (c.graph ? "graph_" : "audio_") + std::to_string (&c - cases), (int) cancelMs);
        EXPECT_EQ (c.graph ? graphResults[0].message : results[0].message, "Cancelled by user.");
        EXPECT_FALSE (c.graph ? graphResults[0].success : results[0].success);

        // The fault has to go first, or the next job could run into it as well. That job then
        // shows that the worker really came free and that the earlier cancel does not carry over
        // to it.
        standin->reset();
        const auto next = run (shortRequest (0.25), 10000);
        EXPECT_TRUE (next.success) << next.message;
    }
}

TEST_F (BridgeTest, CancelDropsAJobNotYetTaken)
{
    start();
    submit (shortRequest());
    // Nothing is pumped between submitting and cancelling, which gives the worker hardly any time
    // to take the job. It must still end with one result that carries its id.
    bridge->cancelAllGenerations();
    EXPECT_FALSE (bridge->isBusy());
    ASSERT_TRUE (runUntil ([&] { return results.size() == 1; }, 5000));
    EXPECT_EQ (results[0].message, "Cancelled by user.");
    EXPECT_EQ (results[0].requestId, 7);
}

TEST_F (BridgeTest, EveryCancelAsksTheSidecarEvenWithNothingRunning)
{
    start();
    // With no job there is no task to name, so each call sends an empty object. Two calls must
    // give two requests and no result, since no job was there to report.
    bridge->cancelAllGenerations();
    bridge->cancelAllGenerations();
    ASSERT_TRUE (runUntil ([&] { return standin->requestsTo ("/cancel").size() == 2; }, 5000));
    for (const auto& request : standin->requestsTo ("/cancel"))
        EXPECT_EQ (juce::JSON::toString (request["body"], true), "{}");
    EXPECT_TRUE (results.empty());

    // An idle bridge is gone at once.
    const auto before = juce::Time::getMillisecondCounter();
    bridge.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u);
}

TEST_F (BridgeTest, DestroyingTheBridgeBreaksOffARequestInsteadOfKillingTheThread)
{
    start();
    standin->addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "hang" } }));
    submitGraph (jsonObject ({}), "sam_audio");
    pump (500);
    const auto before = juce::Time::getMillisecondCounter();
    bridge.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 3000u);
}

TEST_F (BridgeTest, GraphProgressIsClampedAndNeverGoesDown)
{
    start();
    // Both faults are set together: one feeds the four progress values to successive polls, the
    // other holds back the reply to /graph/execute for 2600 ms so that the polls have time to read
    // them.
    standin->configure (jsonObject ({ { "faults", array ({ jsonObject ({ { "on", "/job_progress" }, { "do", "progress" },
                                                                         { "values", array ({ 0.5, 0.3, -1.0, 1.5 }) },
                                                                         { "stage", "Orvex: sampling" } }),
                                                            jsonObject ({ { "on", "/graph/execute" }, { "do", "delay" }, { "ms", 2600 } }) }) } }));
    submitGraph (jsonObject ({}), "ORVEX");
    ASSERT_TRUE (runUntil ([&] { return graphResults.size() == 1; }, 10000));
    // The starting step and one entry for each of the four values.
    ASSERT_GE (graphProgress.size(), 5u);
    // The engine was passed as "ORVEX". The display text uses its own spelling, while the log and
    // the request body keep the caller's.
    EXPECT_EQ (graphProgress[0].text, "Starting Orvex...");
    EXPECT_FLOAT_EQ (graphProgress[0].value, 0.04f);
    // Traced from the values 0.5, 0.3, -1.0 and 1.5: the first is taken as it is, the next two lie
    // below it and so leave it at 0.5, and 1.5 is cut to 0.99.
    const float expected[] = { 0.5f, 0.5f, 0.5f, 0.99f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (graphProgress[i + 1].value, expected[i]) << i;
        EXPECT_EQ (graphProgress[i + 1].text, "Orvex: sampling");
    }
    for (size_t i = 1; i < graphProgress.size(); ++i)
        EXPECT_GE (graphProgress[i].value, graphProgress[i - 1].value);
    // An empty graph: the sidecar's own reason, logged.
    EXPECT_FALSE (graphResults[0].success);
    EXPECT_EQ (graphResults[0].message, "Graph has no output node");
    EXPECT_TRUE (logHas ("POST /graph/execute [engine=ORVEX]"));
    const auto posted = standin->requestsTo ("/graph/execute");
    ASSERT_EQ (posted.size(), 1);
    EXPECT_EQ (posted[0]["body"]["target_engine"].toString(), "ORVEX");
}

TEST_F (BridgeTest, GraphRepliesAreReadWhateverTheStatus)
{
    start();
    struct GraphCase
    {
        juce::var fault;
        bool success;
        juce::String message;
    };
    // The rows go through the order in which a reason is sought: a blank error gives way to the
    // detail, which is trimmed; a detail sent with status 500 is read in the same way; a body that
    // is no JSON gets a text of its own; and "ok" false without any reason ends in the general
    // message.
    const GraphCase cases[] = {
        { jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" }, { "json", jsonObject ({ { "ok", true } }) } }), true, {} },
        { jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_fail" }, { "error", "   " }, { "detail", " engine gone " } }), false, "engine gone" },
        { jsonObject ({ { "on", "/graph/execute" }, { "do", "reply" }, { "status", 500 }, { "json", jsonObject ({ { "detail", "boom" } }) } }), false, "boom" },
        { jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" }, { "raw", "not json" } }), false, "Malformed JSON response from /graph/execute" },
        { jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" }, { "json", jsonObject ({ { "ok", false } }) } }), false, "Graph execution failed." },
    };
    for (const auto& c : cases)
    {
        standin->reset();
        standin->addFault (c.fault);
        graphResults.clear();
        // Called directly and not through submitGraph, because this test needs an empty engine and
        // no progress callback.
        bridge->executeGraphAsync (jsonObject ({}), {}, [this] (const acestep::GraphExecutionResult& r) { graphResults.push_back (r); }, {});
        ASSERT_TRUE (runUntil ([&] { return graphResults.size() == 1; }));
        EXPECT_EQ (graphResults[0].success, c.success);
        EXPECT_EQ (graphResults[0].message, c.message);
    }
    // Without a progress callback nothing polls; without a target the body has no "target_engine".
    EXPECT_EQ (standin->requestsTo ("/job_progress").size(), 0);
    EXPECT_FALSE (standin->requestsTo ("/graph/execute").getLast()["body"].hasProperty ("target_engine"));
    EXPECT_TRUE (logHas ("POST /graph/execute [engine=auto]"));
}

TEST_F (BridgeTest, MemoryReportAndHealthFollowTheSidecar)
{
    start ({ "--vram-total-gb", "8" });
    const auto report = bridge->fetchMemoryTelemetry();
    EXPECT_TRUE (report.valid);
    EXPECT_EQ (report.gpuName, "Stand-in GPU");
    EXPECT_DOUBLE_EQ (report.vramTotalGb, 8.0);
    EXPECT_EQ (report.activeEngine, "idle");

    // The optional tells "no answer yet" from an answer that is not valid, which the last check of
    // this test depends on.
    std::optional<acestep::MemoryTelemetry> asyncReport;
    bridge->fetchMemoryTelemetryAsync ([&] (const acestep::MemoryTelemetry& t) { asyncReport = t; });
    ASSERT_TRUE (runUntil ([&] { return asyncReport.has_value(); }));
    EXPECT_TRUE (asyncReport->valid);

    // An empty object is still an answer: the report is valid and the missing fields take the
    // defaults checked below. Compare the stopped sidecar at the end, whose report is not valid.
    standin->addFault (jsonObject ({ { "on", "/memory_status" }, { "do", "reply" }, { "raw", "{}" } }));
    const auto fallback = bridge->fetchMemoryTelemetry();
    EXPECT_TRUE (fallback.valid);
    EXPECT_EQ (fallback.gpuName, "GPU");
    EXPECT_EQ (fallback.activeCheckpoint, "acestep-v15-xl-turbo");
    EXPECT_EQ (fallback.offloadPolicy, "stage-by-stage-cpu-ram");

    EXPECT_TRUE (bridge->checkHealth());
    standin->addFault (jsonObject ({ { "on", "/health" }, { "do", "reply" }, { "status", 500 }, { "raw", "error" } }));
    EXPECT_FALSE (bridge->checkHealth());
    // A reply with an empty body does not count as healthy either, so checkHealth() looks at more
    // than the status.
    standin->addFault (jsonObject ({ { "on", "/health" }, { "do", "reply" }, { "raw", "" } }));
    EXPECT_FALSE (bridge->checkHealth());

    standin->stop();
    EXPECT_FALSE (bridge->checkHealth());
    EXPECT_FALSE (bridge->fetchMemoryTelemetry().valid);
    // Emptied so that the earlier report cannot end the wait. The callback has to come even when
    // the sidecar is gone, or a caller would wait for it in vain.
    asyncReport.reset();
    bridge->fetchMemoryTelemetryAsync ([&] (const acestep::MemoryTelemetry& t) { asyncReport = t; });
    ASSERT_TRUE (runUntil ([&] { return asyncReport.has_value(); }));
    EXPECT_FALSE (asyncReport->valid);
}

TEST_F (BridgeTest, WithoutTheSecretTheSidecarServesNothing)
{
    start();
    // A bearer given explicitly is used instead of the secret the bridge would find by itself, so
    // altering one character is enough to be turned away.
    makeBridge (standin->baseUrl(), "0" + standin->getSecret().substring (1));
    const auto result = run (shortRequest (0.25));
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.message, "Sidecar rejected /release_task (HTTP 401): Not authenticated");
    EXPECT_FALSE (bridge->checkHealth());
    EXPECT_FALSE (bridge->fetchMemoryTelemetry().valid);
    EXPECT_EQ (standin->control ("GET", "/_standin/tasks")["tasks"].size(), 0);
}

TEST_F (BridgeTest, ASidecarThatIgnoresTokensServesABridgeThatHasNone)
{
    start();
    standin->configure (jsonObject ({ { "require_secret", false } }));
    // The bridge was already built by start() when the secret's file goes. That its requests carry
    // no header shows that the secret is looked up when a request is made, not when the bridge is
    // built.
    ASSERT_TRUE (tolvan::platform::sidecarSecretFile (standin->getPort()).deleteFile());

    const auto result = run (shortRequest (0.25));
    ASSERT_TRUE (result.success) << result.message;
    EXPECT_TRUE (bridge->checkHealth());
    EXPECT_TRUE (bridge->fetchMemoryTelemetry().valid);
    for (auto* path : { "/release_task", "/health", "/memory_status" })
        for (const auto& r : standin->requestsTo (path))
            EXPECT_TRUE (recordedHeader (r, "Authorization").isEmpty()) << path;
}

TEST_F (BridgeTest, ResultDownloadsFollowAtMostFiveRedirectsAndOnlyWithinTheSidecar)
{
    start();
    // Another server of the machine, which would record whatever reached it.
    StandinSidecar elsewhere;
    ASSERT_TRUE (elsewhere.isRunning());
    // With the check off, it would also answer and record a request that carries no token or the
    // wrong one, so an empty record really means that nothing arrived.
    elsewhere.configure (jsonObject ({ { "require_secret", false } }));
    const auto made = run (shortRequest (0.25));
    ASSERT_TRUE (made.success) << made.message;
    // A result that exists on the sidecar, so that a chain which is followed to its end finds real
    // audio.
    const auto resultPath = "/files/" + made.taskId + ".wav";

    struct RedirectCase
    {
        const char* name;
        int hops;
        juce::String lastLocation;
        bool success;
    };
    // Five redirects are allowed and the sixth is not. A full address counts as the sidecar's own
    // if it is its base address; the same machine on another port is a different server.
    const RedirectCase cases[] = {
        { "five hops within the sidecar", 5, resultPath, true },
        { "six hops", 6, resultPath, false },
        { "the sidecar's own full address", 1, standin->baseUrl() + resultPath, true },
        { "another port of the machine", 1, elsewhere.baseUrl() + resultPath, false },
        { "another server by name", 1, "http://example.invalid" + resultPath, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Builds the chain: the result names /files/hop1, and each hop answers 302 to the next,
        // the last one to lastLocation. With one hop, hop1 leads straight there; with six, hop6 is
        // the redirect too many.
        juce::Array<juce::var> faults { jsonObject ({ { "on", "/release_task" }, { "do", "result_file" }, { "text", "/files/hop1" } }) };
        for (int hop = 1; hop <= c.hops; ++hop)
        {
            const auto location = hop == c.hops ? c.lastLocation : "/files/hop" + juce::String (hop + 1);
            faults.add (jsonObject ({ { "on", "/files/hop" + juce::String (hop) }, { "do", "reply" }, { "status", 302 },
                                      { "raw", "" }, { "headers", array ({ array ({ "Location", location }) }) } }));
        }
        standin->configure (jsonObject ({ { "faults", faults } }));
        const auto result = run (shortRequest (0.25));
        EXPECT_EQ (result.success, c.success) << result.message;
    }
    EXPECT_TRUE (elsewhere.requestsTo (resultPath).isEmpty()) << "a redirect led the download (and the token) elsewhere";
}

TEST_F (BridgeTest, ADownloadAboveTheLimitIsRefusedAndLeavesNoFile)
{
    start();
    const auto made = run (shortRequest (1.0));
    ASSERT_TRUE (made.success) << made.message;
    const auto size = made.audioFile.getSize();

    // The resolver is used without the bridge here, so that the limit can be set to the byte. It
    // therefore needs the address, token and folder set by hand.
    acestep::ResultFileResolver resolver;
    resolver.baseUrl = standin->baseUrl();
    resolver.bearerToken = standin->getSecret();
    resolver.downloadFolder = temp.file ("limited");
    const auto path = "/files/" + made.taskId + ".wav";

    // One byte less than the result needs. Together with the second call, where the limit equals
    // the size, this pins the limit as inclusive.
    resolver.maxDownloadBytes = size - 1;
    EXPECT_EQ (resolver.resolve (path, "over").file, juce::File());
    EXPECT_EQ (resolver.downloadFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no partial file is left";
    EXPECT_TRUE (logHas ("Refused the result download from " + standin->baseUrl() + path));

    resolver.maxDownloadBytes = size;
    const auto fetched = resolver.resolve (path, "fits").file;
    ASSERT_TRUE (fetched.existsAsFile());
    EXPECT_EQ (fetched.getSize(), size);
    // The download may be read and written by its owner and by nobody else.
    EXPECT_EQ (modeOf (fetched), 0600u);
}

TEST_F (BridgeTest, HandOffCopiesAreTheUsersAloneWhileTheJobRuns)
{
    start();
    const auto source = temp.file ("project/Bounces/context.wav");
    const auto made = run (shortRequest (0.5));
    ASSERT_TRUE (made.success && source.getParentDirectory().createDirectory() && made.audioFile.copyFileTo (source));
    // Added after the first job, which has to finish in order to provide the source. The second
    // job then stays open while its copy is examined.
    standin->addFault (jsonObject ({ { "on", "/release_task" }, { "do", "task_never_finish" } }));

    auto request = shortRequest (0.5);
    request.taskType = 2;
    request.srcAudioPath = source;
    const auto before = results.size();
    submit (request);
    // The first request made the source, the second is the job under test. Once it has been
    // recorded, its body names the copy, which must exist for as long as the sidecar may read it.
    ASSERT_TRUE (runUntil ([&] { return standin->requestsTo ("/release_task").size() == 2; }, 20000));
    const juce::File sent (standin->requestsTo ("/release_task").getLast()["body"]["src_audio_path"].toString());
    ASSERT_TRUE (sent.existsAsFile());
    // Both modes matter: 0600 keeps other users from reading the copy, and 0700 on its folder
    // keeps them from listing or entering it.
    EXPECT_EQ (modeOf (sent), 0600u);
    EXPECT_EQ (modeOf (sent.getParentDirectory()), 0700u);
    EXPECT_TRUE (sent.isAChildOf (tolvan::platform::getUserPrivateFolder()));

    bridge->cancelAllGenerations();
    ASSERT_TRUE (runUntil ([&] { return results.size() > before; }, 20000));
    // A cancelled job cleans up like a finished one: the copy is gone by the time the result is
    // handled.
    EXPECT_FALSE (sent.exists());
}
} // namespace
