#pragma once

#include "audio_engine/plugins/LevelMeterPlugin.h"
#include "mixer/LevelMeterBallistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The mixer's one meter mode for all strips (values of DawEngine::MeterMode: peak 0, RMS 1, LUFS
// integrated 2, short-term 3, momentary 4). Written by the master strip's mode box.
extern std::atomic<int> mixerMeterMode;

// A stereo segment meter beside a strip's fader. It reads the track's level-meter plug-in (peaks
// under the client's spin lock, RMS from the measurer) on the message thread, runs the ballistics and
// paints segments placed with the fader law. A track meter can override the mixer mode with peak or
// RMS for itself.
class StereoLevelMeterComponent final : public juce::Component, public juce::SettableTooltipClient
{
public:
    StereoLevelMeterComponent();
    ~StereoLevelMeterComponent() override;

    bool showsRms() const;
    void setMasterMeter (bool);
    bool isMaster() const noexcept { return isMasterMeter; }
    int getRmsOverride() const noexcept { return rmsOverride; }
    void toggleRmsOverride();
    void followMixerMode();
    void setScaleRange (float top, float bottom);

    void attachToLevelMeter (audio_engine::LevelMeterPlugin*);
    void detachFromLevelMeter();
    bool isAttached() const noexcept { return levelMeterPlugin != nullptr; }

    // One tick of the ballistics; repaints only when something visible moved.
    void tick();
    float getDisplayValue() const noexcept { return ballistics.displayValue; }
    const LevelMeterBallistics& getBallistics() const noexcept { return ballistics; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool isMasterMeter = false;
    int rmsOverride = 0;   // 0 follow the mixer, 1 force peak, 2 force RMS
    audio_engine::Plugin::Ptr levelMeterPlugin;
    audio_engine::LevelMeasurer::Client levelClient;
    LevelMeterBallistics ballistics;
    bool hasScale = false;
    float scaleTop = 0.0f, scaleBottom = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoLevelMeterComponent)
};

// The readout labels under the meter: a click goes to onClick instead of editing.
class ClickableMeterLabel final : public juce::Label
{
public:
    std::function<void (const juce::MouseEvent&)> onClick;
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (onClick)
            onClick (e);
    }
};
