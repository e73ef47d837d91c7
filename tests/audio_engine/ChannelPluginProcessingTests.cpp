/*
 * Feeds known sine and constant blocks through channel plug-ins and compares the resulting
 * samples, aux buses and MIDI with computed values. The order of calls matters throughout: a gain
 * set before initialise holds from the first sample, while one changed afterwards ramps across the
 * next applyToBuffer. Sends add into the AuxBusSums carried by the render context and returns read
 * from it, so the tests clear the buses when they want to see one block's contribution alone.
 */
#include "PluginTestSupport.h"

namespace audio_engine::test
{
namespace
{
constexpr float plus6DbGain = 1.99526231f;    // 10^(6/20)
constexpr float minus36DbGain = 0.0158489319f;
constexpr float cosQuarterPi = 0.707106781f;  // far side at |pan| = 0.5
} // namespace

TEST_F (PluginProcessingTest, VolumeLawAndBalancePanOnAKnownSine)
{
    struct Case { float position, pan, leftGain, rightGain; };
    // The non-zero positions lie on a line of 120 dB per unit through 0 dB at 0.8: 0.85 gives 0.05
    // * 120 = +6 dB and 0.5 gives -0.3 * 120 = -36 dB. Position 0 would be -96 dB on that line,
    // but full silence is expected there.
    const Case cases[] = {
        { 0.8f, 0.0f, 1.0f, 1.0f },                                  // 0 dB, centre: unity on both sides
        { 0.85f, 0.0f, plus6DbGain, plus6DbGain },                   // +6 dB
        { 0.5f, 0.0f, minus36DbGain, minus36DbGain },                // -36 dB
        { 0.8f, -1.0f, 1.0f, 0.0f },                                 // hard left
        { 0.8f, 1.0f, 0.0f, 1.0f },                                  // hard right
        { 0.8f, 0.5f, cosQuarterPi, 1.0f },                          // balance: the near side stays at unity
        { 0.5f, -0.5f, minus36DbGain, minus36DbGain * cosQuarterPi },
        { 0.0f, 0.0f, 0.0f, 0.0f },                                  // position 0 is silence
    };

    for (auto& c : cases)
    {
        auto volume = make<VolumeAndPanPlugin> ("volume");
        volume->volParam->setParameter (c.position, juce::dontSendNotification);
        volume->panParam->setParameter (c.pan, juce::dontSendNotification);
        // Comes after the parameters are set, so that the gains start on their targets. The other
        // way round, the first block would ramp and the comparison with a constant gain would
        // fail.
        volume->initialise (makeInitialisationInfo());

        auto input = makeSine (testBlockSize);
        auto buffer = input;
        volume->applyToBuffer (makeContext (buffer));

        for (int i = 0; i < testBlockSize; ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i) * c.leftGain, 1e-6f) << c.position << " " << c.pan << " @" << i;
            ASSERT_NEAR (buffer.getSample (1, i), input.getSample (1, i) * c.rightGain, 1e-6f) << c.position << " " << c.pan << " @" << i;
        }
        // Silence has to be exactly zero here; the 1e-6 tolerance above would let a tiny residue
        // through.
        if (c.position == 0.0f)
        {
            EXPECT_EQ (buffer.getMagnitude (0, testBlockSize), 0.0f);
        }
    }
}

TEST_F (PluginProcessingTest, VolumeAtUnityIsBitTransparentAndHonoursTheContextRange)
{
    auto volume = makeInitialised<VolumeAndPanPlugin> ("volume");
    auto input = makeSine (testBlockSize);
    auto buffer = input;
    // A new volume plug-in stands at unity and centre, and must then leave every bit alone rather
    // than come close.
    volume->applyToBuffer (makeContext (buffer));
    EXPECT_TRUE (buffersAreBitIdentical (buffer, input));

    volume->setVolumeDb (-100.0f);
    // Without initialising again, the drop to -100 dB would ramp over the 50 samples instead of
    // silencing them all. The buffer still equals the input after the first pass, so input remains
    // the reference.
    volume->initialise (makeInitialisationInfo());
    auto context = makeContext (buffer);
    context.bufferStartSample = 100;
    context.bufferNumSamples = 50;
    volume->applyToBuffer (context);
    for (int i = 0; i < testBlockSize; ++i)
    {
        // The range is half open: samples 100 to 149 are silenced, while 99 and 150 keep their
        // input value.
        const bool inside = i >= 100 && i < 150;
        ASSERT_EQ (buffer.getSample (0, i), inside ? 0.0f : input.getSample (0, i)) << i;
    }
}

// A change between blocks spreads linearly over the next block and ends exactly on the new value.
TEST_F (PluginProcessingTest, VolumeAndPanChangesRampAcrossTheNextBlock)
{
    auto volume = makeInitialised<VolumeAndPanPlugin> ("volume");
    constexpr int n = 100;

    auto block = makeConstant (n, 1.0f);
    volume->applyToBuffer (makeContext (block));
    EXPECT_EQ (block.getSample (0, 0), 1.0f);   // no fade-in after initialise

    volume->volParam->setParameter (0.0f, juce::dontSendNotification);
    block = makeConstant (n, 1.0f);
    volume->applyToBuffer (makeContext (block));
    // Sample i has already moved i + 1 steps of 1/100, so the first is 0.99 and the last is
    // exactly 0. The next block can then start settled.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (block.getSample (0, i), 1.0f - (float) (i + 1) / n, 1e-6f) << i;
    EXPECT_EQ (block.getSample (1, n - 1), 0.0f);

    block = makeConstant (n, 1.0f);
    volume->applyToBuffer (makeContext (block));
    EXPECT_EQ (block.getMagnitude (0, n), 0.0f);   // settled: no second ramp

    // Volume and pan change together here, and the expected values need one ramp per side gain.
    // Ramping volume and pan separately and multiplying them would leak into the left side:
    // halfway, 0.5 * 0.5 = 0.25 instead of 0.
    volume->volParam->setParameter (0.8f, juce::dontSendNotification);
    volume->panParam->setParameter (1.0f, juce::dontSendNotification);
    block = makeConstant (n, 1.0f);
    volume->applyToBuffer (makeContext (block));
    for (int i = 0; i < n; ++i)
    {
        const float t = (float) (i + 1) / n;
        // Left ramps from silence towards the far-side gain of hard right (0); right rises from 0 to 1.
        ASSERT_NEAR (block.getSample (0, i), 0.0f, 1e-6f) << i;
        ASSERT_NEAR (block.getSample (1, i), t, 1e-6f) << i;
    }

    // Back at centre only the left gain has a way to go, from 0 to 1. The right was the near side
    // at unity and must not dip while the left ramps.
    volume->panParam->setParameter (0.0f, juce::dontSendNotification);
    block = makeConstant (n, 1.0f);
    volume->applyToBuffer (makeContext (block));
    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR (block.getSample (0, i), (float) (i + 1) / n, 1e-6f) << i;
        ASSERT_NEAR (block.getSample (1, i), 1.0f, 1e-6f) << i;
    }
}

TEST_F (PluginProcessingTest, AuxSendAddsInputTimesGainAndPassesAudioUnchanged)
{
    // Three buses, so that the send's target has a neighbour on either side to show a write to the
    // wrong bus.
    AuxBusSums buses (3, testBlockSize);
    auto send = make<AuxSendPlugin> ("auxsend");
    send->setBusNumber (1);
    send->setGainDb (-6.0f);
    send->initialise (makeInitialisationInfo());

    auto input = makeSine (testBlockSize);
    auto buffer = input;
    send->applyToBuffer (makeContext (buffer, &buses));
    EXPECT_TRUE (buffersAreBitIdentical (buffer, input));

    // 10^(-6/20).
    constexpr float minus6DbGain = 0.501187234f;
    auto& bus = *buses.getBus (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < testBlockSize; ++i)
            ASSERT_NEAR (bus.getSample (ch, i), input.getSample (ch, i) * minus6DbGain, 1e-6f) << ch << " @" << i;
    EXPECT_EQ (buses.getBus (0)->getMagnitude (0, testBlockSize), 0.0f);
    EXPECT_EQ (buses.getBus (2)->getMagnitude (0, testBlockSize), 0.0f);

    // A second send at 0 dB sums into the same bus.
    auto second = make<AuxSendPlugin> ("auxsend");
    // The gain is left at its default of 0 dB. Since the first send did not alter the buffer, the
    // bus should now hold input * (1 + 0.501).
    second->setBusNumber (1);
    second->initialise (makeInitialisationInfo());
    second->applyToBuffer (makeContext (buffer, &buses));
    for (int i = 0; i < testBlockSize; ++i)
        ASSERT_NEAR (bus.getSample (0, i), input.getSample (0, i) * (1.0f + minus6DbGain), 1e-6f) << i;

    // The reference taken earlier is read again after this, so clear has to zero the samples in
    // place.
    buses.clear();
    EXPECT_EQ (bus.getMagnitude (0, testBlockSize), 0.0f);
}

TEST_F (PluginProcessingTest, AuxSendLevelRampsAndFollowsBusChangesThroughUndo)
{
    AuxBusSums buses (2, testBlockSize);
    auto send = makeInitialised<AuxSendPlugin> ("auxsend");   // bus 0, 0 dB
    constexpr int n = 64;

    // Set after initialise, so the send level ramps from 1 to 0 over the 64 samples. The ramp
    // shows in the bus only: the block keeps its 1.0 and can be reused for the calls that follow.
    send->sendLevelParam->setParameter (0.0f, juce::dontSendNotification);
    auto block = makeConstant (n, 1.0f);
    send->applyToBuffer (makeContext (block, &buses));
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buses.getBus (0)->getSample (0, i), 1.0f - (float) (i + 1) / n, 1e-6f) << i;

    // Position 0 adds silence once the ramp is over.
    buses.clear();
    send->applyToBuffer (makeContext (block, &buses));
    EXPECT_EQ (buses.getBus (0)->getMagnitude (0, n), 0.0f);

    auto& um = edit->getUndoManager();
    send->setGainDb (0.0f);
    // Puts the send at 0 dB without a ramp, so that sample 0 on the new bus can be expected to be
    // exactly 1.
    send->initialise (makeInitialisationInfo());
    // Starts a transaction of its own for the bus change, so the undo below takes back the bus
    // number and not the gain as well.
    um.beginNewTransaction();
    send->setBusNumber (1);
    buses.clear();
    send->applyToBuffer (makeContext (block, &buses));
    EXPECT_EQ (buses.getBus (0)->getMagnitude (0, n), 0.0f);
    EXPECT_EQ (buses.getBus (1)->getSample (1, 0), 1.0f);

    um.undo();
    buses.clear();
    // No initialise after the undo: the send has to pick up the restored bus by itself, at full
    // level from sample 0.
    send->applyToBuffer (makeContext (block, &buses));
    EXPECT_EQ (buses.getBus (0)->getSample (1, 0), 1.0f);
    EXPECT_EQ (buses.getBus (1)->getMagnitude (0, n), 0.0f);

    // A bus nobody prepared, and a chain without buses, are harmless.
    send->setBusNumber (7);
    buses.clear();
    send->applyToBuffer (makeContext (block, &buses));
    send->applyToBuffer (makeContext (block, nullptr));
    // Magnitudes are never negative, so the sum is zero only if both buses are silent.
    EXPECT_EQ (buses.getBus (0)->getMagnitude (0, n) + buses.getBus (1)->getMagnitude (0, n), 0.0f);
}

TEST_F (PluginProcessingTest, AuxReturnAddsItsBusIntoTheBuffer)
{
    AuxBusSums buses (2, testBlockSize);
    auto send = makeInitialised<AuxSendPlugin> ("auxsend");
    send->setBusNumber (1);
    auto sendInput = makeSine (testBlockSize);
    // At 0 dB into an empty bus, bus 1 now holds an exact copy of sendInput, which itself stays
    // unchanged. That is why the sums below can be compared for equality instead of within a
    // tolerance.
    send->applyToBuffer (makeContext (sendInput, &buses));

    auto ret = makeInitialised<AuxReturnPlugin> ("auxreturn");
    ret->setBusNumber (1);
    auto own = makeConstant (testBlockSize, 0.25f);
    ret->applyToBuffer (makeContext (own, &buses));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < testBlockSize; ++i)
            ASSERT_EQ (own.getSample (ch, i), 0.25f + sendInput.getSample (ch, i)) << ch << " @" << i;

    auto other = makeInitialised<AuxReturnPlugin> ("auxreturn");   // bus 0: silent
    auto untouched = makeConstant (testBlockSize, 0.25f);
    other->applyToBuffer (makeContext (untouched, &buses));
    EXPECT_TRUE (buffersAreBitIdentical (untouched, makeConstant (testBlockSize, 0.25f)));
}

// The caller skips disabled plug-ins (applyToBufferIfEnabled): every channel type is then
// bit-transparent and a disabled send adds nothing.
TEST_F (PluginProcessingTest, DisabledPluginsAreBitTransparentAndAddNothing)
{
    AuxBusSums buses (2, testBlockSize);
    juce::ValueTree unknownState ("PLUGIN");
    unknownState.setProperty ("type", "nobodyKnowsMe", nullptr);
    unknownState.setProperty ("id", edit->createNewItemID().toVar(), nullptr);

    juce::ReferenceCountedArray<Plugin> plugins;
    auto volume = make<VolumeAndPanPlugin> ("volume");
    // Settings that would clearly change the sine if the plug-in ran, so an identical buffer shows
    // that it was skipped.
    volume->setVolumeDb (-20.0f);
    volume->setPan (0.7f);
    plugins.add (volume.get());
    plugins.add (make<LevelMeterPlugin> ("level").get());
    plugins.add (make<AuxSendPlugin> ("auxsend").get());
    auto ret = make<AuxReturnPlugin> ("auxreturn");
    ret->setBusNumber (1);
    plugins.add (ret.get());
    plugins.add (edit->getPluginCache().getOrCreatePluginFor (unknownState).get());

    auto busInput = makeConstant (testBlockSize, 0.5f);
    // Fills the bus the return listens to; with an empty bus, a return that wrongly ran would go
    // unnoticed.
    buses.addFrom (1, busInput, 0, testBlockSize, 1.0f, 1.0f);

    auto& um = edit->getUndoManager();
    for (auto* plugin : plugins)
    {
        plugin->initialise (makeInitialisationInfo());
        // One transaction per plug-in, so the undo at the end of the pass reverts just this
        // setEnabled.
        um.beginNewTransaction();
        plugin->setEnabled (false);
        EXPECT_FALSE (plugin->isEnabledForAudio()) << plugin->getPluginType();

        auto input = makeSine (testBlockSize);
        auto buffer = input;
        plugin->applyToBufferIfEnabled (makeContext (buffer, &buses));
        EXPECT_TRUE (buffersAreBitIdentical (buffer, input)) << plugin->getPluginType();
        EXPECT_EQ (buses.getBus (0)->getMagnitude (0, testBlockSize), 0.0f) << plugin->getPluginType();

        um.undo();
        EXPECT_TRUE (plugin->isEnabledForAudio()) << plugin->getPluginType();
    }

    // Enabled again, the send does add.
    plugins[2]->applyToBufferIfEnabled (makeContext (busInput, &buses));
    // Index 2 is the send, the third plug-in added. It is at 0 dB on bus 0, which was silent until
    // now, so the input's 0.5 arrives as 0.5.
    EXPECT_EQ (buses.getBus (0)->getSample (0, 0), 0.5f);
}

TEST_F (PluginProcessingTest, UnknownPluginPassesAudioAndMidiThrough)
{
    juce::ValueTree unknownState ("PLUGIN");
    unknownState.setProperty ("type", "vst", nullptr);
    unknownState.setProperty ("id", edit->createNewItemID().toVar(), nullptr);
    auto unknown = edit->getPluginCache().getOrCreatePluginFor (unknownState);
    ASSERT_NE (dynamic_cast<UnknownPlugin*> (unknown.get()), nullptr);

    MidiMessageArray midi;
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, 0.5f), 0.001);
    midi.addMidiMessage (juce::MidiMessage::noteOff (1, 60), 0.002);
    unknown->initialise (makeInitialisationInfo());
    auto input = makeSine (testBlockSize);
    auto buffer = input;
    unknown->applyToBuffer (makeContext (buffer, nullptr, &midi));

    EXPECT_TRUE (buffersAreBitIdentical (buffer, input));
    ASSERT_EQ (midi.size(), 2);
    EXPECT_EQ (midi[0].message.getNoteNumber(), 60);
    EXPECT_TRUE (midi[1].message.isNoteOff());
    // The time is compared exactly, since a pass-through has no reason to recompute it.
    EXPECT_EQ (midi[1].timeSeconds, 0.002);
}

// A MIDI-only block (no buffer) is legal for every channel type.
TEST_F (PluginProcessingTest, BlocksWithoutABufferAreHarmless)
{
    AuxBusSums buses (1, testBlockSize);
    MidiMessageArray midi;
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 64, 0.5f), 0.0);
    for (auto type : { "volume", "level", "auxsend", "auxreturn" })
    {
        auto plugin = makeInitialised<Plugin> (type);
        // Value-initialised, so the buffer pointer is null. The sample count is still set below,
        // which means a plug-in has to check the pointer and cannot rely on a count of zero.
        PluginRenderContext context {};
        context.bufferNumSamples = testBlockSize;
        context.bufferForMidiMessages = &midi;
        context.auxBuses = &buses;
        plugin->applyToBuffer (context);
        EXPECT_EQ (midi.size(), 1) << type;
    }
    // Checked after the loop, so it covers the send too: without a buffer it has nothing to add to
    // its bus.
    EXPECT_EQ (buses.getBus (0)->getMagnitude (0, testBlockSize), 0.0f);
}
} // namespace audio_engine::test
