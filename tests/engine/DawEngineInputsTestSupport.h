/*
 * Gives tests an engine whose audio hardware is the Dummy device, configured by the test and
 * advanced by hand. The environment variable is set during static initialisation, before a test
 * body or fixture runs. A test usually takes manualConfig, adjusts it, passes it to reopenDummy
 * and then calls processBlocks on the returned device. The remaining helpers write generated audio
 * to disk as a clip and search the activity log.
 */
#pragma once

#include "DawEngineTestSupport.h"

#include <cstdlib>
#include <functional>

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
        // The device type holds the configuration, so it is stored before the setup call below
        // opens a device.
        dummyType().config = config;
        auto setup = devices.getAudioDeviceSetup();
        devices.closeAudioDevice();
        setup.sampleRate = config.sampleRate;
        setup.bufferSize = config.blockSize;
        // With the default-channel flags on, JUCE ignores the channel masks set below.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.clear();
        // Enables a run of channels from 0; numInputs = 5 sets bits 0 to 4.
        setup.inputChannels.setRange (0, config.numInputs, true);
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, config.numOutputs, true);
        devices.setAudioDeviceSetup (setup, true);
        // The engine's own input list is rebuilt from the new device, so that it matches the
        // channels just enabled.
        daw->deviceManager->getInputDevices().rebuild (devices.getCurrentAudioDevice());
        // Use this reference in place of one from an earlier call, because closing the device
        // above ended that one's life.
        return *daw->deviceManager->getDummyDevice();
    }

    static audio_engine::DummyAudioIODevice::Config manualConfig()
    {
        audio_engine::DummyAudioIODevice::Config config;
        config.pace = audio_engine::DummyAudioIODevice::Pace::manual;
        config.blockSize = 256;
        return config;
    }

    // A clip on track of `seconds` of generated stereo audio (sample (channel, frame)), written as a
    // 32-bit WAV file at `rate` and placed at the edit's start.
    audio_engine::Clip* insertGeneratedClip (audio_engine::AudioTrack& track, const juce::File& file, double rate, double seconds,
                                             const std::function<float (int channel, int frame)>& sample)
    {
        file.getParentDirectory().createDirectory();
        const auto frames = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        // The generator is called frame by frame, channel 0 before channel 1, which matters if it
        // keeps state between calls.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, sample (c, i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, frames))
            return nullptr;
        // Destroying the writer completes the WAV header and closes the file, which must happen
        // before the clip below refers to it.
        writer.reset();
        return audio_engine::insertWaveClip (track, file.getFileNameWithoutExtension(), file, { { 0.0, seconds }, 0.0 }).get();
    }

    // Searches the whole log for an exact match of level and text, so a test that must tie a
    // message to one action clears the log first.
    static bool logHas (int level, const juce::String& message)
    {
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.level == level && entry.message == message)
                return true;
        return false;
    }

    // Matches only the start of the message, which suits checks that no message of a kind was
    // logged, whatever numbers follow.
    static bool logHasPrefix (int level, const juce::String& prefix)
    {
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.level == level && entry.message.startsWith (prefix))
                return true;
        return false;
    }
};
} // namespace tolvan::test
