// The frame and screen globals (core/boot_wii.h).
#include "core/boot_wii.h"

float Bravado_vFPS = 0;
float Bravado_vDelta = 0;
int Bravado_isWideScreen = 0;
float Bravado_vScreenW = 640, Bravado_vScreenH = 480;
float ORTHO_W = 640, ORTHO_H = 480;
float ORTHO_SD_W = 640, ORTHO_SD_H = 480;

// Atomic, so one thread can set the flag while another reads it without a data race; the plain
// ints below give no such guarantee.
std::atomic<int> gbWiiResetButtonPressed{0};
std::atomic<int> gbWiiPowerButtonPressed{0};
int gbIsNotInResetPreProcess = 1;
int gbWiiReturnToMenuRequest = 0;
int gbWiiDiscResetChecked = 0;
int gbWiiStartUpDVDErrorHandling = 0;

void* pLCBuffers[4];
static LCBuffer sBuffer1, sBuffer2;
// Points at static storage, so the buffer must not be freed.
LCBuffer* gpBuffer1 = &sBuffer1;
LCBuffer* gpBuffer2 = &sBuffer2;
u8 bIsLCEnabled = 0;

void Bravado_SetStartUpDVDErrorHandling(int on) { gbWiiStartUpDVDErrorHandling = on; }
