/*
 * Counts heap allocations while two mix buses, a master tap and a filter process audio, and
 * expects none. Objects and buffers are built first, then a ScopedAllocationWatch is opened, and
 * its count is read before the expectations run, since a gtest check may itself allocate.
 */
#include "tests/support/AllocationHook.h"
#include "MixerTestSignals.h"

#include "mixer/AnalogFilterCore.h"
#include "mixer/MixBusProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace mixer_test;
using allocation_hook::ScopedAllocationWatch;

class AudioThreadAllocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! allocation_hook::isAvailable())
            GTEST_SKIP() << "a sanitizer owns operator new in this build";
    }
};

// Backs up the other test: a hook that counted nothing would let it pass at zero.
TEST_F (AudioThreadAllocation, TheHookSeesAnAllocation)
{
    ScopedAllocationWatch watch;
    auto p = std::make_unique<int> (1);
    EXPECT_EQ (watch.count(), 1);
}

// Everything a wrapper calls per block, over blocks larger than prepared, with de-click, trim, MIDI
// in both directions, loudness and the tap: nothing may touch the heap.
TEST_F (AudioThreadAllocation, ProcessingCallsNeverAllocate)
{
    auto table = std::make_unique<MidiRouteTable>();
    auto tap = std::make_unique<MasterTap>();
    MixBusProcessor source (*table), master (*table);
    master.setMasterTap (*tap);
    master.setMasterBus (true);
    source.prepare (48000.0, 256);
    master.prepare (48000.0, 256);
    setMidiRouteOwner (source, 1);
    setMidiRouteOwner (master, 2);
    setMidiRouteSource (master, 1);
    AnalogFilterCore filter;
    filter.prepare (48000.0);

    auto audio = toBuffer (stereoNoise (-10.0, 0.5, 48000.0, 4));
    MidiEventBuffer sourceMidi, masterMidi;
    std::vector<float> left (4096), right (4096);
    const uint8_t noteOn[] { 0x90, 64, 90 };
    const AnalogFilterCore::Parameters driven { 3.0f, 900.0f, 4.0f, 12.0f };

    ScopedAllocationWatch watch;
    source.armDeclick (8.0f);
    master.armDeclickEnvelope (1.0f, 2.0f, 1.0f);
    // Sizes run 64, 192, 448, 960, 1984 and so on, so many blocks exceed the 256 that prepare was
    // given.
    for (int start = 0, block = 64; start + block <= audio.getNumSamples(); start += block, block = block * 2 % 3000 + 64)
    {
        sourceMidi.clear();
        masterMidi.clear();
        sourceMidi.add (noteOn, 3, 0.0);
        sourceMidi.setAllNotesOff (start == 0);
        // The source goes first so that its note is on the route when the master runs. masterMidi
        // is cleared in each round, so its size after the loop speaks for the last block.
        source.process (&audio, start, block, &sourceMidi, 3.0f);
        master.process (&audio, start, block, &masterMidi, -2.0f + (float) (start % 7));
        filter.process (audio, start, block, driven);
        filter.process (audio, start, block, { 0.0f, 100.0f + (float) start, 0.707f, 0.0f });
    }
    double rate = 0;
    uint64_t frames = 0;
    tap->read (left.data(), right.data(), rate, frames);
    const int allocations = watch.count();

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (masterMidi.size(), 0) << "MIDI really flowed";
    EXPECT_GT (frames, 0u);
}
} // namespace
