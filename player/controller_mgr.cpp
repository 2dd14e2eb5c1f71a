/*
 * Holds one shared instance with an input record and tuning values per channel; Update reads no
 * devices, so the records stay zero unless other code writes them.
 */
#include "player/controller_mgr.h"

#include "host/os/call_log.h"

ControllerMgr* ControllerMgr::mpInstance = nullptr;

void ControllerMgr::CreateInstance() {
    if (!mpInstance) mpInstance = new ControllerMgr();
}
void ControllerMgr::DestroyInstance() {
    delete mpInstance;
    mpInstance = nullptr;
}
void ControllerMgr::CreateInternal(void*, void*) {}
void ControllerMgr::DestroyInternal() {}
void ControllerMgr::Update(float) {}
void ControllerMgr::StopRumbling() { HostCallLog_Add("ControllerMgr::StopRumbling()"); }

Input* ControllerMgr::GetInput(int channel) {
    return channel >= 0 && channel < kControllerChannels ? &mInputs[channel] : nullptr;
}

void ControllerMgr::WiiControllerDescriptorReady(WiiInputDesc* desc) {
    if (!desc) return;
    // The values are copied, so desc need not outlive the call.
    for (WiiInputDesc& t : mTuning) t = *desc;
}
