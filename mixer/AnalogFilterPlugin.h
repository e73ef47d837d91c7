#pragma once

#include "mixer/AnalogFilterCore.h"

#include "audio_engine/plugins/Plugin.h"

// The program's own insert effect: a resonant multimode filter (low-pass, band-pass, high-pass, notch)
// with a tanh drive stage in front. Its window is the generic parameter panel.
class AnalogFilterPlugin final : public audio_engine::Plugin
{
public:
    static inline const juce::String xmlTypeName { "acestep_analog_filter" };

    explicit AnalogFilterPlugin (const audio_engine::PluginCreationInfo&);
    ~AnalogFilterPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Analog Multimode Filter"; }
    juce::String getShortName (int) override { return "AnalogFilt"; }

    void initialise (const audio_engine::PluginInitialisationInfo&) override;
    void deinitialise() override { filter.reset(); }
    void applyToBuffer (const audio_engine::PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    // State properties "mode" (0 LP, 1 BP, 2 HP, 3 notch), "cutoffHz", "resonance", "driveDb".
    juce::CachedValue<float> mode, cutoffHz, resonance, driveDb;
    audio_engine::AutomatableParameter* cutoffParam = nullptr;
    audio_engine::AutomatableParameter* resonanceParam = nullptr;
    audio_engine::AutomatableParameter* driveParam = nullptr;
    audio_engine::AutomatableParameter* modeParam = nullptr;

private:
    AnalogFilterCore filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalogFilterPlugin)
};
