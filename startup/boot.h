// Program entry, the system loop and the frame.
#pragma once
#include "core/boot_wii.h"

extern const u32 characterFileCRCs[17];

// main(): steps 1..13 of start-up; never returns.
[[noreturn]] void Boot_Main();
// Start-up up to (not including) handing control to the system loop.
void Boot_Start();

[[noreturn]] void Bravado_Run(void (*frame)());
// One pass of the system loop (Bravado_Run repeats it for ever).
void Bravado_RunPass(void (*frame)());
void Bravado_Mainloop();
void Bravado_UpdateTime();

void ResetCallback();
void PowerCallback();
void ReturnToMenuCallback(); // never returns on the console; tests may catch the exit
