/*
 * Smooths two channels of peak or RMS level for display. A rise is followed at once, a fall is
 * limited to a fixed step per tick, and a held maximum waits before it sinks. A tick builds on the
 * levels left by the one before and returns whether anything moved noticeably.
 */
#include "mixer/LevelMeterBallistics.h"

#include <algorithm>
#include <cmath>

bool LevelMeterBallistics::isIdle (const Input& in) const
{
    const auto silentInput = ! in.attached
                             || (in.peakDb[0] <= -90.0f && in.peakDb[1] <= -90.0f && in.rmsDb[0] <= -90.0f && in.rmsDb[1] <= -90.0f);
    // Silent input is not enough: level and hold must have reached the floor too, or they would
    // freeze halfway down.
    return silentInput && level[0] <= floorDb && level[1] <= floorDb && hold[0] <= floorDb && hold[1] <= floorDb;
}

bool LevelMeterBallistics::tick (const Input& in)
{
    if (isIdle (in))
    {
        displayValue = silentDb;
        return false;
    }

    bool moved = false;
    const auto fall = in.showsRms ? rmsFallDb : peakFallDb;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto previousLevel = level[ch], previousHold = hold[ch];
        const auto input = in.showsRms ? in.rmsDb[ch] : in.peakDb[ch];
        level[ch] = input > level[ch] ? input : std::max (level[ch] - fall, floorDb);

        if (level[ch] >= hold[ch])
        {
            hold[ch] = level[ch];
            holdCount[ch] = holdTicks;
        }
        else if (holdCount[ch] >= 1)
        {
            // With a count of 3 the hold stays for three lower ticks and sinks on the fourth.
            --holdCount[ch];
        }
        else
        {
            hold[ch] = std::max (hold[ch] - holdFallDb, floorDb);
        }

        // Uses the peak even in RMS mode, and counts as movement only on the tick that sets the
        // flag.
        if (in.peakDb[ch] >= clipThresholdDb && ! clip[ch])
        {
            clip[ch] = true;
            moved = true;
        }

        moved = moved || std::abs (level[ch] - previousLevel) > 0.05f || std::abs (hold[ch] - previousHold) > 0.05f;
    }

    // The RMS figure is the current input, not the smoothed level; the peak figure is the held
    // maximum.
    displayValue = in.showsRms ? std::max (in.rmsDb[0], in.rmsDb[1]) : std::max (hold[0], hold[1]);
    return moved;
}

void LevelMeterBallistics::reset()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        level[ch] = hold[ch] = floorDb;
        holdCount[ch] = 0;
    }
    displayValue = silentDb;
}
