#include "host/hbm/hbm.h"

namespace {
HBMHostView sView{0, 0, 7, {}, {}, 1, 1.0f};
s32 sSelect = HBM_SELECT_NULL;
u32 sPrevHold[4] = {};
bool sFirstCalc = true;
void (*sDrawer)(const HBMHostView&) = nullptr;
const char* const kItems[kHBMItems] = {"Close", "Wii Menu", "Reset"};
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
    sFirstCalc = false;
    if (pressed & (KPAD_BUTTON_HOME | KPAD_BUTTON_B)) {
        sSelect = HBM_SELECT_HOMEBTN;
    } else if (pressed & KPAD_BUTTON_A) {
        sSelect = sView.focus; // "Close" is HBM_SELECT_HOMEBTN
    } else {
        if (pressed & (KPAD_BUTTON_DOWN | KPAD_BUTTON_RIGHT)) sView.focus = (sView.focus + 1) % kHBMItems;
        if (pressed & (KPAD_BUTTON_UP | KPAD_BUTTON_LEFT)) sView.focus = (sView.focus + kHBMItems - 1) % kHBMItems;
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

void HBMCreateSound(void*, void*, u32) {}
void HBMUpdateSound() {}
void HBMDeleteSound() {}

const char* HBMHost_ItemName(int item) {
    return item >= 0 && item < kHBMItems ? kItems[item] : "";
}

const HBMHostView& HBMHost_View() {
    return sView;
}

void HBMHost_SetDrawer(void (*draw)(const HBMHostView&)) {
    sDrawer = draw;
}
