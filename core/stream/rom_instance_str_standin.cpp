// Stand-in of the streamed instances: a fixed table of records handed in by the host. Replaced when
// world streaming lands.
#include "core/stream/rom_instance_str.h"

#include "host/os/os.h"

namespace {

constexpr int kMaxEntries = 256;
RomInstanceStr aEntries[kMaxEntries];
unsigned aKeys[kMaxEntries];
int gCount;

} // namespace

RomInstanceStr* RomInstanceStr::HostAdd(unsigned key, ::RomInstance* record) {
    for (int i = 0; i < gCount; ++i)
        if (aKeys[i] == key) {
            // A known key keeps its slot and reference count; only the record changes, so pointers
            // handed out earlier see the new record.
            aEntries[i].mpRecord = record;
            return &aEntries[i];
        }
    if (gCount >= kMaxEntries) {
        OSReport("RomInstanceStr: the stand-in holds %d instances\n", kMaxEntries);
        return nullptr;
    }
    aKeys[gCount] = key;
    aEntries[gCount] = RomInstanceStr();
    aEntries[gCount].mvKey = key;
    aEntries[gCount].mpRecord = record;
    return &aEntries[gCount++];
}

void RomInstanceStr::HostClear() {
    // The entries are not wiped. Slots are handed out again from index 0, so a pointer kept from
    // before may come to stand for another key.
    gCount = 0;
}

RomInstanceStr* RomInstanceStr::Create(unsigned key, int, int) {
    for (int i = 0; i < gCount; ++i)
        if (aKeys[i] == key) {
            ++aEntries[i].mvRefCount;
            return &aEntries[i];
        }
    return nullptr;
}

void RomInstanceStr::Delete(int prestreamHold) {
    // The count stops at zero, and the entry stays in the table for a later Create.
    if (!prestreamHold && mvRefCount > 0) --mvRefCount;
}
