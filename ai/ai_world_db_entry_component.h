// "aiworlddbentrycomp": makes its entity perceivable by NPCs. It tags the container's trigger as a
// perception target and carries the object's kind and perception weights (how far it matters, how
// visible, loud and dangerous it is).
#pragma once
#include "core/components/component.h"

struct AiWorldDbEntryShared;

struct AiWorldDbEntryParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 type; // name key of the object type
    f32 range;
    f32 vision;
    f32 threat;
    f32 attack;
};
static_assert(sizeof(AiWorldDbEntryParams) == 32, "the block is 32 bytes");

extern const ComponentStructDescEntry aAiWorldDbEntryComponentStructDesc[8];

class AiWorldDbEntryComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("aiworlddbentrycomp");
    static constexpr u32 kClassId = Cinder::Crc32("aiworlddbentrycomponent");
    // The trigger type bit "worlddbentrycomponent".
    static constexpr u32 kTriggerBit = 0x800;
    enum ObjectType { TYPE_ANY = 0, TYPE_PERSON = 1, TYPE_READER = 2, TYPE_ONESHOT = 3, TYPE_HOTSPOT = 5,
                      TYPE_VISION = 9 };

    AiWorldDbEntryComponent(int name, ComponentContainer* container, const void* params);
    ~AiWorldDbEntryComponent() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    bool IsKestrelObject() override { return true; }

    void TurnOn() { mnOn = 1; }
    void TurnOff() { mnOn = 0; }
    bool IsOn() const { return mnOn != 0; }
    int GetEntryType() const { return mnType; }
    void** GetUserData() { return &mpObject; }
    const AiWorldDbEntryParams& Params() const { return mParams; }

    static u32 TypeToCrc32(int type);
    static int Crc32ToType(u32 key);

    s32 mnOn = 0;
    s32 mnType = 0;
    void* mpObject = nullptr;
    AiWorldDbEntryShared* mpShared = nullptr;

  private:
    AiWorldDbEntryParams mParams{};
};

void AiWorldDbEntryComponentFactoryForceLink();
