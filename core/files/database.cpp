#include "core/files/database.h"

void Database_SetLowerEndAllocations(const u32*, int) {}
