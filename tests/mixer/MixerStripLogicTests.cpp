// The mixer's pure parts, without a window: fader law, meter ballistics, strip geometry and the
// arithmetic of dragging strips.
#include "audio_engine/plugins/LevelMeasurer.h"
#include "mixer/ConsoleFaderLaw.h"
#include "mixer/LevelMeterBallistics.h"
#include "mixer/MixerStripDragDrop.h"
#include "mixer/MixerStripLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace console_fader;

//==============================================================================
TEST (ConsoleFaderLaw, DecibelsAndPositionsMatchTheTable)
{
    // Between -60.5 and 0 dB the expected law is a power curve: -6 dB is 54.5 of the 60.5 dB above
    // the bottom, which gives about 0.736. The boost half shares the remaining 0.135, so 6 dB of
    // 12 sits at 0.865 + 0.0675 = 0.9325. The first and last rows lie outside the range and must
    // stop at its ends.
    struct Row { double dB, proportion; };
    const Row rows[] = {
        { -80.0, 0.0 }, { -60.5, 0.0 }, { -6.0, std::pow (54.5 / 60.5, 1.55) * 0.865 }, { 0.0, 0.865 }, { 6.0, 0.9325 }, { 12.0, 1.0 }, { 20.0, 1.0 },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (convertTo0To1 (row.dB), row.proportion, 1.0e-6) << row.dB;

    // The inverse is checked on its own at the ends and at the 0 dB joint, because a round trip
    // alone would also pass if both directions shared the same mistake.
    EXPECT_NEAR (convertFrom0To1 (0.865), 0.0, 1.0e-9);
    EXPECT_NEAR (convertFrom0To1 (1.0), 12.0, 1.0e-9);
    EXPECT_NEAR (convertFrom0To1 (0.0), -60.5, 1.0e-9);
    EXPECT_NEAR (convertFrom0To1 (0.9325), 6.0, 1.0e-9) << "the boost half of the top section";
    EXPECT_NEAR (convertFrom0To1 (-1.0), -60.5, 1.0e-9) << "clamped";

    // The values run from -60 to about 11.4 and so stay inside the range. A value beyond either
    // end is clamped on the way in and could not come back.
    for (double dB = -60.0; dB <= 12.0; dB += 0.7)
        EXPECT_NEAR (convertFrom0To1 (convertTo0To1 (dB)), dB, 1.0e-4) << "round trip at " << dB;
}

TEST (ConsoleFaderLaw, SnapsToTenthsAndToMinusInfinity)
{
    // The grid of tenths ends at -60.0. From -60.05 down a value goes to the bottom at -60.5, not
    // to -60.1, so nothing rests between the lowest number and minus infinity.
    EXPECT_DOUBLE_EQ (snapToLegalValue (-60.04), -60.0);
    EXPECT_DOUBLE_EQ (snapToLegalValue (-60.05), -60.5);
    EXPECT_DOUBLE_EQ (snapToLegalValue (3.14), 3.1);
    EXPECT_DOUBLE_EQ (snapToLegalValue (12.04), 12.0);
    // The range object has to follow the same rule, including the clamp for a value below its
    // start.
    EXPECT_DOUBLE_EQ (makeConsoleFaderRange().snapToLegalValue (-70.0), -60.5);
}

TEST (ConsoleFaderLaw, ValueTextAndTypedText)
{
    // The bottom of the range is shown as a word; the next lines pin the sign. 0.04 rounds to zero
    // and then carries no plus, while 3.5 does, so the sign has to follow the rounded value.
    EXPECT_EQ (textFromValue (-60.5), "-inf");
    EXPECT_EQ (textFromValue (0.04), "0.0 dB");
    EXPECT_EQ (textFromValue (3.5), "+3.5 dB");
    EXPECT_EQ (textFromValue (-3.5), "-3.5 dB");

    // An empty optional stands for text that must be refused, which differs from text that parses
    // to the bottom of the range.
    struct Typed { const char* text; std::optional<double> value; };
    // A typed "-0" means minus infinity here, not 0 dB. Case, outer spaces and the unit are
    // ignored, and numbers outside the range clamp, so 20 becomes 12 and -100 becomes -60.5.
    const Typed cases[] = {
        { "-0", -60.5 }, { "inf", -60.5 }, { "-INF", -60.5 }, { " -Inf ", -60.5 }, { "20", 12.0 }, { "-3.5", -3.5 },
        { "+3.5 dB", 3.5 }, { "-100", -60.5 },
        // Not numbers: refused, so the fader stays where it is instead of jumping to 0 dB.
        { "abc", std::nullopt }, { "", std::nullopt }, { "3..5", std::nullopt }, { "1-2", std::nullopt }, { "dB", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto parsed = valueFromText (c.text);
        // Comparing the two states first makes it valid to read both optionals below: once parsed
        // holds a value, the expected one does too.
        ASSERT_EQ (parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed)
        {
            EXPECT_DOUBLE_EQ (*parsed, *c.value) << c.text;
        }
    }
}

//==============================================================================
LevelMeterBallistics::Input peakInput (float left, float right, bool rms = false)
{
    LevelMeterBallistics::Input in;
    in.attached = true;
    in.peakDb[0] = left;
    in.peakDb[1] = right;
    // The RMS input sits 3 dB under the peak, so a test can tell from the level which of the two
    // the meter used.
    in.rmsDb[0] = left - 3.0f;
    in.rmsDb[1] = right - 3.0f;
    in.showsRms = rms;
    return in;
}

TEST (LevelMeterBallistics, SilenceIsIdleAndReadsMinusInfinity)
{
    LevelMeterBallistics meter;
    // The result of tick tells activity from rest: false here, true for the -6 dB input of the
    // next test. The reading keeps the full -100 dB, although the bars stop at -60.
    EXPECT_FALSE (meter.tick (peakInput (-100.0f, -100.0f)));
    EXPECT_FLOAT_EQ (meter.displayValue, -100.0f);
    EXPECT_FALSE (meter.tick ({})) << "no plug-in attached";
}

TEST (LevelMeterBallistics, HoldWaitsTwentyEightTicksThenFalls)
{
    LevelMeterBallistics meter;
    // A rise is taken over whole in one tick; only the fall is gradual. With -6 and -12 dB on the
    // two channels the single reading follows the louder one.
    EXPECT_TRUE (meter.tick (peakInput (-6.0f, -12.0f)));
    EXPECT_FLOAT_EQ (meter.level[0], -6.0f);
    EXPECT_FLOAT_EQ (meter.hold[0], -6.0f);
    EXPECT_FLOAT_EQ (meter.displayValue, -6.0f);

    // The bar starts to fall on the first silent tick while the hold mark stays put for all 28, so
    // the two must be timed separately.
    for (int tick = 0; tick < 28; ++tick)
    {
        meter.tick (peakInput (-100.0f, -100.0f));
        EXPECT_FLOAT_EQ (meter.hold[0], -6.0f) << tick;
        // The index counts from zero, so ten silent ticks have passed here and the bar stands at
        // -6 - 22 = -28 dB.
        if (tick == 9)
        {
            EXPECT_NEAR (meter.level[0], -6.0f - 10 * 2.2f, 1.0e-3) << "peak bars fall 2.2 dB per tick";
        }
    }
    // From -6 dB the floor is 54 dB away, which takes 25 ticks at 2.2 dB each, so the bar has
    // arrived before the loop ends.
    EXPECT_FLOAT_EQ (meter.level[0], -60.0f) << "and stop at the floor";
    // The 29th silent tick is the first to move the hold mark. It drops by 1.2 dB a tick, slower
    // than the bar.
    meter.tick (peakInput (-100.0f, -100.0f));
    EXPECT_NEAR (meter.hold[0], -7.2f, 1.0e-4);
    meter.tick (peakInput (-100.0f, -100.0f));
    EXPECT_NEAR (meter.hold[0], -8.4f, 1.0e-4);
}

TEST (LevelMeterBallistics, RmsBarsFallSlower)
{
    LevelMeterBallistics meter;
    // The peaks of -10 dB arrive with RMS values of -13 dB. One silent tick then lowers the bar by
    // 1.4 dB, to -14.4, where a peak bar would have lost 2.2 dB.
    meter.tick (peakInput (-10.0f, -10.0f, true));
    EXPECT_FLOAT_EQ (meter.level[0], -13.0f) << "the RMS input, not the peak";
    meter.tick (peakInput (-100.0f, -100.0f, true));
    EXPECT_NEAR (meter.level[0], -14.4f, 1.0e-4);
}

TEST (LevelMeterBallistics, ClipLatchesAtMinusPointOne)
{
    LevelMeterBallistics meter;
    // The two channels straddle the threshold: -0.11 dB is just under it and -0.1 dB is on it,
    // which already counts. Each channel keeps its own flag.
    meter.tick (peakInput (-0.11f, -0.1f));
    EXPECT_FALSE (meter.clip[0]);
    EXPECT_TRUE (meter.clip[1]);
    // A hundred silent ticks outlast the hold time and the whole fall of the bars, so a flag tied
    // to either would have gone out by now.
    for (int i = 0; i < 100; ++i)
        meter.tick (peakInput (-100.0f, -100.0f));
    EXPECT_TRUE (meter.clip[1]) << "stays lit until cleared";
    meter.clearClips();
    EXPECT_FALSE (meter.clip[1]);
}

// The RMS reading comes from the engine's level measurer over about 300 ms of the signal: a sine
// reads 3 dB below its peak, a square at its peak (not the mean square of per-tick peaks, which
// reads a full-scale sine at 0 dB).
float rmsReadingAfterOneSecond (const std::function<float (int)>& signal)
{
    constexpr double rate = 48000.0;
    audio_engine::LevelMeasurer measurer;
    // The measurer is given the sample rate before any audio, since a window set in milliseconds
    // needs it to become a number of samples.
    measurer.initialise (rate);
    audio_engine::LevelMeasurer::Client client;
    measurer.addClient (client);

    LevelMeterBallistics meter;
    // 30 blocks of 1600 samples make 48000, one second at this rate. That is well past the 300 ms
    // window, so the start from silence no longer weighs on the final reading.
    juce::AudioBuffer<float> block (2, 1600);   // one 33 ms display tick
    // The counter runs on across the blocks. Restarting it in each block would break the phase, as
    // 1600 is not a multiple of the square wave's 48 sample period.
    int sample = 0;
    for (int tick = 0; tick < 30; ++tick)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++sample)
            block.setSample (0, i, signal (sample)), block.setSample (1, i, signal (sample));
        measurer.processBuffer (block, 0, block.getNumSamples());

        LevelMeterBallistics::Input in;
        in.attached = true;
        in.showsRms = true;
        for (int ch = 0; ch < 2; ++ch)
        {
            // Reading the peak also resets it, so each tick sees the peak of its own block alone.
            in.peakDb[ch] = client.getAndClearPeak (ch).dB;
            in.rmsDb[ch] = client.getRmsDb (ch);
        }
        meter.tick (in);
    }
    // The client is a local declared after the measurer and is destroyed before it, so it is
    // unregistered while both still exist.
    measurer.removeClient (client);
    return meter.displayValue;
}

TEST (LevelMeterBallistics, RmsModeReadsTheSignalsRms)
{
    // A full-scale sine has an RMS of 1 / sqrt (2), which is -3.01 dB. The tolerance leaves room
    // for a window that does not hold a whole number of periods.
    const auto sine = rmsReadingAfterOneSecond ([] (int n) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * n / 48000.0); });
    EXPECT_NEAR (sine, -3.01f, 0.2f);
    // 24 samples high and 24 low give a 1 kHz square. Its magnitude is 0.5 throughout, so RMS and
    // peak agree at -6.02 dB.
    const auto square = rmsReadingAfterOneSecond ([] (int n) { return (n / 24) % 2 == 0 ? 0.5f : -0.5f; });
    EXPECT_NEAR (square, -6.02f, 0.2f);
    const auto fullSquare = rmsReadingAfterOneSecond ([] (int n) { return (n / 24) % 2 == 0 ? 1.0f : -1.0f; });
    EXPECT_NEAR (fullSquare, 0.0f, 0.2f);
}

//==============================================================================
MixerStripLayoutInput stripOf (int width, int height)
{
    // The base case is an ordinary track strip with sends and an input row. Tests change single
    // fields of it, so each expectation can be tied to one input.
    MixerStripLayoutInput in;
    in.width = width;
    in.height = height;
    in.hasSendsPanel = true;
    in.inputVisible = true;
    return in;
}

TEST (MixerStripLayout, CompactBelowThreeHundredTwentyPixels)
{
    // 319 and 320 are the two sides of the limit, so an off-by-one in the comparison shows up.
    const auto compact = layoutMixerStrip (stripOf (130, 319));
    EXPECT_TRUE (compact.compact);
    EXPECT_EQ (compact.margin, 3);
    EXPECT_EQ (compact.name.getY(), 5) << "margin 3 + gap 2";
    const auto normal = layoutMixerStrip (stripOf (130, 320));
    EXPECT_FALSE (normal.compact);
    EXPECT_EQ (normal.margin, 5);
    // The normal strip has a margin of 5 and a gap of 4.
    EXPECT_EQ (normal.name.getY(), 9);
}

TEST (MixerStripLayout, TightStripsDropTheInstrumentAndSendsHeadingRows)
{
    // avail = (H - 14) - ceil(0.4 H): H = 339 gives 189, H = 340 gives 190.
    auto tightInput = stripOf (132, 339);
    tightInput.hasInstrumentSlot = true;
    const auto tight = layoutMixerStrip (tightInput);
    // With H = 339 the sum is 325 - 136, and one pixel more in height gives 326 - 136, because 0.4
    // H rounds up to 136 in both cases. 190 is the first value that is no longer tight.
    EXPECT_EQ (tight.available, 189);
    EXPECT_TRUE (tight.tight);
    EXPECT_EQ (tight.spacing, 1);
    // The row goes although the strip has an instrument slot: lack of room outranks the content.
    EXPECT_TRUE (tight.instrument.isEmpty());
    EXPECT_FALSE (tight.instrumentVisible);
    EXPECT_TRUE (tight.sendsHeading.isEmpty());

    // The copy keeps the instrument slot, so height is the only difference between the two
    // results.
    auto roomyInput = tightInput;
    roomyInput.height = 340;
    const auto notTight = layoutMixerStrip (roomyInput);
    EXPECT_EQ (notTight.available, 190);
    EXPECT_FALSE (notTight.tight);
    EXPECT_EQ (notTight.spacing, 2);
    EXPECT_EQ (notTight.instrument.getHeight(), 16);
    EXPECT_TRUE (notTight.instrumentVisible);
    EXPECT_EQ (notTight.sendsHeading.getHeight(), 11);

    roomyInput.hasInstrumentSlot = false;
    const auto audioStrip = layoutMixerStrip (roomyInput);
    EXPECT_EQ (audioStrip.instrument.getHeight(), 16) << "an empty band keeps MIDI and audio strips aligned";
    EXPECT_EQ (audioStrip.fx, notTight.fx);
}

TEST (MixerStripLayout, RowsStackWithoutOverlapForEveryKindAndSize)
{
    // The heights include the compact range, both sides of its limit and tall strips, giving 28
    // combinations with the two flags.
    for (int height : { 200, 319, 340, 420, 520, 700, 900 })
        for (bool master : { false, true })
            for (bool busy : { false, true })
            {
                auto in = stripOf (132, height);
                in.isMaster = master;
                in.hasSendsPanel = ! master;
                in.inputVisible = ! master;
                in.busy = busy;
                in.numSendBoxes = 2;
                const auto l = layoutMixerStrip (in);
                SCOPED_TRACE (juce::String (height) + (master ? " master" : " track") + (busy ? " busy" : ""));

                // Rows may touch but not overlap. The chain also covers rows that a kind of strip
                // lacks, such as the sends of the master: an absent row still needs a position in
                // sequence, since a default rectangle at 0 would break it.
                EXPECT_LE (l.name.getBottom(), l.trim.getY());
                EXPECT_LE (l.trim.getBottom(), l.fx.getY());
                EXPECT_LE (l.fx.getBottom(), l.inserts.getY());
                EXPECT_LE (l.inserts.getBottom(), l.sends.getY());
                EXPECT_LE (l.sends.getBottom(), l.output.getY());
                EXPECT_LE (l.output.getBottom(), l.mute.getY());
                EXPECT_LE (l.mute.getBottom(), l.pan.getY());
                EXPECT_LE (l.pan.getBottom(), l.modeLabel.getY());
                EXPECT_LE (l.modeLabel.getBottom(), l.fader.getY());
                EXPECT_LE (l.fader.getBottom(), height);
                EXPECT_GE (l.fader.getHeight(), juce::jmin (40, height));
                // The meter keeps its 5 px inset even at 200 and 319 px, where the strip margin is
                // 3. It spans 105 to 127, and the fader ends at 102.
                EXPECT_EQ (l.meter.getRight(), 132 - 5);
                EXPECT_EQ (l.meter.getWidth(), 22);
                EXPECT_EQ (l.fader.getRight(), l.meter.getX() - 3);
                EXPECT_EQ (l.progress.isEmpty(), ! busy);
            }
}

TEST (MixerStripLayout, FullSizeLayoutGivesInsertsAndSendsTheirLargeCaps)
{
    auto in = stripOf (132, 900);
    // The strip is 900 px high both times and only the flag changes, so spare height alone must
    // not raise the caps.
    in.fullSizeLayout = true;
    const auto full = layoutMixerStrip (in);
    EXPECT_EQ (full.insertsHeight, 164);
    EXPECT_EQ (full.sendsHeight, 114);
    in.fullSizeLayout = false;
    const auto normal = layoutMixerStrip (in);
    EXPECT_EQ (normal.insertsHeight, 56);
    EXPECT_EQ (normal.sendsHeight, 58);
}

TEST (MixerStripLayout, ScrollBarsAppearWhenTheContentIsTaller)
{
    auto in = stripOf (132, 520);
    in.rackHeight = 24;
    in.numSendBoxes = 1;
    auto l = layoutMixerStrip (in);
    EXPECT_FALSE (l.insertsScrollBar);
    EXPECT_EQ (l.rackWidth, 120);
    // The rack is now taller than its area, and the scroll bar takes 8 px from the rack's width:
    // 120 becomes 112.
    in.rackHeight = 204;
    in.numSendBoxes = 9;
    l = layoutMixerStrip (in);
    EXPECT_TRUE (l.insertsScrollBar);
    EXPECT_EQ (l.rackWidth, 112);
    EXPECT_TRUE (l.sendsScrollBar);
    // This is the height of the whole content, 14 px a box plus 2, so 128 here. The visible part
    // is smaller and scrolls over it.
    EXPECT_EQ (l.sendsPanelHeight, 9 * 14 + 2);
}

//==============================================================================
TEST (StripDragDrop, PayloadRoundTripsAndBadTextNamesNothing)
{
    // The ID needs more than 32 bits, so a narrower type anywhere in the round trip would change
    // it.
    const auto id = audio_engine::EditItemID::fromRawID (1234567890123ull);
    EXPECT_EQ (strip_drag::makePayload (false, id), "MixerTrack:1234567890123");
    EXPECT_EQ (strip_drag::makePayload (true, id), "MixerAux:1234567890123");
    EXPECT_EQ (strip_drag::parseSourceId ("MixerAux:1234567890123"), id);
    // The whole remainder after the colon has to be a number. Trailing letters, a sign and a value
    // too large for 64 bits are refused, not cut to whatever could be read.
    for (const char* bad : { "MixerTrack:", "MixerTrack:abc", "MixerTrack:12x", "no colon", "MixerTrack:-5", "MixerTrack:99999999999999999999999" })
        EXPECT_FALSE (strip_drag::parseSourceId (bad).isValid()) << bad;
}

TEST (StripDragDrop, StripsAcceptOnlyTheirOwnKind)
{
    // The first flag is false for the master strip and the second is true for an aux strip. The
    // prefix of the payload has to match the second.
    EXPECT_TRUE (strip_drag::targetAccepts (true, false, "MixerTrack:5"));
    EXPECT_FALSE (strip_drag::targetAccepts (true, false, "MixerAux:5"));
    EXPECT_TRUE (strip_drag::targetAccepts (true, true, "MixerAux:5"));
    EXPECT_FALSE (strip_drag::targetAccepts (true, true, "MixerTrack:5"));
    EXPECT_FALSE (strip_drag::targetAccepts (false, false, "MixerTrack:5")) << "the master strip accepts nothing";
}

TEST (StripDragDrop, HoverAndDropPositions)
{
    using namespace strip_drag;
    // A folder 100 px wide: the left 25 px mean before, the rest into; 60 px wide: the left 18 px.
    EXPECT_EQ (hoverPosition (true, false, 24, 100), before);
    // The edge pixel already belongs to the inner zone. A quarter of the 60 px folder would be
    // only 15 px, so the narrow one gives a larger share to its left zone.
    EXPECT_EQ (hoverPosition (true, false, 25, 100), into);
    EXPECT_EQ (hoverPosition (true, false, 17, 60), before);
    EXPECT_EQ (hoverPosition (true, false, 18, 60), into);
    // Anything else, and a folder dragged onto a folder: halves.
    EXPECT_EQ (hoverPosition (false, false, 65, 132), before);
    // The exact middle, 66 of 132, counts as the right half.
    EXPECT_EQ (hoverPosition (false, false, 66, 132), after);
    // At this point a dragged track would go into the folder; a dragged folder lands beside it
    // instead.
    EXPECT_EQ (hoverPosition (true, true, 70, 132), after);

    // A drop into a folder sets both flags, so code that reads the decision has to look at
    // intoGroup and not at insertBefore alone.
    const auto intoFolder = dropDecision (true, false, 80, 132);
    EXPECT_TRUE (intoFolder.insertBefore);
    EXPECT_TRUE (intoFolder.intoGroup);
    const auto beforeFolder = dropDecision (true, false, 10, 132);
    EXPECT_TRUE (beforeFolder.insertBefore);
    EXPECT_FALSE (beforeFolder.intoGroup);
    const auto afterTrack = dropDecision (false, false, 100, 132);
    EXPECT_FALSE (afterTrack.insertBefore);
    EXPECT_FALSE (afterTrack.intoGroup);

    // A press that wobbles by 7.4 px is still a click, so rounding up must not start a drag.
    EXPECT_FALSE (dragHasStarted (7.0f));
    EXPECT_FALSE (dragHasStarted (7.4f));
    EXPECT_TRUE (dragHasStarted (8.0f));
}
} // namespace
