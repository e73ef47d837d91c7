/*
 * Checks how a channel's plug-in list keeps its order and settings while the fader, boost, inserts
 * and bypass are changed through the engine. The engine calls alter the list, and the tests then
 * read indexes, parameters and enabled states back from the plug-ins themselves. A null track
 * stands for the master channel. The boost plug-in does not exist until a level above +6 dB is
 * set, so tests that look at it set such a level first.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include "mixer/AnalogFilterPlugin.h"

namespace
{
using tolvan::test::DawEngineTest;
using DE = DawEngine;
using namespace audio_engine;

class ChannelChainTest : public DawEngineTest
{
protected:
    ChannelChainTest() { track = daw->addTrack ("Ch", nullptr, DE::audio); }

    // The index counts the whole list, fixed plug-ins included. On a new track 2 is the first
    // insert slot, behind the leading volume and mix bus and ahead of the fader.
    Plugin* addFilter (int index)
    {
        return track->getPluginList().insertPlugin (daw->edit->getPluginCache().createNewPlugin (AnalogFilterPlugin::xmlTypeName), index);
    }

    AudioTrack* track = nullptr;
};

TEST_F (ChannelChainTest, FaderCoversMinus60ToPlus12WithTheBoostAboveSix)
{
    // The rows run in order on one track and depend on it. The first two find no boost; 9 dB
    // creates one (6 on the fader, 3 on the boost), and from then on it stays in the list at 0 dB
    // when not needed. 15 dB is held to 6 + 6 = 12.
    const struct
    {
        float set;
        bool minusInfinity;
        float faderDb;   // the fader's own volume, or the silence marker
        float boostDb;   // -1: no boost exists
        float read;
    } cases[] = {
        { 0.0f, false, 0.0f, -1.0f, 0.0f },
        { -12.5f, false, -12.5f, -1.0f, -12.5f },
        { 9.0f, false, 6.0f, 3.0f, 9.0f },
        { 15.0f, false, 6.0f, 6.0f, 12.0f },
        { 0.0f, false, 0.0f, 0.0f, 0.0f },
        { -60.04f, false, -60.0f, 0.0f, -60.5f }, // -60 dB itself reads as the bottom of the fader
        { -60.05f, false, -100.0f, 0.0f, -60.5f },
        { -3.0f, true, -100.0f, 0.0f, -60.5f },
        { -90.0f, false, -100.0f, 0.0f, -60.5f },
    };

    auto* fader = daw->getFaderPlugin (track);
    for (const auto& c : cases)
    {
        daw->setFaderDb (track, c.set, c.minusInfinity);
        EXPECT_NEAR (fader->getVolumeDb(), c.faderDb, 0.001f) << "set " << c.set;
        // Passing false looks the boost up without creating it, which the null result in the first
        // rows relies on.
        auto* boost = daw->getFaderBoostPlugin (track, false);
        if (c.boostDb < 0.0f)
            EXPECT_EQ (boost, nullptr) << "set " << c.set;
        else
            EXPECT_NEAR (boost->gainParam->getCurrentValue(), c.boostDb, 0.001f) << "set " << c.set;
        EXPECT_NEAR (daw->getFaderDb (track), c.read, 0.001f) << "set " << c.set;
    }
}

TEST_F (ChannelChainTest, BoostSitsRightAfterTheFaderAndPostFaderInsertsGoBetween)
{
    auto* filter = addFilter (2);
    daw->setFaderDb (track, 9.0f, false);
    const auto& list = track->getPluginList();
    EXPECT_EQ (typesOf (list), juce::StringArray ({ "volume", "acestep_64bit_mix_bus", "acestep_analog_filter", "volume",
                                                     "acestep_64bit_mix_bus", "level", "auxsend" }));
    EXPECT_TRUE (daw->getFaderBoostPlugin (track, false)->isFaderBoost());
    EXPECT_FALSE (daw->areInsertsPostFader (list));

    daw->setInsertsPostFader (track->getPluginList(), true);
    EXPECT_TRUE (daw->areInsertsPostFader (list));
    // Post-fader inserts still come ahead of the boost, giving the order fader, filter, boost.
    EXPECT_EQ (list.indexOf (filter), list.indexOf (daw->getFaderPlugin (track)) + 1);
    EXPECT_EQ (list.indexOf (daw->getFaderBoostPlugin (track, false)), list.indexOf (filter) + 1);

    daw->setInsertsPostFader (track->getPluginList(), false);
    EXPECT_EQ (list.indexOf (filter), 2);
    // The mix bus and the boost have the same plug-in type, so this pins which of the two the
    // search returns.
    EXPECT_EQ (daw->findMixBusPlugin (list), list[1]) << "the chain's mix bus precedes the boost";
}

TEST_F (ChannelChainTest, MasterGetsABoostAtTheEndAndALevelMeterWhenAsked)
{
    daw->setFaderDb (nullptr, 10.0f, false);
    auto& master = daw->edit->getMasterPluginList();
    auto* boost = daw->getFaderBoostPlugin (nullptr, false);
    ASSERT_NE (boost, nullptr);
    EXPECT_FALSE (boost->isMasterBus());
    // The boost shares the mix bus type, and must not be taken for the master's own mix bus.
    EXPECT_NE (daw->getMasterMixBusPlugin(), boost);
    EXPECT_NEAR (daw->getFaderDb (nullptr), 10.0f, 0.001f);

    auto* meter = daw->getOrCreateLevelMeter (nullptr);
    ASSERT_NE (meter, nullptr);
    // The meter goes behind the boost, so it sees the level after the whole gain. The second call
    // below must find this meter and not add another.
    EXPECT_EQ (master.indexOf (meter), master.size() - 1);
    EXPECT_EQ (daw->getOrCreateLevelMeter (nullptr), meter);
}

TEST_F (ChannelChainTest, BypassRemembersWhatWasAlreadyOff)
{
    auto* on = addFilter (2);
    auto* off = addFilter (3);
    off->setEnabled (false);

    daw->setInsertsBypassed (track, true);
    EXPECT_TRUE (daw->areInsertsBypassed (track));
    EXPECT_FALSE (on->isEnabled());
    EXPECT_FALSE (off->isEnabled());
    EXPECT_TRUE (daw->getFaderPlugin (track)->isEnabled()) << "fixed plug-ins are no inserts";

    // By now both filters are off. Recording the states again would note the first filter as
    // already off, and lifting the bypass would leave it disabled.
    daw->setInsertsBypassed (track, true); // a second bypass changes nothing
    daw->setInsertsBypassed (track, false);
    EXPECT_TRUE (on->isEnabled());
    EXPECT_FALSE (off->isEnabled());
    EXPECT_FALSE (daw->areInsertsBypassed (track));
    // The remembered set goes once the bypass is lifted, so a later bypass starts from the states
    // of that moment.
    EXPECT_EQ (daw->bypassDisabledPlugins.count (track->itemID), 0u);
}

TEST_F (ChannelChainTest, InsertsMoveOneStepWithinTheirBlockOnly)
{
    auto* first = addFilter (2);
    auto* second = addFilter (3);
    auto& list = track->getPluginList();

    daw->movePlugin (list, *second, -1);
    EXPECT_EQ (list.indexOf (second), 2);
    EXPECT_EQ (list.indexOf (first), 3);

    daw->movePlugin (list, *second, -1); // would pass the mix bus
    EXPECT_EQ (list.indexOf (second), 2);
    daw->movePlugin (list, *first, +1);  // would pass the fader
    EXPECT_EQ (list.indexOf (first), 3);

    // Fixed plug-ins keep the plain rule: +5 on the last-but-one goes to the end.
    auto* meter = daw->getFirstLevelMeter (list);
    // With no boost made, the list ends in the level meter and the aux send, so a move by 5 is cut
    // to one step.
    daw->movePlugin (list, *meter, +5);
    EXPECT_EQ (list.indexOf (meter), list.size() - 1);
}

TEST_F (ChannelChainTest, MasterLoudnessIsReadFromTheMasterMixBusOnlyInLoudnessModes)
{
    // 99 is no known mode and gives the same floor of -100 as the others.
    for (int mode : { (int) DE::peak, (int) DE::rms, (int) DE::lufsIntegrated, (int) DE::lufsShortTerm, (int) DE::lufsMomentary, 99 })
        EXPECT_FLOAT_EQ (daw->getMasterLoudness (mode), -100.0f) << "mode " << mode << " before any measurement";

    // A measured tone moves the loudness modes only.
    auto* master = daw->getMasterMixBusPlugin();
    // The plug-in is fed by hand, without playback: ten blocks of 4800 samples at 48 kHz make one
    // second, longer than the 400 ms momentary window.
    master->initialise ({ 0.0, 48000.0, 4800, nullptr });
    juce::AudioBuffer<float> tone (2, 4800);
    for (int block = 0; block < 10; ++block)
    {
        // The phase runs on from block * 4800, so the sine has no jumps at block edges.
        for (int i = 0; i < 4800; ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.1f * (float) std::sin (0.13 * (block * 4800 + i)));
        master->applyToBuffer ({ &tone, 0, 4800, nullptr, {}, true, false, false, nullptr });
    }
    EXPECT_GT (daw->getMasterLoudness (DE::lufsMomentary), -40.0f);
    EXPECT_FLOAT_EQ (daw->getMasterLoudness (DE::rms), -100.0f);
}

TEST_F (ChannelChainTest, FixedChannelPluginsAreNeverInserts)
{
    // A null plug-in counts as fixed, so callers that act on inserts pass over it.
    EXPECT_TRUE (daw->isFixedChannelPlugin (nullptr, track));
    for (auto* plugin : track->getPluginList().getPlugins())
        EXPECT_TRUE (daw->isFixedChannelPlugin (plugin, track)) << plugin->getPluginType();
    EXPECT_FALSE (daw->isFixedChannelPlugin (addFilter (2), track));
}
} // namespace
