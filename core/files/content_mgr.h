// Content device. Stand-in with the final entry points until the file layer lands.
#pragma once
#include "host/os/types.h"

class ContentMgr {
  public:
    static ContentMgr* mpInstance;
    static s32 mErrorCode; // 0 when the drive is fine, else the last error status seen

    static void Create();
    static void Destroy();
    static ContentMgr* GetInstance() { return mpInstance; }

    virtual ~ContentMgr() = default;
    virtual int AddContent(int) { return 0; }
    virtual void RemoveContent(int) {}
};

class DVDContentMgr : public ContentMgr {
  public:
    static s32 mReadsInProgress;
};

void CDVD_Create(int useCDROM, int arg);
