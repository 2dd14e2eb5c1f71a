// The delayed-free job: a pointer handed to MemDelay_Free is freed in the third idle run after
// the hand-over, so it stays valid through two whole idle frames.
#include "core/dyn_array.h"
#include "core/heap.h"
#include "core/job.h"
#include "host/os/os.h"

namespace {
struct MemDelay {
    Job* job;
    DynArray* freeList;
    DynArray* middleList;
    DynArray* incomingList;
};

MemDelay* spMemDelay = nullptr;
bool (*spIsIdle)() = nullptr;

void FreeAll(DynArray* list) {
    for (int i = 0; i < DynArray_NumElements(list); ++i) Mem_Free(*static_cast<void**>(DynArray_Element(list, i)));
    DynArray_Empty(list);
}

MemDelay* NewState() {
    MemDelay* md = static_cast<MemDelay*>(_Mem_Alloc(sizeof(MemDelay)));
    if (!md) return nullptr;
    md->job = nullptr;
    DynArray** lists[] = {&md->freeList, &md->middleList, &md->incomingList};
    for (DynArray** l : lists) {
        *l = DynArray_New(sizeof(void*));
        if (*l) DynArray_Grow(*l, 128);
    }
    return md;
}
} // namespace

void MemDelay_SetIdleTest(bool (*isIdle)()) {
    spIsIdle = isIdle;
}

void MemDelay_New(Job* job, void*) {
    // Pointers handed over before the job's first run wait in the state made for them.
    MemDelay* md = spMemDelay ? spMemDelay : NewState();
    if (!md) return;
    md->job = job;
    job->user = md;
    job->run = MemDelay_Run;
    job->clean = MemDelay_Clean;
    spMemDelay = md;
}

void MemDelay_Free(void* p) {
    if (!p) return;
    if (!spMemDelay) {
        // No job yet: the pointer waits for it, in a state of the core1 heap (a manager's heap that is
        // pushed now may be gone by then).
        Mem_Init();
        Mem_SetHeap(Mem_pCore1Heap);
        spMemDelay = NewState();
        Mem_SetHeap(nullptr);
        if (!spMemDelay) {
            OSReport("MemDelay_Free: no room to delay the free of %p; the block is kept\n", p);
            return;
        }
    }
    DynArray* in = spMemDelay->incomingList;
    if (in->count == in->capacity && !DynArray_Grow(in, 10)) {
        // Freeing early could pull the block from under its last users: it is kept for good.
        OSReport("MemDelay_Free: no room to delay the free of %p; the block is kept\n", p);
        return;
    }
    DynArray_Add(in, &p);
}

void MemDelay_Run(Job*, void* user) {
    MemDelay* md = static_cast<MemDelay*>(user);
    if (spIsIdle && !spIsIdle()) return;
    FreeAll(md->freeList);
    DynArray* emptied = md->freeList;
    md->freeList = md->middleList;
    md->middleList = md->incomingList;
    md->incomingList = emptied;
}

void MemDelay_Clean(Job*, void* user) {
    MemDelay* md = static_cast<MemDelay*>(user);
    DynArray* lists[] = {md->freeList, md->middleList, md->incomingList};
    for (DynArray* l : lists) {
        FreeAll(l);
        DynArray_Delete(l);
    }
    if (spMemDelay == md) spMemDelay = nullptr;
    Mem_Free(md);
}

int MemDelay_Waiting() {
    if (!spMemDelay) return 0;
    MemDelay* md = spMemDelay;
    return DynArray_NumElements(md->freeList) + DynArray_NumElements(md->middleList) +
           DynArray_NumElements(md->incomingList);
}

void MemDelay_FreeWaiting() {
    MemDelay* md = spMemDelay;
    if (!md) return;
    if (md->job) {
        for (DynArray* l : {md->freeList, md->middleList, md->incomingList}) FreeAll(l);
        return;
    }
    MemDelay_Clean(nullptr, md);
}
