// The frame and screen globals, the reset and power flags and the locked cache's buffers; the
// program entry and the system loop that set them are the start-up's (startup/boot.h).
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

void Bravado_SetStartUpDVDErrorHandling(int on);
