#pragma once

#include "RenderPlan.h"
#include "../devices/InputDevices.h"
#include "../devices/Recorder.h"
#include "../core/TimeRange.h"
#include "../model/Edit.h"

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>

namespace audio_engine
{
class Edit;
class DeviceManager;

// The live side of one edit: its current plan, the transport clock the audio thread runs, and its
// place in the device manager's output. Made by TransportControl::ensureContextAllocated.
//
// Plans are built on the message thread (coalesced: at most one rebuild per message-loop turn after
// any change of the edit's tree), published through one atomic pointer once their streamers hold
// audio for the current position (at most 100 ms), taken by the audio thread at a block start;
// retired plans are deleted on the message thread. Mute and solo changes need no rebuild.
//
// Latency compensation: a plug-in latency change rebuilds the plan (Edit::playbackGraphChanged). A
// plan whose compensation delays differ from the running one's is not taken at once: the output first
// fades out (raised cosine, swapFadeOutSeconds), the plan is taken in the silence, and the output fades
// back in (swapFadeInSeconds), so the jump of the delays never clicks. The running plan's latency acts
// like output latency: recorded takes are placed that much earlier, so a take played against the
// compensated mix lands in time.
//
// What the audio thread counts (clip audio not ready in time, MIDI dropped because a block held too
// much) is reported about once a second through the engine's log: one warning per kind, with the
// increase since the last report. The counts are the context's, so plan swaps neither lose nor
// repeat any.
class EditPlaybackContext : private juce::ValueTree::Listener, private juce::AsyncUpdater, private juce::Timer,
                            private Edit::PlaybackGraphListener
{
public:
    EditPlaybackContext (Edit&, DeviceManager*);
    ~EditPlaybackContext() override;

    Edit& edit;

    // Message thread (device start or restart): rebuilds the plan for this rate and block size.
    void prepareToPlay (double sampleRate, int blockSize);
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    // Message thread: builds and publishes a plan now, waiting at most 100 ms for its streamers.
    void rebuildPlanNow();

    // Transport, message thread.
    void play();
    void stop();
    void setPosition (double editTime);
    void setLoop (bool active, TimeRange);
    bool isPlaying() const noexcept { return playing.load(); }
    // The edit time of the next block to be processed.
    double getPosition() const noexcept;

    // Audio thread: renders the next block of this edit into samples [0, n) of a stereo buffer.
    void processBlock (juce::AudioBuffer<float>& stereoOut, int numSamples) noexcept;

    // Message thread: this edit's instance of every input device, wave inputs first, then MIDI
    // inputs; remade when the device manager's inputs change. Empty without a device manager.
    juce::Array<InputDeviceInstance*> getAllInputs();
    DeviceManager* getDeviceManager() const noexcept { return deviceManager; }

    // Message thread: takes for every armed input on an audio track; false without an open device
    // with inputs or without an armed input.
    bool startRecording();
    void stopRecording (bool discard);
    bool isRecording() const noexcept { return recorder.isRecording(); }

    // Audio thread, before processBlock of the same block: the device's inputs and one MIDI input's
    // messages of the block. MIDI is recorded while recording and always played into the input's
    // target tracks (monitoring) at the start of the block.
    void recordInputs (const float* const* inputs, int numInputs, int numSamples) noexcept;
    void handleMidiInput (const MidiInputDevice&, const juce::MidiBuffer&, int numSamples) noexcept;
    juce::int64 getNumDroppedLiveMidiMessages() const noexcept { return droppedLiveMidi.load(); }

    int getNumRetiredPlansPending() const noexcept;

    // Clip audio missing this long after a seek or a start is expected (the streamers restart
    // there) and not reported.
    static constexpr double seekSettleSeconds = 0.1;

    // Message thread: how often the counters are looked at (default 1000 ms), and how many times they
    // have been so far.
    void setCounterReportInterval (int milliseconds) { counterReportTimer.startTimer (milliseconds); }
    int getNumCounterChecks() const noexcept { return numCounterChecks; }
    // Clip reads that found no audio ready, outside the settling after a seek or a start (what the
    // "not ready in time" warning counts).
    juce::int64 getNumLateClipReads() const noexcept { return clipUnderruns.load(); }
    const RenderPlan* getCurrentPlanForTesting() const noexcept { return current; }
    // Message thread: the latency of the newest plan handed to the audio thread (0 without one).
    int getPlanLatencySamples() const noexcept { return publishedLast != nullptr ? publishedLast->getLatencySamples() : 0; }
    int getNumSwapFadesForTesting() const noexcept { return swapFades.load(); }

    static constexpr double swapFadeOutSeconds = 0.005, swapFadeInSeconds = 0.008;

private:
    DeviceManager* deviceManager;
    juce::OwnedArray<InputDeviceInstance> inputInstances;
    Recorder recorder;
    int inputGeneration = -1;
    double sampleRate = 0.0;
    int blockSize = 0;

    RenderPlan* current = nullptr;                       // audio thread's
    bool lastBlockPlayed = false;                        // audio thread's
    std::atomic<RenderPlan*> pending { nullptr };
    std::unique_ptr<RenderPlan> waiting;                 // message thread: built, streamers filling
    double waitingSince = 0.0;
    RenderPlan* publishedLast = nullptr;                 // message thread: newest plan handed over
    std::array<std::atomic<RenderPlan*>, 32> retired {};

    // The swap fade: set by publish when the plan handed over changes the compensation delays; the
    // audio thread fades out, takes the plan and fades in.
    enum class SwapFade { none, fadingOut, fadingIn };
    std::atomic<bool> pendingNeedsFade { false };
    SwapFade swapFade = SwapFade::none;                  // audio thread's
    int swapFadePosition = 0;                            // audio thread's
    std::atomic<int> swapFades { 0 };

    // The block's live MIDI, gathered by handleMidiInput and played by the next processBlock (both
    // on the audio thread, in one device callback).
    static constexpr int maxLiveMidiPerBlock = 1024;
    std::array<LiveMidiMessage, maxLiveMidiPerBlock> liveMidi {};
    int numLiveMidi = 0;
    std::atomic<juce::int64> droppedLiveMidi { 0 };
    int planInputGeneration = -1;                        // message thread: input list the plan knows

    // Shared with the plans' streamers, whose read-ahead follows it.
    std::shared_ptr<PlayheadClock> playhead = std::make_shared<PlayheadClock>();
    std::atomic<bool>& playing = playhead->playing;
    std::atomic<juce::int64>& positionSample = playhead->position;
    std::atomic<juce::int64> jumpTo { -1 };
    std::atomic<bool> loopActive { false };
    std::atomic<juce::int64> loopStartSample { 0 }, loopEndSample { 0 };

    struct PlaybackCounters
    {
        juce::int64 clipUnderruns = 0, droppedMidi = 0, droppedLiveMidi = 0;
    };

    class CounterReportTimer : public juce::Timer
    {
    public:
        explicit CounterReportTimer (EditPlaybackContext& c) : context (c) {}
        void timerCallback() override { context.reportCounters(); }

    private:
        EditPlaybackContext& context;
    };

    // Written by the audio thread only, from the running plan's counters block by block, so they
    // carry on across plan swaps; the message thread reports their growth.
    std::atomic<juce::int64> clipUnderruns { 0 }, droppedMidi { 0 };
    juce::int64 samplesSinceSeek = std::numeric_limits<juce::int64>::max();   // audio thread's
    PlaybackCounters reportedCounts;                                           // message thread's
    int numCounterChecks = 0;
    CounterReportTimer counterReportTimer { *this };

    void reportCounters();
    void renderBlock (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void takePendingPlan() noexcept;
    void applySwapFade (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void playbackGraphChanged() override { triggerAsyncUpdate(); }
    void addToCounters (int underruns, int droppedMidiMessages, int numSamples) noexcept;

    PlanOptions makeLivePlanOptions();
    void publish (std::unique_ptr<RenderPlan>);
    void deleteRetiredPlans();
    void retireEverything();
    void retire (RenderPlan*) noexcept;
    void renderAt (juce::AudioBuffer<float>&, int start, int n, juce::int64 position, bool isPlaying) noexcept;

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }

    JUCE_DECLARE_NON_COPYABLE (EditPlaybackContext)
};
} // namespace audio_engine
