// Persistence stores: byte records under 32-bit keys that keep the saved state of objects while
// they are gone (a container deleted with its cell, a mission unloaded and loaded again). The game
// state holds two: the game-wide store and the mission store. Stand-in until the save-data
// subsystem lands: the records live in a heap of their own that nothing else frees.
#pragma once
#include "host/os/types.h"

class PersistenceMgr {
  public:
    PersistenceMgr() = default;
    PersistenceMgr(const PersistenceMgr&) = delete;
    PersistenceMgr& operator=(const PersistenceMgr&) = delete;

    // The bytes stored under the key, or null; `size` (when given) receives their number.
    void* Load(unsigned key, unsigned* size = nullptr);
    // The bytes stored under the key for the caller to fill: a new record of `size` bytes when
    // none exists. A record too small for `size` is replaced by one of `size` bytes (reported).
    // Null, with a report, when the store's heap cannot hold it.
    void* Save(unsigned key, unsigned size);
    // Forgets every record.
    void Clear();
    int NumRecords() const;
    // The store as an image (per record its key, size and bytes, big-endian words, padded to
    // words): the bytes written, or -1 when it does not fit `max`.
    int WriteImage(u8* out, int max) const;
    // Replaces the records by those of an image; false (reported, the store left empty) when the
    // image's records run past its size.
    bool ReadImage(const u8* image, int size);

  private:
    struct Record {
        Record* next;
        u32 key;
        u32 size;
    };
    Record* Find(unsigned key) const;

    Record* mpFirst = nullptr;
};
