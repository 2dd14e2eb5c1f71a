#include "core/script/script_class_table.h"

#include "core/crc32.h"
#include "core/script/script_mgr.h"

VM::VMObject* ScriptClassTable::Get(const ScriptClassRow* rows, size_t count) {
    if (mpTable && mnGeneration != VM::Generation()) mpTable = nullptr; // its machine went
    if (mpTable || !VM::IsCreated()) return mpTable;
    mpTable = VM::NewTable(nullptr);
    mnGeneration = VM::Generation();
    if (!mpTable) return nullptr;
    VM::LockObject(mpTable);
    for (size_t i = 0; i < count; ++i) {
        const ScriptClassRow& r = rows[i];
        DScriptMgr::AddClassFunction(mpTable, r.name, r.longName, r.params, r.fn, reinterpret_cast<void*>(r.user));
        if (!mbGlobals) continue;
        if (VM::VarType* f = VM::GetTableVar(mpTable, Cinder::Crc32(r.name)))
            VM::SetVarFunction(Cinder::Crc32(r.longName), f->Object());
    }
    return mpTable;
}

void ScriptClassTable::Destroy() {
    if (!mpTable) return;
    if (VM::IsCreated() && mnGeneration == VM::Generation()) VM::UnlockObject(mpTable);
    mpTable = nullptr;
}
