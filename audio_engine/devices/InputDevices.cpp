/*
 * Builds the list of inputs a track can record from and carries MIDI from the system towards the
 * audio thread. rebuild() remakes the wave inputs from the open device's active channels and
 * reopens the system's MIDI inputs when their list has changed. Each physical MIDI input queues
 * messages in its own ring and also passes them to the shared "All MIDI Ins"; collect() drains one
 * input's ring. Targets and armed flags are not kept here: InputDeviceInstance reads and writes
 * them in the edit by device name, so they do not depend on a device object surviving a rebuild.
 */
#include "InputDevices.h"

#include "../model/Edit.h"
#include "../model/InputDeviceState.h"
#include "../playback/EditPlaybackContext.h"

namespace audio_engine
{
//==============================================================================
void MidiInputDevice::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Forwarding comes before the size check and the lock, so the other input filters the message
    // itself and this input's lock is not held meanwhile.
    if (auto* other = forwardTo.load())
        other->handleIncomingMidiMessage (nullptr, message);

    // Only short messages are kept; system exclusive has no use in a recording.
    const auto size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;

    const auto* data = message.getRawData();
    // The top byte holds the size and the lower ones the message, first byte lowest: the note-on
    // 90 3C 64 becomes 0x03643C90.
    juce::uint32 packed = (juce::uint32) size << 24;
    for (int i = 0; i < size; ++i)
        packed |= (juce::uint32) data[i] << (8 * i);

    const juce::SpinLock::ScopedLockType writers (writerLock);   // two senders may share one input
    // The scope commits the slot when it is destroyed, which happens before the lock declared
    // above it is released.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
    {
        dropped.fetch_add (1);
        return;
    }
    ring[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = packed;
}

void MidiInputDevice::collect (juce::MidiBuffer& into) noexcept
{
    // A read across the end of the ring comes as two blocks; taking them in this order keeps the
    // messages in order of arrival. The slots become free when the scope ends.
    const auto scope = fifo.read (fifo.getNumReady());
    auto take = [&] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto packed = ring[(size_t) i];
            const int size = (int) (packed >> 24);
            const juce::uint8 bytes[3] = { (juce::uint8) packed, (juce::uint8) (packed >> 8), (juce::uint8) (packed >> 16) };
            into.addEvent (bytes, size, 0);
        }
    };
    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
}

//==============================================================================
InputDevices::InputDevices (bool useSystem)
    : useSystemMidiInputs (useSystem),
      allMidiIns (std::make_unique<MidiInputDevice> (allMidiInsName, InputDevice::virtualMidiDevice))
{
}

InputDevices::~InputDevices()
{
    // The opened inputs call into the MidiInputDevice objects, so they are stopped and closed
    // before those are destroyed.
    for (auto& input : openedMidiInputs)
        input->stop();
    openedMidiInputs.clear();
}

// Channels count from zero here and from one in the name: (0, 2) gives "In 1-2" and (2, 1) gives
// "In 3".
juce::String InputDevices::waveInputName (int firstChannel, int numChannels)
{
    const auto first = juce::String (firstChannel + 1);
    return numChannels > 1 ? "In " + first + "-" + juce::String (firstChannel + numChannels) : "In " + first;
}

void InputDevices::rebuild (juce::AudioIODevice* openDevice)
{
    // Deletes the old wave inputs, so pointers to them are invalid after a rebuild, even if the
    // new ones have the same names.
    waveInputs.clear();
    if (openDevice != nullptr && openDevice->isOpen())
    {
        const auto active = openDevice->getActiveInputChannels().countNumberOfSetBits();
        for (int first = 0; first < active; first += 2)
        {
            const auto count = juce::jmin (2, active - first);
            waveInputs.add (new WaveInputDevice (waveInputName (first, count), first, count));
        }
    }
    rebuildPhysicalMidiInputs();
    ++generation;
}

void InputDevices::rebuildPhysicalMidiInputs()
{
    if (! useSystemMidiInputs)
        return;

    const auto available = juce::MidiInput::getAvailableDevices();
    // The same identifiers in the same order leave the devices alone, so pointers to them and
    // their queued messages survive the rebuild.
    bool unchanged = available.size() == physicalMidiInputs.size();
    for (int i = 0; unchanged && i < available.size(); ++i)
        unchanged = physicalMidiInputs[i]->identifier == available[i].identifier;
    if (unchanged)
        return;

    for (auto& input : openedMidiInputs)
        input->stop();
    openedMidiInputs.clear();
    physicalMidiInputs.clear();

    for (auto& info : available)
    {
        auto* device = physicalMidiInputs.add (new MidiInputDevice (info.name, InputDevice::physicalMidiDevice, info.identifier));
        // Set before the input starts, so "All MIDI Ins" gets its first message too. A device that
        // fails to open stays listed but receives nothing from the system.
        device->forwardTo = allMidiIns.get();
        if (auto opened = juce::MidiInput::openDevice (info.identifier, device))
        {
            opened->start();
            openedMidiInputs.push_back (std::move (opened));
        }
    }
}

juce::Array<InputDevice*> InputDevices::getAll() const
{
    juce::Array<InputDevice*> all;
    for (auto* d : waveInputs)
        all.add (d);
    for (auto* d : physicalMidiInputs)
        all.add (d);
    all.add (allMidiIns.get());
    for (auto* d : virtualMidiInputs)
        all.add (d);
    return all;
}

InputDevice* InputDevices::findByName (const juce::String& name) const
{
    // When names repeat, the first in getAll() order wins, so a wave input hides a MIDI input of
    // the same name.
    for (auto* d : getAll())
        if (d->getName() == name)
            return d;
    return nullptr;
}

MidiInputDevice& InputDevices::createVirtualMidiInput (const juce::String& name)
{
    auto* device = virtualMidiInputs.add (new MidiInputDevice (name, InputDevice::virtualMidiDevice));
    ++generation;
    return *device;
}

//==============================================================================
InputDeviceInstance::InputDeviceInstance (InputDevice& d, EditPlaybackContext& c) : device (d), context (c) {}

juce::Array<EditItemID> InputDeviceInstance::getTargets() const
{
    juce::Array<EditItemID> targets;
    for (auto& destination : getDestinations())
        targets.add (destination.targetID);
    return targets;
}

juce::Array<InputDeviceInstance::Destination> InputDeviceInstance::getDestinations() const
{
    juce::Array<Destination> result;
    // Read afresh on each call, so a change to the edit's state shows at once and nothing here
    // needs updating.
    for (auto& d : context.edit.getInputDeviceState().getDestinations (device.getName()))
        result.add ({ d.targetID, d.armed });
    return result;
}

bool InputDeviceInstance::isArmedFor (EditItemID target) const
{
    for (auto& d : getDestinations())
        if (d.targetID == target && d.armed)
            return true;
    return false;
}

bool InputDeviceInstance::setTarget (EditItemID target, bool removeFromOtherInstances, juce::UndoManager* um, int targetIndex)
{
    return context.edit.getInputDeviceState().setTarget (device.getName(), (int) device.getDeviceType(), target,
                                                         removeFromOtherInstances, um, targetIndex);
}

void InputDeviceInstance::removeTarget (EditItemID target, juce::UndoManager* um)
{
    context.edit.getInputDeviceState().removeTarget (device.getName(), target, um);
}

void InputDeviceInstance::setArmed (EditItemID target, bool armed, juce::UndoManager* um)
{
    context.edit.getInputDeviceState().setArmed (device.getName(), target, armed, um);
}
} // namespace audio_engine
