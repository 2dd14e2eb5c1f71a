// Script tables: 17 chains of entries that only grow while the table lives, an optional class table
// searched first, keys made from values, and iteration over the values.
#include "core/crc32.h"
#include "core/mem_pool.h"
#include "core/script/vm.h"

u32 VM::MakeTableKey(const VarType* v) {
    switch (v->type) {
    case TYPE_NUMBER:
    case TYPE_USERDATA:
        return v->value;
    case TYPE_STRING:
        return Cinder::Crc32(v->Object()->Text());
    default:
        Error("Don't know how to index a table using a type '%s'",
              unsigned(v->type) < 8 ? apzTypes[v->type] : "?");
        return 0;
    }
}

void VM::SetTableVar(VMObject* table, unsigned key, const VarType* v) {
    if (VarType* slot = GetTableVar(table, key)) {
        IncreaseObjectRef(v);
        DecreaseObjectRef(slot);
        *slot = *v;
        return;
    }
    TableEntry* e = static_cast<TableEntry*>(mpTableEntryPool->AllocDataPage());
    if (!e) {
        Error("Couldn't allocate memory for table key");
        return;
    }
    Ptr32<TableEntry>& head = table->Table()->heads[key % kTableBuckets];
    e->key = key;
    e->value = *v;
    e->next = head;
    head = e;
    IncreaseObjectRef(v);
}

void VM::SetTableUserdata(VMObject* table, unsigned key, void* p) {
    VarType v{};
    SetUserdata(&v, p);
    SetTableVar(table, key, &v);
}

void VM::TableCall(VMObject* table, void (*cb)(int key, VarType* value, void* user), void* user) {
    for (auto& head : table->Table()->heads)
        for (TableEntry* e = head; e; e = e->next)
            cb(int(e->key), &e->value, user);
}

void VM::TableGetNext(int iteratorSlot, int valueSlot) {
    VarType* it = GetStack(iteratorSlot);
    VarType* out = GetStack(valueSlot);
    VMObject* obj = it->type == TYPE_ITERATOR ? it->Object() : nullptr;
    // An Iterator value is never counted: one kept past its frame names a slot that is gone.
    if (!obj || obj->kind != KIND_ITERATOR) {
        Error("VM::TableGetNext - Error, '%s' is not an iterator",
              unsigned(it->type) < 8 ? apzTypes[it->type] : "?");
        it->SetNil();
        out->SetNil();
        return;
    }
    IteratorRecord* rec = obj->Iterator();
    if (rec->current) rec->current = rec->current->next;
    if (!rec->current && rec->table) {
        const TableBlock* block = rec->table->Table();
        while (rec->nextBucket < kTableBuckets) {
            int b = rec->nextBucket++;
            if (block->heads[b]) {
                rec->current = block->heads[b];
                break;
            }
        }
    }
    if (rec->current) {
        *out = rec->current->value;
        out->flag = 0;
        return;
    }
    rec->nextBucket = kTableBuckets;
    it->SetNil();
    out->SetNil();
}
