// "aicreate": spawns one NPC at its entity's position when the camera comes near and keeps track of
// it; "aiavoid": makes its entity a circular obstacle that NPC steering avoids; the map controller
// opens and closes a list of navigation portals.
#pragma once
#include "ai/ai_spatial_reader.h"
#include "objects/level_component.h"

class AiNpc;
class AiAvoidComponent;

struct AiCreateParams {
    u32 startOn, onMessage, stopMessage, offMessage, actorname, aiclass, person, character, animtable;
    u32 spawnPath;
    s32 spawnRank;
    u32 createCallback, deathcb, deletecb, voLookupCallback, prio;
    u32 spawnFlags;
    s32 respawn;
    u32 visionmode;
};
static_assert(sizeof(AiCreateParams) == 76, "the block is 76 bytes");

class AiCreateComponent : public BlockComponent<AiCreateParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("aicreate");
    AiCreateComponent(int name, ComponentContainer* container, const void* params);
    ~AiCreateComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff(int now);
    int BuildAiName() const;
    u32 GetCreateFlag() const { return mParams.spawnFlags & mnFlagMask; }
    void ReleaseAi(int died);
    void HandOver(AiNpc* npc);

    AiNpc* mpNpc = nullptr;
    u8 mbEnabled = 0;
    u8 mbDied = 0;
    s8 mnVisionMode = 0;
    s16 mnPriority = 0;
    u32 mnFlagMask = 0x1E06;
};

class AiAvoidReader : public AiSpatialReader {
  public:
    explicit AiAvoidReader(AiAvoidComponent* c) : AiSpatialReader(SPATIALREADER_AVOID), mpComponent(c) {}
    const V_t* GetPosition() const override;
    const V_t* GetVelocity() const override;
    float GetRadius() const override;
    AiAvoidComponent* mpComponent;
};

// Both switched blocks begin with the start state and the messages that switch on and off.
struct AiAvoidParams {
    u32 startOn, onMessage, offMessage;
    f32 radius;
};

struct AiMapCtrlParams {
    u32 startOn, onMessage, offMessage;
    u32 portals; // the list block: a count and that many portal ids
};

// An AI component switched on and off by the two messages of its block (a repeated message changes
// nothing); the switch is saved as one word and taken from startOn at a reset.
template <class P> class AiSwitchComponent : public BlockComponent<P> {
  public:
    AiSwitchComponent(int name, ComponentContainer* container, const void* params,
                      const ComponentStructDescEntry* rows, int rowCount, int on)
        : BlockComponent<P>(name, container, params, rows, rowCount), mnOn(on) {}
    void Message(int msg) override {
        if (!msg) return;
        if (u32(msg) == this->mParams.onMessage)
            TurnOn();
        else if (u32(msg) == this->mParams.offMessage)
            TurnOff();
    }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override {
        LoadWord(cursor) ? TurnOn() : TurnOff();
        return cursor;
    }
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, u32(mnOn)); }
    void PersistenceReset() override { this->mParams.startOn ? TurnOn() : TurnOff(); }
    virtual void TurnOn() = 0;
    virtual void TurnOff() = 0;

    s32 mnOn;
};

class AiAvoidComponent : public AiSwitchComponent<AiAvoidParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("aiavoid");
    AiAvoidComponent(int name, ComponentContainer* container, const void* params);
    ~AiAvoidComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void TurnOn() override;
    void TurnOff() override;

    AiAvoidReader* mpReader = nullptr;
};

class AiMapCtrlComponent : public AiSwitchComponent<AiMapCtrlParams> {
  public:
    static constexpr u32 kTypeId = 0xA5EF2BDD;
    AiMapCtrlComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void TurnOn() override;
    void TurnOff() override;
};

void AiComponentsFactoryForceLink();
