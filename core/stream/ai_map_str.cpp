/*
 * Hands out the entry of a key: a live one is resumed or gains a reference, otherwise a pool
 * record is taken and the object is built in it.
 */
#include "core/stream/ai_map_str.h"

#include <new>

#include "core/stream/stream_mgr.h"
#include "host/os/os.h"

AiMapStr* AiMapStr::Create(u32 key, int priority) {
    if (StreamDataEntry* live = StreamMgr::FindEntry(key, STREAM_TYPE_AIMAP)) {
        if (live->HasFlag(SDE_SUSPENDED))
            live->Resume();
        else
            live->AddReference();
        return static_cast<AiMapStr*>(live);
    }
    // Unlike the other entries, one found nowhere is kept (without data): its manager checks.
    StreamMgrMemory* m = StreamMgr::GetMemory();
    if (!m || sizeof(AiMapStr) > m->EntrySize(STREAM_TYPE_AIMAP)) return nullptr;
    void* mem = m->AllocEntry(STREAM_TYPE_AIMAP);
    if (!mem) {
        OSReport("AiMapStr: the %u entries are all in use\n", m->EntryCount(STREAM_TYPE_AIMAP));
        return nullptr;
    }
    // Counts the whole pool record, which may be larger than the object placed in it.
    mgMemAllocated += m->EntrySize(STREAM_TYPE_AIMAP);
    return new (mem) AiMapStr(key, 0, priority);
}
