// The persistence stores of the game state and their heap.
#include "platform/persistence_mgr.h"

#include "core/heap.h"
#include "host/os/os.h"
#include "platform/game_state.h"

namespace {

constexpr u32 kPersistenceHeapSize = HostHeapSize(96 * 1024);
alignas(32) u8 sHeapMem[kPersistenceHeapSize];
Heap* sHeap;
u32 sGlobalSaveID;

Heap* StoreHeap() {
    if (!sHeap) sHeap = Heap_NewInPlace(sHeapMem, kPersistenceHeapSize, "Persistence Heap");
    return sHeap;
}

} // namespace

PersistenceMgr::Record* PersistenceMgr::Find(unsigned key) const {
    for (Record* r = mpFirst; r; r = r->next)
        if (r->key == key) return r;
    return nullptr;
}

void* PersistenceMgr::Load(unsigned key, unsigned* size) {
    Record* r = Find(key);
    if (size) *size = r ? r->size : 0;
    return r ? r + 1 : nullptr;
}

void* PersistenceMgr::Save(unsigned key, unsigned size) {
    Record* old = Find(key);
    if (old && old->size >= size) return old + 1;
    if (old)
        OSReport("PersistenceMgr::Save - %08x grows from %u to %u bytes\n", key, unsigned(old->size), size);
    Record* r = static_cast<Record*>(Heap_AllocAlign(StoreHeap(), u32(sizeof(Record)) + size, ALIGN_8));
    if (!r) {
        OSReport("PersistenceMgr::Save - Error, no room for the %u bytes of %08x\n", size, key);
        return nullptr;
    }
    r->key = key;
    r->size = size;
    if (old) {
        Record** link = &mpFirst;
        while (*link != old)
            link = &(*link)->next;
        r->next = old->next;
        *link = r;
        Heap_Free(old);
    } else {
        r->next = mpFirst;
        mpFirst = r;
    }
    return r + 1;
}

void PersistenceMgr::Clear() {
    while (Record* r = mpFirst) {
        mpFirst = r->next;
        Heap_Free(r);
    }
}

int PersistenceMgr::NumRecords() const {
    int n = 0;
    for (Record* r = mpFirst; r; r = r->next)
        ++n;
    return n;
}

PersistenceMgr* GameState::GetGamePersistence() {
    static PersistenceMgr store;
    return &store;
}

PersistenceMgr* GameState::GetMissionPersistence() {
    static PersistenceMgr store;
    return &store;
}

unsigned GameState::GetGlobalSaveID() {
    return sGlobalSaveID;
}

void GameState::SetGlobalSaveIDForTest(unsigned id) {
    sGlobalSaveID = id;
}

void GameState::FlushMission() {
    GetMissionPersistence()->Clear();
}

void GameState::FlushGame() {
    GetGamePersistence()->Clear();
}
