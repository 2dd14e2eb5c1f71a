// A carried object ("carryobject"): one person at a time owns it, equips, uses and puts it away. The
// object does not move itself: it plays upper-body animations on its owner's character, tells its own
// container when to show or hide the object ("show", "hide") and reports the stages of each action to
// the owner's code through a callback.
#pragma once
#include "objects/level_component.h"

class PersonSim;
class Character;
struct SkelAnim;

struct CarryObjectParams {
    u32 kind;     // handed to the callback
    u32 holdMask; // "characterblendmask" descriptor of the hold animation
    u32 holdAnim; // played while held; 0 = none
    u32 useMask;
    u32 useAnim; // 0 = using does nothing
    u32 equipMask; // of the equip, unequip, draw and drop animations
    u32 equipAnim;
    u32 unequipAnim;
    u32 drawAnim; // before equipping, when Equip(0) is asked
    u32 dropAnim; // after unequipping, when Unequip(0) is asked
};
static_assert(sizeof(CarryObjectParams) == 40);

class CarryObjectComponent : public BlockComponent<CarryObjectParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("carryobject");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("carryobjectcomponent");
    // A kind that cannot be used; the use note's message and the unequip note's message.
    static constexpr u32 kKindNoUse = 0x25E2C5ACu, kMsgUseNote = 0x94B1CC4Bu, kMsgUnequipNote = 0x25937A75u;
    enum Code { EQUIP_NOTE = 0, EQUIP_DONE, UNEQUIP_NOTE, UNEQUIP_DONE, USE_NOTE, USE_DONE, PUT_AWAY };
    typedef void (*Callback)(PersonSim* owner, int code, u32 kind);

    CarryObjectComponent(int name, ComponentContainer* container, const void* params);
    ~CarryObjectComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();

    void Init() override;
    void Update(float dt) override;
    void* PersistenceLoad(void* cursor) override {
        Init();
        return cursor;
    }
    void PersistenceReset() override { Init(); }

    // 1 when p now owns the object (it is then locked), or already did.
    int OwnershipAquire(PersonSim* p);
    // 1 when p was the owner: the lock is given back.
    int OwnershipRelease(PersonSim* p);
    int Equip(int direct);
    int Unequip(int keep);
    int Use();
    void SetCallback(Callback cb) { mpCallback = cb; }
    static void AnimCB(Character* c, void* self, const SkelAnim* anim);

    PersonSim* GetOwner() const { return mpOwner; }
    int GetStage() const { return mnState; }

    static void DLastInteracter(int nargs, int result);

  private:
    void Play(u32 anim, u32 mask, bool hold);
    bool CountDown(float dt);
    void Call(int code);

    Callback mpCallback = nullptr;
    u32 mbPaused = 0;
    s16 mnState = 0;
    s16 mbDropAfter = 0;
    f32 mfTimer = 10;
    PersonSim* mpOwner = nullptr;
};

void CarryObjectComponentForceLink();
