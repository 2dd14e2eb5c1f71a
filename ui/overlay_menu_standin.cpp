// Script menus and the game lock. Stand-in until the script menu stack lands: a user screen is the
// script function of a key, called for the player (from 1) and, for the title menu, the choice made
// on the title's prompt (1 A: a new game, 2: the credits). It closes on the second overlay update
// after it opened, unless its function returned true, which keeps it open until player 1 presses 1
// or B. A key the scripts do not define opens nothing. The game lock does nothing yet.
#include "core/script/vm.h"
#include "host/os/call_log.h"
#include "player/controller_mgr.h"
#include "player/input.h"
#include "ui/overlay.h"

namespace {
bool NewPress(unsigned buttons) {
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    const Input* in = cm ? cm->GetPrimaryInput() : nullptr;
    return in && (in->pressed & buttons) != 0;
}
} // namespace

int Overlay::RunUser(VM::VMObject* fn, int pause, int sound, int player, int passPlayer) {
    Overlay* o = mpOverlay;
    if (!o || o->mnState == STATE_MENU || o->mnRunUserActive || !fn || !VM::IsCreated()) return 0;
    o->mnCurrentPlayerInput = player;
    o->mnState = STATE_MENU;
    o->mbMenuPausesGame = u8(pause ? 1 : 0);
    o->mnSoundPaused = sound;
    o->mnRunUserActive = 1;
    const int safe = VM::GetSafeStackIndex();
    if (passPlayer) VM::SetNumber(safe, float(player));
    VM::Call(fn, safe, passPlayer ? 1 : 0, safe);
    return 1;
}

int Overlay::RunUser(unsigned key, int pause, int sound, int player, int) {
    HostCallLog_Add("Overlay::RunUser(%08x, %d)", key, player);
    Overlay* o = mpOverlay;
    if (!o || !VM::IsCreated() || o->mnState == STATE_MENU || o->mnRunUserActive) return 0;
    const VM::VarType* fn = VM::GetVar(key);
    if (!fn || !VM::IsFunction(fn)) return 0;
    o->mnUserKey = key;
    o->mnUserUpdates = 0;
    o->mbUserKeep = 0;
    o->mnCurrentPlayerInput = player;
    o->mnState = STATE_MENU;
    o->mbMenuPausesGame = u8(pause ? 1 : 0);
    o->mnSoundPaused = sound;
    o->mnRunUserActive = 1;
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->SetNumber(float(player));
    VM::GetStack(safe + 1)->SetNumber(float(o->mnTitleChoice));
    VM::Call(key, safe, 2, safe);
    // the function may have closed its screen or taken the overlay down
    if (mpOverlay == o && o->mnUserKey == key) o->mbUserKeep = VM::GetAsBool(safe) ? 1 : 0;
    return 1;
}

void Overlay::ExitRunUser(VM::VMObject* fn) {
    Overlay* o = mpOverlay;
    if (!o) return;
    if (fn && VM::IsCreated()) {
        VM::Call(fn, VM::GetSafeStackIndex(), 0, -1);
        if (mpOverlay != o) return;
    }
    o->mnCurrentPlayerInput = 1;
    o->mnPendingState = STATE_NORMAL;
    o->mnRunUserActive = 0;
    o->mbMenuPausesGame = 0;
    o->mnSoundPaused = 0;
    o->mnUserKey = 0;
}

void Overlay::UpdateStateMenu(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    if (o->mnUserKey) {
        ++o->mnUserUpdates;
        const bool close = o->mbUserKeep ? o->mnUserUpdates > 1 && NewPress(INPUT_BTN_ONE | INPUT_BTN_B)
                                         : o->mnUserUpdates >= 2;
        if (close) ExitRunUser(nullptr);
    }
    RampEffects(dt);
}

void Overlay::UpdateStateGameLock(float) {}

void Overlay::UpdateTitlePrompt() {
    Overlay* o = mpOverlay;
    if (!o) return;
    if (!o->mnUserKey && o->mbTitlePrompt && !IsPaused() && NewPress(INPUT_BTN_A | INPUT_BTN_TWO | INPUT_BTN_PLUS)) {
        // the menu's choice: 1 play (A: continue a saved game, else a new one), 2 the credits (2), 3 a new game (+)
        o->mnTitleChoice = NewPress(INPUT_BTN_A) ? 1 : NewPress(INPUT_BTN_TWO) ? 2 : 3;
        RunUser(kTitleMenu, 1, 1, 1, 0);
        if (mpOverlay != o) return;
        o->mnTitleChoice = 1;
    }
    o->mbTitlePrompt = 0;
}
