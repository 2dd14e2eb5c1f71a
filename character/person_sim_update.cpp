// The person's frame update: motion, freeze, timers, energy and health regeneration, the damage zone,
// death, the main state and the requested-state change, attachment, ground, matrices, listeners, the
// bone manipulator, level of detail, the Character's frame, footsteps, containers, the sub-state,
// light, ambient sound and shadow; and the Character's note callback.
//
// States, messages and callbacks run from here may destroy the person (it goes back to its pool) or
// destroy and create it again: after each such call the update goes on only while the same life of
// the person is running.
#include <algorithm>
#include <cmath>

#include "ai/ai_encounter_zone_component.h"
#include "anim/anim_key.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "anim/rag_doll.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/physkit/physkit.h"
#include "physics/material_properties_component.h"
#include "physics/trigger_mgr.h"
#include "physics/surface_properties_component.h"
#include "character/player_input.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/decal_mgr.h"
#include "render/light_state.h"
#include "render/shadow_map.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"

namespace {

constexpr float kShakeStrength = 0.075f, kShakeTime = 0.12f;
constexpr u32 kMsgStart = Cinder::Crc32("start");
constexpr u32 kMsgStop = Cinder::Crc32("stop");
constexpr int kBreathMarker = 0x41;
constexpr u32 kLeftFootDown = 0x01000000, kRightFootDown = 0x00800000;
constexpr int kFootstepSoundProperty = 0x59EDCED5, kFootprintDecalProperty = 0x03C7C271,
              kFootprintEffectProperty = int(0x8D5D1009u);
constexpr int kDamageZoneHitMove = 38;

// The attack types that become the cause of a death.
constexpr u32 kDeathTypes[] = {
    Cinder::Crc32("attack_aoe"),           Cinder::Crc32("attack_magic"),
    Cinder::Crc32("attack_player_laser"),  Cinder::Crc32("attack_damagezone"),
    Cinder::Crc32("attack_knockback"),     Cinder::Crc32("attack_laser"),
    Cinder::Crc32("attack_bottomlesspit"), Cinder::Crc32("attack_melee"),
    Cinder::Crc32("attack_charge"),        Cinder::Crc32("attack_range"),
};

// Zero counts as a death type too, so a death without a recorded damage type sets the cause to 0
// instead of leaving an older one standing.
bool IsDeathType(s32 type) {
    if (type == 0) return true;
    for (u32 k : kDeathTypes)
        if (u32(type) == k) return true;
    return false;
}

float Length(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Matrices here hold the position in row 3 and the forward axis in row 2.
V_t Translation(const Mtx_t& m) {
    V_t v;
    v.x = m.m[3][0], v.y = m.m[3][1], v.z = m.m[3][2];
    return v;
}

// The level of detail by the squared distance to the camera.
int LodOfDistance(float d2, bool deadAndDone) {
    // The limits are the squares of 17, 30 and 45, which saves a square root: at distance 20 the
    // value is 400, so level 1. A body that is dead and done stops at level 2, because the bone
    // lookups in this code refuse level 3.
    if (d2 < 289.0f) return 0;
    if (d2 < 900.0f) return 1;
    if (d2 < 2025.0f) return 2;
    return deadAndDone ? 2 : 3;
}

} // namespace

// mbCreated alone is not enough: a person destroyed and created again within one call is created
// once more, but under another life number.
bool PersonSim::IsSameLife(u32 life) const {
    return mbCreated && mnLife == life;
}

void PersonSim::Update(float dt) {
    // Taken before anything that can call out, so every later check compares with the life this
    // update began in.
    const u32 life = mnLife;
    mfFrameTime = dt;
    // A person without a motion model (a descriptor whose movement mode is not "NORMAL") is updated
    // all the same; it stays where it is placed.
    if (mpLocoMotion) {
        mpLocoMotion->CheckSupport(dt);
        mpLocoMotion->UpdateMotion(dt);
    }

    // A replaced Character outlives its replacement by one update: the first pass only marks it,
    // the second deletes it. The member is emptied before the delete, so nothing run by the
    // destructor can reach the dying object through the person.
    if (mpOldCharacter) {
        if (mnOldCharacterFrames == 0) {
            mnOldCharacterFrames = 1;
        } else {
            Character* old = mpOldCharacter;
            mpOldCharacter = nullptr;
            mnOldCharacterFrames = 0;
            delete old;
        }
    }

    // The bone index must be checked against the skeleton of the current level, as each level has
    // its own bone array. When a test fails, the person's own matrix stands in.
    if (mnPelvisBone >= 0 && mpCharacter && mpCharacter->mnLod < 3 &&
        mpCharacter->GetBoneMtx(mpCharacter->mnLod) &&
        mnPelvisBone < BoneArray_NumBones(mpCharacter->GetBones(mpCharacter->mnLod)))
        mPelvisMtx = mpCharacter->GetBoneMtx(mpCharacter->mnLod)[mnPelvisBone];
    else
        mPelvisMtx = mMtx;
    mvCenterPos = mvPos;

    // The timer runs on below zero while a script holds the freeze, so once PSF_SCRIPT_FROZEN is
    // gone the next update thaws the person at once.
    if (TstFlag(PSF_FROZEN)) {
        mfFreezeTime -= dt;
        if (mfFreezeTime <= 0 && !TstFlag(PSF_SCRIPT_FROZEN)) {
            ClrFlag(PSF_FROZEN);
            if (mpCharacter) mpCharacter->mbFreezePose = 0;
            if (mpAttributeEffect) {
                DropAttributeEffect();
                if (!IsSameLife(life)) return;
            }
        }
        // The Character's normal frame lies beyond the return below, so a model that finishes
        // loading during a freeze is set up here and given one update at zero speed. The
        // containers are then placed on it.
        if (TstFlag(PSF_SETUP_PENDING) && mpCharacter && mpCharacter->IsLoaded()) {
            ClrFlag(PSF_SETUP_PENDING);
            mpCharacter->SetUp();
            if (mpLightState) mpLightState->Update(&mRenderMtx, dt);
            mpCharacter->Update(&mRenderMtx, dt, 0, 0);
            if (!IsSameLife(life)) return;
            UpdateContainers(&mRenderMtx);
            if (!IsSameLife(life)) return;
        }
        // A living person stops here even in the update that thaws it, and normal updating resumes
        // with the next one. With no health left it goes on, so that the death steps below still
        // run for a frozen person.
        if (mfHealth > 0) return;
    }

    // Set again at the very end when the shadow is lit. Any return after this line leaves it at 0,
    // while a frozen living person has already returned and keeps its last value.
    mbShadowLit = 0;
    // The request is cleared first, so it is tried once only. If LeaveState answers false, the
    // rest of the update is skipped.
    if (TstFlag(PSF_STUN_REQUESTED)) {
        ClrFlag(PSF_STUN_REQUESTED);
        if (!LeaveState()) return;
        EnterState(PS_STUNNED);
        if (!IsSameLife(life)) return;
    }

    mfBlockRecoveryTime += dt;
    if (mfBlockRecoveryTime > mpDesc->recoverytime) mfBlockRecoveryTime = mpDesc->recoverytime;

    // The flag lives only as long as the timer: setting it without a positive time loses it at the
    // next update.
    mfHitInvulnerableTime -= mfFrameTime;
    if (mfHitInvulnerableTime <= 0) {
        mfHitInvulnerableTime = 0;
        ClrFlag(PSF_HIT_INVULNERABLE);
    }

    // Energy comes back only while no encounter is active, unless the override flag or the lowest
    // cheat bit is set.
    if (AiEncounterZoneComponent::mnNumActiveEncounters == 0 || TstFlag(PSF_ENERGY_REGEN_OVERRIDE) ||
        (mnCheatFlags & 1)) {
        float e = mfEnergy + mfEnergyRegenRate * dt;
        if (e > mfMaxEnergy) e = mfMaxEnergy;
        if (e < 0) e = 0;
        // The callback hears only real changes. With energy 98, rate 10, a maximum of 100 and dt
        // 0.5, the sum 103 is cut to 100 and reported; the next update finds 100 again and stays
        // silent.
        const bool changed = e != mfEnergy;
        mfEnergy = e;
        if (changed && mpEnergyChangedCB) {
            const int slot = VM::GetSafeStackIndex();
            VM::GetStack(slot)->SetNumber(e);
            DScriptMgr::DelayedCall(mpEnergyChangedCB, 1, slot);
        }
    }

    StabilityRegen();
    if (!IsSameLife(life)) return;

    if (mfDamageZoneDamage != 0 && mfHealth > 0) {
        mfDamageZoneTimer -= dt;
        if (mfDamageZoneTimer < 0) {
            // Adding the period instead of resetting the timer keeps the overshoot: 0.01 left and
            // dt 0.03 give -0.02, and with a period of 0.5 the next hit is 0.48 away. One update
            // deals at most one hit.
            mfDamageZoneTimer += mfDamageZonePeriod;
            // Damage applies the damage factor.
            Damage(mfDamageZoneDamage, int(Cinder::Crc32("attack_damagezone").Value()), kShakeStrength,
                   kShakeTime);
            if (!IsSameLife(life)) return;
            if (mpPlayerInput) mpPlayerInput->Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
            const int anim = mpCharacter ? mpCharacter->GetAnimFromTable(kDamageZoneHitMove, 0) : 0;
            DoHit(anim, 0, 0, nullptr, 0, 0, 0, 1, 0);
            if (!IsSameLife(life)) return;
        }
    }

    // Repeats in each update until the state becomes PS_DEAD. The cause of death is replaced only
    // when no protecting flag is set and the last damage type is a listed one; otherwise the
    // earlier cause stays.
    if (mfHealth <= 0 && mnState != PS_DEAD) {
        SetHealth(0, kShakeStrength, kShakeTime);
        if (!IsSameLife(life)) return;
        if (!TstFlag(PSF_DAMAGE_IMMUNE | PSF_HIT_INVULNERABLE | PSF_NO_DIE | PSF_INVULNERABLE) &&
            IsDeathType(mnLastDamageType))
            mnDeathType = mnLastDamageType;
    }

    UpdateBreath(dt);
    if (!IsSameLife(life)) return;

    if (TstFlag(PSF_FORCED_GROUND)) {
        mfForcedGroundTime += dt;
        if (mfForcedGroundTime > 3.0f) {
            ClrFlag(PSF_FORCED_GROUND);
            mfForcedGroundTime = 0;
        }
    }

    if (TstFlag(PSF_REGENERATING) && mnState != PS_DEAD) {
        UpdateRegeneration(dt);
        if (!IsSameLife(life)) return;
    }

    // Main state: only a request made while the State function runs survives.
    mnRequestedState = -1;
    // An entry may have no function for state, enter or exit, so each is tested before the call.
    if (mnState >= 0 && mnState < PS_NUM_STATES)
        if (StateFn state = maFuncTable[mnState].state) (this->*state)();
    if (!IsSameLife(life)) return;
    if (mnRequestedState >= 0 && mnRequestedState < PS_NUM_STATES && mnRequestedState != mnState &&
        mnState >= 0) {
        // The exit function still sees the old mnState, and the enter function sees the new one
        // with the old in mnPrevState. A request for the state already running is ignored, so it
        // cannot restart a state.
        if (StateFn exit = maFuncTable[mnState].exit) (this->*exit)();
        if (!IsSameLife(life)) return;
        mnPrevState = mnState;
        mnState = mnRequestedState;
        if (StateFn enter = maFuncTable[mnState].enter) (this->*enter)();
        if (!IsSameLife(life)) return;
    }

    // Must come before CalcNewPosition, since it may set the velocity that the motion model moves
    // by.
    if (TstFlag(PSF_ATTACHED) && mpAttachMtx) UpdateAttached(dt);

    CheckForDeath();
    if (!IsSameLife(life)) return;

    // The push is added afresh in each update and so has to precede CalcNewPosition. In the air,
    // jump and glide states nothing is added, but the time still runs out.
    if (mbPushedByAI) {
        if (mpLocoMotion && mnState != PS_AIR && mnState != PS_JUMP && mnState != PS_GLIDE)
            mpLocoMotion->IncrVelocity(&mvPushedByAIVel);
        mfPushedByAITime -= dt;
        if (mfPushedByAITime <= 0) {
            mbPushedByAI = 0;
            mvPushedByAIVel = V_t{};
            mfPushedByAITime = 0;
        }
    }

    if (mpLocoMotion) mpLocoMotion->CalcNewPosition(dt);

    // The zone body is not placed directly but given the velocity that brings it to the point
    // within one step. The step is never below 1/60, so a tiny or zero dt neither divides by zero
    // nor flings the body: dt 0.005 is treated as 1/60.
    if (mpZoneBody && !TstFlag(PSF_EVENTS_OFF)) {
        V_t p = mvPos;
        p.y += 0.4f;
        if (mpCharacter && mpCharacter->GetRagDoll()) mpCharacter->GetRagDoll()->GetPos(&p);
        const float step = dt > 1.0f / 60 ? dt : 1.0f / 60;
        hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(p.x, p.y, p.z), hkQuaternion(), 1.0f / step,
                                              mpZoneBody);
    }

    const bool pelvisRays =
        mnState == PS_USERANIM && mnPelvisBone >= 0 && mpCharacter && mpCharacter->mnLod < 3;
    // With PSF_NO_RAYCAST set, mfGroundY keeps whatever it held. Otherwise either the rays run or
    // the person's own height serves as the ground.
    if (!TstFlag(PSF_NO_RAYCAST)) {
        if ((TstFlag(PSF_FORCE_RAYCAST) && TstFlag(PSF_RAYCAST)) || pelvisRays)
            DoRayCast(mpLocoMotion && mpLocoMotion->GetMotionType() == 0 ? 1 : 0);
        else
            mfGroundY = mvPos.y;
        if (!IsSameLife(life)) return;
    }

    // Has to follow the position step and precede the code below that reads mMtx and mRenderMtx.
    CalcPlayerMtx();

    // The position is kept current even for a listener without a handle; only the bounds update
    // needs one.
    for (TriggerListener* l : {mpDamageListener, mpPoiListener}) {
        if (!l) continue;
        l->mPos = mvPos;
        if (l->mpHandle) l->UpdateAABB();
    }

    if (mpDesc->numBoneManip != 0) UpdateManipulatedBones(dt);

    if (mpCharacter) {
        // Without an active camera the distance stays 0, which selects the most detailed level.
        float d2 = 0;
        if (CamGame* cam = CameraManager::GetActiveCamera()) {
            const V_t& eye = cam->cam.eye;
            const float dx = mMtx.m[3][0] - eye.x, dy = mMtx.m[3][1] - eye.y, dz = mMtx.m[3][2] - eye.z;
            d2 = dx * dx + dy * dy + dz * dz;
        }
        const bool deadAndDone =
            mnState == PS_DEAD && (mnDeadPhase == 2 || mnDeadPhase == 10 || mnDeadPhase == 11);
        mpCharacter->SetLod(LodOfDistance(d2, deadAndDone));
    }

    // The Character gets the speed relative to the ground, so a person carried at 3 by a platform
    // moving at 3 is animated as standing still. On a ledge the ledge movement replaces it.
    V_t v = mvVelocity;
    v.x -= mvGroundVelocity.x, v.y -= mvGroundVelocity.y, v.z -= mvGroundVelocity.z;
    if (mnState == PS_LEDGE) v = mvLedgeMove;
    if (mpCharacter) {
        mpCharacter->Update(&mRenderMtx, dt, Length(v), TstFlag(PSF_CULLED) ? 1 : 0);
        if (!IsSameLife(life)) return;
    }

    UpdateFootsteps();
    if (!IsSameLife(life)) return;

    if (mfScale == 1.0f)
        UpdateContainers(&mRenderMtx);
    else
        UpdateAndScaleContainers(&mRenderMtx, mfScale);
    if (!IsSameLife(life)) return;

    // While the sub-state waits for its animation nothing here runs, so the hit timer stands still
    // as well.
    if (mbSubStateWaitAnim == 0) {
        switch (mnSubState) {
        case PSS_HIT:
            mfSubStateTime -= dt;
            if (mfSubStateTime <= 0) {
                if (Cinder::Sound::SoundEmitter::IsPlaying(&mpHitSound))
                    Cinder::Sound::SoundEmitter::Stop(&mpHitSound, 0);
                // The handle is emptied even if the sound had already ended, because an emitter
                // starts only into an empty handle.
                mpHitSound = nullptr;
                mnSubState = PSS_NONE;
            }
            break;
        case PSS_ATTACK:
            StateAttack();
            break;
        case PSS_BLOCK:
            StateBlock();
            break;
        default:
            break;
        }
        if (!IsSameLife(life)) return;
    }

    if (mpLightState) {
        V_t p = mvCenterPos;
        if (mpCharacter && mpCharacter->GetRagDoll()) mpCharacter->GetRagDoll()->GetPos(&p);
        mpLightState->Update(&p, dt);
    }

    // Eased toward the side amount (or 0) at 5 per second; a frame of a fifth of a second or more
    // arrives there instead of passing it.
    const float ease = std::min(5.0f * dt, 1.0f);
    // With dt 0.1 the factor is 0.5, so a side amount of 0.8 is approached from 0 as 0.4, then
    // 0.6. Without the flag the value decays to 0 by the same factor.
    if (TstFlag(PSF_SMOOTH_MOTION))
        mfSmoothSideAmount += ease * (mfSideAmount - mfSmoothSideAmount);
    else
        mfSmoothSideAmount -= ease * mfSmoothSideAmount;

    if (Cinder::Sound::SoundEmitter::IsPlaying(&mpAmbientSound)) {
        Cinder::Sound::SoundInfo* info =
            Cinder::Sound::SoundMgr_Get()->GetSoundInfo(Cinder::Crc32::FromKey(u32(mnAmbientSound)));
        // Clearing the sound number as well is what keeps the block below from starting the same
        // unready sound again.
        if (!info || info->MakeReady() <= 0) {
            Cinder::Sound::SoundEmitter::Stop(&mpAmbientSound, 0);
            mpAmbientSound = nullptr;
            mnAmbientSound = 0;
        }
    }
    // As long as a number is set, a sound that ends is started again, so the number alone decides
    // whether the ambience goes on.
    if (mnAmbientSound != 0 && !Cinder::Sound::SoundEmitter::IsPlaying(&mpAmbientSound)) {
        mpAmbientSound = nullptr; // the emitter starts only into an empty handle
        Cinder::Sound::SoundEmitter::Start(mnAmbientSound, nullptr, nullptr, &mpAmbientSound);
    }

    // The light stands 10 units above the centre. During PS_SPAWN the shadow map is still updated,
    // but switched off, and mbShadowLit stays 0.
    if (mnShadowType == 2 && mbShadowEnabled && mpShadowMap) {
        V_t light = mvCenterPos;
        light.y += 10.0f;
        const int on = mnState == PS_SPAWN ? 0 : 1;
        ShadowMap_SetLight(mpShadowMap, &light, &mvCenterPos, mpDesc->lightRadius, on, 0, 0, 1);
        mbShadowLit = s8(on);
    }
}

// Keeps the breath container on its marker and either restarts it periodically or, without a
// particle number, gives it up once its first component is dead.
void PersonSim::UpdateBreath(float dt) {
    if (!mpBreathContainer) return;
    if (TstFlag(PSF_DONT_RENDER)) {
        // The running mark makes sure that a hidden person sends the stop message once, not in
        // each update.
        if (mbBreathRunning) {
            mbBreathRunning = 0;
            mpBreathContainer->SendMsg(int(kMsgStop), 0);
        }
        return;
    }
    const Mtx_t* marker = GetMarkerMtx(kBreathMarker);
    if (!marker) return;
    Mtx_t m;
    // The marker is relative to the model, so the render matrix is applied after it.
    PSMTX44Concat(marker, &mRenderMtx, &m);
    mpBreathContainer->SetLocalMtx(&m);
    mpBreathContainer->EnableMovable();
    if (mnBreathParticles != 0) {
        mfBreathTime += dt;
        // The time also builds up outside PS_IDLE: after 5 seconds of walking the breath starts in
        // the first idle update, and then again every 2 seconds while idle.
        if (mfBreathTime >= 2.0f && mnState == PS_IDLE) {
            mfBreathTime = 0;
            mbBreathRunning = 1;
            mpBreathContainer->SendMsg(int(kMsgStart), 0);
        }
    } else if (mpBreathContainer->GetNumComponents() == 0 || mpBreathContainer->GetComponent(0)->IsDead()) {
        // The member is emptied before Release, so nothing run by the release finds the container
        // still on the person.
        ComponentContainer* going = mpBreathContainer;
        mpBreathContainer = nullptr;
        mfBreathTime = 0;
        going->Release();
    }
}

// With physics active the person is steered toward the attachment by velocity; otherwise it is put
// straight onto it, and the velocity is only worked out from the attachment's own movement.
void PersonSim::UpdateAttached(float dt) {
    const Mtx_t& a = *mpAttachMtx;
    const V_t at = Translation(a);
    if (!TstFlag(PSF_PHYSICS_ACTIVE)) {
        if (mpLocoMotion) mpLocoMotion->ClearVelocity();
        mvPos = at;
        mMtx = a;
    }
    // Forward (1, 0, 0) gives 0 and forward (0, 0, 1) gives half of pi. A result of minus pi is
    // turned into plus pi, so one direction never has two angles.
    float yaw = std::atan2(a.m[2][2], a.m[2][0]); // the angle whose forward row is the matrix's
    if (yaw <= -float(M_PI)) yaw += 2.0f * float(M_PI);
    mfAttachAngle = yaw;
    if (TstFlag(PSF_ATTACH_ROTATE)) mfAngle = yaw;
    if (!TstFlag(PSF_ATTACH_MOVE)) return;
    if (TstFlag(PSF_PHYSICS_ACTIVE)) {
        // Aims to close 95 percent of the gap in one frame: a gap of 1 with a frame time of 0.5
        // gives a velocity of 1.9. The rest is taken up by the following frames.
        mvVelocity.x = (at.x - mvPos.x) * 0.95f, mvVelocity.y = (at.y - mvPos.y) * 0.95f,
        mvVelocity.z = (at.z - mvPos.z) * 0.95f;
        if (mfFrameTime > 0)
            mvVelocity.x /= mfFrameTime, mvVelocity.y /= mfFrameTime, mvVelocity.z /= mfFrameTime;
        if (mpLocoMotion) mpLocoMotion->SetVelocity(&mvVelocity);
    } else {
        mvVelocity.x = at.x - mvPrevAttachedPos.x, mvVelocity.y = at.y - mvPrevAttachedPos.y,
        mvVelocity.z = at.z - mvPrevAttachedPos.z;
        // The previous position moves on only when time has passed, so movement seen in a
        // zero-length frame still counts in the next one.
        if (dt > 0) {
            mvPrevAttachedPos = at;
            mvVelocity.x /= dt, mvVelocity.y /= dt, mvVelocity.z /= dt;
            SetMoveDirection(&mvVelocity);
        }
    }
}

// Acts on the foot notes of the main animation: plays the material's sound, then puts a decal and
// an effect where the foot meets the ground plane.
void PersonSim::UpdateFootsteps() {
    if (!mpGroundSurface || !mpCharacter) return;
    const u32 notes = u32(mpCharacter->GetNotesMainAnim());
    if (!(notes & (kLeftFootDown | kRightFootDown))) return;
    const int material = int(mpGroundSurface->Params()->materialname);
    if (mpDesc->footstepsounds && mpMaterialProperties) {
        if (const u32 s = mpMaterialProperties->GetMaterialAttribute(material, kFootstepSoundProperty, 1.0f))
            Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(s), &mvPos);
    }
    // The sound above needs no skeleton, so it plays even for a person without foot bones; only
    // the prints stop here.
    if (mnLeftFootBone < 0 || mnRightFootBone < 0 || !mpMaterialProperties) return;
    // If both feet come down in one update, the left one gets the print.
    const int bone = (notes & kLeftFootDown) ? mnLeftFootBone : mnRightFootBone;
    const u32 decal = mpMaterialProperties->GetMaterialAttribute(material, kFootprintDecalProperty, 1.0f);
    const u32 effect = mpMaterialProperties->GetMaterialAttribute(material, kFootprintEffectProperty, 1.0f);
    if (!decal && !effect) return;
    const Mtx_t* bones = mpCharacter->GetBoneMtx(mpCharacter->mnLod);
    const BoneArray* skel = mpCharacter->GetBones(mpCharacter->mnLod);
    if (!bones || !skel || bone >= BoneArray_NumBones(skel)) return;
    // The same test as pelvisRays in Update, so a user animation that moves the body away from
    // mvPos uses the ground height under the pelvis.
    const bool pelvis = mnState == PS_USERANIM && mnPelvisBone >= 0 && mpCharacter->mnLod < 3;
    V_t g = Translation(mMtx);
    g.y = pelvis ? mfPelvisGroundY : mfGroundY;
    V_t b = Translation(bones[bone]), p;
    // Bone positions are relative to the person, and mMtx takes them into the world.
    Mtx_MulV(&mMtx, &b, &p);
    V_t fwd; // the forward row: row 2 (row 0 is the right axis)
    fwd.x = mMtx.m[2][0], fwd.y = mMtx.m[2][1], fwd.z = mMtx.m[2][2];
    p.x += 0.05f * fwd.x, p.y += 0.05f * fwd.y, p.z += 0.05f * fwd.z;
    const V_t& n = mvGroundNormal;
    // Signed distance from the ground plane along its normal; taking it off drops the point onto
    // the plane. With normal (0, 1, 0), ground at 2 and the foot at 2.3, the distance is 0.3 and
    // the print lies at 2. The normal must have length 1.
    const float d = (p.x - g.x) * n.x + (p.y - g.y) * n.y + (p.z - g.z) * n.z;
    p.x -= d * n.x, p.y -= d * n.y, p.z -= d * n.z;
    if (decal) DecalMgr::AddDecal(&p, &mvGroundNormal, &fwd, 0.35f, decal, 0, 0, 0, 0);
    if (effect) {
        Mtx_t m;
        PSMTX44Identity(&m);
        // Only the position is set, so the effect is not turned with the person or the slope.
        m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z;
        if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, int(effect), 1, 0, 0, nullptr))
            c->Release();
    }
}

// Runs one step per update: 100 waits out the delay, 101 lets one update pass, 102 heals, 103
// holds until the minimum time is over, and 104 ends it by clearing the flag that makes Update
// call this.
void PersonSim::UpdateRegeneration(float dt) {
    using Cinder::Sound::SoundEmitter;
    switch (mnRegenStep) {
    case 100:
        mfRegenDelay -= dt;
        if (mfRegenDelay <= 0) {
            mfRegenTime = 0;
            mnRegenStep = 101;
            if (mpDesc->regensfx) SoundEmitter::Start(int(mpDesc->regensfx), nullptr, nullptr, &mpRegenSound);
        }
        break;
    case 101:
        mnRegenStep = 102;
        break;
    case 102:
        if (mfHealth < 0) {
            mnRegenStep = 104;
        } else if (mfHealth >= mfMaxHealth) {
            // mfRegenTime counts from the start of healing, so step 103 adds only what is missing:
            // 1 second of healing under a minimum of 1.5 leaves half a second.
            mnRegenStep = 103;
            if (SoundEmitter::IsPlaying(&mpRegenSound)) SoundEmitter::Stop(&mpRegenSound, 0);
            mpRegenSound = nullptr;
        } else {
            mfRegenTime += dt;
            // Health 95 with rate 20 and dt 0.5 would reach 105 and is cut to a maximum of 100.
            // The next update then finds it full and goes to step 103.
            float h = mfHealth + mpDesc->healthregenrate * dt;
            if (h > mfMaxHealth) h = mfMaxHealth;
            const u32 life = mnLife;
            SetHealth(h, kShakeStrength, kShakeTime);
            if (!IsSameLife(life)) return;
            // Starts the sound again whenever it has run out, so it lasts as long as the healing.
            if (!SoundEmitter::IsPlaying(&mpRegenSound) && mpDesc->regensfx)
                SoundEmitter::Start(int(mpDesc->regensfx), nullptr, nullptr, &mpRegenSound);
        }
        break;
    case 103:
        mfRegenTime += dt;
        if (mfRegenTime >= mpDesc->minregentime) mnRegenStep = 104;
        break;
    case 104:
        ClrFlag(PSF_REGENERATING);
        break;
    default:
        break;
    }
}

// The user pointer must be the PersonSim itself, since it is cast back without a check of its
// type.
void PersonSim::NoteTrackCB(KeyNote* note, void* user) {
    auto* p = static_cast<PersonSim*>(user);
    if (!p || !note) return;
    const u32 life = p->mnLife;
    if (note->sound) Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(note->sound), &p->mvPos);
    if (note->message && p->mpPersonContainer) {
        p->mpPersonContainer->SendMsg(int(note->message), 0);
        // The message may end the person, so the sound is played before it and the rumble follows
        // only for the same life.
        if (!p->IsSameLife(life)) return;
    }
    // Both values must be above zero, and only a person with player input can rumble.
    if (note->rumbleA > 0 && note->rumbleB > 0 && p->mpPlayerInput)
        p->mpPlayerInput->Rumble(note->rumbleA, note->rumbleB);
}
