// The persistence stores of the game state and their heap.
#include "platform/persistence_mgr.h"

#include <cstring>
#include <initializer_list>

#include "core/endian.h"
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

int PersistenceMgr::WriteImage(u8* out, int max) const {
    int pos = 0;
    for (Record* r = mpFirst; r; r = r->next) {
        const int padded = int((r->size + 3) & ~3u);
        if (max - pos < 8 + padded) return -1;
        WriteBE32(out + pos, r->key);
        WriteBE32(out + pos + 4, r->size);
        std::memset(out + pos + 8, 0, size_t(padded));
        std::memcpy(out + pos + 8, r + 1, r->size);
        pos += 8 + padded;
    }
    return pos;
}

bool PersistenceMgr::ReadImage(const u8* image, int size) {
    Clear();
    // Records come back in their stored order (the list holds the newest first).
    int pos = 0;
    Record* last = nullptr;
    while (pos < size) {
        if (size - pos < 8) break;
        const u32 key = ReadBE32(image + pos), n = ReadBE32(image + pos + 4);
        const u32 padded = (n + 3) & ~3u;
        if (n > u32(size - pos - 8) || padded > u32(size - pos - 8)) break;
        Record* r = static_cast<Record*>(Heap_AllocAlign(StoreHeap(), u32(sizeof(Record)) + n, ALIGN_8));
        if (!r) break;
        r->key = key;
        r->size = n;
        r->next = nullptr;
        std::memcpy(r + 1, image + pos + 8, n);
        if (last)
            last->next = r;
        else
            mpFirst = r;
        last = r;
        pos += 8 + int(padded);
    }
    if (pos == size) return true;
    OSReport("PersistenceMgr::ReadImage - Error, a record runs past the image's %d bytes\n", size);
    Clear();
    return false;
}

// Save images ---------------------------------------------------------------------------------------

namespace {
struct Image {
    u8* bytes;
    int capacity;
    int size;
};
alignas(4) u8 saMissionImages[2][GameState::kMissionImageSize];
alignas(4) u8 saGameImages[2][GameState::kGameImageSize];
Image saMission[2] = {{saMissionImages[0], GameState::kMissionImageSize, 0},
                      {saMissionImages[1], GameState::kMissionImageSize, 0}};
Image saGame[2] = {{saGameImages[0], GameState::kGameImageSize, 0},
                   {saGameImages[1], GameState::kGameImageSize, 0}};

int Store(PersistenceMgr* store, Image& image, const char* what) {
    if (!GameState::isIdle()) return 0;
    const int n = store->WriteImage(image.bytes, image.capacity);
    if (n < 0) {
        OSReport("GameState::Store%s - Error, the store does not fit its %d-byte image\n", what, image.capacity);
        return 0;
    }
    image.size = n;
    return 1;
}
} // namespace

void GameState::FlushMission() {
    GetMissionPersistence()->Clear();
}
void GameState::FlushGame() {
    GetGamePersistence()->Clear();
}
int GameState::StoreMission(int second) {
    return Store(GetMissionPersistence(), saMission[second ? 1 : 0], "Mission");
}
int GameState::StoreGame(int second) {
    return Store(GetGamePersistence(), saGame[second ? 1 : 0], "Game");
}
void GameState::RestoreMission(int second) {
    const Image& i = saMission[second ? 1 : 0];
    GetMissionPersistence()->ReadImage(i.bytes, i.size);
}
void GameState::RestoreGame(int second) {
    const Image& i = saGame[second ? 1 : 0];
    GetGamePersistence()->ReadImage(i.bytes, i.size);
}
void GameState::SetGlobalSaveID(int id) {
    sGlobalSaveID = u32(id);
}
void GameState::ClearImagesForTest() {
    for (Image* i : {&saMission[0], &saMission[1], &saGame[0], &saGame[1]})
        i->size = 0;
}
