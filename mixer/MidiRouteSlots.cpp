/*
 * Carries MIDI from one track's endpoint to others through a shared table of slots. On the message
 * thread, setOwner and setSource claim slots by track id and hand their choice to the audio thread
 * through atomics. There, publish writes a block's events and header into the owner's slot and
 * then raises the slot's sequence number, while merge walks from its own cursor to that number and
 * appends each block that copied intact. Sequence numbers tell new blocks from old, and the
 * table's generation tells live claims from those a reset has voided.
 */
#include "mixer/MidiRouteSlots.h"

#include "base/ActivityLog.h"

#include <algorithm>
#include <cstring>

MidiRouteTable midiRouteSlots;

namespace
{
// Layout of a pending source change: bit 63 marks it as present, bits 48 to 62 hold the slot plus
// one, and bits 0 to 47 hold the cursor.
constexpr uint64_t pendingFlag = uint64_t (1) << 63;
constexpr uint64_t cursorMask = (uint64_t (1) << 48) - 1;

// Slot 3 is stored as 4 and slot -1 as 0. The flag keeps the word non-zero even for no slot and
// cursor 0, so clearing a source is still seen as a change.
uint64_t packSourceChange (int slot, uint64_t cursor) noexcept
{
    return pendingFlag | ((uint64_t) (slot + 1) << 48) | (cursor & cursorMask);
}

void reportFullTable (uint64_t ownerId)
{
    tolvan::activity::warn ("MIDI", "MIDI route table full (" + juce::String (MidiRouteTable::numSlots) + " tracks): track "
                                        + juce::String ((juce::uint64) ownerId) + " cannot send or receive routed MIDI");
}

// All eight bytes travel, whatever the message size; maxBytes must stay equal to the size of the
// word.
uint64_t packBytes (const MidiEvent& event) noexcept
{
    uint64_t word = 0;
    std::memcpy (&word, event.bytes, sizeof (word));
    return word;
}

// Copies the bit pattern, so the time comes back exactly, without rounding.
uint64_t packTime (double seconds) noexcept
{
    uint64_t word = 0;
    std::memcpy (&word, &seconds, sizeof (word));
    return word;
}

MidiEvent unpackEvent (uint64_t bytes, uint64_t timeBits, uint64_t sizeAndSource) noexcept
{
    MidiEvent event;
    std::memcpy (event.bytes, &bytes, sizeof (bytes));
    std::memcpy (&event.timeSeconds, &timeBits, sizeof (timeBits));
    event.size = (uint8_t) (sizeAndSource & 0xff);
    event.sourceId = (uint32_t) (sizeAndSource >> 32);
    return event;
}
} // namespace

// The first pass looks for a slot the id already has, so a source and its destinations meet in the
// same one whichever asks first. Only when none exists does the second pass claim a free slot.
int acquireMidiRouteSlot (uint64_t ownerId, MidiRouteTable& table)
{
    if (ownerId == 0)
        return -1;

    for (int i = 0; i < MidiRouteTable::numSlots; ++i)
    {
        auto& slot = table.slots[i];

        if (slot.ownerId.load (std::memory_order_acquire) == ownerId)
        {
            slot.references.fetch_add (1, std::memory_order_relaxed);
            return i;
        }
    }

    for (int i = 0; i < MidiRouteTable::numSlots; ++i)
    {
        auto& slot = table.slots[i];
        // Set anew for each slot, because a failed compare-exchange overwrites it with the owner
        // it found.
        uint64_t expected = 0;

        if (slot.ownerId.compare_exchange_strong (expected, ownerId, std::memory_order_acq_rel))
        {
            // The sequence runs on across owners, so readers of a former owner never mistake old blocks
            // for new ones; nothing else needs clearing.
            slot.references.store (1, std::memory_order_relaxed);
            return i;
        }
    }

    reportFullTable (ownerId);
    return -1;
}

void releaseMidiRouteSlot (int slotIndex, MidiRouteTable& table) noexcept
{
    if (slotIndex < 0 || slotIndex >= MidiRouteTable::numSlots)
        return;

    auto& slot = table.slots[slotIndex];

    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Storing 0 also repairs a count that fell below zero.
    if (slot.references.fetch_sub (1, std::memory_order_acq_rel) <= 1)
    {
        slot.references.store (0, std::memory_order_relaxed);
        slot.ownerId.store (0, std::memory_order_release);
    }
}

void resetMidiRouteSlots (MidiRouteTable& table) noexcept
{
    // Raising the generation voids every claim made earlier; endpoints then claim again on their
    // next set call, even for an unchanged id. Sequence numbers and rings stay as they are.
    table.generation.fetch_add (1, std::memory_order_relaxed);

    for (auto& slot : table.slots)
    {
        slot.references.store (0, std::memory_order_relaxed);
        slot.ownerId.store (0, std::memory_order_release);
    }
}

//==============================================================================
MidiRouteEndpoint::MidiRouteEndpoint (MidiRouteTable& t) noexcept
    : table (&t)
{
}

MidiRouteEndpoint::~MidiRouteEndpoint()
{
    giveBack (ownerClaim);
    giveBack (sourceClaim);
}

void MidiRouteEndpoint::useTable (MidiRouteTable& newTable)
{
    if (&newTable == table)
        return;

    const auto owner = ownerTrackId;
    const auto source = sourceTrackId;
    // Both claims must go back while the old table is still current, since giveBack compares
    // generations and releases slots through the table pointer. The saved ids are then claimed in
    // the new table, where the slot numbers may differ.
    setOwner (0);
    setSource (0);
    table = &newTable;
    setOwner (owner);
    setSource (source);
}

MidiRouteEndpoint::Claim MidiRouteEndpoint::claim (uint64_t trackId)
{
    Claim result;
    result.generation = table->generation.load (std::memory_order_relaxed);
    result.slot = acquireMidiRouteSlot (trackId, *table);
    return result;
}

void MidiRouteEndpoint::giveBack (Claim& held) noexcept
{
    // A reset since the claim already freed the slot, which may belong to another track by now.
    if (held.slot >= 0 && held.generation == table->generation.load (std::memory_order_relaxed))
        releaseMidiRouteSlot (held.slot, *table);

    held = {};
}

// Id 0 never counts as held, so setting it always runs through the release.
bool MidiRouteEndpoint::stillHolds (const Claim& held, uint64_t heldTrackId, uint64_t trackId) const noexcept
{
    return trackId != 0 && trackId == heldTrackId && held.slot >= 0
        && held.generation == table->generation.load (std::memory_order_relaxed);
}

int MidiRouteEndpoint::setOwner (uint64_t trackId)
{
    if (stillHolds (ownerClaim, ownerTrackId, trackId))
        return ownerClaim.slot;

    // Claim before giving back, so re-setting the same owner keeps the same slot.
    auto newClaim = claim (trackId);
    giveBack (ownerClaim);
    ownerClaim = newClaim;
    ownerTrackId = trackId;
    ownerSlot.store (ownerClaim.slot, std::memory_order_relaxed);
    return ownerClaim.slot;
}

int MidiRouteEndpoint::setSource (uint64_t trackId)
{
    // Re-setting the same source keeps the cursor, so nothing published meanwhile is skipped.
    if (stillHolds (sourceClaim, sourceTrackId, trackId))
        return sourceClaim.slot;

    auto newClaim = claim (trackId);
    giveBack (sourceClaim);
    sourceClaim = newClaim;
    sourceTrackId = trackId;

    // Start after what is published now: a new route carries only MIDI played from here on.
    const uint64_t cursor = sourceClaim.slot >= 0
                              ? table->slots[sourceClaim.slot].publishedSequence.load (std::memory_order_acquire)
                              : 0;
    // This copy serves getSourceSlot; the audio thread takes its slot from the packed word below.
    sourceSlot.store (sourceClaim.slot, std::memory_order_relaxed);
    pendingSource.store (packSourceChange (sourceClaim.slot, cursor), std::memory_order_release);
    return sourceClaim.slot;
}

//==============================================================================
void MidiRouteEndpoint::process (MidiEventBuffer& block) noexcept
{
    // Publishing first sends out only what the block held on entry. MIDI merged from the source is
    // not passed on, so two tracks routed to each other cannot echo messages endlessly.
    publish (block);
    merge (block);
}

void MidiRouteEndpoint::publish (const MidiEventBuffer& block) noexcept
{
    const int slotIndex = ownerSlot.load (std::memory_order_relaxed);

    // An all-notes-off flag is published even without messages, so a stop or seek reaches the destination.
    if (slotIndex < 0 || (block.isEmpty() && ! block.isAllNotesOff()))
        return;

    auto& slot = table->slots[slotIndex];

    // The audio thread never waits here: if another publisher is inside, this block is given up
    // and counted.
    if (slot.writerBusy.exchange (true, std::memory_order_acquire))
    {
        lostBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // A block of 3000 messages publishes its first 2048 and counts 952 as dropped.
    const int count = std::min (block.size(), MidiRouteSlot::eventRingSize);
    if (count < block.size())
        droppedMessages.fetch_add ((uint64_t) (block.size() - count), std::memory_order_relaxed);

    // Numbers start at 1, which leaves 0 free to mark a header under rewrite.
    const uint64_t sequence = slot.publishedSequence.load (std::memory_order_relaxed) + 1;
    const uint64_t first = slot.eventsReserved.load (std::memory_order_relaxed);
    auto& header = slot.blocks[sequence % MidiRouteSlot::blockRingSize];

    // Invalidate the header and announce the event writes before touching either.
    header.sequence.store (0, std::memory_order_relaxed);
    slot.eventsReserved.store (first + (uint64_t) count, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (int i = 0; i < count; ++i)
    {
        const auto& event = block[i];
        // Event indices grow without wrapping and only the cell position wraps: 20 events from
        // index 2040 fill cells 2040 to 2047 and then 0 to 11.
        auto& cell = slot.events[(first + (uint64_t) i) % MidiRouteSlot::eventRingSize];
        cell.bytes.store (packBytes (event), std::memory_order_relaxed);
        cell.timeBits.store (packTime (event.timeSeconds), std::memory_order_relaxed);
        cell.sizeAndSource.store ((uint64_t) event.size | ((uint64_t) event.sourceId << 32), std::memory_order_relaxed);
    }

    header.firstEvent.store (first, std::memory_order_relaxed);
    header.count.store ((uint32_t) count, std::memory_order_relaxed);
    header.allNotesOff.store (block.isAllNotesOff(), std::memory_order_relaxed);
    // The header's number follows its fields, and the slot's number follows the header. A reader
    // that sees the new published number therefore finds the header and events written.
    header.sequence.store (sequence, std::memory_order_release);
    slot.publishedSequence.store (sequence, std::memory_order_release);
    slot.writerBusy.store (false, std::memory_order_release);
}

void MidiRouteEndpoint::takeSourceChange() noexcept
{
    // Swapping in 0 takes each change once. If the source was set twice between two blocks, only
    // the later choice is seen.
    const uint64_t change = pendingSource.exchange (0, std::memory_order_acq_rel);

    if (change == 0)
        return;

    readSlot = (int) ((change >> 48) & 0x7fff) - 1;
    readCursor = change & cursorMask;
}

bool MidiRouteEndpoint::copyBlock (MidiRouteSlot& slot, uint64_t sequence, MidiEventBuffer& block) noexcept
{
    auto& header = slot.blocks[sequence % MidiRouteSlot::blockRingSize];

    // Blocks 5 and 13 share a header, so a different number means the block was overwritten or is
    // being rewritten.
    if (header.sequence.load (std::memory_order_acquire) != sequence)
        return false;

    const uint64_t first = header.firstEvent.load (std::memory_order_relaxed);
    const uint32_t count = header.count.load (std::memory_order_relaxed);
    const bool allNotesOff = header.allNotesOff.load (std::memory_order_relaxed);
    const int sizeBefore = block.size();

    // Events are appended before the copy is known to be good; sizeBefore marks where to cut back
    // if it is not. The second bound limits the loop to one pass of the ring.
    for (uint32_t i = 0; i < count && i < (uint32_t) MidiRouteSlot::eventRingSize; ++i)
    {
        const auto& cell = slot.events[(first + i) % MidiRouteSlot::eventRingSize];
        const auto event = unpackEvent (cell.bytes.load (std::memory_order_relaxed),
                                        cell.timeBits.load (std::memory_order_relaxed),
                                        cell.sizeAndSource.load (std::memory_order_relaxed));
        if (! block.add (event))
            droppedMessages.fetch_add (1, std::memory_order_relaxed);
    }

    // Valid only when the writer neither rewrote the header nor lapped the events while we copied.
    std::atomic_thread_fence (std::memory_order_acquire);
    // With 2060 events reserved, a block starting at index 10 is 2050 behind and has lost its
    // first cells, while one starting at 12 is exactly 2048 behind and still whole.
    const bool intact = header.sequence.load (std::memory_order_relaxed) == sequence
                     && slot.eventsReserved.load (std::memory_order_relaxed) - first <= (uint64_t) MidiRouteSlot::eventRingSize;

    if (! intact)
    {
        block.truncate (sizeBefore);
        return false;
    }

    if (allNotesOff)
        block.setAllNotesOff (true);

    return true;
}

void MidiRouteEndpoint::merge (MidiEventBuffer& block) noexcept
{
    takeSourceChange();

    // An endpoint whose source is its own slot merges nothing, or it would receive its own
    // messages twice.
    if (readSlot < 0 || readSlot >= MidiRouteTable::numSlots || readSlot == ownerSlot.load (std::memory_order_relaxed))
        return;

    auto& slot = table->slots[readSlot];
    const uint64_t newest = slot.publishedSequence.load (std::memory_order_acquire);

    if (newest <= readCursor)
        return;

    uint64_t next = readCursor + 1;
    constexpr auto keptBlocks = (uint64_t) MidiRouteSlot::blockRingSize;

    // With the cursor at 5 and block 20 newest, blocks 6 to 12 are gone and count as 7 lost;
    // reading resumes at 13 and covers the last 8.
    if (newest - readCursor > keptBlocks)
    {
        lostBlocks.fetch_add (newest - keptBlocks - readCursor, std::memory_order_relaxed);
        next = newest - keptBlocks + 1;
    }

    for (uint64_t sequence = next; sequence <= newest; ++sequence)
        if (! copyBlock (slot, sequence, block))
            lostBlocks.fetch_add (1, std::memory_order_relaxed);

    // Moves past failed copies too: a lost block is counted once and not tried again.
    readCursor = newest;
}
