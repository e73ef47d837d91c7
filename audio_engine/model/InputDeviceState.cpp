/*
 * Keeps input devices and their targets directly in the state tree: an INPUTDEVICE child has a
 * name, a type and DESTINATION children. Nothing is cached, so each call searches by device name
 * and sees undone or redone changes at once.
 */
#include "InputDeviceState.h"

#include "../core/Identifiers.h"

namespace audio_engine
{
// An unknown name gives an invalid tree. Callers can still loop over it or count its children, as
// it has none.
juce::ValueTree InputDeviceState::findDevice (const juce::String& deviceName) const
{
    for (auto device : state)
        if (device.hasType (IDs::INPUTDEVICE) && device[IDs::name].toString() == deviceName)
            return device;
    return {};
}

juce::StringArray InputDeviceState::getDeviceNames() const
{
    juce::StringArray names;
    for (auto device : state)
        if (device.hasType (IDs::INPUTDEVICE))
            names.add (device[IDs::name].toString());
    return names;
}

int InputDeviceState::getDeviceType (const juce::String& deviceName) const
{
    auto device = findDevice (deviceName);
    return device.isValid() ? (int) device.getProperty (IDs::type, 0) : -1;
}

juce::Array<InputDeviceState::Destination> InputDeviceState::getDestinations (const juce::String& deviceName) const
{
    juce::Array<Destination> result;
    for (auto destination : findDevice (deviceName))
        if (destination.hasType (IDs::DESTINATION))
            result.add ({ EditItemID::fromProperty (destination, IDs::targetID), destination.getProperty (IDs::armed, false) });
    return result;
}

bool InputDeviceState::setTarget (const juce::String& deviceName, int deviceType, EditItemID target,
                                  bool removeFromOtherDevices, juce::UndoManager* um, int targetIndex)
{
    if (target.isInvalid() || deviceName.isEmpty())
        return false;

    if (removeFromOtherDevices)
        for (auto& other : getDeviceNames())
            if (other != deviceName)
                removeTarget (other, target, um);

    // deviceType matters only when the device is added here; a known device keeps its stored type.
    auto device = findDevice (deviceName);
    if (! device.isValid())
    {
        device = juce::ValueTree (IDs::INPUTDEVICE);
        // Set before the device is attached, so the append is the one undoable step.
        device.setProperty (IDs::name, deviceName, nullptr);
        device.setProperty (IDs::type, deviceType, nullptr);
        state.appendChild (device, um);
    }

    // A target that is already there keeps its place and its armed flag, and targetIndex is
    // ignored.
    for (auto destination : device)
        if (EditItemID::fromProperty (destination, IDs::targetID) == target)
            return true;

    juce::ValueTree destination (IDs::DESTINATION);
    destination.setProperty (IDs::targetID, target.toVar(), nullptr);
    // With two children, index 5 becomes 2 and appends, while -1 becomes 0. A new destination has
    // no armed property and so reads as not armed.
    device.addChild (destination, juce::jlimit (0, device.getNumChildren(), targetIndex), um);
    return true;
}

void InputDeviceState::removeTarget (const juce::String& deviceName, EditItemID target, juce::UndoManager* um)
{
    auto device = findDevice (deviceName);
    // Counting down keeps a removal from shifting children still to be checked. The device itself
    // stays, even without targets.
    for (int i = device.getNumChildren(); --i >= 0;)
        if (EditItemID::fromProperty (device.getChild (i), IDs::targetID) == target)
            device.removeChild (i, um);
}

void InputDeviceState::setArmed (const juce::String& deviceName, EditItemID target, bool armed, juce::UndoManager* um)
{
    for (auto destination : findDevice (deviceName))
        if (EditItemID::fromProperty (destination, IDs::targetID) == target)
            destination.setProperty (IDs::armed, armed, um);
}

void InputDeviceState::removeTargetFromAllDevices (EditItemID target, juce::UndoManager* um)
{
    for (auto& name : getDeviceNames())
        removeTarget (name, target, um);
}
} // namespace audio_engine
