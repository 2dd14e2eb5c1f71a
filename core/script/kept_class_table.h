// A class table a native class keeps in a variable of its own (or an object's own table). The table
// belongs to the script machine it was set on: once that machine has gone the variable reads as null,
// so a later machine makes the table anew and nothing of the gone machine is used or unlocked.
#pragma once
#include "core/script/vm.h"

class KeptClassTable {
  public:
    constexpr KeptClassTable() = default;
    KeptClassTable(const KeptClassTable&) = delete;
    KeptClassTable& operator=(const KeptClassTable&) = delete;

    KeptClassTable& operator=(VM::VMObject* table) {
        mpTable = table;
        mnGeneration = VM::Generation();
        return *this;
    }
    operator VM::VMObject*() const {
        return mpTable && VM::IsCreated() && mnGeneration == VM::Generation() ? mpTable : nullptr;
    }

  private:
    VM::VMObject* mpTable = nullptr;
    unsigned mnGeneration = 0; // the machine the table belongs to
};
