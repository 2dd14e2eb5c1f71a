// The NPC pool and its scheduling: 30 NPCs, decided each frame from their cell distance to a level-of-
// detail centre that runs ahead of the player: updated, frozen or removed, and given a physics body or
// not; the grid of 8 x 8 unit cells in which every spatial reader is filed, the position queries on
// it, the flocking, and the queue of spawn requests worked every second frame.
#pragma once
#include "ai/ai_npc.h"
#include "core/math_types.h"
#include "core/script/vm.h"

class Mission;
class hkpSimpleShapePhantom;
struct HashFixed;

typedef void (*AiResultCallback)(AiNpc* npc, void* data, int ok);

// One queued spawn.
struct AiCreateRequest {
    AiNpc* mpNpc;
    VM::VMObject* mpCreateCB;
    VM::VMObject* mpDeathCB;
    VM::VMObject* mpSpareCB;
    VM::VMObject* mpDeleteCB;
    VM::VMObject* mpVoLookup;
    AiNpcCallback mpfnDeath;
    AiNpcCallback mpfnDelete;
    AiResultCallback mpfnResult;
    void* mpUserData;
    class RomInstanceStr* mpMarker;
    // The class, copied: a mission may unload the file of the record before the request is served.
    AiClassDesc mClass;
    bool mbClass;
    s32 mPerson, mCharacter, mAnimTable, mContainer;
    s8 mPersonArg, mKind, mPriority;
    u16 mFlags;
    s8 mVisionMode;
    u8 mType; // 1 at a marker, 2 at a position
    hkpSimpleShapePhantom* mpPhantom;
    s32 mUsePhantom, mSkipClear;
    s32 mMarkerKey;
    V_t mPos;
    f32 mYaw;
};

class AiSpatialMgr {
  public:
    static constexpr int kMaxNpcs = 30;
    static constexpr int kMaxReaders = 255;
    static constexpr float kCellSize = 8.0f;
    // Spawn flags.
    static constexpr u32 kSpawnPhysical = 0x02, kSpawnNonPhysical = 0x04, kSpawnNoOption8 = 0x08,
                         kSpawnHidden = 0x10, kSpawnAreaMap = 0x80, kSpawnByPosition = 0x200,
                         kSpawnCutsceneHeld = 0x400;
    // Schedule codes.
    enum { kRemove = 0, kFreeze = 2, kUpdate = 3 };
    // Entries of mCellDist.
    enum { CD_REMOVE1, CD_REMOVE2, CD_REMOVE3, CD_FREEZE1, CD_FREEZE2, CD_FREEZE3, CD_BIAS, CD_LOD0, CD_LOD1,
           CD_LOD2, CD_LOD3, CD_COUNT };

    static AiSpatialMgr* Create();
    static void Destroy();
    static void Flush();
    static void Update(float dt);
    static void Render();
    static void RenderCB(void*);
    static void InitCamera();
    static AiSpatialMgr* GetInstance() { return spAiSpatialMgr; }

    // The pool.
    static AiNpc* AiAlloc(int name, int priority);
    static int TryToReclaimAi(int wanted, unsigned maxPriority);
    static int AiRemove(AiNpc* npc);
    static void AiRemoveRequest(AiNpc* npc);
    static AiNpc* FindAi(int name);
    static char EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char kind);
    static char EvalCellDeltas2LOD(unsigned short dx, unsigned short dz);
    static void DeltaPos2Cam(const V_t* pos, short* dx, short* dz);
    static int GetCellDistFreezScriptLow();
    static int GetCellDistFreezScriptNormal();
    static int GetCellDistFreezScriptHigh();
    void FlushInt();
    void UpdateInt();

    // Spawn requests.
    static void AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* cls, int person, int character, int animTable,
                                      int container, int personArg, VM::VMObject* createCB, VM::VMObject* deathCB,
                                      VM::VMObject* deleteCB, VM::VMObject* voLookup, int priority, int kind,
                                      int flags, int visionMode, int markerKey, int usePhantom, AiNpcCallback fnDeath,
                                      AiNpcCallback fnDelete, AiResultCallback fnResult, void* userData,
                                      int skipClear);
    static void AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* cls, int person, int character, int animTable,
                                      int container, int personArg, VM::VMObject* createCB, VM::VMObject* deathCB,
                                      VM::VMObject* deleteCB, VM::VMObject* voLookup, int priority, int kind,
                                      int flags, int visionMode, const V_t* pos, float yaw, int usePhantom,
                                      AiNpcCallback fnDeath, AiNpcCallback fnDelete, AiResultCallback fnResult,
                                      void* userData, int skipClear);
    static int AiCreateRequestSort(const void* a, const void* b);
    void AiCreateRequestProcess();
    void AiCreateRequestRemove(unsigned index, int releaseNpc);
    static void AiCreateRequestPurgeMission(Mission* mission);
    static void AiRemoveAllCreateRequests();

    // The grid and its queries.
    static void ReaderAdd(AiSpatialReader* reader);
    static void ReaderRemove(AiSpatialReader* reader);
    static int IsPositionClear(const V_t* pos, float radius, int ignorePlayers, unsigned skipFlags,
                               hkpSimpleShapePhantom* phantom);
    static int IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned factions);
    static int IsReaderInsideType(AiSpatialReader* reader, AiSpatialReader::SPATIALREADER_TYPES type);
    static hkpSimpleShapePhantom* AiCreatePhantom(const V_t* pos, float radius);
    static void AiRemovePhantom(hkpSimpleShapePhantom* phantom);
    void CalculateFlockAdjustVel();

    // The cell of a coordinate and the grid key of a cell.
    static short Cell(float c);
    static u32 CellKey(short cx, short cz) { return (u32(u16(cx)) << 16) | u16(cz); }
    // Files the reader under the cell of p (nothing when the cell is the stored one).
    static void Refile(AiSpatialReader* reader, const V_t* p);
    // Up to max readers of the (2 span + 1)^2 cells around (cx, cz).
    static int Gather(short cx, short cz, int span, AiSpatialReader** out, int max);

    // Inspection.
    int NumFree() const { return mnFree; }
    int NumActive() const { return mnActive; }
    int NumFrozen() const { return mnFrozen; }
    int NumDying() const { return mnDying; }
    int NumRequests() const { return mnRequests; }
    int NumRemoveRequests() const { return mnRemoveRequests; }
    int NumReaders() const { return mnReaders; }
    AiNpc* GetActive(int i) const { return i >= 0 && i < mnActive ? mapActive[i] : nullptr; }
    AiNpc* GetFrozen(int i) const { return i >= 0 && i < mnFrozen ? mapFrozen[i] : nullptr; }
    AiNpc* GetDying(int i) const { return i >= 0 && i < mnDying ? mapDying[i] : nullptr; }
    const AiCreateRequest* GetRequest(int i) const { return i >= 0 && i < mnRequests ? &maRequests[i] : nullptr; }
    AiNpc* GetNpc(int slot) const { return slot >= 0 && slot < kMaxNpcs ? &mpNpcBlock[slot] : nullptr; }
    int GetCellDist(int entry) const { return mCellDist[entry]; }
    // Test hooks: the reference position, centre and frame counter.
    void SetLodCentreForTest(const V_t& c) { mLodCentre = mRefPos = mRefPosPrev = c; }

    static AiSpatialMgr* spAiSpatialMgr;
    static HashFixed* mpHashGrid;
    static VM::VMObject* AiSpatialMgr_pClassTable;
    static unsigned snClassGeneration; // the script machine the table belongs to

    u8 mnFree = 0, mnActive = 0, mnReaders = 0, mnFrozen = 0, mnDying = 0, mnRequests = 0, mnRemoveRequests = 0;
    u32 mnFrame = 0;
    u32 mnWalk = 0; // counts the walks of the active and dying lists, never reset
    f32 mfFrameTime = 0;
    AiSpatialReader* mapReaders[kMaxReaders] = {};
    AiNpc* mpNpcBlock = nullptr;
    AiNpc* mapFree[kMaxNpcs] = {};
    AiNpc* mapActive[kMaxNpcs] = {};
    AiNpc* mapFrozen[kMaxNpcs] = {};
    AiNpc* mapDying[kMaxNpcs] = {};
    AiNpc* mapRemoveRequests[kMaxNpcs] = {};
    AiCreateRequest maRequests[kMaxNpcs] = {};
    V_t mRefPos{}, mRefPosPrev{}, mLodCentre{};
    f32 mfForwardSpeed = 0, mfSideSpeed = 0;
    s8 mCellDist[CD_COUNT] = {};
    const void* mpCamera = nullptr;

  private:
    AiSpatialMgr();
    ~AiSpatialMgr();
    static void SetupScriptClass();
    // Takes the NPC out of the world and back onto the free stack; it leaves list[i].
    void Release(AiNpc** list, u8* count, int i);
    void ReleaseNpc(AiNpc* npc);
    static void Take(AiNpc** list, u8* count, int i);
    void TakeRemoveRequest(AiNpc* npc);
    void Sort();
    static bool Find(AiNpc* const* list, int count, const AiNpc* npc, int* at);
    void UpdateLodCentre(float dt);
    void FillRequest(AiCreateRequest& r, AiNpc* npc, const AiClassDesc* cls, int person, int character,
                     int animTable, int container, int personArg, VM::VMObject* createCB, VM::VMObject* deathCB,
                     VM::VMObject* deleteCB, VM::VMObject* voLookup, int priority, int kind, int flags,
                     int visionMode, int usePhantom, AiNpcCallback fnDeath, AiNpcCallback fnDelete,
                     AiResultCallback fnResult, void* userData, int skipClear);
    void Queue(const AiCreateRequest& r);
};
