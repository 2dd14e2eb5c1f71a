// In-game cutscenes: scenes of placed objects (a cutscene component with its cameras, actors and
// actor branches) that play inside the live world. The manager waits until the player is idle and
// every actor is ready, starts the actors, binds the scene's camera (blending from and back to the
// player's), draws the letterbox bars, fades, lets the player skip (B) or pause, and stops the scene
// when its cameras finish, when it is skipped or when its stop message arrives. Players, cameras and
// the game flow ask it whether a scene plays and what it allows.
//
// Actor and camera callbacks, messages and the scene's finished message may delete containers or
// start and stop scenes: the manager holds the scene's and the cameras' containers locked while it
// uses them, and components that go away tell it (Forget).
#pragma once
#include "host/os/types.h"

class CutsceneComponent;
class CameraComponent;
class ActorComponent;
class ActorBranchComponent;
struct CamGame;
#include "core/script/vm.h"

class CutSceneInGameMgr {
  public:
    static constexpr int kMaxCameras = 20;
    static constexpr int kMaxActors = 20;
    static constexpr int kMaxBranches = 20;
    static constexpr float kBarSpeed = 1.5f;
    static constexpr float kLongPreparation = 3.0f;
    enum State : s8 {
        STATE_PREPARING = 0,
        STATE_PLAYING = 1,
        STATE_IDLE = 2,
        STATE_HELD = 3,
        STATE_FADING_OUT = 4,
        STATE_STOPPING = 6
    };
    // Render flags handed to the overlay.
    static constexpr int kRenderSkippable = 1;
    static constexpr int kRenderPaused = 4;
    static constexpr int kRenderLongPreparation = 8;

    static void Create();
    static void Destroy();
    static CutSceneInGameMgr* GetInstance() { return mpMgr; }

    static void Start(CutsceneComponent* scene);
    // immediate 1 ends the scene at once (mission teardown); a scene given that is not the current one
    // is ignored.
    static void Stop(int immediate, CutsceneComponent* scene);
    static void Update(float dt);
    static CamGame* GetCamera();
    static void PassRenderInfoToOverlay();
    static int IsPlaying();
    static int IsCurrentCutscenePauseable();
    static int IsOverlayOn();
    static int IsWeaponsDisabled();
    static int IsPlayerControl();
    static void DoPause();
    static int IsActorsDone();
    static void PersonIsIdleCB(void* mgr);
    // A scene, camera, actor or branch that goes away is dropped from the manager's lists.
    static void Forget(CutsceneComponent* scene);
    static void Forget(CameraComponent* camera);
    static void Forget(ActorComponent* actor);
    static void Forget(ActorBranchComponent* branch);

    static CutsceneComponent* GetCurrent() { return mpMgr ? mpMgr->mpCurrent : nullptr; }
    static int GetState() { return mpMgr ? int(mpMgr->mnState) : int(STATE_IDLE); }
    static float GetPreparationTime() { return mpMgr ? mpMgr->mfPrepTime : 0.0f; }
    static int IsSkipRequested() { return mpMgr ? mpMgr->mbSkip : 0; }
    static int IsHeld() { return mpMgr ? mpMgr->mbHold : 0; }
    static int GetCameraCount() { return mpMgr ? mpMgr->mnCameras : 0; }
    static CutsceneComponent* GetQueued() { return mpMgr && mpMgr->mbQueued ? mpMgr->mpQueued : nullptr; }
    static int IsStopRequested() { return mpMgr ? mpMgr->mbStopRequest : 0; }
    static int IsBlendingOut() { return mpMgr ? mpMgr->mbBlendOut : 0; }

    // For tests of the manager's callers: forced answers of IsPlaying/IsPlayerControl (playing -1
    // gives the real answers again) and IsCurrentCutscenePauseable.
    static void SetPlayingForTest(int playing, int playerControl);
    static void SetPauseableForTest(int pauseable);
    // Whether any of those answers is forced.
    static bool IsForcedForTest();

  private:
    CutSceneInGameMgr();
    ~CutSceneInGameMgr();
    void DoStart(CutsceneComponent* scene);
    void DoStop(int immediate, CutsceneComponent* scene);
    void DoUpdate(float dt);
    void DoUpdateState(float step);
    CamGame* DoGetCamera();
    void UpdateBars(float step);
    void PrimeHaloTrails();
    void SaveCursors();
    void RestoreCursors();
    void Unbind();
    void Trace(float step);
    static void DScriptIsPlaying(int nargs, int result);
    static void DScriptIsSkippable(int nargs, int result);

    static CutSceneInGameMgr* mpMgr;

    CutsceneComponent* mpCurrent = nullptr;
    s32 mnCameras = 0;
    CameraComponent* mapCameras[kMaxCameras] = {};
    s32 mnActors = 0;
    ActorComponent* mapActors[kMaxActors] = {};
    s32 mnBranches = 0;
    ActorBranchComponent* mapBranches[kMaxBranches] = {};
    s32 mbHold = 0;
    s32 mbSkip = 0;
    s32 mbBlendOut = 0;
    s8 mnState = STATE_IDLE;
    u8 mbPlayerIdle = 0;
    u8 mbFadeOutSent = 0;
    f32 mfBlendTimer = 0, mfBlendOutTime = 0, mfPrepTime = 0;
    CamGame* mpOutput = nullptr;
    CamGame* mpFrozen = nullptr;
    CamGame* mpConverted = nullptr;
    CamGame* mpCurrentCam = nullptr;
    s32 mnCameraIndex = 0;
    u8 maCursorEnable[4] = {};
    s32 mbQueued = 0;
    CutsceneComponent* mpQueued = nullptr;
    s32 mbStopRequest = 0;
    bool mbTrailsPrimed = false;
    // What the verbose trace last told.
    s8 mnTracedState = STATE_IDLE;
    f32 mfPlayTime = 0, mfEyeTrace = 0;
    bool mbSkipped = false;
    bool mbSoundsHeld = false;
    VM::VMObject* mpScriptTable = nullptr;
};
