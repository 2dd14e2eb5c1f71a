// The player manager: owns the two player slots of a running mission and player 1's cameras, runs
// the players and the current camera each frame, keeps player 2 in view, remembers safe positions
// for respawning and joining, and shows the players' interaction prompts. Everything else reaches
// the players and the current camera through its static accessors.
#pragma once
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"

class BaseCamera;
class BallNChainCamera;
class CameraAim;
class CameraFixed;
class CameraRail;
class CameraTarget;
class PersonSim;
class Player;
class PlayerInput;
class PlayerPhantomListener;
class hkpAabbPhantom;
struct CamGame;
struct RomInstance;
struct PlayerMgrDesc;

// The record of the "playermgr" descriptor.
struct PlayerMgrDesc {
    V_t camerainitpos;
    V_t p2relativepos;
    f32 camfovratio;
    f32 createplayerdis;
    f32 maxdissq;
    s32 lifecount;
    V_t p1color;
    V_t p2color;
};
static_assert(sizeof(PlayerMgrDesc) == 64, "a playermgr descriptor is 64 bytes");

class PlayerMgr : private DescMgr::Holder {
  public:
    enum CameraMode : s8 { CAM_RAIL = 0, CAM_FIXED = 2, CAM_AIM = 3, CAM_FOLLOW = 4 };

    struct PlayerSlot {
        Player* player;
        BaseCamera* currentCamera;
        CameraRail* railCamera;
        CameraFixed* fixedCamera;
        CameraAim* aimCamera;
        BallNChainCamera* followCamera;
        s8 yawInverted, pitchInverted, suppressInteractText;
    };

    static PlayerMgr* mpPlayerMgr;
    static s32 mvStartingPlayerCount;
    static s32 bUpdatePlayerMtx;

    static void Create();
    static void Destroy();
    static void CreatePlayer(RomInstance* start, RomInstance* start2, int descKey, int noAutoJoin, int extra,
                             int playerNumber);
    static void DestroyPlayer();
    static void Update(float dt);
    static void Render();
    static void SetDontRender(int hide);

    // Player 1's current camera and its screen-layer camera, or null.
    static BaseCamera* GetBaseCamera();
    static CamGame* GetElysiaCamera();
    // Slot 0's camera by mode: 0 rail, 2 fixed, 3 aim, 4 follow; null otherwise.
    static BaseCamera* GetCamera(int mode);
    static void CameraShake(float strength, float time);
    // The requested camera mode (4 without a manager).
    static int GetCameraMode();

    static Player* GetPlayer(int i);
    static PersonSim* GetPersonSim(int i);
    static PlayerInput* GetPlayerInput(int i);
    static const V_t* GetVel(int i);
    // The player's position; -1 gives the followed centre. Null without a player.
    static const V_t* GetPos(int i);
    static int GetNumberOfPlayers();
    // Player i's person as the cameras see it, or null.
    static CameraTarget* GetCameraTarget(int i);

    static void Beam(const V_t* pos, float angle, int i);
    static void SetMovementLocked(int locked);
    static void UpdateGameState();
    static int IsDead();
    // For tests of the manager's callers: a forced dead answer, and how often the state was written.
    static void SetDeadForTest(int dead);
    static int GameStateUpdatesForTest();
    // For tests of the players without a manager: slot 0's camera of that mode.
    static void SetCameraForTest(int mode, BaseCamera* camera);
    static PersonSim* EnterCutsceneMode(const V_t* pos, float angle, int flag, int i);
    static void ExitCutsceneMode(const V_t* pos, float angle, int flag, int i);
    static void CustomizationSetup(int n);
    static void ReflashSpawnPos();
    static int isYawInverted(unsigned i);
    static int isPitchInverted(unsigned i);
    static float AimDeadZone();
    static void SetIsInLevel(int in);
    static void SetUpdatePlayerMtx(int on) { bUpdatePlayerMtx = on; }

    // For top-level objects that walk something of their own without players: the camera the screen
    // layer binds and the object the cameras follow, used while slot 0 holds no player.
    static void SetBaseCamera(BaseCamera* camera);
    static void SetCameraTarget(int i, CameraTarget* target);

    // Script interface.
    static void RegisterKestrel();
    static void ReleaseKestrel();

    s8 isInLevel = 0;
    s8 player2Active = 0;
    s8 player2Pending = 0;
    s8 player2Removed = 0;
    s8 lives = 0;
    s8 playerCount = 0;
    V_t centre{};
    u32 player2DescKey = 0;
    u32 spawnClear = 0;
    u32 joinStep = 0;
    f32 joinTimer = 0;
    V_t lastSafePos{};
    V_t spawnPos{};
    hkpAabbPhantom* joinPhantom = nullptr;
    PlayerPhantomListener* joinListener = nullptr;
    f32 startHealth = 0;
    const PlayerMgrDesc* desc = nullptr;
    PlayerMgrDesc mKeptDesc{}; // a copy of the record when its file went
    f32 aimDeadZone = 0.4f;
    s8 cameraMode = CAM_FOLLOW;
    s8 cameraChangeRequested = 0;
    s8 aimReturnMode = CAM_FOLLOW; // the camera mode Z held left for the aim camera
    PlayerSlot slots[2] = {};

  private:
    f32 mfFrameDt = 0;
    PlayerMgr();
    ~PlayerMgr() override;
    // The boot file holding the record flushed (a mission's script unloaded it): a copy goes on.
    void DescsGoing() override;
    void UpdateInternal(float dt);
    void UpdateTwoPlayers();
    void UpdateJoin(float dt);
    void ApplyCameraChange();
    void UpdateAimRequest();
    void SpawnOffset(const Player* p1, V_t* out) const;
    int ReportedCount() const { return player2Removed ? 1 : playerCount; }
};

void PlayerMgrDesc_Register();
void PlayerMgrDesc_Fixup(void* record);
