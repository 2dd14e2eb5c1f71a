// Streamed placed instances. Stand-in with the entry points the component containers call, until
// world streaming lands: instances are records handed in by the host (tests, the sample disc), each
// with a reference count.
#pragma once
#include "host/os/types.h"

struct RomInstance;

class RomInstanceStr {
  public:
    // The entry of the instance key with one more reference, or null when there is none.
    static RomInstanceStr* Create(unsigned key, int prestream, int priority);
    // Releases one reference (0), or drops the prestream hold (1).
    void Delete(int prestreamHold);
    // One more reference, for a holder that already has the entry.
    void AddReference() { ++mvRefCount; }
    // The record when ready, else null.
    ::RomInstance* RomInstance() const { return mpRecord; }
    bool isReady() const { return mpRecord != nullptr; }
    int GetRefCount() const { return mvRefCount; }

    // Stand-in controls: the record of a key (kept by the caller, in host order), and forgetting
    // every entry.
    static RomInstanceStr* HostAdd(unsigned key, ::RomInstance* record);
    static void HostClear();

  private:
    unsigned mvKey = 0;
    int mvRefCount = 0;
    ::RomInstance* mpRecord = nullptr;
};
