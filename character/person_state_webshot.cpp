// State 21, web shot: the line flies from the hand to a grapple target, takes hold and, by the kind of
// target, zips the person to it, swings the person under it or waits to pull it; released, it flies
// back to the hand and the shot ends. The player state runs the steps (UpdateWebShot); the state's own
// handler only finishes the shot.
#include <cmath>

#include "anim/character.h"
#include "character/grapple_target_component.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "character/player_input.h"

namespace {
enum WebMove : int {
    MOVE_ZIP = 64,
    MOVE_THROW_AIR = 65,
    MOVE_THROW_GROUND = 66,
    MOVE_PULL_HOLD = 67,
    MOVE_PULLED = 69,
};
constexpr int kHandMarker = 65;
constexpr int kPulledNote = 0x10000;
constexpr float kPi = 3.14159265f;
constexpr float kTurnRate = 6 * kPi; // radians a second while the person turns toward the line

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}
// A descriptor's speed of the line (webspeed, grapplespeed) may be 0, which would hold the shot for good:
// the throw, the flying tip and the zip then move at one metre a second.
float LineSpeed(float row) {
    return row > 0 ? row : 1;
}
// A zip whose hand has not come nearer by this share of a frame's step for kZipHeldShortTime cannot come
// closer: it lets go (it starts from rest, so a frame or two without a gain is not yet held short).
constexpr float kZipLeastGain = 0.1f;
constexpr float kZipHeldShortTime = 0.5f;
V_t Raised(const V_t& a, float y) {
    return V_t{{a.x, a.y + y, a.z}};
}
} // namespace

V_t PersonSim::WebHand(const Mtx_t& m) {
    V_t out;
    if (const Mtx_t* marker = GetMarkerMtx(kHandMarker)) {
        const V_t local{{marker->m[3][0], marker->m[3][1], marker->m[3][2]}};
        Mtx_MulV(&m, &local, &out);
        return out;
    }
    // Without the hand marker the line leaves from the middle of the body.
    V_t local{};
    if (mpCharacter) mpCharacter->GetCapsulePosition(&local, 1);
    Mtx_MulV(&m, &local, &out);
    return out;
}

int PersonSim::IsWebshotSwing() const {
    return mpWebShotTarget && mpWebShotTarget->mParams.swingradius != 0;
}

int PersonSim::IsWebshotPull() const {
    return mpWebShotTarget && mpWebShotTarget->mParams.pull != 0;
}

int PersonSim::DoWebShot() {
    LocoMotion* m = mpLocoMotion;
    const bool inAir = m && m->IsInAir(0, 0.1f);
    GrappleTargetComponent* best = nullptr;
    float bestD2 = mpDesc->webmaxlength * mpDesc->webmaxlength;
    const V_t forward{{mRenderMtx.m[2][0], mRenderMtx.m[2][1], mRenderMtx.m[2][2]}};
    GrappleTargetComponent* t = GrappleTargetComponent::GetTriggeredHead();
    if (t && !t->GetIsActive()) t = t->GetNextTriggered();
    for (; t; t = t->GetNextTriggered()) {
        const V_t p = t->GetPosition();
        const V_t d = Sub(p, mvPos);
        const float d2 = Dot(d, d);
        if (d2 > bestD2) continue;
        V_t h{{d.x, 0, d.z}};
        V_NormNew(&h);
        if (Dot(h, forward) < 0) continue;
        if (inAir && t->mParams.pull) continue;
        if (!t->HasRoomFor(this)) continue; // no more lines hold it than it can tell when it goes
        if (HavokPhysics::DoRayCast(&p, &mvPos, HavokPhysics::GetCollisionFilter(LAYER_GRAPPLE, 0), nullptr,
                                    nullptr, nullptr))
            continue;
        best = t;
        bestD2 = d2;
    }
    if (!best) return 0;
    if (!LeaveState()) return 0;
    mvWebTipGoal = best->GetPosition();
    mvWebTip = WebHand(mRenderMtx);
    mpWebShotTarget = best;
    best->AddHolder(this);
    mnWebShotFlags |= WEB_FIRING;
    const V_t way = Sub(mvWebTipGoal, mvPos);
    const float speed = LineSpeed(mpDesc->webspeed);
    const float time = std::sqrt(Dot(way, way)) / speed;
    PlayAnim(inAir ? MOVE_THROW_AIR : MOVE_THROW_GROUND, time, nullptr, nullptr);
    EnterState(PS_WEBSHOT);
    return mnState == PS_WEBSHOT;
}

void PersonSim::EnterWebShot() {
    mnWebShotStep = WEB_FIRE;
}

void PersonSim::ExitWebShot() {
    GrappleTargetComponent* t = mpWebShotTarget;
    mpWebShotTarget = nullptr;
    mnWebShotFlags = 0;
    if (t) {
        t->RemoveHolder(this);
        t->SetGrappleOn(0);
    }
}

void PersonSim::GrappleTargetDestroyed(GrappleTargetComponent* target) {
    if (mpWebShotTarget != target) return;
    // The line lets go at once; the shot ends as a release does, without the target.
    mpWebShotTarget = nullptr;
    if (mnState == PS_WEBSHOT && mnWebShotStep != WEB_DONE && mnWebShotStep != WEB_RETRACT) ReleaseWebShot();
}

void PersonSim::StateWebShot() {
    if (mnWebShotStep != WEB_DONE) return;
    LocoMotion* m = mpLocoMotion;
    if (m) {
        V_t v = *m->GetVelocity();
        V_SetLength(&v, &v, mpDesc->endspeed);
        m->SetVelocity(&v);
    }
    mnRequestedState = m && m->IsInAir(0, 0.1f) ? PS_AIR : PS_IDLE;
}

void PersonSim::StopWebShot() {
    if (mnState != PS_WEBSHOT) return;
    // Released once: a second release would move the way back off the hand's release point, and in the
    // air would jump off a swing with the launch the first release already cleared.
    if (mnWebShotStep == WEB_RETRACT || mnWebShotStep == WEB_DONE) return;
    ReleaseWebShot();
}

void PersonSim::ReleaseWebShot() {
    OSHost_Trace("person %08x: web released at %.2f %.2f %.2f\n", unsigned(mnName), mvPos.x, mvPos.y, mvPos.z);
    // A release while the line still flies out sends it back: it never takes hold of the hand.
    mnWebShotFlags &= ~WEB_FIRING;
    mnWebShotFlags |= WEB_RETRACTING;
    mnWebShotStep = WEB_RETRACT;
    mvWebTipGoal = mvWebStart;
    LocoMotion* m = mpLocoMotion;
    if (m && m->IsInAir(0, 0.1f) && IsWebshotSwing()) {
        // Off the line with the swing's launch; leaving the web shot may end the person.
        LiveFrame frame(this);
        DoJump();
        if (!frame.Alive()) return;
    }
    mvJumpPushDir = V_t{};
    mfJumpPushSpeed = 0;
    mfJumpVertSpeed = 0;
}

void PersonSim::UpdateFireWebShot() {
    const float dt = mfFrameTime;
    const float speed = LineSpeed(mpDesc->webspeed);
    const V_t v = Sub(mvWebTipGoal, mvWebTip);
    bool turned = false;
    if (mnWebShotFlags & WEB_FIRING) {
        V_t h = Sub(mvWebEnd, mvWebStart);
        h.y = 0;
        V_NormNew(&h);
        const float yaw = std::atan2(h.z, h.x);
        float diff = yaw - mfAngle;
        if (std::fabs(diff) > kPi) diff -= 2 * kPi * (diff > 0 ? 1 : -1);
        if (std::fabs(diff) > kPi / 64) {
            const float step = kTurnRate * dt;
            if (diff > 0) {
                mfAngle += step;
                if (mfAngle > yaw) mfAngle = yaw;
            } else {
                mfAngle -= step;
                if (mfAngle < yaw) mfAngle = yaw;
            }
            if (mfAngle > kPi) mfAngle -= 2 * kPi;
            if (mfAngle < -kPi) mfAngle += 2 * kPi;
            turned = true;
        }
    }
    const float len2 = Dot(v, v);
    if (!turned && len2 < speed * dt * speed * dt) {
        mvWebTip = mvWebTipGoal;
        mvWebStart = WebHand(mRenderMtx);
        mvWebEnd = mvWebTip;
        mvWebStartCtrl = Raised(mvWebStart, mpDesc->startslack);
        mvWebEndCtrl = Raised(mvWebEnd, mpDesc->startslack);
        mnWebShotStep = (mnWebShotFlags & WEB_FIRING) ? WEB_ATTACH : WEB_DONE;
        mnWebShotFlags &= ~(WEB_FIRING | WEB_RETRACTING);
        return;
    }
    const float step = speed * dt;
    const float len = std::sqrt(len2);
    if (step > len || !(len > 0))
        mvWebTip = mvWebTipGoal;
    else
        mvWebTip = V_t{{mvWebTip.x + step * v.x / len, mvWebTip.y + step * v.y / len, mvWebTip.z + step * v.z / len}};
    mvWebStart = WebHand(mRenderMtx);
    mvWebEnd = mvWebTip;
    mvWebStartCtrl = Raised(mvWebStart, mpDesc->startslack);
    mvWebEndCtrl = Raised(mvWebEnd, mpDesc->startslack);
    mvMoveDir = V_t{};
    if (mpLocoMotion) mpLocoMotion->SetVelocity(&mvMoveDir);
}

int PersonSim::UpdateWebShot() {
    LiveFrame frame(this);
    LocoMotion* m = mpLocoMotion;
    GrappleTargetComponent* t = mpWebShotTarget;
    switch (mnWebShotStep) {
    case WEB_FIRE:
    case WEB_RETRACT:
        UpdateFireWebShot();
        break;
    case WEB_ATTACH: {
        if (!t) {
            ReleaseWebShot();
            break;
        }
        if (m) m->SetPhysicalInternal(1);
        mnWebShotFlags &= ~(WEB_FIRING | WEB_DESCENDING);
        mnWebShotFlags |= WEB_BOOSTED;
        mnWebShotStep = WEB_ZIP;
        mfSwingLargest = 0;
        mfSwingSpeed = 0;
        const V_t hand = WebHand(mMtx);
        const V_t d = Sub(hand, mvWebEnd);
        mfWebStartLengthSq = Dot(d, d);
        mfWebRopeLength = t->mParams.swingradius != 0 ? t->mParams.swingradius : 0.1f;
        mfWebZipBound = -1;
        mfWebZipHeldShort = 0;
        if (t->mParams.pull) {
            mnWebShotStep = WEB_PULL_HOLD;
        } else if (t->mParams.swingradius != 0) {
            mnWebShotStep = WEB_SWING;
            SetUpWebSwing();
        } else {
            PlayAnim(MOVE_ZIP, std::sqrt(mfWebStartLengthSq) / LineSpeed(mpDesc->grapplespeed), nullptr,
                     nullptr);
        }
        OSHost_Trace("person %08x: web %s at %.2f %.2f %.2f\n", unsigned(mnName),
                     mnWebShotStep == WEB_PULL_HOLD ? "pull" : mnWebShotStep == WEB_SWING ? "swing" : "zip", mvPos.x,
                     mvPos.y, mvPos.z);
        t->SetGrappleOn(1); // its object may end the person or the shot
        if (!frame.Alive() || mnState != PS_WEBSHOT) return 0;
        break;
    }
    case WEB_ZIP: {
        const V_t hand = WebHand(mMtx);
        V_t v = Sub(mvWebEnd, hand);
        const float l2 = Dot(v, v);
        const float speed = LineSpeed(mpDesc->grapplespeed);
        const float step = speed * mfFrameTime;
        V_NormNew(&v);
        // Arrived, or held short of the target (by the ground under a target below the hand, a wall, or
        // gravity over a slow zip): the line lets go.
        if (mfWebZipBound >= 0 && l2 > mfWebZipBound * mfWebZipBound) {
            mfWebZipHeldShort += mfFrameTime;
        } else {
            mfWebZipHeldShort = 0;
            mfWebZipBound = std::sqrt(l2) - kZipLeastGain * step;
            if (mfWebZipBound < 0) mfWebZipBound = 0;
        }
        const bool stuck = mfWebZipHeldShort >= kZipHeldShortTime;
        if (l2 < mfWebRopeLength * mfWebRopeLength || l2 < step * step || stuck) {
            ReleaseWebShot();
            break;
        }
        V_t vel{{v.x * speed, v.y * speed, v.z * speed}};
        if (m) m->SetVelocity(&vel);
        mvWebStart = mvWebStartCtrl = hand;
        mvWebEndCtrl = mvWebEnd;
        if (!t || t->mParams.swingradius == 0) {
            const float share = mfWebStartLengthSq > 0 ? 1 - l2 / mfWebStartLengthSq : 1;
            const float slack = mpDesc->startslack + share * (mpDesc->endslack - mpDesc->startslack);
            mvWebStartCtrl.y += slack;
            mvWebEndCtrl.y += slack;
        }
        break;
    }
    case WEB_SWING:
        if (!t) {
            ReleaseWebShot();
            break;
        }
        UpdateWebSwing();
        break;
    case WEB_PULL_HOLD: {
        mvWebStart = WebHand(mMtx);
        PlayAnim(MOVE_PULL_HOLD, 0, nullptr, nullptr);
        if (mnWebShotInputDir == PlayerInput::QUADRANT_DOWN && t) {
            if (ComponentContainer* c = t->GetContainer()) c->SendMsg(int(t->mParams.pull), 0);
            if (!frame.Alive() || mnState != PS_WEBSHOT) return 0; // the pull's message ended the shot
            mnWebShotStep = WEB_PULLED;
        }
        if (mpPlayerInput && mpPlayerInput->mvWebShot) ReleaseWebShot();
        if (!frame.Alive()) return 0;
        break;
    }
    case WEB_PULLED:
        mvWebStart = WebHand(mMtx);
        PlayAnim(MOVE_PULLED, 0, nullptr, nullptr);
        if (mpCharacter && (mpCharacter->GetNotesMainAnim() & kPulledNote)) ReleaseWebShot();
        if (!frame.Alive()) return 0;
        break;
    default:
        break;
    }
    if (!frame.Alive()) return 0;
    return mnState == PS_WEBSHOT && mnWebShotStep != WEB_DONE;
}
