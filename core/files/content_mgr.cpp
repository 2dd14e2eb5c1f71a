/*
 * Owns the one content device: Create makes it if absent, Destroy deletes it.
 */
#include "core/files/content_mgr.h"

ContentMgr* ContentMgr::mpInstance = nullptr;
std::atomic<s32> ContentMgr::mErrorCode{0};

void ContentMgr::Create() {
    if (!mpInstance) mpInstance = new DVDContentMgr();
}

void ContentMgr::Destroy() {
    delete mpInstance;
    mpInstance = nullptr;
}
