// Path following: the move asks the path search for a chain of portals, steers through each at a
// smoothed crossing point, jumps across jump links, follows a target that moves, searches again when
// a partial path runs out and gives up when the NPC is stuck.
#include <algorithm>
#include <cmath>

#include "ai/ai_actions.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "ai/map_cell_mgr.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/vector.h"
#include "host/os/os.h"

namespace {
constexpr float kPi = 3.14159265f;

// Height is left out, so a target on a ledge straight above counts as distance 0. The result is
// squared: compare it with other squares or take the root, as SwitchTo does.
float FlatDistSq(const V_t& a, const V_t& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
}

void Stop(PersonSim* p) {
    const V_t still{};
    if (p) p->SetMoveDirection(&still);
}

bool Airborne(const PersonSim* p) {
    return p->mnState == PS_AIR || p->mnState == PS_JUMP || p->mnState == PS_GLIDE;
}
} // namespace

MovMoveTo::MovMoveTo(AiNpcVariables* v, float speed, float portalReach, float stopDistance, int avoidSide,
                     int ringKind)
    : ActionBase(v), mfPortalReach(portalReach), mfStopDistance(stopDistance),
      mfGivenStopDistance(stopDistance), mnRingKind(ringKind), mnGivenRingKind(ringKind),
      mnAvoidSide(s8(avoidSide)) {
    // The flag is held for the life of the object, not just while the move runs; the destructor
    // takes it off again.
    v->flags |= AiNpcVariables::kTurnGradually;
    ActionUtilsInitMoveToVars(&mMove, speed);
}

MovMoveTo::~MovMoveTo() {
    mpVars->flags &= ~AiNpcVariables::kTurnGradually;
    ReleaseRequest();
    // The field is cleared before the unlock, so nothing that UnLock reaches can find the entry
    // through this action.
    if (AiWorldDbEntry* e = mpEntry) {
        mpEntry = nullptr;
        e->UnLock();
    }
}

// Setting the pointer to null makes a second call harmless, which matters because SwitchFrom and
// the destructor both come through here.
void MovMoveTo::ReleaseRequest() {
    if (mpRequest) MRAPath::Destroy(mpRequest);
    mpRequest = nullptr;
}

// Prepares a run from the plan's shared data: takes a request, locks the target entry, works out
// the arrival distance and the ring slot, then starts the search. It can run more than once on the
// same object, so working values are rebuilt from the given ones.
void MovMoveTo::SwitchTo(const AiPlanSharedData* d) {
    PersonSim* p = Person();
    mpVars->avoidSide = mnAvoidSide;
    mpVars->flags &= ~AiNpcVariables::kStuck;
    mnResult = 0;
    ReleaseRequest();
    mpRequest = MRAPath::Create();
    if (!mpRequest || !p) {
        mnResult = FAILED; // no request free: no search
        return;
    }
    // An entry kept from an earlier run keeps its one lock. Locking it again would leave a lock
    // over, since the destructor unlocks once.
    if (mpEntry != d->entry) {
        if (mpEntry) mpEntry->UnLock();
        mpEntry = d->entry;
        if (mpEntry) mpEntry->Lock();
    }
    // a plan started again stops where it did the first time
    mfStopDistance = mfGivenStopDistance;
    mnRingKind = mnGivenRingKind;
    mvRingOffset = V_t{};
    // The arrival distance stays 0.2 for a bare position or a ring slot, because the ring lookup
    // is given the stop distance itself. Otherwise it is the stop distance: 1.0 asked for, with
    // two persons of radius 0.4, gives 1.8, stored squared as 3.24 at the end.
    float arrive = 0.2f;
    if (mpEntry) {
        if (mpEntry->GetType() == AiWorldDbEntryComponent::TYPE_PERSON) {
            auto* other = static_cast<PersonSim*>(mpEntry->GetObject());
            mfStopDistance += p->GetBallRadius() + (other ? other->GetBallRadius() : 0);
        } else if (mnRingKind != 0) {
            mfStopDistance += p->GetBallRadius();
        }
        if (mnRingKind == 1 || mnRingKind == 2) {
            mnRingSlot = mnRingKind == 1 ? mpEntry->GetClosestInnerRingPos(p, mfStopDistance, &mvRingOffset)
                                         : mpEntry->GetClosestOuterRingPos(p, mfStopDistance, &mvRingOffset);
            // With no ring slot to be had, the move aims at the entry itself and stops at the full
            // distance. Ring kind 0 also lets Update search again when the entry moves.
            if (mnRingSlot == -1) {
                mnRingKind = 0;
                mvRingOffset = V_t{};
                arrive = mfStopDistance;
            }
        } else {
            arrive = mfStopDistance;
        }
    }
    V_AddV(&mvTarget, &d->position, &mvRingOffset);
    mpVars->moveTarget = mvTarget;
    // The search has to start before the arrival test, because it refreshes mvTarget and
    // overwrites mnResult. An NPC within 0.1 of the arrival distance then reports
    // FINISHED_NOTHING, whatever the search set.
    StartPathfinder();
    if (std::sqrt(FlatDistSq(p->mvPos, mvTarget)) - arrive <= 0.1f) mnResult = FINISHED_NOTHING;
    mfStopDistance = arrive * arrive;
}

// Starts a search from where the NPC is now. Update, a shut portal and a landing use it too, so it
// first reads the entry's current position again and drops all progress along the old path.
void MovMoveTo::StartPathfinder() {
    PersonSim* p = Person();
    mnPathIndex = 0;
    if (ActionUtilsValid(mpEntry)) V_AddV(&mvTarget, mpEntry->GetPosition(), &mvRingOffset);
    mbTargetInSector = u8(MapArea_SectorCloseBy(&mvTarget, &mnTargetSector));
    u32 start = mpVars->sectorId;
    // standing off the navigation (pushed aside, on a spot the ground leaves out): search from the
    // nearest sector, whose first portal leads back onto it
    if (start == kNoSector && p) MapArea_SectorCloseBy(&p->mvPos, &start);
    if (start != kNoSector && mnTargetSector != kNoSector && mpRequest && p) {
        const MapAreaSectorNew* own = MapArea_GetSector(start);
        // The NPC halts for the wait unless the target lies in its own sector; there it keeps its
        // direction, so following a target close by does not stutter.
        V_t q = mvTarget;
        q.y += 0.1f;
        if (!(own && MapArea_IsIsec(own, &q))) Stop(p);
        // Bit 0 says that mMove.target is worth facing. It must go off before the target is
        // zeroed, or Update would turn the NPC towards the world origin during the wait.
        mnMoveFlags &= u8(~1);
        mMove.target = V_t{};
        mMove.lastDir = V_t{{std::cos(p->mfAngle), 0, std::sin(p->mfAngle)}};
        mpRequest->Setup(maPath, kPath, start, mnTargetSector, &p->mvPos, &mvTarget);
        MapCellMgr::AddMapRequest(mpRequest);
        mnState = PATH_WAIT;
        mnResult = 0;
    } else {
        mnResult = FAILED;
    }
}

int MovMoveTo::Update() {
    // A target that has moved more than 2 units (4.0 squared) from the searched position starts a
    // new search: 1.5 along x and 1.5 along z gives 4.5 and does. Jumps are left to finish first.
    // This runs ahead of the result test, so a move that had ended goes on if its target walks
    // off.
    if (mnState != SETUP_PORTAL && mnState != JUMP_PORTAL && ActionUtilsValid(mpEntry) && mnRingKind == 0) {
        V_t d;
        V_SubV(&d, &mvTarget, mpEntry->GetPosition());
        if (V_Dot(&d, &d) > 4.0f) StartPathfinder();
    }
    if (mnResult == 0) {
        switch (mnState) {
        case PATH_WAIT: StatePathWait(); break;
        case SETUP_PORTAL: StateSetupNextPortal(); break;
        case MOVE_TARGET: StateMoveToTarget(); break;
        case MOVE_PORTAL: StateMoveToPortal(); break;
        case JUMP_PORTAL: StateJumpToPortal(); break;
        default: break;
        }
        // Comes after the state's step, so a target chosen in this update is faced at once.
        if ((mnMoveFlags & 1) && Person()) RequestYaw(ActionUtilsLookAt(&Person()->mvPos, &mMove.target), kPi);
    }
    // the walk in the log, four times a second
    mfTraceTimer -= mpVars->deltaTime;
    if (mfTraceTimer <= 0 && OSHost_Verbose() && Person()) {
        mfTraceTimer = 0.25f;
        const V_t& at = Person()->mvPos;
        OSHost_Trace("AI: NPC 0x%08x walks at %.2f %.2f %.2f (state %d, portal %d)\n", mpVars->nameKey, double(at.x),
                     double(at.y), double(at.z), int(mnState), int(mnPathIndex));
    }
    return mnResult;
}

void MovMoveTo::StatePathWait() {
    if (!mpRequest || !mpRequest->IsResult()) return;
    s8 index = 0;
    const bool ok = mpRequest->GetResult(&index);
    mbComplete = mpRequest->IsComplete();
    // The path is walked from its highest index down. From index 2 the NPC crosses the exits of
    // entries 2 and 1, and index 0 means that no portal is left.
    mnPathIndex = index;
    mvStuckPos = V_t{};
    if (!ok) {
        mnResult = FAILED;
        return;
    }
    if (mnPathIndex > 0) {
        mnState = SETUP_PORTAL;
    } else {
        // already in the sector nearest the target: straight there, even when the target stands just
        // off the navigation (the stuck check ends a walk into a wall)
        mMove.target = mvTarget;
        mnMoveFlags |= 1;
        mnState = MOVE_TARGET;
    }
}

// An entry whose sector or slot can't be resolved counts as open here; StateSetupNextPortal does
// its own range check and fails the move.
bool MovMoveTo::PortalClosed(int i) const {
    const MapAreaData* area = nullptr;
    const MapAreaSectorNew* s = MapArea_GetSector(maPath[i].sector, &area);
    return s && maPath[i].slot < s->portalCount && area->portals[s->portals[maPath[i].slot]].closed;
}

// Takes up path entry mnPathIndex: makes its sector the current one, then picks a walk or a jump
// through its exit. At index 0 it heads for the target, ends the move or searches on.
void MovMoveTo::StateSetupNextPortal() {
    PersonSim* p = Person();
    const int i = mnPathIndex;
    mfStuckTimer = 1.1f;
    mvStuckPos = V_t{};
    mpVars->sectorId = maPath[i].sector;
    MapArea_GetGndPlane(&mpVars->groundPlane, mpVars->sectorId);
    // The point to head for after this portal: the middle of the next portal, or the target itself
    // when this is the last one. MapArea_SmoothPath gets it to place the crossing point.
    V_t look = mvTarget;
    if (i > 1) {
        const MapAreaData* area = nullptr;
        const MapAreaSectorNew* prev = MapArea_GetSector(maPath[i - 1].sector, &area);
        if (!prev || maPath[i - 1].slot >= prev->portalCount) {
            mnResult = FAILED;
            return;
        }
        const MapAreaPortalNew& pp = area->portals[prev->portals[maPath[i - 1].slot]];
        V_Lerp(&look, &pp.p0, &pp.p1, 0.5f);
    }
    if (i > 0 && PortalClosed(i)) {
        StartPathfinder(); // shut since the search: another way
        return;
    }
    if (i > 0) {
        const MapAreaData* area = nullptr;
        const MapAreaSectorNew* s = MapArea_GetSector(mpVars->sectorId, &area);
        if (!s || maPath[i].slot >= s->portalCount) {
            mnResult = FAILED;
            return;
        }
        const MapAreaPortalNew& portal = area->portals[s->portals[maPath[i].slot]];
        if (s->kind == MapAreaSectorNew::KIND_JUMP) {
            mpVars->flags |= AiNpcVariables::kJumping;
            mpVars->faceOwner = 1; // this move owns the facing while it jumps
            V_Lerp(&mMove.target, &portal.p0, &portal.p1, 0.5f);
            mnMoveFlags |= 1;
            // The jump height is the body's own height plus any rise. Without a description, a
            // portal 1.0 above the NPC gives 1.6 + 1.0 = 2.6; a portal below adds nothing.
            float h = p->mpDesc ? p->mpDesc->proxylength + 2 * p->mpDesc->proxyradius : 1.6f;
            if (mMove.target.y > p->mvPos.y) h += mMove.target.y - p->mvPos.y;
            p->DoJumpToDest(&mMove.target, h, 0);
            mnState = JUMP_PORTAL;
        } else {
            MapArea_SmoothPath(&mMove.target, &portal, &p->mvPos, &look);
            mnMoveFlags |= 1;
            mnState = MOVE_PORTAL;
        }
        return;
    }
    if (mbComplete) {
        if (mbTargetInSector) {
            mMove.target = mvTarget;
            mnMoveFlags |= 1;
            mnState = MOVE_TARGET;
        } else {
            mnResult = FINISHED; // as near as the navigation allows
        }
        return;
    }
    // A partial path is used up: search on from the sector reached. Unlike StartPathfinder this
    // neither stops the NPC nor resets its steering, so it keeps its direction while it waits.
    mpRequest->Setup(maPath, kPath, mpVars->sectorId, mnTargetSector, &p->mvPos, &mvTarget);
    MapCellMgr::AddMapRequest(mpRequest);
    mnState = PATH_WAIT;
}

void MovMoveTo::StuckCheck() {
    PersonSim* p = Person();
    mfStuckTimer -= mpVars->deltaTime;
    // The timer isn't rearmed during a jump, so a check that falls due in the air is made on the
    // first update after it.
    if (mfStuckTimer <= 0 && p->mnState != PS_JUMP) {
        mfStuckTimer = 1.1f;
        if (ActionUtilsCheckStuck(mpVars, &mvStuckPos)) mnResult = ABORTED;
    }
}

void MovMoveTo::StateMoveToTarget() {
    PersonSim* p = Person();
    if (ActionUtilsValid(mpEntry)) {
        V_t at;
        V_AddV(&at, mpEntry->GetPosition(), &mvRingOffset);
        u32 id;
        // Only an entry that has come nearer than the old target is tracked here. One that moves
        // away is left to the new search in Update, which may need other portals.
        if (FlatDistSq(at, p->mvPos) < FlatDistSq(mvTarget, p->mvPos) && MapArea_SectorCloseBy(&at, &id)) {
            mnTargetSector = id;
            mvTarget = at;
            mMove.target = at;
        }
    }
    ActionUtilsMoveTo(mpVars, &mMove);
    if (mMove.distSq < mfStopDistance) {
        mnResult = FINISHED;
        return;
    }
    StuckCheck();
}

void MovMoveTo::StateMoveToPortal() {
    PersonSim* p = Person();
    if (PortalClosed(mnPathIndex)) {
        StartPathfinder();
        return;
    }
    ActionUtilsMoveTo(mpVars, &mMove);
    V_t d;
    V_SubV(&d, &mvTarget, &p->mvPos);
    // mfStopDistance is already squared. The target can be near enough before the portal is
    // crossed, and then the rest of the path is dropped.
    if (V_Dot(&d, &d) < mfStopDistance) {
        mnResult = FINISHED;
        return;
    }
    if (mMove.distSq < mfPortalReach) {
        const MapAreaData* area = nullptr;
        const MapAreaSectorNew* s = MapArea_GetSector(maPath[mnPathIndex].sector, &area);
        if (!s) {
            mnResult = FAILED;
            return;
        }
        const MapAreaPortalNew& portal = area->portals[s->portals[maPath[mnPathIndex].slot]];
        V_t n;
        MapArea_GetPortalVector(&n, &portal, &s->centre);
        V_t rel{{p->mvPos.x - portal.p0.x, 0, p->mvPos.z - portal.p0.z}};
        // A person standing on the portal's end point gives a vector too short to normalise, so it
        // is left as it is and the test below passes with a value near 0.
        if (V_Dot(&rel, &rel) > 1e-5f) V_Norm(&rel);
        // Being near the crossing point isn't enough; the NPC must also be about level with the
        // portal line. A value of -0.05 passes, while -0.5 keeps it walking.
        if (V_Dot(&rel, &n) > -0.1f) {
            --mnPathIndex;
            mnState = SETUP_PORTAL;
            return;
        }
    }
    StuckCheck();
}

void MovMoveTo::StateJumpToPortal() {
    PersonSim* p = Person();
    // Every way out of this state has to run this, or the NPC would stay marked as jumping with
    // its facing still owned by the move.
    auto land = [&] {
        mpVars->flags &= ~AiNpcVariables::kJumping;
        mpVars->faceOwner = 0;
    };
    // On the ground without having reached the portal: the jump fell short or was cut off, so the
    // old path no longer fits and a new one is searched.
    if (!Airborne(p)) {
        land();
        StartPathfinder();
        return;
    }
    const MapAreaSectorNew* s = MapArea_GetSector(mpVars->sectorId);
    if (!s) {
        land();
        mnResult = FAILED;
        return;
    }
    // While in the air, the ground plane follows the first linked sector that the person is
    // inside, ready for the landing.
    for (int k = 0; k < s->count && s->linked; ++k) {
        const MapAreaSectorNew* to = MapArea_GetSector(s->linked[k]);
        if (to && MapArea_IsIsec(to, &p->mvPos)) {
            MapArea_GetGndPlane(&mpVars->groundPlane, to);
            break;
        }
    }
    // Written directly because RequestYaw gives way to an owner of the facing, and here the owner
    // is this move. If something else has taken the facing over, it is left alone.
    if (mpVars->faceOwner == 1) {
        mpVars->turnRate = 2 * kPi;
        mpVars->faceYaw = ActionUtilsLookAt(&p->mvPos, &mMove.target);
    }
    V_t d;
    V_SubV(&d, &mMove.target, &p->mvPos);
    if (V_Dot(&d, &d) < mfPortalReach) {
        --mnPathIndex;
        land();
        mnState = SETUP_PORTAL;
    }
}

// Ends the run but keeps the entry locked; the lock goes with the destructor or when SwitchTo gets
// another entry.
void MovMoveTo::SwitchFrom(AiPlanSharedData*) {
    Stop(Person());
    mpVars->moveTarget = V_t{};
    // The slot goes back to the ring it came from, and the reset to -1 below prevents a second
    // release.
    if (mnRingSlot != -1 && mpEntry) {
        if (mnRingKind == 1)
            mpEntry->ReleaseInnerRing(mnRingSlot);
        else if (mnRingKind == 2)
            mpEntry->ReleaseOuterRing(mnRingSlot);
    }
    mnRingSlot = -1;
    if (mpVars->flags & AiNpcVariables::kJumping && mpVars->faceOwner == 1) {
        mpVars->flags &= ~AiNpcVariables::kJumping;
        mpVars->faceOwner = 0;
    }
    ReleaseRequest();
}

void MovMoveToFlexible::SwitchTo(const AiPlanSharedData* d) {
    MovMoveTo::SwitchTo(d);
    PersonSim* p = Person();
    if (!p) return;
    V_t r;
    V_SubV(&r, &d->position, &p->mvPos);
    // Within about 5.5 units (30 squared) the NPC goes at half speed but not below 0.25: 1.0
    // becomes 0.5, and 0.4 becomes 0.25.
    if (V_Dot(&r, &r) < 30) mMove.speed = std::max(0.25f, 0.5f * mMove.speed);
}

MacroMoveToFace::~MacroMoveToFace() {
    ActionMemPool::DeleteAction(mpMove);
    ActionMemPool::DeleteAction(reinterpret_cast<ActionBase*>(mpFace));
}
