#include "core/script/kestrel_object.h"

#include "core/heap.h"
#include "core/script/script_mgr.h"

void* KestrelObject::operator new(size_t size) noexcept {
    return _Mem_AllocAlign(u32(size), ALIGN_16);
}

void KestrelObject::operator delete(void* p) {
    Mem_Free(p);
}

KestrelObject::~KestrelObject() {
    ClrKestrelTable();
}

void KestrelObject::InitKestrelFields(VM::VMObject* table) {
    VM::SetTableUserdata(table, kObjectKey, this);
}

bool KestrelObject::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId;
}

VM::VMObject* KestrelObject::GetKestrelClass() {
    return nullptr;
}

VM::VMObject* KestrelObject::GetKestrelTable() {
    if (!mpKestrelTable) {
        VM::VMObject* table = VM::NewTable(GetKestrelClass());
        if (!table) return nullptr;
        VM::LockObject(table);
        mpKestrelTable = table;
        InitKestrelFields(table);
    }
    return mpKestrelTable;
}

void KestrelObject::ClrKestrelTable() {
    if (!mpKestrelTable) return;
    if (VM::IsCreated()) {
        VM::SetTableUserdata(mpKestrelTable, kObjectKey, nullptr);
        VM::UnlockObject(mpKestrelTable);
    }
    mpKestrelTable = nullptr;
}

void KestrelObject::KestrelActivate() {
    if (VM::VMObject* table = GetKestrelTable()) VM::SetTableUserdata(table, kObjectKey, this);
}

void KestrelObject::KestrelDeactivate() {
    if (VM::VMObject* table = GetKestrelTable()) VM::SetTableUserdata(table, kObjectKey, nullptr);
}

bool KestrelObject::IsCreated(const VM::VarType* value) {
    return GetThis(value, kTypeId) != nullptr;
}

KestrelObject* KestrelObject::GetThis(const VM::VarType* value, int) {
    if (value->type != VM::TYPE_TABLE) return nullptr;
    const VM::VarType* p = VM::GetTableVar(value->Object(), kObjectKey);
    if (!p || p->type != VM::TYPE_USERDATA) return nullptr;
    return Ptr32_Unpack<KestrelObject>(p->value);
}

KestrelObject* KestrelObject::GetThis(int typeId) {
    return GetThis(VM::GetStack(0), typeId);
}

void KestrelObject::DIsCreated(int, int result) {
    VM::ReturnBool(result, IsCreated(VM::GetStack(0)) ? 1 : 0);
}

void KestrelObject::DIsTable(int, int result) {
    VM::ReturnBool(result, VM::IsTable(0) ? 1 : 0);
}

void KestrelObject::DIsUserdata(int, int result) {
    VM::ReturnBool(result, VM::IsUserdata(0) ? 1 : 0);
}

void KestrelObject::DPauseScriptTimer(int, int) {
    DScriptMgr::Pause(VM::GetBool(0));
}
