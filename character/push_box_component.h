// "pushboxfreeform": a physical box the player pushes and pulls in any horizontal direction. The box
// is an object with a dynamic physical component that owns its body. The component keeps the frame
// that tells the pusher where to stand and which way to face, turns the pusher's push into the body's
// velocity, locks the objects the box rests on and plays a sliding sound chosen by their surface.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

class ComponentContainer;
class MaterialPropertiesComponent;
class PersonSim;
class PhysicalBaseComponent;
class SurfacePropertiesComponent;
class hkpRigidBody;
class hkpShape;
class hkpSimpleShapePhantom;
class hkpWorldObject;
namespace FMOD {
class Event;
}

struct PushBoxFreeFormParams {
    u32 isactive;        // enabled at a reset and a load
    u32 startmessage;    // enables the box
    u32 stopmessage;     // disables it
    s32 activatetext;    // prompt offered in reach
    s32 releasetext;     // prompt while pushing
    u32 startsupportmsg; // to an object that starts supporting the box
    u32 endsupportmsg;   // to an object that stops supporting it
    f32 halflength;      // half the side of the square footprint
    f32 interactdist;    // reach within which the box is offered
    f32 grabdist;        // from the box's side to where the pusher stands
    u32 grabmsg;         // to the box's own object when grabbed (0: none)
    u32 releasemsg;      // when released (0: none)
};
static_assert(sizeof(PushBoxFreeFormParams) == 48, "the push box block is 48 bytes");

class PushBoxFreeFormComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("pushboxfreeform").Value();
    static constexpr int kMaxHits = 16;
    static constexpr int kPersistenceSize = 20;
    enum : u32 { ENABLED = 0x1, GRABBED = 0x2, START_SOUND = 0x4, MOVING = 0x8, PULLING_CLOSE = 0x10 };
    enum : s32 { STATE_INITIALISING = 0, STATE_IDLE = 1, STATE_PUSHING = 2 };

    PushBoxFreeFormComponent(int name, ComponentContainer* container, void* params = nullptr);
    ~PushBoxFreeFormComponent() override;

    int GetType() override { return int(kTypeId); }
    // Scripts hold it as a component of its own type; its class has no functions.
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return kPersistenceSize; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    // The pusher's frame: rows side, up, the direction from the pusher to the box, the standing point.
    // Recomputed for a pusher at personPos while the box is free.
    Mtx_t* GetInteractPos(const V_t* personPos);
    void SetInUse(PersonSim* person) { mpPusher = person; }
    void GrabBox();
    void ReleaseBox();
    // This frame's push; 1 when the box moves.
    int ApplyPushForce(const V_t* force, float dt);
    void StopPushSfx();
    void SetPersonCollision(PersonSim* person);
    void TurnOn();
    void TurnOff();
    void UnlockAllHitObject();

    bool IsInUse() const { return mpPusher != nullptr; }
    bool IsEnabled() const { return (mvFlags & ENABLED) != 0; }
    PersonSim* GetPusher() const { return mpPusher; }
    hkpRigidBody* GetBody() const { return mpBody; }
    int NumSupporting() const { return mnSupporting; }
    ComponentContainer* Supporting(int i) const {
        return i >= 0 && i < mnSupporting ? mapSupporting[i] : nullptr;
    }
    // The distance from the centre to the edge of the footprint along the horizontal unit vector z, for
    // a box whose side and forward rows are those given.
    static float Extent(float halfLength, const V_t& z, const V_t& side, const V_t& forward);

    PushBoxFreeFormParams mParams{};
    Mtx_t mInteractMtx{};
    V_t mvPushVelocity{};
    u32 mvFlags = 0;
    f32 mfStandDist = 0;
    s32 mnUpdateState = STATE_INITIALISING;

  private:
    void UpdateInitializing();
    void UpdatePushing();
    // The frame follows the box at p with its rows side and forward.
    void FollowBox(const V_t& p, const V_t& side, const V_t& forward);
    int DoShapeCast(const V_t& from, const V_t& to);
    void UpdateShapeCastAndSupportingObjects();
    void PlacePhantom(const V_t& position);
    void SetPlace(const V_t& position);

    PersonSim* mpPusher = nullptr;
    hkpRigidBody* mpBody = nullptr;
    s32 mnSupporting = 0;
    hkpShape* mpPhantomShape = nullptr;
    hkpSimpleShapePhantom* mpPhantom = nullptr;
    hkpWorldObject* mapHits[kMaxHits] = {};
    ComponentContainer* mapSupporting[kMaxHits] = {};
    PhysicalBaseComponent* mpPhysical = nullptr;
    MaterialPropertiesComponent* mpMaterial = nullptr;
    SurfacePropertiesComponent* mpSurface = nullptr;
    FMOD::Event* mpPushSound = nullptr;
    bool mbSearchOnStop = false; // pushed since the supports were last looked for
};

void PushBoxFreeFormComponentFactoryForceLink();
