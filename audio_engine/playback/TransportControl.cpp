/*
 * Drives playback through properties of a transient state tree: play(), stop() and record() write
 * their options and then a flag, and the tree's listener callback does the work on the playback
 * context before the write returns. The context is created on demand and can be freed at any time,
 * so the position is also kept in the edit's own state, which takes over whenever the context is
 * absent or not playing. Changes the callback itself makes to the flags are ignored by a guard, so
 * the code there calls the follow-up step directly.
 */
#include "TransportControl.h"

#include "EditPlaybackContext.h"
#include "../core/Identifiers.h"
#include "../devices/DeviceManager.h"
#include "../model/Edit.h"

namespace audio_engine
{
TransportControl::TransportControl (Edit& e, const juce::ValueTree& element)
    : edit (e), state (element), transportState (IDs::TRANSPORTSTATE)
{
    looping.referTo (state, IDs::looping, nullptr, false);
    transportState.addListener (this);
}

TransportControl::~TransportControl()
{
    transportState.removeListener (this);
    freePlaybackContext();
}

// The context's clock counts only while it plays; otherwise the stored position does, with a
// missing or negative one read as 0.
double TransportControl::getPosition() const
{
    if (context != nullptr && context->isPlaying())
        return context->getPosition();
    return juce::jmax (0.0, (double) state.getProperty (IDs::position, 0.0));
}

void TransportControl::setPosition (double time)
{
    time = juce::jmax (0.0, time);
    // Stored without an undo manager, so moving the playhead is not an undoable step.
    state.setProperty (IDs::position, time, nullptr);
    if (context != nullptr)
        context->setPosition (time);
}

void TransportControl::play (bool justSendMMCIfEnabled)
{
    transportState.setProperty ("justSendMMCIfEnabled", justSendMMCIfEnabled, nullptr);
    // Has to come after the option, because the listener runs inside this call and reads it.
    // Setting a value the property already has notifies nobody, so play() during playback restarts
    // nothing.
    transportState.setProperty ("playing", true, nullptr);
}

void TransportControl::stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop)
{
    transportState.setProperty ("discardRecordings", discardRecordings, nullptr);
    transportState.setProperty ("clearDevices", clearDevices, nullptr);
    transportState.setProperty ("canSendMMCStop", canSendMMCStop, nullptr);
    // Last for the same reason: stopPlaying() reads discardRecordings and clearDevices while this
    // write is in progress.
    transportState.setProperty ("playing", false, nullptr);
}

bool TransportControl::record (bool justSendMMCIfEnabled, bool allowRecordingIfNoInputsArmed)
{
    transportState.setProperty ("justSendMMCIfEnabled", justSendMMCIfEnabled, nullptr);
    transportState.setProperty ("allowRecordingIfNoInputsArmed", allowRecordingIfNoInputsArmed, nullptr);
    transportState.setProperty ("recording", true, nullptr);
    // By now the listener has tried to start and has put the flag back to false if it could not,
    // so the result reflects the outcome.
    return isRecording();
}

void TransportControl::ensureContextAllocated (bool alwaysReallocate)
{
    // Edits in other roles get no context, which is why callers must check for null afterwards.
    if (edit.role != Edit::Role::forEditing)
        return;
    if (context != nullptr && ! alwaysReallocate)
        return;
    // Read before the reset, since a playing context holds a newer position than the state; the
    // new context then continues from it.
    auto position = getPosition();
    context.reset();
    auto* devices = DeviceManager::findFor (edit.engine);
    context = std::make_unique<EditPlaybackContext> (edit, devices);
    if (context->getSampleRate() <= 0.0)
    {
        // No device: the internal clock's rate and block.
        if (devices == nullptr || ! devices->isDeviceOpen())
            context->prepareToPlay (44100.0, 512);
    }
    context->setPosition (position);
}

void TransportControl::freePlaybackContext()
{
    if (context == nullptr)
        return;
    // Without this, the position reached during playback would be lost with the context.
    if (context->isPlaying())
        state.setProperty (IDs::position, context->getPosition(), nullptr);
    context->stop();
    context.reset();
}

void TransportControl::startPlaying()
{
    if (transportState.getProperty ("justSendMMCIfEnabled", false))
    {
        // Puts the flag back because nothing was started; the guard in the listener keeps this
        // write from running stopPlaying().
        transportState.setProperty ("playing", false, nullptr);
        return;
    }
    ensureContextAllocated();
    if (context == nullptr)
    {
        transportState.setProperty ("playing", false, nullptr);
        return;
    }
    context->setPosition (getPosition());
    context->play();
}

void TransportControl::stopPlaying()
{
    if (context != nullptr)
    {
        // Saved before the context stops, because getPosition() falls back to this property from
        // then on.
        state.setProperty (IDs::position, context->getPosition(), nullptr);
        context->stopRecording (transportState.getProperty ("discardRecordings", false));
        context->stop();
    }
    transportState.setProperty ("recording", false, nullptr);
    // Done last, as the steps above still need the context.
    if (transportState.getProperty ("clearDevices", false))
        freePlaybackContext();
}

void TransportControl::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child trees, and the flag filters out writes made
    // while a change is being handled.
    if (tree != transportState || handlingStateChange)
        return;
    const juce::ScopedValueSetter<bool> guard (handlingStateChange, true);

    if (property == juce::Identifier ("playing"))
    {
        if (transportState.getProperty ("playing", false))
            startPlaying();
        else
            stopPlaying();
    }
    else if (property == juce::Identifier ("recording") && transportState.getProperty ("recording", false))
    {
        // Recording needs armed inputs on an open device; without them record does nothing
        // (allowRecordingIfNoInputsArmed: it plays and records nothing).
        const bool justMMC = transportState.getProperty ("justSendMMCIfEnabled", false);
        bool started = false;
        if (! justMMC)
        {
            ensureContextAllocated();
            // A recording already under way counts as started and is not begun a second time.
            started = context != nullptr && (context->isRecording() || context->startRecording());
        }
        if (! started)
            transportState.setProperty ("recording", false, nullptr);

        // With no recording started, playback still begins if allowRecordingIfNoInputsArmed is
        // set, while the recording flag stays false.
        if (started || (transportState.getProperty ("allowRecordingIfNoInputsArmed", false) && ! justMMC))
        {
            const bool wasPlaying = isPlaying();
            transportState.setProperty ("playing", true, nullptr);
            // The guard swallows the notification for the write above, so playback has to be
            // started by hand, and only if it was not already running.
            if (! wasPlaying)
                startPlaying();
        }
    }
}

TimeRange TransportControl::getLoopRange() const
{
    return TimeRange::ordered (state.getProperty (IDs::loopStart, 0.0), state.getProperty (IDs::loopEnd, 0.0));
}

// Each end is clamped to 0 before ordering, so a range from -2 to 4 is stored as 0 to 4. Both
// writes go to the caller's undo manager, or are not undoable when it is null.
void TransportControl::setLoopRange (TimeRange range, juce::UndoManager* um)
{
    auto ordered = TimeRange::ordered (juce::jmax (0.0, range.start), juce::jmax (0.0, range.end));
    state.setProperty (IDs::loopStart, ordered.start, um);
    state.setProperty (IDs::loopEnd, ordered.end, um);
}
} // namespace audio_engine
