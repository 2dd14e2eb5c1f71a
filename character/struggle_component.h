// "struggle": the object a person struggles with. It holds the struggle's animations, rates, damage,
// texts and messages, the spot and facing where the person stands, and drives the struggle's world
// animations through its status. "struggle_animation": on an animated object, names the animators of
// the in, struggle, won and lost motions that a struggle turns on and off.
#pragma once
#include "core/components/component.h"
#include "core/components/component_struct.h"
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/ptr32.h"

class AnimatorComponent;
class PersonSim;

struct StruggleParams {
    u32 isactive;
    u32 enablemsg;
    u32 disablemsg;
    u32 wonmessage;
    u32 lostmessage;
    u32 cancelmsg;
    u32 isauto;
    f32 damage;
    f32 dot;
    f32 decay;
    f32 gain;
    u32 strugglein;
    u32 struggle;
    u32 strugglewon;
    u32 strugglelost;
    f32 orientation[7]; // position x, y, z; rotation x, y, z, w
    s32 activatetext;
    s32 releasetext;
    u32 startmsg;
    u32 refusedmsg;
    u32 sendrefused;
    u32 condition;
    u32 conditiongetstable;
    u32 sound;
    Ptr32<ComponentListHeader> animationcomponents;
};
static_assert(sizeof(StruggleParams) == 124, "the struggle block is 124 bytes");

class StruggleComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("struggle").Value();
    static constexpr int kPersistenceSize = 28;
    enum StruggleStatus : s8 { STATUS_NONE = 0, STATUS_IN = 1, STATUS_STRUGGLING = 2, STATUS_WON = 3, STATUS_LOST = 4 };

    StruggleComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~StruggleComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return kPersistenceSize; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    // Sends the start message and answers 1 (start), or the refused message (start 0) and answers 0.
    int StartStruggleEvent(int start);
    float GetStruggleStartPos();
    void SetStatus(StruggleStatus status);
    void SetAnimPos(float pos);
    void TurnOnAnimations(int status);
    void TurnOffAnimations(int status);
    // The struggle animation component of the listed name, in this container's tree (pre-order).
    class StruggleAnimationComponent* FindStruggleAnimComp(int index);
    static class StruggleAnimationComponent* FindStruggleAnimComp(ComponentContainer* c, int name);
    static void DestroyKestrelClass();

    // What the player's scan reads.
    int IsAuto() const { return mParams.isauto != 0; }
    u32 GetCondition() const { return mParams.condition; }
    int ConditionGetsTable() const { return mParams.conditiongetstable != 0; }
    s32 GetActivateText() const { return mParams.activatetext; }
    s32 GetReleaseText() const { return mParams.releasetext; }
    u32 GetSound() const { return mParams.sound; }
    void SetPerson(PersonSim* p) { mpPerson = p; }
    PersonSim* GetPerson() const { return mpPerson; }

    u8 mbEnabled = 0;
    s8 mnStatus = STATUS_NONE;
    u8 mbCanLose = 0;
    V_t mvFacing{};
    V_t mvStrugglePos{};
    s32 mnAnimIn = 0, mnAnim = 0, mnAnimWon = 0, mnAnimLost = 0;
    PersonSim* mpPerson = nullptr;
    StruggleParams mParams{};

  private:
    int NumAnimComps() const;
    void PlaceSpot();
};

struct StruggleAnimationParams {
    u32 inanim, struggleanimcomp, wonanim, lostanim;
};

class StruggleAnimationComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("struggle_animation").Value();

    StruggleAnimationComponent(int name, ComponentContainer* container, const void* params = nullptr);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { FindAnimators(); }

    AnimatorComponent* GetInAnimationComponent() const { return mpIn; }
    AnimatorComponent* GetStruggleAnimationComponent() const { return mpStruggle; }
    AnimatorComponent* GetWonAnimationComponent() const { return mpWon; }
    AnimatorComponent* GetLostAnimationComponent() const { return mpLost; }
    // The animator of a struggle status (1 in .. 4 lost), or null.
    AnimatorComponent* ForStatus(int status) const;

    StruggleAnimationParams mParams{};

  private:
    void FindAnimators();
    AnimatorComponent* mpIn = nullptr;
    AnimatorComponent* mpStruggle = nullptr;
    AnimatorComponent* mpWon = nullptr;
    AnimatorComponent* mpLost = nullptr;
};

void StruggleComponentFactoryForceLink();
