#pragma once

#include "ClipStreamSettings.h"
#include "MidiClipPlayer.h"
#include "RenderPlan.h"
#include "../model/Track.h"
#include "../plugins/AutomatableParameter.h"
#include "../plugins/AuxBusSums.h"
#include "../plugins/MidiMessageArray.h"

#include <array>
#include <bitset>
#include <cmath>
#include <map>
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
    std::map<ClipStreamKey, std::shared_ptr<ClipStreamer>> streamers;   // by key, for the next build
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
    bool isReadyFor (double editTime) const override;
    void prepareForPosition (double editTime) override;
    void setLoopReadAhead (double loopStartTime) override;
    void continueFrom (double editTime, bool playing) noexcept override;
    TrackNode* findNode (const Track* track) noexcept;
    void carryLiveNotesFrom (RenderPlan& previous) noexcept override;
    void setLiveMidi (const LiveMidiMessage* messages, int numMessages) noexcept override;

    juce::int64 toSample (double t) const noexcept { return (juce::int64) std::llround (t * options.sampleRate); }
    void process (juce::AudioBuffer<float>& out, int startSample, int numSamples, double editTimeStart, bool isPlaying) override;
    void processBlock (juce::AudioBuffer<float>& out, int outStart, int n, juce::int64 blockSample, bool isPlaying) noexcept;

    // Live input of a track, after its clip events: notes a lost input left held are released,
    // held notes are started again after a jump's all-notes-off, then the block's messages follow.
    // A muted (inaudible) track takes no live MIDI; stopping or muting forgets what was held.
    void addLiveMidi (TrackNode& node, bool audible, bool jumped, bool stoppedNow) noexcept;

    void runChain (std::vector<Plugin::Ptr>& chain, std::vector<AutomationSnapshot>& automation, juce::AudioBuffer<float>& buffer,
                   MidiMessageArray& midi, int n, double t0, double t1, bool isPlaying) noexcept;
    void renderClips (TrackNode& node, juce::int64 blockSample, int n) noexcept;

    // Message thread, while building: the master, scratch and aux bus buffers for blockSize frames.
    void allocateBuffers (int numBuses);
    // Solo rule: while anything is soloed, a track sounds when it, an ancestor or a descendant is
    // soloed, when it holds an aux return, or when a sounding track outputs into it.
    void updateAudibility();
};
} // namespace audio_engine
