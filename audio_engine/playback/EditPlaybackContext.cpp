/*
 * Runs an edit's playback between the message thread, which builds render plans, and the audio
 * thread, which plays them. A state change that needs a new plan has one built into waiting until
 * its clips are ready; it then passes through the atomic pending pointer to processBlock, which
 * makes it current, with a fade around the swap when compensation delays change. Replaced plans
 * come back through the retired slots to be freed on the message thread. Transport commands go to
 * the audio thread through atomics, and counters return the same way to be logged. No plan is
 * built until prepareToPlay has set a sample rate.
 */
#include "EditPlaybackContext.h"

#include "PlanBuilder.h"
#include "TransportControl.h"
#include "../core/Engine.h"
#include "../core/Identifiers.h"
#include "../devices/DeviceManager.h"
#include "../model/Edit.h"
#include "../model/InputDeviceState.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace audio_engine
{
namespace
{
juce::String countOf (juce::int64 n, const char* singular, const char* plural)
{
    return juce::String (n) + " " + (n == 1 ? singular : plural);
}
} // namespace

EditPlaybackContext::EditPlaybackContext (Edit& e, DeviceManager* dm) : edit (e), deviceManager (dm)
{
    // The slots must be empty before addContext below, after which the audio thread can reach this
    // object and retire plans into them.
    for (auto& slot : retired)
        slot.store (nullptr);
    edit.state.addListener (this);
    edit.addPlaybackGraphListener (this);
    if (deviceManager != nullptr)
        deviceManager->addContext (*this);
    startTimer (10);
    counterReportTimer.startTimer (1000);
}

EditPlaybackContext::~EditPlaybackContext()
{
    // The timer and the pending update go first, so neither can build or publish a plan during the
    // teardown. The plans go only after removeContext, since retireEverything needs the audio
    // thread out.
    stopTimer();
    cancelPendingUpdate();
    edit.state.removeListener (this);
    edit.removePlaybackGraphListener (this);
    if (deviceManager != nullptr)
        deviceManager->removeContext (*this);   // the audio thread no longer reaches us after this

    counterReportTimer.stopTimer();
    retireEverything();
    reportCounters();   // what the last blocks counted
}

// Message thread, with the audio thread out of this context: every plan goes, and its instances
// are deinitialised.
void EditPlaybackContext::retireEverything()
{
    waiting.reset();
    if (auto* p = pending.exchange (nullptr))
        retire (p);
    // With the fade state cleared and no current plan, the next published plan is taken at once,
    // without a fade.
    pendingNeedsFade.store (false);
    swapFade = SwapFade::none;
    if (current != nullptr)
        retire (current);
    current = nullptr;
    // Must be null before the call below: deleteRetiredPlans then frees every retired plan without
    // regard to a newer one, and deinitialises all their plug-ins.
    publishedLast = nullptr;
    deleteRetiredPlans();
}

void EditPlaybackContext::prepareToPlay (double rate, int block)
{
    // The device's callback is stopped here, so the audio thread holds nothing.
    auto position = getPosition();
    // The position was read above as seconds at the old rate, because positionSample only has
    // meaning together with its rate. Sample 48000 at 48 kHz is 1.0 s and becomes 44100 at 44.1
    // kHz. The loop bounds are samples too, so setLoop runs again below, before publish() turns
    // them back into seconds.
    sampleRate = rate;
    blockSize = block;
    positionSample.store ((juce::int64) std::llround (position * rate));
    retireEverything();
    setLoop (edit.getTransport().looping.get(), edit.getTransport().getLoopRange());
    rebuildPlanNow();
}

// The blocking counterpart of handleAsyncUpdate: it holds the message thread for up to about 100
// ms while the clips get ready, then publishes the plan whether they are or not. It replaces both
// a queued update and a plan still in waiting, as this build already reflects the edit as it is
// now.
void EditPlaybackContext::rebuildPlanNow()
{
    if (sampleRate <= 0.0)
        return;
    cancelPendingUpdate();
    auto plan = PlanBuilder::build (edit, makeLivePlanOptions());
    plan->prepareForPosition (getPosition());
    auto deadline = juce::Time::getMillisecondCounterHiRes() + 100.0;
    while (! plan->isReadyFor (getPosition()) && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    waiting.reset();
    publish (std::move (plan));
}

// The previous plan is the last published one, not one in waiting, which may never be played. The
// device list's generation is noted here so that timerCallback can tell when the plan's inputs are
// out of date. A MIDI input without a destination in this edit is left out.
PlanOptions EditPlaybackContext::makeLivePlanOptions()
{
    PlanOptions options;
    options.sampleRate = sampleRate;
    options.blockSize = blockSize;
    options.previousPlan = publishedLast;
    options.playhead = playhead;
    if (deviceManager != nullptr)
    {
        auto& devices = deviceManager->getInputDevices();
        planInputGeneration = devices.getGeneration();
        for (auto* device : devices.getAll())
            if (auto* midi = dynamic_cast<MidiInputDevice*> (device))
            {
                LiveMidiInput input { midi, {} };
                for (auto& destination : edit.getInputDeviceState().getDestinations (midi->getName()))
                    input.targets.add (destination.targetID);
                if (! input.targets.isEmpty())
                    options.liveMidiInputs.push_back (std::move (input));
            }
    }
    return options;
}

void EditPlaybackContext::publish (std::unique_ptr<RenderPlan> plan)
{
    // A plan starts without knowing the loop, so it is told before the audio thread can take it;
    // -1 means no loop.
    plan->setLoopReadAhead (loopActive.load() ? (double) loopStartSample.load() / sampleRate : -1.0);
    if (publishedLast != nullptr && plan->changesCompensation())
        pendingNeedsFade.store (true);   // until the audio thread takes a plan: a newer one may supersede this
    // Set before the exchange, which may delete the very plan it pointed to. The fade flag also
    // comes before the exchange, so that it is already up when the audio thread sees the new plan.
    publishedLast = plan.get();
    delete pending.exchange (plan.release());   // an untaken older plan is superseded
}

// The counters only grow, so what grew since the last report is the difference; nothing is reset
// under the audio thread's feet.
void EditPlaybackContext::reportCounters()
{
    // Each counter is loaded once, and the same value is both reported and remembered. If one went
    // from 5 to 8, 3 are logged, and whatever arrives during the logging falls into the next
    // report.
    const PlaybackCounters now { clipUnderruns.load(), droppedMidi.load(), droppedLiveMidi.load() };
    auto& log = edit.engine.getLog();
    if (auto n = now.clipUnderruns - reportedCounts.clipUnderruns; n > 0)
        log.warning ("Playback", countOf (n, "block of clip audio was", "blocks of clip audio were")
                                     + " not ready in time (disk or CPU too slow)");
    if (auto n = now.droppedMidi - reportedCounts.droppedMidi; n > 0)
        log.warning ("MIDI", countOf (n, "message", "messages") + " dropped (too many in one block)");
    if (auto n = now.droppedLiveMidi - reportedCounts.droppedLiveMidi; n > 0)
        log.warning ("Live MIDI", countOf (n, "incoming message", "incoming messages") + " dropped (too many in one block)");
    reportedCounts = now;
    ++numCounterChecks;
}

// Called by the audio thread when it swaps plans and by the message thread in retireEverything.
// The compare-exchange only fills an empty slot, so a plan still waiting to be deleted is never
// overwritten, and nothing here locks or frees.
void EditPlaybackContext::retire (RenderPlan* plan) noexcept
{
    for (auto& slot : retired)
    {
        RenderPlan* expected = nullptr;
        if (slot.compare_exchange_strong (expected, plan))
            return;
    }
    // No free slot: keep using nothing rather than free on the audio thread; the plan leaks only
    // if the message thread is stalled for 32 rebuilds.
}

// Instances that left the newest plan are deinitialised once no plan the audio thread may still run
// holds them: so only while no newer plan waits to be taken.
void EditPlaybackContext::deleteRetiredPlans()
{
    // An empty pending pointer means the audio thread has taken the newest plan. Until then the
    // retired plans stay in their slots, and the next timer tick tries again.
    bool newestIsRunning = pending.load() == nullptr;
    for (auto& slot : retired)
    {
        if (slot.load() == nullptr || (! newestIsRunning && publishedLast != nullptr))
            continue;
        std::unique_ptr<RenderPlan> plan (slot.exchange (nullptr));
        // The list is copied out because it is needed after the plan is gone: plug-ins are
        // deinitialised only once the plan that ran them has been destroyed. Those also found in
        // the newest plan carry on untouched.
        auto plugins = plan->getPlugins();
        plan.reset();
        for (auto& plugin : plugins)
            if (publishedLast == nullptr
                || std::find (publishedLast->getPlugins().begin(), publishedLast->getPlugins().end(), plugin) == publishedLast->getPlugins().end())
                plugin->deinitialiseIfNeeded();
    }
}

int EditPlaybackContext::getNumRetiredPlansPending() const noexcept
{
    int n = 0;
    for (auto& slot : retired)
        n += slot.load() != nullptr ? 1 : 0;
    return n;
}

// Several edits in quick succession are merged into one call by the async updater. The plan is
// only prepared here; the current one plays on until timerCallback publishes this one. A later
// update replaces a plan that is still waiting.
void EditPlaybackContext::handleAsyncUpdate()
{
    if (sampleRate <= 0.0)
        return;
    waiting = PlanBuilder::build (edit, makeLivePlanOptions());
    waiting->prepareForPosition (getPosition());
    waitingSince = juce::Time::getMillisecondCounterHiRes();
}

// Runs every 10 ms as the message thread's side of the plan exchange. A changed device generation
// triggers a rebuild, which stores the new generation and so ends the triggering.
void EditPlaybackContext::timerCallback()
{
    deleteRetiredPlans();
    // A changed input list (a device came or went) changes which input plays which track.
    if (deviceManager != nullptr && sampleRate > 0.0 && planInputGeneration != deviceManager->getInputDevices().getGeneration())
        triggerAsyncUpdate();
    // After 100 ms the plan goes out even if its clips are not ready, so a slow disk cannot hold
    // back an edit for good.
    if (waiting != nullptr
        && (waiting->isReadyFor (getPosition()) || juce::Time::getMillisecondCounterHiRes() - waitingSince > 100.0))
        publish (std::move (waiting));
}

// Chooses the cheapest way to bring a change into playback; whatever is not handled by one of the
// early returns leads to a new plan.
void EditPlaybackContext::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == IDs::mute || property == IDs::solo)
    {
        // Mute and solo are applied to the existing plans. The waiting plan needs them as well,
        // because it was built before this change and would otherwise bring back the old state
        // when published.
        if (publishedLast != nullptr)
            updatePlanMuteAndSolo (*publishedLast);
        if (waiting != nullptr)
            updatePlanMuteAndSolo (*waiting);
        return;
    }
    if (tree.hasType (IDs::TRANSPORT))
    {
        if (property == IDs::looping || property == IDs::loopStart || property == IDs::loopEnd)
            setLoop (edit.getTransport().looping.get(), edit.getTransport().getLoopRange());
        return;   // position and loop need no plan
    }
    if (property == IDs::enabled)
        return;   // read by the audio thread through the plug-in's atomic
    triggerAsyncUpdate();
}

void EditPlaybackContext::play()
{
    if (deviceManager != nullptr && ! deviceManager->isDeviceOpen())
        deviceManager->startInternalClockIfNeeded();
    // Jumping to the present position also makes renderBlock restart its settle count.
    jumpTo.store (positionSample.load());   // notes overlapping the start are started there
    playing.store (true);
}

void EditPlaybackContext::stop()
{
    playing.store (false);
    if (deviceManager != nullptr && deviceManager->isInternalClockRunning())
        deviceManager->stopInternalClock();
}

// While playing, the audio thread writes positionSample at the end of each block and would
// overwrite a value stored here, so the seek goes through jumpTo. Negative times are clamped to 0,
// which also keeps them apart from the -1 that means no jump. Before a rate is known 44100 stands
// in, as in getPosition: 2.0 s is kept as 88200, and prepareToPlay reads it back as 2.0 s.
void EditPlaybackContext::setPosition (double editTime)
{
    auto sample = (juce::int64) std::llround (juce::jmax (0.0, editTime) * (sampleRate > 0.0 ? sampleRate : 44100.0));
    if (playing.load())
        jumpTo.store (sample);
    else
        positionSample.store (sample);
}

void EditPlaybackContext::setLoop (bool active, TimeRange range)
{
    auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    loopStartSample.store ((juce::int64) std::llround (range.start * rate));
    loopEndSample.store ((juce::int64) std::llround (range.end * rate));
    // A range shorter than 1 ms does not become an active loop.
    loopActive.store (active && range.getLength() >= 0.001);
    // Both the published and the waiting plan are told, so the loop start is read ahead whichever
    // of them plays next.
    if (publishedLast != nullptr)
        publishedLast->setLoopReadAhead (loopActive.load() ? range.start : -1.0);
    if (waiting != nullptr)
        waiting->setLoopReadAhead (loopActive.load() ? range.start : -1.0);
}

// A seek made during playback shows here only after a block has taken it.
double EditPlaybackContext::getPosition() const noexcept
{
    auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    return (double) positionSample.load() / rate;
}

void EditPlaybackContext::renderAt (juce::AudioBuffer<float>& out, int start, int n, juce::int64 position, bool isPlaying) noexcept
{
    current->process (out, start, n, (double) position / sampleRate, isPlaying);
}

void EditPlaybackContext::takePendingPlan() noexcept
{
    // Cleared before the exchange: clearing it afterwards could wipe the flag of a plan published
    // in between.
    pendingNeedsFade.store (false);
    if (auto* next = pending.exchange (nullptr))
    {
        if (current != nullptr)
        {
            // The new plan takes over the position and the live notes before the old one is
            // retired; once in a slot, the old plan may be deleted by the message thread at any
            // moment.
            next->continueFrom ((double) positionSample.load() / sampleRate, lastBlockPlayed);
            next->carryLiveNotesFrom (*current);
            retire (current);
        }
        current = next;
    }
}

// Raised-cosine gains over the block: down to silence before a plan with other compensation delays
// is taken (at the next block start), up again after it.
void EditPlaybackContext::applySwapFade (juce::AudioBuffer<float>& out, int n) noexcept
{
    if (swapFade == SwapFade::none)
        return;
    const bool fadingOut = swapFade == SwapFade::fadingOut;
    // With a length of 4 samples, the fade-out gains are about 0.854, 0.5, 0.146 and 0, and the
    // fade-in runs through 0.146, 0.5, 0.854 and 1. swapFadePosition carries over between blocks,
    // so a fade may span several. When the fade-out ends inside a block, the rest of that block
    // stays at 0.
    const auto length = juce::jmax (1, (int) std::lround ((fadingOut ? swapFadeOutSeconds : swapFadeInSeconds) * sampleRate));
    for (int i = 0; i < n; ++i)
    {
        const auto x = juce::jmin (1.0f, (float) (swapFadePosition + 1) / (float) length);
        const auto rise = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * x);
        const auto gain = swapFadePosition >= length ? (fadingOut ? 0.0f : 1.0f) : (fadingOut ? 1.0f - rise : rise);
        for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
            out.getWritePointer (ch)[i] *= gain;
        swapFadePosition = juce::jmin (swapFadePosition + 1, length);
    }
    // Only the fade-in ends here. A finished fade-out keeps its state, which tells processBlock to
    // swap plans at the next block start.
    if (! fadingOut && swapFadePosition >= length)
        swapFade = SwapFade::none;
}

void EditPlaybackContext::processBlock (juce::AudioBuffer<float>& out, int n) noexcept
{
    // Plans change only at a block start. One that alters the compensation delays waits in pending
    // until the fade-out is done, and if a newer plan is published meanwhile, that one is taken. A
    // plan that arrives during the fade-in waits until the fade is over.
    if (swapFade == SwapFade::fadingOut && swapFadePosition >= (int) std::lround (swapFadeOutSeconds * sampleRate))
    {
        takePendingPlan();
        swapFade = SwapFade::fadingIn;
        swapFadePosition = 0;
        swapFades.fetch_add (1);
    }
    else if (swapFade == SwapFade::none && pending.load() != nullptr)
    {
        // Without a current plan there is no sound to fade out, so the first plan is taken
        // directly.
        if (current != nullptr && pendingNeedsFade.load())
        {
            swapFade = SwapFade::fadingOut;   // the plan is taken once the output is silent
            swapFadePosition = 0;
        }
        else
        {
            takePendingPlan();
        }
    }

    if (current == nullptr || n <= 0)
    {
        // With no plan to play them, the collected live messages are thrown away instead of piling
        // up for a later block.
        numLiveMidi = 0;
        out.clear (0, juce::jmax (0, n));
        return;
    }

    auto& plan = *current;
    // The counts belong to the plan and keep growing, so the difference across renderBlock is what
    // this block added. They are read after a possible swap, from the plan that will render.
    const auto underrunsBefore = plan.streamerUnderruns.load (std::memory_order_relaxed);
    const auto droppedBefore = plan.droppedMidiMessages.load (std::memory_order_relaxed);
    renderBlock (out, n);
    applySwapFade (out, n);
    addToCounters (plan.streamerUnderruns.load (std::memory_order_relaxed) - underrunsBefore,
                   plan.droppedMidiMessages.load (std::memory_order_relaxed) - droppedBefore, n);
}

// A seek or a start restarts the clip streamers where it lands, so the first blocks after it may
// find no audio yet; that is no fault of the disk or CPU and is not counted.
void EditPlaybackContext::addToCounters (int underruns, int dropped, int numSamples) noexcept
{
    // If this came to 1000 samples with blocks of 512, the blocks starting 0 and 512 samples after
    // a seek would be excused and the one at 1024 counted. Dropped MIDI is counted regardless.
    const auto settleSamples = (juce::int64) (seekSettleSeconds * sampleRate);
    if (underruns > 0 && samplesSinceSeek >= settleSamples)
        clipUnderruns.fetch_add (underruns, std::memory_order_relaxed);
    if (dropped > 0)
        droppedMidi.fetch_add (dropped, std::memory_order_relaxed);
    if (samplesSinceSeek < settleSamples)
        samplesSinceSeek += numSamples;
}

void EditPlaybackContext::renderBlock (juce::AudioBuffer<float>& out, int n) noexcept
{
    current->setLiveMidi (liveMidi.data(), numLiveMidi);
    numLiveMidi = 0;   // the plan plays them in the first process() call below

    bool isPlaying = playing.load();
    lastBlockPlayed = isPlaying;
    auto position = positionSample.load();
    // The exchange takes a jump exactly once, and it overrides the stored position.
    if (auto jump = jumpTo.exchange (-1); jump >= 0)
    {
        position = jump;
        samplesSinceSeek = 0;
    }

    // The plan is processed even when stopped, which gives the live MIDI handed over above its
    // process() call; the position does not advance.
    if (! isPlaying)
    {
        renderAt (out, 0, n, position, false);
        return;
    }

    auto loopStart = loopStartSample.load(), loopEnd = loopEndSample.load();
    if (loopActive.load() && position < loopEnd && position + n > loopEnd)
    {
        // The block is split at the loop end. For a loop from 1000 to 2000, position 1900 and 256
        // samples, 100 are rendered from 1900 and 156 from 1000, leaving the position at 1156.
        auto first = (int) (loopEnd - position);
        renderAt (out, 0, first, position, true);
        renderAt (out, first, n - first, loopStart, true);
        position = loopStart + (n - first);
    }
    else
    {
        renderAt (out, 0, n, position, true);
        position += n;
    }
    positionSample.store (position);
}
// The instances are kept between calls and made anew when the device list's generation changes, so
// callers should not hold on to the pointers across a device change.
juce::Array<InputDeviceInstance*> EditPlaybackContext::getAllInputs()
{
    juce::Array<InputDeviceInstance*> result;
    if (deviceManager == nullptr)
        return result;

    auto& devices = deviceManager->getInputDevices();
    if (inputGeneration != devices.getGeneration())
    {
        inputInstances.clear();
        for (auto* device : devices.getAll())
            inputInstances.add (new InputDeviceInstance (*device, *this));
        inputGeneration = devices.getGeneration();
    }
    for (auto* instance : inputInstances)
        result.add (instance);
    return result;
}

bool EditPlaybackContext::startRecording()
{
    if (deviceManager == nullptr || ! deviceManager->isDeviceOpen())
        return false;
    auto* device = deviceManager->deviceManager.getCurrentAudioDevice();
    if (device == nullptr || device->getActiveInputChannels().isZero())
        return false;
    // The rate comes from the open device, whose latencies are in its own samples. With 128 in,
    // 256 out and 96 of plan latency at 48000, the recorder is given 480 / 48000 = 0.01 s.
    const auto rate = device->getCurrentSampleRate();
    // What the user plays along to left the plan this much after its clip time: like device latency.
    const auto latency = (double) (device->getInputLatencyInSamples() + device->getOutputLatencyInSamples()
                                   + getPlanLatencySamples()) / rate;
    return recorder.start (edit, getAllInputs(), rate, latency);
}

void EditPlaybackContext::stopRecording (bool discard)
{
    recorder.stop (edit, discard);
}

// Nothing is passed on while the transport is stopped, even if a recording has been started.
void EditPlaybackContext::recordInputs (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    if (recorder.isRecording() && playing.load())
        recorder.push (inputs, numInputs, numSamples, getPosition());
}

// The recorder gets the buffer before any filtering, so it also sees messages that are not played
// live. Of those, a three-byte message starting with 0x90 passes the length test below, while one
// starting with a data byte such as 0x3C is skipped.
void EditPlaybackContext::handleMidiInput (const MidiInputDevice& device, const juce::MidiBuffer& buffer, int numSamples) noexcept
{
    if (recorder.isRecording() && playing.load())
        recorder.pushMidi (device, buffer, numSamples);

    for (const auto metadata : buffer)
    {
        // Only whole short messages reach an instrument (no running status, no system exclusive).
        if (metadata.numBytes < 1 || metadata.numBytes > 3 || metadata.data[0] < 0x80
            || juce::MidiMessage::getMessageLengthFromFirstByte (metadata.data[0]) != metadata.numBytes)
            continue;
        // The array has a fixed size, so nothing is allocated here; the surplus is counted for
        // reportCounters. The count returns to zero when a block is processed.
        if (numLiveMidi >= maxLiveMidiPerBlock)
        {
            droppedLiveMidi.fetch_add (1, std::memory_order_relaxed);
            continue;
        }
        // The bytes are copied because they are used later, in renderBlock, when the caller's
        // buffer may have changed.
        auto& slot = liveMidi[(size_t) numLiveMidi++];
        slot.source = &device;
        slot.size = metadata.numBytes;
        std::copy (metadata.data, metadata.data + metadata.numBytes, slot.bytes);
    }
}
} // namespace audio_engine
