#pragma once

#include "RenderPlan.h"

#include <memory>

namespace audio_engine
{
class Edit;

// Turns an edit into an immutable RenderPlan. Message thread only.
//
// Live plans (options.offline false) hold the edit's own plug-in instances and initialise them with
// initialiseIfNeeded (instances already initialised for the same rate and block size keep running).
//
// Latency compensation: every plug-in's reported latency (Plugin::getCompensatedLatencySamples, so
// at most 1 s each) is summed along its chain; the plan delays the shorter paths so every track, aux
// send and return, folder and output-to-track route arrives at the master aligned with the longest,
// and the master chain's latency adds to the plan's (RenderPlan::getLatencySamples). The delays run
// inside each node's own processing (on its output before it is summed into its destination, at each
// send before it adds to its bus, in place of a bypassed latent plug-in), so pooled renders get them
// too; their memory is allocated here. A live rebuild keeps the lines whose place and length are
// unchanged, so edits while playing never empty them. MIDI is not delayed: an instrument's audio
// starts at its place in the chain, so latency before an instrument would leave its track early by as
// much (the channel chain puts every insert after the instrument).
//
// Offline plans (options.offline true) never touch live instances: the builder flushes the edit,
// makes a private Edit (Role::forRendering) from a deep copy of its state, copies each live
// instance's runtime state into its private twin (Plugin::copyRuntimeStateFrom) and plans over that
// copy; the plan owns it. Track indexes and ids are those of the live edit. The private instances
// are initialised with options.session and deinitialised when the plan is destroyed.
class PlanBuilder
{
public:
    static std::unique_ptr<RenderPlan> build (Edit&, const PlanOptions&);

    // The private copy an offline plan renders from (exposed for callers that need it themselves).
    static std::unique_ptr<Edit> createRenderCopy (Edit& liveEdit);
};
// Message thread: re-reads mute and solo into the plan's atomics (no rebuild needed).
void updatePlanMuteAndSolo (RenderPlan&);
} // namespace audio_engine
