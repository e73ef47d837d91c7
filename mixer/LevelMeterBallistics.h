#pragma once

// The ballistics of a stereo channel meter, one step per display tick (about 30 per second): bars
// rise at once and fall by a fixed step, hold marks wait 28 ticks and then fall, clip indicators
// latch. In RMS mode the bars show the RMS the engine's level measurer computes over about 300 ms of
// the signal itself. Pure state, so it is tested without a window or an engine.
struct LevelMeterBallistics
{
    static constexpr float floorDb = -60.0f;
    static constexpr float silentDb = -100.0f;
    static constexpr int holdTicks = 28;
    static constexpr float peakFallDb = 2.2f, rmsFallDb = 1.4f, holdFallDb = 1.2f;
    static constexpr float clipThresholdDb = -0.1f;

    struct Input
    {
        bool attached = false;          // a level-meter plug-in is attached
        float peakDb[2] { silentDb, silentDb };   // peak since the previous tick
        float rmsDb[2] { silentDb, silentDb };    // the measurer's RMS now
        bool showsRms = false;
    };

    float level[2] { floorDb, floorDb };
    float hold[2] { floorDb, floorDb };
    int holdCount[2] { 0, 0 };
    bool clip[2] { false, false };
    float displayValue = silentDb;

    // One tick; true when the meter should repaint (a bar or hold mark moved by more than 0.05 dB,
    // or a clip indicator changed).
    bool tick (const Input&);
    void reset();
    void clearClips() { clip[0] = clip[1] = false; }

private:
    bool isIdle (const Input&) const;
};
