#include "host/hbm/hbm.h"

#include <cstring>

#include "host/os/host_alloc.h"
#include "host/soundkit/fmod_system.h"

namespace {
HBMHostView sView{0, 0, 7, {}, {}, 1, 1.0f, {}, {}, {}};
s32 sSelect = HBM_SELECT_NULL;
u32 sPrevHold[4] = {};
bool sFirstCalc = true;
void (*sDrawer)(const HBMHostView&) = nullptr;
const char* const kItems[kHBMItems] = {"Close", "Wii Menu", "Reset"};
const HBMHostBox kBoxes[kHBMItems] = {{470, 430, 630, 470}, {60, 200, 300, 300}, {340, 200, 580, 300}};
// Where each remote pointed at the last step: a pointer takes an item only as it moves.
bool sWasPointing[4] = {};
f32 sLastX[4] = {}, sLastY[4] = {};

int ItemAt(f32 x, f32 y) {
    const f32 px = 320 + x * 320, py = 240 - y * 240;
    for (int i = 0; i < kHBMItems; ++i)
        if (px >= kBoxes[i].x0 && px <= kBoxes[i].x1 && py >= kBoxes[i].y0 && py <= kBoxes[i].y1) return i;
    return -1;
}

// The menu's sounds: the archive's bank, made at HBMCreateSound, kept until the next one (a close
// or select sound plays to its end after the menu is gone).
FMOD::System* sSystem = nullptr;
u32 sArchiveBytes = 0;
const void* sArchive = nullptr;
FMOD::Sound* sBank = nullptr;
HostString sPlayed;

void ReleaseSounds() {
    if (sBank) sBank->release(); // its channels stop
    sBank = nullptr;
    sArchive = nullptr;
}

void Play(const char* name) {
    if (!sPlayed.empty()) sPlayed += ' ';
    sPlayed += name;
    int count = 0;
    if (!sSystem || !sBank || sBank->getNumSubSounds(&count) != FMOD_OK) return;
    for (int i = 0; i < count; ++i) {
        FMOD::Sound* sub = nullptr;
        char got[32] = "";
        if (sBank->getSubSound(i, &sub) != FMOD_OK || !sub || sub->getName(got, sizeof got) != FMOD_OK) continue;
        if (std::strcmp(got, name) != 0) continue;
        sSystem->playSound(FMOD_CHANNEL_FREE, sub, false, nullptr);
        return;
    }
}
} // namespace

void HBMCreate(const HBMDataInfo* info) {
    const s32 volume = sView.volume;
    sView = HBMHostView{};
    sView.created = 1;
    sView.volume = volume;
    sView.region = info ? info->region : 1;
    sView.adjustX = info ? info->adjustX : 1.0f;
    sSelect = HBM_SELECT_NULL;
}

void HBMDelete() {
    sView.created = 0;
}

void HBMInit() {
    sView.focus = 0;
    sSelect = HBM_SELECT_NULL;
    // the press that opened the menu is not a press inside it
    sFirstCalc = true;
}

void HBMSetAdjustFlag(s32) {}

s32 HBMCalc(const HBMControllerData* c) {
    if (!sView.created) return HBM_SELECT_HOMEBTN;
    u32 pressed = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const KPADStatus* k = c ? c->wiiCon[ch].kpad : nullptr;
        sView.connected[ch] = k ? 1 : 0;
        sView.battery[ch] = k ? 4 : 0;
        const u32 hold = k ? k->hold : 0;
        if (!sFirstCalc) pressed |= hold & ~sPrevHold[ch];
        sPrevHold[ch] = hold;
    }
    const s32 focus = sView.focus;
    for (int ch = 0; ch < 4; ++ch) {
        const KPADStatus* k = c ? c->wiiCon[ch].kpad : nullptr;
        sView.pointing[ch] = k && k->dpdValid > 0 ? 1 : 0;
        sView.pointX[ch] = c ? c->wiiCon[ch].pos_x : 0.0f;
        sView.pointY[ch] = c ? c->wiiCon[ch].pos_y : 0.0f;
        // a pointer resting where it was as the menu opened takes nothing
        const bool moved = !sWasPointing[ch] || sView.pointX[ch] != sLastX[ch] || sView.pointY[ch] != sLastY[ch];
        const int item = ItemAt(sView.pointX[ch], sView.pointY[ch]);
        if (sView.pointing[ch] && moved && !sFirstCalc && item >= 0) sView.focus = item;
        sWasPointing[ch] = sView.pointing[ch];
        sLastX[ch] = sView.pointX[ch];
        sLastY[ch] = sView.pointY[ch];
    }
    sFirstCalc = false;
    if (pressed & (KPAD_BUTTON_HOME | KPAD_BUTTON_B)) {
        sSelect = HBM_SELECT_HOMEBTN;
        Play("close");
    } else if (pressed & KPAD_BUTTON_A) {
        sSelect = sView.focus; // "Close" is HBM_SELECT_HOMEBTN
        Play(sSelect == HBM_SELECT_HOMEBTN ? "close" : "select");
    } else {
        // The D-pad moves as the buttons lie: Close alone in the top bar, Wii Menu and Reset side by
        // side below it; it never wraps round onto a button that leaves the game.
        if (pressed & KPAD_BUTTON_DOWN && sView.focus == 0) sView.focus = 1;
        if (pressed & KPAD_BUTTON_UP) sView.focus = 0;
        if (pressed & KPAD_BUTTON_RIGHT && sView.focus == 1) sView.focus = 2;
        if (pressed & KPAD_BUTTON_LEFT && sView.focus == 2) sView.focus = 1;
        if (sView.focus != focus) Play("cursor");
        if ((pressed & KPAD_BUTTON_PLUS) && sView.volume < 10) ++sView.volume;
        if ((pressed & KPAD_BUTTON_MINUS) && sView.volume > 0) --sView.volume;
    }
    return sSelect;
}

void HBMDraw() {
    if (sView.created && sDrawer) sDrawer(sView);
}

s32 HBMGetSelectBtnNum() {
    return sSelect;
}

void HBMCreateSound(void* soundArchive, void*, u32) {
    if (soundArchive != sArchive || !sBank) {
        ReleaseSounds();
        if (sSystem && soundArchive && sArchiveBytes) {
            FMOD_CREATESOUNDEXINFO ex{};
            ex.cbsize = sizeof ex;
            ex.length = sArchiveBytes;
            if (sSystem->createSound(static_cast<const char*>(soundArchive), FMOD_OPENMEMORY_POINT | FMOD_2D, &ex,
                                     &sBank) != FMOD_OK)
                sBank = nullptr;
            sArchive = soundArchive;
        }
    }
    Play("open");
}
void HBMUpdateSound() {}
void HBMDeleteSound() {}

void HBMHost_SetSoundKit(FMOD::System* system, u32 archiveBytes) {
    if (system != sSystem || archiveBytes != sArchiveBytes || !system) ReleaseSounds();
    sSystem = system;
    sArchiveBytes = archiveBytes;
}

std::string HBMHost_TakeSoundsPlayed() {
    std::string played(sPlayed.c_str());
    sPlayed.clear();
    return played;
}

const HBMHostBox& HBMHost_ItemBox(int item) {
    return kBoxes[item >= 0 && item < kHBMItems ? item : 0];
}

const char* HBMHost_ItemName(int item) {
    return item >= 0 && item < kHBMItems ? kItems[item] : "";
}

const HBMHostView& HBMHost_View() {
    return sView;
}

void HBMHost_SetDrawer(void (*draw)(const HBMHostView&)) {
    sDrawer = draw;
}
