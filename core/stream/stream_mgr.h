// The stream manager: the registered stream files, one table of live stream entries per data type,
// turning a new entry into a disc request (found in the stream files or, failing that, in the file
// database), the disc request list run every frame, the delayed-delete list, disc-error reports,
// and the city's cell changes (blocking ordinary requests while a newly entered cell's data is
// requested, driving the duplicated-data file). One manager; every entry point is static and does
// nothing (or answers a neutral value) while there is none. Main thread only.
#pragma once
#include "core/stream/stream_data_entry.h"
#include "core/stream/stream_mgr_memory.h"
#include "host/os/types.h"

class IopStreamer;
class VarArrayCd;
class CDuplDataFile;
struct HashFixed;
struct DynArray;
struct WiiFile;

// The data-type table passed to StreamMgr::Create: records per type and their size.
extern const StreamDataTypeInfo aDataInfo[kStreamDataTypes];
// Record sizes of the entry classes (each class fits its type's size).
constexpr u32 kStreamEntryRecordSize[kStreamDataTypes] = {128, 160, 320, 96, 160, 128, 160, 128, 0, 0};

// One registered stream file.
struct StreamFileEntry {
    s32 type; // 0-7, or 9
    s32 indexReady;
    s32 waitingForDuplData;
    s32 priority;        // lower is searched first
    VarArrayCd* index;   // types 0-7
    CDuplDataFile* dupl; // type 9

    // 1 with the element's disc position (16-byte units), size and file, else 0.
    int FindElement(int type, u32 key, u32* position, u32* size, WiiFile** file) const;
};

class StreamMgr {
  public:
    typedef StreamDataTypeInfo DataTypeInfo;
    typedef void (*DVDErrorCB)(int error, void* user);

    static constexpr int kMaxStreamFiles = 10;
    static constexpr int kDelayedDeleteRoom = 2048;
    static constexpr int kAddCityMaxRequests = 1600;
    static constexpr u32 kAddCityMaxPrioritisedBytes = 204800;

    // Builds the manager once (tables, delayed-delete list, disc request list, stream memory, the
    // resolve-callback pool), then the texture animation and external light managers. False when
    // the memory cannot be had (no manager then).
    static bool Create(u32 blockHeapKB, u32 cityKB, const DataTypeInfo* dataTypeInfo);
    // Flushes the delayed-delete list until it is empty, deletes the manager, then the texture
    // animation and external light managers.
    static void Destroy();
    // Managers made at the end of Create and torn down at the end of Destroy: the renderer's texture
    // animations and streamed lights, registered at start-up.
    static void SetCompanions(void (*create)(), void (*destroy)());
    static bool Exists() { return mpInstance != nullptr; }

    // The manager's disc request list, or null while there is no stream manager.
    static IopStreamer* GetIopStreamer();
    static StreamMgrMemory* GetMemory();

    // Registers a stream file (replacing one of the same type and priority): 1, or 0 when it cannot
    // be opened or ten files are registered.
    static int AddStreamFile(int type, const char* name, int priority);
    // 1, or 0 when no such file is registered.
    static int RemoveStreamFile(int type, int priority);
    static int GetNumStreamFiles();
    static const StreamFileEntry* GetStreamFile(int i);
    // The name of the registered stream file reading through `file`, or "a stream file".
    static const char* FileName(const WiiFile* file);

    // Every registered stream file has its index ready (true with no files).
    static int isReady();
    // No manager, or the disc request list is idle.
    static int isIdle();

    static StreamDataEntry* FindEntry(u32 key, int type);
    // Takes the entry out of its table (count lowered when it was there).
    static void Remove(u32 key, int type);
    static void Remove(StreamDataEntry* entry);
    // The entry's data lay in the city memory that is lent, and it waits to be read again there.
    static bool AwaitsReload(const StreamDataEntry* entry);
    // Live entries of a type, or of all types for 0xFFFFFFFF.
    static int GetNumEntries(u32 type);
    static int GetMaxEntries(int type);
    // Calls fn(entry, user) for every live entry of the type.
    static void ForEachEntry(int type, void (*fn)(StreamDataEntry*, void*), void* user);

    static void DelayDelete(StreamDataEntry* entry);
    // Returns the number still waiting.
    static int FlushDelayedDelete();
    static int GetNumDelayed();

    // Starts an entry's read (called by every entry's constructor).
    static void StreamEntry(StreamDataEntry* entry);

    // Cell change.
    static void SetGameCell(u32 cell, u32 previousCell);
    static void StopCellReq();
    static int IsBlockCellRequests();
    static int IsAddCityRequest();
    static void PreloadDuplicatedDataHash(u32 cell, const u32* cells, int count);
    // Set by the cell iterator list while the difference data of a cell change loads.
    static void SetDiffDataLoading(int on);
    static int IsCellChangePending();
    // The cell's requests are still being issued (from SetGameCell until StopCellReq).
    static int IsCellRequests();

    static void InitCityMemory(const void* grid);
    // Frees the city memory, or, while an entry's data still lies in it, once the last such entry
    // has been deleted (or with the manager).
    static void ReleaseCityMemory();
    // Lends the top size bytes of the city memory: the range's start, or null.
    static void* LockCityMemory(u32 size, int prepare, u32 blockSize);
    // Polled until it returns 1.
    static int UnlockCityMemory();

    static void DeletePrestreamedData(int arg);
    static void SetDVDErrorCB(DVDErrorCB callback, void* user);
    // Registers the script function "citymgr_streaming".
    static void RegisterKestrelFunctions();
    static int IsStreamingStats();
    static void ToggleStreamingStats();

    static void Update(float dt);

  private:
    struct Reload {
        StreamDataEntry* entry;
        int type;
        int unread; // its first read was taken out of the request list: read it, do not re-read
    };

    StreamMgr() = default;
    ~StreamMgr() = default;
    static void SortFiles();
    static void DeleteFile(int i);
    static void DeleteEntryNow(StreamDataEntry* e);

    static StreamMgr* mpInstance;

    s32 mvStreamingStats = 0;
    HashFixed* mpEntries[kStreamEntryTypes] = {};
    s32 mvNumEntries[kStreamEntryTypes] = {};
    s32 mvMaxEntries[kStreamEntryTypes] = {};
    DynArray* mpDelayedDelete = nullptr;
    u32 mvPoolSize[kStreamEntryTypes] = {};
    s32 mvNumFiles = 0;
    StreamFileEntry maFiles[kMaxStreamFiles] = {};
    s32 mvPhase = 0;
    s32 mvDiffDataLoading = 0;
    s32 mvCellChangePending = 0;
    s32 mvCellRequests = 0;
    Reload* mpReload = nullptr;
    s32 mvNumReload = 0;
    s32 mvReloadNext = 0;
    IopStreamer* mpStreamer = nullptr;
    StreamMgrMemory* mpMemory = nullptr;
    DVDErrorCB mpDVDErrorCB = nullptr;
    void* mpDVDErrorUser = nullptr;
    s32 mvDVDErrorReported = 0;
    s32 mvCityReleasePending = 0; // ReleaseCityMemory waits for the entries with data in it

    friend class StreamDataEntry;
};
