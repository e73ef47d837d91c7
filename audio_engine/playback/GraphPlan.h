#pragma once

#include "ClipStreamSettings.h"
#include "CompensationDelay.h"
#include "MidiClipPlayer.h"
#include "RenderPlan.h"
#include "RenderWorkerPool.h"
#include "../model/Track.h"
#include "../plugins/AutomatableParameter.h"
#include "../plugins/AuxBusSums.h"
#include "../plugins/MidiMessageArray.h"

#include <array>
#include <bitset>
#include <cmath>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

// The render plan PlanBuilder makes: its nodes and the audio-thread processing over them. Private
// to the playback folder; callers see RenderPlan.
namespace audio_engine
{
class ClipStreamer;

struct ClipNode
{
    std::shared_ptr<ClipStreamer> streamer;
    double start, end, fadeIn, fadeOut;
    int fadeInType, fadeOutType;
    float gain;
};

// What latency compensation adds around a chain, slot by slot (parallel to the chain; null = nothing):
// a bypassed plug-in that reports latency is replaced by a delay of that latency, so toggling bypass
// never shifts the track (the delay is fed while the plug-in runs, so it holds the recent input when
// bypass starts; after bypass ends the delay's output stands in until the plug-in's own output holds
// audio it was given, not what it kept from before); an aux send adds its input to the bus through a
// delay that aligns it with the bus's other senders and with the return. Each chain has its own, so
// chains may run on different threads.
struct ChainCompensation
{
    std::vector<std::shared_ptr<CompensationDelay>> bypass, send;
    std::vector<int> runningFor;        // samples since each plug-in was last enabled
    juce::AudioBuffer<float> scratch;

    bool isEmpty() const noexcept { return bypass.empty() && send.empty(); }
};

// Identifies a compensation delay across plan rebuilds: a live plan reuses its predecessor's line
// when the place and the length are unchanged.
struct CompensationKey
{
    enum Kind { output = 0, bypass = 1, send = 2 };
    juce::uint64 track = 0, plugin = 0;   // raw ids; 0 = master, or the node's output
    int kind = output, delay = 0;

    bool operator< (const CompensationKey& o) const noexcept
    {
        return std::tie (track, plugin, kind, delay) < std::tie (o.track, o.plugin, o.kind, o.delay);
    }
    bool operator== (const CompensationKey& o) const noexcept
    {
        return std::tie (track, plugin, kind, delay) == std::tie (o.track, o.plugin, o.kind, o.delay);
    }
};

constexpr int numNoteSlots = 16 * 128;   // channel * 128 + note number

// One MIDI input playing into a track, with the notes it holds there (velocity, 0 = not held), so
// they can be restarted after a jump and released when the track loses the input.
struct LiveInputNode
{
    const MidiInputDevice* source = nullptr;
    std::array<juce::uint8, numNoteSlots> heldVelocity {};
    int numHeld = 0;

    void hold (int slot, juce::uint8 velocity) noexcept
    {
        numHeld += heldVelocity[(size_t) slot] == 0 ? 1 : 0;
        heldVelocity[(size_t) slot] = velocity;
    }

    void release (int slot) noexcept
    {
        numHeld -= heldVelocity[(size_t) slot] != 0 ? 1 : 0;
        heldVelocity[(size_t) slot] = 0;
    }

    void releaseChannel (int channel) noexcept
    {
        for (int note = 0; note < 128; ++note)
            release ((channel - 1) * 128 + note);
    }

    void forgetAll() noexcept
    {
        heldVelocity.fill (0);
        numHeld = 0;
    }

    // Keeps the held-note picture in step with what the chain was sent.
    void track (const juce::MidiMessage& m) noexcept
    {
        if (m.getChannel() < 1 || m.getRawDataSize() < 2 || m.getNoteNumber() > 127)
            return;
        auto slot = (m.getChannel() - 1) * 128 + m.getNoteNumber();
        if (m.isNoteOn())
            hold (slot, m.getVelocity());
        else if (m.isNoteOff())
            release (slot);
        else if (m.isAllNotesOff() || m.isAllSoundOff())
            releaseChannel (m.getChannel());
    }
};

// Where a pooled node finds the sends of bus `bus` made before it in processing order: the bus as
// node `startFrom` left it (a node that returns the bus as well already holds the sends before it),
// then the own sends of `senders`, in processing order.
struct AuxGather
{
    int bus = 0;
    int startFrom = -1;
    std::vector<int> senders;
};

struct TrackNode
{
    Track::Ptr track;
    juce::AudioBuffer<float> buffer, clipScratch;
    MidiMessageArray midi;
    std::vector<ClipNode> clips;
    std::vector<std::unique_ptr<MidiClipPlayer>> midiClips;
    std::vector<Plugin::Ptr> chain;
    std::vector<AutomationSnapshot> automation;
    ChainCompensation compensation;
    // Delays the node's output so it reaches its destination (or the master) aligned with every other
    // path there; null when it is the latest one.
    std::shared_ptr<CompensationDelay> outputDelay;
    std::vector<int> inputs;        // nodes whose output is added at the top of this chain
    int destination = -1;           // node index, -1 = master
    bool outputCut = false;         // its route was cut: the output carries silence
    std::atomic<bool> audible { true };
    bool wasAudible = true;
    std::vector<LiveInputNode> liveInputs;
    std::bitset<numNoteSlots> releaseNext;   // notes left held by an input this track lost at a swap
    bool feedsMaster = false;                // this block: its output goes into the master sum

    // Idle (live, transport stopped): once the node has been quiet (no MIDI, its input and every
    // point along its chain silent) for idleAfterSamples, its chain stops running and its output is
    // silence; anything arriving for it (live MIDI, a held note, audio or MIDI from a node it depends
    // on, the transport starting) runs it again at once. -1: the chain always runs.
    int idleAfterSamples = -1;
    int quietSamples = 0;
    bool idle = false;
    bool idleAnnounced = false;              // every plug-in of the chain has taken note of the idle

    // Pooled processing: nodes that must be done in the same block before this one starts (routed
    // inputs, aux senders, MIDI sources, and the far end of a cut connection that runs earlier), the
    // aux buses as this node sees and feeds them, and the last block it finished.
    std::vector<int> dependsOn;
    std::vector<int> sendBuses, returnBuses;
    std::vector<AuxGather> auxGathers;
    std::unique_ptr<AuxBusSums> ownAux;
    std::atomic<juce::int64> finishedBlock { -1 };

    LiveInputNode* findLiveInput (const MidiInputDevice* source) noexcept
    {
        for (auto& input : liveInputs)
            if (input.source == source)
                return &input;
        return nullptr;
    }
};

// One immutable snapshot of the graph, as RenderPlan describes it.
class GraphPlan final : public RenderPlan
{
public:
    GraphPlan (const PlanOptions& o, std::unique_ptr<Edit> ownedEdit) : options (o), privateEdit (std::move (ownedEdit)) {}

    ~GraphPlan() override;

    PlanOptions options;
    std::unique_ptr<Edit> privateEdit;
    std::vector<std::unique_ptr<TrackNode>> nodes;   // in processing order
    std::vector<Plugin::Ptr> masterChain, allPlugins;
    std::vector<AutomationSnapshot> masterAutomation;
    ChainCompensation masterCompensation;
    std::map<ClipStreamKey, std::shared_ptr<ClipStreamer>> streamers;   // by key, for the next build
    std::map<CompensationKey, std::shared_ptr<CompensationDelay>> compensationDelays;   // for the next build
    int latencySamples = 0;            // clip time to master output, master chain included
    bool changesCompensationDelays = false;
    juce::AudioBuffer<float> masterBuffer;
    MidiMessageArray masterMidi;
    AuxBusSums auxBuses;
    juce::int64 expectedNextSample = std::numeric_limits<juce::int64>::min();
    bool wasPlaying = false;
    const LiveMidiMessage* liveMidi = nullptr;   // the coming block's, until its first sub-block
    int numLiveMidi = 0;

    const PlanOptions& getOptions() const override { return options; }
    const std::vector<Plugin::Ptr>& getPlugins() const override { return allPlugins; }
    int getNumTracks() const override { return (int) nodes.size(); }
    int getLatencySamples() const override { return latencySamples; }
    bool changesCompensation() const override { return changesCompensationDelays; }
    bool isReadyFor (double editTime) const override;
    void prepareForPosition (double editTime) override;
    void setLoopReadAhead (double loopStartTime) override;
    void continueFrom (double editTime, bool playing) noexcept override;
    TrackNode* findNode (const Track* track) noexcept;
    void carryLiveNotesFrom (RenderPlan& previous) noexcept override;
    void setLiveMidi (const LiveMidiMessage* messages, int numMessages) noexcept override;

    juce::int64 toSample (double t) const noexcept { return (juce::int64) std::llround (t * options.sampleRate); }
    // Message thread, while building: each streamer learns where its clips sound.
    void setStreamerSpans();
    void process (juce::AudioBuffer<float>& out, int startSample, int numSamples, double editTimeStart, bool isPlaying) override;
    void processBlock (juce::AudioBuffer<float>& out, int outStart, int n, juce::int64 blockSample, bool isPlaying) noexcept;

    // What every node of one block needs to know.
    struct BlockState
    {
        int numSamples = 0;
        juce::int64 blockSample = 0, blockNumber = 0;
        double t0 = 0.0, t1 = 0.0;
        bool isPlaying = false, jumped = false, stoppedNow = false;
    };

    // One node's whole work for a block, up to its output: routed inputs, clips, MIDI, chain, mute.
    // aux: the bus sums its sends and returns use (the plan's own when processing in order).
    void processNode (TrackNode& node, const BlockState& block, AuxBusSums* aux) noexcept;

    // Offline, several threads: the chains run on a pool, each node once its dependencies are done.
    // Message thread, after the nodes are built (dependsOn filled): threads in all, the caller's included.
    void startWorkers (int numThreads);
    int getNumThreads() const noexcept override { return workers != nullptr ? workers->getNumThreads() : 1; }
    void expectConsecutiveBlocks (double editTimeStart, juce::int64 numSamples) noexcept override;

    // Live input of a track, after its clip events: notes a lost input left held are released,
    // held notes are started again after a jump's all-notes-off, then the block's messages follow.
    // A muted (inaudible) track takes no live MIDI; stopping or muting forgets what was held.
    void addLiveMidi (TrackNode& node, bool audible, bool jumped, bool stoppedNow) noexcept;

    // loudest, when given, is raised to the largest magnitude at any point along the chain (after each
    // plug-in, and what each delayed send is given).
    void runChain (std::vector<Plugin::Ptr>& chain, std::vector<AutomationSnapshot>& automation, ChainCompensation& compensation,
                   juce::AudioBuffer<float>& buffer, MidiMessageArray& midi, int n, double t0, double t1, bool isPlaying,
                   AuxBusSums* aux, float* loudest = nullptr) noexcept;
    void runCompensatedSlot (Plugin&, size_t slot, ChainCompensation&, juce::AudioBuffer<float>& buffer,
                             const PluginRenderContext&, int n) noexcept;
    void renderClips (TrackNode& node, juce::int64 blockSample, int n) noexcept;

    // Message thread, while building: the master and aux bus buffers for blockSize frames.
    void allocateBuffers (int numBuses);
    // Message thread, after the chains and their compensation are in place: how long each node of a
    // live plan must be quiet before it idles.
    void prepareIdleChains();

    // How long a node must be quiet before its chain idles, at least; and what counts as silence
    // (about -120 dBFS).
    static constexpr double minimumQuietSeconds = 0.25;
    static constexpr float silenceThreshold = 1.0e-6f;
    // Solo rule: while anything is soloed, a track sounds when it, an ancestor or a descendant is
    // soloed, when it holds an aux return, or when a sounding track outputs into it.
    void updateAudibility();

private:
    struct NodeTask : RenderWorkerPool::Task
    {
        GraphPlan* plan = nullptr;
        void run() noexcept override { plan->processClaimedNodes(); }
    };

    std::unique_ptr<RenderWorkerPool> workers;
    bool hasOwnAuxSums = false;   // offline: each node's sends and returns use its own sums
    NodeTask nodeTask;
    std::array<BlockState, 2> pooledBlocks;              // by block number parity
    std::atomic<juce::uint64> nextClaim { 0 };           // block number << 32 | next node
    juce::int64 blocksStarted = 0;

    bool nodesRunning = false;                    // the last begun block's chains started on the workers
    juce::int64 aheadEnd = std::numeric_limits<juce::int64>::min();   // end of the announced blocks

    BlockState beginBlock (juce::int64 blockSample, int n, bool isPlaying) noexcept;
    bool staysIdle (const TrackNode&, const BlockState&) const noexcept;
    void idleThrough (TrackNode&, bool audible) noexcept;
    bool hasLiveMidiFor (const TrackNode&) const noexcept;
    void startNodes (const BlockState&) noexcept;
    void processClaimedNodes() noexcept;
    bool processOneClaim() noexcept;
    void finishNodesIntoMaster (const BlockState&) noexcept;
    void addToMaster (const TrackNode&, int n) noexcept;
    std::vector<AuxGather> masterAuxGathers;
    void gatherAuxSends (AuxBusSums& sums, const std::vector<AuxGather>& gathers, int n) noexcept;
    void planAuxSums (int numBuses);
};
} // namespace audio_engine
