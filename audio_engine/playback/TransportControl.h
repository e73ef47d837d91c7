#pragma once

#include "../core/TimeRange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace audio_engine
{
class Edit;
class EditPlaybackContext;

// The transport of an edit. Position, loop range and looping persist in "TRANSPORT"; they are not
// recorded for undo. `transportState` is transient and never saved: writing its "playing" or
// "recording" property has the same effect as calling play, stop or record.
class TransportControl : private juce::ValueTree::Listener
{
public:
    TransportControl (Edit&, const juce::ValueTree& transportElement);
    ~TransportControl() override;

    Edit& edit;
    juce::ValueTree state;
    juce::ValueTree transportState;
    juce::CachedValue<bool> looping;

    double getPosition() const;
    void setPosition (double);
    TimeRange getLoopRange() const;         // always ordered
    void setLoopRange (TimeRange, juce::UndoManager* = nullptr);

    bool isPlaying() const { return transportState.getProperty ("playing", false); }
    bool isRecording() const { return transportState.getProperty ("recording", false); }

    // We send no MMC: justSendMMCIfEnabled true starts nothing.
    void play (bool justSendMMCIfEnabled);
    // Stop leaves the position where playback stopped. Takes become clips, or with discardRecordings
    // are deleted. clearDevices: also frees the playback context.
    void stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop = true);
    // Plays and records every armed input on an audio track; false (nothing started) without an open
    // device with inputs or without an armed input, unless allowRecordingIfNoInputsArmed (then it plays).
    bool record (bool justSendMMCIfEnabled, bool allowRecordingIfNoInputsArmed = false);

    // Only for edits made for editing; needs the engine's DeviceManager (DeviceManager::findFor).
    void ensureContextAllocated (bool alwaysReallocate = false);
    EditPlaybackContext* getCurrentPlaybackContext() const { return context.get(); }
    void freePlaybackContext();

private:
    std::unique_ptr<EditPlaybackContext> context;
    bool handlingStateChange = false;

    void startPlaying();
    void stopPlaying();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
};
} // namespace audio_engine
