#include "game/cutscene_in_game_mgr.h"

#include <cmath>

#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/script/kept_class_table.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/vector.h"
#include "game/actor_component.h"
#include "game/camera_component.h"
#include "game/cutscene_component.h"
#include "character/time_scale.h"
#include "game/actor_branch_component.h"
#include "physics/havok_physics.h"
#include "core/input/controller_mgr.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/world_effects.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"

using Cinder::Sound::SoundMgr;
using Cinder::Sound::SoundMgr_Get;

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

namespace {

KeptClassTable sClassTable;
int sForcedPlaying = -1, sForcedControl = 1, sForcedPauseable = -1;

constexpr u32 kCameraCollisionLayer = 44;

void FadeTo(u32 colour, float rate) {
    Overlay::SetFadeColor(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                          float((colour >> 16) & 0xFF) / 255.0f);
    Overlay::SetFadeRate(rate);
}

float Rate(float seconds) {
    return seconds > 0 ? 1.0f / seconds : 1000.0f;
}

bool FadeComplete() {
    return Overlay::GetFadeAmount() >= 1.0f;
}

} // namespace

CutSceneInGameMgr::CutSceneInGameMgr() {
    mpOutput = CamGame_New(0, 0, 0);
    mpFrozen = CamGame_New(0, 0, 0);
    mpConverted = CamGame_New(0, 0, 0);
    for (CamGame* c : {mpOutput, mpFrozen, mpConverted})
        if (c) c->cam.mode = CamMode(2);
    if (!VM::IsCreated()) return;
    if (!sClassTable) {
        sClassTable = VM::NewTable(nullptr);
        if (sClassTable) {
            VM::LockObject(sClassTable);
            DScriptMgr::AddClassFunction(sClassTable, "isplaying", "cutscene_isplaying", 1, DScriptIsPlaying, nullptr);
            DScriptMgr::AddClassFunction(sClassTable, "isskippable", "cutscene_isskippable", 1, DScriptIsSkippable,
                                         nullptr);
        }
    }
    if (sClassTable) {
        mpScriptTable = VM::NewTable(sClassTable);
        if (mpScriptTable) VM::SetVarTable(Cinder::Crc32("cutscene"), mpScriptTable);
    }
}

CutSceneInGameMgr::~CutSceneInGameMgr() {
    if (sClassTable) VM::UnlockObject(sClassTable);
    sClassTable = nullptr;
    for (CamGame* c : {mpOutput, mpFrozen, mpConverted})
        if (c) CamGame_Delete(c);
}

void CutSceneInGameMgr::Create() {
    if (!mpMgr) mpMgr = new CutSceneInGameMgr;
}

void CutSceneInGameMgr::Destroy() {
    if (!mpMgr) return;
    if (mpMgr->mpCurrent) mpMgr->DoStop(1, nullptr);
    CameraManager::UnBindCutsceneCamera(0);
    delete mpMgr;
    mpMgr = nullptr;
}

void CutSceneInGameMgr::DScriptIsPlaying(int, int result) {
    VM::ReturnBool(result, mpMgr && mpMgr->mpCurrent);
}

void CutSceneInGameMgr::DScriptIsSkippable(int, int result) {
    VM::ReturnBool(result, mpMgr && mpMgr->mpCurrent && mpMgr->mpCurrent->IsSkippable());
}

void CutSceneInGameMgr::PersonIsIdleCB(void* mgr) {
    if (mgr && mgr == mpMgr) mpMgr->mbPlayerIdle = 1;
}

// ---- queries ----

int CutSceneInGameMgr::IsPlaying() {
    if (sForcedPlaying >= 0) return sForcedPlaying;
    CutSceneInGameMgr* m = mpMgr;
    if (!m || !m->mpCurrent) return 0;
    if (m->mnState == STATE_PREPARING) return 1;
    for (int i = 0; i < m->mnCameras; ++i)
        if (m->mapCameras[i] && m->mapCameras[i]->IsActive()) return 1;
    return 0;
}

int CutSceneInGameMgr::IsCurrentCutscenePauseable() {
    if (sForcedPauseable >= 0) return sForcedPauseable;
    return mpMgr && mpMgr->mpCurrent && mpMgr->mpCurrent->Params().isPausable ? 1 : 0;
}

int CutSceneInGameMgr::IsOverlayOn() {
    return mpMgr && mpMgr->mpCurrent ? (mpMgr->mpCurrent->Params().isOverlay ? 1 : 0) : 1;
}

int CutSceneInGameMgr::IsWeaponsDisabled() {
    return mpMgr && mpMgr->mpCurrent && mpMgr->mpCurrent->Params().isWeaponsDisabled ? 1 : 0;
}

int CutSceneInGameMgr::IsPlayerControl() {
    if (sForcedPlaying >= 0) return sForcedPlaying ? sForcedControl : 1;
    return mpMgr && mpMgr->mpCurrent ? (mpMgr->mpCurrent->Params().isPlayerControl ? 1 : 0) : 1;
}

void CutSceneInGameMgr::SetPlayingForTest(int playing, int playerControl) {
    sForcedPlaying = playing;
    sForcedControl = playerControl;
}

void CutSceneInGameMgr::SetPauseableForTest(int pauseable) {
    sForcedPauseable = pauseable ? 1 : -1;
}

bool CutSceneInGameMgr::IsForcedForTest() {
    return sForcedPlaying >= 0 || sForcedPauseable >= 0;
}

int CutSceneInGameMgr::IsActorsDone() {
    CutSceneInGameMgr* m = mpMgr;
    if (!m) return 1;
    bool actors = true, branches = true;
    for (int i = 0; i < m->mnActors; ++i)
        if (m->mapActors[i] && !m->mapActors[i]->IsDone()) actors = false;
    for (int i = 0; i < m->mnBranches; ++i)
        if (m->mapBranches[i] && !m->mapBranches[i]->IsDone()) branches = false;
    if (actors) m->mnActors = 0;
    if (branches) m->mnBranches = 0;
    return actors && branches;
}

void CutSceneInGameMgr::PassRenderInfoToOverlay() {
    CutSceneInGameMgr* m = mpMgr;
    int flags = 0;
    if (m && m->mpCurrent) {
        if (m->mpCurrent->IsSkippable()) flags |= kRenderSkippable;
        if (m->mbHold) {
            if (m->mfPrepTime > kLongPreparation)
                flags |= kRenderLongPreparation;
            else if (m->mnState == STATE_PLAYING)
                flags |= kRenderPaused;
        }
    }
    Overlay::SetCutsceneRenderFlag(flags);
}

// ---- forgetting ----

void CutSceneInGameMgr::Forget(CutsceneComponent* scene) {
    CutSceneInGameMgr* m = mpMgr;
    if (!m || !scene) return;
    if (m->mpQueued == scene) {
        m->mpQueued = nullptr;
        m->mbQueued = 0;
    }
    if (m->mpCurrent == scene) {
        m->mpCurrent = nullptr;
        m->DoStop(1, nullptr);
    }
}

void CutSceneInGameMgr::Forget(CameraComponent* camera) {
    CutSceneInGameMgr* m = mpMgr;
    if (!m) return;
    for (int i = 0; i < m->mnCameras; ++i)
        if (m->mapCameras[i] == camera) m->mapCameras[i] = nullptr;
    if (m->mpCurrentCam && camera && m->mpCurrentCam == camera->GetCamera()) m->mpCurrentCam = nullptr;
}

void CutSceneInGameMgr::Forget(ActorComponent* actor) {
    if (CutSceneInGameMgr* m = mpMgr)
        for (int i = 0; i < m->mnActors; ++i)
            if (m->mapActors[i] == actor) m->mapActors[i] = nullptr;
}

void CutSceneInGameMgr::Forget(ActorBranchComponent* branch) {
    if (CutSceneInGameMgr* m = mpMgr)
        for (int i = 0; i < m->mnBranches; ++i)
            if (m->mapBranches[i] == branch) m->mapBranches[i] = nullptr;
}

// ---- start ----

void CutSceneInGameMgr::Start(CutsceneComponent* scene) {
    if (mpMgr && scene) mpMgr->DoStart(scene);
}

void CutSceneInGameMgr::DoStart(CutsceneComponent* scene) {
    mbPlayerIdle = 0;
    if (scene->Params().forceIdle) {
        // Without a player's person there is nobody to wait for.
        if (PersonSim* p = PlayerMgr::GetPersonSim(0))
            p->ForceToIdle(PersonIsIdleCB, this);
        else
            mbPlayerIdle = 1;
    } else {
        mbPlayerIdle = 1;
    }
    if (mpMgr != this) return; // the idle callback may have ended the game's managers
    if (mpCurrent) {
        if (scene != mpCurrent && scene->Params().priority >= mpCurrent->Params().priority) mbStopRequest = 1;
        mbQueued = 1;
        mpQueued = scene;
        return;
    }
    mpCurrent = scene;
    ComponentContainer* own = scene->GetContainer();
    if (own) own->Lock();
    CameraComponent* cams[kMaxCameras] = {};
    const int n = scene->GetCameras(cams, kMaxCameras);
    mnCameras = 0;
    for (int i = 0; i < n; ++i) {
        if (!cams[i]) continue;
        mapCameras[mnCameras++] = cams[i];
        if (ComponentContainer* c = cams[i]->GetContainer()) c->Lock();
        cams[i]->TurnOn();
    }
    mnActors = mnBranches = 0;
    if (own) {
        Component* found[kMaxActors] = {};
        mnActors = own->GetAllComponentsByType(int(ActorComponent::kTypeId), found, kMaxActors);
        for (int i = 0; i < mnActors; ++i)
            mapActors[i] = static_cast<ActorComponent*>(found[i]);
        Component* branches[kMaxBranches] = {};
        mnBranches = own->GetAllComponentsByType(int(ActorBranchComponent::kTypeId), branches, kMaxBranches);
        for (int i = 0; i < mnBranches; ++i)
            mapBranches[i] = static_cast<ActorBranchComponent*>(branches[i]);
        for (int i = 0; i < mnActors; ++i)
            if (mapActors[i]) mapActors[i]->GetReady();
        for (int i = 0; i < mnBranches; ++i)
            if (mapBranches[i]) mapBranches[i]->GetReady();
    }
    mbHold = mbSkip = mbBlendOut = 0;
    mbFadeOutSent = 0;
    mnState = STATE_PREPARING;
    mfBlendTimer = mfBlendOutTime = mfPrepTime = 0;
    mnCameraIndex = 0;
    mbSoundsHeld = false;
    Overlay::SetCutsceneRenderBar(0);
    SaveCursors();
    if (mpCurrent) {
        Overlay::SetHUD(0, int(mpCurrent->Params().isHealthOverlay));
        Overlay::SetOn(int(mpCurrent->Params().isOverlay));
    }
}

// ---- stop ----

void CutSceneInGameMgr::Stop(int immediate, CutsceneComponent* scene) {
    if (mpMgr) mpMgr->DoStop(immediate, scene);
}

void CutSceneInGameMgr::Unbind() {
    CameraManager::UnBindCutsceneCamera(0);
}

void CutSceneInGameMgr::DoStop(int immediate, CutsceneComponent* scene) {
    if (scene && scene != mpCurrent) return;
    Unbind();
    CutsceneComponent* cur = mpCurrent;
    if (!mbStopRequest && scene && cur && !cur->Params().blendFrom) mpCurrentCam = nullptr;
    if (!cur) {
        // Cameras and actors of a scene that went away are let go without it.
        for (int i = 0; i < mnCameras; ++i)
            if (CameraComponent* c = mapCameras[i]) {
                c->AnimStop();
                c->TurnOff();
                if (ComponentContainer* cc = c->GetContainer()) cc->Release();
            }
        mnCameras = 0;
        for (int i = 0; i < mnActors; ++i)
            if (mapActors[i]) mapActors[i]->Stop();
        for (int i = 0; i < mnBranches; ++i)
            if (mapBranches[i]) mapBranches[i]->Stop();
        mnActors = mnBranches = 0;
        mbHold = mbSkip = 0;
        mnState = STATE_IDLE;
        return;
    }
    Overlay::SetCutscenePaused(0);
    // A scene stopped while paused gives back what the pause took, whichever way it then ends (a
    // fade-out first, or at once): the frame it darkened, the cursors and the sounds.
    if (mbHold && mnState == STATE_PLAYING) {
        mbHold = 0;
        Overlay::EnableDarkenFrame(0, 0, 8, 0.5f);
        RestoreCursors();
        if (SoundMgr* s = SoundMgr_Get()) s->ResumeGroup(~0u);
        mbSoundsHeld = false;
    }
    const CutsceneParams& p = cur->Params();
    if (!immediate && p.isStopFadeOut && mnState != STATE_FADING_OUT) {
        FadeTo(p.stopFadeColor, Rate(p.stopFadeTime));
        mnState = STATE_FADING_OUT;
        return;
    }
    mbSoundsHeld = false;
    if (p.blendFrom && mpCurrentCam) {
        mbBlendOut = 1;
        mfBlendTimer = 0;
        mfBlendOutTime = p.blendFromTime;
        if (mpFrozen) CamGame_Copy(mpFrozen, mpCurrentCam);
    }
    if (!p.isWidescreenAnimated) Overlay::SetCutsceneRenderBar(0);
    const bool stopFadeIn = !immediate && p.isStopFadeIn;
    const u32 stopColour = p.stopFadeColor;
    const float stopTime = p.stopFadeTime;
    // Turning cameras off and stopping actors may run scripts: the lists are taken first.
    CameraComponent* cams[kMaxCameras];
    const int nCams = mnCameras;
    for (int i = 0; i < nCams; ++i)
        cams[i] = mapCameras[i];
    mnCameras = 0;
    for (int i = 0; i < nCams; ++i)
        if (CameraComponent* c = cams[i]) {
            c->AnimStop();
            ComponentContainer* cc = c->GetContainer();
            c->TurnOff();
            if (cc) cc->Release();
        }
    for (int i = 0; i < mnActors; ++i)
        if (mapActors[i]) mapActors[i]->Stop();
    for (int i = 0; i < mnBranches; ++i)
        if (mapBranches[i]) mapBranches[i]->Stop();
    if (mpMgr != this) return;
    mbHold = mbSkip = 0;
    if (stopFadeIn) FadeTo(stopColour, -Rate(stopTime));
    if (!mbBlendOut) mbTrailsPrimed = false;
    if (immediate) {
        if (mpCurrent) {
            CutsceneComponent* s = mpCurrent;
            mpCurrent = nullptr;
            if (ComponentContainer* own = s->GetContainer()) own->Release();
        }
        mnActors = mnBranches = 0;
        mnState = STATE_IDLE;
    } else {
        mnState = STATE_STOPPING;
    }
    // A scene stopped by the game tearing its mission down leaves the HUD as the game set it: shown
    // again here, it would bring its elements (and their textures) back into the title.
    if (!mpCurrent && (scene || !immediate)) {
        Overlay::SetHUD(1, 1);
        Overlay::SetOn(1);
    }
}

// ---- update ----

void CutSceneInGameMgr::Update(float dt) {
    if (mpMgr) mpMgr->DoUpdate(dt);
}

void CutSceneInGameMgr::PrimeHaloTrails() {
    if (!mbTrailsPrimed) {
        HaloMgr::ResetHaloTrailHistory();
        mbTrailsPrimed = true;
    }
}

void CutSceneInGameMgr::UpdateBars(float step) {
    const float now = Overlay::mpOverlay ? Overlay::mpOverlay->mfCutsceneBar : 0.0f;
    if (mpCurrent && mpCurrent->Params().isWidescreen)
        Overlay::SetCutsceneRenderBar(mpCurrent->Params().isWidescreenAnimated ? now + kBarSpeed * step : 1.0f);
    else
        Overlay::SetCutsceneRenderBar(now - kBarSpeed * step);
}

void CutSceneInGameMgr::DoUpdate(float dt) {
    const float step = TimeScale::IsTimeFrozen() ? TimeScale::GetUnscaledDelta() : dt;
    Trace(0);
    DoUpdateState(step);
    if (mpMgr == this) Trace(step);
}

void CutSceneInGameMgr::DoUpdateState(float step) {
    if (mbStopRequest) {
        mbStopRequest = 0;
        DoStop(0, nullptr);
        if (mpMgr != this) return;
    }
    switch (mnState) {
    case STATE_PREPARING: {
        mbHold = 1;
        mfPrepTime += step;
        if (!mpCurrent) break;
        const CutsceneParams& p = mpCurrent->Params();
        bool ready = mbPlayerIdle != 0;
        if (p.isStartFadeOut) {
            FadeTo(p.startFadeColor, Rate(p.startFadeTime));
            ready = ready && FadeComplete();
            if (ready && !mbFadeOutSent) {
                mbFadeOutSent = 1;
                mpCurrent->SendFadeOutMessage();
                if (mpMgr != this || !mpCurrent) return;
            }
        }
        for (int i = 0; i < mnActors && ready; ++i)
            if (mapActors[i] && !mapActors[i]->IsReady()) ready = false;
        for (int i = 0; i < mnBranches && ready; ++i)
            if (mapBranches[i] && !mapBranches[i]->IsReady()) ready = false;
        if (!ready || mpCurrent->GetProblems() != 0) break;
        for (int i = 0; i < mnActors; ++i)
            if (mapActors[i]) mapActors[i]->Start();
        for (int i = 0; i < mnBranches; ++i)
            if (mapBranches[i]) mapBranches[i]->Start();
        if (mpMgr != this || !mpCurrent) return;
        const u32 go = mpCurrent->Params().cameraStartMessage;
        for (int i = 0; i < mnCameras && go; ++i)
            if (mapCameras[i])
                if (ComponentContainer* c = mapCameras[i]->GetContainer()) c->SendMsg(int(go), 0);
        if (mpMgr != this || !mpCurrent) return;
        if (!mpCurrent->Params().blendTo) mbTrailsPrimed = false;
        mnState = STATE_PLAYING;
        if (mpCurrent->Params().isStartFadeIn)
            FadeTo(mpCurrent->Params().startFadeColor, -Rate(mpCurrent->Params().startFadeTime));
        mbHold = 0;
        break;
    }
    case STATE_HELD:
        mfPrepTime += step;
        if (mpCurrent && mpCurrent->GetProblems() == 0) {
            mbHold = 0;
            mnState = STATE_PLAYING;
        }
        break;
    case STATE_FADING_OUT:
        mbHold = 1;
        if (FadeComplete()) {
            DoStop(0, mpCurrent);
            if (mpMgr != this) return;
        }
        break;
    case STATE_PLAYING: {
        mfPrepTime = 0;
        if (mpCurrent && mpCurrent->GetProblems() != 0) {
            mbHold = 1;
            mnState = STATE_HELD;
            if (CamGame* c = DoGetCamera()) CameraManager::BindCutsceneCamera(c, 0);
            return;
        }
        PrimeHaloTrails();
        UpdateBars(step);
        if (mbSkip) {
            mbSkipped = true;
            DoStop(0, nullptr);
            if (mpMgr != this) return;
        }
        if (mpCurrent && mpCurrent->IsSkippable() && ControllerMgr::mpInstance) {
            ControllerMgr* cm = ControllerMgr::mpInstance;
            for (int ch = 0; ch < kControllerChannels; ++ch) {
                if (!cm->IsChannelConnected(ch) || !(cm->mEnabledChannels & (1u << ch))) continue;
                const Input* in = cm->GetInput(ch);
                if (in && (Input_WorldPressed(in) & INPUT_BTN_B)) mbSkip = 1; // not a B a menu took
            }
        }
        if (mpCurrent && mpCurrent->Params().isAutoStop && mnState == STATE_PLAYING) {
            bool done = true;
            for (int i = 0; i < mnCameras; ++i)
                if (mapCameras[i] && !mapCameras[i]->AnimIsDone()) done = false;
            if (done) {
                DoStop(0, nullptr);
                if (mpMgr != this) return;
            }
        }
        if (mbHold) {
            // Held once: the sound manager counts its pauses.
            if (!mbSoundsHeld) {
                if (SoundMgr* s = SoundMgr_Get()) s->PauseAllSounds(1);
                mbSoundsHeld = true;
            }
        } else {
            mbSoundsHeld = false;
            mfBlendTimer += step;
        }
        if (mbBlendOut && mfBlendTimer >= mfBlendOutTime) {
            mbBlendOut = 0;
            mpCurrentCam = nullptr;
            Unbind();
        }
        break;
    }
    case STATE_STOPPING:
        PrimeHaloTrails();
        UpdateBars(step);
        if (IsActorsDone()) {
            CutsceneComponent* ended = mpCurrent;
            mpCurrent = nullptr;
            if (ended) {
                ComponentContainer* own = ended->GetContainer();
                if (own) {
                    ended->SendFinishedMessage();
                    if (mpMgr != this) return;
                    own->Release();
                }
            }
            if (mpCurrent) break; // the finished message started another scene
            CutsceneComponent* next = mbQueued ? mpQueued : nullptr;
            mbQueued = 0;
            mpQueued = nullptr;
            if (next && next != ended) {
                DoStart(next);
                if (mpMgr != this) return;
            }
        }
        if (!mpCurrent) {
            Overlay::SetHUD(1, 1);
            Overlay::SetOn(1);
            if (!Overlay::mpOverlay || Overlay::mpOverlay->mfCutsceneBar <= 0.0f) mnState = STATE_IDLE;
        }
        break;
    case STATE_IDLE:
    default:
        if (mbBlendOut) {
            mfBlendTimer += step;
            if (mfBlendTimer >= mfBlendOutTime) {
                mbBlendOut = 0;
                mpCurrentCam = nullptr;
                Unbind();
            }
        } else {
            mpCurrentCam = nullptr;
            Unbind();
        }
        break;
    }
    if (CamGame* c = DoGetCamera()) CameraManager::BindCutsceneCamera(c, 0);
}

// ---- the developer's trace (--verbose) ----

namespace {
const char* StateName(int s) {
    switch (s) {
    case CutSceneInGameMgr::STATE_PREPARING:
        return "preparing";
    case CutSceneInGameMgr::STATE_PLAYING:
        return "playing";
    case CutSceneInGameMgr::STATE_HELD:
        return "held";
    case CutSceneInGameMgr::STATE_FADING_OUT:
        return "fading out";
    case CutSceneInGameMgr::STATE_STOPPING:
        return "stopping";
    default:
        return "idle";
    }
}
} // namespace

void CutSceneInGameMgr::Trace(float step) {
    if (!OSHost_Verbose()) return;
    if (mnState == STATE_PLAYING) {
        mfPlayTime += step;
        mfEyeTrace -= step;
        if (mfEyeTrace <= 0 && mpCurrentCam) {
            const V_t& e = mpCurrentCam->cam.eye;
            OSHost_Trace("cutscene: eye %.2f %.2f %.2f after %.2f s\n", e.x, e.y, e.z, mfPlayTime);
            mfEyeTrace = 0.5f;
        }
    }
    if (mnState == mnTracedState) return;
    const V_t* pos = PlayerMgr::GetPos(0);
    if (mnTracedState == STATE_PLAYING)
        OSHost_Trace("cutscene: played %.2f s%s\n", mfPlayTime, mbSkipped ? ", skipped" : "");
    OSHost_Trace("cutscene: %s -> %s (player 1 at %.2f %.2f %.2f)%s\n", StateName(mnTracedState), StateName(mnState),
                 pos ? pos->x : 0.0f, pos ? pos->y : 0.0f, pos ? pos->z : 0.0f,
                 mpCurrent && mpCurrent->IsSkippable() ? ", skippable" : "");
    if (mnState == STATE_PLAYING) {
        mfPlayTime = 0;
        mfEyeTrace = 0;
        mbSkipped = false;
    }
    mnTracedState = mnState;
}

// ---- the camera ----

CamGame* CutSceneInGameMgr::GetCamera() {
    return mpMgr ? mpMgr->DoGetCamera() : nullptr;
}

CamGame* CutSceneInGameMgr::DoGetCamera() {
    if ((!mpCurrent || mnState == STATE_PREPARING) && !mbBlendOut) return mpCurrentCam;
    CamGame* from = nullptr;
    CamGame* to = nullptr;
    float t = 0;
    if (mpCurrent) {
        int chosen = -1;
        for (int i = 0; i < mnCameras; ++i)
            if (mapCameras[i] && mapCameras[i]->IsActive() && mapCameras[i]->GetCamera()) {
                chosen = i;
                break;
            }
        if (chosen < 0) return mpCurrentCam;
        if (chosen != mnCameraIndex) {
            mnCameraIndex = chosen;
            HaloMgr::ResetHaloTrailHistory();
        }
        if (!mpConverted) return mpCurrentCam;
        CamGame_CopyWithConvert(mpConverted, mapCameras[chosen]->GetCamera());
        const CutsceneParams& p = mpCurrent->Params();
        CamGame* player = PlayerMgr::GetElysiaCamera();
        if (p.blendTo && mfBlendTimer < p.blendToTime && player && mpOutput) {
            from = mpConverted;
            to = player;
            mpCurrentCam = mpOutput;
            t = 1.0f - mfBlendTimer / p.blendToTime;
        } else {
            mpCurrentCam = mpConverted;
        }
    } else {
        CamGame* player = PlayerMgr::GetElysiaCamera();
        if (mpConverted && mpFrozen) CamGame_CopyWithConvert(mpConverted, mpFrozen);
        if (player && mpOutput && mpConverted) {
            from = mpConverted;
            to = player;
            mpCurrentCam = mpOutput;
            t = mfBlendOutTime > 0 ? mfBlendTimer / mfBlendOutTime : 1.0f;
        } else {
            mpCurrentCam = mpConverted;
        }
    }
    if (from && to && mpCurrentCam) {
        if (!(t >= 0)) t = 0;
        if (t > 1) t = 1;
        Cam& o = mpCurrentCam->cam;
        const Cam& a = from->cam;
        const Cam& b = to->cam;
        o.mode = CamMode(2);
        V_t d;
        V_SubV(&d, &b.target, &a.target);
        o.target = V_t{{a.target.x + t * d.x, a.target.y + t * d.y, a.target.z + t * d.z}};
        V_SubV(&d, &b.eye, &a.eye);
        o.eye = V_t{{a.eye.x + t * d.x, a.eye.y + t * d.y, a.eye.z + t * d.z}};
        o.znear = (1 - t) * a.znear + t * b.znear;
        o.zfar = (1 - t) * a.zfar + t * b.zfar;
        o.fov = (1 - t) * a.fov + t * b.fov;
        o.aspect = Cam_SaneAspect((1 - t) * a.aspect + t * b.aspect);
        V_t fwd{{o.eye.x - o.target.x, o.eye.y - o.target.y, o.eye.z - o.target.z}};
        V_Norm(&fwd);
        V_t upRef{{0, 1, 0}};
        if (std::fabs(fwd.y) >= 0.99f) upRef = V_t{{0, -1, 0}};
        V_t right, up;
        V_Cross(&right, &upRef, &fwd);
        V_Norm(&right);
        V_Cross(&up, &fwd, &right);
        V_Norm(&up);
        Mtx_t& m = mpCurrentCam->mtx;
        m = Mtx_t{{{right.x, right.y, right.z, 0},
                   {up.x, up.y, up.z, 0},
                   {fwd.x, fwd.y, fwd.z, 0},
                   {o.eye.x, o.eye.y, o.eye.z, 1}}};
    }
    if (mpCurrentCam && mpCurrent && mpCurrent->Params().cameraCollision) {
        Cam& c = mpCurrentCam->cam;
        float fraction = 1;
        if (HavokPhysics::DoRayCast(&c.target, &c.eye, kCameraCollisionLayer, &fraction, nullptr, nullptr))
            c.eye = V_t{{c.target.x + fraction * (c.eye.x - c.target.x), c.target.y + fraction * (c.eye.y - c.target.y),
                         c.target.z + fraction * (c.eye.z - c.target.z)}};
    }
    return mpCurrentCam;
}

void CutSceneInGameMgr::DoPause() {
    HostCallLog_Add("CutSceneInGameMgr::DoPause");
    CutSceneInGameMgr* m = mpMgr;
    if (!m) return;
    m->mbHold = m->mbHold ? 0 : 1;
    Overlay::SetCutscenePaused(m->mbHold);
    if (m->mbHold) {
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
        Overlay::EnableDarkenFrame(1, 0, 8, 0.5f);
        m->SaveCursors();
        for (int player = 1; player <= 4; ++player)
            Overlay::SetCursorEnable(player, 0, 0);
    } else {
        Overlay::EnableDarkenFrame(0, 0, 8, 0.5f);
        m->RestoreCursors();
    }
}

// Each player's cursor, wherever the player's remote is.
void CutSceneInGameMgr::SaveCursors() {
    for (int player = 1; player <= 4; ++player)
        maCursorEnable[player - 1] = Overlay::GetCursorEnable(player) ? 1 : 0;
}

void CutSceneInGameMgr::RestoreCursors() {
    for (int player = 1; player <= 4; ++player)
        Overlay::SetCursorEnable(player, maCursorEnable[player - 1], 0);
}
