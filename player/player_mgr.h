// Player manager. Stand-in until the player subsystem lands: a player is a block standing at its start
// marker that player 1's Nunchuk stick walks about, followed by the follow camera; a top-level object
// may instead name the person the cameras follow and the camera the screen layer binds.
#pragma once

struct RomInstance;
class BaseCamera;
class CameraTarget;
struct CamGame;

class PlayerMgr {
  public:
    // Player 1's current camera for the screen layer, or null.
    static CamGame* GetElysiaCamera();
    static BaseCamera* GetBaseCamera();
    static void SetBaseCamera(BaseCamera* camera);
    // Player i's person as the cameras see it, or null.
    static CameraTarget* GetCameraTarget(int i);
    static void SetCameraTarget(int i, CameraTarget* target);
    static int isYawInverted(unsigned i);
    static int isPitchInverted(unsigned i);
    // The requested camera: 0 rail, 2 fixed, 3 aim, 4 ball-and-chain.
    static int GetCameraMode();
    // The stick's aim dead zone (0.4 without a manager).
    static float AimDeadZone();
    // The player's position (0 for player 1), or null without a player.
    static const struct V_t* GetPos(int player);
    static const struct V_t* GetVel(int player);

    // The game's world frame.
    static void Create();
    static void Destroy();
    static PlayerMgr* GetInstance() { return mpPlayerMgr; }
    static void CreatePlayer(RomInstance* start, RomInstance* start2, int descKey, int noAutoJoin, int extra,
                             int playerNumber);
    static void DestroyPlayer();
    static void Update(float dt);
    static void Render();
    static void SetMovementLocked(int locked);
    static void CustomizationSetup(int n);
    static void Beam(const struct V_t* pos, float angle, int i);
    // Slot 0's camera by mode id: 0 rail, 2 fixed, 3 aim, 4 follow; null for others.
    static BaseCamera* GetCamera(int mode);
    static void SetIsInLevel(int inLevel);
    static int GetNumberOfPlayers();

    signed char player2Active = 0;
    signed char player2Pending = 0;
    int isInLevel = 0;

  private:
    static PlayerMgr* mpPlayerMgr;
};
