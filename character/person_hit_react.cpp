// The choice of a hit or death animation and the entry into the hit state.
#include <cmath>

#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/attack_definition.h"

using namespace PersonHitKeys;

namespace {
// Chooses a hit or death animation from the descriptor's list and decides whether the person may
// play a hit. GetHitAnim ranks entries by the side the blow came from and by hit type, and returns
// its choice through reference parameters without changing the person. A caller hands that choice
// to DoHit, which refuses it, diverts it to the hit sub-state, or leaves the current state and
// enters PS_HIT.
constexpr int kNoRank = 15;

// The facing that looks against d, in (-pi, pi].
float FaceAgainst(const V_t& d) {
    float a = std::atan2(-d.z, -d.x);
    // For a direction along +x, -d.z is negative zero and atan2 returns -pi; folding it to +pi
    // gives that facing a single value.
    if (a <= -float(M_PI)) a = float(M_PI);
    return a;
}
} // namespace

float PersonSim::FacingAgainst(const V_t& direction) {
    return FaceAgainst(direction);
}

// Returns 0 with the outputs untouched when nothing fits, 1 when the chosen entry faces the
// dominant direction, and 2 otherwise. Callers use 2 as a cue to turn the person.
int PersonSim::GetHitAnim(const V_t* hitDir, int hitType, int& animMask, int& hitAnim, float& hitDist,
                          V_t& outDir, int animType) {
    const V_t right{{mMtx.m[0][0], mMtx.m[0][1], mMtx.m[0][2]}};
    const V_t fwd{{mMtx.m[2][0], mMtx.m[2][1], mMtx.m[2][2]}};
    const float f = fwd.x * hitDir->x + fwd.y * hitDir->y + fwd.z * hitDir->z;
    const float s = right.x * hitDir->x + right.y * hitDir->y + right.z * hitDir->z;
    // A blow travelling along the person's forward axis came from behind. Values near zero count
    // as front.
    const s32 foreAft = f > 0.001f ? kBehind : kFront;
    const s32 foreAftOpp = foreAft == kBehind ? kFront : kBehind;
    const s32 side = s > 0.0f ? kRight : kLeft;
    const s32 sideOpp = side == kRight ? kLeft : kRight;
    s32 dominant, secondary, opposite;
    // Ties go to front or behind. With f = -0.8 and s = 0.6, front is dominant, right is secondary
    // and behind is opposite.
    if (std::fabs(f) >= std::fabs(s))
        dominant = foreAft, secondary = side, opposite = foreAftOpp;
    else
        dominant = side, secondary = foreAft, opposite = sideOpp;

    int best = kNoRank;
    const PersonHitAnimDesc* chosen = nullptr;
    for (int i = 0; i < mpDesc->numHitAnims && i < kPersonMaxHitAnims; ++i) {
        const PersonHitAnimDesc& e = mpDesc->hitAnims[i];
        if (s32(e.animType) != animType) continue;
        const s32 dir = s32(e.hitDirection), type = s32(e.hitType);
        int rank = kNoRank;
        // Lower ranks win. An exact type on the secondary side (2) beats a type 0 entry on the
        // dominant side (5), so type counts for more than direction here.
        if (dir == dominant) {
            if (type == hitType)
                rank = 1;
            else if (type == 0)
                rank = 5;
        } else if (dir == secondary) {
            if (type == hitType)
                rank = 2;
            else if (type == 0)
                rank = 6;
        } else if (e.hitDist == 0) {
            if (type == hitType)
                rank = 4;
            else if (type == 0)
                rank = 7;
        } else if (type == hitType && hitType == kHitKnockback) {
            // A knockback entry is accepted from the remaining directions, even the opposite one,
            // ahead of type 0 entries.
            rank = 3;
        } else if (dir != opposite) {
            if (type == 0) rank = 8;
        } else if (type == hitType) {
            rank = 9;
        } else if (type == 0) {
            rank = 10;
        }
        // The strict comparison keeps the first listed entry on a tie, and an unranked entry
        // cannot win because best starts at kNoRank.
        if (rank < best) {
            best = rank;
            chosen = &e;
            if (rank == 1) break;
        }
    }
    if (!chosen) return 0;

    // outDir is the blow's travel direction snapped to one of the person's axes. It follows the
    // dominant side unless an exact, non-zero type matched on the secondary side.
    const s32 key = chosen->hitType != 0 && (best == 2 || best == 5) ? secondary : dominant;
    if (key == kFront)
        outDir = V_t{{-fwd.x, -fwd.y, -fwd.z}};
    else if (key == kBehind)
        outDir = fwd;
    else if (key == kRight)
        outDir = right;
    else if (key == kLeft)
        outDir = V_t{{-right.x, -right.y, -right.z}};
    animMask = s32(chosen->animMask);
    hitAnim = s32(chosen->hitAnim);
    hitDist = chosen->hitDist;
    // Both signs flip, so the displacement stays the same: 2 along forward becomes -2 along
    // backward. The negative distance also fails the callers' hitDist > 0 test for turning.
    if (s32(chosen->hitDirection) == kBehind) {
        outDir = V_t{{-outDir.x, -outDir.y, -outDir.z}};
        hitDist = -hitDist;
    }
    return s32(chosen->hitDirection) == dominant ? 1 : 2;
}

int PersonSim::DoHit(int hitAnim, int animMask, float hitDist, const V_t* hitDir, int playVO, int faceHit,
                     int knockdown, int blockable, int interrupt) {
    // Comes before every refusal below, so such a person takes each hit as a sub-state, whatever
    // state it is in.
    if (mpDesc->ishitsubstate) return DoHitSubState(hitAnim, s32(mpDesc->hitSubStateAnimMask), playVO);
    if ((mnSubState == PSS_BLOCK || mnSubState == PSS_HIT) && !knockdown) return 0;
    if (TstFlag(PSF_PRONE) && animMask != 0) return DoHitSubState(hitAnim, animMask, playVO);
    switch (mnState) {
    case PS_HIT:
        // A hit in progress is not restarted unless the flash flag is set, even by a knockdown.
        if (!TstFlag(PSF_HIT_FLASH)) return 0;
        break;
    case PS_KNOCKBACK:
    case PS_DEAD:
    case PS_THROW:
    case PS_TECHBLOCK:
        return 0;
    case PS_STUNNED:
        return DoHitSubState(hitAnim, s32(mpDesc->hitSubStateAnimMask), playVO);
    case PS_ATTACK:
        // An attack shrugs the hit off unless the blow interrupts or the attack itself is
        // interruptible.
        if (mpAttackDef && !interrupt && !mpAttackDef->HasFlag(AttackDefinition::AF_INTERRUPTIBLE))
            return 0;
        break;
    case PS_BLOCK:
        if (!knockdown) return 0;
        break;
    case PS_STRUGGLE:
        if (!StruggleTakesHit()) return 0;
        SetStruggleStatus(1);
        break;
    default:
        break;
    }
    if (mpDesc->votaghit && playVO && !TstFlag(PSF_NO_VO)) PlayVO(s32(mpDesc->votaghit));
    if (!LeaveState()) return 0;
    // The hit's fields are filled between leaving the old state and entering the new one, so they
    // are ready for PS_HIT's entry; a failed LeaveState leaves them unchanged.
    mbHitKnockdown = knockdown;
    mnHitAnim = hitAnim;
    mnHitAnimMask = animMask;
    mbHitBlockable = blockable;
    if (hitDir) {
        mfHitDist = hitDist;
        mvHitDir = *hitDir;
        if (faceHit) mfAngle = FaceAgainst(*hitDir);
    } else {
        // Without a direction the distance is zeroed, while mvHitDir keeps its old value.
        mfHitDist = 0;
    }
    EnterState(PS_HIT);
    return 1;
}
