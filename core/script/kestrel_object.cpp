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

namespace {
// Stores the object (or null) under "_kestrelobject", marked as the engine's: a value a script
// writes there carries no mark and names nothing.
void Bind(VM::VMObject* table, KestrelObject* o) {
    VM::VarType v{};
    VM::SetUserdata(&v, o);
    if (o) v.flag = KestrelObject::kBoundMark;
    VM::SetTableVar(table, KestrelObject::kObjectKey, &v);
}
} // namespace

void KestrelObject::InitKestrelFields(VM::VMObject* table) {
    Bind(table, this);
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
    // A table of a gone machine is only forgotten: its place may hold an object of the new one.
    if (VM::VMObject* table = mpKestrelTable) {
        Bind(table, nullptr);
        VM::UnlockObject(table);
    }
    mpKestrelTable = nullptr;
}

void KestrelObject::KestrelActivate() {
    if (VM::VMObject* table = GetKestrelTable()) Bind(table, this);
}

void KestrelObject::KestrelDeactivate() {
    if (VM::VMObject* table = GetKestrelTable()) Bind(table, nullptr);
}

bool KestrelObject::IsCreated(const VM::VarType* value) {
    return GetThis(value, kTypeId) != nullptr;
}

KestrelObject* KestrelObject::GetThis(const VM::VarType* value, int) {
    if (value->type != VM::TYPE_TABLE) return nullptr;
    VM::VMObject* table = value->Object();
    const VM::VarType* p = VM::GetTableVar(table, kObjectKey);
    if (!p || p->type != VM::TYPE_USERDATA || !p->value) return nullptr;
    // Only a value the engine stored names an object (it is cleared when the object goes), and only
    // in that object's own table.
    if (p->flag != kBoundMark) {
        VM::Error("KestrelObject - Error, the table's _kestrelobject %08x was not set by its object",
                  p->value);
        return nullptr;
    }
    KestrelObject* o = Ptr32_Unpack<KestrelObject>(p->value);
    return o->PeekKestrelTable() == table ? o : nullptr;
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
