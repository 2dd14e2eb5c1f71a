/*
 * Passes each question on to the function registered for it in one shared table, or gives a
 * neutral answer while that entry is null.
 */
#include "core/hud_query.h"

#include "core/boot_wii.h"

namespace {
HudQueries sHud{};
}

// Replaces the whole table, so entries left null in queries fall back to their defaults even if
// set before.
void Hud_SetQueries(const HudQueries& queries) {
    sHud = queries;
}

const HudQueries& Hud_GetQueries() {
    return sHud;
}

void Hud_GetCursorPos(float* x, float* y, int player) {
    if (sHud.cursorPos) return sHud.cursorPos(x, y, player);
    if (x) *x = ORTHO_W * 0.5f;
    if (y) *y = ORTHO_H * 0.5f;
}

int Hud_ShowsCursor(int player) {
    return sHud.showsCursor ? sHud.showsCursor(player) : 0;
}

int Hud_GetSystemConditionCount() {
    return sHud.systemConditionCount ? sHud.systemConditionCount() : 0;
}

void Hud_PauseMovie(int pause) {
    if (sHud.pauseMovie) sHud.pauseMovie(pause);
}

int Hud_LoadBanIcon(int key) {
    return sHud.loadBanIcon ? sHud.loadBanIcon(key) : 0;
}

void Hud_FreeBanIcon() {
    if (sHud.freeBanIcon) sHud.freeBanIcon();
}

void Hud_SetBanIconAlpha(float alpha) {
    if (sHud.setBanIconAlpha) sHud.setBanIconAlpha(alpha);
}
