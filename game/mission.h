// The running mission: one object made from one "mission" descriptor, alive from its creation by the
// mission manager until the mission ends. It owns the data files and descriptor files its scripts
// load on top of the world, runs the descriptor's script hooks through its phases, keeps the
// checkpoint record in the mission persistence store and tears everything down again. Scripts hold
// it as a table of class "mission".
#pragma once
#include <memory>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/kestrel_object.h"
#include "core/script/vm.h"

struct Database;
struct GammaRampDesc;

// The "mission" descriptor record, in the console's layout.
struct MissionDesc {
    struct File {
        char name[64];
        u8 unused[64];
    };
    struct Checkpoint {
        u32 marker, carMarker, spline, saveName;
    };
    static constexpr int kMaxFiles = 16;
    static constexpr int kMaxLockObjects = 100;
    static constexpr int kMaxCheckpoints = 32;

    u32 preload, unload, startup, update, cleanup, camUpdate, preStartup, preStartupDone;
    u32 player1Create, player2Create, specialSceneSetup, specialSceneFinish;
    char cityPath[64], cityFile[64], streamAnimFile[64];
    char preMovie[2][64];        // premovie, premovieb
    u32 preMovieSubtitle[2][2];  // [movie][subtitle]
    char postMovie[2][64];       // postmovie, postmovieb
    u32 postMovieSubtitle[2][2]; // [movie][subtitle]
    u32 playerDesc, player2Desc;
    s32 fileCount;
    File files[kMaxFiles];
    s32 lockObjectCount;
    u32 lockObjects[kMaxLockObjects];
    s32 checkpointCount;
    Checkpoint checkpoints[kMaxCheckpoints];
    u32 fadeAtEnd, isHub;
    f32 ambient[3];
    f32 shadow[4];
    u32 loadTopScreen, loadBottomScreen;
    u32 globalSaveId;
    u32 fevFile;
    s32 xboxRichPresence;
};
static_assert(sizeof(MissionDesc) == 3564, "a mission descriptor is 3564 bytes");

void MissionDescFixUp(void* record);

class Mission : public KestrelObject, private DescMgr::Holder {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("mission");
    static constexpr u32 kDefaultGammaRamp = 0x4A3D181D;
    // The checkpoint record in the mission store, under the key of "mission".
    static constexpr u32 kCheckpointRecordKey = Cinder::Crc32("mission");
    static constexpr int kCheckpointRecordSize = 1032;
    static constexpr int kSaveImageSize = 1024;
    static constexpr int kMaxDataFiles = 10;
    static constexpr int kMaxPendingUnloads = 16;
    static constexpr int kMaxDescFiles = 10;
    // Group of the descriptor files in the database, and of the mission's script files.
    static constexpr int kDescGroup = 10;
    static constexpr int kScriptGroup = 1;

    enum Phase : s32 {
        PHASE_CREATED = 0,
        PHASE_LOADING = 1,
        PHASE_PRELOADING = 3,
        PHASE_LOADED = 4,
        PHASE_STARTUP = 5,
        PHASE_RUNNING = 6,
        PHASE_PRESTARTUP = 7,
        PHASE_PRESTARTUP_WAIT = 8,
        PHASE_SPECIAL_SCENE = 9,
    };

    typedef void (*NativeCB)(int result, void* user);

    struct DataFile {
        u32 key; // Crc32 of the file name; also its database group
        u8 lockCount, refCount, shared, notified;
        s32 result; // 0 while loading, else the database's completion code
        VM::VMObject* scriptCB;
        NativeCB nativeCB;
        void* user;
    };
    struct PendingUnload {
        u32 key;
        VM::VMObject* scriptCB;
    };
    struct DescFile {
        u32 key;
        u8 refCount, shared;
        s32 result;
        VM::VMObject* scriptCB;
        NativeCB nativeCB;
        void* user;
        u32 fileId;    // Crc32 of "path/file", the id its descriptors are flushed by
        char name[64]; // "path/file", as queued
    };

    explicit Mission(int nameKey);
    ~Mission() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    // Unlocks the class table (the mission manager's teardown).
    static void DestroyKestrelClass();

    void LoadData(const char* path, const char* file, VM::VMObject* scriptCB, NativeCB nativeCB = nullptr,
                  void* user = nullptr);
    void UnloadData(const char* path, const char* file, VM::VMObject* scriptCB, int now);
    void UnloadDataNow(unsigned key, VM::VMObject* scriptCB);
    void LoadDesc(const char* path, const char* file, VM::VMObject* scriptCB, NativeCB nativeCB = nullptr,
                  void* user = nullptr);
    void UnloadDesc(const char* path, const char* file, int now);

    void Finish();
    void Update(float dt);
    void ClrAiTable(int nameKey);

    static void DataLoadFileCB(Database* db, void* data, unsigned size, void* user, int code);
    static void DescLoadFileCB(Database* db, void* data, unsigned size, void* user, int code);
    // The component containers' file-lock hook.
    static void LockDataFile(unsigned key, int lock);
    static void DestroyTableEntriesCB(int key, VM::VarType* entry, void* functionKey);

    // Checkpoint record: written from the mission's checkpoint, start marker override and "save"
    // table; read back into the checkpoint and override. False when there is no record.
    void WriteCheckpointRecord();
    // What "setcheckpoint" saves after setting the checkpoint: the players' state, the record,
    // the containers' state and both store images.
    void SaveCheckpoint();
    // Creates one NPC from a table of fields ("aicreatetable").
    void AiCreateTable(VM::VMObject* table);
    bool ReadCheckpointRecord();
    // The "save" table read from the record's table image (bounded by the record), or null.
    static VM::VMObject* LoadSaveTable();

    // Script files of the descriptor: queued by the mission manager, each answered here. A file
    // that failed to load or was refused makes the mission's load fail; LoadFailure names it.
    void QueueScriptFiles();
    static void ScriptLoadFileCB(Database* db, void* data, unsigned size, void* user, int code);
    const char* LoadFailure() const { return maLoadFailure[0] ? maLoadFailure : nullptr; }
    void SetLoadFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The rail camera zone the players stand in (the zones' property sets them): player one's, and the
    // one in force.
    void SetRailCamZone(u32 name) { mRailCamZone = name; }
    void SetRailCamZonePlayer1(u32 name) { mRailCamZonePlayer1 = name; }
    void RestoreRailCamZone() { mRailCamZone = mRailCamZonePlayer1; }
    u32 mRailCamZone = 0, mRailCamZonePlayer1 = 0;

    // Fields, in the record's order.
    u32 mNameKey = 0;
    const GammaRampDesc* mpGammaRamp = nullptr;
    const MissionDesc* mpDesc = nullptr;
    s32 mCheckpoint = 0;
    u32 mStartMarkerOverride = 0;
    u32 mFinishKey = 0;
    u32 mFailReason = 0;
    s32 mPhase = PHASE_CREATED;
    u32 mCamUpdateArg = 0;
    u8 mbLoadingScreenLocked = 0, mbLoadingScreenFade = 0;
    u8 mbFinished = 0;
    s8 mnPendingNotifications = 0;
    u8 mbFailed = 0, mbRestart = 0, mbUnloading = 0, mbCheckpointSetThisRun = 0;
    s8 mnPendingUnloads = 0;
    s8 mnDescFiles = 0;
    s32 mnDataFiles = 0;
    f32 mLastDt = 0;
    DataFile maDataFiles[kMaxDataFiles] = {};
    PendingUnload maPendingUnloads[kMaxPendingUnloads] = {};
    DescFile maDescFiles[kMaxDescFiles] = {};
    u32 mSpecialSceneType = 0;
    u16 mSpecialSceneOption = 0;
    u32 mSpecialSceneCB = 0;
    f32 mSpecialSceneTime = 0;

    // Host additions: why the mission's own files did not load (empty when they did).
    char maLoadFailure[160] = {};
    // The mission whose load callbacks are being answered; cleared when it is deleted meanwhile.
    static Mission* spAnswering;

  private:
    // A file flushed under the mission (its own, or a boot file its scripts loaded and unloaded):
    // the mission goes on with copies of its records.
    void DescsGoing() override;
    std::unique_ptr<MissionDesc> mpKeptDesc;
    std::unique_ptr<GammaRampDesc> mpKeptGammaRamp;

    void RemoveDataFile(int i);
    void RemovePendingUnload(int i);
    void RemoveDescFile(int i);
    void UpdateDataFiles();
    void CallHook(u32 key, int nargs, int resultSlot);
    static VM::VMObject* Locked(VM::VMObject* fn);
    static void Unlock(VM::VMObject*& fn);
};

// Completion codes handed to the load callbacks.
enum { MISSION_LOAD_FAILED = 4 };
