// The target component: recorded touches, shots, scoring, its point text, its script functions and
// its factory.
#include "combat/target_component.h"

#include <cmath>
#include <cstring>

#include "core/components/component_container.h"
#include "core/ptr32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_base_component.h"
#include "ui/gl_text_mgr.h"

namespace {
#define TARGET_ROW(field, type) LEVEL_ROW(TargetParams, field, type)
// The count 11 is given again in LoadParams and in the factory at the end. The three must agree,
// and a new field also changes the 52 bytes checked in the header.
const ComponentStructDescEntry kTargetRows[11] = {
    TARGET_ROW(startActive, CFT_WORD), TARGET_ROW(turnOnMessage, CFT_WORD), TARGET_ROW(turnOffMessage, CFT_WORD),
    TARGET_ROW(scoreMessage, CFT_WORD), TARGET_ROW(hitters, CFT_LIST),       TARGET_ROW(minImpact, CFT_FLOAT),
    TARGET_ROW(hitOnce, CFT_WORD),      TARGET_ROW(points, CFT_WORD),        TARGET_ROW(showPoints, CFT_WORD),
    TARGET_ROW(pointsTime, CFT_FLOAT),  TARGET_ROW(pointColor, CFT_COLOR3),
};
#undef TARGET_ROW

constexpr u32 kCollision = Cinder::Crc32("collision");
constexpr u32 kOwner = Cinder::Crc32("owner");
// An overlap has no speed, so Update passes this as the impact. A phantom target with a minImpact
// of 0.5 therefore records nothing, because 0.1 is below it.
constexpr float kPhantomImpact = 0.1f;
const u32 kPhysicalTypes[5] = {Cinder::Crc32("physical"), Cinder::Crc32("physicalshape"),
                               Cinder::Crc32("physicaldynamic"), Cinder::Crc32("physicaldynamicshape"),
                               Cinder::Crc32("vehicle")};
VM::VMObject* gpTargetClass = nullptr;
// The class table is shared by all targets and belongs to one script machine; the generation tells
// whether that machine is still the running one.
unsigned gnTargetClassGeneration = 0;

TargetComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(TargetComponent::kTypeId));
    return o && o->IsKestrelType(int(TargetComponent::kTypeId)) ? static_cast<TargetComponent*>(o) : nullptr;
}

MaterialPropertiesComponent* MaterialOf(ComponentContainer* c) {
    return c ? static_cast<MaterialPropertiesComponent*>(c->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)))
             : nullptr;
}
} // namespace

// The two bodies come in either order, so the one that is not the target's own is taken. The sign
// of the separating velocity is dropped, since only its size is compared. This only records the
// touch; scoring waits for ProcessRecords in Update.
void TargetCollideListener::contactPointCallback(const hkpContactPointEvent& e) {
    hkpRigidBody* other = e.getBody(0) == static_cast<hkpRigidBody*>(mpTarget->GetBody()) ? e.getBody(1) : e.getBody(0);
    if (other) mpTarget->Hit(other, other->getCollidable(), std::fabs(e.getSeparatingVelocity()));
}

void TargetCollideListener::collisionRemovedCallback(const hkpCollisionEvent& e) {
    hkpRigidBody* other = e.getBody(0) == static_cast<hkpRigidBody*>(mpTarget->GetBody()) ? e.getBody(1) : e.getBody(0);
    if (other) mpTarget->MarkGone(other->getCollidable());
}

TargetComponent::TargetComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// The listener must leave the body before the body's reference is given up and before the listener
// is deleted; otherwise the body would keep a pointer to freed memory.
TargetComponent::~TargetComponent() {
    ClearHitObjects();
    if (mpBody) {
        if (mnFlags & CONTACT) static_cast<hkpRigidBody*>(mpBody)->removeContactListener(mpListener);
        mpBody->removeReference();
        mpBody = nullptr;
    }
    delete mpListener;
}

bool TargetComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || u32(typeId) == Cinder::Crc32("targetcomponent").Value() ||
           Component::IsKestrelType(typeId);
}

// Builds the class table on first use and again after the script machine has been replaced. The
// counts 2, 1 and 4 are one more than the values each function reads. The lock taken here is given
// back in DestroyKestrelClass.
VM::VMObject* TargetComponent::GetKestrelClass() {
    if (gpTargetClass && gnTargetClassGeneration != VM::Generation()) gpTargetClass = nullptr; // its machine went
    if (gpTargetClass || !VM::IsCreated()) return gpTargetClass;
    gpTargetClass = VM::NewTable(nullptr);
    if (!gpTargetClass) return nullptr;
    gnTargetClassGeneration = VM::Generation();
    VM::LockObject(gpTargetClass);
    DScriptMgr::AddClassFunction(gpTargetClass, "setpoints", "target_setpoints", 2, DSetPoints, nullptr);
    DScriptMgr::AddClassFunction(gpTargetClass, "getpoints", "target_getpoints", 1, DGetPoints, nullptr);
    DScriptMgr::AddClassFunction(gpTargetClass, "setpointcolor", "target_setpointcolor", 4, DSetPointColor, nullptr);
    return gpTargetClass;
}

void TargetComponent::DestroyKestrelClass() {
    if (!gpTargetClass) return;
    if (VM::IsCreated() && gnTargetClassGeneration == VM::Generation()) VM::UnlockObject(gpTargetClass);
    gpTargetClass = nullptr;
}

void TargetComponent::DSetPoints(int, int result) {
    VM::ReturnNil(result);
    TargetComponent* t = Self();
    if (!t || !VM::IsNumber(1)) return;
    // The range test comes before the cast because casting a float outside the integer range is
    // undefined. 12.9 becomes 12, and 1e10 becomes -2147483648.
    const float v = VM::GetNumber(1);
    // Not a number, or beyond the integers, gives the lowest one.
    t->mnPoints = std::isfinite(v) && std::fabs(v) < 2147483520.0f ? s32(v) : s32(0x80000000u);
}

void TargetComponent::DGetPoints(int, int result) {
    if (TargetComponent* t = Self()) VM::ReturnNumber(result, float(t->mnPoints));
}

void TargetComponent::DSetPointColor(int, int result) {
    VM::ReturnNil(result);
    TargetComponent* t = Self();
    float r, g, b;
    // All three numbers must be there or the colour stays as it was. Scripts give 0 to 255 and the
    // member holds 0 to 1, so 51 becomes 0.2.
    if (!t || !ScriptArg::Number(1, &r) || !ScriptArg::Number(2, &g) || !ScriptArg::Number(3, &b)) return;
    t->SetPointColor(r / 255, g / 255, b / 255);
}

void TargetComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 11, kTargetRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void TargetComponent::Init() {
    mpPhysical = nullptr;
    for (u32 type : kPhysicalTypes)
        if (!mpPhysical && mpContainer)
            mpPhysical = static_cast<PhysicalBaseComponent*>(mpContainer->GetComponentByType(int(type)));
    if (!mpPhysical)
        OSReport("TargetComponent: %08x has no physical component; nothing can hit it\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0));
    // A phantom is polled for overlaps in Update; anything else reports through the listener. The
    // listener is made once, so a second Init keeps the one that a body may still hold.
    if (mpPhysical && mpPhysical->IsPhantom())
        mnFlags |= PHANTOM;
    else if (!mpListener) {
        mpListener = new TargetCollideListener(this);
        mnFlags |= CONTACT;
    }
    mpMaterial = MaterialOf(mpContainer);
    mnPoints = mParams.points;
    // Only a request: Update switches the target on once the physical component has a body to
    // attach to.
    if (mParams.startActive) mnFlags |= SWITCH_ON;
    mfPointsTimer = 0;
    mvPointColor = mParams.pointColor;
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    CheckFinite(&mParams.minImpact, 0, "TargetComponent", "minImpact", owner);
    CheckFinite(&mParams.pointsTime, 0, "TargetComponent", "pointsTime", owner);
}

// Gives back the reference taken in Hit. Clearing the count makes a second call for the same
// record do nothing, which matters because ProcessHitObjects and ClearHitObjects may both reach a
// record already released.
void TargetComponent::Release(HitObjectData& h) {
    if (h.references && h.collidable && h.collidable->getOwner()) h.collidable->getOwner()->removeReference();
    h.references = 0;
}

void TargetComponent::ClearHitObjects() {
    for (HitObjectData& h : mHitObjects)
        Release(h);
    mHitObjects.clear();
}

void TargetComponent::MarkGone(const hkpCollidable* collidable) {
    for (HitObjectData& h : mHitObjects)
        if (h.collidable == collidable) h.gone = 1;
}

void TargetComponent::Message(int msg) {
    if (!msg) return;
    // Clearing the records lets objects already scored score again. Each message also cancels the
    // opposite request, so of two that arrive before the next Update the later one counts.
    if (u32(msg) == mParams.turnOnMessage) {
        ClearHitObjects();
        mnFlags = (mnFlags | SWITCH_ON) & ~SWITCH_OFF;
    } else if (u32(msg) == mParams.turnOffMessage)
        mnFlags = (mnFlags & ~SWITCH_ON) | SWITCH_OFF;
}

void TargetComponent::Hit(hkpWorldObject* object, const hkpCollidable* collidable, float impact) {
    // Written as a negated >= so that an impact that is not a number is refused too.
    if (!object || !collidable || !(std::fabs(impact) >= mParams.minImpact)) return;
    const auto* list = mParams.hitters ? Ptr32_Unpack<const ComponentListHeader>(mParams.hitters) : nullptr;
    const u32 name = u32(HavokPhysics::GetObjectName(object));
    const u32 layer = HavokPhysics::CollisionLayerToCrc32(collidable->getCollisionFilterInfo());
    bool listed = false;
    // An entry may be the object's name or its collision layer's name. A layer value of 0 is not
    // compared, so a 0 entry cannot match through it. Without a list nothing counts as a hitter.
    for (u32 i = 0; list && i < list->count && !listed; ++i)
        listed = list->keys[i] == name || (layer && list->keys[i] == layer);
    if (!listed) return;
    bool known = false;
    // A collidable has one record while it stays in touch, so a lasting contact scores once; a
    // further touch only takes back the gone mark.
    for (HitObjectData& h : mHitObjects)
        if (h.collidable == collidable) h.gone = 0, known = true;
    if (!known) {
        // The reference keeps the object alive until ProcessHitObjects or ClearHitObjects lets go
        // of it, since the record is used after the physics callback has returned.
        object->addReference();
        mHitObjects.push_back({collidable, 0, 0, 0, 1});
        OSHost_Trace("target: %08x touched by %08x\n", unsigned(mpContainer ? mpContainer->GetName() : 0), unsigned(name));
    }
    if (mParams.showPoints && mpContainer) {
        mfPointsTimer = mParams.pointsTime;
        const Mtx_t* m = mpContainer->GetCompMtx();
        mvPointsPos = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    }
}

// Answers a shot at once, without a record: the score message goes out, then each function found
// under the material's collision attribute is passed to DelayedCall with the container's table,
// the shooter or nil, the id and the points.
void TargetComponent::Hit(VM::VMObject* shooter, Cinder::Crc32 id, int idIsNumber) {
    if (!(mnFlags & ON) || !mpContainer) return;
    ComponentContainer::Hold hold(mpContainer);
    if (mParams.scoreMessage) mpContainer->SendMsg(int(mParams.scoreMessage), 0);
    if (LevelSend::Gone(mpContainer)) return;
    if (mpMaterial && VM::IsCreated()) {
        int types[kMaxTypes];
        const int n = mpMaterial->GetPropertyTypes(int(kCollision), types, kMaxTypes);
        for (int i = 0; i < n; ++i) {
            const u32 fn = mpMaterial->GetMaterialAttribute(int(kCollision), types[i], 1.0f);
            const int at = VM::GetSafeStackIndex();
            VM::SetTable(at, mpContainer->GetKestrelTable());
            if (shooter)
                VM::SetTable(at + 1, shooter);
            else
                VM::SetNil(at + 1);
            if (idIsNumber)
                VM::SetNumber(at + 2, float(id.Value()));
            else
                VM::SetUserdata(at + 2, reinterpret_cast<void*>(uintptr_t(id.Value())));
            VM::SetNumber(at + 3, float(mnPoints));
            DScriptMgr::DelayedCall(fn, 4, at);
        }
    }
    if (mParams.hitOnce) mnFlags |= SWITCH_OFF;
}

// PHANTOM and CONTACT stay set, so a later switch-on attaches the same listener again. The
// listener goes before the reference, which may be the last one on the body.
void TargetComponent::SwitchOff() {
    mnFlags &= ~(ON | SWITCH_OFF);
    ClearHitObjects();
    if (mpBody) {
        if (mnFlags & CONTACT) static_cast<hkpRigidBody*>(mpBody)->removeContactListener(mpListener);
        mpBody->removeReference();
        mpBody = nullptr;
    }
}

// Scores each record not yet processed: the message first, then the script functions with the
// hitter's own attribute value for the same property type. It uses mpMaterial unchecked, so the
// caller must test it first, as Update does. The walk is by index because a message or a script
// call may add or clear records, which would break an iterator.
void TargetComponent::ProcessRecords() {
    for (size_t i = 0; i < mHitObjects.size(); ++i) {
        if (mHitObjects[i].processed) continue; // marked (and let go) in ProcessHitObjects
        const hkpCollidable* collidable = mHitObjects[i].collidable;
        ComponentContainer::Hold hold(mpContainer);
        OSHost_Trace("target: %08x scores %d\n", unsigned(mpContainer->GetName()), int(mnPoints));
        if (mParams.scoreMessage) mpContainer->SendMsg(int(mParams.scoreMessage), 0);
        if (LevelSend::Gone(mpContainer)) return;
        hkpWorldObject* object = collidable ? collidable->getOwner() : nullptr;
        auto* owner = object ? static_cast<ComponentContainer*>(HavokPhysics::GetObjectPropertyPtr(object, kOwner))
                             : nullptr;
        MaterialPropertiesComponent* ownerMaterial = MaterialOf(owner);
        if (ownerMaterial && VM::IsCreated()) {
            int types[kMaxTypes];
            const int n = mpMaterial->GetPropertyTypes(int(kCollision), types, kMaxTypes);
            for (int t = 0; t < n; ++t) {
                const u32 fn = mpMaterial->GetMaterialAttribute(int(kCollision), types[t], 1.0f);
                const u32 value = ownerMaterial->GetMaterialAttribute(int(kCollision), types[t], 1.0f);
                const int at = VM::GetSafeStackIndex();
                VM::SetTable(at, mpContainer->GetKestrelTable());
                VM::SetTable(at + 1, owner->GetKestrelTable());
                VM::SetUserdata(at + 2, reinterpret_cast<void*>(uintptr_t(value)));
                VM::SetNumber(at + 3, float(mnPoints));
                VM::Call(fn, at, 4, -1);
                if (LevelSend::Gone(mpContainer)) return;
            }
        }
        if (mParams.hitOnce) {
            mnFlags |= SWITCH_OFF;
            return;
        }
        // A call may have changed the records: the walk goes on over what is there now.
    }
}

// Runs after ProcessRecords, so a fresh record is scored before it is marked and its reference
// released. A record marked gone is counted each frame and dropped when the count reaches five, by
// moving the last record into its place.
void TargetComponent::ProcessHitObjects() {
    for (size_t i = 0; i < mHitObjects.size();) {
        HitObjectData& h = mHitObjects[i];
        if (!h.processed) {
            h.processed = 1;
            Release(h);
        }
        if (h.gone && ++h.framesGone >= kGoneFrames) {
            Release(h);
            h = mHitObjects.back();
            mHitObjects.pop_back();
            ++i; // the record moved here is looked at next frame
            continue;
        }
        ++i;
    }
}

void TargetComponent::Update(float dt) {
    Component::Update(dt);
    mfPointsTimer -= dt;
    // The body may not exist yet. SWITCH_ON then stays set and the attempt is repeated next frame.
    if (!(mnFlags & ON) && (mnFlags & SWITCH_ON) && mpPhysical) {
        hkpWorldObject* body = (mnFlags & PHANTOM) ? static_cast<hkpWorldObject*>(mpPhysical->GetPhantom())
                                                   : static_cast<hkpWorldObject*>(mpPhysical->GetRigidBody());
        if (body) {
            if (mnFlags & CONTACT) static_cast<hkpRigidBody*>(body)->addContactListener(mpListener);
            body->addReference();
            mpBody = body;
            mnFlags = (mnFlags | ON) & ~SWITCH_ON;
        }
    } else if ((mnFlags & ON) && (mnFlags & SWITCH_OFF))
        SwitchOff();
    if ((mnFlags & ON) && mpMaterial) {
        if ((mnFlags & PHANTOM) && mpBody && mpBody->getWorld()) {
            // The phantom is polled and reports no departures here, so each record is presumed
            // gone and the overlaps found now clear the mark again through Hit.
            for (HitObjectData& h : mHitObjects)
                h.gone = 1;
            hkpAllCdBodyPairCollector pairs;
            static_cast<hkpShapePhantom*>(mpBody)->getPenetrations(pairs);
            for (const hkpRootCdBodyPair& p : pairs.getHits()) {
                const hkpCollidable* other = p.m_rootCollidableB;
                if (other && other->getOwner()) Hit(other->getOwner(), other, kPhantomImpact);
            }
        }
        ProcessRecords();
        if (!mpContainer || LevelSend::Gone(mpContainer)) return;
    }
    if (mnFlags & ON) ProcessHitObjects();
    // The text climbs 0.05 per drawn frame, whatever dt is, from the position Hit stored. Each
    // accepted touch sets the timer and the position anew.
    if (mfPointsTimer > 0) {
        glTextMgr::SetZClippingDistance(1.5f);
        glTextMgr::printAtLocation(mvPointsPos.x, mvPointsPos.y, mvPointsPos.z, 100.0f, 30.0f, mvPointColor.x,
                                   mvPointColor.y, mvPointColor.z, 1.0f, "%d", int(mnPoints));
        glTextMgr::SetZClippingDistance(0.97f);
        mvPointsPos.y += 0.05f;
    }
}

void* TargetComponent::PersistenceLoad(void* cursor) {
    mnPoints = s32(LoadWord(cursor));
    return cursor;
}

void* TargetComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, u32(mnPoints));
}

namespace {
LevelFactory<TargetComponent> gTargetCompFact(TargetComponent::kTypeId, sizeof(TargetParams), kTargetRows, 11);
} // namespace

// Has no work to do: a call from another file makes the linker take in this object file, and with
// it the static factory object above.
void TargetComponentFactoryForceLink() {}
