// The player's frame: control, input binding, look mode, the trigger scan for interactions, push boxes,
// struggles, grapple targets, points of interest, rumble and shake, the current state, the enemies
// notice, listener positions, the wall-jump request and the imposed move.
//
// Condition scripts, interactions, messages and the state's update may delete the player (or the
// trigger and container being read): the frame holds an AliveGuard and stops when the player went,
// holds each container while its components are asked, and re-reads the trigger list by index.
#include <cmath>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "sound/ai_vo_manager.h"
#include "character/grapple_target_component.h"
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "character/push_box_component.h"
#include "character/struggle_component.h"
#include "core/components/component_container.h"
#include "core/script/vm.h"
#include "core/cutscene_query.h"
#include "player/animation_control_component.h"
#include "objects/camera_poi_component.h"
#include "objects/camera_shake_component.h"
#include "character/interact_component.h"
#include "objects/rumble_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "player/ballnchain_camera.h"
#include "player/base_camera.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "ui/overlay.h"

namespace {

Player::EnemiesClearTest spfnEnemiesClear = nullptr;

constexpr u32 kTrigInteract = 0x80;
constexpr u32 kTrigHotspot = 0x200;
constexpr u32 kTrigRumble = 0x40;
constexpr u32 kTrigCameraShake = 0x2000;
constexpr u32 kTrigCameraPOI = 0x20000;
constexpr u32 kModeHold = Cinder::Crc32("hold").Value();
constexpr u32 kTypeCarryObject = Cinder::Crc32("carryobject").Value();
constexpr u32 kTypeAnimationControl = AnimationControlComponent::kTypeId;
constexpr u32 kBallNChainClass = Cinder::Crc32("ballnchaincamera").Value();

bool CutsceneWithoutControl() {
    return Cutscene_IsPlaying() && !Cutscene_IsPlayerControl();
}

float Dist2(const V_t* a, const V_t* b) {
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// Calls a condition function with no argument or with one table; nonzero allows. A function that is
// not there (or not a function) refuses, as the script manager reports it.
u32 CallCondition(u32 key, VM::VMObject* table) {
    const int safe = VM::GetSafeStackIndex();
    int nargs = 0;
    if (table) {
        VM::GetStack(safe)->SetObject(VM::TYPE_TABLE, table);
        nargs = 1;
    }
    VM::Call(key, safe, nargs, safe);
    const VM::VarType* r = VM::GetStack(safe);
    return r->type == VM::TYPE_NIL ? 0u : r->value;
}

BallNChainCamera* FollowCamera() {
    BaseCamera* c = PlayerMgr::GetCamera(4);
    return c && c->GetClassKey() == kBallNChainClass ? static_cast<BallNChainCamera*>(c) : nullptr;
}

} // namespace

void Player::SetEnemiesClearTest(EnemiesClearTest test) {
    spfnEnemiesClear = test;
}

void Player::MoveAimCurve(const PlayerDesc* to) {
    if (!mpDesc || !mpPlayerInput || !PlayerInputMgr::mpInstance) return;
    for (PlayerInput& pi : PlayerInputMgr::mpInstance->maPlayerInput) {
        if (&pi != mpPlayerInput || pi.mpCurve != &mpDesc->aimcurve[0].input) continue;
        pi.mpCurve = to ? &to->aimcurve[0].input : nullptr;
        if (!to) pi.mnCurvePoints = 0;
    }
}

void Player::Update(Input* input, float dt) {
    AliveGuard alive(this);
    PersonSim* p = mpPersonSim;
    if (!p || !mpDesc) return;

    // 1. Control.
    const bool cutsceneNoControl = CutsceneWithoutControl();
    if (cutsceneNoControl || (mnFlags & (PF_MOVEMENT_LOCKED | PF_CAMERA_STEERED)))
        mnFlags |= PF_NO_CONTROL;
    else
        mnFlags &= ~u32(PF_NO_CONTROL);

    // 2. Input.
    PlayerInput* in = PlayerInputMgr::GetPlayerInput(input);
    if (in != mpPlayerInput) {
        MoveAimCurve(nullptr);
        mpPlayerInput = in;
        if (in) {
            in->mnCurvePoints = mpDesc->numAimCurve;
            in->mpCurve = &mpDesc->aimcurve[0].input;
        }
        p->mpPlayerInput = in;
    }
    if (in) in->Withhold();

    // 3, 4. Look mode and the steered camera.
    if (!mpPlayerInput || !mpPlayerInput->mvMinusHeld2) mbLookArmed = 1;
    if (mpPlayerInput && mpPlayerInput->mvMinusLong && mbLookArmed && !mpCameraPOI) {
        mnFlags |= PF_LOOK_MODE;
        p->mbSteeringFrozen = 1;
    } else {
        mnFlags &= ~u32(PF_LOOK_MODE);
        p->mbSteeringFrozen = 0;
    }
    if (mnFlags & (PF_MOVEMENT_LOCKED | PF_LOOK_MODE))
        mnFlags |= PF_CAMERA_STEERED;
    else
        mnFlags &= ~u32(PF_CAMERA_STEERED);

    // A hero with no ground anywhere below it has left the world: after a second of that fall it dies
    // as in a bottomless pit, and the mission takes the death as any other (restart at the checkpoint).
    if (p->mnState != PS_DEAD && !p->IsInWorld_RayCast()) {
        mfOutOfWorldTime += dt;
        if (mfOutOfWorldTime >= kOutOfWorldTime) p->Kill(PersonHitKeys::kAttackBottomlessPit);
    } else {
        mfOutOfWorldTime = 0;
    }

    // 5. Death.
    if (p->mnState == PS_DEAD && mnState != STATE_DEAD) {
        SwitchToState(STATE_DEAD);
        if (alive.Gone()) return;
    }

    // 6, 7. Frame time, quadrant and the references of the last frame.
    mfDeltaTime = dt;
    p->mnStickQuadrant = mpPlayerInput ? mpPlayerInput->mnQuadrant : 0;
    if (mnState != STATE_ANIMATION_CONTROL) mpAnimationControl = nullptr;
    if (mnState != STATE_PUSHBOX && mnState != STATE_WAIT) mpPushBox = nullptr;
    mpInteract = nullptr;
    mpHotspot = nullptr;
    mpCameraPOI = nullptr;
    mfCameraPOIDist2 = 999999.0f;
    if (!p->IsStruggling()) mpStruggle = nullptr;
    mnNumActivatedText = 0;
    mnFlags &= ~u32(PF_INTERACTION_OFFERED | PF_POI_IN_REACH);

    // 8 - 10. Triggers, point of interest, then the prompt the scan found (listed after the point of
    // interest's text).
    const int pendingText = ScanTriggers(alive);
    if (alive.Gone()) return;
    UpdatePointOfInterest();
    if (alive.Gone()) return;
    AddActivatedText(pendingText);
    UpdateLevelObjects(alive);
    if (alive.Gone() || !mpPersonSim) return;

    // 11, 12. Voice and health, control of the person.
    p = mpPersonSim;
    p->SetDontPlayVO(cutsceneNoControl ? 0 : AiVoManager::IsVoPlaying(&p->mvPos));
    mfMaxHealth = p->mfMaxHealth;
    if (NoControl())
        p->SetFlag(PSF_NO_PLAYER_CONTROL);
    else
        p->ClrFlag(PSF_NO_PLAYER_CONTROL);

    // 13. The state, or standing still in a cutscene.
    if (cutsceneNoControl) {
        const V_t zero{};
        p->SetMoveDirection(&zero);
        p->SetFlag(PSF_INPUT_BLOCKED);
        mfAngle = p->mfAngle;
    } else {
        if (Overlay::IsInputBlocked())
            p->SetFlag(PSF_INPUT_BLOCKED);
        else
            p->ClrFlag(PSF_INPUT_BLOCKED);
        const u8 s = mnState;
        if (s < mnNumStates && maStates[s].UpdateState) maStates[s].UpdateState(maStates[s].user, input, dt);
        if (alive.Gone()) return;
    }
    if (mnState != STATE_DEAD && mpInteract && mpInteract->ActivatesOnContact()) {
        mpInteract->Activate(int(Cinder::Crc32("normal").Value()), nullptr);
        if (alive.Gone()) return;
    }
    p = mpPersonSim;
    if (!p) return;

    // 14. Enemies near.
    ComponentContainer* own = p->mpPersonContainer;
    const bool clear = !spfnEnemiesClear || spfnEnemiesClear(&p->mvPos, 10.0f, 0x40000000u);
    if (own && !clear && mnEnemiesNear == 0) {
        mnEnemiesNear = 1;
        own->SendMsg(int(Cinder::Crc32("on_enemies").Value()), 1);
    } else if (own && clear && mnEnemiesNear == 1) {
        mnEnemiesNear = 0;
        own->SendMsg(int(Cinder::Crc32("off_enemies").Value()), 1);
    }
    if (alive.Gone() || !mpPersonSim) return;
    p = mpPersonSim;

    // 15. Listeners follow the person.
    const V_t at{{p->mvPos.x, p->mvPos.y + 1.0f, p->mvPos.z}};
    for (TriggerListener* l : {mpTriggerListener, mpTargetListener}) {
        if (!l) continue;
        l->mPos = at;
        if (l->mpHandle) l->UpdateAABB();
    }

    // 16. Wall jump.
    if ((mnAbilities & AB_WALLJUMP) && p->IsWallJumping() && mpPlayerInput && mpPlayerInput->mvJump)
        p->SetDoWallJump(1);

    // 17. Velocity and the imposed move.
    mvLastVelocity = p->mvVelocity;
    if (mnFlags & PF_FORCED_MOVE) {
        p->SetMoveDirection(&mvForcedMove);
        p->mbForcedDirection = 1;
        mvForcedMove = V_t{};
    }
    mnFlags &= ~u32(PF_FORCED_MOVE);
    TracePose();
}

// The verbose log's account of the hero's pose: where its hips and head are, each time the hips
// rise or drop by a fifth of a metre against its feet (standing up, crouching, sitting down; not the
// bob of a stride).
void Player::TracePose() {
    if (!OSHost_Verbose()) return; // nothing to tell: no bone work on a quiet run
    static const int kPelvis = SkelBone_StringToType("pelvis"), kHead = SkelBone_StringToType("head");
    const PersonSim* p = mpPersonSim;
    const Character* c = p ? p->mpCharacter : nullptr;
    const Mtx_t* hipsBone = c ? c->GetBoneByType(kPelvis) : nullptr;
    const Mtx_t* headBone = c ? c->GetBoneByType(kHead) : nullptr;
    if (!hipsBone || !headBone) return;
    const V_t zero{};
    V_t hips, head;
    Mtx_MulV(hipsBone, &zero, &hips);
    Mtx_MulV(headBone, &zero, &head);
    Mtx_MulV(&p->mRenderMtx, &hips, &hips);
    Mtx_MulV(&p->mRenderMtx, &head, &head);
    const float rise = hips.y - p->mvPos.y;
    if (std::fabs(rise - mfTracedHipsRise) >= 0.2f) {
        mfTracedHipsRise = rise;
        OSHost_Trace("hero: hips at %.2f %.2f %.2f, head at %.2f %.2f %.2f, feet at %.2f\n", double(hips.x),
                     double(hips.y), double(hips.z), double(head.x), double(head.y), double(head.z),
                     double(p->mvPos.y));
    }
    // And where its two hands are together, in its own frame: reaching out ahead (holding something)
    // or up, not the swing of a stride, in which one goes forward as the other goes back.
    static const int kLeft = SkelBone_StringToType("l hand"), kRight = SkelBone_StringToType("r hand");
    const Mtx_t* l = c->GetBoneByType(kLeft);
    const Mtx_t* r = c->GetBoneByType(kRight);
    if (!l || !r) return;
    const float ahead = (l->m[3][2] + r->m[3][2]) / 2, up = (l->m[3][1] + r->m[3][1]) / 2;
    if (std::fabs(ahead - mfTracedHandsAhead) < 0.15f && std::fabs(up - mfTracedHandsUp) < 0.15f) return;
    mfTracedHandsAhead = ahead;
    mfTracedHandsUp = up;
    OSHost_Trace("hero: hands %.2f ahead, %.2f up\n", double(ahead), double(up));
}

int Player::ScanTriggers(AliveGuard& alive) {
    float best = 1.0e9f;
    int pendingText = 0;
    const V_t* pos = GetPosition();
    for (int i = 0; i < mnNumTriggers && i < kMaxTriggers; ++i) {
        TriggerComponent* t = mapTriggers[i];
        ComponentContainer* c = t ? t->GetContainer() : nullptr;
        if (!c) continue;
        ComponentContainer::Hold hold(c);
        const u32 bits = t->CommittedMask();
        const float d2 = Dist2(pos, t->GetPos());
        const float r2 = t->GetRadius() * t->GetRadius();
        if ((bits & kTrigInteract) && d2 <= best && d2 <= r2) {
            ScanInteract(t, d2, best, pendingText, alive);
            if (alive.Gone()) return 0;
            if (i >= mnNumTriggers || mapTriggers[i] != t) continue; // the trigger left meanwhile
        }
        if ((bits & kTrigHotspot) && d2 <= r2) ScanHotspot(t, d2);
        if ((bits & kTrigCameraPOI) && d2 <= r2) {
            mnFlags |= PF_POI_IN_REACH;
            for (u32 k = 0; k < c->GetNumComponents(); ++k) {
                Component* comp = c->GetComponent(k);
                if (!comp || u32(comp->GetType()) != CameraPOIComponent::kTypeId) continue;
                const Mtx_t* m = c->GetCompMtx();
                const V_t cpos{{m->m[3][0], m->m[3][1], m->m[3][2]}};
                const float cd2 = Dist2(pos, &cpos);
                if (cd2 <= mfCameraPOIDist2) {
                    mpCameraPOI = static_cast<CameraPOIComponent*>(comp);
                    mpCameraPOIOwner = c;
                    mfCameraPOIDist2 = cd2;
                }
                break;
            }
        }
        if ((bits & kTrigRumble) && mpPlayerInput) {
            if (auto* r = static_cast<RumbleComponent*>(c->GetComponentByType(int(RumbleComponent::kTypeId))))
                mpPlayerInput->Rumble(0.2f, r->CalculateRumbleStrength(pos));
        }
        if (bits & kTrigCameraShake) {
            auto* s =
                static_cast<CameraShakeComponent*>(c->GetComponentByType(int(CameraShakeComponent::kTypeId)));
            if (BaseCamera* cam = PlayerMgr::GetBaseCamera(); s && cam)
                cam->SetShake(s->GetStrength(), s->GetTime());
        }
    }
    return pendingText;
}

void Player::ScanInteract(TriggerComponent* t, float d2, float& best, int& pendingText, AliveGuard& alive) {
    ComponentContainer* c = t->GetContainer();
    PersonSim* p = mpPersonSim;
    const V_t* pos = GetPosition();
    for (u32 k = 0; k < c->GetNumComponents(); ++k) {
        Component* comp = c->GetComponent(k);
        if (!comp) continue;
        const u32 type = u32(comp->GetType());
        if (type == InteractComponent::kTypeId) {
            auto* ic = static_cast<InteractComponent*>(comp);
            u32 ok = 1;
            if (ic->GetCondition()) {
                ok = CallCondition(ic->GetCondition(), nullptr);
                if (alive.Gone()) return;
                if (k >= c->GetNumComponents() || c->GetComponent(k) != comp) return; // the container changed
            }
            if (!ic->IsOn() || !ok) continue;
            mnFlags |= PF_INTERACTION_OFFERED;
            if (!mpInteract && ic->ActivatesOnContact()) {
                if (c->GetComponentByType(int(kTypeCarryObject))) continue;
                best = d2;
                mpInteract = ic;
                mpInteractOwner = c;
                continue;
            }
            if (p->mnState == PS_INTERACT || p->mnState == PS_PUSHBOX) {
                if (!ic->ActivatesOnContact()) AddActivatedText(ic->GetInUseText());
            } else if (!ic->ActivatesOnContact()) {
                pendingText = ic->GetPromptText();
            }
            if (IsCorrectInteractInput(ic->GetMode())) {
                best = d2;
                mpInteract = ic;
                mpInteractOwner = c;
            } else if (u32(ic->GetMode()) == kModeHold && p->mnInteractStep == 200) {
                p->EndInteractComponent();
                if (alive.Gone()) return;
            }
        } else if (type == PushBoxFreeFormComponent::kTypeId) {
            auto* box = static_cast<PushBoxFreeFormComponent*>(comp);
            if (box->IsInUse() || !box->IsEnabled() || mnState == STATE_PUSHBOX || mnState == STATE_LEDGE)
                continue;
            V_t dir{{t->GetPos()->x - pos->x, t->GetPos()->y - pos->y, t->GetPos()->z - pos->z}};
            const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            if (len > 0) dir = V_t{{dir.x / len, dir.y / len, dir.z / len}};
            const V_t& face = *reinterpret_cast<const V_t*>(p->mMtx.m[2]);
            const float dot = dir.x * face.x + dir.y * face.y + dir.z * face.z;
            const float reach = box->mParams.interactdist;
            if (dot <= 0.707f || d2 > reach * reach) continue;
            if ((mnAbilities & AB_PUSHBOXFREEFORM) && !mpPushBox) {
                AddActivatedText(box->mParams.activatetext);
                mnFlags |= PF_INTERACTION_OFFERED;
            }
            mpPushBox = box;
            mpPushBoxOwner = c;
            best = d2;
        } else if (type == kTypeAnimationControl) {
            if (mnState != STATE_ANIMATION_CONTROL) {
                mpAnimationControl = static_cast<AnimationControlComponent*>(comp);
                mpAnimationControlOwner = c;
            }
        } else if (type == StruggleComponent::kTypeId) {
            auto* sc = static_cast<StruggleComponent*>(comp);
            if (!sc->mbEnabled || mpStruggle) continue;
            u32 ok = 1;
            if (sc->GetCondition()) {
                ok = CallCondition(sc->GetCondition(),
                                   sc->ConditionGetsTable() ? c->GetKestrelTable() : nullptr);
                if (alive.Gone()) return;
                if (k >= c->GetNumComponents() || c->GetComponent(k) != comp) return;
            }
            if (!ok) continue;
            mnFlags |= PF_INTERACTION_OFFERED;
            if (sc->IsAuto()) {
                mpStruggle = sc;
                mpStruggleOwner = c;
                p->DoStruggle(sc);
            } else {
                AddActivatedText(sc->GetActivateText());
                if (mpPlayerInput && mpPlayerInput->mvWebShot) {
                    mpStruggle = sc;
                    mpStruggleOwner = c;
                    p->DoStruggle(sc);
                }
            }
            if (alive.Gone()) return;
        } else if (type == GrappleTargetComponent::kTypeId) {
            auto* g = static_cast<GrappleTargetComponent*>(comp);
            if (!(p->mnAbilityFlags & AB_WEBSHOT)) continue;
            if (p->mnState == PS_WEBSHOT)
                pendingText = g->mParams.alternatetext;
            else if (g->GetIsActive())
                pendingText = g->mParams.grappletext;
        }
    }
}

namespace {
// Takes the camera off its point of interest; true when it held one. (The camera's own answer tells
// whether it had reached the point, and a change of point clears that first: on letting go it is
// always 0, and the point's release message would never go.)
bool LetGoOfPoint(BallNChainCamera* cam) {
    if (!cam) return false;
    const bool held = (cam->GetFlags() & BallNChainCamera::FLAG_POI) != 0;
    cam->SetPointOfInterest(nullptr);
    return held;
}
} // namespace

void Player::UpdatePointOfInterest() {
    BallNChainCamera* cam = FollowCamera();
    if (cam) cam->EnableButtonToMove(!mpCameraPOI && mbLookArmed ? 1 : 0);
    const bool cutscene = Cutscene_IsPlaying() != 0;
    const bool lookHeld = mpPlayerInput && mpPlayerInput->mvMinusHeld2;
    // The end message of a point whose focus ended goes last: its script may delete the player.
    CameraPOIComponent* ended = nullptr;
    if ((mnFlags & PF_POI_IN_REACH) && PlayerMgr::GetCameraMode() == 4) {
        if (mnFlags & PF_POI_FOCUSED) {
            if (lookHeld && !cutscene) {
                mbLookArmed = 0;
                mnFlags |= PF_POI_FOCUSED | PF_POI_PROMPT;
                if (cam) cam->SetPointOfInterest(mpCameraPOI);
            } else {
                if (mpCameraPOI) AddActivatedText(mpCameraPOI->GetFocusText());
                mnFlags &= ~u32(PF_POI_FOCUSED);
                if (LetGoOfPoint(cam)) ended = mpCameraPOI;
                mpCameraPOI = nullptr;
                mfCameraPOIDist2 = 1000.0f;
            }
        } else if (mpCameraPOI) {
            if (!lookHeld) {
                if (!cutscene) mnFlags |= PF_POI_PROMPT;
            } else {
                mbLookArmed = 0;
                mnFlags |= PF_POI_FOCUSED;
                if (cam) cam->SetPointOfInterest(mpCameraPOI);
            }
        }
        if (mpCameraPOI)
            AddActivatedText(mnFlags & PF_POI_FOCUSED ? mpCameraPOI->GetFocusText()
                                                      : mpCameraPOI->GetPromptText());
    } else {
        mnFlags &= ~u32(PF_POI_PROMPT | PF_POI_FOCUSED);
        if (LetGoOfPoint(cam)) ended = mpCameraPOI;
        mpCameraPOI = nullptr;
        mfCameraPOIDist2 = 999999.0f;
    }
    if (ended && ended->GetContainer()) ended->GetContainer()->SendMsg(int(ended->GetReleaseMessage()), 0);
}
