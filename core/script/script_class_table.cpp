/*
 * Builds a class table on the first request and locks it, then hands back that same table until
 * Destroy unlocks it or its machine goes.
 */
#include "core/script/script_class_table.h"

#include "core/crc32.h"
#include "core/script/script_mgr.h"

VM::VMObject* ScriptClassTable::Get(const ScriptClassRow* rows, size_t count) {
    if (VM::VMObject* table = mTable) return table; // null once its machine went
    if (!VM::IsCreated()) return nullptr;
    VM::VMObject* table = VM::NewTable(nullptr);
    mTable = table;
    if (!table) return nullptr;
    VM::LockObject(table);
    for (size_t i = 0; i < count; ++i) {
        const ScriptClassRow& r = rows[i];
        DScriptMgr::AddClassFunction(table, r.name, r.longName, r.params, r.fn, reinterpret_cast<void*>(r.user));
        if (!mbGlobals) continue;
        // The entry is read back because AddClassFunction returns nothing and adds no entry when
        // the function could not be made; table and global then share one function object.
        if (VM::VarType* f = VM::GetTableVar(table, Cinder::Crc32(r.name)))
            VM::SetVarFunction(Cinder::Crc32(r.longName), f->Object());
    }
    return table;
}

void ScriptClassTable::Destroy() {
    if (VM::VMObject* table = mTable) VM::UnlockObject(table); // only while its machine is there
    mTable = nullptr;
}
