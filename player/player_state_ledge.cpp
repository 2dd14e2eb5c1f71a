// The ledge state: the hero catches ledges (paths of the path manager's "ledge" type) while falling,
// jumping or gliding, hangs from them, moves along them with the stick, climbs up with the jump button
// and lets go with the jump button and the stick pulled back.
#include <cmath>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "objects/path_mgr.h"
#include "character/ledge_component.h"
#include "player/base_camera.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_mgr.h"

namespace {
constexpr float kPi = float(M_PI);
constexpr float kRegrabDelay = 0.5f;
constexpr float kDropTime = 0.2f;
// Compared with the squared stick magnitude, so the stick must be out by about 0.32.
constexpr float kDropStickSq = 0.1f;
constexpr float kModeOneApproach = 0.1f;

bool Airborne(const PersonSim* p) {
    return p->mnState == PS_AIR || p->mnState == PS_JUMP || p->mnState == PS_GLIDE;
}
} // namespace

void PlayerStateLedge::Register(Player* player) {
    mpPlayer = player;
    mpPersonSim = player->mpPersonSim;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

// Remembers the ledge being entered, so that CheckForLedge can refuse that same ledge while
// mfRegrabDelay runs, and clears a drop timer left from an earlier hang.
void PlayerStateLedge::EnterState(void* user) {
    auto* s = static_cast<PlayerStateLedge*>(user);
    s->mpLastLedge = s->mpLedge;
    s->mfDropTimer = 0;
}

void PlayerStateLedge::ExitState(void* user) {
    Player* pl = static_cast<PlayerStateLedge*>(user)->mpPlayer;
    if (pl->mpPersonSim) pl->mfAngle = pl->mpPersonSim->mfAngle;
}

void PlayerStateLedge::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateLedge*>(user)->Update(input, dt);
}

// The result goes into mpLedge, mvGrabPos and mvGrabDir for GrabClosestLedge. mpLedge is cleared
// first and set only after the last check, so it is null after each failure; the other two may
// already hold values from a refused candidate.
int PlayerStateLedge::CheckForLedge(int mode) {
    PersonSim* p = mpPlayer->mpPersonSim;
    mpLedge = nullptr;
    if (!p || !p->mpDesc) return 0;
    const PersonSimDesc* d = p->mpDesc;
    V_t probe = p->mvPos;
    // The other modes search from a point ahead of and above the person, by half the forward
    // offset and the full up offset; a down grab searches from the person's own position.
    if (mode != PersonSim::LEDGE_DOWNGRAB) {
        const V_t f = p->GetFacingDir();
        probe.x += f.x * d->animinfwdoffset * 0.5f;
        probe.z += f.z * d->animinfwdoffset * 0.5f;
        probe.y += d->animupoffset;
    }
    float distance = 0, t = 0, low = 0, high = 0;
    PathISectInterface* found =
        PathMgr::ISect(&probe, &distance, &t, &low, &high, int(PathISectInterface::kLedge));
    if (!found) return 0;
    auto* ledge = static_cast<LedgeComponent*>(found);
    if (ledge == mpLastLedge && mfRegrabDelay > 0) return 0;
    // The range test is written as a negation so that a NaN in t or in either bound fails it too.
    if (!(low <= t && t <= high) || !std::isfinite(t)) return 0;
    // The body stays on the ledge: a grab near an end moves inward by the ball's radius.
    const float r = p->GetBallRadius();
    // For example, with low 0, high 10 and a radius of 0.5, a t of 0.2 becomes 0.5 and a t of 9.8
    // becomes 9.5.
    if (t < low + r) t = low + r;
    if (t > high - r) t = high - r;
    V_t tangent{};
    unsigned short cursor = 0;
    if (const AnimTrack* path = ledge->GetPath())
        PathMgr::Calc(path, ledge->GetWorldMtx(), t, &cursor, &tangent);
    const float len = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
    // Without a path the tangent stays zero and is refused here, before the division; a NaN length
    // fails as well.
    if (!(len > 0)) return 0;
    tangent = V_t{{tangent.x / len, tangent.y / len, tangent.z / len}};
    // The result is horizontal: a tangent of (1, 0, 0) gives (0, 0, 1). It is shorter than 1 on a
    // sloping ledge, and its side depends on which way the path runs.
    mvGrabDir = V_t{{-tangent.z, 0, tangent.x}}; // tangent x up
    ledge->GetPosVec(t, &mvGrabPos, 0);
    if (mode == PersonSim::LEDGE_DOWNGRAB) {
        const V_t to{{mvGrabPos.x - p->mvPos.x, mvGrabPos.y - p->mvPos.y, mvGrabPos.z - p->mvPos.z}};
        // The distance to the grab point measured along mvGrabDir; height drops out because that
        // direction has no y. With a direction of (0, 0, 1), a point 0.3 ahead in z passes the 0.1
        // limit, while one 0.05 ahead or any point behind is refused. The horizontal speed must
        // also be below the limit, compared in squares to save a root.
        const float toward = mvGrabDir.x * to.x + mvGrabDir.y * to.y + mvGrabDir.z * to.z;
        const float speed2 = p->mvVelocity.x * p->mvVelocity.x + p->mvVelocity.z * p->mvVelocity.z;
        if (!(toward > kModeOneApproach) || speed2 >= d->grabspeedlimit * d->grabspeedlimit) return 0;
    }
    mpLedge = ledge;
    return 1;
}

// Call this only after CheckForLedge has returned 1 for the same mode, since it passes on the
// ledge, point and direction stored there.
int PlayerStateLedge::GrabClosestLedge(int mode) {
    PersonSim* p = mpPlayer->mpPersonSim;
    if (!p) return 0;
    return p->GrabLedge(mpLedge, &mvGrabPos, &mvGrabDir, PersonSim::LedgeMode(mode));
}

int PlayerStateLedge::TryLedge(float dt) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    // The delay runs down only while some state calls this method, and it does so even without a
    // person. The clamp also turns the initial -1 into 0.
    mfRegrabDelay -= dt;
    if (mfRegrabDelay < 0) mfRegrabDelay = 0;
    if (!p) return 0;
    int mode = -1;
    // The first branch whose conditions hold decides the mode. If its ledge check fails the call
    // ends there, without trying the branches after it.
    if (pl->HasAbility(Player::AB_LEDGEGRAB) && Airborne(p)) {
        if (!CheckForLedge(PersonSim::LEDGE_GRAB)) return 0;
        mode = PersonSim::LEDGE_GRAB;
    } else if (pl->HasAbility(Player::AB_LEDGEGRAB_GROUND)) {
        if (!CheckForLedge(PersonSim::LEDGE_DOWNGRAB)) return 0;
        mode = PersonSim::LEDGE_DOWNGRAB;
    } else if (pl->HasAbility(Player::AB_LEDGEGRAB_JUMP) && p->mnState != PS_INTERACT && pl->mpPlayerInput &&
               pl->mpPlayerInput->mvJump) {
        if (!CheckForLedge(PersonSim::LEDGE_GRAB_AIR)) return 0;
        mode = PersonSim::LEDGE_GRAB_AIR;
    }
    if (mode < 0) return 0;
    Player::AliveGuard alive(pl);
    // The person refuses a grab it cannot make (dead, already hanging): the player stays where it is.
    if (!GrabClosestLedge(mode) || alive.Gone()) return 0;
    // A reported success is not enough: the player follows only if it still has the same person
    // and that person really hangs.
    if (pl->mpPersonSim != p || p->mnState != PS_LEDGE) return 0;
    pl->SwitchToState(mnIndex);
    return 1;
}

void PlayerStateLedge::Update(Input*, float dt) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    // This wait must come before the PS_LEDGE test below: after letting go the person is normally
    // in the air, and that test would end the state at once instead of after kDropTime.
    if (mfDropTimer > 0) {
        mfDropTimer -= dt;
        if (mfDropTimer <= 0) {
            mfDropTimer = 0;
            pl->SwitchToState(pl->mStatePerson.mnIndex);
        }
        return;
    }
    if (!p || p->mnState != PS_LEDGE) {
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        return;
    }
    Player::AliveGuard alive(pl);
    const PlayerInput* in = pl->mpPlayerInput;
    // Locked movement and look mode take the stick, not the jump button: it still climbs or lets go.
    if (in && in->mvJump && pl->HasAbility(Player::AB_JUMP) && p->mnState != PS_INTERACT &&
        p->mnState != PS_JUMP) {
        // Set for a jump and a drop alike, so that the ledge just left is not caught again at
        // once.
        mfRegrabDelay = kRegrabDelay;
        const float a = in->mvAngle0, m2 = in->mvMagnitude0 * in->mvMagnitude0;
        // The angle window is 252 to 288 degrees, centred on 270. A magnitude of 0.5 squares to
        // 0.25 and lets go; 0.3 squares to 0.09, so the press tries a jump instead.
        if (m2 > kDropStickSq && a > 1.4f * kPi && a < 1.6f * kPi) {
            // Let go: the person falls, the player follows a moment later.
            mfDropTimer = kDropTime;
            if (p->mnState == PS_LEDGE && p->LeaveState()) p->EnterState(PS_AIR);
            return;
        }
        if (p->DoJump()) {
            if (alive.Gone()) return;
            if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) cam->DoAction(PLAYERMODE_JUMP);
            return;
        }
        // A refused jump falls through to the ledge movement, but only if the player survived the
        // attempt.
        if (alive.Gone()) return;
    }
    if (pl->HasAbility(Player::AB_LEDGEMOVE) && pl->mpPersonSim == p) {
        p->mfLedgeStickAngle = in ? in->mvAngle0 : 0;
        // Squaring softens small deflections: half stick gives 0.25. Without input both values
        // become 0, so no old stick value lingers.
        p->mfLedgeStickAmount = in ? in->mvMagnitude0 * in->mvMagnitude0 : 0;
        V_t move, out;
        pl->AdjustMovementToCameraView(move);
        pl->UpdateAngle(move, out);
        p->SetMoveDirection(&out);
    }
}
