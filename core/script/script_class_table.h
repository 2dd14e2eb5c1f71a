// A script class table made once per script machine from rows of functions: each row's function is
// the table's entry of its short name and, for the classes that offer them so, also the global of its
// long name. A table made on a machine that has since gone is forgotten, not used or unlocked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/script/kept_class_table.h"
#include "core/script/vm.h"

struct ScriptClassRow {
    const char* name;
    const char* longName;
    int params;
    VM::NativeFn fn;
    uintptr_t user = 0; // what the function reads as its userdata
};

class ScriptClassTable {
  public:
    // globals: each function is also the global of its long name; without, the long name is only the
    // function's own name and scripts reach it through the class's tables alone.
    constexpr explicit ScriptClassTable(bool globals = true) : mbGlobals(globals) {}
    // The table, made (and locked) on first use on the current machine; nullptr without a machine.
    VM::VMObject* Get(const ScriptClassRow* rows, size_t count);
    template <size_t N> VM::VMObject* Get(const ScriptClassRow (&rows)[N]) { return Get(rows, N); }
    // Unlocks the table when its machine is still there; forgets it either way.
    void Destroy();

  private:
    KeptClassTable mTable;
    bool mbGlobals;
};
