#include "PlanBuilder.h"

#include "ClipStreamer.h"
#include "MidiClipPlayer.h"
#include "Schedule.h"
#include "../core/Engine.h"
#include "../core/EngineLog.h"
#include "../formats/AudioFileFormatManager.h"
#include "../model/AudioClipBase.h"
#include "../model/Edit.h"
#include "../model/MidiClip.h"
#include "../model/Track.h"
#include "TransportControl.h"
#include "../plugins/AuxBusSums.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/AutomatableParameter.h"
#include "../plugins/MidiMessageArray.h"
#include "../plugins/Plugin.h"
#include "../plugins/PluginList.h"

#include <array>
#include <bitset>
#include <cmath>
#include <map>

namespace audio_engine
{
namespace
{
struct ClipNode
{
    std::shared_ptr<ClipStreamer> streamer;
    double start, end, fadeIn, fadeOut;
    int fadeInType, fadeOutType;
    float gain;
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

struct TrackNode
{
    Track::Ptr track;
    juce::AudioBuffer<float> buffer;
    MidiMessageArray midi;
    std::vector<ClipNode> clips;
    std::vector<std::unique_ptr<MidiClipPlayer>> midiClips;
    std::vector<Plugin::Ptr> chain;
    std::vector<AutomationSnapshot> automation;
    std::vector<int> inputs;        // nodes whose output is added at the top of this chain
    int destination = -1;           // node index, -1 = master
    bool outputCut = false;         // its route was cut: the output carries silence
    std::atomic<bool> audible { true };
    bool wasAudible = true;
    std::vector<LiveInputNode> liveInputs;
    std::bitset<numNoteSlots> releaseNext;   // notes left held by an input this track lost at a swap

    LiveInputNode* findLiveInput (const MidiInputDevice* source) noexcept
    {
        for (auto& input : liveInputs)
            if (input.source == source)
                return &input;
        return nullptr;
    }
};

juce::MidiMessage noteMessage (int slot, juce::uint8 velocity) noexcept
{
    auto channel = slot / 128 + 1, note = slot % 128;
    return velocity > 0 ? juce::MidiMessage::noteOn (channel, note, velocity) : juce::MidiMessage::noteOff (channel, note);
}

class GraphPlan final : public RenderPlan
{
public:
    GraphPlan (const PlanOptions& o, std::unique_ptr<Edit> ownedEdit) : options (o), privateEdit (std::move (ownedEdit)) {}

    ~GraphPlan() override
    {
        if (privateEdit != nullptr)
            for (auto& p : allPlugins)
                p->deinitialiseIfNeeded();
        nodes.clear();
        masterChain.clear();
        masterAutomation.clear();
        allPlugins.clear();
        privateEdit.reset();
    }

    PlanOptions options;
    std::unique_ptr<Edit> privateEdit;
    std::vector<std::unique_ptr<TrackNode>> nodes;   // in processing order
    std::vector<Plugin::Ptr> masterChain, allPlugins;
    std::vector<AutomationSnapshot> masterAutomation;
    std::map<juce::String, std::shared_ptr<ClipStreamer>> streamers;   // by signature, for the next build
    juce::AudioBuffer<float> masterBuffer, clipScratch;
    MidiMessageArray masterMidi;
    AuxBusSums auxBuses;
    juce::int64 expectedNextSample = std::numeric_limits<juce::int64>::min();
    bool wasPlaying = false;
    const LiveMidiMessage* liveMidi = nullptr;   // the coming block's, until its first sub-block
    int numLiveMidi = 0;

    const PlanOptions& getOptions() const override { return options; }
    const std::vector<Plugin::Ptr>& getPlugins() const override { return allPlugins; }
    int getNumTracks() const override { return (int) nodes.size(); }

    bool isReadyFor (double editTime) const override
    {
        auto sample = toSample (editTime);
        for (auto& n : nodes)
            for (auto& c : n->clips)
                if (! c.streamer->isReadyFor (sample))
                    return false;
        return true;
    }

    void prepareForPosition (double editTime) override
    {
        auto sample = toSample (editTime);
        for (auto& n : nodes)
            for (auto& c : n->clips)
                c.streamer->prepareFor (sample);
    }

    void setLoopReadAhead (double loopStartTime) override
    {
        auto sample = loopStartTime < 0.0 ? (juce::int64) -1 : toSample (loopStartTime);
        for (auto& [signature, streamer] : streamers)
            streamer->setLoopStartForReadAhead (sample);
    }

    void continueFrom (double editTime, bool playing) noexcept override
    {
        expectedNextSample = toSample (editTime);
        wasPlaying = playing;
    }

    TrackNode* findNode (const Track* track) noexcept
    {
        for (auto& n : nodes)
            if (n->track.get() == track)
                return n.get();
        return nullptr;
    }

    void carryLiveNotesFrom (RenderPlan& previous) noexcept override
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

    void setLiveMidi (const LiveMidiMessage* messages, int numMessages) noexcept override
    {
        liveMidi = messages;
        numLiveMidi = messages != nullptr ? numMessages : 0;
    }

    juce::int64 toSample (double t) const noexcept { return (juce::int64) std::llround (t * options.sampleRate); }

    void process (juce::AudioBuffer<float>& out, int startSample, int numSamples, double editTimeStart, bool isPlaying) override
    {
        auto firstSample = toSample (editTimeStart);
        for (int done = 0; done < numSamples;)
        {
            auto n = juce::jmin (options.blockSize, numSamples - done);
            processBlock (out, startSample + done, n, firstSample + done, isPlaying);
            done += n;
        }
    }

    void processBlock (juce::AudioBuffer<float>& out, int outStart, int n, juce::int64 blockSample, bool isPlaying) noexcept
    {
        auto rate = options.sampleRate;
        auto t0 = (double) blockSample / rate;
        auto t1 = (double) (blockSample + n) / rate;
        // Stopped blocks all start at the resting position: only playing ones can jump.
        bool jumped = isPlaying && (blockSample != expectedNextSample || ! wasPlaying);
        bool stoppedNow = wasPlaying && ! isPlaying;
        expectedNextSample = blockSample + n;
        wasPlaying = isPlaying;

        auxBuses.clear();
        masterBuffer.clear (0, n);
        masterMidi.clear();

        for (auto& nodePtr : nodes)
        {
            auto& node = *nodePtr;
            auto& buffer = node.buffer;
            buffer.clear (0, n);
            node.midi.clear();
            bool audible = node.audible.load (std::memory_order_relaxed);

            if (audible)
            {
                for (auto input : node.inputs)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.addFrom (ch, 0, nodes[(size_t) input]->buffer, ch, 0, n);

                if (isPlaying)
                {
                    renderClips (node, blockSample, n);
                    for (auto& player : node.midiClips)
                        player->addEvents (node.midi, t0, t1, jumped);
                }
            }

            if (jumped || stoppedNow || (node.wasAudible && ! audible))
                node.midi.isAllNotesOff = true;
            node.wasAudible = audible;
            addLiveMidi (node, audible, jumped, stoppedNow);
            node.midi.sortByTimestamp();

            runChain (node.chain, node.automation, buffer, node.midi, n, t0, t1, isPlaying);

            if (! audible || node.outputCut)
                buffer.clear (0, n);
            else if (node.destination < 0)
                for (int ch = 0; ch < 2; ++ch)
                    masterBuffer.addFrom (ch, 0, buffer, ch, 0, n);

            droppedMidiMessages.fetch_add (node.midi.getNumDropped(), std::memory_order_relaxed);
            node.midi.resetNumDropped();
        }

        liveMidi = nullptr;   // played once, in the first sub-block
        numLiveMidi = 0;

        runChain (masterChain, masterAutomation, masterBuffer, masterMidi, n, t0, t1, isPlaying);

        for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
            out.copyFrom (ch, outStart, masterBuffer, ch, 0, n);
    }

    // Live input of a track, after its clip events: notes a lost input left held are released,
    // held notes are started again after a jump's all-notes-off, then the block's messages follow.
    // A muted (inaudible) track takes no live MIDI; stopping or muting forgets what was held.
    void addLiveMidi (TrackNode& node, bool audible, bool jumped, bool stoppedNow) noexcept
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

    void runChain (std::vector<Plugin::Ptr>& chain, std::vector<AutomationSnapshot>& automation, juce::AudioBuffer<float>& buffer,
                   MidiMessageArray& midi, int n, double t0, double t1, bool isPlaying) noexcept
    {
        for (auto& a : automation)
            a.applyAt (t0);

        PluginRenderContext context { &buffer, 0, n, &midi, TimeRange { t0, t1 }, isPlaying, false, options.offline,
                                      options.session, &auxBuses };
        for (auto& plugin : chain)
            plugin->applyToBufferIfEnabled (context);
    }

    void renderClips (TrackNode& node, juce::int64 blockSample, int n) noexcept
    {
        auto rate = options.sampleRate;
        auto* l = clipScratch.getWritePointer (0);
        auto* r = clipScratch.getWritePointer (1);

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
};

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

// Solo rule: while anything is soloed, a track sounds when it, an ancestor or a descendant is
// soloed, when it holds an aux return, or when a sounding track outputs into it.
void updateAudibility (GraphPlan& plan)
{
    bool anySolo = false;
    for (auto& n : plan.nodes)
        anySolo = anySolo || n->track->isSolo (false);

    std::vector<char> sounds (plan.nodes.size(), 1);
    for (size_t i = 0; i < plan.nodes.size(); ++i)
    {
        auto& track = *plan.nodes[i]->track;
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
        for (size_t i = 0; i < plan.nodes.size(); ++i)
            if (sounds[i] && ! plan.nodes[i]->track->isMuted (true))
                if (auto d = plan.nodes[i]->destination; d >= 0 && ! plan.nodes[i]->track->isFolderTrack()
                                                           && plan.nodes[i]->track->getParentFolderTrack() != plan.nodes[(size_t) d]->track.get())
                    if (! plan.nodes[(size_t) d]->track->isMuted (true))
                        sounds[(size_t) d] = 1;

    for (size_t i = 0; i < plan.nodes.size(); ++i)
        plan.nodes[i]->audible.store (sounds[i] != 0);
}
} // namespace

void updatePlanMuteAndSolo (RenderPlan& plan)
{
    if (auto* graph = dynamic_cast<GraphPlan*> (&plan))
        updateAudibility (*graph);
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
    auto& edit = plan->privateEdit != nullptr ? *plan->privateEdit : sourceEdit;
    auto& formats = edit.engine.getAudioFileFormatManager();
    auto blockSize = juce::jmax (1, options.blockSize);
    plan->options.blockSize = blockSize;

    auto allTracks = edit.getAllTracks();
    auto included = [&] (int index) { return options.tracksToInclude.isZero() || options.tracksToInclude[index]; };

    // Node i of the unsorted list = included track i, indexes into allTracks kept for ties.
    std::vector<int> trackIndexOfNode;
    std::map<Track*, int> nodeOfTrack;
    for (int i = 0; i < allTracks.size(); ++i)
        if (included (i))
        {
            nodeOfTrack[allTracks[i]] = (int) trackIndexOfNode.size();
            trackIndexOfNode.push_back (i);
        }

    auto numNodes = (int) trackIndexOfNode.size();
    std::vector<int> destinationOfNode ((size_t) numNodes, -1);
    std::vector<Schedule::Edge> edges;
    std::map<int, std::vector<int>> sendersOfBus, returnersOfBus;
    int numBuses = 0;

    for (int node = 0; node < numNodes; ++node)
    {
        auto* track = allTracks[trackIndexOfNode[(size_t) node]];
        Track* destination = track->getParentFolderTrack();
        if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
            destination = audioTrack->getOutput().getDestinationTrack();

        if (destination != nullptr)
            if (auto found = nodeOfTrack.find (destination); found != nodeOfTrack.end())
            {
                destinationOfNode[(size_t) node] = found->second;
                auto isFolderChild = destination == track->getParentFolderTrack();
                edges.push_back ({ node, found->second, isFolderChild ? Schedule::EdgeKind::folderChild : Schedule::EdgeKind::outputRoute });
            }

        for (auto* plugin : track->getPluginList().getPlugins())
        {
            bool isSend, isReturn;
            auto bus = findBusNumber (*plugin, isSend, isReturn);
            if (bus >= 0)
            {
                (isSend ? sendersOfBus : returnersOfBus)[bus].push_back (node);
                numBuses = juce::jmax (numBuses, bus + 1);
            }
            for (auto id : plugin->getInputTrackDependencies())
                if (auto* source = edit.findTrackForID (id))
                    if (auto found = nodeOfTrack.find (source); found != nodeOfTrack.end())
                        edges.push_back ({ found->second, node, Schedule::EdgeKind::midiDependency });
        }
    }

    for (auto& [bus, senders] : sendersOfBus)
        for (auto s : senders)
            for (auto r : returnersOfBus[bus])
                edges.push_back ({ s, r, Schedule::EdgeKind::auxSend });

    auto schedule = Schedule::build (numNodes, edges);
    plan->cutConnections.store ((int) schedule.cut.size());
    if (! schedule.cut.empty())
        edit.engine.getLog().warning ("graph", juce::String ((int) schedule.cut.size()) + " connection(s) cut to break a cycle");

    std::vector<int> positionOfNode ((size_t) numNodes, -1);
    for (size_t i = 0; i < schedule.order.size(); ++i)
        positionOfNode[(size_t) schedule.order[i]] = (int) i;

    PluginInitialisationInfo initInfo { edit.getTransport().getPosition(), options.sampleRate, blockSize, options.session };
    auto addPlugins = [&] (std::vector<Plugin::Ptr>& chain, PluginList& list) {
        for (auto* p : list.getPlugins())
        {
            chain.push_back (p);
            plan->allPlugins.push_back (p);
            p->initialiseIfNeeded (initInfo);
        }
    };

    auto* previous = dynamic_cast<const GraphPlan*> (options.previousPlan);
    auto& streamersBySignature = plan->streamers;
    for (auto nodeIndex : schedule.order)
    {
        auto* track = allTracks[trackIndexOfNode[(size_t) nodeIndex]];
        auto node = std::make_unique<TrackNode>();
        node->track = track;
        node->buffer.setSize (2, blockSize);
        node->destination = destinationOfNode[(size_t) nodeIndex] >= 0 ? positionOfNode[(size_t) destinationOfNode[(size_t) nodeIndex]] : -1;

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
        {
            for (auto* clip : audioTrack->getClips())
            {
                if (! options.allowedClips.isEmpty() && ! options.allowedClips.contains (clip->itemID))
                    continue;
                if (auto* midiClip = dynamic_cast<MidiClip*> (clip))
                {
                    node->midiClips.push_back (std::make_unique<MidiClipPlayer> (*midiClip, options.clipsEndAt));
                }
                else if (auto* audioClip = dynamic_cast<AudioClipBase*> (clip))
                {
                    auto settings = ClipStreamSettings::fromClip (*audioClip, options.sampleRate, options.offline);
                    auto signature = settings.getSignature();
                    auto& streamer = streamersBySignature[signature];
                    if (streamer == nullptr && previous != nullptr)
                        if (auto found = previous->streamers.find (signature); found != previous->streamers.end())
                            streamer = found->second;
                    if (streamer == nullptr)
                    {
                        streamer = std::make_shared<ClipStreamer> (settings, formats);
                        ClipStreamer::registerForStreaming (streamer);
                    }
                    auto position = clip->getPosition();
                    node->clips.push_back ({ streamer, position.getStart(), position.getEnd(), audioClip->getFadeIn(),
                                             audioClip->getFadeOut(), audioClip->getFadeInType(), audioClip->getFadeOutType(),
                                             audioClip->getGain() });
                }
            }
        }
        plan->nodes.push_back (std::move (node));
    }

    // Inputs: a destination adds the post-chain audio of every node that outputs into it.
    for (size_t i = 0; i < plan->nodes.size(); ++i)
        if (auto d = plan->nodes[i]->destination; d >= 0 && ! plan->nodes[i]->outputCut)
        {
            if (d > (int) i)
                plan->nodes[(size_t) d]->inputs.push_back ((int) i);
            else
                plan->nodes[i]->outputCut = true;   // cannot happen for a kept edge; stay silent rather than read stale audio
        }

    if (options.includeMasterPlugins)
    {
        addPlugins (plan->masterChain, edit.getMasterPluginList());
        addAutomation (plan->masterAutomation, plan->masterChain);
    }

    plan->masterBuffer.setSize (2, blockSize);
    plan->clipScratch.setSize (2, blockSize);
    plan->auxBuses.prepare (numBuses, blockSize);
    updateAudibility (*plan);
    plan->prepareForPosition (edit.getTransport().getPosition());
    return plan;
}
} // namespace audio_engine
