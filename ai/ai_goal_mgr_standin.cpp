/*
 * Makes an NPC turn to and walk after the living player it sees best, without calling scripts.
 * Each update picks that player from the NPC's perception entries, writes the facing and target
 * direction into mVars, and hands the person a move direction. The flocking results in mVars can
 * replace the direction or hold it back. With no player in sight the move is zero.
 */
#include <cmath>

#include "ai/ai_goal_mgr.h"
#include "ai/ai_npc.h"
#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"

void AiGoalMgr::Init(AiNpc* npc, int decisionKey, int initKey) {
    mpOwner = npc;
    mnDecisionFunction = u32(decisionKey);
    mnInitFunction = u32(initKey);
    Reset();
}

void AiGoalMgr::Reset() {
    mnState = 0;
    mnReason = 0;
    if (mpOwner && mpOwner->GetPersonSim()) {
        const V_t still{};
        mpOwner->GetPersonSim()->SetMoveDirection(&still);
    }
}

void AiGoalMgr::Update() {
    AiNpc* npc = mpOwner;
    PersonSim* me = npc ? npc->GetPersonSim() : nullptr;
    if (!me) return;
    if (mnState == 0) mnState = 1;
    // the player seen best
    AiWorldDbEntry* best = nullptr;
    for (AiWorldDbEntry* e = npc->mWorldDb.First(); e; e = e->mpNext) {
        if (!e->IsValid() || e->GetType() != AiWorldDbEntryComponent::TYPE_PERSON) continue;
        auto* p = static_cast<PersonSim*>(e->GetObject());
        if (!p || !p->IsPlayer() || p->IsDead() || e->mfAwarenessVision <= 0) continue;
        if (!best || e->mfAwarenessVision > best->mfAwarenessVision) best = e;
    }
    V_t move{};
    if (best) {
        mnState = 3;
        const V_t* at = best->GetPosition();
        const float dx = at->x - me->mvPos.x, dz = at->z - me->mvPos.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        AiNpcVariables& v = npc->mVars;
        // At nearly the same spot there is no direction to divide out, so the last facing and
        // target direction stay.
        if (d > 0.001f) {
            v.flags |= AiNpcVariables::kFacing | AiNpcVariables::kTurnGradually;
            v.faceOwner = 1;
            v.turnRate = 3.14159265f;
            v.faceYaw = std::atan2(dz, dx);
            v.targetDir = V_t{{dx / d, 0, dz / d}};
        }
        if (d > kCloseDistance) {
            // a walk: the stick's share of the top speed
            const float speed = me->mpDesc && me->mpDesc->speedMax > 0 ? me->mpDesc->speedWalk / me->mpDesc->speedMax : 0.5f;
            V_t dir = v.targetDir;
            // steer past what stands ahead
            if ((v.flags & AiNpcVariables::kAvoidValid) && !(v.flags & AiNpcVariables::kIgnoreAvoidance))
                dir = v.avoidDirA;
            // The vector's length is the speed share: a walk of 1.5 with a top speed of 6 gives
            // 0.25.
            move = V_t{{dir.x * speed, 0, dir.z * speed}};
        }
    } else {
        mnState = 1;
    }
    // A held NPC is handed no direction at all, not even the zero one.
    if (!(npc->mVars.flags & AiNpcVariables::kHeld)) me->SetMoveDirection(&move);
}
