#include "core/files/content_mgr.h"

ContentMgr* ContentMgr::mpInstance = nullptr;
s32 ContentMgr::mErrorCode = 0;
s32 DVDContentMgr::mReadsInProgress = 0;

void ContentMgr::Create() {
    if (!mpInstance) mpInstance = new DVDContentMgr();
}
void ContentMgr::Destroy() {
    delete mpInstance;
    mpInstance = nullptr;
}
void CDVD_Create(int, int) {}
