/*
 * Connects tracks to their inputs, which are either hardware or virtual devices or another MIDI
 * track, and arms them for recording. Device links live in the input instances of the playback
 * context, so the code finds a track's inputs by searching those instances for its ID. Without a
 * context that search finds nothing, which is why the code that changes or lists inputs allocates
 * one first. Links between MIDI tracks are kept in the track info and mirrored in the mix bus
 * plugins.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

using audio_engine::InputDevice;
using audio_engine::InputDeviceInstance;

namespace
{
juce::Array<InputDeviceInstance*> inputsOf (audio_engine::Edit& edit)
{
    auto* context = edit.getTransport().getCurrentPlaybackContext();
    return context != nullptr ? context->getAllInputs() : juce::Array<InputDeviceInstance*>();
}

// Builds a separate array, so callers may remove targets while looping over the result.
juce::Array<InputDeviceInstance*> inputsTargeting (audio_engine::Edit& edit, audio_engine::EditItemID track)
{
    juce::Array<InputDeviceInstance*> result;
    for (auto* instance : inputsOf (edit))
        if (instance->getTargets().contains (track))
            result.add (instance);
    return result;
}

const char* const recordingCategory = "Recording";
} // namespace

// One armed input is enough. It does not allocate a context, so without one the answer is false.
bool DawEngine::isTrackArmed (const Track& track) const
{
    if (edit == nullptr)
        return false;
    for (auto* instance : inputsTargeting (*edit, track.itemID))
        if (instance->isArmedFor (track.itemID))
            return true;
    return false;
}

void DawEngine::setTrackArmed (Track& track, bool armed)
{
    if (edit == nullptr)
        return;

    edit->getTransport().ensureContextAllocated();
    const auto targeting = inputsTargeting (*edit, track.itemID);
    // The armed state belongs to an input and track pair, so a track without an input has nowhere
    // to store it.
    if (armed && targeting.isEmpty())
    {
        tolvan::activity::warn (recordingCategory, "Cannot arm " + track.getName() + ": no input is assigned to it");
        return;
    }

    for (auto* instance : targeting)
        instance->setArmed (track.itemID, armed, nullptr);
    tolvan::activity::info (recordingCategory, track.getName() + (armed ? " ARMED" : " disarmed"));
}

juce::String DawEngine::getTrackInputName (const AudioTrack& track) const
{
    if (edit == nullptr)
        return "None";

    // A MIDI source track takes precedence over a device. If its ID no longer matches a track, the
    // search falls through to the devices.
    if (const auto* info = findTrackInfo (&track); info != nullptr && info->midiSourceTrackId.isValid())
        for (auto* other : getAllAudioTracks())
            if (other->itemID == info->midiSourceTrackId)
                return "MIDI: " + other->getName();

    // Returns on the first pass: only the first input is named, even if several target the track.
    for (auto* instance : inputsTargeting (*edit, track.itemID))
        return instance->getInputDevice().getName();
    return "None";
}

// A null source clears the route, and a track cannot be its own source. The return value does not
// tell whether a mix bus plugin was found; the track info is updated either way.
bool DawEngine::routeMidiFromTrack (AudioTrack& destination, AudioTrack* source)
{
    if (edit == nullptr || source == &destination)
        return false;

    const auto sourceId = source != nullptr ? source->itemID : EditItemID();
    getTrackInfo (destination.itemID).midiSourceTrackId = sourceId;

    if (auto* mixBus = findMixBusPlugin (destination.getPluginList()))
    {
        setMidiRouteOwner (*mixBus, destination.itemID);
        setMidiRouteSource (*mixBus, sourceId);
    }

    if (source == nullptr)
        return true;

    // The source's plugin is given the same ID that was just stored as the destination's source,
    // so the two ends can be matched.
    if (auto* mixBus = findMixBusPlugin (source->getPluginList()))
        setMidiRouteOwner (*mixBus, source->itemID);
    tolvan::activity::info ("MIDI", "Routed MIDI track '" + source->getName() + "' -> " + destination.getName());
    return true;
}

bool DawEngine::assignTrackInput (AudioTrack* track, const juce::String& deviceName)
{
    if (edit == nullptr || track == nullptr)
        return false;

    edit->getTransport().ensureContextAllocated();
    // "None" is also what getTrackInputName returns for a track without input, so that text can be
    // passed straight back here.
    const auto clearing = deviceName.isEmpty() || deviceName.equalsIgnoreCase ("None");

    // Looked up before anything changes: an unknown name leaves the track as it was.
    InputDeviceInstance* chosen = nullptr;
    if (! clearing)
    {
        // The name must match exactly, including case, and the first of several devices with the
        // same name wins.
        for (auto* instance : inputsOf (*edit))
            if (instance->getInputDevice().getName() == deviceName)
            {
                chosen = instance;
                break;
            }
        if (chosen == nullptr)
        {
            tolvan::activity::warn (recordingCategory, "Input device not found: " + deviceName);
            return false;
        }
    }

    // Drops any MIDI track route first, as getTrackInputName would otherwise keep showing it
    // instead of the new device.
    routeMidiFromTrack (*track, nullptr);
    auto* um = &edit->getUndoManager();
    // Removing the old targets and setting the new one share this transaction, so one undo step
    // covers both.
    um->beginNewTransaction();
    for (auto* instance : inputsTargeting (*edit, track->itemID))
        instance->removeTarget (track->itemID, um);

    if (clearing)
    {
        tolvan::activity::info (recordingCategory, "Cleared input on " + track->getName());
        return true;
    }

    chosen->setTarget (track->itemID, false, um, 0);
    tolvan::activity::info (recordingCategory, "Assigned input '" + deviceName + "' -> " + track->getName());
    return true;
}

juce::Array<DawEngine::AudioTrack*> DawEngine::getMidiTracksExcept (const AudioTrack* excluded) const
{
    juce::Array<AudioTrack*> result;
    for (auto* track : getAllAudioTracks())
        if (track != excluded)
            if (const auto* info = findTrackInfo (track); info != nullptr && info->kind == midi)
                result.add (track);
    return result;
}

namespace
{
juce::StringArray inputNamesOfTypes (audio_engine::Edit* edit, std::initializer_list<InputDevice::DeviceType> types)
{
    juce::StringArray names;
    if (edit == nullptr)
        return names;
    // The menus that offer these names come before any assignment: the instances must exist.
    edit->getTransport().ensureContextAllocated();
    for (auto* instance : inputsOf (*edit))
        for (auto type : types)
            if (instance->getInputDevice().getDeviceType() == type)
                names.add (instance->getInputDevice().getName());
    return names;
}
} // namespace

juce::StringArray DawEngine::getMidiInputDeviceNames() const
{
    // The names come back in the form assignTrackInput compares against, so a menu can pass its
    // choice on unchanged.
    return inputNamesOfTypes (edit.get(), { InputDevice::physicalMidiDevice, InputDevice::virtualMidiDevice });
}

juce::StringArray DawEngine::getAudioInputDeviceNames() const
{
    return inputNamesOfTypes (edit.get(), { InputDevice::waveDevice });
}
