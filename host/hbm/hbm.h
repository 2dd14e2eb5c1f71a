// Host replacement of the console's HOME button menu library. The menu is the project's own: a
// bar to close it, "Wii Menu" (leave to the console's menu) and "Reset", the remotes' batteries
// and the remote speaker's volume. Its logic lives here; the game's wrapper draws it through a
// drawer it installs (HBMHost_SetDrawer), from the view this layer keeps. Its sounds come from the
// sound archive given to HBMCreateSound: a sound-kit bank with the sub-sounds "open", "close",
// "select" and "cursor". The layout, message and configuration files are not read.
#pragma once
#include <string>

#include "host/os/types.h"
#include "host/pad/kpad.h"

namespace FMOD {
class System;
}

struct HBMDataInfo {
    void* layoutBuf;
    void* spkSeBuf;
    void* msgBuf;
    void* configBuf;
    void* mem;
    void* sound_callback;
    s32 backFlag;
    s32 region; // console language code
    s32 cursor;
    s32 messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;
    f32 adjustX, adjustY;
    void* pAllocator;
};

struct HBMKPadData {
    KPADStatus* kpad; // null: no controller on the channel
    f32 pos_x, pos_y;
    u32 use_devtype;
};

struct HBMControllerData {
    HBMKPadData wiiCon[4];
};

// The buttons: HBMGetSelectBtnNum's answer once HBMCalc has closed the menu.
enum HBMSelectBtnNum : s32 {
    HBM_SELECT_NULL = -1,
    HBM_SELECT_HOMEBTN = 0, // closed (HOME, B or "Close")
    HBM_SELECT_BTN1 = 1,    // "Wii Menu"
    HBM_SELECT_BTN2 = 2,    // "Reset"
};

void HBMCreate(const HBMDataInfo* info);
void HBMDelete();
void HBMInit();
void HBMSetAdjustFlag(s32 on);
// Steps the menu with the controllers: HBM_SELECT_NULL while it stays open, else the button.
s32 HBMCalc(const HBMControllerData* controllers);
void HBMDraw();
s32 HBMGetSelectBtnNum();
void HBMCreateSound(void* soundArchive, void* work, u32 size);
void HBMUpdateSound();
void HBMDeleteSound();

// ---- host -----------------------------------------------------------------------------------
constexpr int kHBMItems = 3; // "Close", "Wii Menu", "Reset"
struct HBMHostView {
    s32 created;
    s32 focus;        // the item the cursor is on (0 to kHBMItems - 1)
    s32 volume;       // the remote speaker's volume, 0 to 10 (plus and minus)
    s32 connected[4]; // a remote on the channel
    s32 battery[4];   // its battery in bars, 0 to 4 (the host's controllers always show 4)
    s32 region;
    f32 adjustX;
    s32 pointing[4];        // the remote points at the screen
    f32 pointX[4], pointY[4]; // where, -1 to 1 each way (y downward)
};
const char* HBMHost_ItemName(int item);
// An item's box on the menu's 640x480 screen, y upward from its foot, as the drawer draws it. A
// pointer that moves onto a box (or comes to the screen over it) puts the cursor on that item.
struct HBMHostBox {
    f32 x0, y0, x1, y1;
};
const HBMHostBox& HBMHost_ItemBox(int item);
const HBMHostView& HBMHost_View();
void HBMHost_SetDrawer(void (*draw)(const HBMHostView& view));
// The sound kit the menu's sounds play through (null: silent) and the bytes of the sound archive
// the next HBMCreateSound gets. Null releases the sounds made (before the archive is freed).
void HBMHost_SetSoundKit(FMOD::System* system, u32 archiveBytes);
// The names of the menu sounds started, oldest first, blank-separated; Take empties the list.
std::string HBMHost_TakeSoundsPlayed();
