#include "Renderer.h"

#include "../core/Engine.h"
#include "../model/Edit.h"
#include "../playback/PlanBuilder.h"
#include "../playback/RenderPlan.h"
#include "../playback/RenderSession.h"

#include <cmath>

namespace audio_engine
{
namespace
{
// Pulls blocks from an offline plan, always playing. The plan's output lags the clip time by its
// latency: the first block starts the plan at the range start and drops that many samples, so every
// later block is taken that much ahead. The file starts with the audio of the range start, not with
// the latency's silence, and still reaches the range end.
class PlanSource : public Renderer::BlockSource
{
public:
    PlanSource (RenderPlan& p, double rate) : plan (p), sampleRate (rate) {}

    void renderBlock (juce::AudioBuffer<float>& stereo, int numSamples, double editTime) override
    {
        const auto sample = std::llround (editTime * sampleRate);
        const auto latency = plan.getLatencySamples();
        if (! started)
        {
            started = true;
            dropLeadingLatency (stereo, sample, latency);
            if (announcedFrames > 0)
                plan.expectConsecutiveBlocks ((double) (sample + latency) / sampleRate, announcedFrames);
        }
        plan.process (stereo, numSamples, (double) (sample + latency) / sampleRate, true);
    }

    // The plan may run a block's track chains ahead, once the latency is dropped.
    void willRenderBlocks (double, juce::int64 numFrames) override { announcedFrames = numFrames; }

private:
    RenderPlan& plan;
    double sampleRate;
    bool started = false;
    juce::int64 announcedFrames = 0;

    void dropLeadingLatency (juce::AudioBuffer<float>& scratch, juce::int64 first, int latency)
    {
        for (int done = 0; done < latency;)
        {
            const auto n = juce::jmin (latency - done, scratch.getNumSamples());
            plan.process (scratch, n, (double) (first + done) / sampleRate, true);
            done += n;
        }
    }
};
} // namespace

juce::File Renderer::renderToFile (const juce::String& taskDescription, const Parameters& params, juce::String* error)
{
    auto failWith = [&] (const juce::String& reason) {
        if (error != nullptr)
            *error = taskDescription + ": " + reason;
        if (params.edit != nullptr)
            params.edit->engine.getLog().warning ("Render", taskDescription + ": " + reason);
        return juce::File();
    };

    if (params.edit == nullptr)
        return failWith ("no edit");
    if (params.tracksToDo.isZero())
        return failWith ("no tracks to render");
    if (auto problem = checkFileParameters (params); problem.isNotEmpty())
        return failWith (problem);

    // The session outlives the plan: the plan's private instances deinitialise with it.
    RenderSession session;
    PlanOptions options;
    options.sampleRate = params.sampleRateForAudio;
    options.blockSize = params.blockSizeForAudio;
    options.offline = true;
    options.session = &session;
    options.renderThreads = params.renderThreads;
    options.tracksToInclude = params.tracksToDo;
    options.allowedClips = params.allowedClips;
    options.usePlugins = params.usePlugins;
    options.includeMasterPlugins = params.useMasterPlugins;
    options.clipsEndAt = params.time.getEnd();

    auto plan = PlanBuilder::build (*params.edit, options);
    if (plan == nullptr)
        return failWith ("the render graph could not be built");

    plan->prepareForPosition (params.time.getStart());
    PlanSource source (*plan, params.sampleRateForAudio);

    auto logged = params;
    if (! logged.onWarning)
        logged.onWarning = [&log = params.edit->engine.getLog(), taskDescription] (const juce::String& text)
        { log.warning ("Render", taskDescription + ": " + text); };

    juce::String message;
    auto result = renderSourceToFile (logged, source, &message);
    if (result == juce::File())
        return failWith (message);

    if (error != nullptr)
        error->clear();
    return result;
}
} // namespace audio_engine
