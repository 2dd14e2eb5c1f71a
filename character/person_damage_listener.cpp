// A person's damage listener: explosions whose trigger it enters hurt it when the blast can reach it.
#include <cmath>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/explosion_component.h"
#include "core/components/component_container.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "character/player_input.h"

namespace {
constexpr float kShakeStrength = 0.075f, kShakeTime = 0.12f, kRumbleTime = 0.4f;
constexpr float kClimb = 1.5f; // how far a blast looks up over what lies between

// True when a ray of the explosion layer from `from` to `to` hits nothing.
bool Clear(const V_t& from, const V_t& to) {
    return !HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(LAYER_EXPLOSION, 0), nullptr,
                                    nullptr, nullptr);
}
} // namespace

void PersonSim::DamageCBEnter(TriggerComponent* trigger, void* person) {
    auto* p = static_cast<PersonSim*>(person);
    if (!p || !trigger || !p->mbCreated || !p->mpDesc) return;
    if (!(trigger->CommittedMask() & u32(TriggerMgr::ParseCollisionFilterStr("explosion"))) ||
        !p->mpDesc->hurtbyexplosions)
        return;
    ComponentContainer* c = trigger->GetContainer();
    auto* e = c ? static_cast<ExplosionComponent*>(c->GetComponentByType(int(ExplosionComponent::kTypeId))) : nullptr;
    // An idle blast's trigger may stand on (the barrel's marks it as a target): only a live one hurts.
    if (!e || !e->IsOn()) return;
    V_t body;
    p->GetBodyPosition(&body);
    V_t centre = *trigger->GetPos();
    if (!Clear(centre, body)) {
        // Over what stands between: from a little above the blast.
        const V_t up{{centre.x, centre.y + kClimb, centre.z}};
        float f = 1;
        if (HavokPhysics::DoRayCast(&centre, &up, HavokPhysics::GetCollisionFilter(LAYER_EXPLOSION, 0), &f, nullptr,
                                    nullptr))
            centre.y += 0.99f * kClimb * f;
        else
            centre = up;
        if (!Clear(centre, body)) return;
    }
    const float dx = body.x - centre.x, dy = body.y - centre.y, dz = body.z - centre.z;
    const float d = e->CalcExplosionDamage(dx * dx + dy * dy + dz * dz);
    LiveFrame life(p);
    const float before = p->mfHealth;
    p->Damage(d, 0, kShakeStrength, kShakeTime);
    if (!life.Alive()) return;
    OSHost_Trace("explosion: person %08x at %.3f %.3f %.3f from %.3f %.3f %.3f takes %.3f, health %.3f -> %.3f\n",
                 unsigned(p->mnName), double(body.x), double(body.y), double(body.z), double(centre.x),
                 double(centre.y), double(centre.z), double(d), double(before), double(p->mfHealth));
    if (p->mpPlayerInput && e->GetDamage() > 0) p->mpPlayerInput->Rumble(kRumbleTime, d / e->GetDamage());
    if (!(d > 0)) return;
    const Mtx_t* local = c->GetLocalMtx();
    const V_t dir{{p->mvPos.x - local->m[3][0], p->mvPos.y - local->m[3][1], p->mvPos.z - local->m[3][2]}};
    int animMask = 0, hitAnim = 0;
    float hitDist = 0;
    V_t outDir{};
    const int k = p->GetHitAnim(&dir, 0, animMask, hitAnim, hitDist, outDir, int(Cinder::Crc32("hit").Value()));
    if (k && life.Alive()) p->DoHit(hitAnim, animMask, hitDist, &outDir, 0, hitDist > 0 && k == 2, 0, 1, 0);
}

void PersonSim::DamageCBExit(TriggerComponent*, void*) {}
