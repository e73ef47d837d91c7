#pragma once

#include "DawEngineTestSupport.h"

#include <cstdlib>

namespace tolvan::test
{
// The facade's device manager opens the Dummy device in these tests, whatever sound cards the
// machine has.
inline const bool dummyAudioForced = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

class DawEngineInputsTest : public DawEngineTest
{
protected:
    audio_engine::DummyAudioIODeviceType& dummyType()
    {
        for (auto* type : daw->deviceManager->deviceManager.getAvailableDeviceTypes())
            if (auto* dummy = dynamic_cast<audio_engine::DummyAudioIODeviceType*> (type))
                return *dummy;
        throw std::runtime_error ("no Dummy device type");
    }

    // Reopens the Dummy device with this configuration (manual pace: blocks run only when asked).
    audio_engine::DummyAudioIODevice& reopenDummy (audio_engine::DummyAudioIODevice::Config config)
    {
        auto& devices = daw->deviceManager->deviceManager;
        dummyType().config = config;
        auto setup = devices.getAudioDeviceSetup();
        devices.closeAudioDevice();
        setup.sampleRate = config.sampleRate;
        setup.bufferSize = config.blockSize;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, config.numInputs, true);
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, config.numOutputs, true);
        devices.setAudioDeviceSetup (setup, true);
        daw->deviceManager->getInputDevices().rebuild (devices.getCurrentAudioDevice());
        return *daw->deviceManager->getDummyDevice();
    }

    static audio_engine::DummyAudioIODevice::Config manualConfig()
    {
        audio_engine::DummyAudioIODevice::Config config;
        config.pace = audio_engine::DummyAudioIODevice::Pace::manual;
        config.blockSize = 256;
        return config;
    }

    static bool logHas (int level, const juce::String& message)
    {
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.level == level && entry.message == message)
                return true;
        return false;
    }

    static bool logHasPrefix (int level, const juce::String& prefix)
    {
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.level == level && entry.message.startsWith (prefix))
                return true;
        return false;
    }
};
} // namespace tolvan::test
