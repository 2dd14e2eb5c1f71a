// Program entry, the system loop and the frame; the frame and screen globals.
#pragma once
#include <atomic>

#include "host/os/types.h"

extern float Bravado_vFPS;   // fixed frame rate; 0: the frame time is measured
extern float Bravado_vDelta; // the current frame time in seconds
extern int Bravado_isWideScreen;
extern float Bravado_vScreenW, Bravado_vScreenH;
extern float ORTHO_W, ORTHO_H;
extern float ORTHO_SD_W, ORTHO_SD_H;

// Set by the reset and power callbacks at interrupt level (on the host, another thread).
extern std::atomic<int> gbWiiResetButtonPressed;
extern std::atomic<int> gbWiiPowerButtonPressed;
extern int gbIsNotInResetPreProcess;
extern int gbWiiReturnToMenuRequest;
extern int gbWiiDiscResetChecked;
extern int gbWiiStartUpDVDErrorHandling;

// The locked cache's four 4 KB regions and the skinning code's ping-pong records.
struct LCBuffer {
    void* region;
    LCBuffer* other;
};
extern void* pLCBuffers[4];
extern LCBuffer* gpBuffer1;
extern LCBuffer* gpBuffer2;
extern u8 bIsLCEnabled;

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
void Bravado_SetStartUpDVDErrorHandling(int on);

void ResetCallback();
void PowerCallback();
void ReturnToMenuCallback(); // never returns on the console; tests may catch the exit
