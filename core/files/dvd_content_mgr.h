// The content device over the console's disc library.
#pragma once
#include <atomic>

#include "core/files/content_mgr.h"

class DVDContentMgr : public ContentMgr {
  public:
    // Synchronous-read disc requests in flight; -1 stops every further synchronous read.
    static std::atomic<s32> mReadsInProgress;

    DVDContentMgr();

    int OpenFile(const char* name, ContentFileInfo* info, ContentHandle* handle) override;
    void CloseFile(ContentFileInfo* info) override;
    u32 ReadFile(ContentFileInfo* info, void* dest, u32 size, int offset, int returnOnError,
                 ContentErrorCB errorCB, void* user) override;
    int ReadFileAsync(ContentFileInfo* info, void* dest, u32 size, int offset, ContentReadCB cb) override;
    u32 GetFileLength(ContentFileInfo* info) override;
    u64 GetStartAddr(ContentFileInfo* info) override;

    // Completion of the synchronous read's disc requests.
    static void DVDReadCallback(s32 result, DVDFileInfo* info);
};
