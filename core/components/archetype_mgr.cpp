// Archetype manager: the component-type registry, the archetype table, renames and shared blocks.
#include "core/components/archetype_mgr.h"

#include <cstring>
#include <new>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/os/os.h"

// Owns what the loaders produce: registered component types, archetypes by key and the list blocks
// that archetypes share. It all hangs on the one instance behind mpMgr, which Create makes and
// Destroy frees with everything it holds. Types must be registered before a binary file is loaded,
// since the loader looks up each component's type; it then builds with NewArchetype and AddBlock
// and hands over through Store. A replaced archetype is retired and not freed, so pointers from
// Find outlast a reload.
ArchetypeMgr* ArchetypeMgr::mpMgr = nullptr;

void ArchetypeMgr::Create() {
    if (mpMgr) return;
    void* mem = _Mem_AllocAlign(sizeof(ArchetypeMgr), ALIGN_16);
    if (!mem) return;
    ArchetypeMgr* mgr = new (mem) ArchetypeMgr;
    mgr->mpTypes = HashTab_New(kBuckets);
    mgr->mpArchetypes = HashTab_New(kBuckets);
    if (!mgr->mpTypes || !mgr->mpArchetypes) {
        OSReport("ArchetypeMgr::Create - Error, no room for the tables\n");
        HashTab_Delete(mgr->mpTypes);
        HashTab_Delete(mgr->mpArchetypes);
        Mem_Free(mem);
        return;
    }
    // Set last, so a non-null mpMgr means that both tables exist.
    mpMgr = mgr;
}

void ArchetypeMgr::Destroy() {
    ArchetypeMgr* mgr = mpMgr;
    if (!mgr) return;
    // Values are freed through the tables before the tables go. Retired archetypes are no longer
    // in the table and need their own pass, and list blocks are freed from maBlocks alone, because
    // several archetypes may point at one.
    HashTab_Call(
        mgr->mpArchetypes,
        [](HashTab*, u32, void* value, void*) { FreeArchetype(static_cast<Archetype*>(value)); }, nullptr);
    for (int i = 0; i < mgr->mvNumRetired; ++i)
        FreeArchetype(mgr->mpRetired[i]);
    Mem_Free(mgr->mpRetired);
    HashTab_Call(
        mgr->mpTypes, [](HashTab*, u32, void* value, void*) { Mem_Free(value); }, nullptr);
    HashTab_Delete(mgr->mpTypes);
    HashTab_Delete(mgr->mpArchetypes);
    for (u32 i = 0; i < mgr->mvNumBlocks; ++i)
        Mem_Free(mgr->maBlocks[i]);
    mgr->~ArchetypeMgr();
    Mem_Free(mgr);
    mpMgr = nullptr;
}

int ArchetypeMgr::RegisterComponent(int type, int size, const ComponentStructDescEntry* rows, int rowCount) {
    if (!mpMgr) {
        OSReport("ArchetypeMgr::RegisterComponent - Error, no archetype manager for the type %08x\n",
                 unsigned(type));
        return 0;
    }
    if (!ComponentStruct_RowsFit(rows, rowCount, size)) {
        OSReport(
            "ArchetypeMgr::RegisterComponent - Error, a field of the type %08x lies outside its block of %d "
            "bytes\n",
            unsigned(type), size);
        return 0;
    }
    // Registering a type again overwrites its record in place, so pointers from GetRegistration
    // stay good but show the new size and rows. The row table is kept by pointer and must outlive
    // its use here.
    Registration* reg = static_cast<Registration*>(HashTab_Find(mpMgr->mpTypes, u32(type)));
    if (!reg) {
        reg = static_cast<Registration*>(_Mem_AllocAlign(sizeof(Registration), ALIGN_8));
        if (!reg || !HashTab_Insert(mpMgr->mpTypes, u32(type), reg)) {
            Mem_Free(reg);
            OSReport("ArchetypeMgr::RegisterComponent - Error, no room to register the type %08x\n",
                     unsigned(type));
            return 0;
        }
    }
    *reg = {size, rows, rowCount};
    return 1;
}

const ArchetypeMgr::Registration* ArchetypeMgr::GetRegistration(int type) {
    if (!mpMgr) return nullptr;
    return static_cast<const Registration*>(HashTab_Find(mpMgr->mpTypes, u32(type)));
}

Archetype* ArchetypeMgr::Find(int name) {
    if (!mpMgr) return nullptr;
    u32 key = u32(name);
    // A rename chain is followed for as many steps as there are pairs, so a cycle ends.
    for (u32 step = 0; step <= mpMgr->mvNumRenames; ++step) {
        // With pairs A to B and B to C and only C stored, steps 0, 1 and 2 look up A, B and C: one
        // lookup more than there are pairs. A stored archetype wins over a rename of its key.
        if (Archetype* a = static_cast<Archetype*>(HashTab_Find(mpMgr->mpArchetypes, key))) return a;
        const Rename* r = nullptr;
        for (u32 i = 0; i < mpMgr->mvNumRenames && !r; ++i)
            if (mpMgr->maRenames[i].from == key) r = &mpMgr->maRenames[i];
        if (!r) return nullptr;
        key = r->to;
    }
    return nullptr;
}

Archetype* ArchetypeMgr::NewArchetype() {
    void* mem = _Mem_AllocAlign(sizeof(Archetype), ALIGN_16);
    // Value-initialised, so the count starts at 0 and FreeArchetype can take a half-filled
    // archetype.
    return mem ? new (mem) Archetype{} : nullptr;
}

void ArchetypeMgr::FreeArchetype(Archetype* a) {
    if (!a) return;
    // Only the definitions and their parameter blocks belong to the archetype. List blocks that
    // the parameters point at are shared and stay.
    for (u32 i = 0; i < a->componentCount && i < u32(kArchetypeMaxComponents); ++i) {
        if (ComponentDef* d = a->components[i]) {
            Mem_Free(d->params);
            Mem_Free(d);
        }
    }
    Mem_Free(a);
}

void ArchetypeMgr::Store(Archetype* a) {
    ArchetypeMgr* mgr = mpMgr;
    // Looked up before the insert, which puts the new archetype under the same key.
    Archetype* old = static_cast<Archetype*>(HashTab_Find(mgr->mpArchetypes, a->name));
    if (!HashTab_Insert(mgr->mpArchetypes, a->name, a)) {
        OSReport("ArchetypeMgr - Error, no room to store the archetype %08x\n", a->name);
        FreeArchetype(a);
        return;
    }
    if (!old) return;
    // Containers made from the earlier archetype keep pointing at it: it lives on until the end.
    if (mgr->mvNumRetired == mgr->mvRetiredRoom) {
        // The room goes 0, 16, 32: the first replacement allocates the array and the 17th grows
        // it.
        const int room = mgr->mvRetiredRoom + 16;
        Archetype** grown =
            static_cast<Archetype**>(_Mem_AllocAlign(u32(room) * sizeof(Archetype*), ALIGN_8));
        if (!grown) {
            OSReport("ArchetypeMgr - Error, no room to keep the replaced archetype %08x\n", a->name);
            return; // leaked rather than freed under its users
        }
        if (mgr->mpRetired)
            std::memcpy(grown, mgr->mpRetired, size_t(mgr->mvNumRetired) * sizeof(Archetype*));
        Mem_Free(mgr->mpRetired);
        mgr->mpRetired = grown;
        mgr->mvRetiredRoom = room;
    }
    mgr->mpRetired[mgr->mvNumRetired++] = old;
}

int ArchetypeMgr::AddBlock(void* block, u32 bytes) {
    ArchetypeMgr* mgr = mpMgr;
    if (mgr->mvNumBlocks >= u32(kMaxBlocks)) {
        OSReport("ArchetypeMgr - Error, %d shared blocks are loaded already\n", kMaxBlocks);
        Mem_Free(block);
        return -1;
    }
    mgr->maBlocks[mgr->mvNumBlocks] = block;
    mgr->maBlockBytes[mgr->mvNumBlocks] = bytes;
    return int(mgr->mvNumBlocks++);
}

void ArchetypeMgr::RemoveBlock(int n) {
    ArchetypeMgr* mgr = mpMgr;
    if (n < 0 || u32(n) >= mgr->mvNumBlocks) return;
    Mem_Free(mgr->maBlocks[n]);
    --mgr->mvNumBlocks;
    // The last block fills the gap and takes number n: with blocks 0 to 4, removing 1 makes block
    // 4 answer to 1. Parameter fields are not updated, so none may still point at the freed block.
    mgr->maBlocks[n] = mgr->maBlocks[mgr->mvNumBlocks];
    mgr->maBlockBytes[n] = mgr->maBlockBytes[mgr->mvNumBlocks];
    mgr->maBlocks[mgr->mvNumBlocks] = nullptr;
}

int ArchetypeMgr::NumBlocks() {
    return mpMgr ? int(mpMgr->mvNumBlocks) : 0;
}

void* ArchetypeMgr::GetBlock(int n) {
    if (!mpMgr || n < 0 || u32(n) >= mpMgr->mvNumBlocks) return nullptr;
    return mpMgr->maBlocks[n];
}

u32 ArchetypeMgr::GetBlockBytes(int n) {
    if (!mpMgr || n < 0 || u32(n) >= mpMgr->mvNumBlocks) return 0;
    return mpMgr->maBlockBytes[n];
}

bool ArchetypeMgr::BlockFits(const ComponentStructDescEntry& row, const void* block, u32 bytes) {
    u32 count = 0;
    if (bytes >= 4) std::memcpy(&count, block, 4);
    // The block must be in host order, as its first word is the count. A list of 3 keys needs 4 +
    // 3 * 4 = 16 bytes; spare bytes are accepted. In 32 bits a count of 0x40000000 keys would wrap
    // to a need of 4 and pass.
    const u64 need = 4 + u64(count) * (row.type == CFT_MULTILIST ? row.itemSize : 4);
    if (bytes >= 4 && need <= bytes) return true;
    OSReport("ArchetypeMgr - Error, the field %08x needs %llu bytes of its list block of %u\n", row.key,
             (unsigned long long)need, bytes);
    return false;
}

int ArchetypeMgr::NumRenames() {
    return mpMgr ? int(mpMgr->mvNumRenames) : 0;
}
