// Player manager. Stand-in until the player subsystem lands: there are no players; a top-level object
// may name the person the cameras follow and the camera the screen layer binds.
#pragma once

class BaseCamera;
class CameraTarget;
class PersonSim;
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
    // The person of the player in slot i (0 for player 1), or null.
    static PersonSim* GetPlayerPerson(int slot);

    // What the mission manager asks: a player is in its dead state; the players' state written
    // into the game state. Stand-in controls: the dead answer, and how often the state was written.
    static int IsDead();
    static void UpdateGameState();
    static void SetDeadForTest(int dead);
    static int GameStateUpdatesForTest();
};
