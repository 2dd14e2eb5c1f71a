#include "platform/hbm_mgr.h"

#include "host/os/call_log.h"

namespace {
bool sShowing = false;
int sEnabled = 1;
int sNextResult = 0;
} // namespace

void HBMmgr::Create() {}
void HBMmgr::Destroy() {}
int HBMmgr::IsHomeMenuStart() { return sShowing ? 1 : 0; }
void HBMmgr::SetHomeMenuEnable(int enable) { sEnabled = enable; }
int HBMmgr::IsHomeMenuEnabled() { return sEnabled; }
int HBMmgr::IsStartUpReady() { return 1; }
int HBMmgr::WiiHomeMenuUpdate() {
    int r = sNextResult;
    sNextResult = 0;
    return r;
}
void HBMmgr::SetShowingForTest(bool showing) { sShowing = showing; }
void HBMmgr::SetNextResultForTest(int result) { sNextResult = result; }
void HBMmgr::WiiHomeMenuInit(int arg) { HostCallLog_Add("HBMmgr::WiiHomeMenuInit(%d)", arg); }

namespace {
int sReady = 0;
} // namespace

void HBMmgr::SetHomeMenuReady(int ready, unsigned sound) {
    HostCallLog_Add("HBMmgr::SetHomeMenuReady(%d, %08x)", ready, sound);
    sReady = ready;
}
int HBMmgr::IsHomeMenuReady() { return sReady; }
void HBMmgr::SetDVDErrorCB(void (*)(int, void*), void*) {}
