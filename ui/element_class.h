// The script class of an element type: a locked table of the base element functions and the
// type's own, made on first use and let go at the overlay's teardown.
#pragma once
#include "core/script/kept_class_table.h"
#include "core/script/vm.h"

struct ElementClassRow {
    const char* name;
    int count;
    VM::NativeFn fn;
};

// Makes the class once, while the script machine runs: the base functions and the rows, each also
// known as "<className>_<name>". Null when no table could be made.
VM::VMObject* ElementClass_Build(KeptClassTable& cls, const char* className, const ElementClassRow* rows,
                                 int n);
void ElementClass_Release(KeptClassTable& cls);
