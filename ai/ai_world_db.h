// The NPC's perception: a trigger listener around its person collects every perceivable object (an
// entity with an "aiworlddbentrycomp") within its class range; each gets an entry with four awareness
// values that grow while the object is seen, heard or attacking, and decay otherwise. All entries of
// all NPCs that look at one object share a record that also holds the object's ring slots.
#pragma once
#include "core/math_types.h"
#include "core/script/kestrel_object.h"
#include "host/os/types.h"

class AiWorldDbEntryComponent;
class PersonSim;
class TriggerComponent;
class AiSpatialReader;
class MemPool;
struct AiNpcVariables;
struct HashTab;
struct TriggerListener;
class hkpRigidBody;

// What every NPC's entries of one object share.
struct AiWorldDbEntryShared {
    static constexpr int kInner = 6, kOuter = 12;
    u32 key; // the object's container
    AiWorldDbEntryComponent* component;
    u8 refCount;
    u8 users;
    u8 innerRing[kInner];
    u8 outerRing[kOuter];

    static V_t mInnerRingPoints[kInner];
    static V_t mOuterRingPoints[kOuter];
    static void InitRingPoints();
};

class AiWorldDbEntry : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("aiworlddbentry");
    // Bits of mnEntryFlags.
    static constexpr u8 kReleased = 0x04;
    static constexpr u8 kUser = 0x10;
    static constexpr u8 kInformed = 0x40;

    // An entry from the pool for the object's container (key), or null when the pool is used up.
    static AiWorldDbEntry* Create(int key, AiWorldDbEntryComponent* c, float distance);
    // Drops one lock; the last one frees the entry (and its record when no entry uses it any more).
    void UnLock();
    // A lock count that reached its bound keeps the entry for good: wrapped to 0 it would free an entry
    // its holders still use.
    void Lock() {
        if (mnLockCount < kLocksKept) ++mnLockCount;
    }
    static constexpr u8 kLocksKept = 0xFF;

    bool IsValid() const;
    int GetType() const;
    void* GetObject() const;
    // For a person its position, else its container's.
    const V_t* GetPosition() const;
    float GetSpeed() const;
    float GetAngle() const;
    AiSpatialReader* GetSpatialReader() const;
    u32 GetAISectorID();
    VM::VMObject* GetObjKestrelTable() const;
    int GetClosestInnerRingPos(PersonSim* p, float radius, V_t* out);
    int GetClosestOuterRingPos(PersonSim* p, float radius, V_t* out);
    void ReleaseInnerRing(int i);
    void ReleaseOuterRing(int i);

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();

    AiWorldDbEntryShared* mpShared = nullptr;
    u8 mnLockCount = 0;
    u8 mnEntryFlags = 0;
    u8 mnEvaluated = 0;
    f32 mfDistance = 0;
    f32 mfAwarenessGlobal = 0, mfAwarenessVision = 0, mfAwarenessThreat = 0, mfAwarenessAttack = 0;
    f32 mfTimeLeft = 0;
    AiWorldDbEntry* mpNext = nullptr;
    AiWorldDbEntry* mpPrev = nullptr;
    u32 mnSectorId = 0;
    u32 mnMagic = kMagic;

    // The entry at p when p is one of the pool's entries in use; null for anything else (a value a
    // script made up).
    static AiWorldDbEntry* FromPointer(void* p);

  private:
    static constexpr u32 kMagic = 0x41494442;
    AiWorldDbEntry() = default;
    ~AiWorldDbEntry() override = default;
    int ClosestRingPos(PersonSim* p, float radius, V_t* out, const V_t* points, u8* slots, int count);
};

class AiWorldDb {
  public:
    static constexpr int kMaxEntries = 300;
    static constexpr int kMaxShared = 100;
    static constexpr u8 kFactionsDirty = 0x01;

    typedef int (AiWorldDb::*InFovFn)(const V_t* target, const V_t* head, hkpRigidBody* body, float* outDist,
                                      V_t* outDir);
    typedef void (AiWorldDb::*SetupVisionFn)();
    struct VisionMode {
        InFovFn inFov;
        SetupVisionFn setup;
    };
    // Normal (cone), simple (forward), sphere.
    static const VisionMode saVisionModes[3];

    AiWorldDb();
    ~AiWorldDb();
    void Init(AiNpcVariables* v);
    void SetVisionMode(int mode);

    static void MemPoolCreate();
    static void MemPoolDestroy();
    static bool IsPoolCreated() { return sMemPoolDBEntries != nullptr; }

    void CreateListener(const V_t* pos, float radius, u32 friends, u32 enemies, u32 neutral);
    // Sets the three masks, pending and active at once.
    void SetListenerMasks(u32 friends, u32 enemies, u32 neutral);
    void Clear();
    void InitVisionMtx();
    void Update();

    static void ListenWorldDBEnter(TriggerComponent* t, void* db);
    static void ListenWorldDBExit(TriggerComponent* t, void* db);
    int DBEntryAdd(TriggerComponent* t);
    int DBEntryAddExternal(AiWorldDbEntry* e);
    void DBEntryRemove(AiWorldDbEntry* e);

    int InFOVNormal(const V_t* target, const V_t* head, hkpRigidBody* body, float* outDist, V_t* outDir);
    int InFOVSimple(const V_t* target, const V_t* head, hkpRigidBody* body, float* outDist, V_t* outDir);
    int InFOVSphere(const V_t* target, const V_t* head, hkpRigidBody* body, float* outDist, V_t* outDir);
    void SetupVisionMtxNormal();
    void SetupVisionMtxSimple();
    void SetupVisionMtxSphere();

    PersonSim* GetPerson() const;
    AiWorldDbEntry* First() const { return mpFirst; }
    // The entry of an object (its container key), or null.
    AiWorldDbEntry* FindByKey(u32 key) const;

    static MemPool* sMemPoolDBEntries;
    static MemPool* sMemPoolDBEntriesShared;
    static HashTab* sHashTabDBEntriesShared;

    AiNpcVariables* mpVariables = nullptr;
    AiWorldDbEntry* mpFirst = nullptr;
    AiWorldDbEntry* mpLast = nullptr;
    TriggerListener* mpListener = nullptr;
    InFovFn mpInFov = &AiWorldDb::InFOVNormal;
    SetupVisionFn mpSetupVisionMtx = &AiWorldDb::SetupVisionMtxNormal;
    Mtx_t mVisionMtx{};
    u8 mnFactionsDirty = 0;
    // The eye and the point that the last vision test saw, for the log.
    V_t mSeenFrom{}, mSeenPoint{};

  private:
    void Append(AiWorldDbEntry* e);
    void Unlink(AiWorldDbEntry* e);
    void StandardRule(AiWorldDbEntry* e, float dt);
    void VisionOnlyRule(AiWorldDbEntry* e, float dt);
    void HotspotRule(AiWorldDbEntry* e);
};
