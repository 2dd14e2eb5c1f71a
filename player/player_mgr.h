// Player manager. Stand-in until the player subsystem lands: there are no players, so the screen
// layer has no player camera.
#pragma once

struct CamGame;

class PlayerMgr {
  public:
    // Player 1's current camera for the screen layer, or null.
    static CamGame* GetElysiaCamera();
    // The stick's aim dead zone (0.4 without a manager).
    static float AimDeadZone();
    // The player's position (0 for player 1), or null without a player.
    static const struct V_t* GetPos(int player);
};
