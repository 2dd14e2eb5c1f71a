/*
 * Reacts to new contact points on a person's rigid body by changing the state of its PersonSim.
 * The added-point callback finds the other body, turns the contact normal toward the person, then
 * takes one path for a body tagged with a person and another for plain surfaces, and ends with
 * steps common to both. Calls into the person may destroy this listener, so the callback lends
 * mpAlive the address of a local flag, which the destructor clears and which is tested before
 * going on. The other contact callback only sets the mass ratio of a pair of persons.
 */
#include "character/person_collision_listener.h"

#include <cmath>

#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "core/crc32.h"
#include "core/singleton.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/surface_properties_component.h"
#include "sound/sound_mgr.h"

namespace {
constexpr s32 kStateJump = 4, kStateDead = 12, kStateAttack = 19, kStateWebShot = 21;
constexpr s32 kSubStateAttack = 2;
constexpr s32 kPhaseCounterA = 10, kPhaseCounterB = 11, kPhaseAirDash = 13;
constexpr s32 kAbilityWallJump = 0x8;

V_t FromHk(const hkVector4& v) {
    return V_t{{v(0), v(1), v(2)}};
}
V_t Cross(const V_t& a, const V_t& b) {
    return V_t{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}};
}
// Null means the body carries no "person" property, which is how the callbacks tell scenery from
// persons.
PersonSim* PersonOf(const hkpWorldObject* body) {
    return static_cast<PersonSim*>(HavokPhysics::GetObjectPropertyPtr(body, Cinder::Crc32("person").Value()));
}
bool InAttack(const PersonSim* p) {
    return p->mnSubState == kSubStateAttack || p->mnState == kStateAttack;
}
bool CanBePushed(const PersonSim* p) {
    return !p->mbPushedByAI && p->mnState != kStateDead && p->TstFlag(PSF_PUSHABLE);
}
} // namespace

PersonCollisionListener::~PersonCollisionListener() {
    // mpAlive is set only while contactPointAddedCallback is on the stack, so the write reaches a
    // live local.
    if (mpAlive) *mpAlive = false;
}

hkpRigidBody* PersonCollisionListener::OtherBody(const hkpWorldObject* a, const hkpWorldObject* b) const {
    const hkpWorldObject* other = a == mpPerson->GetRigidBody() ? b : a;
    // Entity handles belong to rigid bodies, which is what makes the downcast below valid;
    // phantoms and a null partner give nullptr.
    if (!other || other->getCollidable()->getType() != HK_BROADPHASE_HANDLE_ENTITY) return nullptr;
    return static_cast<hkpRigidBody*>(const_cast<hkpWorldObject*>(other));
}

void PersonCollisionListener::contactPointAddedCallback(hkpContactPointAddedEvent& event) {
    PersonSim* p = mpPerson;
    const hkpCollidable* ra = event.m_bodyA ? event.m_bodyA->getRootCollidable() : nullptr;
    const hkpCollidable* rb = event.m_bodyB ? event.m_bodyB->getRootCollidable() : nullptr;
    hkpRigidBody* other = OtherBody(ra ? ra->getOwner() : nullptr, rb ? rb->getOwner() : nullptr);
    if (!other) return;
    hkpRigidBody* own = p->GetRigidBody();
    // The normal, out of the other body toward the person: the separating normal points from B to A, and
    // the physics world may list the person's body second.
    V_t n = FromHk(event.getContactPoint().getSeparatingNormal());
    if (rb && rb->getOwner() == own) n = V_t{{-n.x, -n.y, -n.z}};
    const V_t up{{0, 1, 0}};
    // A script run from here may end the person and this listener with it: nothing is touched after.
    bool alive = true;
    // Set after the early returns above, so a later exit either finds the listener destroyed or
    // reaches the reset at the end.
    mpAlive = &alive;

    if (PersonSim* otherPerson = PersonOf(other)) {
        if (!p->IsPlayer() && std::fabs(n.y) >= 0.5f) { // one stands on the other: off it goes
            V_t h{{-n.x, 0, -n.z}};
            const float len = std::sqrt(h.x * h.x + h.z * h.z);
            // A vertical normal has no horizontal part; +x then stands in, which avoids a division
            // by zero. With n = (0.6, 0.8, 0), h becomes (-1, 0, 0) and the change is (-30, 4, 0).
            if (len > 0)
                h.x /= len, h.z /= len;
            else
                h = V_t{{1, 0, 0}};
            V_t change{{h.x * kHeadPushSpeed, kHeadPushUp, h.z * kHeadPushSpeed}};
            if (p->mpLocoMotion) p->mpLocoMotion->SetVelChange(&change);
        }
        if (CanBePushed(otherPerson)) {
            // The two persons step to opposite sides: for n = (1, 0, 0) the other gets (0, 0, 1)
            // and this one gets (0, 0, -1).
            V_t side = Cross(n, up);
            side.y = 0;
            otherPerson->PushedByAI(&side);
        }
        if (CanBePushed(p)) {
            V_t side = Cross(up, n);
            side.y = 0;
            p->PushedByAI(&side);
        }
        const bool countering =
            InAttack(p) && (p->mnAttackSubState == kPhaseCounterA || p->mnAttackSubState == kPhaseCounterB);
        if (!p->IsPlayer() && otherPerson->IsPlayer() && p->mfAttackMoveSpeed != 0 && !countering)
            p->mfAttackTimer = 0; // the lunge ends on the player
    } else {
        if (own && p->mpMaterialProperties)
            if (SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(own)) {
                const V_t bodyVel = FromHk(own->getLinearVelocity());
                const float dx = p->mvVelocity.x - bodyVel.x, dy = p->mvVelocity.y - bodyVel.y,
                            dz = p->mvVelocity.z - bodyVel.z;
                // Impact strength is the gap between the simulated velocity and that of the
                // physics body: (3, 0, 4) against a resting body gives 5.
                const float speed = std::sqrt(dx * dx + dy * dy + dz * dz);
                const u32 sound = p->mpMaterialProperties->GetMaterialAttribute(
                    int(surface->Params()->materialname), int(kImpactSoundAttribute), speed);
                if (sound) {
                    const V_t at = FromHk(event.getContactPoint().getPosition());
                    Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance()->Play(
                        Cinder::Crc32::FromKey(sound), &at);
                }
            }
        if (SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(other)) {
            const SurfacePropertiesParams* sp = surface->Params();
            // A y part below 0.2 admits only surfaces within about 11.5 degrees of vertical.
            if ((p->mnAbilityFlags & kAbilityWallJump) && sp->iswalljump && std::fabs(n.y) < 0.2f) {
                V_t wall = n;
                p->DoWallJump(&wall);
                if (!alive) return;
            }
            if (surface->IsContactDamage()) {
                p->Damage(surface->GetContactDamage(), 0, 0.075f, 0.12f);
                if (!alive) return;
            }
        }
        constexpr s32 kPhaseStrike = 5;
        // A flat floor has n.y = 1 and leaves the lunge running; a surface tilted more than about
        // 18 degrees ends it.
        if (!p->IsPlayer() && p->IsAttacking() && p->mnAttackSubState == kPhaseStrike && n.y < 0.95f &&
            p->mfAttackMoveSpeed != 0)
            p->mfAttackTimer = 0; // the lunge ends at a wall
    }

    if (std::fabs(n.y) < 0.5f) {
        p->StopGlide();
        if (!alive) return;
    }
    if (p->mnState == kStateWebShot) {
        p->StopWebShot();
        if (!alive) return;
    }
    if (p->mnState == kStateJump) {
        // A wall in the way ends the jump's carried momentum; the wall the person kicks off from,
        // touched while it leaves, does not.
        const V_t& push = p->mvJumpPush;
        // For a push of (0, 0, 5), a wall ahead with n = (0, 0, -1) gives -5 and clears it, while
        // one behind gives 5 and keeps it. A level floor gives 0 under a horizontal push, which
        // clears it too.
        if (n.x * push.x + n.y * push.y + n.z * push.z <= 0) p->mvJumpPush = V_t{};
    }
    if (InAttack(p) && p->mnAttackSubState == kPhaseAirDash) {
        p->StopAirDash();
        if (!alive) return;
    }
    // The flag dies with this call, so a pointer left behind would make the destructor write to a
    // dead stack slot.
    mpAlive = nullptr;
}

void PersonCollisionListener::contactPointCallback(const hkpContactPointEvent& event) {
    if (mpPerson->TstFlag(PSF_PUSHABLE)) return;
    hkpRigidBody* other = OtherBody(event.getBody(0), event.getBody(1));
    hkpRigidBody* own = mpPerson->GetRigidBody();
    if (!other || !own || !PersonOf(other)) return;
    // In this pair the person stands like a wall and the other has mass 1.
    auto* changer = new hkpCollisionMassChangerUtil(own, other, 0, 1);
    // Gives up the reference held since creation; changer must not be used after this.
    changer->removeReference();
}
