/*
 * Keeps the latest CPU, RAM and VRAM figures and draws each as a name, a value text and a bar.
 * applyReadings, setVram and setRamFallback store the figures, clamp the memory fractions to 0..1
 * and ask for a repaint; paint only reads what is stored. CPU load is worked out between two
 * samples, so the previous one is kept from call to call. An absent host reading leaves the old
 * figures standing, while an invalid VRAM report empties the bar and turns its text into "--".
 */
#include "app/SystemResourceMetersComponent.h"

namespace
{
constexpr double bytesPerGb = 1024.0 * 1024.0 * 1024.0;

// One decimal for the used part, a rounded whole number for the total: 12.34 of 31.8 gives
// "12.3/32G".
juce::String usedOfTotal (double used, double total)
{
    return juce::String (used, 1) + "/" + juce::String (juce::roundToInt (total)) + "G";
}
} // namespace

SystemResourceMetersComponent::SystemResourceMetersComponent()
{
    setTooltip ("Live System CPU, Host RAM, and GPU VRAM utilization");
    refresh();
}

void SystemResourceMetersComponent::refresh()
{
    applyReadings (tolvan::platform::readCpuTimes(), tolvan::platform::readMemoryFigures());
}

void SystemResourceMetersComponent::applyReadings (std::optional<tolvan::platform::CpuTimes> cpu,
                                                   std::optional<tolvan::platform::MemoryFigures> memory)
{
    if (cpu)
    {
        // Without an earlier sample there is nothing to compare with, so the first one is only
        // stored. If busyFraction gives no result, the old figure stays, but the new sample still
        // becomes the base of the next comparison.
        if (cpuPrimed)
            if (const auto busy = tolvan::platform::busyFraction (previousCpu, *cpu))
                cpuFraction = *busy;
        previousCpu = *cpu;
        cpuPrimed = true;
    }
    // The test for zero also protects the division below. With 16 GiB in total and 4 GiB
    // available, 12 GiB are used and the fraction is 0.75.
    if (memory && memory->totalBytes > 0)
    {
        ramTotalGb = (double) memory->totalBytes / bytesPerGb;
        ramUsedGb = (double) (memory->totalBytes - memory->availableBytes) / bytesPerGb;
        ramFraction = (float) juce::jlimit (0.0, 1.0, ramUsedGb / ramTotalGb);
    }
    repaint();
}

void SystemResourceMetersComponent::setVram (bool reportValid, double usedGb, double totalGb)
{
    vramUsedGb = usedGb;
    vramTotalGb = totalGb;
    vramValid = reportValid && totalGb > 0.01;
    // An invalid report forces the fraction to 0, so no bar from an earlier report is left behind.
    vramFraction = vramValid ? (float) juce::jlimit (0.0, 1.0, usedGb / juce::jmax (totalGb, 0.01)) : 0.0f;
    repaint();
}

void SystemResourceMetersComponent::setRamFallback (bool reportValid, double usedGb, double totalGb)
{
    if (! reportValid || totalGb <= 0.01 || ramTotalGb > 0.01)
        return;
    ramUsedGb = usedGb;
    ramTotalGb = totalGb;
    ramFraction = (float) juce::jlimit (0.0, 1.0, usedGb / totalGb);
    repaint();
}

juce::String SystemResourceMetersComponent::cpuText() const
{
    return juce::String (juce::roundToInt (cpuFraction * 100.0f)) + "%";
}

juce::String SystemResourceMetersComponent::ramText() const
{
    return ramTotalGb > 0.1 ? usedOfTotal (ramUsedGb, ramTotalGb) : juce::String ("--");
}

juce::String SystemResourceMetersComponent::vramText() const
{
    return vramValid ? usedOfTotal (vramUsedGb, vramTotalGb) : juce::String ("--");
}

juce::Colour SystemResourceMetersComponent::fillColourFor (float fraction, juce::Colour own)
{
    // The higher limit is tested first, since 0.9 would pass both tests.
    if (fraction >= 0.88f)
        return juce::Colour (0xfff43f5e);
    if (fraction >= 0.72f)
        return juce::Colour (0xffff7a18);
    return own;
}

void SystemResourceMetersComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff13151a));
    g.fillRoundedRectangle (bounds, 5.5f);
    g.setColour (juce::Colour (0xff262a35));
    g.drawRoundedRectangle (bounds.reduced (0.5f).withWidth (juce::jmax (0.0f, bounds.getWidth() - 1.0f))
                                .withHeight (juce::jmax (0.0f, bounds.getHeight() - 1.0f)),
                            5.5f, 1.0f);

    // Each part is taken out of what the parts before it left over, so no width goes negative in a
    // narrow component and together they fill inner exactly. The 32 is two margins and two gaps of
    // 8 each. VRAM takes the remainder of the division: at a width of 201, inner is 185, CPU and
    // RAM get 56 each and VRAM 57.
    const int inner = juce::jmax (0, w - 16);
    const int section = juce::jmax (0, (w - 32) / 3);
    const int cpuWidth = juce::jmin (inner, section);
    int rest = inner - cpuWidth;
    const int gap1 = juce::jmin (rest, 8);
    rest -= gap1;
    const int ramWidth = juce::jmin (rest, section);
    rest -= ramWidth;
    const int gap2 = juce::jmin (rest, 8);
    rest -= gap2;
    const int vramWidth = rest;

    const float y = 3.0f, mh = (float) juce::jmax (0, h - 6);
    const int cpuX = 8, ramX = cpuX + cpuWidth + gap1, vramX = ramX + ramWidth + gap2;

    // The separators are 10 pixels shorter than the component, so a lower one gets none. The
    // offset of 4 puts each in the middle of a full gap.
    if (h > 10)
    {
        g.setColour (juce::Colour (0xbf262a35));
        for (const int x : { cpuX + cpuWidth + 4, ramX + ramWidth + 4 })
            g.fillRect ((float) x, 5.0f, 1.0f, (float) (h - 10));
    }

    paintMeter (g, { (float) cpuX, y, (float) cpuWidth, mh }, "CPU", cpuText(), cpuFraction, juce::Colour (0xff10b981));
    paintMeter (g, { (float) ramX, y, (float) ramWidth, mh }, "RAM", ramText(), ramFraction, juce::Colour (0xff22d3ee));
    paintMeter (g, { (float) vramX, y, (float) vramWidth, mh }, "VRAM", vramText(), vramFraction, juce::Colour (0xffa78bfa));
}

void SystemResourceMetersComponent::paintMeter (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& name,
                                                const juce::String& value, float fraction, juce::Colour colour) const
{
    const float mw = box.getWidth(), mh = box.getHeight();
    const float row = juce::jmin (mh, 12.0f);
    const float nameWidth = juce::jmin (mw, 28.0f);

    g.setFont (juce::Font (8.5f, juce::Font::bold));
    g.setColour (juce::Colour (0xff8b93a7));
    g.drawText (name, juce::Rectangle<float> (box.getX(), box.getY(), nameWidth, row), juce::Justification::centredLeft, false);
    g.setFont (juce::Font (9.5f, juce::Font::bold));
    g.setColour (juce::Colour (0xfff1f5f9));
    g.drawText (value, juce::Rectangle<float> (box.getX() + nameWidth, box.getY(), mw - nameWidth, row),
                juce::Justification::centredRight, false);

    // The text row is served first, then the gap, then the bar. At a component height of 25 the
    // box is 19 high and splits into 12, 3 and 4; at 20 it is 14 high, the gap shrinks to 2 and no
    // bar is drawn.
    const float gap = juce::jmin (mh - row, 3.0f);
    const float barHeight = juce::jmax (0.0f, juce::jmin (mh - row - gap, 4.0f));
    if (barHeight <= 0.0f)
        return;
    const juce::Rectangle<float> track (box.getX(), box.getY() + row + gap, mw, barHeight);
    g.setColour (juce::Colour (0xff0c0d10));
    g.fillRoundedRectangle (track, 2.0f);
    if (fraction > 0.005f)
    {
        g.setColour (fillColourFor (fraction, colour));
        // A small load still shows as 3 pixels: 0.01 of a 56 pixel bar would be about half a
        // pixel.
        g.fillRoundedRectangle (track.withWidth (juce::jmax (3.0f, mw * fraction)), 2.0f);
    }
}
