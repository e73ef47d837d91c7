#include "Renderer.h"

#include "../core/Engine.h"
#include "../model/Edit.h"
#include "../playback/PlanBuilder.h"
#include "../playback/RenderPlan.h"
#include "../playback/RenderSession.h"

namespace audio_engine
{
namespace
{
// Pulls blocks from an offline plan, always playing.
class PlanSource : public Renderer::BlockSource
{
public:
    explicit PlanSource (RenderPlan& p) : plan (p) {}

    void renderBlock (juce::AudioBuffer<float>& stereo, int numSamples, double editTime) override
    {
        plan.process (stereo, numSamples, editTime, true);
    }

private:
    RenderPlan& plan;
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
    PlanSource source (*plan);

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
