#include "engine/DawEngine.h"

#include "base/ActivityLog.h"

namespace
{
// The shortest plain decimal: 48000 stays "48000", 88200.5 keeps its fraction.
juce::String plainRate (double rate)
{
    if (rate == std::floor (rate))
        return juce::String ((juce::int64) rate);
    auto text = juce::String (rate, 6);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text;
}
} // namespace

bool DawEngine::setSampleRate (double rate)
{
    if (deviceManager == nullptr)
        return false;

    auto& devices = deviceManager->deviceManager;
    const auto previous = devices.getAudioDeviceSetup();
    auto setup = previous;
    setup.sampleRate = rate;
    auto error = devices.setAudioDeviceSetup (setup, true);
    // JUCE quietly picks the nearest rate a device offers: that is no switch, and the device goes
    // back to the rate it had.
    if (error.isEmpty() && std::abs (deviceManager->getSampleRate() - rate) > 0.5)
    {
        error = "the device does not run at " + plainRate (rate) + " Hz";
        devices.setAudioDeviceSetup (previous, true);
    }
    if (error.isNotEmpty())
    {
        tolvan::activity::error ("Audio I/O", "Sample rate switch failed: " + error);
        return false;
    }
    tolvan::activity::info ("Audio I/O", "Sample rate set to " + plainRate (rate) + " Hz");
    return true;
}
