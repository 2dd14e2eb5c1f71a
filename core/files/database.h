// File database. Stand-in with the final entry points until the database lands.
#pragma once
#include "host/os/types.h"

// Files queued later under one of these group ids are placed at the low end of the database heap.
void Database_SetLowerEndAllocations(const u32* groupIds, int count);
