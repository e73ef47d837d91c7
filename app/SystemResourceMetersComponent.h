#pragma once

#include "platform/SystemResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Three small bar meters: host CPU and RAM, measured here from /proc, and GPU VRAM from the sidecar's
// memory report (set by the main window's timer, which also fills RAM from the report when the host
// gives no reading).
class SystemResourceMetersComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    SystemResourceMetersComponent();
    ~SystemResourceMetersComponent() override = default;

    void paint (juce::Graphics&) override;

    // A new CPU and RAM reading, then a repaint. The first call only primes the CPU figure.
    void refresh();
    // The same from given samples (tests feed fixtures here).
    void applyReadings (std::optional<tolvan::platform::CpuTimes>, std::optional<tolvan::platform::MemoryFigures>);

    // VRAM from a memory report: shown only when the report is valid and names more than 0.01 GiB.
    void setVram (bool reportValid, double usedGb, double totalGb);
    // RAM from the report, used only while the host has given no reading of its own.
    void setRamFallback (bool reportValid, double usedGb, double totalGb);

    float getCpuFraction() const noexcept { return cpuFraction; }
    float getRamFraction() const noexcept { return ramFraction; }
    float getVramFraction() const noexcept { return vramFraction; }

    // The three value texts as painted: "37%", "12.3/32G" or "--".
    juce::String cpuText() const;
    juce::String ramText() const;
    juce::String vramText() const;

    // The fill colour of a bar: red from 0.88, orange from 0.72, else the meter's own.
    static juce::Colour fillColourFor (float fraction, juce::Colour own);

private:
    void paintMeter (juce::Graphics&, juce::Rectangle<float> box, const juce::String& name, const juce::String& value,
                     float fraction, juce::Colour colour) const;

    bool cpuPrimed = false;
    tolvan::platform::CpuTimes previousCpu;
    float cpuFraction = 0.0f;
    float ramFraction = 0.0f;
    double ramUsedGb = 0.0, ramTotalGb = 0.0;
    bool vramValid = false;
    float vramFraction = 0.0f;
    double vramUsedGb = 0.0, vramTotalGb = 0.0;
};
