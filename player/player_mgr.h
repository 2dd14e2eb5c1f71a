// Player manager. Stand-in until the player subsystem lands: there are no players; a top-level object
// may name the person the cameras follow and the camera the screen layer binds.
#pragma once
#include "host/os/types.h"

class BaseCamera;
class PersonSim;
class Player;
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
    // Shakes player 1's current camera.
    static void CameraShake(float strength, float time);

    // What the mission manager asks: a player is in its dead state; the players' state written
    // into the game state. Stand-in controls: the dead answer, and how often the state was written.
    static int IsDead();
    static void UpdateGameState();
    static void SetDeadForTest(int dead);
    static int GameStateUpdatesForTest();

    // What the player reads of the manager: the player of slot i, its person, slot 0's camera by mode
    // (0 rail, 2 fixed, 3 aim, 4 follow), the spawn point taken from player 1, and the slot counts.
    static Player* GetPlayer(int i);
    static PersonSim* GetPersonSim(int i);
    static BaseCamera* GetCamera(int mode);
    static void ReflashSpawnPos();
    static PlayerMgr* mpPlayerMgr;
    static void SetCameraForTest(int mode, BaseCamera* camera);
    s8 player2Removed = 0;
    s8 playerCount = 0;
    s8 cameraMode = 4;
};
