/*
 * Runs AI jobs against a local HTTP sidecar, one at a time, on a single worker thread, and posts
 * every progress and result to the message thread. enqueue admits a job only when none is in
 * flight, run takes it from the queue, and runJob sends it down the audio path (release, poll,
 * resolve the file) or the graph path (one long request with a progress poller beside it). Each
 * job carries the generation number current when it was queued; cancelling raises that number, and
 * the job stops once it sees the difference. The queue, the active task id and the connection
 * settings are shared between threads and guarded by lock.
 */
#include "ai/AceStepBridge.h"

#include "ai/ReleaseTaskBody.h"
#include "ai/ResultFileResolver.h"
#include "ai/SidecarAddress.h"
#include "ai/SidecarReplies.h"
#include "base/ActivityLog.h"
#include "platform/SafeFileWrite.h"
#include "platform/FileIdentity.h"
#include "platform/Platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace acestep
{
namespace
{
constexpr int releaseTimeoutMs = 60000;
constexpr int queryTimeoutMs = 10000;
constexpr int statusTimeoutMs = 1500;
constexpr int cancelTimeoutMs = 3000;
// Half an hour, because the graph request stays open while the whole graph runs. An audio job
// needs no such limit: its release request only returns a task id, and the result is then polled
// with short requests.
constexpr int graphTimeoutMs = 1800000;
constexpr int progressTimeoutMs = 1000;
constexpr int progressPeriodMs = 350;
// One GiB, 1073741824 bytes. Larger inputs are not copied for the hand-off; their original path is
// sent.
constexpr size_t maxHandoffBytes = (size_t) 1 << 30;

// May be called from any thread; the callback runs later on the message thread with its own copy
// of the value. An empty callback is dropped here, so results can be posted without a check.
template <typename Callback, typename Value>
void post (const Callback& callback, Value value)
{
    if (callback)
        juce::MessageManager::callAsync ([callback, value = std::move (value)] { callback (value); });
}

void logAi (int level, const juce::String& category, const juce::String& text)
{
    ActivityLog::getInstance().log (level, category, text);
}

juce::String toJson (const juce::var& value)
{
    return juce::JSON::toString (value, false);
}

HttpRequest jsonPost (const juce::String& address, const juce::var& body, const juce::String& token, int timeoutMs)
{
    HttpRequest request;
    request.address = address;
    request.post = true;
    request.body = toJson (body);
    request.extraHeaders = jsonPostHeaders (token);
    request.timeoutMs = timeoutMs;
    return request;
}

HttpRequest plainGet (const juce::String& address, const juce::String& token, int timeoutMs)
{
    HttpRequest request;
    request.address = address;
    request.extraHeaders = bearerHeader (token);
    request.timeoutMs = timeoutMs;
    return request;
}

// A reply of the sidecar's own: a refusal for want of its secret (401) tells nothing about its state.
bool answered (const HttpReply& reply)
{
    return reply.opened && reply.status != 401;
}

int64_t drawSeed()
{
    // The mask keeps the low 31 bits, giving 0 to 2147483647. The result must not be negative,
    // because a negative seed in a request means that one is to be drawn.
    return (int64_t) ((uint64_t) juce::Random::getSystemRandom().nextInt64() & 0x7fffffffu);
}

// A folder of the AI side's in the user's private folder, mode 0700 and never a link; an invalid File
// when it cannot be had. Hand-off copies and downloads live there, out of other users' reach.
juce::File privateAiFolder (const juce::String& name)
{
    const auto parent = tolvan::platform::getUserPrivateFolder();
    if (parent == juce::File())
        return {};
    const auto folder = parent.getChildFile (name);
    // This points into the path string held by folder, so it is valid only as long as folder is.
    const auto path = folder.getFullPathName().toRawUTF8();
    struct stat info {};
    // A folder that already exists is accepted, but only after lstat, which does not follow links,
    // shows a real directory owned by the effective user. With stat, a link to a directory would
    // pass.
    if ((::mkdir (path, 0700) != 0 && errno != EEXIST) || ::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode)
        || info.st_uid != ::geteuid())
        return {};
    // A folder that already existed may have a wider mode, so it is narrowed to 0700; if that
    // fails, an invalid File is returned.
    return (info.st_mode & 0777) == 0700 || ::chmod (path, 0700) == 0 ? folder : juce::File();
}

// A copy only the user may read (0600 from its first byte), put in place like any safe write.
bool copyPrivately (const juce::File& source, const juce::File& target)
{
    tolvan::SafeFileWrite copy (target, 0600);
    // The order matters: commit runs only after the whole source was copied, so a copy that breaks
    // off is not put in place.
    return copy.isOpen() && copy.copyFrom (source) && copy.commit().wasOk();
}

// Sends {"task_id": id} (or {}) to "/cancel" and drops the reply. Holds only its own copies.
void sendCancel (const juce::String& address, const juce::String& token, const juce::String& taskId)
{
    auto* body = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so body stays valid while object lives
    // and needs no delete.
    const juce::var object (body);
    if (taskId.isNotEmpty())
        body->setProperty ("task_id", taskId);
    // No aborter is passed, so a later abortOpen on the bridge's aborter, meant for job requests,
    // does not break off this one.
    performHttp (jsonPost (address + "/cancel", object, token, cancelTimeoutMs));
}
} // namespace

AceStepBridge::AceStepBridge (juce::String base, juce::String token)
    : juce::Thread ("AceStep-Sidecar-Bridge"), baseUrl (std::move (base)), bearerToken (std::move (token))
{
    // Started in the body, after the member initialisers, because run uses the queue and the lock
    // straight away.
    startThread();
}

AceStepBridge::~AceStepBridge()
{
    // Stop first, then break off whatever request the job has open, so the thread leaves on its own
    // and is never killed inside a request.
    signalThreadShouldExit();
    // Wakes the worker if it is idle, so it leaves now and not at the end of its 200 ms wait.
    notify();
    aborter.abortOpen();
    stopThread (4000);
}

// Reports a job that never reached the sidecar, either refused because another one is in flight or
// dropped by a cancel. The audio result carries the request back, so the caller can tell which job
// it belongs to.
void AceStepBridge::postNotRun (const PendingJob& job, const char* text)
{
    if (job.isGraph)
    {
        GraphExecutionResult result;
        result.message = text;
        post (job.graphResultCallback, result);
        return;
    }
    GenerationResult result;
    result.requestId = job.request.requestId;
    result.message = text;
    result.request = job.request;
    post (job.resultCallback, result);
}

void AceStepBridge::enqueue (PendingJob&& job)
{
    // The lock covers both the check and the increment, so two threads submitting at once cannot
    // both be admitted.
    const juce::ScopedLock guard (lock);
    if (inFlight.load() >= 1)
    {
        logAi (ActivityLog::Warn, "AI", "Blocked concurrent AI generation: wait for the active operation to complete.");
        // Refused before countUntilDelivered wraps the callback, so this report does not touch the
        // count of undelivered results.
        postNotRun (job, busyText);
        return;
    }
    // Stamped under the lock that cancelAllGenerations also takes. A job is therefore either
    // queued before a cancel and dropped by it, or stamped with the new number and unaffected.
    job.generation = generation.load();
    countUntilDelivered (job);
    pendingJobs.push_back (std::move (job));
    ++inFlight;
    notify();
}

void AceStepBridge::countUntilDelivered (PendingJob& job)
{
    // Every queued job reports exactly once, from its run or from a cancel, so the count falls back
    // when that report has been handled, also when the caller gave no callback.
    ++*undelivered;
    // The wrapper is always callable, even around an empty callback. Otherwise post would drop the
    // report and the count would never come down. It captures the counter and not this, and counts
    // down only after the caller's callback has returned.
    const auto counted = [count = undelivered] (auto callback)
    {
        return [callback = std::move (callback), count] (const auto& result)
        {
            if (callback)
                callback (result);
            --*count;
        };
    };
    if (job.isGraph)
        job.graphResultCallback = counted (std::move (job.graphResultCallback));
    else
        job.resultCallback = counted (std::move (job.resultCallback));
}

void AceStepBridge::submitJobAsync (const GenerationRequest& request, ProgressCallback progress, ResultCallback result)
{
    PendingJob job;
    job.request = request;
    job.progressCallback = std::move (progress);
    job.resultCallback = std::move (result);
    enqueue (std::move (job));
}

void AceStepBridge::executeGraphAsync (const juce::var& apiPrompt, const juce::String& targetEngine,
                                       GraphResultCallback result, GraphProgressCallback progress)
{
    PendingJob job;
    job.isGraph = true;
    // Copying a var that holds an object shares the object, so the caller must not alter the
    // prompt until the job has reported.
    job.graphPrompt = apiPrompt;
    job.targetEngine = targetEngine;
    job.graphResultCallback = std::move (result);
    job.graphProgressCallback = std::move (progress);
    enqueue (std::move (job));
}

// Drops the queued job, makes a running one give up, and tells the sidecar. Results are still
// delivered: dropped jobs report from here, a running one from runJob once it has unwound.
void AceStepBridge::cancelAllGenerations()
{
    std::deque<PendingJob> dropped;
    juce::String taskId, address, token;
    {
        const juce::ScopedLock guard (lock);
        ++generation;
        // Set to zero at once, so a new job can be queued while the cancelled one is still
        // unwinding on the worker.
        inFlight.store (0);
        // Taken out under the lock and reported after it is released, so the reporting does not
        // hold up the worker or other callers.
        dropped.swap (pendingJobs);
        // Empty when no task has been released yet; the cancel request then names no task.
        taskId = activeTaskId;
        activeTaskId.clear();
        address = baseUrl;
        token = bearerToken;
    }
    notify();
    // The running job's requests see the new generation before they start, or are broken off here.
    aborter.abortOpen();

    for (auto& job : dropped)
        postNotRun (job, cancelledText);

    // The sidecar's secret, when the bridge has no token of its own, is read there, off this thread.
    juce::Thread::launch ([address, token, taskId]
                          { sendCancel (address, token.isNotEmpty() ? token : sidecarBearerToken (address), taskId); });
}

void AceStepBridge::run()
{
    while (! threadShouldExit())
    {
        std::optional<PendingJob> job;
        {
            // Held only while the job is taken out. Running it under the lock would block every
            // submit and cancel for the length of the job.
            const juce::ScopedLock guard (lock);
            if (! pendingJobs.empty())
            {
                job.emplace (std::move (pendingJobs.front()));
                pendingJobs.pop_front();
            }
        }
        if (! job)
        {
            // notify from enqueue ends this wait early; the timeout is only the longest pause
            // between two looks at the queue.
            wait (200);
            continue;
        }
        runJob (*job);
    }
}

void AceStepBridge::runJob (PendingJob& job)
{
    GraphExecutionResult graphResult;
    GenerationResult audioResult;
    if (job.isGraph)
        graphResult = executeGraphSync (job.graphPrompt, job.targetEngine, job.graphProgressCallback, job.generation);
    else
        audioResult = executeSync (job.request, job.progressCallback, job.generation);

    {
        const juce::ScopedLock guard (lock);
        // Only this worker runs jobs, so the id cleared here cannot belong to a newer one.
        activeTaskId.clear();
        // A cancel has already reset the count, and a newer job may have raised it again. Say job
        // 4 is running, a cancel moves the generation to 5 and a new job sets the count to 1: when
        // job 4 ends, 4 differs from 5 and the count stays at 1.
        if (generation.load() == job.generation && inFlight.load() > 0)
            --inFlight;
    }

    // Posted after the count has dropped, so a result callback that submits the next job is not
    // refused because of this one.
    if (job.isGraph)
        post (job.graphResultCallback, graphResult);
    else
        post (job.resultCallback, audioResult);
}

//==============================================================================
juce::File AceStepBridge::stageHandoffCopy (const juce::File& file, const juce::String& role, int64_t seed,
                                            juce::Array<juce::File>& staged)
{
    // Gives the path to send for an input: nothing for a missing file, the file itself if it
    // already lies in the temp folder, and otherwise a private copy. If the copy cannot be made or
    // the input is too large, the original is sent after a warning.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return {};
    const auto temp = tolvan::platform::getTempFolder();
    if (tolvan::platform::liesInsideFolder (file, temp))
        return file;

    const auto folder = privateAiFolder ("tolvan_acestep_handoff");
    const auto extension = file.getFileExtension().isNotEmpty() ? file.getFileExtension() : juce::String (".wav");
    const auto copy = folder.getChildFile ("tolvan_" + role + "_" + juce::String (juce::Time::currentTimeMillis()) + "_"
                                           + juce::String ((juce::int64) seed) + extension);
    // Checked from left to right: without a private folder or with too large a file, the copy is
    // not attempted.
    const bool copied = folder != juce::File() && file.getSize() <= (juce::int64) maxHandoffBytes && copyPrivately (file, copy);
    if (! copied)
    {
        logAi (ActivityLog::Warn, "ACE-Step",
               "Failed to stage temp handoff copy for " + file.getFullPathName() + "; sending original path.");
        return file;
    }
    // Only copies made here are listed. The cleanup at the end of the job deletes what is on the
    // list, so an original must never be added.
    staged.add (copy);
    return copy;
}

// Blocks the worker until the job succeeds, fails or is cancelled. Cancellation is checked after
// each slow step, and every exit goes through finish, which removes the staged copies.
GenerationResult AceStepBridge::executeSync (const GenerationRequest& submitted, const ProgressCallback& progressCallback,
                                             uint64_t jobGeneration)
{
    const auto request = applyModelRules (submitted);
    GenerationResult result;
    result.requestId = request.requestId;
    result.request = request;
    juce::Array<juce::File> staged;

    const auto report = [&] (float progress, const juce::String& text)
    {
        // The lambda holds copies of everything it uses, since it may run after this function has
        // returned.
        if (progressCallback)
            juce::MessageManager::callAsync ([progressCallback, id = request.requestId, progress, text]
                                             { progressCallback (id, progress, text); });
    };
    const auto mayProceed = [this, jobGeneration] { return ! isCancelled (jobGeneration); };

    enum class End { success, cancelled, failed };
    // On a cancel the file is cleared and marked as not removable, so a caller cannot import or
    // delete anything because of it. A failure logs its text and leaves a short word as the
    // track's status.
    auto finish = [&] (End end, const juce::String& text, const juce::String& progressText)
    {
        if (end == End::cancelled)
        {
            result.success = false;
            result.message = cancelledText;
            result.audioFile = juce::File();
            result.removableAfterImport = false;
            report (0.0f, {});
        }
        else if (end == End::failed)
        {
            result.message = text;
            logAi (ActivityLog::Error, "ACE-Step", text);
            report (0.0f, progressText);
        }
        // The sidecar gets only the paths of these copies, so they must stay on disk until the job
        // is over.
        for (const auto& copy : staged)
            if (copy.existsAsFile())
                copy.deleteFile();
        return result;
    };

    report (0.08f, "Staging (" + request.modelCheckpoint + ")...");

    // Zero is a valid seed and is kept; only a negative one is replaced by a draw.
    const int64_t seed = request.seed >= 0 ? request.seed : drawSeed();
    result.seedUsed = seed;
    // Written back into the returned request, so repeating it gives the same seed even when the
    // caller asked for a random one.
    result.request.seed = seed;

    const auto source = stageHandoffCopy (request.srcAudioPath, "src", seed, staged);
    const auto reference = stageHandoffCopy (request.referenceAudioPath, "ref", seed, staged);
    const auto body = buildReleaseTaskBody (request, seed, source.existsAsFile() ? source.getFullPathName() : juce::String(),
                                            reference.existsAsFile() ? reference.getFullPathName() : juce::String());

    juce::String address, token;
    getConnectionSettings (address, token);
    logAi (ActivityLog::Info, "ACE-Step", releaseTaskLogLine (request, seed));

    // Copying large inputs can take a while, so a cancel made meanwhile is honoured before the
    // task is created.
    if (isCancelled (jobGeneration))
        return finish (End::cancelled, {}, {});

    const auto released = performHttp (jsonPost (address + "/release_task", body, token, releaseTimeoutMs), &aborter, mayProceed);
    // Tested before opened, because a request broken off by a cancel would otherwise be reported
    // as an unreachable sidecar.
    if (released.aborted || isCancelled (jobGeneration))
        return finish (End::cancelled, {}, {});
    if (! released.opened)
        return finish (End::failed, "Sidecar unreachable at " + address + " (run scripts/start_acestep_sidecar.bat)", "Error");

    const auto release = readReleaseReply (released.text(), released.status);
    if (release.taskId.isEmpty())
        return finish (End::failed, release.rejection, "Error");

    result.taskId = release.taskId;
    {
        const juce::ScopedLock guard (lock);
        // Published so that a cancel can name the task. A cancel that came just before this found
        // no id, and the check that follows then ends the job.
        activeTaskId = release.taskId;
    }
    if (isCancelled (jobGeneration))
        return finish (End::cancelled, {}, {});

    auto* queryObject = new juce::DynamicObject();
    // The var owns the object, and the same body serves every poll.
    const juce::var queryBody (queryObject);
    queryObject->setProperty ("task_id_list", juce::Array<juce::var> { juce::var (release.taskId) });
    const auto synthText = "Synthesizing (" + juce::String (request.inferenceSteps) + "-step DiT)...";

    float progress = 0.20f;
    QueryEntry entry;
    // Ends on status 1, status 2 or a cancel. A poll that could not be opened or read is skipped
    // and tried again in the next round.
    for (;;)
    {
        // Waits 400 ms between polls in slices of 50 ms, so a cancel is noticed within about one
        // slice.
        for (int i = 0; i < 8 && ! isCancelled (jobGeneration); ++i)
            juce::Thread::sleep (50);
        if (isCancelled (jobGeneration))
            return finish (End::cancelled, {}, {});

        // Counted from the number of polls, not reported by the sidecar: it goes 0.25, 0.30 and so
        // on, and stops at 0.92 from the fifteenth poll. Only a resolved file brings it to 1.0.
        progress = juce::jmin (0.92f, progress + 0.05f);
        report (progress, synthText);

        const auto polled = performHttp (jsonPost (address + "/query_result", queryBody, token, queryTimeoutMs), &aborter, mayProceed);
        if (polled.aborted || isCancelled (jobGeneration))
            return finish (End::cancelled, {}, {});
        if (! polled.opened)
            continue;
        const auto read = readQueryReply (polled.text());
        if (isCancelled (jobGeneration))
            return finish (End::cancelled, {}, {});
        if (! read)
            continue;
        if (read->status == 2)
            return finish (End::failed, inferenceFailureText (*read), "Failed");
        if (read->status == 1)
        {
            entry = *read;
            break;
        }
    }

    const auto fileText = resultFileText (entry.result);
    if (fileText.isEmpty())
        return finish (End::failed, "Task succeeded without returning an audio file path.", "Error");

    ResultFileResolver resolver;
    resolver.baseUrl = address;
    resolver.bearerToken = token;
    resolver.downloadFolder = getDownloadFolder();
    resolver.searchRoots = ResultFileResolver::defaultSearchRoots();
    resolver.ownedFolders = ResultFileResolver::runtimeOutputFolders();
    // The download folder belongs to the AI side like the runtime output folders. The removable
    // flag of the result decides whether the importer may delete the file afterwards.
    resolver.ownedFolders.add (resolver.downloadFolder);
    resolver.aborter = &aborter;
    resolver.mayProceed = mayProceed;
    const auto resolved = resolver.resolve (fileText, release.taskId);
    // Checked before the refusal and the missing file, as a cancel during a download can look like
    // either of them.
    if (isCancelled (jobGeneration))
        return finish (End::cancelled, {}, {});
    if (resolved.refusal.isNotEmpty())
        return finish (End::failed, resolved.refusal, "Path Err");
    if (! resolved.file.existsAsFile())
        return finish (End::failed, "Generated audio file could not be resolved on disk: " + fileText, "Path Err");

    result.audioFile = resolved.file;
    result.removableAfterImport = resolved.removable;
    result.success = true;
    report (1.0f, "Done");
    logAi (ActivityLog::Info, "ACE-Step", "Task " + release.taskId + " succeeded -> " + resolved.file.getFullPathName());
    return finish (End::success, {}, {});
}

//==============================================================================
GraphExecutionResult AceStepBridge::executeGraphSync (const juce::var& apiPrompt, const juce::String& targetEngine,
                                                      const GraphProgressCallback& progressCallback, uint64_t jobGeneration)
{
    GraphExecutionResult result;
    if (generation.load() != jobGeneration)
    {
        result.message = cancelledText;
        return result;
    }

    auto* object = new juce::DynamicObject();
    const juce::var body (object);
    object->setProperty ("prompt", apiPrompt);
    if (targetEngine.isNotEmpty())
        object->setProperty ("target_engine", targetEngine);

    juce::String address, token;
    getConnectionSettings (address, token);
    logAi (ActivityLog::Info, "NodeGraph",
           "POST /graph/execute [engine=" + (targetEngine.isEmpty() ? juce::String ("auto") : targetEngine) + "]");

    // The poller holds a reference to this flag, so the thread has to be joined before the
    // function returns. There is no return between starting and joining it, and one added there
    // would destroy a joinable thread, which terminates the program.
    std::atomic<bool> done { false };
    std::thread progressThread;
    if (progressCallback)
    {
        const auto startText = targetEngine.equalsIgnoreCase ("orvex")       ? juce::String ("Starting Orvex...")
                               : targetEngine.equalsIgnoreCase ("sam_audio") ? juce::String ("Starting SAM Audio...")
                                                                             : juce::String ("Running AI graph...");
        juce::MessageManager::callAsync ([progressCallback, startText] { progressCallback (0.04f, startText); });
        progressThread = std::thread ([this, address, token, progressCallback, jobGeneration, &done]
                                      { pollJobProgress (address, token, progressCallback, jobGeneration, done); });
    }

    const auto reply = performHttp (jsonPost (address + "/graph/execute", body, token, graphTimeoutMs), &aborter,
                                    [this, jobGeneration] { return ! isCancelled (jobGeneration); });
    // Set before the join, or the poller would go on until a cancel. Joining before the result is
    // returned also means that all progress is posted ahead of it.
    done.store (true);
    if (progressThread.joinable())
        progressThread.join();

    // A cancelled job ends as cancelled whatever came back, also when its broken-off request failed.
    if (reply.aborted || isCancelled (jobGeneration))
    {
        result.message = cancelledText;
        return result;
    }
    if (! reply.opened)
    {
        result.message = "AI coordinator unreachable at " + address + "/graph/execute";
        logAi (ActivityLog::Error, "NodeGraph", result.message);
        return result;
    }

    result = readGraphReply (reply.text());
    if (! result.success)
        logAi (ActivityLog::Error, "NodeGraph", result.message);
    return result;
}

// Runs on its own thread beside the graph request and takes the address, token and callback by
// value. It ends when done is set or the job is cancelled.
void AceStepBridge::pollJobProgress (juce::String baseAddress, juce::String token, GraphProgressCallback callback,
                                     uint64_t jobGeneration, const std::atomic<bool>& done)
{
    float lastReported = 0.04f;
    const auto keepGoing = [&] { return ! done.load() && ! isCancelled (jobGeneration); };
    while (keepGoing())
    {
        const auto passEnd = juce::Time::getMillisecondCounterHiRes() + progressPeriodMs;
        // Sleeps in 10 ms slices up to the 350 ms period, so the join after the graph request is
        // not held up by a full period.
        while (keepGoing() && juce::Time::getMillisecondCounterHiRes() < passEnd)
            juce::Thread::sleep (10);
        if (! keepGoing())
            return;

        // Setting done does not break off a poll that is already open; the short progress timeout
        // limits how long the join can wait for it.
        const auto reply = performHttp (plainGet (baseAddress + "/job_progress", token, progressTimeoutMs), &aborter, keepGoing);
        if (! reply.opened)
            continue;
        if (const auto progress = readJobProgress (reply.text()))
        {
            // Limited to 0.02 to 0.99 and never lowered: after 0.30, a reply of 0.10 still shows
            // 0.30, and a reply of 1.0 shows 0.99. The stage text is passed on even when the
            // number stays.
            lastReported = juce::jmax (lastReported, juce::jlimit (0.02f, 0.99f, progress->progress));
            // Asked again because the request took time, and progress posted now could otherwise
            // follow a cancel.
            if (keepGoing())
                juce::MessageManager::callAsync ([callback, value = lastReported, stage = progress->stage]
                                                 { callback (value, stage); });
        }
    }
}

//==============================================================================
MemoryTelemetry AceStepBridge::fetchMemoryTelemetry()
{
    // Waits for the reply on the calling thread and cannot be broken off. No answer or a 401 gives
    // default telemetry.
    juce::String address, token;
    getConnectionSettings (address, token);
    const auto reply = performHttp (plainGet (address + "/memory_status", token, statusTimeoutMs));
    return answered (reply) ? readMemoryTelemetry (reply.text()) : MemoryTelemetry {};
}

MemoryTelemetry AceStepBridge::fetchMemoryTelemetry (RequestAborter& requestAborter, const std::function<bool()>& mayProceed)
{
    juce::String address, token;
    getConnectionSettings (address, token);
    // Uses the caller's aborter and not the bridge's, so cancelling generations does not end this
    // request, and the caller can end it without touching a job.
    const auto reply = performHttp (plainGet (address + "/memory_status", token, statusTimeoutMs), &requestAborter, mayProceed);
    return answered (reply) ? readMemoryTelemetry (reply.text()) : MemoryTelemetry {};
}

void AceStepBridge::fetchMemoryTelemetryAsync (TelemetryCallback callback)
{
    juce::String address, token;
    getConnectionSettings (address, token);
    // The settings are read before the launch and captured by value. The thread does not use the
    // bridge, which may be destroyed while the request is open.
    juce::Thread::launch ([address, token, callback]
                          {
                              const auto reply = performHttp (plainGet (address + "/memory_status", token, statusTimeoutMs));
                              post (callback, answered (reply) ? readMemoryTelemetry (reply.text()) : MemoryTelemetry {});
                          });
}

bool AceStepBridge::checkHealth()
{
    juce::String address, token;
    getConnectionSettings (address, token);
    return checkHealthAt (address, token);
}

bool AceStepBridge::checkHealthAt (const juce::String& address, const juce::String& token, RequestAborter* requestAborter,
                                   const std::function<bool()>& mayProceed)
{
    const auto reply = performHttp (plainGet (address + "/health", token, statusTimeoutMs), requestAborter, mayProceed);
    // An empty body does not count as healthy, even with a good status.
    return reply.isOk() && reply.text().isNotEmpty();
}

void AceStepBridge::getConnectionSettings (juce::String& baseUrlOut, juce::String& bearerTokenOut) const
{
    {
        const juce::ScopedLock guard (lock);
        // Both values are copied under one lock, so the address and token belong together.
        baseUrlOut = baseUrl;
        bearerTokenOut = bearerToken;
    }
    // Without a token of its own the bridge uses the running sidecar's secret; read outside the lock, as
    // the sidecar may have been restarted with a new one since the last request.
    if (bearerTokenOut.isEmpty())
        bearerTokenOut = sidecarBearerToken (baseUrlOut);
}

void AceStepBridge::setOutputFolder (const juce::File& folder)
{
    // The worker reads this folder at the end of each audio job, so a change takes effect with the
    // next result that is resolved.
    const juce::ScopedLock guard (lock);
    outputFolder = folder;
}

juce::File AceStepBridge::getDownloadFolder() const
{
    const juce::ScopedLock guard (lock);
    // A folder that was set is returned as it is. The private fallback is checked on each call and
    // is an invalid File when it cannot be had.
    if (outputFolder != juce::File())
        return outputFolder;
    return privateAiFolder ("tolvan_acestep_downloads");
}
} // namespace acestep
