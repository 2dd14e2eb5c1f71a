/*
 * Starts the platform services in a fixed order, advances the calendar clock by elapsed ticks on
 * each update, and shuts down the controllers before the content manager. The controllers are
 * reached only through the registered hooks, and a null hook is skipped.
 */
#include "core/system.h"

#include <cstdlib>

#include "core/files/content_mgr.h"
#include "core/random.h"
#include "core/real_clock.h"
#include "host/os/os.h"

namespace {
bool sHaveTick = false;
OSTick sLastTick = 0;
SystemControllerHooks sControllers{};
} // namespace

// Must come before System_Init, or the create hook is not called.
void System_SetControllerHooks(const SystemControllerHooks& hooks) {
    sControllers = hooks;
}

void System_Init(int a, int b, int c, const char** argv, int e, int f, int g) {
    OSInit();
    ContentMgr::Create();
    ContentMgr::GetInstance()->AddContent(2);
    // Quantisation registers 4..7: u8, u16, s8, s16 with scale 0, for loads and stores.
    OSSetGQR(4, 4, 0, 4, 0);
    OSSetGQR(5, 5, 0, 5, 0);
    OSSetGQR(6, 6, 0, 6, 0);
    OSSetGQR(7, 7, 0, 7, 0);
    RealClock_ReadRTC(&Sys_RealTime);
    BrixRand_Open();
    CDVD_Create(a, e);
    // Last, so that the controllers start with the system, content and disc set up.
    if (sControllers.create) sControllers.create(f, g);
}

void System_Update(float dt) {
    OSTick now = OSGetTick();
    // The first update has no earlier tick to measure from, so it starts from the current one.
    if (!sHaveTick) {
        sHaveTick = true;
        sLastTick = now;
    }
    OSTick diff = now >= sLastTick ? now - sLastTick : sLastTick - now;
    sLastTick = OSGetTick();
    RealClock_Update(&Sys_RealTime, diff);
    if (sControllers.update) sControllers.update(dt);
}

void System_ShutDown() {
    if (sControllers.destroy) sControllers.destroy();
    if (ContentMgr::GetInstance()) ContentMgr::GetInstance()->RemoveContent(2);
    ContentMgr::Destroy();
}
