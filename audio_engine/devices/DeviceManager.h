#pragma once

#include "DummyAudioIODevice.h"
#include "InputDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

namespace audio_engine
{
class Engine;
class EditPlaybackContext;

// The engine's audio device: JUCE's AudioDeviceManager with the engine's device types (ALSA and the
// "Dummy" type; "Dummy" only when the engine asks or TOLVAN_AUDIO=dummy is set). No device is no
// error: the engine runs on and play uses a silent internal clock. Set-up changes are saved in the
// storage folder's "audio-device-setup.xml" at once (a forced Dummy-only set-up is never saved).
class DeviceManager : private juce::AudioIODeviceCallback, private juce::ChangeListener
{
public:
    static inline const juce::String setupFileName { "audio-device-setup.xml" };

    explicit DeviceManager (Engine&, DummyAudioIODevice::Config dummyConfig = {});
    ~DeviceManager() override;

    // The device manager an engine uses (null before one is made for it).
    static DeviceManager* findFor (const Engine&);

    void initialise (int defaultNumInputs = 2, int defaultNumOutputs = 2);
    bool isDeviceOpen() const;
    double getSampleRate() const;      // 0 without a device
    int getBlockSize() const;
    bool isDummyOnly() const noexcept { return dummyOnly; }
    DummyAudioIODevice* getDummyDevice() const;   // the open device when it is a Dummy one

    // Message thread. Contexts are summed into the output; removal waits (at most 500 ms) for a
    // callback that may be using the context.
    void addContext (EditPlaybackContext&);
    void removeContext (EditPlaybackContext&);

    // The silent clock that drives playback without an open device.
    void startInternalClockIfNeeded();
    void stopInternalClock();
    bool isInternalClockRunning() const noexcept { return internalClock != nullptr; }

    juce::File getSetupFile() const;

    // The inputs of the open device and the MIDI inputs; rebuilt whenever the device changes.
    InputDevices& getInputDevices() noexcept { return inputDevices; }
    MidiInputDevice& createVirtualMidiInput (const juce::String& name);

    juce::AudioDeviceManager deviceManager;

private:
    Engine& engine;
    bool dummyOnly = false;
    InputDevices inputDevices { false };
    bool initialised = false;
    static constexpr int maxContexts = 16;
    std::array<std::atomic<EditPlaybackContext*>, maxContexts> contexts {};
    std::atomic<int> callbacksRunning { 0 };
    // The MIDI inputs the audio thread drains each block; cleared (and the callback waited for)
    // before the input list is rebuilt.
    static constexpr int maxMidiInputs = 64;
    std::array<std::atomic<MidiInputDevice*>, maxMidiInputs> midiInputs {};
    juce::MidiBuffer midiScratch;
    juce::AudioBuffer<float> mix, scratch;
    double currentRate = 0.0;
    int currentBlockSize = 0;
    std::unique_ptr<DummyAudioIODevice> internalClock;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void saveSetup();
    void rebuildInputDevices();
    void publishMidiInputs();
    void waitForCallbacks();
    void prepareContexts (double rate, int blockSize);
};
} // namespace audio_engine
