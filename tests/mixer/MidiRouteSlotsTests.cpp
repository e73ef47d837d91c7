/*
 * Tests the passing of MIDI blocks between endpoints through a shared table of slots, where a
 * track id claims a slot and other endpoints name that id as their source. Processing a block
 * publishes its events to the endpoint's own slot and appends what has arrived from its source.
 * Events carry running numbers, so loss, repetition and reordering show up in plain lists. The
 * tests cover claiming and freeing of slots, merging in differing processing orders, a reader that
 * falls behind, and delivery between two threads.
 */
#include "mixer/MidiRouteSlots.h"

#include "base/ActivityLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Note-ons whose note and velocity bytes carry a running number, so order and duplicates show.
MidiEvent numberedEvent (uint32_t number, double time = 0.0)
{
    // Number 300 becomes note 44 (300 & 0x7f) and velocity 2 (300 >> 7). The two data bytes repeat
    // after 16384 numbers, so the full number also travels in sourceId, which numberOf reads back.
    MidiEvent e;
    e.size = 3;
    e.bytes[0] = 0x90;
    e.bytes[1] = (uint8_t) (number & 0x7f);
    e.bytes[2] = (uint8_t) ((number >> 7) & 0x7f);
    e.timeSeconds = time;
    e.sourceId = number;
    return e;
}

uint32_t numberOf (const MidiEvent& e) { return e.sourceId; }

std::vector<uint32_t> numbersIn (const MidiEventBuffer& block)
{
    std::vector<uint32_t> numbers;
    for (const auto& e : block)
        numbers.push_back (numberOf (e));
    return numbers;
}

class MidiRouteTest : public ::testing::Test
{
protected:
    // Each test gets a fresh table. Endpoints refer to it, so it has to outlive them; as a fixture
    // member it does, since endpoints local to a test body are destroyed first.
    std::unique_ptr<MidiRouteTable> table = std::make_unique<MidiRouteTable>();

    // One block of a source endpoint holding the given numbered events.
    void play (MidiRouteEndpoint& endpoint, std::initializer_list<uint32_t> numbers, bool allNotesOff = false)
    {
        MidiEventBuffer block (64);
        for (auto n : numbers)
            block.add (numberedEvent (n));
        block.setAllNotesOff (allNotesOff);
        endpoint.process (block);
    }

    // Runs one block of a destination holding its own events and returns it after process, by
    // which time the routed events stand behind them.
    MidiEventBuffer receive (MidiRouteEndpoint& endpoint, std::initializer_list<uint32_t> own = {})
    {
        MidiEventBuffer block (64);
        for (auto n : own)
            block.add (numberedEvent (n));
        endpoint.process (block);
        return block;
    }
};

TEST_F (MidiRouteTest, ClaimingFollowsTheTrackId)
{
    // An ownerId of 0 marks a free slot, so 0 cannot serve as a track id.
    EXPECT_EQ (acquireMidiRouteSlot (0, *table), -1);
    EXPECT_EQ (table->slots[0].ownerId.load(), 0u) << "id 0 claims nothing";

    EXPECT_EQ (acquireMidiRouteSlot (500, *table), 0);
    EXPECT_EQ (acquireMidiRouteSlot (500, *table), 0) << "same id, same slot";
    EXPECT_EQ (acquireMidiRouteSlot (501, *table), 1);

    resetMidiRouteSlots (*table);
    EXPECT_EQ (acquireMidiRouteSlot (777, *table), 0) << "a reset frees every slot";
}

TEST_F (MidiRouteTest, AFullTableReturnsMinusOneAndWarnsInTheActivityLog)
{
    // Fills all 64 slots; on an empty table the ids 1 to 64 receive slots 0 to 63 in order.
    for (uint64_t id = 1; id <= 64; ++id)
        ASSERT_EQ (acquireMidiRouteSlot (id, *table), (int) id - 1);

    // The log is one shared instance, so it is emptied first; otherwise entries from elsewhere
    // would upset the count of one.
    ActivityLog::getInstance().clear();
    EXPECT_EQ (acquireMidiRouteSlot (65, *table), -1);

    const auto entries = ActivityLog::getInstance().getEntries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].level, (int) ActivityLog::Warn);
    EXPECT_EQ (entries[0].category, "MIDI");
    EXPECT_TRUE (entries[0].message.contains ("65")) << entries[0].message;
}

TEST_F (MidiRouteTest, SlotIsFreedWhenTheLastEndpointUsingItGoesAway)
{
    // Held by pointer so that the test decides which endpoint is destroyed first.
    auto source = std::make_unique<MidiRouteEndpoint> (*table);
    auto destination = std::make_unique<MidiRouteEndpoint> (*table);
    const int slot = source->setOwner (42);
    // setSource returns the slot of the id it names, here the one the source already owns, and
    // counts as a use of it.
    ASSERT_EQ (destination->setSource (42), slot);

    source.reset();
    EXPECT_EQ (table->slots[slot].ownerId.load(), 42u) << "still read by the destination";
    destination.reset();
    EXPECT_EQ (table->slots[slot].ownerId.load(), 0u);

    MidiRouteEndpoint other (*table);
    ASSERT_EQ (other.setOwner (43), 0);
    // The new id gets slot 1, not 0, because the old claim on slot 0 is still held while the new
    // one is made and is given up afterwards.
    EXPECT_EQ (other.setOwner (44), 1);
    EXPECT_EQ (table->slots[0].ownerId.load(), 0u) << "a new owner frees the old claim";
}

TEST_F (MidiRouteTest, EndpointsOlderThanAResetDoNotFreeNewClaims)
{
    auto stale = std::make_unique<MidiRouteEndpoint> (*table);
    stale->setOwner (1);
    resetMidiRouteSlots (*table);
    MidiRouteEndpoint fresh (*table);
    ASSERT_EQ (fresh.setOwner (2), 0);
    // The stale endpoint still remembers slot 0 from before the reset, and that slot now belongs
    // to id 2. Its destructor must notice this and leave the claim alone.
    stale.reset();
    EXPECT_EQ (table->slots[0].ownerId.load(), 2u);
}

TEST_F (MidiRouteTest, MergedMessagesAreAppendedNotSorted)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setOwner (2);
    destination.setSource (1);

    play (source, { 10, 20 });
    EXPECT_EQ (numbersIn (receive (destination, { 5 })), (std::vector<uint32_t> { 5, 10, 20 }));

    // Here the block's own number is the highest, so appending gives 30, 10, 20, whereas ordering
    // by number would give 10, 20, 30.
    play (source, { 10, 20 });
    EXPECT_EQ (numbersIn (receive (destination, { 30 })), (std::vector<uint32_t> { 30, 10, 20 }));
}

TEST_F (MidiRouteTest, MessagesKeepTheirBytesTimesAndSourceTags)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setSource (1);

    MidiEventBuffer block (8);
    const uint8_t pitchBend[] { 0xe3, 0x12, 0x40 };
    // The time and the tag are compared exactly later on, so both must pass through the slot
    // without rounding or renumbering.
    block.add (pitchBend, 3, 0.0042, 0xabcdef01u);
    source.process (block);

    const auto received = receive (destination);
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].size, 3);
    EXPECT_EQ (received[0].bytes[0], 0xe3);
    EXPECT_EQ (received[0].bytes[2], 0x40);
    EXPECT_EQ (received[0].timeSeconds, 0.0042);
    EXPECT_EQ (received[0].sourceId, 0xabcdef01u);
}

// Whatever order the two instances run in, every block arrives exactly once.
TEST_F (MidiRouteTest, EveryBlockArrivesExactlyOnceInAnyProcessingOrder)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setSource (1);

    // Per cycle: true = source first. Includes two source blocks in a row and two merges in a row.
    const bool sourceFirst[] { true, false, false, true, true, false, true, false };
    std::vector<uint32_t> received;
    uint32_t next = 0;
    for (bool first : sourceFirst)
    {
        // Where a source-last cycle is followed by a source-first one, two blocks wait and one
        // merge must deliver four numbers. In the opposite change, two merges follow each other
        // and the second must find nothing.
        if (first)
        {
            play (source, { next, next + 1 });
            next += 2;
            for (auto n : numbersIn (receive (destination)))
                received.push_back (n);
        }
        else
        {
            for (auto n : numbersIn (receive (destination)))
                received.push_back (n);
            play (source, { next, next + 1 });
            next += 2;
        }
    }
    // The last cycle plays after its merge, so its block is still waiting and needs one more
    // merge.
    for (auto n : numbersIn (receive (destination)))
        received.push_back (n);

    std::vector<uint32_t> expected;
    for (uint32_t n = 0; n < next; ++n)
        expected.push_back (n);
    EXPECT_EQ (received, expected);
    EXPECT_EQ (destination.getLostBlocks(), 0u);
}

TEST_F (MidiRouteTest, AnEmptySourceBlockDeliversNothingMore)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setSource (1);

    play (source, { 1 });
    EXPECT_EQ (receive (destination).size(), 1);
    // An empty block must neither deliver the previous block again nor leave anything for later
    // merges.
    play (source, {});
    EXPECT_EQ (receive (destination).size(), 0);
    EXPECT_EQ (receive (destination).size(), 0);
}

TEST_F (MidiRouteTest, AllNotesOffAloneIsPublished)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setSource (1);

    // The block has no events, only the flag, so a publisher that skipped blocks merely for being
    // empty would lose it.
    play (source, {}, true);
    const auto received = receive (destination);
    EXPECT_TRUE (received.isAllNotesOff());
    EXPECT_EQ (received.size(), 0);
    EXPECT_FALSE (receive (destination).isAllNotesOff()) << "delivered once";
}

TEST_F (MidiRouteTest, AnEndpointNeverMergesFromItsOwnSlot)
{
    MidiRouteEndpoint loop (*table);
    loop.setOwner (1);
    // Source and owner are the same id here. If the endpoint merged from its own slot, the second
    // block would also contain the 3 played before.
    loop.setSource (1);
    EXPECT_EQ (numbersIn (receive (loop, { 3 })), (std::vector<uint32_t> { 3 }));
    EXPECT_EQ (numbersIn (receive (loop, { 4 })), (std::vector<uint32_t> { 4 }));
}

TEST_F (MidiRouteTest, ANewRouteStartsWithWhatIsPlayedAfterIt)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    play (source, { 1 });
    // The route is made after block 1 was published, so reading starts behind that block instead
    // of at the oldest one kept.
    destination.setSource (1);
    EXPECT_EQ (receive (destination).size(), 0);
    play (source, { 2 });
    EXPECT_EQ (numbersIn (receive (destination)), (std::vector<uint32_t> { 2 }));
}

TEST_F (MidiRouteTest, AReaderFarBehindCountsTheBlocksItLost)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setSource (1);

    for (uint32_t n = 0; n < 12; ++n)
        play (source, { n });
    // Twelve blocks of one event each go into a slot that keeps the newest eight: 0 to 3 are
    // overwritten and counted as lost, 4 to 11 arrive.
    EXPECT_EQ (numbersIn (receive (destination)), (std::vector<uint32_t> { 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (destination.getLostBlocks(), 4u);
}

TEST_F (MidiRouteTest, TwoThreadsDeliverEveryMessageOnceAndInOrder)
{
    MidiRouteEndpoint source (*table), destination (*table);
    source.setOwner (1);
    destination.setOwner (2);
    destination.setSource (1);

    std::atomic<bool> stop { false };
    std::atomic<uint32_t> published { 0 };
    std::atomic<size_t> receivedCount { 0 };
    std::thread writer ([&]
    {
        MidiEventBuffer block (64);
        std::deque<uint32_t> unreadBlockEnds; // keeps the writer within the blocks a slot holds
        uint32_t next = 0;
        int size = 1;
        while (! stop.load())
        {
            // Each entry is the running message count at the end of a block. After blocks of 1, 2
            // and 3 messages the entries are 1, 3 and 6; once 3 messages are received, the first
            // two blocks are known to be read.
            while (! unreadBlockEnds.empty() && unreadBlockEnds.front() <= receivedCount.load())
                unreadBlockEnds.pop_front();
            // Six is below the eight blocks a slot keeps, so the writer waits before it could
            // overwrite unread ones. The wait goes back through the loop condition, so a stop
            // request also ends it.
            if (unreadBlockEnds.size() >= 6)
            {
                std::this_thread::yield();
                continue;
            }

            block.clear();
            for (int i = 0; i < size; ++i)
                block.add (numberedEvent (next++));
            source.process (block);
            unreadBlockEnds.push_back (next);
            published.store (next);
            // Sizes run from 1 to 40 and start again at 1, which stays within the block's capacity
            // of 64.
            size = size % 40 + 1;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    std::vector<uint32_t> received;
    // Reserved up front so that growing the vector does not hold up the reading loop.
    received.reserve (1u << 20);
    // Large enough for a merge of everything outstanding: six blocks of at most 40 messages are
    // 240.
    MidiEventBuffer block (4096);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    while (std::chrono::steady_clock::now() < end)
    {
        block.clear();
        destination.process (block);
        for (const auto& e : block)
            received.push_back (numberOf (e));
        // Reported only after the messages are copied out, since the writer takes this count as
        // leave to go on.
        receivedCount.store (received.size());
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    stop = true;
    writer.join();
    // The writer may have published after the last read in the loop. Merging once more after the
    // join collects that rest, and published no longer changes.
    block.clear();
    destination.process (block);
    for (const auto& e : block)
        received.push_back (numberOf (e));

    // Checked first, because lost blocks would also explain a wrong count or order below.
    ASSERT_EQ (destination.getLostBlocks(), 0u);
    ASSERT_EQ (received.size(), (size_t) published.load()) << "nothing lost or duplicated";
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ (received[i], (uint32_t) i);
}
} // namespace
