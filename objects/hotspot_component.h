// A hotspot ("hotspot"): a place where a person can go and do something. It marks where the person
// stands and faces, the area from which the spot counts as reached (a ring sector round the container,
// open toward its Z axis, between two heights) and a message sent when a person enters it. Users
// hold the spot's container while they use it.
#pragma once
#include "objects/level_component.h"

struct HotspotParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 enterMessage; // sent to the own container by Enter
    f32 rightCosine;  // angular limit on the container's +X side
    f32 leftCosine;   // on the other side
    f32 maxDistance;
    f32 minDistance;
    f32 maxHeight; // above the container position
    f32 minHeight;
    u32 type; // the kind of hotspot, for its users
    f32 aiRange;
    u32 flags;                // bits 0x1 and 0x2, for its users
    f32 personPlacement[7];   // person position (container frame), rotation quaternion
};
static_assert(sizeof(HotspotParams) == 80);

class HotspotComponent : public BlockComponent<HotspotParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("hotspot");
    // The trigger bits that mark a hotspot's trigger.
    static constexpr u32 kTriggerBits = 0x200 | 0x400;

    HotspotComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void TurnOn() { mbOn = 1; }
    void TurnOff() { mbOn = 0; }
    bool IsOn() const { return mbOn != 0; }
    bool IsEntered() const { return mbEntered != 0; }

    // A user holds the spot's container.
    void Lock();
    void Unlock();
    int GetLockCount() const { return mnLockCount; }
    void Enter();
    bool TstArea(const V_t* pos) const;
    const V_t* GetPersonPos();
    float GetPersonAngle();

  private:
    s32 mnLockCount = 0;
    u8 mbOn = 0, mbEntered = 0, mbSpare = 0;
    f32 mfHeading = 0;
    f32 mfAngleOffset = 0;
    V_t mvPersonPos{};
    V_t mvCentre{};
};

// An object lock ("objectlock"): keeps its container, and optionally the data file its objects come
// from, resident while needed: by message, or while player one is near.
struct ObjectLockParams {
    u32 startOn; // locked by message after a reset
    u32 lockMessage;
    u32 unlockMessage;
    u32 distanceLock;   // lock while player one is near
    u32 fileKey;        // data file kept locked with the container and its descendants; 0 = none
    f32 lockDistance;   // player one nearer: lock
    f32 unlockDistance; // farther: release
    f32 releaseDistance;
    f32 releaseTime;
};
static_assert(sizeof(ObjectLockParams) == 36);

class ObjectLockComponent : public BlockComponent<ObjectLockParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("objectlock");
    enum : u32 { LOCK_MESSAGE = 1, LOCK_DISTANCE = 2 };

    ObjectLockComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    void Message(int msg) override;
    // A held lock keeps the container alive.
    bool IsDead() override { return mnLockFlags == 0; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mnLockFlags & LOCK_MESSAGE); }
    void PersistenceReset() override;

    void MessageLock();
    void MessageUnlock();
    void DistanceLock();
    void DistanceUnlock();
    // Releases both kinds; when a mission unloads its data.
    void ForceUnlock();
    u32 GetLockFlags() const { return mnLockFlags; }
    u32 GetFileId() const { return mParams.fileKey; }
    // Every object lock of every container level.
    static void ForceUnlockAll();

  private:
    static void SetContainerFileLock(ComponentContainer* c, unsigned file);

    u32 mnLockFlags = 0;
    f32 mfTimer = 0; // seconds beyond the release distance
};

void ObjectLockComponent_ForceUnlockAll();
