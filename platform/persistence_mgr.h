// Persistence stores: state blocks keyed by 32-bit ids that objects keep across a restart of their
// mission or across power cycles, and the flat image a store is saved to and rebuilt from. The game
// state holds two (platform/game_state.h); their images live in the save records below.
//
// Image, big-endian words, entries packed: u32 n, then n times {u32 id, u32 size, size bytes}.
#pragma once
#include "host/os/types.h"

struct Heap;
struct HashTab;

class PersistenceMgr {
  public:
    // The store's table and entries come from `heap` (null: a heap of its own for stores made
    // outside the game state).
    explicit PersistenceMgr(Heap* heap = nullptr);
    ~PersistenceMgr();
    PersistenceMgr(const PersistenceMgr&) = delete;
    PersistenceMgr& operator=(const PersistenceMgr&) = delete;

    // The data under the id for the caller to fill: a new entry of `size` zero bytes when there is
    // none. An entry smaller than `size` is replaced by one of `size` bytes that keeps its
    // bytes (reported), so no caller writes past its block. Null, reported, when the heap is full.
    void* Save(unsigned id, unsigned size);
    // The entry's data, or null; `size` (when given) gets its byte count.
    void* Load(unsigned id, unsigned* size = nullptr);
    void Flush();
    void Clear() { Flush(); }
    int NumRecords() const;

    // 8 x entries + total + 4.
    int SavegameSizeof() const;
    // Writes the image; the caller gives at least SavegameSizeof() bytes.
    void SavegameSave(void* dst) const;
    // Rebuilds the store from an image of at most `capacity` bytes. An image whose count or sizes
    // run past the capacity is refused whole, reported by the caller's `what`: the store is left
    // empty and false returned.
    bool SavegameLoad(const void* src, u32 capacity, const char* what = "image");

    u32 mTotal = 0;
    u32 mLargest = 0;

  private:
    void* NewEntry(unsigned id, unsigned size);

    Heap* mpHeap;
    HashTab* mpTable = nullptr;
};

// The 36-byte head of a save record: a CRC-32 of the record from byte 36, then 32 zero bytes.
struct SaveGameHdr {
    u8 checksum[4]; // big-endian
    u8 zero[32];
};
static_assert(sizeof(SaveGameHdr) == 36);
void SaveGameHdr_Init(SaveGameHdr* hdr);

// Save records: header, image area, reserved bytes. The reserved bytes begin with the record's
// generation (big-endian): the game and mission records a save writes carry the same one, so a pair
// of which only one was written (the power gone between the two) does not load as a save. Records
// written before generations were kept carry 0 in both. The other reserved bytes are zero.
constexpr u32 kGameImageSize = 2048;
constexpr u32 kMissionImageSize = 32768;
constexpr u32 kGameRecordSize = 2144;
constexpr u32 kMissionRecordSize = 32832;
static_assert(36 + kGameImageSize + 60 == kGameRecordSize);
static_assert(36 + kMissionImageSize + 28 == kMissionRecordSize);

// The CRC-32 (zlib's) of a record's bytes from 36 to its end.
u32 SaveRecord_Checksum(const void* record, u32 size);
// Stamps the header, the generation and the checksum (size: one of the two record sizes).
void SaveRecord_Seal(void* record, u32 size, u32 generation = 0);
// Whether the record is as the game writes it: its first word matches its checksum, the header's
// other bytes and the reserved bytes after the generation are zero.
bool SaveRecord_Check(const void* record, u32 size);
u32 SaveRecord_Generation(const void* record, u32 size);
