/*
 * Shows the audio and MIDI device chooser in a window of its own, which works directly on the
 * device manager it is given by reference, so that manager must outlive the window.
 */
#include "engine/DawEngine.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class DeviceSettingsWindow : public juce::DialogWindow
{
public:
    explicit DeviceSettingsWindow (juce::AudioDeviceManager& devices)
        : juce::DialogWindow ("Audio / MIDI Device Settings", juce::Colour (0xff141820), true, true)
    {
        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (devices, 0, 32, 0, 32, true, true, true, false);
        // The size has to be set before the hand-over, because the window then fits itself to its
        // content.
        selector->setSize (520, 440);
        setContentOwned (selector.release(), true);
        setUsingNativeTitleBar (true);
        setResizable (true, false);
    }

    // Needs an instance made with new.
    void closeButtonPressed() override { delete this; }
};
} // namespace

// Modal without blocking: the window deletes itself when closed, and changes go straight to the
// device manager.
void DawEngine::showAudioDeviceSettings()
{
    if (deviceManager == nullptr)
        return;
    auto* window = new DeviceSettingsWindow (deviceManager->deviceManager);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->enterModalState (true, nullptr, true);
}
