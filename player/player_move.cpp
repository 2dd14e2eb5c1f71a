// Movement relative to the camera, turning, the interaction input test, prompt texts, beaming,
// cutscene mode and the player's drawing.
#include <cmath>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/cutscene_query.h"
#include "player/animation_control_component.h"
#include "player/base_camera.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/render_mgr.h"
#include "render/viewport.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kTextNoCutscene = 0x0688A1E8;

// delta wrapped once into [-pi, pi].
float Wrap(float delta) {
    const float m = std::fabs(delta);
    if (m <= kPi) return delta;
    // One turn is taken off: 4 becomes 4 - 6.283 = -2.283, and -4 becomes 2.283. Inputs beyond
    // three times pi would stay out of range.
    return (delta >= 0 ? 1.0f : -1.0f) * (m - 2.0f * kPi);
}

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// A playing cutscene is steered by the camera of viewport 0, otherwise by the player camera. The
// identity matrix is static so that the returned pointer stays valid.
const Mtx_t* CameraMtx() {
    if (Cutscene_IsPlaying()) {
        Viewport* vp = CameraManager::mpMgr ? CameraManager::GetViewPort(0) : nullptr;
        if (vp && vp->camera) return &vp->camera->mtx;
    }
    if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) return cam->GetCamToWorldMtx();
    static const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return &kIdentity;
}

} // namespace

void Player::AdjustMovementToCameraView(V_t& out) {
    const Mtx_t* m = CameraMtx();
    const V_t row0{{m->m[0][0], m->m[0][1], m->m[0][2]}};
    const V_t row1{{m->m[1][0], m->m[1][1], m->m[1][2]}};
    const V_t row2{{m->m[2][0], m->m[2][1], m->m[2][2]}};
    // When the camera looks almost straight along the vertical, row 2 has next to no horizontal
    // part left to steer by, so the negated row 1 serves as forward.
    const V_t fwd = row2.y > 0.99f ? V_t{{-row1.x, -row1.y, -row1.z}} : row2;
    const float stickAngle = mpPlayerInput ? mpPlayerInput->mvAngle0 : 0.0f;
    const float mag = mpPlayerInput ? mpPlayerInput->mvMagnitude0 : 0.0f;

    const float d = fwd.x * mvCameraForward.x + fwd.y * mvCameraForward.y + fwd.z * mvCameraForward.z;
    mvCameraForward = fwd;
    // A dot product below 0.8 means the view swung more than about 37 degrees since the last call,
    // as on a camera cut. The old movement basis is then held, so a stick kept still goes on
    // meaning the same world direction.
    if (mnHoldMoveBasis == 0 && d < 0.8f) {
        mnHoldMoveBasis = 1;
        mfLatchStickAngle = stickAngle;
    }
    if (mnHoldMoveBasis == 0 && !(fwd.x == 0 && fwd.y == 0 && fwd.z == -1)) {
        mvMoveForward = fwd;
        mvMoveRight = row0;
    }
    mfStickAngle = stickAngle;
    const float delta = Wrap(mfLatchStickAngle - mfStickAngle);
    float speed = mag * mag;
    // The hold ends once the stick turns more than 45 degrees from its latched angle or the
    // squared tilt drops below 0.1, a tilt of about 0.32.
    if (mnHoldMoveBasis && (std::fabs(delta) > kPi / 4 || speed < 0.1f)) mnHoldMoveBasis = 0;

    const PersonSim* p = mpPersonSim;
    const float runThreshold = p && p->mpDesc ? p->mpDesc->runfwdthreshold : 0.5f;
    // Kept just under the threshold so that it stays a walk: with 0.5 the speed becomes 0.49.
    if ((!(mnAbilities & AB_RUN) && speed > runThreshold) || (p && mpPersonSim->IsWalkOnly()))
        speed = runThreshold - 0.01f;

    // Angle 0 moves purely right, and an angle of -pi/2 purely forward.
    const float f = -std::sin(mfStickAngle) * speed, r = std::cos(mfStickAngle) * speed;
    out = V_t{{f * mvMoveForward.x + r * mvMoveRight.x, f * mvMoveForward.y + r * mvMoveRight.y,
               f * mvMoveForward.z + r * mvMoveRight.z}};

    // Onto the ground plane of the person, keeping the length.
    const V_t u = p ? V_t{{p->mMtx.m[1][0], p->mMtx.m[1][1], p->mMtx.m[1][2]}} : V_t{{0, 1, 0}};
    const float len = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    if (len == 0) return;
    const float ou = out.x * u.x + out.y * u.y + out.z * u.z;
    V_t flat{{out.x - ou * u.x, out.y - ou * u.y, out.z - ou * u.z}}; // u x (out x u) for a unit u
    const float flen = std::sqrt(flat.x * flat.x + flat.y * flat.y + flat.z * flat.z);
    // The move pointed straight along the person's up axis, so nothing is left to scale back to
    // the old length.
    if (flen == 0) {
        out = V_t{};
        return;
    }
    out = V_t{{flat.x * len / flen, flat.y * len / flen, flat.z * len / flen}};
}

// Starting takes two phases: the player first turns on the spot with a zero move, and once
// PF_MOVING is set, momentum ramps the move up and down between 0 and 1.
void Player::UpdateAngle(const V_t& move, V_t& out) {
    const float dt = mfDeltaTime;
    out = V_t{};
    PersonSim* p = mpPersonSim;
    const float mag = mpPlayerInput ? mpPlayerInput->mvMagnitude0 : 0.0f;
    const float mag2 = mag * mag;
    if ((p && p->mnState == PS_INTERACT) || (mnFlags & (PF_MOVEMENT_LOCKED | PF_CAMERA_STEERED)) ||
        mnHoldFacing) {
        if (p) mfAngle = p->mfAngle;
        // The hold on facing outlives this call only while the stick is pushed during a cutscene.
        // In other cases steering resumes on the next call.
        if (!(mag2 >= 0.1f && Cutscene_IsPlaying())) mnHoldFacing = 0;
        return;
    }
    // The person's facing convention: angle a faces (cos a, 0, sin a).
    const float target = std::atan2(move.z, move.x);
    // Each call closes a share of the remaining angle: at rate 10 and dt 1/60 that is a sixth. The
    // returned delta is the one from before the step.
    const auto turn = [&](float rate) {
        if (mfAngle > kPi) mfAngle -= 2 * kPi;
        if (mfAngle < -kPi) mfAngle += 2 * kPi;
        const float delta = Wrap(target - mfAngle);
        mfAngle += rate * delta * dt;
        return delta;
    };
    if (mnFlags & PF_MOVING) {
        // 0.0225 is 0.15 squared, the dead zone of the stick.
        if (mag2 > 0.0225f) {
            turn(10.0f);
            mfMomentum = Clamp01(mfMomentum + mpDesc->acc * dt);
            out = V_t{{move.x * mfMomentum, move.y * mfMomentum, move.z * mfMomentum}};
            mvLastMove = out;
        } else {
            mfMomentum = Clamp01(mfMomentum - mpDesc->dec * dt);
            // With the stick released the player coasts along the last move while momentum falls.
            // At 0 PF_MOVING is cleared, so the next start must turn first.
            out = V_t{{mvLastMove.x * mfMomentum, mvLastMove.y * mfMomentum, mvLastMove.z * mfMomentum}};
            if (mfMomentum <= 0) {
                mnFlags &= ~u32(PF_MOVING);
                mvLastMove = V_t{};
            }
        }
        return;
    }
    if (mag2 > 0.0225f) {
        const float delta = turn(mpDesc->turnspeed);
        // Strafing starts at once, whereas otherwise the facing must first come within
        // anglethreshold of the target.
        if (mbStrafe || std::fabs(delta) < mpDesc->anglethreshold) mnFlags |= PF_MOVING;
    }
}

int Player::IsCorrectInteractInput(int modeKey) {
    const PlayerInput* in = mpPlayerInput;
    if (!in) return 0;
    switch (u32(modeKey)) {
    case 0xE0C28CACu:
        return (in->mvGestures & PlayerInput::GESTURE_SWING_A) != 0;
    case 0x2859D6D6u:
        return (in->mvGestures & PlayerInput::GESTURE_SWING_B) != 0;
    case 0x8CD6F97Cu:
        return (in->mvGestures & PlayerInput::GESTURE_SWING_TURN) != 0;
    case Cinder::Crc32("normal").Value():
    case Cinder::Crc32("use").Value():
    case Cinder::Crc32("hold").Value():
        // A fresh press is refused while Z is held. Without a fresh press, a held button is
        // enough.
        if (in->mvInteract) return !in->mvZHeld;
        return in->mvInteractHeld != 0;
    default:
        return 0;
    }
}

void Player::AddActivatedText(int textId) {
    if (textId == 0) return;
    if (textId == kTextNoCutscene && Cutscene_IsPlaying() && !Cutscene_IsPlayerControl())
        return;
    if (mnNumActivatedText >= kMaxActivatedText) return;
    manActivatedText[mnNumActivatedText++] = textId;
}

void Player::Beam(const V_t* pos, float angle) {
    // Stored first because ForceToIdle is given FinishBeaming as a callback, and FinishBeam reads
    // the target from these fields.
    mvBeamPos = *pos;
    mfBeamAngle = angle;
    if (mnState == STATE_ANIMATION_CONTROL) {
        if (mpAnimationControl) {
            mpAnimationControl->StopInteraction(this);
            mpAnimationControl = nullptr;
        }
        FinishBeam();
        return;
    }
    if (mpPersonSim) mpPersonSim->ForceToIdle(FinishBeaming, this);
}

void Player::FinishBeaming(void* player) {
    static_cast<Player*>(player)->FinishBeam();
}

void Player::FinishBeam() {
    // Switching state can destroy the player, so the guard is asked before any member is touched
    // again.
    AliveGuard alive(this);
    SwitchToState(STATE_PERSON);
    if (alive.Gone() || !mpPersonSim) return;
    mpPersonSim->Beam(&mvBeamPos, mfBeamAngle, (mnFlags & PF_PLACED) ? 1 : 0);
    mnFlags |= PF_PLACED;
    mfAngle = mfBeamAngle;
    if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) {
        cam->SetPlayerMtx(&mpPersonSim->mMtx);
        cam->Reset(0);
    }
    // Makes the next UpdateAngle copy the person's facing instead of turning at once towards the
    // stick.
    mnHoldFacing = 1;
    if (PlayerMgr::GetPlayer(0) == this) PlayerMgr::ReflashSpawnPos();
}

void Player::EnterCutsceneMode(const V_t* pos, float angle, int doBeam) {
    if (doBeam) {
        // With the flag cleared, FinishBeam passes 0 to the person's Beam, as for a first
        // placement.
        mnFlags &= ~u32(PF_PLACED);
        Beam(pos, angle);
    }
    if (mpPersonSim) mpPersonSim->SetCutsceneMode(1);
}

void Player::ExitCutsceneMode(const V_t* pos, float angle, int doBeam) {
    if (doBeam) Beam(pos, angle);
    if (mpPersonSim) mpPersonSim->SetCutsceneMode(0);
}

void Player::Render() {
    RenderObj_AddCB(
        13, 0, [](void* p) { PlayerRenderCB(static_cast<Player*>(p)); }, this, nullptr, 0);
}

void Player::PlayerRenderCB(Player* player) {
    player->mStateStruggle.Render();
}
