#pragma once

#include "../core/EditItemID.h"

#include "PlayheadClock.h"
#include "../plugins/Plugin.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

namespace audio_engine
{
class Edit;
class MidiInputDevice;
class RenderSession;

// A MIDI input's targets, as a live plan sees them: the tracks whose chains it plays (monitoring).
struct LiveMidiInput
{
    const MidiInputDevice* source = nullptr;   // compared, never dereferenced by the plan
    juce::Array<EditItemID> targets;
};

// One short message from a MIDI input, as the audio thread hands it to the plan.
struct LiveMidiMessage
{
    const MidiInputDevice* source = nullptr;
    juce::uint8 bytes[3] {};
    int size = 0;
};

struct PlanOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;          // the largest block process() handles in one step (it splits larger ones)

    // Offline: private plug-in instances (see PlanBuilder), clip streamers pulled synchronously with
    // SRC_SINC_MEDIUM_QUALITY, results bit-identical run to run. Live: the edit's own instances,
    // streamers filled by the streaming threads with SRC_SINC_FASTEST.
    bool offline = false;
    RenderSession* session = nullptr;   // offline: passed to initialise and every render context

    // Offline: threads that run the track chains, the caller's included. 1 = the caller alone, in
    // processing order; more = a pool of workers for the plan's life, chains that depend on no other
    // running side by side (never more than there are tracks); 0 = one per core this process may use.
    // The output is bit-identical whatever the count. Live plans always run on the audio thread alone.
    int renderThreads = 1;

    // Bit i = track i of Edit::getAllTracks(); empty = every track. A folder sums only its included
    // children; a track whose destination (folder or output track) is excluded feeds the master sum;
    // sends to a return on an excluded track are dropped.
    juce::BigInteger tracksToInclude;
    juce::Array<EditItemID> allowedClips;   // empty = every clip sounds
    bool usePlugins = true;                 // false: track chains are skipped (clip audio only)
    bool includeMasterPlugins = true;       // false: the whole master list is skipped

    // Clips are silent from this edit time on and MIDI notes get their note-offs here (render end
    // allowance: plug-in tails still ring).
    double clipsEndAt = std::numeric_limits<double>::max();

    // Live rebuilds: clips whose sound is unchanged keep this plan's streamers, so editing one clip
    // never interrupts another. Only read during the build.
    const class RenderPlan* previousPlan = nullptr;

    // Live: the playhead the clips' read-ahead follows (null: streamers fill wherever they are asked).
    std::shared_ptr<const PlayheadClock> playhead;

    // Live: the MIDI inputs and the tracks each one plays, armed or not. Offline plans take none.
    std::vector<LiveMidiInput> liveMidiInputs;
};

// One immutable snapshot of the graph: tracks in dependency order with their clip sources, chains
// and output targets, the aux buses and the master chain, with every buffer preallocated.
//
// process() renders [editTimeStart, editTimeStart + numSamples / sampleRate) into samples
// [startSample, startSample + numSamples) of a stereo buffer, overwriting them. Live it runs on the
// audio thread (no locks, no allocation); offline it is called on the render thread and is fully
// synchronous. While playing, a call whose start is not where the previous one ended (or the first
// call after stopped ones) is a jump: streamers restart there and instruments get all-notes-off, then
// live notes still held are started again. Stopping gives all-notes-off once and forgets held live
// notes. isPlaying false renders no clips (chains still run, so live MIDI plays, tails ring and meters
// move); its start time does not matter. Loop jumps are the caller's: split the block and call twice.
class RenderPlan
{
public:
    virtual ~RenderPlan() = default;

    virtual void process (juce::AudioBuffer<float>& stereoOut, int startSample, int numSamples,
                          double editTimeStart, bool isPlaying) = 0;

    void process (juce::AudioBuffer<float>& stereoOut, int numSamples, double editTimeStart, bool isPlaying)
    {
        process (stereoOut, 0, numSamples, editTimeStart, isPlaying);
    }

    // Audio thread, for a plan replacing another mid-stream: its first block at editTime continues
    // the old plan's (no jump: sounding notes are neither cut nor restarted).
    virtual void continueFrom (double editTime, bool wasPlaying) noexcept = 0;
    // Audio thread, at the same swap: live notes the previous plan left sounding stay held on tracks
    // that keep their input, and are released on tracks that lost it.
    virtual void carryLiveNotesFrom (RenderPlan& previous) noexcept = 0;

    // Audio thread: the live MIDI of the coming block, played at its first sample by the next
    // process() call into the chains of the inputs' targets (audible tracks only). The array must
    // stay valid until that call returns.
    virtual void setLiveMidi (const LiveMidiMessage* messages, int numMessages) noexcept = 0;

    // Message thread, live: the loop start to keep ready while looping (negative: not looping).
    virtual void setLoopReadAhead (double loopStartTime) = 0;

    // Live: true when every streamer whose clips sound at or just after this position holds their
    // audio (the swap rule). Offline: always true.
    virtual bool isReadyFor (double editTime) const = 0;
    // Message thread: asks those streamers to fill from where their clips sound (live), or seeks every
    // streamer (offline).
    virtual void prepareForPosition (double editTime) = 0;

    virtual const PlanOptions& getOptions() const = 0;
    // Every plug-in instance the plan processes (tracks, then master).
    virtual const std::vector<Plugin::Ptr>& getPlugins() const = 0;
    virtual int getNumTracks() const = 0;
    // Threads processing the track chains, the caller's included (1 live and for one-thread renders).
    virtual int getNumThreads() const = 0;

    // Offline, render thread: the process() calls to come render [editTimeStart, + numSamples) in
    // consecutive blocks of options.blockSize frames (the last one shorter), always playing. A pooled
    // plan then runs each block's track chains while the caller is still busy with the previous
    // block's master chain and output. Any other call after this is a fault.
    virtual void expectConsecutiveBlocks (double editTimeStart, juce::int64 numSamples) noexcept = 0;

    // Latency compensation: how many samples the master output lags the clip time fed in (the paths
    // with less plug-in latency are delayed to the one with most, and the master chain's latency
    // adds to it). Live this acts like output latency; offline renders drop it at the start.
    virtual int getLatencySamples() const = 0;
    // True for a live plan built to replace another (PlanOptions::previousPlan) whose compensation
    // differs: it starts delays the other did not run, or its latency differs. A live swap to it fades
    // the output out and back in.
    virtual bool changesCompensation() const = 0;

    // Counters published by the audio thread.
    std::atomic<int> streamerUnderruns { 0 }, droppedMidiMessages { 0 }, cutConnections { 0 };
};
} // namespace audio_engine
