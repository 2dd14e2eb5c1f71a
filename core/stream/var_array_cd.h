// The index of a per-type stream file, read from the disc: the 32-byte header of the file's
// variable array block, then the block's header and hash index, which answer for a name key where
// the item lies on the disc and how big it is. Polled once per frame by the stream manager.
#pragma once
#include "host/os/types.h"

struct WiiFile;
struct CDVDSlot;
struct VarArray;

class VarArrayCd {
  public:
    enum State : u16 {
        STATE_NOFILE = 0,
        STATE_HEADER = 1, // reading the header
        STATE_HEADER_ARRIVED = 2,
        STATE_INDEX = 3, // reading the index
        STATE_INDEX_ARRIVED = 4,
        STATE_READY = 5,
    };
    static constexpr int kMaxName = 127;

    // Appends ".wii" and opens the file; when it exists, requests its first 32 bytes.
    explicit VarArrayCd(const char* name);
    ~VarArrayCd();
    VarArrayCd(const VarArrayCd&) = delete;
    VarArrayCd& operator=(const VarArrayCd&) = delete;

    // 1 when ready (and when there is no file), else 0.
    int Update();
    // 0 when the index has no such key; else the position in 16-byte units, the size rounded up to
    // 128 and the header size when asked; 1.
    int Find(u32 key, u32* position, u32* size, u32* headerSize) const;

    bool IsOpen() const { return mvState != STATE_NOFILE; }
    int State() const { return mvState; }
    u32 ConvertionId() const { return mvConvertionId; }
    WiiFile* File() const { return mpFile; }
    const char* Name() const { return mName; }

    // Takes a pending read of this file out of the request list: 1 when no read is outstanding
    // any more (the object may then be deleted), 0 while one is in the disc threads' hands.
    int CancelReads();
    // A read of this file is outstanding.
    int IsBusy() const;

    // Completion of this object's reads.
    static void StreamCB(void* self);

  private:
    void Fail(const char* why);
    bool BuildIndex();

    u16 mvState = STATE_NOFILE;
    u8 mvArrived = 0;
    u8* mpIndexBuffer = nullptr;
    u8* mpHeaderBuffer = nullptr;
    VarArray* mpIndex = nullptr;
    u32 mvPosition = 0; // data start, 16-byte units
    u32 mvReadSize = 0;
    u32 mvConvertionId = 0;
    char mName[kMaxName + 1 + 4] = {};
    CDVDSlot* mpSlot = nullptr;
    WiiFile* mpFile = nullptr;
    u32 mvFileLength = 0;
    u32 mvKey = 0; // request key of this file's own reads
};
