// Flocking: every moving NPC turns the readers ahead of it into blocked heading intervals and is
// given a direction past them.
#include <cmath>

#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;
constexpr int kMaxGather = 25;

// A stretch of headings in the xz plane, in radians, running from left to right with growing
// angle, so it may cross the seam at pi.
struct Interval {
    float left, right;
    u16 leftBlocked, rightBlocked;
};

// Adds or takes one turn at most, which suffices for the difference of two angles already between
// -pi and pi: 3.2 becomes about -3.083.
float Wrap(float x) {
    if (x > kPi) x -= kTwoPi;
    if (x <= -kPi) x += kTwoPi;
    return x;
}

// fmod keeps the sign of its first operand, so a negative remainder gets a turn added: -6 becomes
// about 0.283.
float Mod2Pi(float x) {
    float r = std::fmod(x, kTwoPi);
    if (r < 0) r += kTwoPi;
    return r;
}

float Width(const Interval& i) {
    return Mod2Pi(i.right - i.left);
}

// The left end belongs to the interval, the right end does not. From 3 to -3 the width is about
// 0.283, so heading 3.1 is inside and 0 is not.
bool Inside(const Interval& i, float a) {
    return Mod2Pi(a - i.left) < Width(i);
}

float Len(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}

// Whether an edge of the reader faces the given side of an interval.
bool EdgeBlocks(const AiSpatialReader* r, float side) {
    for (int e = 0; e < r->mnEdges && e < AiSpatialReader::kMaxEdges; ++e)
        if (std::fabs(Wrap(std::atan2(r->maEdges[e].z, r->maEdges[e].x) - side)) < 1.6708f) return true;
    return false;
}

// Merges the intervals until no pair overlaps; true when two of them cover the whole circle. Such a
// pair is not merged; the other pairs still are.
bool Merge(Interval* iv, int* count) {
    bool whole = false;
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < *count && !again; ++i)
            for (int j = i + 1; j < *count && !again; ++j) {
                Interval& A = iv[i];
                const Interval& B = iv[j];
                const float wA = Width(A), wB = Width(B);
                bool merge = false;
                // Each holds both ends of the other, so no heading is left free. With A from 0 to
                // 4 and B from 3 to 1, joining the ends as below would turn A into B and free the
                // headings between 1 and 3.
                if (wA + wB > kTwoPi && Inside(A, B.left) && Inside(A, B.right) && Inside(B, A.left) &&
                    Inside(B, A.right)) {
                    whole = true;
                    continue;
                }
                if (wA > wB && Inside(A, B.left) && wB < Mod2Pi(A.right - B.left)) {
                    merge = true;
                } else if (wA < wB && Inside(B, A.left) && wA < Mod2Pi(B.right - A.left)) {
                    A.left = B.left;
                    A.right = B.right;
                    merge = true;
                } else {
                    // Both tests are made before A changes, as moving one end would alter the
                    // second answer. For A from 0 to 2 and B from 1 to 3 only B's left end lies in
                    // A, so A becomes 0 to 3.
                    const bool l = Inside(A, B.left), r = Inside(A, B.right);
                    if (l) A.right = B.right;
                    if (r) A.left = B.left;
                    merge = l || r;
                }
                if (merge) {
                    // The last interval fills the freed slot, and the scan starts over because the
                    // grown A may now reach an interval it missed before. Each restart has one
                    // interval fewer, so the loop ends.
                    iv[j] = iv[*count - 1];
                    --*count;
                    again = true;
                }
            }
    }
    return whole;
}

} // namespace

void AiSpatialMgr::CalculateFlockAdjustVel() {
    const float dt = mfFrameTime;
    for (int n = 0; n < mnActive; ++n) {
        AiNpc* npc = mapActive[n];
        AiNpcVariables& v = npc->mVars;
        v.flockTimer = std::fmax(0.0f, v.flockTimer - dt);
        v.flags &= u16(~AiNpcVariables::kAvoidValid);
        const V_t* me = npc->GetPosition();
        const V_t* vel = npc->GetVelocity();
        if (!me || (v.flags & AiNpcVariables::kIgnoreAvoidance)) continue;
        const float speed = vel ? Len(*vel) : 0;
        // A held NPC is looked at even when it stands still; skipping it would leave kHeld set
        // with nothing in this pass to lift it.
        if (speed <= 0.01f && !(v.flags & AiNpcVariables::kHeld)) continue;
        v.flags &= u16(~AiNpcVariables::kHeld);
        const float h = std::atan2(v.targetDir.z, v.targetDir.x);
        AiSpatialReader* gathered[kMaxGather];
        const int g = Gather(npc->mnCellX, npc->mnCellZ, 1, gathered, kMaxGather);
        const float myRadius = npc->GetRadius();
        AiSpatialReader* list[kMaxGather];
        int listed = 0;
        Interval iv[kMaxGather * 4];
        int ivCount = 0;
        bool chosen = false, anyChosen = false;
        V_t primary{}, secondary{};
        // Another pass follows only when the pass lists a reader not listed before: no more passes than
        // readers gathered.
        for (int pass = 0; pass < kMaxGather; ++pass) {
            bool lastJoined = false, full = false, sideChosen = false;
            for (int i = 0; i < g; ++i) {
                AiSpatialReader* R = gathered[i];
                if (R == npc || R->TstFlags(AiSpatialReader::kFlagMarked)) continue;
                if (R->GetType() == AiSpatialReader::SPATIALREADER_NPC) {
                    PersonSim* p = static_cast<AiNpc*>(R)->GetPersonSim();
                    if (p && p->IsDead()) continue;
                }
                const V_t* at = R->GetPosition();
                if (!at) continue;
                const V_t d = Sub(*at, *me);
                const float dist = Len(d);
                if (dist <= 0) continue;
                const V_t u{{d.x / dist, d.y / dist, d.z / dist}};
                const float gap = std::fmax(0.0f, dist - R->GetRadius());
                // Keeps readers in the front half whose rim is nearer than the NPC's own diameter.
                // With radius 0.5 on both sides, distance 1.4 leaves a gap of 0.9 and counts,
                // while 1.5 leaves 1.0 and does not.
                if (v.targetDir.x * u.x + v.targetDir.y * u.y + v.targetDir.z * u.z <= 0 || gap >= 2 * myRadius)
                    continue;
                lastJoined = false;
                bool dropped = false;
                for (int k = 0; k < listed; ++k) {
                    AiSpatialReader* O = list[k];
                    // The clear space between the rims of two readers; where it is no more than
                    // the NPC's radius, both can stay listed.
                    const float s = Len(Sub(*at, *O->GetPosition())) - (O->GetRadius() + R->GetRadius());
                    if (s <= myRadius) continue;
                    if (Len(Sub(*me, *O->GetPosition())) >= Len(Sub(*me, *at))) {
                        dropped = true;
                    } else {
                        O->ClrFlags(AiSpatialReader::kFlagMarked);
                        for (int m = k; m + 1 < listed; ++m)
                            list[m] = list[m + 1];
                        --listed;
                    }
                    break;
                }
                if (dropped) continue;
                list[listed++] = R;
                // The mark keeps a listed reader out of later scans, so the list cannot outgrow
                // the number of readers gathered.
                R->SetFlags(AiSpatialReader::kFlagMarked);
                lastJoined = true;
            }
            for (int k = 0; k < listed && ivCount < kMaxGather * 4; ++k) {
                AiSpatialReader* O = list[k];
                const V_t d = Sub(*O->GetPosition(), *me);
                const float dist = Len(d);
                const float gdir = std::atan2(d.z, d.x);
                Interval in{};
                const int hull = O->GetNumOfHullPoints();
                const AiSpatialReader::HullPoint* pts = O->GetHullPoints();
                if (hull <= 0 || !pts) {
                    // Sine of half the angle the reader fills once widened by the NPC's radius and
                    // 0.1. Radii of 0.4 at distance 1.8 give 0.9 / 1.8 + 0.001 = 0.501 and a half
                    // angle near 0.56. The cap at 1 keeps asin defined when the two overlap.
                    const float q = std::fmin(1.0f, 0.001f + (myRadius + O->GetRadius() + 0.1f) / std::fmax(dist, 0.001f));
                    const float half = std::asin(q) + 0.035f;
                    in.left = Wrap(gdir - half);
                    in.right = Wrap(gdir + half);
                } else {
                    for (int p = 0; p < hull; ++p) {
                        const float t = Wrap(O->GetAngle() + pts[p].angle);
                        // Each hull point is pushed outwards by the NPC's radius, so the NPC
                        // itself can be treated as a point.
                        const float reach = pts[p].distance + myRadius + 0.1f;
                        const float px = d.x + reach * std::cos(t), pz = d.z + reach * std::sin(t);
                        const float a = std::atan2(pz, px);
                        if (p == 0) {
                            in.left = in.right = a;
                        } else {
                            // Both ends are measured from the direction to the reader, which keeps
                            // the comparison right across the seam: with gdir 3.1, a point at -3.1
                            // counts as 0.083 to the right, not 6.2 to the left.
                            if (Wrap(gdir - a) > Wrap(gdir - in.left)) in.left = a;
                            if (Wrap(gdir - a) < Wrap(gdir - in.right)) in.right = a;
                        }
                    }
                }
                if (v.flockTimer <= 0) {
                    v.flockTimer = 1.0f;
                    v.circleSide = v.circleSide ? 0 : 1;
                }
                in.leftBlocked = EdgeBlocks(O, in.left);
                in.rightBlocked = EdgeBlocks(O, in.right);
                iv[ivCount++] = in;
                if (Merge(iv, &ivCount)) {
                    v.flags |= AiNpcVariables::kHeld;
                    full = true;
                }
            }
            int hit = -1;
            for (int k = 0; k < ivCount && hit < 0; ++k)
                if (Inside(iv[k], h)) hit = k;
            if (hit >= 0) {
                Interval in = iv[hit];
                in.leftBlocked |= EdgeBlocks(npc, in.left);
                in.rightBlocked |= EdgeBlocks(npc, in.right);
                const float dl = std::fabs(Wrap(h - in.left)), dr = std::fabs(Wrap(h - in.right));
                const V_t L{{std::cos(in.left), 0, std::sin(in.left)}},
                    Rt{{std::cos(in.right), 0, std::sin(in.right)}};
                // the nearer free end first, as seen from the heading; the right end when both are
                // as near
                const bool leftFirst = dl < dr;
                const bool nearBlocked = leftFirst ? in.leftBlocked : in.rightBlocked;
                const bool farBlocked = leftFirst ? in.rightBlocked : in.leftBlocked;
                // For heading 0 and an interval from -0.3 to 0.8 the left end is nearer, so the
                // first direction points along -0.3 and the second along 0.8; they swap when just
                // the left end is blocked.
                if (!nearBlocked) {
                    primary = leftFirst ? L : Rt;
                    secondary = leftFirst ? Rt : L;
                    sideChosen = true;
                } else if (!farBlocked) {
                    primary = leftFirst ? Rt : L;
                    secondary = leftFirst ? L : Rt;
                    sideChosen = true;
                } else {
                    v.flags |= AiNpcVariables::kHeld;
                }
                chosen = sideChosen;
                anyChosen = anyChosen || sideChosen;
            }
            // The gathered readers and the filter are the same in each pass, so a further pass can
            // only list readers that an earlier one turned down or took off the list.
            if (!(lastJoined && !full && sideChosen)) break;
        }
        if (chosen && anyChosen) {
            v.avoidDirA = primary;
            v.avoidDirB = secondary;
            v.flags |= AiNpcVariables::kAvoidValid;
        }
        // The marks sit on readers that other NPCs may gather too; left set, they would hide these
        // readers from the next NPC.
        for (int k = 0; k < listed; ++k)
            list[k]->ClrFlags(AiSpatialReader::kFlagMarked);
    }
}
