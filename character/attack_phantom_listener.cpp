// Hit processing: what an attack phantom's contact does to the objects and persons it touches.
#include "core/vector.h"
#include "character/attack_phantom_listener.h"

#include <cmath>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/attack_listener.h"
#include "combat/attack_phantom_component.h"
#include "character/seeker_component.h"
#include "combat/window_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_base_component.h"
#include "physics/surface_properties_component.h"
#include "sound/sound_mgr.h"

namespace {

// Capacities of the fixed arrays that ProcessCollision fills from the containers; PlayHitEffect
// has its own, larger one below.
constexpr int kMaxPhantoms = 5;
constexpr int kMaxListeners = 5;
constexpr int kMaxEffectPhantoms = 10;
constexpr u32 kPersonProperty = Cinder::Crc32("person");
constexpr u32 kAttackRange = Cinder::Crc32("attack_range");
constexpr u32 kAttackMelee = Cinder::Crc32("attack_melee");
constexpr u32 kAttackCharge = Cinder::Crc32("attack_charge");
constexpr u32 kAttackKnockback = Cinder::Crc32("attack_knockback");
constexpr u32 kStop = Cinder::Crc32("stop");
constexpr u32 kStart = Cinder::Crc32("start");
constexpr u32 kPhysicalDynamic = Cinder::Crc32("physicaldynamic");
// Single bits of a faction set, 0x08000000 and 0x40000000. A deflected seeker trades one for the
// other in its target factions.
constexpr u32 kFactionEnemies = 1u << 27, kFactionPlayer = 1u << 30;
constexpr u32 kHitDirLeft = Cinder::Crc32("left");
constexpr u32 kHitDirRight = 0xB4CA7514u, kHitDirBack = 0xAD193BE4u;

// Rows 0 to 2 of a matrix serve as the axes of an object and row 3 as its position, so Row(m, 3)
// reads a translation.
V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}

// The type test must come before the cast, because only a phantom has the shape transform read
// here. Otherwise the result is the zero vector.
V_t PhantomPosition(const PhantomCollisionEvent& e) {
    const hkpWorldObject* o = e.mpPhantom ? e.mpPhantom->getOwner() : nullptr;
    if (!o || o->getCollidable()->getType() != HK_BROADPHASE_HANDLE_PHANTOM) return V_t{};
    const hkVector4& t = static_cast<const hkpShapePhantom*>(o)->getTransform().getTranslation();
    return V_t{{t(0), t(1), t(2)}};
}

// The container is kept as a property of the phantom's world object, under the container's type
// id. The result is null when the event has no phantom or the phantom has no owner.
ComponentContainer* AttackerContainer(const PhantomCollisionEvent& e) {
    const hkpWorldObject* o = e.mpPhantom ? e.mpPhantom->getOwner() : nullptr;
    return o ? static_cast<ComponentContainer*>(HavokPhysics::GetObjectPropertyPtr(o, ComponentContainer::kTypeId))
             : nullptr;
}

const char* ResultName(int result) {
    switch (result) {
    case PersonSim::AR_BLOCKED: return "blocked";
    case PersonSim::AR_HIT: return "taken";
    case PersonSim::AR_DEFLECTED: return "deflected";
    case PersonSim::AR_NO_EFFECT: return "no effect";
    case PersonSim::AR_INTANGIBLE: return "passed through";
    default: return "?";
    }
}

} // namespace

// The value -1 marks a contact that reached neither an accepting listener nor a person of a
// matching faction. It is reset first so that an outcome left by an earlier contact cannot start
// an effect for this one.
int AttackPhantomListener::collisionEnterCallback(const PhantomCollisionEvent& event) {
    mnLastResult = -1;
    const int r = ProcessCollision(event);
    if (mnLastResult != -1) PlayHitEffect(event);
    return r;
}

void AttackPhantomListener::collisionExitCallback(const PhantomCollisionEvent& event) {
    StopHitEffect(event);
}

// Deals the hit of every switched-on phantom component the attacker holds, up to kMaxPhantoms, not
// just the one whose volume was touched. For each, the touched container's listeners come first
// and the person second. Callbacks may destroy persons on the way, so owner and victim are tested
// with their LiveFrame before they are used again.
int AttackPhantomListener::ProcessCollision(const PhantomCollisionEvent& event) {
    const hkpWorldObject* other = event.mpOther ? event.mpOther->getOwner() : nullptr;
    if (!other) return 0;
    PhysicalBaseComponent* physical = HavokPhysics::GetObjectComponent(other);
    ComponentContainer* touched = physical ? physical->GetContainer() : nullptr;
    ComponentContainer* attacker = AttackerContainer(event);
    // A non-null attacker also proves that event.mpPhantom and its owner exist, which the property
    // read below relies on.
    if (!attacker) return 0;
    // The attacker's container stays while its phantoms' hits are dealt, whatever the hits release.
    ComponentContainer::Hold holdAttacker(attacker);
    const int attackBit =
        int(HavokPhysics::GetObjectProperty(event.mpPhantom->getOwner(), AttackPhantomComponent::kAttackTypeProperty));

    Component* phantoms[kMaxPhantoms];
    const int n = attacker->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), phantoms, kMaxPhantoms);
    int deflectedSeeker = 0;
    for (int i = 0; i < n; ++i) {
        auto* c = static_cast<AttackPhantomComponent*>(phantoms[i]);
        if (!c->isOn()) continue;
        PersonSim* owner = c->GetOwnerPerson();
        // Set up before anything is dealt, so that Alive() can later tell whether the owner
        // outlived the callbacks made in this pass.
        PersonSim::LiveFrame ownerLife(owner);
        s32 attackerType = owner ? owner->mnType : c->mnAttackerType;
        // An attacker type of 0 counts as unset, and the type is then looked up in the attacker's
        // material properties. Without that component it stays 0.
        if (attackerType == 0)
            if (auto* mp = static_cast<MaterialPropertiesComponent*>(
                    attacker->GetComponentByType(int(MaterialPropertiesComponent::kTypeId))))
                attackerType = s32(mp->GetMaterialAttribute(int(kPersonProperty), int(Cinder::Crc32("type").Value()), 1.0f));
        const float damage = c->GetDamage();
        const AttackAttributesTable* attributes = c->mpAttributes;
        const u32 attackType = c->mParams.attackTypeName;
        const AttackDefinition::AttackDefinitionDesc* def = c->mpAttackDef;

        if (touched) {
            // Listeners may let go of the container they sit in, and the window lookup after them
            // still needs it.
            ComponentContainer::Hold holdTouched(touched);
            Component* listeners[kMaxListeners];
            const int ln =
                touched->GetAllComponentsByType(int(AttackListenerComponent::kTypeId), listeners, kMaxListeners);
            bool accepted = false;
            // Runs from the last listener to the first and does not stop at an acceptance, so each
            // one in the list gets the hit; a single acceptance is enough to set the result.
            for (int k = ln - 1; k >= 0; --k)
                if (static_cast<AttackListenerComponent*>(listeners[k])->Hit(attackBit, attackerType, damage))
                    accepted = true;
            if (accepted) {
                mnLastResult = 1;
                if (auto* w = static_cast<WindowComponent*>(touched->GetComponentByType(int(WindowComponent::kTypeId)))) {
                    const V_t at = PhantomPosition(event);
                    w->Shatter(&at);
                }
            }
        }
        // A ranged attack is told to stop at its first contact, whether or not a person was
        // touched. The code below still reads the component, which the hold on the attacker
        // permits.
        if (attackType == kAttackRange) attacker->SendMsg(int(kStop), 0);

        // The person is read from the physics object itself and not from the touched container, so
        // it can be found even when touched is null.
        auto* victim = static_cast<PersonSim*>(HavokPhysics::GetObjectPropertyPtr(other, kPersonProperty));
        if (!victim || !victim->mbCreated || victim->mnState == PS_DEAD) continue;
        // The listeners or the stop message may have removed the owner. From here on a null owner
        // means the hit has nobody to credit.
        if (owner && !ownerLife.Alive()) owner = nullptr;

        V_t dir{};
        // With an owner and an attack definition, a non-ranged hit pushes along the owner's axes,
        // whatever the victim's position. If row 0 is (1, 0, 0), left gives (1, 0, 0) and right
        // gives (-1, 0, 0); a value that matches none of the three directions pushes along row 2.
        if (owner && def && attackType != kAttackRange) {
            const Mtx_t& m = owner->mMtx;
            if (def->hitDir == kHitDirLeft)
                dir = Row(m, 0);
            else if (def->hitDir == kHitDirRight)
                dir = V_t{{-m.m[0][0], -m.m[0][1], -m.m[0][2]}};
            else if (def->hitDir == kHitDirBack)
                dir = V_t{{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
            else
                dir = Row(m, 2);
        } else {
            V_t origin = c->mvOriginatingPos;
            // An origin of exactly zero is taken as not set, and the position of the phantom's own
            // container replaces it.
            if (origin.x == 0 && origin.y == 0 && origin.z == 0) origin = Row(*c->GetContainer()->GetCompMtx(), 3);
            dir = V_t{{victim->mvPos.x - origin.x, victim->mvPos.y - origin.y, victim->mvPos.z - origin.z}};
        }
        V_Norm(&dir);

        // The victim's group must share a bit with the component's faction mask and, if the owner
        // has a descriptor, with the owner's mask too. For a group of 1 << 27, both masks need bit
        // 27. A victim without a descriptor has group 0, which matches no mask, so it is not hit.
        const s32 victimGroup = victim->mpDesc ? victim->mpDesc->triggerGroup : 0;
        bool factions = (c->mnAffectedFactions & victimGroup) != 0;
        if (owner && owner->mpDesc && !(owner->mpDesc->affectedgroup & victimGroup)) factions = false;
        PersonSim::LiveFrame victimLife(victim);
        if (factions) {
            auto* seekerComp =
                static_cast<SeekerComponent*>(attacker->GetComponentByType(int(SeekerComponent::kTypeId)));
            const int seeker = seekerComp && seekerComp->Params().deflectable ? 1 : 0;
            const int hitType = def ? int(def->hitType) : c->mnHitType;
            V_t attackerPos = Row(*attacker->GetCompMtx(), 3);
            // Kept for the trace, since HitByAttack may change the health or remove the victim
            // altogether.
            const float before = victim->mfHealth;
            mnLastResult = victim->HitByAttack(&dir, damage, attributes, int(attackType), hitType,
                                               int(c->mParams.damageOverTime), &attackerPos, owner, seeker);
            if (victimLife.Alive())
                OSHost_Trace("Combat: person %08x hit by %08x for %.2f: %s, health %.2f -> %.2f\n",
                             u32(victim->mnName), owner ? u32(owner->mnName) : 0u, double(damage),
                             ResultName(mnLastResult), double(before), double(victim->mfHealth));
            if (owner && !ownerLife.Alive()) owner = nullptr;
            if (mnLastResult == PersonSim::AR_HIT) {
                // The energy comes back only for a hit that was taken, and only if the attack
                // definition carries the regain flag. With an energy of 20 and a regenperhit of 5,
                // SetEnergy is asked for 25.
                if (owner && def && (def->flags & AttackDefinition::AF_REGEN_ENERGY) && owner->mpDesc)
                    owner->SetEnergy(owner->mfEnergy + owner->mpDesc->regenperhit);
            } else if (mnLastResult == PersonSim::AR_DEFLECTED && attackType == kAttackRange) {
                // A projectile bounces back and now belongs to the deflecting person.
                if (auto* body = static_cast<PhysicalBaseComponent*>(attacker->GetComponentByType(int(kPhysicalDynamic))))
                    if (hkpRigidBody* rb = body->GetRigidBody()) {
                        // Havok does not move a deactivated body, so it is woken before it gets
                        // its new velocity.
                        rb->activate();
                        // The velocity is copied before it is replaced. A projectile flying at (3,
                        // 0, -4) leaves at (-3, 0, 4), with its speed unchanged.
                        const hkVector4 v = rb->getLinearVelocity();
                        rb->setLinearVelocity(hkVector4(-v(0), -v(1), -v(2), 0));
                    }
                // Only this component changes hands. The local owner still names the original
                // attacker for the rest of this pass.
                if (victimLife.Alive()) c->SetOwner(victim, AttackPhantomComponent::OWNER_PERSON);
                if (seeker && victimLife.Alive()) {
                    // A deflected seeker turns back and hunts the other side.
                    auto* sk = static_cast<SeekerComponent*>(attacker->GetComponentByType(int(SeekerComponent::kTypeId)));
                    if (sk) {
                        sk->ReverseDirection();
                        sk->SetOwner(victim, 1);
                        // The player bit is tested first, so a seeker that hunted both sides ends
                        // up hunting enemies only. The else keeps the second swap from undoing the
                        // first.
                        if (sk->GetTargetFactions() & kFactionPlayer) {
                            sk->AddFactionToTargetFactions(int(kFactionEnemies));
                            sk->RemoveFactionFromTargetFactions(int(kFactionPlayer));
                        } else if (sk->GetTargetFactions() & kFactionEnemies) {
                            sk->AddFactionToTargetFactions(int(kFactionPlayer));
                            sk->RemoveFactionFromTargetFactions(int(kFactionEnemies));
                        }
                        // Comes after the owner and the target factions have changed, so that the
                        // old target is not carried over into the new hunt.
                        sk->ReleaseTarget();
                        deflectedSeeker = 1;
                    }
                }
            } else if (mnLastResult == PersonSim::AR_DEFLECTED && owner) {
                // A deflected attack that is not ranged is turned on its owner with the same
                // damage and attributes, in the opposite direction. It passes no attacking person,
                // so the returned hit is credited to nobody.
                const V_t back{{-dir.x, -dir.y, -dir.z}};
                owner->HitByAttack(&back, damage, attributes, int(attackType), 0, 0, nullptr, nullptr, 0);
                if (!ownerLife.Alive()) owner = nullptr;
            }
        }
        // Depends on the victim's freeze state and the kind of attack, not on the faction result
        // above. Ranged attacks are left out.
        if (owner && victimLife.Alive() && victim->IsFreezeOnAttackImpact() &&
            (attackType == kAttackCharge || attackType == kAttackMelee || attackType == kAttackKnockback)) {
            const float t = victim->DoFreezeBlock();
            // Both persons are tested again, because DoFreezeBlock runs code of the victim and
            // both positions are read next.
            if (t > 0 && ownerLife.Alive() && victimLife.Alive()) {
                // The attacker gets a hit of zero damage whose single attribute, "freeze", carries
                // the value t from DoFreezeBlock. The direction runs from the victim towards the
                // attacker.
                AttackAttributesTable freeze;
                freeze.count = 1;
                freeze.entries[0] = {s32(Cinder::Crc32("freeze").Value()), t};
                V_t away{{owner->mvPos.x - victim->mvPos.x, owner->mvPos.y - victim->mvPos.y,
                          owner->mvPos.z - victim->mvPos.z}};
                owner->HitByAttack(&away, 0.0f, &freeze, int(kAttackMelee), 0, 0, nullptr, nullptr, 0);
            }
        }
        // A hit may have switched this or the other phantoms off; the list read above stays valid
        // while the attacker container is held.
    }
    return deflectedSeeker;
}

// Chooses an effect and a sound from the attacker's material properties, by the touched surface's
// material and the last outcome. The effect is remembered under its phantom until the contact ends
// or the phantom goes.
void AttackPhantomListener::PlayHitEffect(const PhantomCollisionEvent& event) {
    // A full table drops the sound as well as the effect, because the return comes before both
    // lookups.
    if (mnNumHitEffects >= kMaxHitEffects) return;
    V_t pos = PhantomPosition(event);
    ComponentContainer* attacker = AttackerContainer(event);
    const hkpWorldObject* other = event.mpOther ? event.mpOther->getOwner() : nullptr;
    if (!attacker || !other) return;
    auto* mp = static_cast<MaterialPropertiesComponent*>(
        attacker->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)));
    SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(other);
    if (!mp || !surface || !surface->Params()) return;
    const int material = int(surface->Params()->materialname);
    Component* phantoms[kMaxEffectPhantoms];
    const int n = attacker->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), phantoms, kMaxEffectPhantoms);
    AttackPhantomComponent* first = nullptr;
    // Stops at the first phantom that is switched on; its owner type decides below where the
    // effect is placed.
    for (int i = 0; i < n; ++i) {
        first = static_cast<AttackPhantomComponent*>(phantoms[i]);
        if (first->isOn()) break;
    }
    // For a phantom owned by an object, the effect sits on the touched person, raised by the
    // descriptor's offset, and not at the phantom. With y = 2 and an offset of 1.5 it appears at y
    // = 3.5.
    if (first && first->GetOwnerType() == AttackPhantomComponent::OWNER_OBJECT)
        if (auto* p = static_cast<PersonSim*>(HavokPhysics::GetObjectPropertyPtr(other, kPersonProperty)))
            if (p->mpDesc) pos = V_t{{p->mvPos.x, p->mvPos.y + p->mpDesc->hitEffectOffset, p->mvPos.z}};
    u32 effectKey, soundKey;
    // An object whose listener accepted the hit also leaves 1 here, so it shares that pair of keys
    // with persons. Results other than 0, 1 and 2 play nothing.
    switch (mnLastResult) {
    case 1: effectKey = 0x2B5F2D68u, soundKey = 0x96A64130u; break;
    case 0: effectKey = 0x46B22603u, soundKey = 0x0A413BC6u; break;
    case 2: effectKey = 0xA816FBA6u, soundKey = 0x6B02D6EAu; break;
    default: return;
    }
    const u32 effect = mp->GetMaterialAttribute(material, int(effectKey), 1.0f);
    const u32 sound = mp->GetMaterialAttribute(material, int(soundKey), 1.0f);
    if (effect) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = pos.x, m.m[3][1] = pos.y, m.m[3][2] = pos.z;
        if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, int(effect), 1, 0, 0, nullptr)) {
            // The effect is stored before it is started, so it is already in the table if the
            // message leads back to RemoveHitEffect. The phantom pointer serves only as a key to
            // compare against.
            mHitEffects[mnNumHitEffects++] = {c, const_cast<hkpSimpleShapePhantom*>(
                                                     static_cast<const hkpSimpleShapePhantom*>(event.mpPhantom->getOwner()))};
            c->SendMsg(int(kStart), 0);
        }
    }
    // The sound is not entered in the table, so the end of the contact does not stop it.
    if (sound) Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(sound), &pos);
}

void AttackPhantomListener::StopHitEffect(const PhantomCollisionEvent& event) {
    const hkpWorldObject* o = event.mpPhantom ? event.mpPhantom->getOwner() : nullptr;
    RemoveHitEffect(const_cast<hkpSimpleShapePhantom*>(static_cast<const hkpSimpleShapePhantom*>(o)));
}

// Ends every effect recorded for the phantom. The last entry fills the gap, and walking backwards
// skips nothing: with three entries and a match at 0, entry 2 moves there, and it has already been
// looked at.
void AttackPhantomListener::RemoveHitEffect(hkpSimpleShapePhantom* phantom) {
    for (int i = mnNumHitEffects - 1; i >= 0; --i) {
        // The message or the release below may come back here and shorten the table, so the index
        // is checked against the current count in each round.
        if (i >= mnNumHitEffects || mHitEffects[i].mpPhantom != phantom) continue;
        ComponentContainer* c = mHitEffects[i].mpEffect;
        // The entry leaves the table before its container is told to stop, so a nested call finds
        // a consistent table and cannot release the same effect twice.
        --mnNumHitEffects;
        mHitEffects[i] = mHitEffects[mnNumHitEffects];
        mHitEffects[mnNumHitEffects] = {};
        if (c) {
            c->SendMsg(int(kStop), 0);
            c->Release();
        }
    }
}

namespace {
// Both listeners live for the whole program.
AttackPhantomListener gHitListener;
// Has its own effect table and last result. Its overlap callback goes straight to
// ProcessCollision, so the repeated hits deal damage without playing a new effect or sound.
AttackPhantomOverlapListener gDOTListener;
} // namespace

void AttackPhantomListener_Register() {
    AttackPhantomComponent::SetHitListeners(&gHitListener, &gDOTListener);
}
