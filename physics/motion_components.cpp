/*
 * Moves things in three ways: a single push on a physics body, a ballistic flight of a container
 * to an offset, and a pull of a container towards a trigger. The push happens wholly inside the
 * message that asks for it. The flight is solved once in Start, and Update then evaluates its
 * curve from the elapsed time. The pull is driven by listener callbacks that choose the trigger,
 * while Update eases the container towards it. LoadParams fills the parameters that the later
 * Init, messages and updates read.
 */
#include "physics/motion_components.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/physical_dynamic_component.h"
#include "physics/physical_dynamic_shape_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {
#define ROW(S, f, t) {Cinder::Crc32(#f), t, offsetof(S, f), 0, nullptr, 0}
const ComponentStructDescEntry kImpulseRows[7] = {
    ROW(ImpulseParams, triggermessage, CFT_WORD), ROW(ImpulseParams, islocalspace, CFT_WORD),
    ROW(ImpulseParams, force, CFT_FLOAT),         ROW(ImpulseParams, angularx, CFT_FLOAT),
    ROW(ImpulseParams, angulary, CFT_FLOAT),      ROW(ImpulseParams, angularz, CFT_FLOAT),
    ROW(ImpulseParams, direction, CFT_TRANSFORM),
};
const ComponentStructDescEntry kBounceRows[6] = {
    ROW(BounceParams, isactive, CFT_WORD),          ROW(BounceParams, startmessage, CFT_WORD),
    ROW(BounceParams, stopmessage, CFT_WORD),       ROW(BounceParams, bouncedonemessage, CFT_WORD),
    ROW(BounceParams, targetpos, CFT_VECTOR),       ROW(BounceParams, archeight, CFT_FLOAT),
};
// The trigger_groups row goes through ParseTriggerList instead of being stored as read, and Init
// combines the result with other filter bits.
const ComponentStructDescEntry kAttractRows[7] = {
    ROW(AttractParams, isactive, CFT_WORD),
    ROW(AttractParams, startmessage, CFT_WORD),
    ROW(AttractParams, stopmessage, CFT_WORD),
    ROW(AttractParams, activatedmessage, CFT_WORD),
    {Cinder::Crc32("trigger_groups"), CFT_CONVERTED, offsetof(AttractParams, trigger_groups), 0, ParseTriggerList, 0},
    ROW(AttractParams, radius, CFT_FLOAT),
    ROW(AttractParams, heightoffset, CFT_FLOAT),
};
#undef ROW

template <class Comp, class Params> class MotionFactory : public ComponentFactory {
  public:
    // The row pointer is kept, so a table must live as long as its factory. The count must agree
    // with the literal in the component's LoadParams.
    MotionFactory(const ComponentStructDescEntry* rows, int count, int priority)
        : mpRows(rows), mvCount(count), mvPriority(priority) {
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(Comp::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(Comp::kTypeId), int(sizeof(Params)), mpRows, mvCount);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new Comp(name, container, params);
    }
    int GetPriority() override { return mvPriority; }

  private:
    const ComponentStructDescEntry* mpRows;
    int mvCount, mvPriority;
};
MotionFactory<ImpulseComponent, ImpulseParams> gImpulseCompFact(kImpulseRows, 7, 0);
// The bounce moves its container: it runs first (the highest priority, not the -1 of the general
// priority table), so that the container's other components (its bodies, triggers, meshes) update at the
// position of this frame, and its start at Init makes the container movable before they initialise.
MotionFactory<BounceComponent, BounceParams> gBounceCompFact(kBounceRows, 6, 0x7FFFFFFF);
MotionFactory<AttractComponent, AttractParams> gAttractCompFact(kAttractRows, 7, 19);

// One script class shared by all impulse components, built on first request.
KeptClassTable gpImpulseClass;
constexpr float kGravity = 9.8f;

V_t PositionOf(const ComponentContainer* c) {
    const Mtx_t* m = c->GetCompMtx();
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}
void SetPosition(ComponentContainer* c, const V_t& p) {
    // Works on a copy of the whole matrix, so the orientation is written back unchanged.
    Mtx_t m = *c->GetCompMtx();
    m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z;
    c->SetCompMtx(&m);
}
} // namespace

// ---- impulse ----------------------------------------------------------------------------------------

ImpulseComponent::ImpulseComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void ImpulseComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 7, kImpulseRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

bool ImpulseComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

VM::VMObject* ImpulseComponent::GetKestrelClass() {
    // Before the script machine exists this returns null and stores nothing, so a later call can
    // still build the class.
    if (gpImpulseClass || !VM::IsCreated()) return gpImpulseClass;
    gpImpulseClass = VM::NewTable(nullptr);
    if (!gpImpulseClass) return nullptr;
    // The lock keeps the table alive while only this C++ variable refers to it;
    // DestroyKestrelClass is its counterpart.
    VM::LockObject(gpImpulseClass);
    DScriptMgr::AddClassFunction(gpImpulseClass, "setforce", "impulse_setforce", 2, DSetForce, nullptr);
    return gpImpulseClass;
}

void ImpulseComponent::DestroyKestrelClass() {
    if (!gpImpulseClass) return;
    VM::UnlockObject(gpImpulseClass);
    // Cleared so that the next GetKestrelClass builds a new table instead of returning a released
    // one.
    gpImpulseClass = nullptr;
}

void ImpulseComponent::DSetForce(int, int result) {
    // Set first, so that each early return below already leaves a result.
    VM::ReturnNil(result);
    KestrelObject* o = KestrelObject::GetThis(int(kScriptTypeId));
    // The type test guards the static_cast, because a script may call the function on some other
    // object.
    auto* c = o && o->IsKestrelType(int(kScriptTypeId)) ? static_cast<ImpulseComponent*>(o) : nullptr;
    if (!c || !VM::IsNumber(1)) return;
    const float f = VM::GetNumber(1);
    // A NaN or infinite force would pass through Impulses into the body's velocity.
    if (std::isfinite(f)) c->SetForce(f);
}

void ImpulseComponent::Message(int msg) {
    if (msg && u32(msg) == mParams.triggermessage) Fire();
}

// Looks for a dynamic body, then a dynamic shape, then a vehicle. The first two are also switched
// to dynamic simulation; a vehicle's body is used as it is.
hkpRigidBody* ImpulseComponent::TakeBody() {
    if (!mpContainer) return nullptr;
    if (auto* d = static_cast<PhysicalDynamicComponent*>(
            mpContainer->GetComponentByType(int(PhysicalDynamicComponent::kTypeId)))) {
        hkpRigidBody* body = d->GetRigidBody();
        d->CreatePhysical();
        d->ActivateDynamic();
        return body;
    }
    if (auto* d = static_cast<PhysicalDynamicShapeComponent*>(
            mpContainer->GetComponentByType(int(PhysicalDynamicShapeComponent::kTypeId)))) {
        hkpRigidBody* body = d->GetRigidBody();
        d->CreatePhysical();
        d->ActivateDynamic();
        return body;
    }
    auto* v = static_cast<PhysicalBaseComponent*>(mpContainer->GetComponentByType(int(Cinder::Crc32("vehicle").Value())));
    return v ? v->GetRigidBody() : nullptr; // none of the three: nothing to push
}

void ImpulseComponent::Impulses(float mass, hkVector4* linear, hkVector4* angular) const {
    // The seven floats hold the translation first and the quaternion after it.
    const Q_t q{mParams.direction[3], mParams.direction[4], mParams.direction[5], mParams.direction[6]};
    const V_t t{{mParams.direction[0], mParams.direction[1], mParams.direction[2]}};
    Mtx_t m;
    Mtx_QV(&m, &q, &t);
    // In local space the direction is combined with the container's matrix, so the push turns with
    // the container.
    if (mParams.islocalspace && mpContainer) {
        Mtx_t w;
        PSMTX44Concat(&m, mpContainer->GetCompMtx(), &w);
        m = w;
    }
    // Scaling by mass makes force a change of speed: force 5 on mass 20 is an impulse of 100,
    // which adds 5 whatever the mass. The angular part is not scaled.
    const float f = mParams.force * mass;
    linear->set(m.m[2][0] * f, m.m[2][1] * f, m.m[2][2] * f);
    // Degrees to radians.
    constexpr float r = 0.017453292f;
    const float ax = mParams.angularx * r, ay = mParams.angulary * r, az = mParams.angularz * r;
    // The angles do not map to the axes of the same name: angulary goes to the x row, angularz to
    // the y row and angularx to the z row. Unturned, angularx 90 gives (0, 0, 1.57).
    angular->set(m.m[0][0] * ay + m.m[1][0] * az + m.m[2][0] * ax, m.m[0][1] * ay + m.m[1][1] * az + m.m[2][1] * ax,
                 m.m[0][2] * ay + m.m[1][2] * az + m.m[2][2] * ax);
}

void ImpulseComponent::Fire() {
    hkpRigidBody* body = TakeBody();
    if (!body) return;
    hkVector4 linear, angular;
    // The mass is read after TakeBody, which may just have made the body dynamic.
    Impulses(body->getMass(), &linear, &angular);
    body->activate();
    body->applyLinearImpulse(linear);
    body->activate();
    body->applyAngularImpulse(angular);
}

// ---- bounce -----------------------------------------------------------------------------------------

BounceComponent::BounceComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void BounceComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 6, kBounceRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// Solves the flight from the container's present position; targetpos is an offset from there.
// Called again, it restarts the flight from wherever the container then is.
void BounceComponent::Start() {
    if (mpContainer) mvStart = PositionOf(mpContainer);
    const float h = mParams.archeight > 0 ? mParams.archeight : 0;
    // The launch speed that just reaches the arc height: height 5 gives sqrt(98), about 9.9.
    mfUp = std::sqrt(2 * kGravity * h);
    // An arc too low for the target's height is raised until its top reaches it.
    const float dy = mParams.targetpos.y;
    if (mfUp * mfUp < 2 * kGravity * dy) mfUp = std::sqrt(2 * kGravity * dy);
    // The squared vertical speed left at the target's height. When the arc's top is the target,
    // rounding can make it slightly negative, which the square root must not see.
    float s2 = mfUp * mfUp - 2 * kGravity * dy;
    if (!(s2 > 0)) s2 = 0;
    // The later of the two crossings of the target's height, on the way down. Height 5 with a
    // level target gives 2 * 9.9 / 9.8, about 2.02 s.
    mfTime = (mfUp + std::sqrt(s2)) / kGravity;
    // Zero height and a level target give no flight time; 0 then tells Update to go straight to
    // the target and avoids a division by zero below.
    if (!(mfTime > 0) || !std::isfinite(mfTime)) mfTime = 0;
    mvHorizontal = mfTime > 0 ? V_t{{mParams.targetpos.x / mfTime, 0, mParams.targetpos.z / mfTime}} : V_t{};
    mfElapsed = 0;
    // Lets the done message be sent again for this flight.
    mvFlags &= ~u32(LANDED);
    if (mpContainer)
        OSHost_Trace("physics: %08x flies from %.2f %.2f %.2f for %.2f s\n", unsigned(mpContainer->GetName()),
                     double(mvStart.x), double(mvStart.y), double(mvStart.z), double(mfTime));
}

void BounceComponent::Init() {
    mvFlags = 0;
    if (mParams.isactive) {
        mvFlags |= RUNNING;
        Start();
    }
    if (mpContainer) mpContainer->EnableMovable();
}

void BounceComponent::Update(float dt) {
    if (!(mvFlags & RUNNING) || !mpContainer) return;
    Component::Update(dt);
    // Clamped to the flight time, so a long last step ends at the target instead of below it.
    // RUNNING stays set after landing, and the container is held there until a stop message.
    mfElapsed = mfElapsed + dt < mfTime ? mfElapsed + dt : mfTime;
    const float t = mfElapsed;
    V_t p{{mvStart.x + mvHorizontal.x * t, mvStart.y + mfUp * t - 0.5f * kGravity * t * t,
           mvStart.z + mvHorizontal.z * t}};
    if (mfTime == 0) // no flight: at the target at once
        p = V_t{{mvStart.x + mParams.targetpos.x, mvStart.y + mParams.targetpos.y, mvStart.z + mParams.targetpos.z}};
    SetPosition(mpContainer, p);
    if (mfElapsed >= mfTime && !(mvFlags & LANDED) && mParams.bouncedonemessage) {
        // Set before sending, so that if a receiver restarts the flight at once, the flag Start
        // clears stays cleared.
        mvFlags |= LANDED;
        mpContainer->SendMsg(int(mParams.bouncedonemessage), 0);
    }
}

void BounceComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.startmessage) {
        // Landing does not clear RUNNING, so another start message works only after a stop.
        if (mvFlags & RUNNING) return;
        mvFlags |= RUNNING;
        Start();
    } else if (u32(msg) == mParams.stopmessage) {
        mvFlags &= ~u32(RUNNING);
    }
}

void* BounceComponent::PersistenceSave(void* cursor) {
    // Only the running bit is saved. Loading it starts a whole new flight from the current
    // position; the elapsed time is not restored.
    WriteBE32(cursor, mvFlags & RUNNING);
    return static_cast<u8*>(cursor) + 4;
}

void* BounceComponent::PersistenceLoad(void* cursor) {
    if (ReadBE32(cursor) & RUNNING) {
        mvFlags |= RUNNING;
        Start();
    } else {
        mvFlags &= ~u32(RUNNING);
    }
    return static_cast<u8*>(cursor) + 4;
}

void BounceComponent::PersistenceReset() {
    if (mParams.isactive) {
        mvFlags |= RUNNING;
        Start();
    } else {
        mvFlags &= ~u32(RUNNING);
    }
}

// ---- attract ----------------------------------------------------------------------------------------

AttractComponent::AttractComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

AttractComponent::~AttractComponent() {
    // The listener was given this component as its callback argument, so it must not outlive it.
    if (TriggerListener* l = mpListener) {
        mpListener = nullptr;
        l->Destroy();
    }
}

void AttractComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 7, kAttractRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void AttractComponent::Init() {
    mfProgress = 0;
    mvOn = mParams.isactive ? 1 : 0;
    mvSent = 0;
    mpTrigger = nullptr;
    if (!mpContainer) return;
    // Set before the listener is created, because its address is passed as the listener's
    // position.
    mvCurrent = PositionOf(mpContainer);
    // A repeated Init keeps the listener it already has.
    if (!mpListener) {
        mpListener = TriggerListener::Create(&mvCurrent, mParams.radius, ListenerCBEnter, ListenerCBExit, this,
                                             nullptr, nullptr, 0);
        if (mpListener) {
            const int attract = int(Cinder::Crc32("attract").Value());
            // The attract group is added to whatever groups the data names. The filter is only
            // pending until the commit, which comes before the listener is added.
            mpListener->Slot(0).pending = mParams.trigger_groups | u32(TriggerMgr::ParseCollisionFilterCrc32(&attract, 1));
            mpListener->CommitCollisionFilter();
            if (mvOn) mpListener->Add();
        }
    }
    mpContainer->EnableMovable();
}

// The latest trigger entered takes over, and the easing starts again from the present position.
void AttractComponent::ListenerCBEnter(TriggerComponent* trigger, void* self) {
    auto* a = static_cast<AttractComponent*>(self);
    a->mpTrigger = trigger;
    a->mvStart = a->mvCurrent;
    a->mvTarget = *trigger->GetPos();
    a->mfProgress = 0;
}

void AttractComponent::ListenerCBExit(TriggerComponent* trigger, void* self) {
    auto* a = static_cast<AttractComponent*>(self);
    // Leaving a trigger that was already replaced by a newer one must not end the pull.
    if (a->mpTrigger == trigger) a->mpTrigger = nullptr;
}

void AttractComponent::Update(float dt) {
    if (!mpContainer) return;
    Component::Update(dt);
    if (mvOn && mpTrigger) {
        if (!mvSent) {
            // Cleared only in Init, so the message goes out for the first pull and not for later
            // ones.
            mvSent = 1;
            if (mParams.activatedmessage) mpContainer->SendMsg(int(mParams.activatedmessage), 0);
            // Sending the message may have led to the exit callback, which clears the trigger used
            // below.
            if (!mpTrigger) return;
        }
        mfProgress = mfProgress + dt < 1.0f ? mfProgress + dt : 1.0f;
        const V_t* tp = mpTrigger->GetPos();
        const V_t goal{{tp->x, tp->y + mParams.heightoffset, tp->z}};
        const V_t moved{{mvTarget.x - goal.x, mvTarget.y - goal.y, mvTarget.z - goal.z}};
        // Speeds the pull up when the target moves. A shift of 0.5 within 0.05 s at radius 2 gives
        // 0.25 / 0.05 / 2 = 2.5; a resting target gives 0, raised to 1 below.
        float k1 = 1;
        // Without a radius (a missing row) the speed-up would be infinite: none is applied.
        if (dt > 0 && mParams.radius > 0) k1 = (moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) / dt / mParams.radius;
        if (k1 < 1) k1 = 1;
        mvTarget = goal;
        // The share of the way from start to goal grows with the square of the progress: at
        // progress 0.5 and k1 of 1 it is 0.25, plus 0.05, so 0.30.
        float k = k1 * mfProgress * mfProgress;
        if (k > 0) k += 0.05f;
        mvCurrent = V_t{{mvStart.x + k * (goal.x - mvStart.x), mvStart.y + k * (goal.y - mvStart.y),
                         mvStart.z + k * (goal.z - mvStart.z)}};
    } else if (!mvSent) {
        // Until the first pull the component follows the container. Afterwards mvCurrent leads,
        // and the container is held where the pull left it.
        mvCurrent = PositionOf(mpContainer);
    }
    if (mpListener) mpListener->UpdPos(&mvCurrent);
    SetPosition(mpContainer, mvCurrent);
}

// Acts only on a change, so repeated start messages do not add the listener twice.
void AttractComponent::SetOn(bool on) {
    if (on && !mvOn) {
        mvOn = 1;
        if (mpListener) mpListener->Add();
    } else if (!on && mvOn) {
        mvOn = 0;
        if (mpListener) mpListener->Remove();
    }
}

void AttractComponent::TurnOn() { SetOn(true); }
void AttractComponent::TurnOff() { SetOn(false); }

void AttractComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.startmessage)
        TurnOn();
    else if (u32(msg) == mParams.stopmessage)
        TurnOff();
}

void* AttractComponent::PersistenceSave(void* cursor) {
    WriteBE32(cursor, mvOn ? 1u : 0u);
    return static_cast<u8*>(cursor) + 4;
}

void* AttractComponent::PersistenceLoad(void* cursor) {
    // Goes through SetOn so that the listener is added or removed along with the flag.
    SetOn(ReadBE32(cursor) != 0);
    return static_cast<u8*>(cursor) + 4;
}

void AttractComponent::PersistenceReset() { SetOn(mParams.isactive != 0); }

// Referencing this empty function keeps the three static factories in the link.
void PhysicsMotionFactoriesForceLink() {}
