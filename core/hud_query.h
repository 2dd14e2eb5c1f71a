// What the heads-up display answers to the layers below it (physics, animation, save data, the HOME
// menu): where a player's pointer stands, whether that pointer shows, how many system messages hold
// the game, pausing the movie it plays, and the HOME menu's ban icon. The overlay's answers are
// registered at start-up; until then the pointer rests mid-screen and shows nothing, no message holds
// the game, no movie plays and no ban icon ever loads.
#pragma once

struct HudQueries {
    void (*cursorPos)(float* x, float* y, int player);
    int (*showsCursor)(int player);
    int (*systemConditionCount)();
    void (*pauseMovie)(int pause);
    int (*loadBanIcon)(int key); // 1 once the icon's texture is in
    void (*freeBanIcon)();
    void (*setBanIconAlpha)(float alpha);
};

void Hud_SetQueries(const HudQueries& queries);
const HudQueries& Hud_GetQueries();

// In screen units (ORTHO_W by ORTHO_H).
void Hud_GetCursorPos(float* x, float* y, int player);
// player 1 to 4.
int Hud_ShowsCursor(int player);
int Hud_GetSystemConditionCount();
void Hud_PauseMovie(int pause);
int Hud_LoadBanIcon(int key);
void Hud_FreeBanIcon();
void Hud_SetBanIconAlpha(float alpha);
