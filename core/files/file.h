// The file system the program calls: open, read, seek, length, disc position, whole-file load.
#pragma once
#include "core/files/content_mgr.h"
#include "host/os/types.h"

// One open file.
struct WiiFile {
    u32 position; // byte offset of the next read
    ContentFileInfo info;
};

class CFile {
  public:
    static CFile* mpInstance;

    static void Create();
    static void Destroy();
    static CFile* GetInstance() { return mpInstance; }

    virtual WiiFile* NewFile(const char* name) = 0;
    virtual WiiFile* OpenFile(const char* name, unsigned int flags) = 0;
    virtual void CloseFile(WiiFile* file) = 0;
    virtual int isEmpty(WiiFile* file) = 0;
    virtual int Modified(WiiFile* file) = 0;
    virtual int Created(WiiFile* file) = 0;
    virtual u32 Read(WiiFile* file, char* dest, unsigned int size) = 0;
    virtual u32 Write(WiiFile* file, void* src, unsigned int size) = 0;
    virtual int GetRow(WiiFile* file, char* dest, int size) = 0;
    virtual u32 Seek(WiiFile* file, unsigned int offset, int whence) = 0;
    virtual u32 Length(WiiFile* file) = 0;
    // The file's start on the disc in 16-byte units.
    virtual u32 DiskOffset(WiiFile* file) = 0;
    // The whole file in a 32-byte aligned block of the current heap (length rounded up to 32);
    // the length goes to *size. Null when the file cannot be opened, allocated or read.
    virtual void* Load(const char* name, unsigned int* size) = 0;
    virtual int ReadIOP(WiiFile* file, void* dest, int size) = 0;
    virtual void SetErrorCB(void (*cb)(int status, void* user), void* user) {}
    virtual void SetReturnOnError(int flag) {}
    virtual ~CFile() = default;
};

class FileWII : public CFile {
  public:
    WiiFile* NewFile(const char* name) override;
    WiiFile* OpenFile(const char* name, unsigned int flags) override;
    void CloseFile(WiiFile* file) override;
    int isEmpty(WiiFile*) override { return 0; }
    int Modified(WiiFile*) override { return 0; }
    int Created(WiiFile*) override { return 0; }
    u32 Read(WiiFile* file, char* dest, unsigned int size) override;
    u32 Write(WiiFile*, void*, unsigned int size) override { return size; }
    int GetRow(WiiFile*, char*, int) override { return 0; }
    u32 Seek(WiiFile* file, unsigned int offset, int whence) override;
    u32 Length(WiiFile* file) override;
    u32 DiskOffset(WiiFile* file) override;
    void* Load(const char* name, unsigned int* size) override;
    int ReadIOP(WiiFile*, void*, int) override { return 0; }
    void SetErrorCB(void (*cb)(int status, void* user), void* user) override;
    void SetReturnOnError(int flag) override;

  private:
    void (*mErrorCB)(int status, void* user) = nullptr;
    void* mErrorUser = nullptr;
    s32 mReturnOnError = 0;
};

ContentFileInfo* File_GetFileInfo(WiiFile* file);
