/*
 * Checks that rendering blocks through the channel plug-ins, with automation and MIDI handling
 * around them, makes no heap allocation on the calling thread. Whatever may allocate is built
 * before a ScopedAllocationWatch opens, and the loop then reuses it for each block. The first test
 * shows that the hook counts at all, without which the zeros expected in the second would prove
 * nothing.
 */
#include "tests/support/AllocationHook.h"
#include "PluginTestSupport.h"

namespace audio_engine::test
{
namespace
{
using allocation_hook::ScopedAllocationWatch;

class AudioThreadAllocation : public PluginProcessingTest
{
protected:
    void SetUp() override
    {
        if (! allocation_hook::isAvailable())
            GTEST_SKIP() << "a sanitizer owns operator new in this build";
    }
};
} // namespace

TEST_F (AudioThreadAllocation, TheHookSeesAnAllocation)
{
    ScopedAllocationWatch watch;
    auto p = std::make_unique<int> (1);
    EXPECT_EQ (watch.count(), 1);
}

// A chain of every channel type over many blocks, with automation moving every block, MIDI filled
// past capacity, sorted and merged, meters read and busy: nothing may touch the heap, from the first
// block on.
TEST_F (AudioThreadAllocation, ChannelPluginsNeverAllocateWhileProcessing)
{
    AuxBusSums buses (2, testBlockSize);
    auto volume = make<VolumeAndPanPlugin> ("volume");
    auto meter = make<LevelMeterPlugin> ("level");
    auto send = make<AuxSendPlugin> ("auxsend");
    auto ret = make<AuxReturnPlugin> ("auxreturn");
    // The send stays on its default bus 0, so the return on bus 1 does not pick up the chain's own
    // signal.
    ret->setBusNumber (1);
    juce::ValueTree unknownState ("PLUGIN");
    unknownState.setProperty ("type", "vst", nullptr);
    unknownState.setProperty ("id", edit->createNewItemID().toVar(), nullptr);
    auto unknown = edit->getPluginCache().getOrCreatePluginFor (unknownState);

    const juce::Array<Plugin*> chain { volume.get(), send.get(), ret.get(), unknown.get(), meter.get() };
    for (auto* plugin : chain)
        plugin->initialise (makeInitialisationInfo());

    LevelMeasurer::Client client;
    meter->getLevelMeasurer().addClient (client);
    volume->panParam->getCurve().addPoint (0.0, -1.0f, 0.0f, nullptr);
    volume->panParam->getCurve().addPoint (10.0, 1.0f, 0.5f, nullptr);
    // Snapshots are taken once the points are in and before the watch opens; the loop only calls
    // applyAt on them.
    const AutomationSnapshot pan (*volume->panParam);
    const AutomationSnapshot level (*send->sendLevelParam);

    const auto source = makeSine (testBlockSize);
    auto buffer = source;
    MidiMessageArray midi, incoming;
    incoming.reserve (8);
    const auto note = juce::MidiMessage::noteOn (1, 60, 0.5f);
    // With the F0 and F7 that createSysExMessage adds, this is 12 bytes, too long for the inline
    // storage of juce::MidiMessage, so copying it would allocate.
    juce::uint8 sysexBytes[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    const auto sysex = juce::MidiMessage::createSysExMessage (sysexBytes, sizeof (sysexBytes));

    ScopedAllocationWatch watch;
    for (int block = 0; block < 1000; ++block)
    {
        const double editTime = block * testBlockSize / testSampleRate;
        pan.applyAt (editTime);
        level.applyAt (editTime);
        // Steps through 1/8 to 7/8 and back to 1/8, so the volume differs from the block before
        // each time.
        volume->volParam->setCurrentValueFromAutomation ((block % 7 + 1) / 8.0f);
        buses.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, testBlockSize);

        midi.clear();
        // Times fall from 0.0040 to 0.0001 s, which hands the sort a fully reversed run.
        for (int i = 0; i < 40; ++i)
            midi.addMidiMessage (note, (40 - i) * 1.0e-4);
        midi.addMidiMessage (sysex, 0.0);
        incoming.clear();
        incoming.addMidiMessage (note, 0.0);
        midi.mergeFrom (incoming);
        midi.sortByTimestamp();

        auto context = makeContext (buffer, &buses, &midi);
        context.editTime = { editTime, editTime + testBlockSize / testSampleRate };
        for (auto* plugin : chain)
            plugin->applyToBufferIfEnabled (context);

        if (block % 3 == 0)
            client.getAndClearPeak (0);
        // juce::SpinLock is not re-entrant, so with the client's lock held on this same thread the
        // meter has to get through without waiting for it, or the loop would hang.
        if (block % 5 == 0)
        {
            const juce::SpinLock::ScopedLockType busy (client.lock);
            meter->applyToBuffer (context);
        }
    }
    EXPECT_EQ (watch.count(), 0);

    // Overfilling an array drops and counts, still without allocating.
    MidiMessageArray full;
    {
        // The array is constructed outside this watch, so only the adds are counted.
        ScopedAllocationWatch overfill;
        for (int i = 0; i < MidiMessageArray::defaultCapacity + 10; ++i)
            full.addMidiMessage (note, 0.0);
        EXPECT_EQ (overfill.count(), 0);
    }
    EXPECT_EQ (full.size(), MidiMessageArray::defaultCapacity);
    EXPECT_EQ (full.getNumDropped(), 10);

    // client is declared after meter and is destroyed first, so it is unregistered while both
    // still exist.
    meter->getLevelMeasurer().removeClient (client);
    EXPECT_GT (client.getRmsDb (0), -100.0f);   // the chain really ran
    // Each block offers 42 messages: 40 notes, the sysex and one merged note. One of them is not
    // kept.
    EXPECT_EQ (midi.size(), 41);
}
} // namespace audio_engine::test
