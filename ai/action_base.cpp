// The action pool, the steering and facing utilities and the target-setting actions.
#include <cmath>
#include <cstdlib>

#include "ai/ai_actions.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim.h"
#include "core/components/component_container_mgr.h"
#include "core/eng_math.h"
#include "core/mem_pool.h"
#include "core/stream/city_mgr_pub.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "character/interact_component.h"

namespace {
constexpr float kPi = 3.14159265f;

// Gives null for a null entry and for one of another type, so callers need a single test before
// they use the person.
PersonSim* EntryPerson(const AiWorldDbEntry* e) {
    return e && e->GetType() == AiWorldDbEntryComponent::TYPE_PERSON ? static_cast<PersonSim*>(e->GetObject())
                                                                      : nullptr;
}
} // namespace

MemPool* ActionMemPool::mpActionMem = nullptr;

// A second call keeps the existing pool, so pages already handed out stay valid.
void ActionMemPool::Initialize() {
    if (!mpActionMem) mpActionMem = new MemPool(kPages, kPageSize);
}

// Clearing the pointer makes a later Alloc return null and DeleteAction skip the page return, and
// lets Initialize build a new pool.
void ActionMemPool::Destroy() {
    delete mpActionMem;
    mpActionMem = nullptr;
}

// Hands out one raw page per action and constructs nothing in it. The result is null when the pool
// is used up and also before Initialize, so callers must test it.
void* ActionMemPool::Alloc() {
    void* page = mpActionMem ? mpActionMem->AllocDataPage() : nullptr;
    if (!page) OSReport("ActionMemPool: all %d plan actions are in use; action not added\n", kPages);
    return page;
}

// The action lives in a pool page, so its destructor is run by hand instead of through delete. It
// has to run before the page goes back, because the members it reads are stored in that page.
void ActionMemPool::DeleteAction(ActionBase* a) {
    if (!a) return;
    a->~ActionBase();
    if (mpActionMem) mpActionMem->DeletePage(a);
}

// Only records the wish in the NPC's shared variables; nothing turns here. While faceOwner is
// non-zero the request is dropped, not queued, so actions repeat it on each update.
void ActionBase::RequestYaw(float yaw, float rate) {
    if (mpVars->faceOwner != 0) return;
    mpVars->turnRate = rate;
    mpVars->faceYaw = yaw;
}

// Corrects by one full turn at most, so the input must lie within three half turns either way. The
// difference of two wrapped angles is inside that range. Example: 3.5 becomes 3.5 - 6.283 =
// -2.783.
float ActionUtilsWrap(float a) {
    if (a > kPi) a -= 2 * kPi;
    if (a < -kPi) a += 2 * kPi;
    return a;
}

// A stunned person keeps the flag as it was, whichever value is asked for.
void ActionUtilsMarkTurning(PersonSim* p, bool on) {
    if (!p || p->mnState == PS_STUNNED) return;
    on ? p->SetFlag(PSF_AI_TURNING) : p->ClrFlag(PSF_AI_TURNING);
}

bool ActionUtilsValid(const AiWorldDbEntry* e) {
    return e && e->IsValid();
}

// Resets the whole struct first, so lastDir and passed from an earlier move can't make a new move
// look as if it had already run past its target.
void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* m, float speed) {
    *m = ActionUtilsMoveToVars{};
    m->speed = speed;
}

// Runs one steering step: works out the direction to the target, picks a move from it or from the
// avoidance directions, and gives it to the person. The caller learns about arrival through
// m->distSq, which is measured before this step's movement.
void ActionUtilsMoveTo(AiNpcVariables* v, ActionUtilsMoveToVars* m) {
    PersonSim* p = v->personSim;
    if (!p) return;
    ActionUtilsMarkTurning(p, false);
    // Height is left out, so a target straight above or below counts as reached.
    V_t d{{m->target.x - p->mvPos.x, 0, m->target.z - p->mvPos.z}};
    const float lenSq = V_Dot(&d, &d);
    m->distSq = lenSq;
    if (lenSq > 0) V_Scale(&d, 1.0f / std::sqrt(lenSq));
    v->targetDir = d;
    V_t move;
    // Once a step has headed towards the target, a direction that no longer agrees with that step
    // means the target was crossed. With the target at x = 1, a step from 0.9 to 1.1 turns d from
    // +x to -x, the dot product goes negative and distSq is forced to 0. Without this a fast
    // person could swing back and forth around the point.
    if (m->passed && V_Dot(&d, &m->lastDir) <= 0) {
        // ran past the target since the last step
        m->distSq = 0;
        m->passed = 0;
        move = m->lastDir;
    } else {
        // Armed only after a step that really went towards the target, so a person who starts out
        // facing away isn't taken to have passed it.
        if (V_Dot(&d, &m->lastDir) > 0) m->passed = 1;
        if ((v->flags & AiNpcVariables::kAvoidValid) && !(v->flags & AiNpcVariables::kIgnoreAvoidance)) {
            // The signed angle from avoidDirA to the person's facing. Sides 2 and 3 use its sign
            // in mirrored ways to choose between the two directions, while side 1 takes B and
            // other values take A.
            const float e = ActionUtilsWrap(p->mfAngle - std::atan2(v->avoidDirA.z, v->avoidDirA.x));
            switch (v->avoidSide) {
            case 1: move = v->avoidDirB; break;
            case 2: move = e > 0 ? v->avoidDirA : v->avoidDirB; break;
            case 3: move = e < 0 ? v->avoidDirA : v->avoidDirB; break;
            default: move = v->avoidDirA; break;
            }
            // Takes out the part of the move along the ground normal, so the detour runs along the
            // slope and not into or off it.
            const V_t& n = p->mvGroundNormal;
            V_SubVK(&move, &move, &n, V_Dot(&n, &move));
        } else {
            V_t last = m->lastDir;
            // Very short vectors are left as they are, which avoids dividing by a length near zero
            // on the first step.
            if (V_Dot(&last, &last) > 1e-5f) V_Norm(&last);
            V_t sum;
            V_AddV(&sum, &last, &d);
            // the slerp's end: the target direction, unless the two are exactly opposite
            move = V_Dot(&last, &last) > 0 && V_Dot(&sum, &sum) == 0 ? last : d;
        }
    }
    // A held NPC or a direction too short to scale gives a full stop. The other branch sets the
    // length, so the lengths of the directions chosen above don't affect the speed.
    if (V_Dot(&move, &move) < 0.001f || (v->flags & AiNpcVariables::kHeld))
        move = V_t{};
    else
        V_SetLength(&move, &move, m->speed * m->speedScale);
    p->SetMoveDirection(&move);
    m->lastDir = move;
}

// Yaw is measured in the ground plane, 0 along +x and a quarter turn along +z: from the origin to
// (0, 0, 2) gives about 1.571. Two equal points give 0.
float ActionUtilsLookAt(const V_t* from, const V_t* to) {
    V_t d{{to->x - from->x, 0, to->z - from->z}};
    if (V_Dot(&d, &d) > 1e-5f) V_Norm(&d);
    return std::atan2(d.z, d.x);
}

// Wrapping the difference makes the turn take the short way across the seam. From 3.0 to -3.0 with
// maxStep 0.1, the raw difference -6.0 becomes 0.283, is limited to 0.1, and the result is 3.1.
// maxStep must not be negative.
float ActionUtilsInterpAngle(float from, float to, float maxStep) {
    from = ActionUtilsWrap(from);
    to = ActionUtilsWrap(to);
    float d = ActionUtilsWrap(to - from);
    if (d > maxStep) d = maxStep;
    if (d < -maxStep) d = -maxStep;
    return ActionUtilsWrap(from + d);
}

// Compares with the position of the last call that saw movement, so the caller's call interval
// decides how slow counts as stuck. lastPos stays put while stuck, which lets slow creeping add up
// until it passes 0.02. kStuck is set here but not cleared.
bool ActionUtilsCheckStuck(AiNpcVariables* v, V_t* lastPos) {
    PersonSim* p = v->personSim;
    if (!p) return false;
    V_t d;
    V_SubV(&d, &p->mvPos, lastPos);
    if (V_Dot(&d, &d) <= 0.02f * 0.02f) {
        v->flags |= AiNpcVariables::kStuck;
        return true;
    }
    *lastPos = p->mvPos;
    return false;
}

// Target-setting actions -----------------------------------------------------------------------------

ActionTargetBase::ActionTargetBase(AiNpcVariables* v, AiWorldDbEntry* e) : ActionBase(v), mpEntry(e) {
    // The lock is held for as long as mpEntry is set and is given back in DropEntry.
    if (e) e->Lock();
}

ActionTargetBase::~ActionTargetBase() {
    DropEntry();
}

// Unlocks at most once: the pointer is cleared first, so the destructor does nothing more after an
// action has dropped its entry early.
void ActionTargetBase::DropEntry() {
    if (AiWorldDbEntry* e = mpEntry) {
        mpEntry = nullptr;
        e->UnLock();
    }
}

int MovSetPos::Update() {
    if (mpEntry && !ActionUtilsValid(mpEntry)) return ABORTED;
    return FINISHED;
}

// Passes the target on through the shared plan data. With an entry that has become invalid, the
// position already in the shared data is left alone.
void MovSetPos::SwitchFrom(AiPlanSharedData* d) {
    d->kind = 1;
    d->entry = mpEntry;
    if (!mpEntry)
        d->position = mvPos;
    else if (ActionUtilsValid(mpEntry))
        d->position = *mpEntry->GetPosition();
}

// Resolves the key to an interaction point on every update and keeps the point's animation
// position for SwitchFrom. No city, no container or no such component each end in FAILED.
int MovSetPosInteract::Update() {
    if (!CityMgrPub_GetCityMgr()) return FAILED;
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(mnKey));
    auto* ic = c ? static_cast<InteractComponent*>(c->GetComponentByType(int(InteractComponent::kTypeId))) : nullptr;
    if (!ic) return FAILED;
    V_t dir;
    ic->GetAnimPos(&mvPos, &dir);
    return FINISHED;
}

// The entry is cleared so that a target set earlier in the plan doesn't stay beside the new
// position.
void MovSetPosInteract::SwitchFrom(AiPlanSharedData* d) {
    d->kind = 1;
    d->position = mvPos;
    d->entry = nullptr;
}

void ActionSetPosHome::SwitchFrom(AiPlanSharedData* d) {
    d->kind = 1;
    d->position = mpVars->homePos;
    d->entry = nullptr;
}

// The result starts as the person's own position, which is what SwitchFrom hands on if Update
// finds no crossing in side mode.
MovSetPosClosest::MovSetPosClosest(AiNpcVariables* v, AiWorldDbEntry* e, int sideMode)
    : ActionTargetBase(v, e), mnKind(0), mnSide(s16(sideMode != 0)) {
    if (v->personSim) mvResult = v->personSim->mvPos;
}

MovSetPosClosest::MovSetPosClosest(AiNpcVariables* v, const V_t* p, int sideMode)
    : ActionTargetBase(v, nullptr), mnKind(1), mnSide(s16(sideMode != 0)), mvPos(*p) {
    if (v->personSim) mvResult = v->personSim->mvPos;
}

// Finds a reachable point for a target. Side mode goes from the person towards the target up to
// the side of the sector; the other mode searches from the target back towards the person.
int MovSetPosClosest::Update() {
    PersonSim* p = Person();
    if (!p) return FAILED;
    V_t t = mvPos;
    if (mnKind == 0) {
        if (!ActionUtilsValid(mpEntry)) return FAILED;
        t = *mpEntry->GetPosition();
    }
    if (mnSide) {
        const V_t d{{t.x - p->mvPos.x, 0, t.z - p->mvPos.z}};
        // f is the fraction of the way to the target: with the person at x = 0, the target at x =
        // 10 and f = 0.4, the result is x = 4. A value outside (0, 1] leaves mvResult unchanged,
        // and the action still finishes.
        const float f = MapArea_PositionOnSectorSide(mpVars->sectorId, &p->mvPos, &t);
        if (f > 0 && f <= 1.0f) V_AddVK(&mvResult, &p->mvPos, &d, f);
        return FINISHED;
    }
    // The ray starts at the target, so what it finds lies on the target's side of the path.
    Ray ray;
    ray.origin = t;
    V_SubV(&ray.dir, &p->mvPos, &t);
    ray.length = std::sqrt(V_Dot(&ray.dir, &ray.dir));
    if (ray.length > 0) V_Scale(&ray.dir, 1.0f / ray.length);
    u32 id;
    float f;
    switch (MapArea_SectorCloseBy(&ray, &id, &f)) {
    case 1:
        mvResult = t;
        break;
    case 2:
        // The point now differs from the entry's position, so the entry is released and SwitchFrom
        // passes on the position alone.
        V_AddVK(&mvResult, &t, &ray.dir, f * ray.length);
        DropEntry();
        mnKind = 1;
        break;
    default:
        return FAILED;
    }
    return FINISHED;
}

void MovSetPosClosest::SwitchFrom(AiPlanSharedData* d) {
    d->kind = 1;
    d->position = mvResult;
    d->entry = mpEntry;
}

// Scores five places to step back to, all the same distance from the person, and picks at random
// among the best. It fails when the gap is already wide enough or no place is usable.
int MovSetPosBackOff::Update() {
    PersonSim* p = Person();
    if (!p || !ActionUtilsValid(mpEntry)) return FAILED;
    const V_t e = *mpEntry->GetPosition();
    const u32 eSector = u32(MapArea_SectorFind(&e, 0));
    V_t d{{p->mvPos.x - e.x, 0, p->mvPos.z - e.z}};
    PersonSim* other = EntryPerson(mpEntry);
    // The gap is measured between the bodies, not the centres. Centres 1.5 apart with radii of 0.4
    // leave 0.7, so for mfDistance 3 the person has to back off 2.3.
    const float gap = std::sqrt(V_Dot(&d, &d)) - p->GetBallRadius() - (other ? other->GetBallRadius() : 0);
    const float back = mfDistance - gap;
    if (back <= 0.1f) return FAILED;
    if (V_Dot(&d, &d) > 1e-5f) V_Norm(&d);
    V_t s; // (0, 1, 0) x d
    V_YAxisCross(&s, &d);
    // The directions fan out over the half circle facing away from the target: sideways, diagonal,
    // straight back at index 2, the other diagonal and the other side.
    V_t dirs[5] = {s, {}, d, {}, {{-s.x, 0, -s.z}}};
    V_AddV(&dirs[1], &d, &s);
    V_Norm(&dirs[1]);
    V_SubV(&dirs[3], &d, &s);
    V_Norm(&dirs[3]);
    int best = 2;
    for (int i = 0; i < 5; ++i) {
        V_AddVK(&maCandidates[i], &p->mvPos, &dirs[i], back);
        // Straight back starts one point ahead. Places rejected below keep this 0 or 1, which
        // stays under the limit of 2 used for picking.
        maScores[i] = i == 2 ? 1 : 0;
        const MapAreaSectorNew* sec = nullptr;
        const u32 id = u32(MapArea_SectorFind(&maCandidates[i], &sec, nullptr, 0));
        if (id == kNoSector) continue;
        hkpSimpleShapePhantom* ph = AiSpatialMgr::AiCreatePhantom(&maCandidates[i], p->GetBallRadius());
        const int clear = AiSpatialMgr::IsPositionClear(&maCandidates[i], p->GetBallRadius(), 0, 0, ph);
        // Removed before the result is tested, so a blocked place doesn't leave its phantom
        // behind.
        if (ph) AiSpatialMgr::AiRemovePhantom(ph);
        if (!clear) continue;
        Plane_t g;
        if (MapArea_GetGndPlane(&g, sec)) MapArea_AdjustPoint2GndPlane(&maCandidates[i], &g);
        if (id == mpVars->sectorId) {
            maScores[i] += 1;
        } else if (eSector != kNoSector && eSector != id) {
            const MapAreaData* area = nullptr;
            const MapAreaSectorNew* cs = MapArea_GetSector(id, &area);
            const MapAreaData* eArea = nullptr;
            const MapAreaSectorNew* es = MapArea_GetSector(eSector, &eArea);
            bool a = false, b = false;
            for (int k = 0; cs && k < cs->portalCount && !a; ++k)
                a = MapArea_PortalTestPoint(&area->portals[cs->portals[k]], &maCandidates[i], &e);
            for (int k = 0; es && k < es->portalCount && !b; ++k)
                b = MapArea_PortalTestPoint(&eArea->portals[es->portals[k]], &e, &maCandidates[i]);
            // A place in a third sector must see the target through portals from both ends. Both
            // tests passing gives 0 + 2 + 2 = 4 for a side direction; one failing gives 0 + 1 -
            // 100 + 2 = -97 and rules it out. A side place in the NPC's own sector gets 3,
            // straight back there 4.
            maScores[i] += int(a) + int(b);
            if (!(a && b)) maScores[i] -= 100;
        }
        maScores[i] += 2;
        if (maScores[i] > maScores[best]) best = i;
    }
    int top = -1000;
    for (int i = 0; i < 5; ++i)
        if (maScores[i] >= 2 && maScores[i] > top) top = maScores[i];
    if (top < 2) return FAILED;
    // At least one place has the top score here, so n can't be 0 in the modulo below.
    int picks[5], n = 0;
    for (int i = 0; i < 5; ++i)
        if (maScores[i] == top) picks[n++] = i;
    mvChosen = maCandidates[picks[eng::rand() % n]];
    return FINISHED;
}

void MovSetPosBackOff::SwitchFrom(AiPlanSharedData* d) {
    d->kind = 1;
    d->position = mvChosen;
    d->entry = nullptr;
}
