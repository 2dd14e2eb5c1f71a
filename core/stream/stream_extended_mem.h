// The stream manager's extended-memory flag: set when the city memory lent to the game lock comes
// back, or by the scripts ("useextendedmem").
#pragma once

void StreamMgr_SetExtendedMemory(int on);
int StreamMgr_IsExtendedMemory();
