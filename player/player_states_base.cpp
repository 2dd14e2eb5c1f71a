// The player's own states: the default on-foot state, dead, wait and animation control.
#include "character/person_sim.h"
#include "core/crc32.h"
#include "core/eng_math.h"
#include "player/animation_control_component.h"
#include "character/interact_component.h"
#include "player/base_camera.h"
#include "core/input/input.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_mgr.h"
#include "ui/overlay.h"

namespace {

// Runs the frame logic of four player states and the switches between them. The default state is
// the hub: it exchanges facing and movement with the person, then tries jump, web shot,
// interaction, push box and combat in a fixed order. Animation control runs in phases and hands
// the player back to the default state at its end. Calls into the person may delete the player, so
// the default update holds an AliveGuard and returns once the player is gone.
constexpr u32 kBtnZ = 0x100000;
constexpr u32 kDirLeft = 0x80000000u;
constexpr u32 kDirRight = 0x20000000u;
constexpr u32 kModeHold = Cinder::Crc32("hold").Value();
constexpr u32 kFixedCameraClass = Cinder::Crc32("camerafixed").Value();

} // namespace

// Default state -------------------------------------------------------------------------------------

void PlayerStatePerson::Register(Player* player) {
    mpPlayer = player;
    mpPersonSim = player->mpPersonSim;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

void PlayerStatePerson::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStatePerson*>(user)->Update(input, dt);
}

void PlayerStatePerson::Update(Input* input, float dt) {
    Player* pl = mpPlayer;
    Player::AliveGuard alive(pl);
    PersonSim* p = pl->mpPersonSim;
    if (!p) return;
    const PlayerInput* in = pl->mpPlayerInput;
    const bool control = !pl->NoControl();
    const bool webBusy = (p->mnWebShotFlags & (PersonSim::WEB_FIRING | PersonSim::WEB_RETRACTING)) != 0;

    // 1. Facing.
    const bool blocking = p->mnState == PS_BLOCK || p->mnSubState == PSS_BLOCK;
    // Facing flows one way per frame. While the person is locked in an action or control is off,
    // the player's angle follows the person, so no stale angle turns it when the lock ends;
    // otherwise the player's angle drives the person.
    if (!control || p->mnState == PS_KNOCKBACK || p->mnState == PS_HIT || pl->mbStrafe || blocking ||
        (p->mnWebShotFlags & PersonSim::WEB_FIRING) || p->TstFlag(PSF_FACING_LOCKED))
        pl->mfAngle = p->mfAngle;
    else
        p->SetAngle(pl->mfAngle, 1);

    // 2. Jump, then web shot.
    if (control && in) {
        // A person already in PS_JUMP needs the double jump ability as well as the plain one.
        if (!webBusy && p->mnState != PS_INTERACT && in->mvJump && pl->HasAbility(Player::AB_JUMP) &&
            (p->mnState != PS_JUMP || pl->HasAbility(Player::AB_DOUBLEJUMP))) {
            if (p->DoJump()) {
                if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) cam->DoAction(PLAYERMODE_JUMP);
            }
            if (alive.Gone()) return;
        }
        if (!webBusy && pl->HasAbility(Player::AB_WEBSHOT) && in->mvWebShot) {
            // The switch does not end this update: if the player survives, the movement,
            // interaction and later steps still run in this frame.
            if (p->DoWebShot()) pl->SwitchToState(pl->mStateWebShot.mnIndex);
            if (alive.Gone()) return;
        }
    }

    // 3. Movement.
    V_t move, out;
    // move is used again by TryAttack below, while out is what steers the person.
    pl->AdjustMovementToCameraView(move);
    pl->UpdateAngle(move, out);
    p->SetMoveDirection(&out);

    // 4. Interaction.
    InteractComponent* ic = pl->mpInteract;
    if (ic && !ic->ActivatesOnContact() && pl->IsCorrectInteractInput(ic->GetMode()) &&
        (control || p->TstFlag(PSF_INTERACT_WHILE_LOCKED))) {
        // The input works as a toggle: a person already interacting ends the interaction. Hold
        // mode is the exception, where the component is used again on each frame the input still
        // matches.
        if (p->mnState == PS_INTERACT && u32(ic->GetMode()) != kModeHold)
            p->EndInteractComponent();
        else
            p->UseInteractComponent(ic, ic->GetMode());
        if (alive.Gone()) return;
        Overlay::SetInteractingPlayer(PlayerMgr::GetPersonSim(0) == p ? 1 : 2);
    }

    // 5. Push boxes.
    pl->mStatePushBox.TryPushBoxFreeForm();
    if (alive.Gone()) return;

    // 6. Abilities.
    if (control) {
        if (p->IsStruggling() && pl->mStateStruggle.TryStruggle(dt))
            pl->SwitchToState(pl->mStateStruggle.mnIndex);
        if (alive.Gone()) return;
        // The ledge has priority; a glide is tried only when TryLedge returns zero.
        if (!pl->mStateLedge.TryLedge(dt)) pl->mStateGlide.TryGlide();
        if (alive.Gone()) return;
        if (pl->mStateAttack.TryAttack(input, &move)) pl->SwitchToState(pl->mStateAttack.mnIndex);
        if (alive.Gone()) return;
        // A person that is already blocking only needs the state to catch up with it. Otherwise
        // the button starts a block, unless an interaction in a mode other than hold is current.
        if (p->mnState == PS_BLOCK || p->mnSubState == PSS_BLOCK)
            pl->SwitchToState(pl->mStateBlock.mnIndex);
        else if (in && in->mvBlock && (!pl->mpInteract || u32(pl->mpInteract->GetMode()) == kModeHold))
            pl->mStateBlock.TryBlock();
        if (alive.Gone()) return;
        BaseCamera* cam = PlayerMgr::GetBaseCamera();
        if (in && in->mvMinusTap && pl->mbLookArmed && (!in->mvMinusHeld2 || !pl->mpCameraPOI) && cam &&
            cam->GetClassKey() != kFixedCameraClass)
            cam->Reset(1);
    }

    // 7. Random idle.
    if (pl->mpDesc->basetime > 0 && in && in->mvIdle && p->mnState == PS_IDLE) {
        pl->mfIdleTime += dt;
        // With basetime 5 and variance 3, a draw of 5000 gives 5 + 3 * 0.5 = 6.5. The threshold is
        // drawn anew each frame, so a low draw can start the idle well before the longest possible
        // wait.
        const float threshold =
            pl->mpDesc->basetime + pl->mpDesc->variance * 0.0001f * float(eng::rand() % 10001);
        if (pl->mfIdleTime > threshold) {
            p->PlayRandomIdleAnim();
            pl->mfIdleTime = 0;
        }
    } else {
        // One frame that fails the test restarts the wait from zero. A basetime of 0 switches
        // random idles off.
        pl->mfIdleTime = 0;
    }

    // 8. Animation control.
    pl->mStateAnimationControl.TryAnimationControl(input);
}

// Dead and wait -------------------------------------------------------------------------------------

void PlayerStateDead::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

void PlayerStateDead::UpdateState(void* user, Input*, float) {
    Player* pl = static_cast<PlayerStateDead*>(user)->mpPlayer;
    if (pl->mpPersonSim) pl->mpPersonSim->SetAngle(pl->mfAngle, 1);
}

void PlayerStateWait::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

// Nothing enters the wait state; one that is entered hands the player back to the default state.
void PlayerStateWait::UpdateState(void* user, Input*, float) {
    Player* pl = static_cast<PlayerStateWait*>(user)->mpPlayer;
    pl->SwitchToState(pl->mStatePerson.mnIndex);
}

// Animation control -----------------------------------------------------------------------------------

void PlayerStateAnimationControl::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

int PlayerStateAnimationControl::TryAnimationControl(Input* input) {
    Player* pl = mpPlayer;
    AnimationControlComponent* ac = pl->mpAnimationControl;
    PersonSim* p = pl->mpPersonSim;
    // Needs a fresh press, not a held button, and a component that is enabled and not yet in use.
    // The person is tested here because the next line reads its state.
    if (!ac || !input || !(Input_WorldPressed(input) & kBtnZ) || !ac->mnEnabled || ac->mnInUse || !p) return 0;
    if (p->mnState == PS_AIR || p->mnState == PS_JUMP || p->mnState == PS_GLIDE) return 0;
    pl->SwitchToState(mnIndex);
    return 1;
}

void PlayerStateAnimationControl::EnterState(void* user) {
    auto* s = static_cast<PlayerStateAnimationControl*>(user);
    if (s->mpPlayer->mpAnimationControl) s->mpPlayer->mpAnimationControl->StartInteraction(s->mpPlayer);
    s->mnPhase = PHASE_START;
}

void PlayerStateAnimationControl::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateAnimationControl*>(user)->Update(input, dt);
}

void PlayerStateAnimationControl::Update(Input* input, float) {
    Player* pl = mpPlayer;
    const bool zPressed = input && (Input_WorldPressed(input) & kBtnZ);
    switch (mnPhase) {
    case PHASE_START: {
        const V_t zero{};
        if (pl->mpPersonSim) pl->mpPersonSim->SetMoveDirection(&zero);
        // The start phase lasts until a frame without a fresh press. Otherwise the press that
        // opened the interaction could also close it in the run phase.
        if (!zPressed) mnPhase = PHASE_RUN;
        break;
    }
    case PHASE_RUN: {
        AnimationControlComponent* ac = pl->mpAnimationControl;
        // Runs on only while the component still names this player as its user. A press ends it
        // only if ExitOnButton allows that; the switch back then follows on the next update.
        if (ac && ac->mnInUse && ac->mpPlayer == pl && (!zPressed || !ac->ExitOnButton())) {
            const u32 held = input ? Input_WorldHeld(input) : 0;
            // A held direction overrides the analog axis, and left wins when both are held.
            // Without input the value is 0.
            const float x = (held & kDirLeft)    ? -1.0f
                            : (held & kDirRight) ? 1.0f
                            : input              ? input->axes[0].current
                                                 : 0;
            ac->UpdateDirInput(x, input ? input->axes[1].current : 0);
        } else {
            mnPhase = PHASE_END;
        }
        break;
    }
    default:
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        break;
    }
}

void PlayerStateAnimationControl::ExitState(void* user) {
    auto* s = static_cast<PlayerStateAnimationControl*>(user);
    if (AnimationControlComponent* ac = s->mpPlayer->mpAnimationControl) {
        // The pointer is cleared before the call, so code reached from StopInteraction no longer
        // finds the component on the player.
        s->mpPlayer->mpAnimationControl = nullptr;
        ac->StopInteraction(s->mpPlayer);
    }
}
