#pragma once

#include "mixer/MidiEvent.h"

#include <atomic>
#include <cstdint>

// MIDI routing between tracks: the mix bus of a source track publishes each block's MIDI into the slot
// keyed by its track id, and the mix bus of every destination track merges what was published there.
//
// Each published block gets a sequence number, and every reader keeps its own cursor, so a destination
// receives every block exactly once whether it runs before or after its source, on the same thread or
// another. A slot keeps the last 8 blocks (2048 messages in all); a reader that falls further behind
// loses the blocks it missed and counts them. Readers copy without locks and check afterwards that the
// writer did not overwrite what they copied (a sequence lock), discarding such a copy.
struct MidiRouteSlot
{
    static constexpr int blockRingSize = 8;
    static constexpr int eventRingSize = 2048;

    struct BlockHeader
    {
        std::atomic<uint64_t> sequence; // 0 while being rewritten
        std::atomic<uint64_t> firstEvent; // absolute index into the event ring
        std::atomic<uint32_t> count;
        std::atomic<bool> allNotesOff;
    };

    // A MidiEvent spread over three words so that racing copies are well-defined.
    struct EventCell
    {
        std::atomic<uint64_t> bytes;
        std::atomic<uint64_t> timeBits;
        std::atomic<uint64_t> sizeAndSource; // size in bits 0-7, source tag in bits 32-63
    };

    std::atomic<uint64_t> ownerId;    // engine item id of the owning track; 0 = free
    std::atomic<int32_t> references;  // endpoints holding the slot (message thread)
    std::atomic<bool> writerBusy;     // guards against two publishers while an owner changes hands
    std::atomic<uint64_t> publishedSequence; // newest block published; 0 = none yet
    std::atomic<uint64_t> eventsReserved;    // event ring writes announced, raised before overwriting
    BlockHeader blocks[blockRingSize];
    EventCell events[eventRingSize];
};

// A table of slots. `midiRouteSlots` is the process-wide one; an offline render uses a private one so it
// never disturbs live playback. Zero-initialised (every slot free) without any constructor running.
struct MidiRouteTable
{
    static constexpr int numSlots = 64;

    MidiRouteSlot slots[numSlots];
    std::atomic<uint32_t> generation; // raised by every reset, so stale references are not given back
};

extern MidiRouteTable midiRouteSlots;

// Message thread. The slot of `ownerId`, claimed by compare-exchange when the id has none, with one more
// reference held on it; -1 for id 0 or a full table (a full table is reported in the activity log).
int acquireMidiRouteSlot (uint64_t ownerId, MidiRouteTable& table = midiRouteSlots);

// Message thread. Gives back one reference; the last one frees the slot for another track.
void releaseMidiRouteSlot (int slotIndex, MidiRouteTable& table = midiRouteSlots) noexcept;

// Message thread, only while no mix bus processes (the facade stops playback first): frees every slot.
void resetMidiRouteSlots (MidiRouteTable& table = midiRouteSlots) noexcept;

// One mix bus's side of the routing: where it publishes (owner) and where it merges from (source).
// Setters run on the message thread, publish and merge on the audio thread. Destroying the endpoint
// gives its slots back.
class MidiRouteEndpoint
{
public:
    explicit MidiRouteEndpoint (MidiRouteTable& table = midiRouteSlots) noexcept;
    ~MidiRouteEndpoint();

    // Message thread, before the first block: route through another table (an offline render's).
    void useTable (MidiRouteTable& newTable);

    // Message thread. Each returns the slot now used, -1 for none (id 0 or a full table).
    int setOwner (uint64_t trackId);
    int setSource (uint64_t trackId);

    uint64_t getOwnerTrackId() const noexcept { return ownerTrackId; }
    uint64_t getSourceTrackId() const noexcept { return sourceTrackId; }
    int getOwnerSlot() const noexcept { return ownerSlot.load (std::memory_order_relaxed); }
    int getSourceSlot() const noexcept { return sourceSlot.load (std::memory_order_relaxed); }

    // Audio thread: publishes the block when it holds a message or the all-notes-off flag, then merges
    // every block published at the source since the last merge (or since the source was set).
    void process (MidiEventBuffer& block) noexcept;
    void publish (const MidiEventBuffer& block) noexcept;
    void merge (MidiEventBuffer& block) noexcept;

    // Blocks a merge could not deliver (the source ran more than 8 blocks ahead) or a publish had to
    // skip; messages dropped for lack of room. Read by a message-thread timer.
    uint64_t getLostBlocks() const noexcept { return lostBlocks.load (std::memory_order_relaxed); }
    uint64_t getDroppedMessages() const noexcept { return droppedMessages.load (std::memory_order_relaxed); }

private:
    struct Claim
    {
        int slot = -1;
        uint32_t generation = 0;
    };

    Claim claim (uint64_t trackId);
    void giveBack (Claim& held) noexcept;
    bool stillHolds (const Claim& held, uint64_t heldTrackId, uint64_t trackId) const noexcept;
    void takeSourceChange() noexcept;
    bool copyBlock (MidiRouteSlot& slot, uint64_t sequence, MidiEventBuffer& block) noexcept;

    MidiRouteTable* table;

    // Message thread.
    uint64_t ownerTrackId = 0, sourceTrackId = 0;
    Claim ownerClaim, sourceClaim;

    // Shared: slot numbers for the audio thread, and a pending source change (slot and starting cursor
    // packed into one word, taken by exchange) so the audio thread never sees one without the other.
    std::atomic<int> ownerSlot { -1 };
    std::atomic<int> sourceSlot { -1 };
    std::atomic<uint64_t> pendingSource { 0 };
    std::atomic<uint64_t> lostBlocks { 0 };
    std::atomic<uint64_t> droppedMessages { 0 };

    // Audio thread.
    int readSlot = -1;
    uint64_t readCursor = 0;
};
