#pragma once

#include "../core/EditItemID.h"

#include <juce_data_structures/juce_data_structures.h>

namespace audio_engine
{
// Input assignments by device name ("INPUTDEVICES"), so they survive a session on a machine without
// that device. Targets are kept in child order.
class InputDeviceState
{
public:
    struct Destination
    {
        EditItemID targetID;
        bool armed = false;
    };

    explicit InputDeviceState (const juce::ValueTree& s) : state (s) {}

    juce::ValueTree state;

    juce::StringArray getDeviceNames() const;
    int getDeviceType (const juce::String& deviceName) const;   // -1 when unknown
    juce::Array<Destination> getDestinations (const juce::String& deviceName) const;

    // Adds (or keeps) the target at targetIndex; with removeFromOtherDevices it leaves every other device.
    bool setTarget (const juce::String& deviceName, int deviceType, EditItemID target, bool removeFromOtherDevices,
                    juce::UndoManager*, int targetIndex = 0);
    void removeTarget (const juce::String& deviceName, EditItemID target, juce::UndoManager*);
    void setArmed (const juce::String& deviceName, EditItemID target, bool armed, juce::UndoManager*);
    void removeTargetFromAllDevices (EditItemID target, juce::UndoManager*);

private:
    juce::ValueTree findDevice (const juce::String& deviceName) const;
};
} // namespace audio_engine
