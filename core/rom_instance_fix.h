// The conversion set for an entry type of placed instance records (RomInstance_SetEntryFix).
#pragma once
#include "core/rom_instance.h"

RomInstanceEntryFix RomInstance_EntryFix(unsigned type); // null: the built-in one
