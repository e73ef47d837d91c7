#include "PlanBuilder.h"

#include "ClipStreamer.h"
#include "GraphPlan.h"
#include "MidiClipPlayer.h"
#include "Schedule.h"
#include "TransportControl.h"
#include "../core/Engine.h"
#include "../core/EngineLog.h"
#include "../formats/AudioFileFormatManager.h"
#include "../model/AudioClipBase.h"
#include "../model/Edit.h"
#include "../model/MidiClip.h"
#include "../model/Track.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/AutomatableParameter.h"
#include "../plugins/Plugin.h"
#include "../plugins/PluginList.h"

#include "platform/SystemResources.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <map>
#include <set>

namespace audio_engine
{
namespace
{
void addAutomation (std::vector<AutomationSnapshot>& automation, const std::vector<Plugin::Ptr>& chain)
{
    for (auto& plugin : chain)
        for (auto* parameter : plugin->getAutomatableParameters())
            if (parameter->isAutomationActive())
                automation.emplace_back (*parameter);
}

int findBusNumber (Plugin& plugin, bool& isSend, bool& isReturn)
{
    isSend = isReturn = false;
    if (auto* send = dynamic_cast<AuxSendPlugin*> (&plugin))
    {
        isSend = true;
        return send->getBusNumber();
    }
    if (auto* ret = dynamic_cast<AuxReturnPlugin*> (&plugin))
    {
        isReturn = true;
        return ret->getBusNumber();
    }
    return -1;
}

// The included tracks as graph nodes and the connections between them, before scheduling.
// Node i = included track i; indexes into allTracks are kept for ties.
struct GraphLayout
{
    juce::Array<Track*> allTracks;
    std::vector<int> trackIndexOfNode;
    std::map<Track*, int> nodeOfTrack;
    std::vector<int> destinationOfNode;
    std::vector<Schedule::Edge> edges;
    int numBuses = 0;

    int getNumNodes() const { return (int) trackIndexOfNode.size(); }
    Track* trackOfNode (int node) const { return allTracks[trackIndexOfNode[(size_t) node]]; }
};

void collectIncludedTracks (GraphLayout& layout, Edit& edit, const PlanOptions& options)
{
    layout.allTracks = edit.getAllTracks();
    auto included = [&] (int index) { return options.tracksToInclude.isZero() || options.tracksToInclude[index]; };

    for (int i = 0; i < layout.allTracks.size(); ++i)
        if (included (i))
        {
            layout.nodeOfTrack[layout.allTracks[i]] = (int) layout.trackIndexOfNode.size();
            layout.trackIndexOfNode.push_back (i);
        }
    layout.destinationOfNode.assign ((size_t) layout.getNumNodes(), -1);
}

// Folder membership and output routes, MIDI dependencies between chains, and aux sends to returns.
void collectConnections (GraphLayout& layout, Edit& edit)
{
    std::map<int, std::vector<int>> sendersOfBus, returnersOfBus;

    for (int node = 0; node < layout.getNumNodes(); ++node)
    {
        auto* track = layout.trackOfNode (node);
        Track* destination = track->getParentFolderTrack();
        if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
            destination = audioTrack->getOutput().getDestinationTrack();

        if (destination != nullptr)
            if (auto found = layout.nodeOfTrack.find (destination); found != layout.nodeOfTrack.end())
            {
                layout.destinationOfNode[(size_t) node] = found->second;
                auto isFolderChild = destination == track->getParentFolderTrack();
                layout.edges.push_back ({ node, found->second, isFolderChild ? Schedule::EdgeKind::folderChild : Schedule::EdgeKind::outputRoute });
            }

        for (auto* plugin : track->getPluginList().getPlugins())
        {
            bool isSend, isReturn;
            auto bus = findBusNumber (*plugin, isSend, isReturn);
            if (bus >= 0)
            {
                (isSend ? sendersOfBus : returnersOfBus)[bus].push_back (node);
                layout.numBuses = juce::jmax (layout.numBuses, bus + 1);
            }
            for (auto id : plugin->getInputTrackDependencies())
                if (auto* source = edit.findTrackForID (id))
                    if (auto found = layout.nodeOfTrack.find (source); found != layout.nodeOfTrack.end())
                        layout.edges.push_back ({ found->second, node, Schedule::EdgeKind::midiDependency });
        }
    }

    for (auto& [bus, senders] : sendersOfBus)
        for (auto s : senders)
            for (auto r : returnersOfBus[bus])
                layout.edges.push_back ({ s, r, Schedule::EdgeKind::auxSend });
}

Schedule scheduleNodes (const GraphLayout& layout, GraphPlan& plan, Edit& edit)
{
    auto schedule = Schedule::build (layout.getNumNodes(), layout.edges);
    plan.cutConnections.store ((int) schedule.cut.size());
    if (! schedule.cut.empty())
        edit.engine.getLog().warning ("graph", juce::String ((int) schedule.cut.size()) + " connection(s) cut to break a cycle");
    return schedule;
}

// Builds the plan's nodes in processing order, reusing the previous plan's streamers where a clip's
// sound is unchanged.
class NodeAssembler
{
public:
    NodeAssembler (GraphPlan& p, Edit& e, const PlanOptions& o)
        : plan (p), options (o), formats (e.engine.getAudioFileFormatManager()),
          previous (dynamic_cast<const GraphPlan*> (o.previousPlan)),
          initInfo { e.getTransport().getPosition(), o.sampleRate, p.options.blockSize, o.session }
    {
    }

    void addPlugins (std::vector<Plugin::Ptr>& chain, PluginList& list)
    {
        for (auto* p : list.getPlugins())
        {
            chain.push_back (p);
            plan.allPlugins.push_back (p);
            p->initialiseIfNeeded (initInfo);
        }
    }

    std::unique_ptr<TrackNode> makeNode (const GraphLayout& layout, const Schedule& schedule,
                                         const std::vector<int>& positionOfNode, int nodeIndex)
    {
        auto* track = layout.trackOfNode (nodeIndex);
        auto node = std::make_unique<TrackNode>();
        node->track = track;
        node->buffer.setSize (2, plan.options.blockSize);
        auto destination = layout.destinationOfNode[(size_t) nodeIndex];
        node->destination = destination >= 0 ? positionOfNode[(size_t) destination] : -1;

        for (auto& e : schedule.cut)
            if (e.from == nodeIndex && e.kind == Schedule::EdgeKind::outputRoute)
                node->outputCut = true;

        if (options.usePlugins)
        {
            addPlugins (node->chain, track->getPluginList());
            addAutomation (node->automation, node->chain);
        }

        if (! options.offline)
            for (auto& input : options.liveMidiInputs)
                if (input.targets.contains (track->itemID) && node->findLiveInput (input.source) == nullptr)
                    node->liveInputs.push_back ({ input.source });

        if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
            addClips (*node, *audioTrack);
        return node;
    }

private:
    GraphPlan& plan;
    const PlanOptions& options;
    juce::AudioFormatManager& formats;
    const GraphPlan* previous;
    PluginInitialisationInfo initInfo;

    void addClips (TrackNode& node, AudioTrack& track)
    {
        for (auto* clip : track.getClips())
        {
            if (! options.allowedClips.isEmpty() && ! options.allowedClips.contains (clip->itemID))
                continue;
            if (auto* midiClip = dynamic_cast<MidiClip*> (clip))
            {
                node.midiClips.push_back (std::make_unique<MidiClipPlayer> (*midiClip, options.clipsEndAt));
            }
            else if (auto* audioClip = dynamic_cast<AudioClipBase*> (clip))
            {
                auto position = clip->getPosition();
                node.clips.push_back ({ streamerFor (*audioClip), position.getStart(), position.getEnd(), audioClip->getFadeIn(),
                                        audioClip->getFadeOut(), audioClip->getFadeInType(), audioClip->getFadeOutType(),
                                        audioClip->getGain() });
            }
        }
    }

    // Clips that sound the same share one streamer, within this plan and with the previous one.
    std::shared_ptr<ClipStreamer> streamerFor (AudioClipBase& clip)
    {
        auto settings = ClipStreamSettings::fromClip (clip, options.sampleRate, options.offline);
        auto key = settings.getKey();
        auto& streamer = plan.streamers[key];
        if (streamer == nullptr && previous != nullptr)
            if (auto found = previous->streamers.find (key); found != previous->streamers.end())
                streamer = found->second;
        if (streamer == nullptr)
        {
            streamer = std::make_shared<ClipStreamer> (settings, formats);
            if (! options.offline)
                streamer->followPlayhead (options.playhead);
            ClipStreamer::registerForStreaming (streamer);
        }
        return streamer;
    }
};

// What each node waits for when chains run side by side: the sources of its kept connections, and the
// destination of a cut one (it runs earlier and must see nothing of this block from the source).
void connectDependencies (GraphPlan& plan, const Schedule& schedule, const std::vector<int>& positionOfNode)
{
    auto add = [&] (int before, int after) {
        auto& list = plan.nodes[(size_t) after]->dependsOn;
        if (before != after && std::find (list.begin(), list.end(), before) == list.end())
            list.push_back (before);
    };
    for (auto& e : schedule.kept)
        add (positionOfNode[(size_t) e.from], positionOfNode[(size_t) e.to]);
    for (auto& e : schedule.cut)
        if (e.from >= 0 && e.to >= 0 && e.from < (int) positionOfNode.size() && e.to < (int) positionOfNode.size())
        {
            auto from = positionOfNode[(size_t) e.from], to = positionOfNode[(size_t) e.to];
            add (juce::jmin (from, to), juce::jmax (from, to));
        }
}

// Latency compensation. Every signal is given a latency counted from the clip time it was fed in at:
// a chain's input has its node's input latency I (the latest of what is routed into it, raised so its
// aux returns line up), each plug-in adds its own, an aux bus has the latency B of its latest sender.
// Delays go where the shorter path ends: on a node's output before it is summed into its destination
// (or the master), and at every send before it adds to its bus. A return's bus always arrives aligned:
// its node's input is delayed enough, and the bus is made as late as its returns read it.
class LatencyCompensation
{
public:
    LatencyCompensation (GraphPlan& p, const GraphPlan* prev) : plan (p), previous (prev) {}

    void apply()
    {
        measureChains();
        solve();
        placeDelays();
    }

private:
    struct BusPoint
    {
        int bus, slot;
        bool isSend;
    };

    struct ChainLatency
    {
        std::vector<int> before;   // latency before each slot
        int total = 0;
        std::vector<BusPoint> busPoints;
    };

    GraphPlan& plan;
    const GraphPlan* previous;
    std::vector<ChainLatency> chains;
    ChainLatency master;
    std::vector<int> input, output;
    std::map<int, int> busLatency;

    static ChainLatency measure (const std::vector<Plugin::Ptr>& chain)
    {
        ChainLatency result;
        for (size_t i = 0; i < chain.size(); ++i)
        {
            result.before.push_back (result.total);
            bool isSend, isReturn;
            auto bus = findBusNumber (*chain[i], isSend, isReturn);
            if (bus >= 0)
                result.busPoints.push_back ({ bus, (int) i, isSend });
            result.total += chain[i]->getCompensatedLatencySamples();
        }
        return result;
    }

    void measureChains()
    {
        for (auto& node : plan.nodes)
            chains.push_back (measure (node->chain));
        master = measure (plan.masterChain);
        input.assign (plan.nodes.size(), 0);
        output.assign (plan.nodes.size(), 0);
    }

    // Inputs come before their readers in processing order, so one pass settles everything but the
    // buses read by returns; passes repeat until those settle too (a cycle the schedule cut could keep
    // raising them: the number of passes is bounded).
    void solve()
    {
        const auto maxPasses = (int) plan.nodes.size() + 2;
        for (int pass = 0; pass < maxPasses; ++pass)
        {
            bool changed = false;
            for (size_t i = 0; i < plan.nodes.size(); ++i)
            {
                int in = 0;
                for (auto source : plan.nodes[i]->inputs)
                    in = juce::jmax (in, output[(size_t) source]);
                for (auto& point : chains[i].busPoints)
                    if (! point.isSend)
                        in = juce::jmax (in, busLatency[point.bus] - chains[i].before[(size_t) point.slot]);
                input[i] = in;
                output[i] = in + chains[i].total;

                for (auto& point : chains[i].busPoints)
                {
                    auto& bus = busLatency[point.bus];
                    const auto arrives = in + chains[i].before[(size_t) point.slot];
                    changed = changed || arrives > bus;
                    bus = juce::jmax (bus, arrives);
                }
            }
            if (! changed)
                return;
        }
    }

    std::shared_ptr<CompensationDelay> delayFor (CompensationKey key)
    {
        if (key.delay <= 0)
            return {};
        auto& line = plan.compensationDelays[key];
        if (line == nullptr && previous != nullptr)
            if (auto found = previous->compensationDelays.find (key); found != previous->compensationDelays.end())
                line = found->second;
        if (line == nullptr)
        {
            // A line new to a plan that replaces a running one starts without the audio the old one
            // held: its first audio fades in.
            const auto fadeIn = previous == nullptr ? 0 : (int) std::lround (0.005 * plan.options.sampleRate);
            line = std::make_shared<CompensationDelay> (key.delay, fadeIn);
        }
        return line;
    }

    void compensateChain (ChainCompensation& compensation, const std::vector<Plugin::Ptr>& chain, const ChainLatency& latency,
                          juce::uint64 trackId, int inputLatency)
    {
        bool any = false;
        compensation.bypass.assign (chain.size(), nullptr);
        compensation.send.assign (chain.size(), nullptr);
        for (size_t i = 0; i < chain.size(); ++i)
        {
            const auto own = (i + 1 < latency.before.size() ? latency.before[i + 1] : latency.total) - latency.before[i];
            compensation.bypass[i] = delayFor ({ trackId, chain[i]->itemID.getRawID(), CompensationKey::bypass, own });
            any = any || compensation.bypass[i] != nullptr;
        }
        for (auto& point : latency.busPoints)
            if (point.isSend)
            {
                const auto delay = busLatency[point.bus] - inputLatency - latency.before[(size_t) point.slot];
                auto& line = compensation.send[(size_t) point.slot];
                line = delayFor ({ trackId, chain[(size_t) point.slot]->itemID.getRawID(), CompensationKey::send, delay });
                any = any || line != nullptr;
            }
        if (any)
        {
            compensation.scratch.setSize (CompensationDelay::numChannels, plan.options.blockSize);
            // A plug-in that runs when the plan starts is taken to hold audio already.
            compensation.runningFor.assign (chain.size(), std::numeric_limits<int>::max() / 2);
        }
        else
        {
            compensation = {};
        }
    }

    static std::set<juce::uint64> tracksOf (const GraphPlan& p)
    {
        std::set<juce::uint64> ids;
        for (auto& node : p.nodes)
            ids.insert (node->track->itemID.getRawID());
        return ids;
    }

    // The output and send delays of the tracks both plans play: when one of them changes, that track's
    // audio jumps at the swap (new tracks and a bypassed plug-in's stand-in start on their own).
    static std::set<CompensationKey> pathDelaysOf (const GraphPlan& p, const std::set<juce::uint64>& tracks)
    {
        std::set<CompensationKey> keys;
        for (auto& [key, line] : p.compensationDelays)
            if (key.kind != CompensationKey::bypass && tracks.count (key.track) > 0)
                keys.insert (key);
        return keys;
    }

    bool sharedPathsChanged() const
    {
        std::set<juce::uint64> both;
        const auto before = tracksOf (*previous), now = tracksOf (plan);
        std::set_intersection (before.begin(), before.end(), now.begin(), now.end(), std::inserter (both, both.end()));
        return pathDelaysOf (*previous, both) != pathDelaysOf (plan, both);
    }

    void placeDelays()
    {
        int atMaster = 0;
        for (size_t i = 0; i < plan.nodes.size(); ++i)
            if (plan.nodes[i]->destination < 0)
                atMaster = juce::jmax (atMaster, output[i]);

        for (size_t i = 0; i < plan.nodes.size(); ++i)
        {
            auto& node = *plan.nodes[i];
            const auto trackId = node.track->itemID.getRawID();
            const auto arrival = node.destination < 0 ? atMaster : input[(size_t) node.destination];
            node.outputDelay = node.outputCut ? nullptr : delayFor ({ trackId, 0, CompensationKey::output, arrival - output[i] });
            compensateChain (node.compensation, node.chain, chains[i], trackId, input[i]);
        }
        compensateChain (plan.masterCompensation, plan.masterChain, master, 0, atMaster);
        plan.latencySamples = atMaster + master.total;
        plan.changesCompensationDelays = previous != nullptr
                                         && (previous->latencySamples != plan.latencySamples || sharedPathsChanged());
    }
};

// A destination adds the post-chain audio of every node that outputs into it.
void connectInputs (GraphPlan& plan)
{
    for (size_t i = 0; i < plan.nodes.size(); ++i)
        if (auto d = plan.nodes[i]->destination; d >= 0 && ! plan.nodes[i]->outputCut)
        {
            if (d > (int) i)
                plan.nodes[(size_t) d]->inputs.push_back ((int) i);
            else
                plan.nodes[i]->outputCut = true;   // cannot happen for a kept edge; stay silent rather than read stale audio
        }
}
} // namespace

void updatePlanMuteAndSolo (RenderPlan& plan)
{
    if (auto* graph = dynamic_cast<GraphPlan*> (&plan))
        graph->updateAudibility();
}

std::unique_ptr<Edit> PlanBuilder::createRenderCopy (Edit& liveEdit)
{
    liveEdit.flushState();
    auto copy = std::make_unique<Edit> (liveEdit.engine, liveEdit.state.createCopy(), Edit::Role::forRendering,
                                        liveEdit.editFileRetriever());
    for (auto* plugin : copy->getAllPlugins())
        if (auto* live = liveEdit.findPluginForID (plugin->itemID))
            plugin->copyRuntimeStateFrom (*live);
    return copy;
}

std::unique_ptr<RenderPlan> PlanBuilder::build (Edit& sourceEdit, const PlanOptions& options)
{
    auto plan = std::make_unique<GraphPlan> (options, options.offline ? createRenderCopy (sourceEdit) : nullptr);
    plan->options.previousPlan = nullptr;
    plan->options.blockSize = juce::jmax (1, options.blockSize);
    auto& edit = plan->privateEdit != nullptr ? *plan->privateEdit : sourceEdit;

    GraphLayout layout;
    collectIncludedTracks (layout, edit, options);
    collectConnections (layout, edit);
    auto schedule = scheduleNodes (layout, *plan, edit);

    std::vector<int> positionOfNode ((size_t) layout.getNumNodes(), -1);
    for (size_t i = 0; i < schedule.order.size(); ++i)
        positionOfNode[(size_t) schedule.order[i]] = (int) i;

    NodeAssembler assembler (*plan, edit, options);
    for (auto nodeIndex : schedule.order)
        plan->nodes.push_back (assembler.makeNode (layout, schedule, positionOfNode, nodeIndex));
    connectInputs (*plan);
    connectDependencies (*plan, schedule, positionOfNode);
    plan->setStreamerSpans();

    if (options.includeMasterPlugins)
    {
        assembler.addPlugins (plan->masterChain, edit.getMasterPluginList());
        addAutomation (plan->masterAutomation, plan->masterChain);
    }

    LatencyCompensation (*plan, dynamic_cast<const GraphPlan*> (options.previousPlan)).apply();
    plan->allocateBuffers (layout.numBuses);
    plan->prepareIdleChains();
    if (options.offline)
        plan->startWorkers (options.renderThreads > 0 ? options.renderThreads : tolvan::platform::usableCpuCount());
    plan->updateAudibility();
    plan->prepareForPosition (edit.getTransport().getPosition());
    return plan;
}
} // namespace audio_engine
