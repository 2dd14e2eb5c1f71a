// Script menus and the game lock. A script menu (state 2) calls the function on top of the menu
// stack once a frame with the menu player's input table and the frame time; the menu ends when the
// scripts leave it or its stack runs empty. The game lock (state 4) waits for the game to pause and
// streaming to settle, lends the city's stream memory to the scripts' functions as a heap, takes it
// back and returns to the normal state.
//
// The game flow's user screens are script functions of a key, called with the player and the
// title's choice; one that returns true and pushes no menu function stays open until its player
// presses 1 or B (a screen that shows a text and waits).
//
// Menu functions may push, pop or clear the stack, leave the menu, or take the overlay down while
// they run: each is held for its call, and nothing of the overlay is touched once it is going.
#include "core/heap.h"
#include "core/singleton.h"
#include "core/script/vm.h"
#include "core/stream/city_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/stream_extended_mem.h"
#include "core/stream/stream_mgr.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "core/input/input_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_walk.h"

namespace {
constexpr s16 kAtdBits = 24;

Input* PlayerInput(int player) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    return cm && player >= 1 && player <= 4 ? cm->GetPlayerInput(player - 1) : nullptr;
}

// The buttons pressed in this frame are the menu's (one that pauses the game): the game's world does
// not see them until they are let go. Those held from before the menu stay the world's (a glide held through a pause goes on).
void TakePressed(Input* in) {
    if (in) Input_Take(in, in->pressed);
}

bool NewPress(const Input* in, unsigned buttons) {
    return in && (in->pressed & buttons) != 0;
}

// Where the menu's player's presses stood as the menu opened.
void MarkOpened(Overlay* o, const Input* in) {
    o->mnOpenedChannel = in ? in->channel : -1;
    o->mnOpenedAt = in ? in->historyIndex : 0;
}

// True once, in the menu's first update, when its player's record was not read again since the menu
// opened: the menu opened earlier in this frame (an input callback), and the presses of the frame are
// the one that opened it and those that came with it, meant for the game.
bool OpenedThisFrame(Overlay* o, const Input* in) {
    const bool same = in && in->channel == o->mnOpenedChannel && in->historyIndex == o->mnOpenedAt;
    o->mnOpenedChannel = -1;
    return same;
}

// Calls fn with the input's script table and dt; fn is held for the call (it may pop itself).
void CallWithInput(VM::VMObject* fn, const Input* in, float dt) {
    if (!fn || !VM::IsCreated()) return;
    const int safe = VM::GetSafeStackIndex();
    VM::VMObject* table = InputMgr::GetScriptInput(in);
    if (table) VM::SetTable(safe, table);
    else VM::SetNil(safe);
    VM::SetNumber(safe + 1, dt);
    VM::LockObject(fn);
    VM::Call(fn, safe, 2, -1);
    VM::UnlockObject(fn);
}

void CallNoArgs(VM::VMObject* fn) {
    if (!fn || !VM::IsCreated()) return;
    VM::LockObject(fn);
    VM::Call(fn, VM::GetSafeStackIndex(), 0, -1);
    VM::UnlockObject(fn);
}
} // namespace

int Overlay::RunUser(VM::VMObject* fn, int pause, int sound, int player, int passPlayer) {
    Overlay* o = mpOverlay;
    if (!o || o->mnState == STATE_MENU || o->mnRunUserActive || !fn || !VM::IsCreated()) return 0;
    OverlayWalk walk(o);
    o->mnCurrentPlayerInput = player;
    if (pause) TakePressed(PlayerInput(player));
    MarkOpened(o, PlayerInput(player));
    o->mnState = STATE_MENU;
    o->mbMenuPausesGame = u8(pause ? 1 : 0);
    o->mnSoundPaused = sound;
    o->mnRunUserActive = 1;
    const int safe = VM::GetSafeStackIndex();
    if (passPlayer) VM::SetNumber(safe, float(player));
    VM::LockObject(fn);
    VM::Call(fn, safe, passPlayer ? 1 : 0, safe);
    VM::UnlockObject(fn);
    return 1;
}

int Overlay::RunUser(unsigned key, int pause, int sound, int player, int) {
    HostCallLog_Add("Overlay::RunUser(%08x, %d)", key, player);
    Overlay* o = mpOverlay;
    if (!o || !VM::IsCreated() || o->mnState == STATE_MENU || o->mnRunUserActive) return 0;
    const VM::VarType* fn = VM::GetVar(key);
    if (!fn || !VM::IsFunction(fn)) return 0;
    OverlayWalk walk(o);
    o->mnUserKey = key;
    o->mbUserKeep = 0;
    o->mnCurrentPlayerInput = player;
    if (pause) TakePressed(PlayerInput(player));
    MarkOpened(o, PlayerInput(player));
    o->mnState = STATE_MENU;
    o->mbMenuPausesGame = u8(pause ? 1 : 0);
    o->mnSoundPaused = sound;
    o->mnRunUserActive = 1;
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->SetNumber(float(player));
    VM::GetStack(safe + 1)->SetNumber(float(o->mnTitleChoice));
    VM::Call(key, safe, 2, safe);
    // the function may have closed its screen or taken the overlay down
    if (!o->mbDestroyed && o->mnUserKey == key) o->mbUserKeep = VM::GetAsBool(safe) ? 1 : 0;
    return 1;
}

void Overlay::ExitRunUser(VM::VMObject* fn) {
    Overlay* o = mpOverlay;
    if (!o) return;
    OverlayWalk walk(o);
    if (fn && VM::IsCreated()) {
        CallNoArgs(fn);
        if (o->mbDestroyed) return;
    }
    o->mnCurrentPlayerInput = 1;
    o->mnPendingState = STATE_NORMAL;
    o->mnRunUserActive = 0;
    if (ControllerMgr* cm = ControllerMgr::mpInstance) {
        for (int c = 0; c < kChannels; ++c)
            if (Input* in = cm->GetInput(c)) {
                // the button that closed a menu that paused the game does not go on into the game
                if (o->mbMenuPausesGame) TakePressed(in);
                Input_Clear(in);
                Input_ClearEdge(in);
            }
        cm->StopRumbling();
    }
    o->mbMenuPausesGame = 0;
    o->mnSoundPaused = 0;
    o->mnOpenedChannel = -1;
    o->mnUserKey = 0;
    o->mbUserKeep = 0;
}

void Overlay::ClearMenuStack() {
    Overlay* o = mpOverlay;
    while (o && o->mnMenuStack > 0) {
        VM::VMObject* fn = o->mapMenuStack[--o->mnMenuStack];
        o->mapMenuStack[o->mnMenuStack] = nullptr;
        if (fn && VM::IsCreated()) VM::UnlockObject(fn);
    }
}

void Overlay::UpdateStateMenu(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    OverlayWalk walk(o);
    Input* in = PlayerInput(o->mnCurrentPlayerInput);
    if (!in) {
        o->mnCurrentPlayerInput = 1;
        in = PlayerInput(1);
    }
    if (in) in->flags |= kAtdBits;
    // what is pressed under a menu that pauses the game is the menu's; below one that leaves the game
    // running the player's presses reach the game too
    if (o->mbMenuPausesGame) TakePressed(in);
    // a menu opened earlier in this frame reads none of the frame's presses
    const bool reads = !OpenedThisFrame(o, in);
    if (o->mnMenuStack > 0) {
        if (reads) CallWithInput(o->mapMenuStack[o->mnMenuStack - 1], in, dt);
        if (o->mbDestroyed) return;
    } else if (o->mbUserKeep) {
        // a user screen that waits: 1 or B of its player goes on (not in the frame it opened in)
        if (reads && o->mbUserKeep == 1 && o->mnPendingState < 0 && NewPress(in, INPUT_BTN_ONE | INPUT_BTN_B))
            ExitRunUser(nullptr);
    } else if (!o->mpTextureReadyCB && o->mnPendingState < 0) {
        ExitRunUser(nullptr);
    }
    if (o->mbDestroyed) return;
    RampEffects(dt);
}

void Overlay::SetStickFlagsOfChannelsInUse(bool on) {
    if (ControllerMgr* cm = ControllerMgr::mpInstance)
        for (int c = 0; c < kChannels; ++c)
            if (Input* in = cm->GetInput(c); in && in->connected)
                in->flags = s16(on ? in->flags | kAtdBits : in->flags & ~kAtdBits);
}

void Overlay::UpdateStateGameLock(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    OverlayWalk walk(o);
    SetStickFlagsOfChannelsInUse(true);
    switch (o->mnLockStep) {
    case 0: {
        CityMgr* city = CityMgrPub_GetCityMgr();
        if (!StreamMgr::isIdle() || !city || !city->IsCityLoaded()) break;
        if (o->mpfPauseQuery && !o->mpfPauseQuery()) {
            ++o->mnLockRetries;
            break;
        }
        o->mnLockStep = 1;
        break;
    }
    case 1:
        o->mnLockStep = 2;
        break;
    case 2:
        if (StreamMgr::FlushDelayedDelete() == 0) o->mnLockStep = 3;
        break;
    case 3: {
        void* memory = StreamMgr::LockCityMemory(u32(o->mnLockSize), int(o->mnLockFlag), u32(o->mnLockValue));
        // no memory to lend: the scripts run all the same, without the heap
        if (memory && o->mnLockSize > 0) o->mpLockHeap = Heap_NewInPlace(memory, u32(o->mnLockSize), "TempMov");
        else OSReport("Overlay: the game lock got no city memory of %d bytes\n", o->mnLockSize);
        o->mnLockStep = 4;
        break;
    }
    case 4: {
        const Input* in = PlayerInput(o->mnCurrentPlayerInput);
        if (!in) {
            o->mnLockStep = 5;
        } else if (VM::VMObject* enter = o->mpLockEnter) {
            o->mpLockEnter = nullptr; // called once
            CallWithInput(enter, in, dt);
            VM::UnlockObject(enter);
        } else if (o->mnMenuStack > 0) {
            CallWithInput(o->mapMenuStack[o->mnMenuStack - 1], in, dt);
        } else {
            o->mnLockStep = 5;
        }
        break;
    }
    case 5:
        // the heap goes before its memory goes back: none of the heaps may lie in the city's memory
        Heap_Delete(static_cast<Heap*>(o->mpLockHeap));
        o->mpLockHeap = nullptr;
        o->mfIconTimer = 0;
        StreamMgr_SetExtendedMemory(1);
        o->mnLockStep = 6;
        break;
    case 6:
        if (StreamMgr::UnlockCityMemory()) o->mnLockStep = 7;
        break;
    case 7:
        if (o->mfIconTimer <= 1.0f) {
            o->mfIconTimer += dt;
            break;
        }
        if (!StreamMgr::isIdle() || o->mnWaiting > 0 || StreamMgr::FlushDelayedDelete() != 0) break;
        o->mnLockStep = 8;
        if (VM::VMObject* exit = o->mpLockExit) {
            o->mpLockExit = nullptr;
            CallNoArgs(exit);
            VM::UnlockObject(exit);
            if (o->mbDestroyed) return;
        }
        o->mnState = STATE_NORMAL;
        Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance()->ResumeAllSounds();
        break;
    default:
        break;
    }
}

void Overlay::UpdateTitlePrompt() {
    Overlay* o = mpOverlay;
    if (!o) return;
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    const Input* in = cm ? cm->GetPrimaryInput() : nullptr;
    if (!o->mnUserKey && o->mbTitlePrompt && !IsPaused() && NewPress(in, INPUT_BTN_A | INPUT_BTN_TWO | INPUT_BTN_PLUS)) {
        // the menu's choice: 1 the title menu (A), 2 the credits (2), 3 a new game (+)
        o->mnTitleChoice = NewPress(in, INPUT_BTN_A) ? 1 : NewPress(in, INPUT_BTN_TWO) ? 2 : 3;
        OverlayWalk walk(o);
        RunUser(kTitleMenu, 1, 1, 1, 0);
        if (o->mbDestroyed) return;
        o->mnTitleChoice = 1;
    }
    o->mbTitlePrompt = 0;
}
