/*
 * Turns a parameter block into a struggle that a person can join, and plays its animations as the
 * struggle changes state. Init works out the standing spot and facing from the container's matrix
 * and copies the animation keys, which script functions can then replace. SetStatus is the hub: it
 * compares the new status with the old, switches the animators and sends the won, lost or cancel
 * message. It reaches the animators by name through helper components found in the container tree,
 * which pick one animator per status. Static factories at the end register both component types
 * and their parameter tables.
 */
#include "character/struggle_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "character/person_sim.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "objects/animator_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

#define STRUGGLE_ROW(key, field, type) {key, type, offsetof(StruggleParams, field), 0, nullptr, 0}
// One row for each of the 25 fields of StruggleParams. The count 25 is repeated in LoadParams and
// in the factory's Create, so a new field needs a row here and both counts raised, besides the
// struct's size check.
const ComponentStructDescEntry kStruggleRows[25] = {
    STRUGGLE_ROW(0x8DDAF3EE, isactive, CFT_WORD),
    STRUGGLE_ROW(0x750F694A, enablemsg, CFT_WORD),
    STRUGGLE_ROW(0xA3911CA7, disablemsg, CFT_WORD),
    STRUGGLE_ROW(0x9A75E56A, wonmessage, CFT_WORD),
    STRUGGLE_ROW(0xDB406595, lostmessage, CFT_WORD),
    STRUGGLE_ROW(0x7DA6759D, cancelmsg, CFT_WORD),
    STRUGGLE_ROW(0x67B59FC8, isauto, CFT_WORD),
    STRUGGLE_ROW(0x11C8546C, damage, CFT_FLOAT),
    STRUGGLE_ROW(0x059278A3, dot, CFT_FLOAT),
    STRUGGLE_ROW(0xB9C6C7A6, decay, CFT_FLOAT),
    STRUGGLE_ROW(0x1DE0E1F6, gain, CFT_FLOAT),
    STRUGGLE_ROW(0x1CA4E42B, strugglein, CFT_WORD),
    STRUGGLE_ROW(0x37FBDD34, struggle, CFT_WORD),
    STRUGGLE_ROW(0xDB0B414D, strugglewon, CFT_WORD),
    STRUGGLE_ROW(0xF5A8D046, strugglelost, CFT_WORD),
    STRUGGLE_ROW(0x3680C556, orientation, CFT_TRANSFORM),
    STRUGGLE_ROW(0x9226145B, activatetext, CFT_WORD),
    STRUGGLE_ROW(0x3331F15D, releasetext, CFT_WORD),
    STRUGGLE_ROW(0x9DE92BD6, startmsg, CFT_WORD),
    STRUGGLE_ROW(0x575BA7F9, refusedmsg, CFT_WORD),
    STRUGGLE_ROW(0x0F21507B, sendrefused, CFT_WORD),
    STRUGGLE_ROW(0x76BF560A, condition, CFT_WORD),
    STRUGGLE_ROW(0x1E00E668, conditiongetstable, CFT_WORD),
    STRUGGLE_ROW(0x948CE5D2, sound, CFT_WORD),
    STRUGGLE_ROW(0x6E1EB4F0, animationcomponents, CFT_LIST),
};
#undef STRUGGLE_ROW

const ComponentStructDescEntry kStruggleAnimRows[4] = {
    {0x7A418DEC, CFT_WORD, offsetof(StruggleAnimationParams, inanim), 0, nullptr, 0},
    {0xA13AA7F2, CFT_WORD, offsetof(StruggleAnimationParams, struggleanimcomp), 0, nullptr, 0},
    {0xDE6DF337, CFT_WORD, offsetof(StruggleAnimationParams, wonanim), 0, nullptr, 0},
    {0x457D2ED6, CFT_WORD, offsetof(StruggleAnimationParams, lostanim), 0, nullptr, 0},
};

constexpr u32 kScriptTypeId = Cinder::Crc32("struggle").Value();
constexpr u32 kComponentTypeId = Cinder::Crc32("component").Value();
KeptClassTable gpStruggleClass;

// A vector of length 0 comes back unchanged instead of being divided by 0; (3, 0, 4) has length 5
// and becomes (0.6, 0, 0.8).
V_t Normalised(V_t v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0) v.x /= len, v.y /= len, v.z /= len;
    return v;
}

// The struggle a class function was called on, and the key of its one argument.
void SetKey(s32 StruggleComponent::*field) {
    KestrelObject* o = KestrelObject::GetThis(int(kScriptTypeId));
    auto* s = o && o->IsKestrelType(int(kScriptTypeId)) ? static_cast<StruggleComponent*>(o) : nullptr;
    if (s) s->*field = s32(DScriptMgr::GetKeyArg(1));
}
// Replaces the key that Init copied from the parameters; the block itself is left alone, so
// another Init brings the authored key back. The three setters below work the same way.
void DSetAnimIn(int, int result) {
    SetKey(&StruggleComponent::mnAnimIn);
    VM::ReturnNil(result);
}
void DSetAnim(int, int result) {
    SetKey(&StruggleComponent::mnAnim);
    VM::ReturnNil(result);
}
void DSetAnimWon(int, int result) {
    SetKey(&StruggleComponent::mnAnimWon);
    VM::ReturnNil(result);
}
void DSetAnimLost(int, int result) {
    SetKey(&StruggleComponent::mnAnimLost);
    VM::ReturnNil(result);
}

} // namespace

// Without params the block keeps its zeroes. The enabled flag is taken here and again in Init,
// since LoadParams can change isactive in between.
StruggleComponent::StruggleComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    mbEnabled = u8(mParams.isactive != 0);
}

// Tells the person that the struggle is going, but not if that person has since moved on to
// another struggle. The link is cleared before the call, so code reached from StruggleDestroyed
// finds no person here. mpPerson is followed, so it has to be null or point to a live person.
StruggleComponent::~StruggleComponent() {
    if (PersonSim* p = mpPerson) {
        mpPerson = nullptr;
        if (p->mpStruggleComponent == this) p->StruggleDestroyed();
    }
}

bool StruggleComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || u32(typeId) == kComponentTypeId || Component::IsKestrelType(typeId);
}

// Builds the class table once. Before the script machine exists it returns the empty handle, so a
// later call can try again. The lock taken here is paired with the unlock in DestroyKestrelClass.
VM::VMObject* StruggleComponent::GetKestrelClass() {
    if (gpStruggleClass || !VM::IsCreated()) return gpStruggleClass;
    gpStruggleClass = VM::NewTable(nullptr);
    if (!gpStruggleClass) return nullptr;
    VM::LockObject(gpStruggleClass);
    DScriptMgr::AddClassFunction(gpStruggleClass, "setanimin", "struggle_setanimin", 2, DSetAnimIn, 0);
    DScriptMgr::AddClassFunction(gpStruggleClass, "setanim", "struggle_setanim", 2, DSetAnim, 0);
    DScriptMgr::AddClassFunction(gpStruggleClass, "setanimwon", "struggle_setanimwon", 2, DSetAnimWon, 0);
    DScriptMgr::AddClassFunction(gpStruggleClass, "setanimlost", "struggle_setanimlost", 2, DSetAnimLost, 0);
    return gpStruggleClass;
}

void StruggleComponent::DestroyKestrelClass() {
    if (!gpStruggleClass) return;
    VM::UnlockObject(gpStruggleClass);
    gpStruggleClass = nullptr;
}

void StruggleComponent::PlaceSpot() {
    if (!mpContainer) return;
    const V_t local{{mParams.orientation[0], mParams.orientation[1], mParams.orientation[2]}};
    Mtx_MulV(mpContainer->GetCompMtx(), &local, &mvStrugglePos);
}

void StruggleComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 25, kStruggleRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void StruggleComponent::Init() {
    mbEnabled = u8(mParams.isactive != 0);
    if (ComponentContainer* c = mpContainer) {
        const int interact = TriggerMgr::ParseCollisionFilterStr("interact");
        for (u32 i = 0; i < c->GetNumComponents(); ++i) {
            Component* comp = c->GetComponent(i);
            if (!comp || u32(comp->GetType()) != TriggerComponent::kTypeId) continue;
            auto* t = static_cast<TriggerComponent*>(comp);
            t->AddCollisionFilter(interact);
            t->CommitCollisionFilter();
        }
    }
    // Losing is possible when the parameters name a lost animation. A key set later by script
    // doesn't change this flag.
    mbCanLose = u8(mParams.strugglelost != 0);
    // Facing: the container's rotation applied to the forward axis of the spot's rotation.
    const Q_t q{mParams.orientation[3], mParams.orientation[4], mParams.orientation[5], mParams.orientation[6]};
    // Four zeroes are no rotation at all, as a unit quaternion has length 1; they're read as unset
    // and the identity is used, which leaves the forward axis at (0, 0, 1).
    const bool rotation = q.x != 0 || q.y != 0 || q.z != 0 || q.w != 0;
    Mtx_t spot;
    if (rotation)
        Mtx_Q(&spot, &q);
    else
        PSMTX44Identity(&spot);
    const V_t forward{{spot.m[2][0], spot.m[2][1], spot.m[2][2]}};
    if (mpContainer)
        Mtx_MulV3(mpContainer->GetCompMtx(), &forward, &mvFacing);
    else
        mvFacing = forward;
    mvFacing = Normalised(mvFacing);
    PlaceSpot();
    mnAnimIn = s32(mParams.strugglein);
    mnAnim = s32(mParams.struggle);
    mnAnimWon = s32(mParams.strugglewon);
    mnAnimLost = s32(mParams.strugglelost);
    mpPerson = nullptr;
}

void StruggleComponent::Update(float dt) {
    Component::Update(dt);
    if (mpContainer && mpContainer->IsMovable()) PlaceSpot();
}

// Message 0 is dropped first, because an unset enablemsg or disablemsg is 0 as well and would
// match. If both parameters hold the same message, enabling wins.
void StruggleComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.enablemsg)
        mbEnabled = 1;
    else if (u32(msg) == mParams.disablemsg)
        mbEnabled = 0;
}

int StruggleComponent::StartStruggleEvent(int start) {
    if (start) {
        if (mpContainer) mpContainer->SendMsg(int(mParams.startmsg), 0);
        return 1;
    }
    if (mParams.sendrefused && mpContainer) mpContainer->SendMsg(int(mParams.refusedmsg), 0);
    return 0;
}

int StruggleComponent::NumAnimComps() const {
    const ComponentListHeader* list = mParams.animationcomponents.get();
    return list ? int(list->count) : 0;
}

// Looks in this container first, then goes down each child in turn. A component with the right
// name but another type doesn't end the search, which keeps the cast valid.
StruggleAnimationComponent* StruggleComponent::FindStruggleAnimComp(ComponentContainer* c, int name) {
    if (!c) return nullptr;
    if (Component* comp = c->GetComponentByName(name))
        if (u32(comp->GetType()) == StruggleAnimationComponent::kTypeId)
            return static_cast<StruggleAnimationComponent*>(comp);
    for (ComponentContainer* child = c->GetFirstChild(); child; child = child->GetNextSibling())
        if (StruggleAnimationComponent* found = FindStruggleAnimComp(child, name)) return found;
    return nullptr;
}

StruggleAnimationComponent* StruggleComponent::FindStruggleAnimComp(int index) {
    const ComponentListHeader* list = mParams.animationcomponents.get();
    if (!list || index < 0 || u32(index) >= list->count) return nullptr;
    return FindStruggleAnimComp(mpContainer, int(list->keys[index]));
}

// The first listed component that can be found decides. If it has no struggle animator the answer
// is 0, even when a later entry has one.
float StruggleComponent::GetStruggleStartPos() {
    for (int i = 0; i < NumAnimComps(); ++i)
        if (StruggleAnimationComponent* s = FindStruggleAnimComp(i)) {
            AnimatorComponent* a = s->GetStruggleAnimationComponent();
            return a ? a->GetStartPos() : 0.0f;
        }
    return 0.0f;
}

// Looks the components up by name on each call and skips entries that don't resolve. For the
// struggling status the speed goes to 0 after the start, so the motion stands still and SetAnimPos
// sets where it is.
void StruggleComponent::TurnOnAnimations(int status) {
    for (int i = 0; i < NumAnimComps(); ++i) {
        StruggleAnimationComponent* s = FindStruggleAnimComp(i);
        AnimatorComponent* a = s ? s->ForStatus(status) : nullptr;
        if (!a) continue;
        a->TurnOn();
        if (status == STATUS_STRUGGLING) a->SetSpeed(0);
    }
}

// For STATUS_NONE ForStatus gives null, so leaving that state turns nothing off.
void StruggleComponent::TurnOffAnimations(int status) {
    for (int i = 0; i < NumAnimComps(); ++i) {
        StruggleAnimationComponent* s = FindStruggleAnimComp(i);
        if (AnimatorComponent* a = s ? s->ForStatus(status) : nullptr) a->TurnOff();
    }
}

void StruggleComponent::SetAnimPos(float pos) {
    for (int i = 0; i < NumAnimComps(); ++i) {
        StruggleAnimationComponent* s = FindStruggleAnimComp(i);
        if (AnimatorComponent* a = s ? s->GetStruggleAnimationComponent() : nullptr) a->SetTime(pos);
    }
}

// A repeated status returns at once, so its message isn't sent twice. mnStatus is written last
// because the cases use it as the status being left; a handler that runs inside SendMsg therefore
// still reads the old one. Going from 2 to 3, the struggle animators stop, the won animators
// start, and wonmessage goes out if it's set.
void StruggleComponent::SetStatus(StruggleStatus status) {
    if (status == mnStatus) return;
    ComponentContainer* c = mpContainer;
    switch (status) {
    case STATUS_IN:
        TurnOnAnimations(STATUS_IN);
        break;
    case STATUS_STRUGGLING:
    case STATUS_WON:
    case STATUS_LOST:
        TurnOffAnimations(mnStatus);
        TurnOnAnimations(status);
        if (c && status == STATUS_WON && mParams.wonmessage) c->SendMsg(int(mParams.wonmessage), 1);
        if (c && status == STATUS_LOST && mParams.lostmessage) c->SendMsg(int(mParams.lostmessage), 1);
        break;
    default:
        TurnOffAnimations(mnStatus);
        if (c && mParams.cancelmsg) c->SendMsg(int(mParams.cancelmsg), 0);
        for (int i = 0; i < NumAnimComps(); ++i) {
            StruggleAnimationComponent* s = FindStruggleAnimComp(i);
            if (AnimatorComponent* a = s ? s->GetStruggleAnimationComponent() : nullptr) {
                // Struggling left the speed at 0, so it's put back to 1 before the animator is
                // sent back to its start.
                a->SetSpeed(1);
                a->PlayTo(a->GetStartPos());
            }
        }
        break;
    }
    mnStatus = status;
}

// The record is 28 bytes: the enabled flag in byte 0, then six big-endian floats from byte 4, so
// the last one ends at 4 + 6 x 4 = 28. Bytes 1 to 3 aren't written. Status and animation keys
// aren't kept.
void* StruggleComponent::PersistenceSave(void* cursor) {
    auto* out = static_cast<u8*>(cursor);
    out[0] = mbEnabled;
    const float words[6] = {mvFacing.x, mvFacing.y, mvFacing.z, mvStrugglePos.x, mvStrugglePos.y, mvStrugglePos.z};
    for (int i = 0; i < 6; ++i)
        WriteBEF32(out + 4 + 4 * i, words[i]);
    return out + kPersistenceSize;
}

// Reads the layout PersistenceSave writes. The cursor moves on by 28 bytes even when values are
// refused, so the next reader stays in step.
void* StruggleComponent::PersistenceLoad(void* cursor) {
    const auto* in = static_cast<const u8*>(cursor);
    mbEnabled = in[0];
    const V_t facing{{ReadBEF32(in + 4), ReadBEF32(in + 8), ReadBEF32(in + 12)}};
    const V_t pos{{ReadBEF32(in + 16), ReadBEF32(in + 20), ReadBEF32(in + 24)}};
    // A damaged record keeps the spot as it stands.
    if (std::isfinite(facing.x) && std::isfinite(facing.y) && std::isfinite(facing.z)) mvFacing = facing;
    // Facing and position are judged apart, and each is taken whole or not at all: one bad
    // coordinate keeps the old vector.
    if (std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z)) mvStrugglePos = pos;
    return const_cast<u8*>(in) + kPersistenceSize;
}

// Restores the flag alone; facing and spot stay as they are.
void StruggleComponent::PersistenceReset() {
    mbEnabled = u8(mParams.isactive != 0);
}

// ---- struggle_animation ---------------------------------------------------------------------------------

StruggleAnimationComponent::StruggleAnimationComponent(int name, ComponentContainer* container,
                                                       const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// All four pointers are cleared first, so one whose name no longer resolves ends as null instead
// of pointing at an old animator.
void StruggleAnimationComponent::FindAnimators() {
    mpIn = mpStruggle = mpWon = mpLost = nullptr;
    if (!mpContainer) return;
    auto find = [this](u32 name) -> AnimatorComponent* {
        if (!name) return nullptr;
        Component* c = mpContainer->GetComponentByName(int(name));
        return c && u32(c->GetType()) == AnimatorComponent::kTypeId ? static_cast<AnimatorComponent*>(c) : nullptr;
    };
    mpIn = find(mParams.inanim);
    mpStruggle = find(mParams.struggleanimcomp);
    mpWon = find(mParams.wonanim);
    mpLost = find(mParams.lostanim);
}

void StruggleAnimationComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 4, kStruggleAnimRows, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void StruggleAnimationComponent::Init() {
    FindAnimators();
}

// Writes nothing but steps over the 4 bytes that PersistenceSize claims; PersistenceLoad skips the
// same 4.
void* StruggleAnimationComponent::PersistenceSave(void* cursor) {
    return static_cast<u8*>(cursor) + 4;
}

void* StruggleAnimationComponent::PersistenceLoad(void* cursor) {
    FindAnimators();
    return static_cast<u8*>(cursor) + 4;
}

AnimatorComponent* StruggleAnimationComponent::ForStatus(int status) const {
    switch (status) {
    case StruggleComponent::STATUS_IN:
        return mpIn;
    case StruggleComponent::STATUS_STRUGGLING:
        return mpStruggle;
    case StruggleComponent::STATUS_WON:
        return mpWon;
    case StruggleComponent::STATUS_LOST:
        return mpLost;
    default:
        return nullptr;
    }
}

namespace {

class StruggleComponentFactory : public ComponentFactory {
  public:
    StruggleComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(StruggleComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(StruggleComponent::kTypeId), int(sizeof(StruggleParams)), kStruggleRows,
                                        25);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new StruggleComponent(name, container, params);
    }
};
StruggleComponentFactory gStruggleCompFact;

class StruggleAnimationComponentFactory : public ComponentFactory {
  public:
    StruggleAnimationComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(StruggleAnimationComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(StruggleAnimationComponent::kTypeId),
                                        int(sizeof(StruggleAnimationParams)), kStruggleAnimRows, 4);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new StruggleAnimationComponent(name, container, params);
    }
};
StruggleAnimationComponentFactory gStruggleAnimCompFact;

} // namespace

// Does nothing itself; a call from elsewhere makes the linker keep this object file, and with it
// the two static factories that nothing else names.
void StruggleComponentFactoryForceLink() {}
