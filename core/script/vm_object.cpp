// Script objects: the slot pool with its free and temporary lists, reference counts, deletion and
// the per-frame collection of temporary objects.
#include <cstring>
#include <new>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/mem_pool.h"
#include "core/script/vm.h"

VM::VMObject* VM::maObjects;
int VM::g_VMObjectSize;
unsigned VM::mvGeneration = 0;
s16* VM::mavFreeObjects;
int VM::mnFreeObjects;
s16* VM::mavTempObjects;
int VM::mnTempObjects;
MemPool* VM::mpTablePool;
MemPool* VM::mpTableEntryPool;
HashTab* VM::mpVars;

const char* const VM::apzTypes[8] = {"Nil",   "Boolean",  "Number",   "String",
                                     "Table", "Function", "Userdata", "Iterator"};

namespace {
constexpr u32 kGlobalBuckets = 251;
constexpr s16 kCountSaturated = 0x7FFF; // an object counted this often is never released

void FreeGlobal(HashTab*, u32, void* value, void*) {
    Mem_Free(value);
}

MemPool* NewPool(unsigned count, int size) {
    void* mem = _Mem_AllocAlign(sizeof(MemPool), ALIGN_16);
    if (!mem) return nullptr;
    MemPool* pool = new (mem) MemPool(int(count), size);
    if (pool->Count() != int(count)) {
        pool->~MemPool();
        Mem_Free(mem);
        return nullptr;
    }
    return pool;
}

void DeletePool(MemPool*& pool) {
    if (!pool) return;
    pool->~MemPool();
    Mem_Free(pool);
    pool = nullptr;
}
} // namespace

bool VM::Create(unsigned objects, unsigned tables, unsigned entries) {
    if (IsCreated()) Destroy();
    ++mvGeneration;
    if (objects > unsigned(kMaxObjects)) {
        Error("VM::Create - %u object slots asked, %d kept", objects, kMaxObjects);
        objects = kMaxObjects;
    }
    g_VMObjectSize = int(objects);
    maObjects = static_cast<VMObject*>(_Mem_AllocAlign(objects * sizeof(VMObject) + 1, ALIGN_16));
    mavFreeObjects = static_cast<s16*>(_Mem_Alloc(objects * sizeof(s16) + 1));
    mavTempObjects = static_cast<s16*>(_Mem_Alloc(objects * sizeof(s16) + 1));
    mpVars = HashTab_New(kGlobalBuckets);
    mpTablePool = NewPool(tables, sizeof(TableBlock));
    mpTableEntryPool = NewPool(entries, sizeof(TableEntry));
    if (!maObjects || !mavFreeObjects || !mavTempObjects || !mpVars || !mpTablePool || !mpTableEntryPool) {
        Error("VM::Create - Error, out of memory");
        Destroy();
        return false;
    }
    for (unsigned i = 0; i < objects; ++i) {
        VMObject& o = maObjects[i];
        o = VMObject{};
        o.kind = KIND_FREE;
        o.tempIndex = -1;
        mavFreeObjects[i] = s16(i);
    }
    mnFreeObjects = int(objects);
    mnTempObjects = 0;
    std::memset(maFullStack, 0, sizeof maFullStack);
    mvBase = 0;
    mpStack = maFullStack;
    mvStackMax = kStackSize;
    mvCallStackPos = -1;
    mnSafeStackIndex = 0;
    return true;
}

void VM::Destroy() {
    if (maObjects) {
        for (int i = 0; i < g_VMObjectSize; ++i) {
            VMObject& o = maObjects[i];
            switch (o.kind) {
            case KIND_STRING:
            case KIND_ITERATOR:
                Mem_Free(o.data);
                break;
            case KIND_FUNCTION:
                Mem_Free(o.Function()->code);
                Mem_Free(o.data);
                break;
            default:
                break; // table blocks and entries go with their pools
            }
            o.kind = KIND_FREE;
        }
    }
    if (mpVars) {
        HashTab_Call(mpVars, FreeGlobal, nullptr);
        HashTab_Delete(mpVars);
        mpVars = nullptr;
    }
    DeletePool(mpTablePool);
    DeletePool(mpTableEntryPool);
    Mem_Free(maObjects);
    Mem_Free(mavFreeObjects);
    Mem_Free(mavTempObjects);
    maObjects = nullptr;
    mavFreeObjects = mavTempObjects = nullptr;
    g_VMObjectSize = mnFreeObjects = mnTempObjects = 0;
    std::memset(maFullStack, 0, sizeof maFullStack);
    mvBase = 0;
    mpStack = maFullStack;
    mvStackMax = kStackSize;
    mvCallStackPos = -1;
    mnSafeStackIndex = 0;
}

void VM::MakeTemporary(VMObject* obj) {
    obj->tempIndex = s16(mnTempObjects);
    mavTempObjects[mnTempObjects++] = s16(obj - maObjects);
}

VM::VMObject* VM::NewObject() {
    if (mnFreeObjects <= 0) {
        Error("VM::NewObject - Error, all %d script objects are in use", g_VMObjectSize);
        return nullptr;
    }
    VMObject* obj = &maObjects[mavFreeObjects[--mnFreeObjects]];
    obj->refCount = 0;
    obj->classTable = 0;
    obj->data = nullptr;
    MakeTemporary(obj);
    return obj;
}

namespace {
// Gives back the slot of an object just made (still the last temporary) whose payload failed.
void DropNewObject(VM::VMObject* obj) {
    --VM::mnTempObjects;
    obj->tempIndex = -1;
    obj->kind = VM::KIND_FREE;
    VM::mavFreeObjects[VM::mnFreeObjects++] = s16(obj - VM::maObjects);
}
} // namespace

VM::VMObject* VM::NewString(const char* text) {
    if (!text) text = "";
    size_t len = std::strlen(text);
    VMObject* obj = NewString(int(len + 1));
    if (obj) std::memcpy(obj->data.get(), text, len + 1);
    return obj;
}

VM::VMObject* VM::NewString(int length) {
    if (length < 1) length = 1;
    VMObject* obj = NewObject();
    if (!obj) return nullptr;
    char* chars = static_cast<char*>(_Mem_Alloc(u32(length)));
    if (!chars) {
        Error("VM::NewString - Error, no memory for %d characters", length);
        DropNewObject(obj);
        return nullptr;
    }
    chars[0] = 0;
    obj->kind = KIND_STRING;
    obj->data = chars;
    return obj;
}

VM::VMObject* VM::NewTable(VMObject* classTable) {
    VMObject* obj = NewObject();
    if (!obj) return nullptr;
    TableBlock* block = static_cast<TableBlock*>(mpTablePool->AllocDataPage());
    if (!block) {
        Error("VM::NewTable - Error, all %d script tables are in use", mpTablePool->Count());
        DropNewObject(obj);
        return nullptr;
    }
    *block = TableBlock{};
    obj->kind = KIND_TABLE;
    obj->classTable = 0;
    obj->data = block;
    // The class table is counted: it lives as long as a table of its class.
    if (classTable && classTable->kind == KIND_TABLE) {
        LockObject(classTable);
        obj->classTable = Ptr32_Pack(classTable);
    }
    return obj;
}

VM::VMObject* VM::NewIterator() {
    VMObject* obj = NewObject();
    if (!obj) return nullptr;
    IteratorRecord* rec = static_cast<IteratorRecord*>(_Mem_Alloc(sizeof(IteratorRecord)));
    if (!rec) {
        Error("VM::NewIterator - Error, out of memory");
        DropNewObject(obj);
        return nullptr;
    }
    *rec = IteratorRecord{nullptr, nullptr, 0};
    obj->kind = KIND_ITERATOR;
    obj->data = rec;
    return obj;
}

VM::VMObject* VM::NewFunction(unsigned key, int params, NativeFn fn, void* user) {
    VMObject* obj = NewObject();
    if (!obj) return nullptr;
    FunctionRecord* rec = static_cast<FunctionRecord*>(_Mem_Alloc(sizeof(FunctionRecord)));
    if (!rec) {
        Error("VM::NewFunction - Error, out of memory");
        DropNewObject(obj);
        return nullptr;
    }
    *rec = FunctionRecord{key, params, 0, nullptr, fn, user, 0, 0, -1};
    obj->kind = KIND_FUNCTION;
    obj->data = rec;
    return obj;
}

void VM::LockObject(VMObject* obj) {
    if (!obj || obj->kind == KIND_FREE) return;
    if (obj->refCount == 0 && obj->tempIndex >= 0) {
        s16 last = mavTempObjects[--mnTempObjects];
        mavTempObjects[obj->tempIndex] = last;
        maObjects[last].tempIndex = obj->tempIndex;
        obj->tempIndex = -1;
    }
    if (obj->kind == KIND_CONST_STRING) {
        // The text lies in its function's code, which may go before the holder: keep a copy.
        size_t len = std::strlen(obj->Text());
        if (char* chars = static_cast<char*>(_Mem_Alloc(u32(len + 1)))) {
            std::memcpy(chars, obj->Text(), len + 1);
            obj->data = chars;
            obj->kind = KIND_STRING;
        }
    }
    if (obj->refCount < kCountSaturated) ++obj->refCount;
}

void VM::UnlockObject(VMObject* obj) {
    if (!obj || obj->kind == KIND_FREE || obj->refCount <= 0 || obj->refCount == kCountSaturated) return;
    // At 0 the object becomes temporary again rather than going at once: frame slots may still
    // hold it, and the frame's collection frees it.
    if (--obj->refCount == 0) MakeTemporary(obj);
}

void VM::IncreaseObjectRef(const VarType* v) {
    if (IsCounted(v)) LockObject(v->Object());
}

void VM::DecreaseObjectRef(const VarType* v) {
    if (IsCounted(v)) UnlockObject(v->Object());
}

void VM::DeleteObject(VMObject* obj) {
    switch (obj->kind) {
    case KIND_STRING:
    case KIND_ITERATOR:
        Mem_Free(obj->data);
        break;
    case KIND_TABLE: {
        TableBlock* block = obj->Table();
        for (auto& head : block->heads) {
            for (TableEntry* e = head; e;) {
                TableEntry* next = e->next;
                DecreaseObjectRef(&e->value);
                mpTableEntryPool->DeletePage(e);
                e = next;
            }
        }
        mpTablePool->DeletePage(block);
        if (VMObject* cls = obj->ClassTable()) UnlockObject(cls);
        obj->classTable = 0;
        break;
    }
    case KIND_FUNCTION:
        Mem_Free(obj->Function()->code);
        Mem_Free(obj->data);
        break;
    default:
        break;
    }
    obj->kind = KIND_FREE;
    obj->tempIndex = -1;
    obj->refCount = 0;
    obj->data = nullptr;
    mavFreeObjects[mnFreeObjects++] = s16(obj - maObjects);
}

void VM::CollectGarbage() {
    if (!IsCreated()) return;
    if (IsScriptContext()) {
        Error("VM::CollectGarbage - Error, called while a script runs; nothing collected");
        return;
    }
    // Deleting a table may make its members temporary: they go in the same pass.
    while (mnTempObjects > 0) {
        VMObject* obj = &maObjects[mavTempObjects[--mnTempObjects]];
        obj->tempIndex = -1;
        DeleteObject(obj);
    }
    // Between frames no call is running: whatever the slots still hold is stale.
    std::memset(maFullStack, 0, sizeof maFullStack);
}
