#pragma once

#include "../core/EditItemID.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <array>
#include <memory>
#include <vector>

namespace audio_engine
{
class EditPlaybackContext;

// A source a track can record from: a pair (or a last single) of the open device's input channels,
// or a MIDI input.
class InputDevice
{
public:
    enum DeviceType
    {
        waveDevice = 0,
        trackWaveDevice = 1,     // reserved, never made
        physicalMidiDevice = 2,
        virtualMidiDevice = 3,   // "All MIDI Ins" and inputs made by the program or its tests
        trackMidiDevice = 4      // reserved, never made
    };

    InputDevice (const juce::String& name, DeviceType type) : name (name), type (type) {}
    virtual ~InputDevice() = default;

    const juce::String& getName() const noexcept { return name; }
    DeviceType getDeviceType() const noexcept { return type; }
    bool isMidi() const noexcept { return type == physicalMidiDevice || type == virtualMidiDevice; }

private:
    const juce::String name;
    const DeviceType type;

    JUCE_DECLARE_NON_COPYABLE (InputDevice)
};

// Input channels [firstChannel, firstChannel + numChannels) of the open device, counted among its
// active input channels.
class WaveInputDevice : public InputDevice
{
public:
    WaveInputDevice (const juce::String& name, int firstChannel, int numChannels)
        : InputDevice (name, waveDevice), firstChannel (firstChannel), numChannels (numChannels) {}

    const int firstChannel, numChannels;
};

// A MIDI input. Messages arrive on the MIDI thread (or a test's) and wait in a lock-free ring until
// the audio thread collects them with its block; a full ring drops messages and counts them.
class MidiInputDevice : public InputDevice, public juce::MidiInputCallback
{
public:
    MidiInputDevice (const juce::String& name, DeviceType type, const juce::String& identifier = {})
        : InputDevice (name, type), identifier (identifier) {}

    const juce::String identifier;   // JUCE's id of a physical input

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    // Audio thread: moves what arrived since the last call into `into`, at sample 0.
    void collect (juce::MidiBuffer& into) noexcept;

    juce::int64 getNumDroppedMessages() const noexcept { return dropped.load(); }

    // Also receives every message of this input (how "All MIDI Ins" hears the physical ones).
    std::atomic<MidiInputDevice*> forwardTo { nullptr };

private:
    static constexpr int ringSize = 1024;
    juce::AbstractFifo fifo { ringSize };
    std::array<juce::uint32, ringSize> ring {};   // up to three bytes of a short message
    std::atomic<juce::int64> dropped { 0 };
    juce::SpinLock writerLock;
};

// The engine's inputs: wave inputs first (channel order), then physical MIDI inputs in the system's
// order, then virtual ones ("All MIDI Ins" first, then by creation). Message thread.
class InputDevices
{
public:
    static inline const juce::String allMidiInsName { "All MIDI Ins" };

    explicit InputDevices (bool useSystemMidiInputs);
    ~InputDevices();

    // Rebuilds the wave inputs for the open device (null: none) and re-reads the system's MIDI inputs.
    void rebuild (juce::AudioIODevice* openDevice);

    juce::Array<InputDevice*> getAll() const;
    InputDevice* findByName (const juce::String&) const;
    MidiInputDevice& getAllMidiIns() const { return *allMidiIns; }
    MidiInputDevice& createVirtualMidiInput (const juce::String& name);

    // Raised by every rebuild, so playback contexts know when to remake their instances.
    int getGeneration() const noexcept { return generation; }

    static juce::String waveInputName (int firstChannel, int numChannels);

private:
    const bool useSystemMidiInputs;
    juce::OwnedArray<WaveInputDevice> waveInputs;
    juce::OwnedArray<MidiInputDevice> physicalMidiInputs;
    std::unique_ptr<MidiInputDevice> allMidiIns;
    juce::OwnedArray<MidiInputDevice> virtualMidiInputs;
    std::vector<std::unique_ptr<juce::MidiInput>> openedMidiInputs;
    int generation = 0;

    void rebuildPhysicalMidiInputs();
};

// One track-facing use of an input device by an edit: its targets and their "armed" flags live in
// the edit's "INPUTDEVICES" by device name.
class InputDeviceInstance
{
public:
    struct Destination
    {
        EditItemID targetID;
        bool armed = false;
    };

    InputDeviceInstance (InputDevice&, EditPlaybackContext&);

    InputDevice& getInputDevice() const noexcept { return device; }
    juce::Array<EditItemID> getTargets() const;
    juce::Array<Destination> getDestinations() const;
    bool isArmedFor (EditItemID) const;

    bool setTarget (EditItemID, bool removeFromOtherInstances, juce::UndoManager*, int targetIndex = 0);
    void removeTarget (EditItemID, juce::UndoManager*);
    void setArmed (EditItemID, bool armed, juce::UndoManager*);

private:
    InputDevice& device;
    EditPlaybackContext& context;
};
} // namespace audio_engine
