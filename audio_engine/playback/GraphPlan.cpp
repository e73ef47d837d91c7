#include "GraphPlan.h"

#include "ClipStreamer.h"
#include "../model/AudioClipBase.h"
#include "../model/Edit.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/PluginList.h"

#include <algorithm>

namespace audio_engine
{
namespace
{
juce::MidiMessage noteMessage (int slot, juce::uint8 velocity) noexcept
{
    auto channel = slot / 128 + 1, note = slot % 128;
    return velocity > 0 ? juce::MidiMessage::noteOn (channel, note, velocity) : juce::MidiMessage::noteOff (channel, note);
}
} // namespace

GraphPlan::~GraphPlan()
{
    workers.reset();
    if (privateEdit != nullptr)
        for (auto& p : allPlugins)
            p->deinitialiseIfNeeded();
    nodes.clear();
    masterChain.clear();
    masterAutomation.clear();
    allPlugins.clear();
    privateEdit.reset();
}

// Live, only streamers whose clips sound soon after the position are asked: the others are primed as
// the playhead approaches them.
bool GraphPlan::isReadyFor (double editTime) const
{
    if (options.offline)
        return true;
    auto sample = toSample (editTime);
    for (auto& [key, streamer] : streamers)
        if (auto from = streamer->firstSampleToPrime (sample); from >= 0 && ! streamer->isReadyFor (from))
            return false;
    return true;
}

void GraphPlan::prepareForPosition (double editTime)
{
    auto sample = toSample (editTime);
    if (options.offline)
    {
        for (auto& n : nodes)
            for (auto& c : n->clips)
                c.streamer->prepareFor (sample);
        return;
    }
    for (auto& [key, streamer] : streamers)
        if (auto from = streamer->firstSampleToPrime (sample); from >= 0)
            streamer->prepareFor (from);
}

// A streamer shared by several clips (the parts of a split clip) sounds wherever any of them does.
void GraphPlan::setStreamerSpans()
{
    std::map<ClipStreamer*, std::pair<juce::int64, juce::int64>> spans;
    for (auto& n : nodes)
        for (auto& c : n->clips)
        {
            const auto start = toSample (c.start), end = toSample (juce::jmin (c.end, options.clipsEndAt));
            auto [span, added] = spans.try_emplace (c.streamer.get(), start, end);
            if (! added)
                span->second = { juce::jmin (span->second.first, start), juce::jmax (span->second.second, end) };
        }
    for (auto& [streamer, span] : spans)
        streamer->setTimelineSpan (span.first, span.second);
}

void GraphPlan::setLoopReadAhead (double loopStartTime)
{
    auto sample = loopStartTime < 0.0 ? (juce::int64) -1 : toSample (loopStartTime);
    for (auto& [signature, streamer] : streamers)
        streamer->setLoopStartForReadAhead (sample);
}

void GraphPlan::continueFrom (double editTime, bool playing) noexcept
{
    expectedNextSample = toSample (editTime);
    wasPlaying = playing;
}

TrackNode* GraphPlan::findNode (const Track* track) noexcept
{
    for (auto& n : nodes)
        if (n->track.get() == track)
            return n.get();
    return nullptr;
}

void GraphPlan::carryLiveNotesFrom (RenderPlan& previous) noexcept
{
    auto* old = dynamic_cast<GraphPlan*> (&previous);
    if (old == nullptr)
        return;

    for (auto& oldNode : old->nodes)
        for (auto& oldInput : oldNode->liveInputs)
        {
            if (oldInput.numHeld == 0)
                continue;
            auto* node = findNode (oldNode->track.get());
            if (node == nullptr)
                continue;   // the track left the graph, and its chain with it
            auto* input = node->findLiveInput (oldInput.source);
            for (int slot = 0; slot < numNoteSlots; ++slot)
                if (auto velocity = oldInput.heldVelocity[(size_t) slot]; velocity != 0)
                {
                    if (input != nullptr)
                        input->hold (slot, velocity);
                    else
                        node->releaseNext.set ((size_t) slot);
                }
        }
}

void GraphPlan::setLiveMidi (const LiveMidiMessage* messages, int numMessages) noexcept
{
    liveMidi = messages;
    numLiveMidi = messages != nullptr ? numMessages : 0;
}

void GraphPlan::process (juce::AudioBuffer<float>& out, int startSample, int numSamples, double editTimeStart, bool isPlaying)
{
    auto firstSample = toSample (editTimeStart);
    for (int done = 0; done < numSamples;)
    {
        auto n = juce::jmin (options.blockSize, numSamples - done);
        processBlock (out, startSample + done, n, firstSample + done, isPlaying);
        done += n;
    }
}

GraphPlan::BlockState GraphPlan::beginBlock (juce::int64 blockSample, int n, bool isPlaying) noexcept
{
    auto rate = options.sampleRate;
    BlockState block;
    block.numSamples = n;
    block.blockSample = blockSample;
    block.blockNumber = blocksStarted++;
    block.t0 = (double) blockSample / rate;
    block.t1 = (double) (blockSample + n) / rate;
    block.isPlaying = isPlaying;
    // Stopped blocks all start at the resting position: only playing ones can jump.
    block.jumped = isPlaying && (blockSample != expectedNextSample || ! wasPlaying);
    block.stoppedNow = wasPlaying && ! isPlaying;
    expectedNextSample = blockSample + n;
    wasPlaying = isPlaying;
    return block;
}

void GraphPlan::processBlock (juce::AudioBuffer<float>& out, int outStart, int n, juce::int64 blockSample, bool isPlaying) noexcept
{
    BlockState block;
    const auto& started = pooledBlocks[(size_t) ((blocksStarted - 1) & 1)];
    if (nodesRunning && started.blockSample == blockSample && started.numSamples == n && started.isPlaying == isPlaying)
    {
        block = started;   // its chains started while the caller was busy with the previous block
    }
    else
    {
        if (nodesRunning)
        {
            // Not the block announced: its work is lost, and nothing more is started ahead.
            jassertfalse;
            finishNodesIntoMaster (pooledBlocks[(size_t) ((blocksStarted - 1) & 1)]);
            nodesRunning = false;
            aheadEnd = std::numeric_limits<juce::int64>::min();
        }
        block = beginBlock (blockSample, n, isPlaying);
        if (workers != nullptr)
            startNodes (block);
    }

    masterBuffer.clear (0, n);
    masterMidi.clear();

    if (workers != nullptr)
    {
        finishNodesIntoMaster (block);
        nodesRunning = false;
        auxBuses.clear();   // for the master chain: every send of the block
        gatherAuxSends (auxBuses, masterAuxGathers, n);

        // The nodes' outputs are taken: the next announced block's chains may run meanwhile.
        if (auto next = blockSample + n; next < aheadEnd)
            startNodes (beginBlock (next, (int) juce::jmin ((juce::int64) options.blockSize, aheadEnd - next), true));
    }
    else
    {
        auxBuses.clear();
        for (auto& node : nodes)
            processNode (*node, block, node->ownAux != nullptr ? node->ownAux.get() : &auxBuses);
        for (auto& node : nodes)
            addToMaster (*node, n);
        if (hasOwnAuxSums)
        {
            auxBuses.clear();
            gatherAuxSends (auxBuses, masterAuxGathers, n);
        }
    }

    liveMidi = nullptr;   // played once, in the first sub-block
    numLiveMidi = 0;

    runChain (masterChain, masterAutomation, masterCompensation, masterBuffer, masterMidi, n, block.t0, block.t1, isPlaying,
              &auxBuses);

    for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
        out.copyFrom (ch, outStart, masterBuffer, ch, 0, n);
}

void GraphPlan::expectConsecutiveBlocks (double editTimeStart, juce::int64 numSamples) noexcept
{
    aheadEnd = workers != nullptr ? toSample (editTimeStart) + numSamples : std::numeric_limits<juce::int64>::min();
}

void GraphPlan::processNode (TrackNode& node, const BlockState& block, AuxBusSums* aux) noexcept
{
    const auto n = block.numSamples;
    auto& buffer = node.buffer;
    bool audible = node.audible.load (std::memory_order_relaxed);
    if (staysIdle (node, block))
    {
        idleThrough (node, audible);
        return;
    }
    node.idle = false;
    buffer.clear (0, n);
    node.midi.clear();

    if (node.ownAux != nullptr)
    {
        node.ownAux->clear();
        gatherAuxSends (*node.ownAux, node.auxGathers, n);
    }

    if (audible)
    {
        for (auto input : node.inputs)
            for (int ch = 0; ch < 2; ++ch)
                buffer.addFrom (ch, 0, nodes[(size_t) input]->buffer, ch, 0, n);

        if (block.isPlaying)
        {
            renderClips (node, block.blockSample, n);
            for (auto& player : node.midiClips)
                player->addEvents (node.midi, block.t0, block.t1, block.jumped);
        }
    }

    if (block.jumped || block.stoppedNow || (node.wasAudible && ! audible))
        node.midi.isAllNotesOff = true;
    node.wasAudible = audible;
    addLiveMidi (node, audible, block.jumped, block.stoppedNow);
    node.midi.sortByTimestamp();

    // While stopped, how loud the node is anywhere decides whether it may idle.
    const bool mayIdle = node.idleAfterSamples >= 0 && ! block.isPlaying && ! block.stoppedNow;
    const bool midiArrived = ! node.midi.isEmpty() || node.midi.isAllNotesOff;
    float loudest = mayIdle ? buffer.getMagnitude (0, n) : 0.0f;

    runChain (node.chain, node.automation, node.compensation, buffer, node.midi, n, block.t0, block.t1, block.isPlaying, aux,
              mayIdle ? &loudest : nullptr);
    // Before mute: a muted track goes silent at once, and comes back without replaying old audio.
    if (node.outputDelay != nullptr)
        node.outputDelay->process (buffer, n);

    const bool quiet = mayIdle && ! midiArrived && node.midi.isEmpty() && loudest <= silenceThreshold
                       && (node.outputDelay == nullptr || buffer.getMagnitude (0, n) <= silenceThreshold);
    node.quietSamples = quiet ? juce::jmin (node.quietSamples + n, std::numeric_limits<int>::max() / 2) : 0;

    node.feedsMaster = audible && ! node.outputCut && node.destination < 0;
    if (! audible || node.outputCut)
        buffer.clear (0, n);

    droppedMidiMessages.fetch_add (node.midi.getNumDropped(), std::memory_order_relaxed);
    node.midi.resetNumDropped();
}

// A node idles on while nothing arrives for it: the transport stays stopped, it has been quiet long
// enough, no live MIDI, held note or note to release is its, and every node it takes audio or MIDI
// from idles too (they run before it, so their state is this block's).
bool GraphPlan::staysIdle (const TrackNode& node, const BlockState& block) const noexcept
{
    if (node.idleAfterSamples < 0 || block.isPlaying || block.stoppedNow || node.quietSamples < node.idleAfterSamples
        || node.releaseNext.any() || hasLiveMidiFor (node))
        return false;
    for (auto input : node.inputs)
        if (! nodes[(size_t) input]->idle)
            return false;
    for (auto source : node.dependsOn)
        if (! nodes[(size_t) source]->idle)
            return false;
    return true;
}

bool GraphPlan::hasLiveMidiFor (const TrackNode& node) const noexcept
{
    for (auto& input : node.liveInputs)
    {
        if (input.numHeld > 0)
            return true;
        for (int i = 0; i < numLiveMidi; ++i)
            if (liveMidi[i].source == input.source)
                return true;
    }
    return false;
}

// An idle node's output is silence (its buffer is cleared once, as it goes idle); its chain's plug-ins
// are told, so its meters read silence rather than their last level.
void GraphPlan::idleThrough (TrackNode& node, bool audible) noexcept
{
    if (! node.idle)
    {
        node.idle = true;
        node.idleAnnounced = false;
        node.buffer.clear();
    }
    if (! node.idleAnnounced)
    {
        node.idleAnnounced = true;
        for (auto& plugin : node.chain)
            node.idleAnnounced = plugin->chainWentIdle() && node.idleAnnounced;
    }
    node.wasAudible = audible;
    node.feedsMaster = false;
}

// Publishes the block, then the claims on its nodes: a claim carries the block number, so a worker
// that comes late (even from an earlier block's turn) works on the block its claim belongs to.
void GraphPlan::startNodes (const BlockState& block) noexcept
{
    pooledBlocks[(size_t) (block.blockNumber & 1)] = block;
    nextClaim.store ((juce::uint64) (juce::uint32) block.blockNumber << 32, std::memory_order_release);
    workers->start (nodeTask);
    nodesRunning = true;
}

// In processing order, whichever thread ran each node: the sum is the same every time.
void GraphPlan::addToMaster (const TrackNode& node, int n) noexcept
{
    if (node.feedsMaster)
        for (int ch = 0; ch < 2; ++ch)
            masterBuffer.addFrom (ch, 0, node.buffer, ch, 0, n);
}

// The caller's part of a pooled block: it adds each node's output to the master sum as soon as that
// node and all before it are done, and takes on nodes itself while none is ready to add.
void GraphPlan::finishNodesIntoMaster (const BlockState& block) noexcept
{
    bool mayClaim = true;
    for (size_t summed = 0; summed < nodes.size();)
    {
        auto& next = *nodes[summed];
        if (next.finishedBlock.load (std::memory_order_acquire) == block.blockNumber)
        {
            addToMaster (next, block.numSamples);
            ++summed;
            continue;
        }
        if (mayClaim)
            mayClaim = processOneClaim();
        for (int spins = 0; ! mayClaim && next.finishedBlock.load (std::memory_order_acquire) != block.blockNumber;)
            RenderWorkerPool::pause (spins);
    }
}

void GraphPlan::processClaimedNodes() noexcept
{
    while (processOneClaim())
    {
    }
}

// Participants claim nodes in processing order and run each once the nodes it depends on are done.
// The smallest node still waiting depends only on finished or running nodes, so this never stalls.
// False when the block has no node left to claim.
bool GraphPlan::processOneClaim() noexcept
{
    auto claim = nextClaim.fetch_add (1, std::memory_order_acq_rel);
    auto index = (int) (juce::uint32) claim;
    if (index >= (int) nodes.size())
        return false;

    const auto& block = pooledBlocks[(size_t) ((claim >> 32) & 1)];
    auto& node = *nodes[(size_t) index];
    for (auto d : node.dependsOn)
        for (int spins = 0; nodes[(size_t) d]->finishedBlock.load (std::memory_order_acquire) != block.blockNumber;)
            RenderWorkerPool::pause (spins);

    processNode (node, block, node.ownAux.get());
    node.finishedBlock.store (block.blockNumber, std::memory_order_release);
    return true;
}

// The bus a pooled node's returns read, summed in processing order exactly as the plan's own sums
// would hold it at this node's turn; its own sends then add to the same sums.
void GraphPlan::gatherAuxSends (AuxBusSums& sums, const std::vector<AuxGather>& gathers, int n) noexcept
{
    for (auto& gather : gathers)
    {
        auto* bus = sums.getBus (gather.bus);
        if (bus == nullptr)
            continue;
        if (gather.startFrom >= 0)
            if (auto* earlier = nodes[(size_t) gather.startFrom]->ownAux->getBus (gather.bus))
                for (int ch = 0; ch < AuxBusSums::numChannels; ++ch)
                    bus->copyFrom (ch, 0, *earlier, ch, 0, n);
        for (auto sender : gather.senders)
            if (auto* sent = nodes[(size_t) sender]->ownAux->getBus (gather.bus))
                for (int ch = 0; ch < AuxBusSums::numChannels; ++ch)
                    bus->addFrom (ch, 0, *sent, ch, 0, n);
    }
}

void GraphPlan::addLiveMidi (TrackNode& node, bool audible, bool jumped, bool stoppedNow) noexcept
{
    if (node.liveInputs.empty() && node.releaseNext.none())
        return;

    if (! audible || stoppedNow)
    {
        for (auto& input : node.liveInputs)
            if (input.numHeld > 0)
                input.forgetAll();
        node.releaseNext.reset();
        if (! audible)
            return;
    }

    if (node.releaseNext.any())
    {
        for (int slot = 0; slot < numNoteSlots; ++slot)
            if (node.releaseNext[(size_t) slot])
                node.midi.addMidiMessage (noteMessage (slot, 0), 0.0);
        node.releaseNext.reset();
    }

    for (auto& input : node.liveInputs)
    {
        if (jumped && input.numHeld > 0)
            for (int slot = 0; slot < numNoteSlots; ++slot)
                if (auto velocity = input.heldVelocity[(size_t) slot]; velocity != 0)
                    node.midi.addMidiMessage (noteMessage (slot, velocity), 0.0);

        for (int i = 0; i < numLiveMidi; ++i)
            if (liveMidi[i].source == input.source)
            {
                const juce::MidiMessage message (liveMidi[i].bytes, liveMidi[i].size, 0.0);
                if (node.midi.addMidiMessage (message, 0.0))
                    input.track (message);
            }
    }
}

void GraphPlan::runChain (std::vector<Plugin::Ptr>& chain, std::vector<AutomationSnapshot>& automation,
                          ChainCompensation& compensation, juce::AudioBuffer<float>& buffer, MidiMessageArray& midi, int n,
                          double t0, double t1, bool isPlaying, AuxBusSums* aux, float* loudest) noexcept
{
    for (auto& a : automation)
        a.applyAt (t0);

    PluginRenderContext context { &buffer, 0, n, &midi, TimeRange { t0, t1 }, isPlaying, false, options.offline,
                                  options.session, aux };
    auto observe = [loudest, n] (const juce::AudioBuffer<float>& signal)
    {
        if (loudest != nullptr)
            *loudest = juce::jmax (*loudest, signal.getMagnitude (0, n));
    };

    if (compensation.isEmpty())
    {
        for (auto& plugin : chain)
        {
            plugin->applyToBufferIfEnabled (context);
            observe (buffer);
        }
        return;
    }

    for (size_t i = 0; i < chain.size(); ++i)
    {
        runCompensatedSlot (*chain[i], i, compensation, buffer, context, n);
        observe (buffer);
        if (compensation.send[i] != nullptr)
            observe (compensation.scratch);
    }
}

void GraphPlan::runCompensatedSlot (Plugin& plugin, size_t i, ChainCompensation& compensation, juce::AudioBuffer<float>& buffer,
                                    const PluginRenderContext& context, int n) noexcept
{
    const bool enabled = plugin.isEnabledForAudio();
    if (auto* bypass = compensation.bypass[i].get())
    {
        auto& runningFor = compensation.runningFor[i];
        if (! enabled)
        {
            bypass->process (buffer, n);
            runningFor = 0;
            return;
        }
        bypass->processInto (buffer, compensation.scratch, n);   // keeps the recent input for a bypass
        plugin.applyToBuffer (context);
        const auto standIn = juce::jlimit (0, n, bypass->getDelay() - runningFor);
        for (int ch = 0; ch < CompensationDelay::numChannels && standIn > 0; ++ch)
            buffer.copyFrom (ch, 0, compensation.scratch, ch, 0, standIn);
        runningFor = (int) juce::jmin ((juce::int64) runningFor + n, (juce::int64) bypass->getDelay());
        return;
    }
    if (auto* send = compensation.send[i].get())
    {
        send->processInto (buffer, compensation.scratch, n);
        if (enabled)
        {
            auto delayed = context;
            delayed.destBuffer = &compensation.scratch;
            plugin.applyToBuffer (delayed);
        }
        return;
    }
    if (enabled)
        plugin.applyToBuffer (context);
}

void GraphPlan::renderClips (TrackNode& node, juce::int64 blockSample, int n) noexcept
{
    auto rate = options.sampleRate;
    auto* l = node.clipScratch.getWritePointer (0);
    auto* r = node.clipScratch.getWritePointer (1);

    for (auto& clip : node.clips)
    {
        auto clipFirst = (juce::int64) std::llround (clip.start * rate);
        auto clipEnd = (juce::int64) std::llround (juce::jmin (clip.end, options.clipsEndAt) * rate);
        auto from = juce::jmax (blockSample, clipFirst);
        auto to = juce::jmin (blockSample + n, clipEnd);
        if (to <= from)
            continue;

        auto num = (int) (to - from);
        if (! clip.streamer->read (from, l, r, num))
            streamerUnderruns.fetch_add (1, std::memory_order_relaxed);

        auto offsetInBlock = (int) (from - blockSample);
        auto* destL = node.buffer.getWritePointer (0, offsetInBlock);
        auto* destR = node.buffer.getWritePointer (1, offsetInBlock);
        auto fadeInEnd = clip.start + clip.fadeIn;
        auto fadeOutStart = clip.end - clip.fadeOut;
        auto firstTime = (double) from / rate, lastTime = (double) (to - 1) / rate;

        if (! (clip.fadeIn > 0.0 && firstTime < fadeInEnd) && ! (clip.fadeOut > 0.0 && lastTime > fadeOutStart))
        {
            juce::FloatVectorOperations::addWithMultiply (destL, l, clip.gain, num);
            juce::FloatVectorOperations::addWithMultiply (destR, r, clip.gain, num);
            continue;
        }

        for (int i = 0; i < num; ++i)
        {
            auto t = (double) (from + i) / rate;
            auto g = (double) clip.gain;
            if (clip.fadeIn > 0.0 && t < fadeInEnd)
                g *= fadeCurveGain (clip.fadeInType, (t - clip.start) / clip.fadeIn);
            if (clip.fadeOut > 0.0 && t > fadeOutStart)
                g *= fadeCurveGain (clip.fadeOutType, (clip.end - t) / clip.fadeOut);
            destL[i] += (float) (l[i] * g);
            destR[i] += (float) (r[i] * g);
        }
    }
}

void GraphPlan::allocateBuffers (int numBuses)
{
    masterBuffer.setSize (2, options.blockSize);
    auxBuses.prepare (numBuses, options.blockSize);
    for (auto& node : nodes)
        if (! node->clips.empty())
            node->clipScratch.setSize (2, options.blockSize);
}

// A node idles once it has been quiet for the longest silence its chain may hold before sounding
// again: an echo's gap, a plug-in's latency, a compensation delay's length, and a margin.
void GraphPlan::prepareIdleChains()
{
    for (auto& node : nodes)
    {
        node->idleAfterSamples = -1;
        if (options.offline)
            continue;

        double gapSeconds = 0.0;
        int longestDelay = node->outputDelay != nullptr ? node->outputDelay->getDelay() : 0;
        bool alwaysRuns = false;
        for (auto& plugin : node->chain)
        {
            const auto gap = plugin->getSilentGapSeconds();
            alwaysRuns = alwaysRuns || gap < 0.0;
            gapSeconds = juce::jmax (gapSeconds, gap);
            longestDelay = juce::jmax (longestDelay, plugin->getLatencySamples());
        }
        for (auto* lines : { &node->compensation.bypass, &node->compensation.send })
            for (auto& line : *lines)
                if (line != nullptr)
                    longestDelay = juce::jmax (longestDelay, line->getDelay());

        if (! alwaysRuns)
            node->idleAfterSamples = (int) std::ceil ((minimumQuietSeconds + gapSeconds) * options.sampleRate) + longestDelay;
    }
}

void GraphPlan::startWorkers (int numThreads)
{
    // Offline, on one thread too: the aux sums are grouped the same way whatever the thread count.
    planAuxSums (auxBuses.getNumBuses());
    hasOwnAuxSums = true;
    numThreads = juce::jmin (numThreads, (int) nodes.size());
    if (numThreads <= 1)
        return;
    nodeTask.plan = this;
    workers = std::make_unique<RenderWorkerPool> (numThreads);
}

// Each pooled node that sends or returns gets its own sums. A return of bus b sees what the plan's
// shared sums would hold at its turn: the sends of every earlier node, in processing order. The last
// earlier node that returns b as well already holds all sends before it, so the sum starts from it.
namespace
{
bool contains (const std::vector<int>& list, int value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}

void collectBuses (const std::vector<Plugin::Ptr>& chain, std::vector<int>& sendBuses, std::vector<int>& returnBuses)
{
    sendBuses.clear();
    returnBuses.clear();
    for (auto& plugin : chain)
    {
        if (auto* send = dynamic_cast<AuxSendPlugin*> (plugin.get()); send != nullptr && ! contains (sendBuses, send->getBusNumber()))
            sendBuses.push_back (send->getBusNumber());
        if (auto* ret = dynamic_cast<AuxReturnPlugin*> (plugin.get()); ret != nullptr && ! contains (returnBuses, ret->getBusNumber()))
            returnBuses.push_back (ret->getBusNumber());
    }
}

// The sends of `bus` by nodes [0, before): from the last of them that returns the bus as well (it
// holds every send before it), then each later sender's own.
AuxGather gatherFor (const std::vector<std::unique_ptr<TrackNode>>& nodes, size_t before, int bus)
{
    AuxGather gather;
    gather.bus = bus;
    for (size_t s = 0; s < before; ++s)
    {
        if (! contains (nodes[s]->sendBuses, bus))
            continue;
        if (contains (nodes[s]->returnBuses, bus))
        {
            gather.startFrom = (int) s;
            gather.senders.clear();
        }
        else
        {
            gather.senders.push_back ((int) s);
        }
    }
    return gather;
}
} // namespace

// Each pooled node that sends or returns gets its own sums. A return of bus b sees what the plan's
// shared sums would hold at its turn: the sends of every earlier node, in processing order.
void GraphPlan::planAuxSums (int numBuses)
{
    for (auto& node : nodes)
    {
        collectBuses (node->chain, node->sendBuses, node->returnBuses);
        if (! node->sendBuses.empty() || ! node->returnBuses.empty())
            node->ownAux = std::make_unique<AuxBusSums> (numBuses, options.blockSize);
    }

    for (size_t r = 0; r < nodes.size(); ++r)
    {
        auto& node = *nodes[r];
        node.auxGathers.clear();
        for (auto bus : node.returnBuses)
        {
            auto gather = gatherFor (nodes, r, bus);
            if (gather.startFrom >= 0 && ! contains (node.dependsOn, gather.startFrom))
                node.dependsOn.push_back (gather.startFrom);
            for (auto s : gather.senders)
                if (! contains (node.dependsOn, s))
                    node.dependsOn.push_back (s);
            node.auxGathers.push_back (std::move (gather));
        }
    }

    std::vector<int> masterSends, masterReturns;
    collectBuses (masterChain, masterSends, masterReturns);
    masterAuxGathers.clear();
    for (auto bus : masterReturns)
        masterAuxGathers.push_back (gatherFor (nodes, nodes.size(), bus));
}

void GraphPlan::updateAudibility()
{
    bool anySolo = false;
    for (auto& n : nodes)
        anySolo = anySolo || n->track->isSolo (false);

    std::vector<char> sounds (nodes.size(), 1);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        auto& track = *nodes[i]->track;
        if (track.isMuted (true))
            sounds[i] = 0;
        else if (anySolo)
        {
            bool hasReturn = false;
            for (auto* p : track.getPluginList().getPlugins())
                hasReturn = hasReturn || dynamic_cast<AuxReturnPlugin*> (p) != nullptr;
            sounds[i] = (char) (track.isSolo (true) || hasReturn);
        }
    }

    // Processing order puts sources first, so one forward pass carries "a sounding track outputs into it".
    if (anySolo)
        for (size_t i = 0; i < nodes.size(); ++i)
            if (sounds[i] && ! nodes[i]->track->isMuted (true))
                if (auto d = nodes[i]->destination; d >= 0 && ! nodes[i]->track->isFolderTrack()
                                                           && nodes[i]->track->getParentFolderTrack() != nodes[(size_t) d]->track.get())
                    if (! nodes[(size_t) d]->track->isMuted (true))
                        sounds[(size_t) d] = 1;

    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->audible.store (sounds[i] != 0);
}
} // namespace audio_engine
