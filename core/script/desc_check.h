// Checks of loaded descriptor values before they are used.
#pragma once
#include "core/script/desc_mgr.h"

// Every float value of the record's rows (floats, angles, cosines, vectors, colours, in arrays too)
// that is not a finite number is reported, naming the descriptor's type, its name and the row, and
// takes the value at the same place in `defaults`, a record of the type's defaults as loading leaves
// them (fixed up). Returns how many values were replaced.
int DescMgr_ReplaceNonFinite(void* record, const void* defaults, const DescriptorEntry* rows, int count,
                             const char* type, const char* name);
