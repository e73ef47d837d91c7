/*
 * Draws a two-bar level meter that shows either peak or RMS. tick() takes readings from the
 * attached plug-in's measurer, passes them to the ballistics and repaints when these ask for it;
 * paint() uses only the levels, holds and clip flags kept there. The mode comes from the shared
 * mixerMeterMode unless this meter has its own override. Attaching registers levelClient with the
 * measurer, and detaching must undo that before the plug-in is released.
 */
#include "mixer/StereoLevelMeterComponent.h"

#include "mixer/ConsoleFaderLaw.h"

#include <cmath>

// Zero means peak and any other value RMS.
std::atomic<int> mixerMeterMode { 0 };

namespace
{
const juce::Colour meterRed (0xfff43f5e), meterAmber (0xfff59e0b), meterYellow (0xfffacc15), meterGreen (0xff10b981);

// Levels, zone limits and the 0 dB line all go through the fader law, so they agree with each
// other at any height.
float proportionOf (float dB) { return (float) console_fader::convertTo0To1 (dB); }
} // namespace

StereoLevelMeterComponent::StereoLevelMeterComponent()
{
    setTooltip ("Click to toggle Peak / RMS override (right-click to follow Master)");
    // The rounded corners leave parts of the bounds unpainted, so the parent must be drawn behind.
    setOpaque (false);
}

StereoLevelMeterComponent::~StereoLevelMeterComponent()
{
    detachFromLevelMeter();
}

bool StereoLevelMeterComponent::showsRms() const
{
    if (! isMasterMeter && rmsOverride == 1)
        return false;
    if (! isMasterMeter && rmsOverride == 2)
        return true;
    return mixerMeterMode.load() != 0;
}

void StereoLevelMeterComponent::setMasterMeter (bool master)
{
    isMasterMeter = master;
    if (master)
    {
        rmsOverride = 0;
        setTooltip ("Click to clear clip indicators");
    }
}

void StereoLevelMeterComponent::toggleRmsOverride()
{
    if (isMasterMeter)
        return;
    // Override 1 forces peak and 2 forces RMS; 0 follows the mixer. Choosing the opposite of what
    // is shown now makes each click change the display, even when the meter was following.
    rmsOverride = showsRms() ? 1 : 2;
    repaint();
}

void StereoLevelMeterComponent::followMixerMode()
{
    if (isMasterMeter)
        return;
    rmsOverride = 0;
    repaint();
}

void StereoLevelMeterComponent::setScaleRange (float top, float bottom)
{
    // Scales of 12 px or less are ignored and the old one stays. The negated form also refuses
    // NaN.
    if (! (bottom > top + 12.0f))
        return;
    scaleTop = top;
    scaleBottom = bottom;
    hasScale = true;
    repaint();
}

void StereoLevelMeterComponent::attachToLevelMeter (audio_engine::LevelMeterPlugin* plugin)
{
    // Detaching first keeps levelClient registered with one measurer at a time, also when the same
    // plug-in is attached again. A null plug-in therefore just detaches.
    detachFromLevelMeter();
    if (plugin == nullptr)
        return;
    levelMeterPlugin = plugin;
    plugin->getLevelMeasurer().addClient (levelClient);
}

void StereoLevelMeterComponent::detachFromLevelMeter()
{
    if (auto* meterPlugin = dynamic_cast<audio_engine::LevelMeterPlugin*> (levelMeterPlugin.get()))
        meterPlugin->getLevelMeasurer().removeClient (levelClient);
    levelMeterPlugin = nullptr;
    ballistics.reset();
}

void StereoLevelMeterComponent::tick()
{
    LevelMeterBallistics::Input input;
    input.showsRms = showsRms();
    if (dynamic_cast<audio_engine::LevelMeterPlugin*> (levelMeterPlugin.get()) != nullptr)
    {
        input.attached = true;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (ch < levelClient.numChannels)
            {
                // Reading clears the peak, so each tick gets the highest value since the last one.
                // With a mono source the second channel keeps the defaults of Input.
                input.peakDb[ch] = levelClient.getAndClearPeak (ch).dB;
                input.rmsDb[ch] = levelClient.getRmsDb (ch);
            }
        }
    }

    if (ballistics.tick (input))
        repaint();
}

void StereoLevelMeterComponent::mouseDown (const juce::MouseEvent& e)
{
    ballistics.clearClips();
    if (! isMasterMeter)
    {
        if (e.mods.isRightButtonDown())
            followMixerMode();
        else
            toggleRmsOverride();
    }
    repaint();
}

void StereoLevelMeterComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff090a0d));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    const bool overridden = ! isMasterMeter && rmsOverride != 0;
    g.setColour (juce::Colour (overridden ? 0xbff59e0b : 0xff262a35));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 1.0f);

    // Under 20 px high or 12 px wide, just the background and frame are drawn.
    if (getHeight() - 4 < 16 || getWidth() - 4 < 8)
        return;

    // The 6 px are the 2 px margins and the 2 px gap: a width of 30 gives bars of 12 px at x = 2
    // and x = 16.
    auto barWidth = (getWidth() - 6) / 2;
    if (barWidth < 4)
        barWidth = 3;

    float top = 9.0f, bottom = h - 2.0f;
    if (hasScale)
    {
        // The top stays at least 14 px above the lower edge where it can, which leaves 12 px of
        // bar and a 2 px margin. With h = 200, a scale top of 195 becomes 186.
        top = scaleTop < 7.0f ? 7.0f : juce::jmin (h - 14.0f, scaleTop);
        bottom = scaleBottom < top + 12.0f ? top + 12.0f : juce::jmin (h - 2.0f, scaleBottom);
    }
    const auto span = juce::jmax (bottom - top, 12.0f);

    const auto p0 = proportionOf (0.0f), p6 = proportionOf (-6.0f), p18 = proportionOf (-18.0f);
    // Segments are about 3.5 px high: a span of 140 px gives 40, and the shortest span of 12 px
    // still gives 12.
    const auto segments = juce::jmax (12, (int) std::round (span / 3.5f));
    const auto segmentHeight = span / (float) segments;

    // Segments are whole-pixel rectangles collected per colour and filled together: at about 30
    // frames a second for every strip, one fill per colour instead of a path per segment.
    const juce::Colour zoneColours[] = { meterGreen, meterYellow, meterAmber, meterRed };
    juce::RectangleList<int> litSegments[4], unlitSegments[4];

    for (int bar = 0; bar < 2; ++bar)
    {
        const auto x = bar == 0 ? 2 : barWidth + 4;

        g.setColour (juce::Colour (ballistics.clip[bar] ? 0xfff43f5e : 0xff1e212a));
        // The clip light ends 2 px above the bar when the top is between 7 and 9, and is at most 5
        // px high.
        g.fillRoundedRectangle ((float) x, 2.0f, (float) barWidth, juce::jmin (juce::jmax (top - 4.0f, 3.0f), 5.0f), 1.5f);

        // With 40 segments, a level at proportion 0.5 lights segments 0 to 19, and a hold at 0.75
        // gives 30, which is segment 29.
        const auto lit = (int) std::round (proportionOf (ballistics.level[bar]) * (float) segments);
        const auto holdSegment = (int) std::round (proportionOf (ballistics.hold[bar]) * (float) segments);
        const bool showHold = ballistics.hold[bar] > -58.0f;
        // One pixel is left as a gap between segments, but a segment never shrinks to nothing.
        const auto height = juce::jmax (1, juce::roundToInt (segmentHeight - 1.0f));

        for (int i = 0; i < segments; ++i)
        {
            int zone = 0;
            const auto centre = ((float) i + 0.5f) / (float) segments;
            // Red goes by the segment's lower edge, so one that straddles 0 dB is not red; the
            // other zones go by the centre. The 0.004 absorbs small rounding differences.
            if ((float) i / (float) segments >= p0 - 0.004f)
                zone = 3;
            else if (centre >= p6)
                zone = 2;
            else if (centre >= p18)
                zone = 1;

            const bool opaque = i < lit || (i + 1 == holdSegment && showHold);
            // Segment 0 lies at the bottom and y falls as i rises.
            const auto y = juce::roundToInt (bottom - (float) (i + 1) * segmentHeight + 0.4f);
            (opaque ? litSegments : unlitSegments)[zone].addWithoutMerging ({ x, y, barWidth, height });
        }
    }

    for (int zone = 0; zone < 4; ++zone)
    {
        // The cast selects the 0 to 255 alpha, here about 11 percent, instead of the 0 to 1 float
        // version.
        g.setColour (zoneColours[zone].withAlpha ((juce::uint8) 0x1c));
        g.fillRectList (unlitSegments[zone]);
        g.setColour (zoneColours[zone]);
        g.fillRectList (litSegments[zone]);
    }

    if (w - 2.0f > 2.0f)
    {
        g.setColour (juce::Colour (0x73f1f5f9));
        // The 0 dB line is drawn last, so it stays visible over lit segments.
        g.fillRect (2, (int) std::round (bottom - span * p0), getWidth() - 4, 1);
    }
}
