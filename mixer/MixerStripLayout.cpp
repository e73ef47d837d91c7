/*
 * Works out a strip's geometry by cutting rows off a shrinking rectangle. The fader, readout and
 * pan come off the bottom first, then the name and plugin rows off the top and the routing rows
 * off the bottom, which leaves the middle for inserts and sends. Before any cut, the room above a
 * minimum fader picks a set of row heights, and the height those rows leave is shared between
 * inserts and sends. The order of the cuts is the order on screen, so moving one moves the rows
 * after it.
 */
#include "mixer/MixerStripLayout.h"

#include <cmath>

namespace
{
// Heights in pixels; the tight set has 0 for the instrument row and the sends heading, which are
// then left out.
struct RowHeights
{
    int nameAndFx, trim, instrument, progress, sendsHeading, routing, pan, readout;
};

RowHeights rowHeightsFor (bool tight, bool roomy)
{
    if (tight)
        return { 14, 15, 0, 15, 0, 15, 22, 13 };
    if (roomy)
        return { 16, 18, 19, 15, 11, 18, 26, 13 };
    return { 16, 18, 16, 15, 11, 16, 24, 13 };
}

// Inserts and sends share the spare height, each up to its cap.
void shareSpareHeight (int spare, bool fullSize, int& inserts, int& sends)
{
    const int insertCap = fullSize ? 164 : 56, sendCap = fullSize ? 114 : 58;
    // With full size caps of 164 and 114, a spare height of 300 fills both and the rest goes to
    // the fader. 200 gives sends 114 and inserts 86, and 100 is split 55 to 45.
    if (spare >= insertCap + sendCap)
    {
        inserts = insertCap;
        sends = sendCap;
    }
    else if (fullSize && spare >= 156)
    {
        sends = 114;
        inserts = spare - 114;
    }
    else if (spare >= 1)
    {
        sends = juce::roundToInt (0.55 * spare);
        inserts = spare - sends;
    }
    else
    {
        inserts = sends = 0;
    }
}
} // namespace

MixerStripLayout layoutMixerStrip (const MixerStripLayoutInput& in)
{
    MixerStripLayout out;
    const int W = in.width, H = in.height;
    const int cw = juce::jmax (0, W - 10);

    out.compact = H < 320;
    const int m = out.compact ? 3 : 5, g = out.compact ? 2 : 4;
    out.margin = m;
    const int workingHeight = juce::jmax (0, juce::jmax (0, H - 2 * m) - g);
    juce::Rectangle<int> area (5, m + g, cw, workingHeight);

    // The fader keeps 40 percent of the strip, rounded up, and at least 40 px. At H = 600 that is
    // 240, which leaves 600 - 10 - 4 - 240 = 346 for the other rows.
    const int faderMin = juce::jmax (40, (int) std::ceil (0.4 * H));
    out.available = juce::jmax (0, (H - 2 * m - g) - faderMin);
    // A strip 340 px high is the first that is not tight (340 - 14 - 136 = 190), and one of 457 px
    // the first that is roomy.
    out.tight = out.available < 190;
    out.roomy = out.available >= 260;
    const int s = out.tight ? 1 : 2;
    out.spacing = s;

    const auto rows = rowHeightsFor (out.tight, out.roomy);
    const int progressRow = in.busy ? rows.progress : 0;
    // Must match the cuts below: ten gaps occur in every strip, one more follows the instrument
    // row and one the progress row. A new row has to be added here as well, or inserts and sends
    // lose its height.
    const int fixed = rows.nameAndFx * 2 + rows.trim + rows.instrument + progressRow + rows.sendsHeading + rows.routing * 3 + rows.pan
                      + rows.readout + s * (10 + (out.tight ? 0 : 1) + (in.busy ? 1 : 0));
    const int spare = juce::jmax (0, out.available - fixed);

    int inserts = 0, sends = 0;
    shareSpareHeight (spare, in.fullSizeLayout, inserts, sends);

    // Unused height goes to the fader. At H = 600, idle and not full size, the fixed rows take
    // 195, inserts 56 and sends 58, so the fader gets 586 - 309 = 277.
    const int faderH = juce::jmin (workingHeight, juce::jmax (faderMin, workingHeight - inserts - sends - fixed));
    const auto faderRow = area.removeFromBottom (faderH);
    area.removeFromBottom (s);
    auto readout = area.removeFromBottom (rows.readout);
    area.removeFromBottom (s);
    out.pan = area.removeFromBottom (rows.pan);
    area.removeFromBottom (s);

    out.modeLabel = readout.removeFromLeft (juce::jmin (cw, cw / 2));
    out.valueLabel = readout;

    out.name = area.removeFromTop (rows.nameAndFx);
    area.removeFromTop (s);
    out.trim = area.removeFromTop (rows.trim);
    area.removeFromTop (s);
    if (in.busy)
    {
        out.progress = area.removeFromTop (rows.progress);
        area.removeFromTop (s);
    }
    if (! out.tight)
    {
        // The row is cut even when there is no slot, so that the rows below line up across
        // neighbouring strips.
        out.instrument = area.removeFromTop (rows.instrument);
        out.instrumentVisible = in.hasInstrumentSlot;
        area.removeFromTop (s);
    }
    auto fxRow = area.removeFromTop (rows.nameAndFx);
    out.fx = fxRow.removeFromLeft (juce::jmin (34, cw));
    fxRow.removeFromLeft (juce::jmin (3, fxRow.getWidth()));
    out.insertMode = fxRow;
    area.removeFromTop (s);

    auto muteSolo = area.removeFromBottom (rows.routing);
    out.mute = muteSolo.removeFromLeft (juce::jmin (cw, cw / 2 - 2));
    muteSolo.removeFromLeft (2);
    out.solo = muteSolo;
    area.removeFromBottom (s);
    out.output = area.removeFromBottom (rows.routing);
    area.removeFromBottom (s);
    // Cut whether or not the input is shown, for the same alignment; a hidden input just keeps an
    // empty rectangle.
    const auto inputRow = area.removeFromBottom (rows.routing);
    if (in.inputVisible)
        out.input = inputRow;
    area.removeFromBottom (s);

    // 13 is the sends heading of 11 plus a gap of 2; a tight strip has only the gap.
    const int room = juce::jmax (0, area.getHeight() - (out.tight ? s : 13));
    // Inserts are served first: with a room of 50, inserts of 45 leave 5 for sends.
    inserts = juce::jmin (inserts, room);
    sends = juce::jmax (0, juce::jmin (sends, room - inserts));
    out.insertsHeight = inserts;
    out.sendsHeight = sends;

    out.inserts = area.removeFromTop (inserts);
    out.insertsVisible = out.inserts.getHeight() > 15;
    out.insertsScrollBar = out.inserts.getHeight() < in.rackHeight;
    // The scroll bar takes 10 px instead of a 2 px margin: a strip 132 wide gives a rack of 112
    // with the bar and 120 without.
    out.rackWidth = juce::jmax (80, cw - (out.insertsScrollBar ? 10 : 2));
    area.removeFromTop (s);
    if (! out.tight)
        out.sendsHeading = area.removeFromTop (rows.sendsHeading);
    out.sends = area.removeFromTop (sends);

    if (in.hasSendsPanel)
    {
        // Five send boxes need 72 px; in a sends area of 58 the panel stays 72 high and scrolls.
        const int panelContent = in.numSendBoxes * 14 + 2;
        out.sendsLabelVisible = sends >= 14 && ! out.sendsHeading.isEmpty();
        out.sendsVisible = sends > 13;
        out.sendsScrollBar = sends < panelContent;
        out.sendsPanelWidth = juce::jmax (80, cw - (out.sendsScrollBar ? 10 : 2));
        out.sendsPanelHeight = juce::jmax (sends, panelContent);
    }

    if (in.isMaster)
    {
        // The meter controls sit centred in the sends area. With sends at 58 the block is 36 high
        // and starts 11 px down, with a 14 px label over a 20 px box; below 30 px the label is
        // dropped.
        const int h = juce::jmin (36, juce::jmax (20, sends));
        juce::Rectangle<int> block (6, out.sends.getY() + (sends - h) / 2, cw - 2, h);
        out.meterLabelVisible = h >= 30;
        if (out.meterLabelVisible)
        {
            out.meterLabel = block.removeFromTop (14);
            out.meterModeBox = block.withHeight (juce::jmin (20, h - 14));
        }
        else
        {
            out.meterModeBox = block;
        }
    }

    const int meterW = juce::jmin (22, cw);
    // At width 132 the fader spans 5 to 102 and the meter 105 to 127, with a 3 px gap.
    out.fader = { 5, faderRow.getY(), cw - meterW - juce::jmin (3, cw - meterW), faderRow.getHeight() };
    out.meter = { W < 10 ? 5 - meterW : W - 5 - meterW, faderRow.getY(), meterW, faderRow.getHeight() };
    return out;
}
