#include "platform/mc_mgr_wii.h"

void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;
void McMgr_WiiDesc_Register() {}
