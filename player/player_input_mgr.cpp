/*
 * Binds one player input to each controller channel and drives them all from a single static
 * instance. Create brings up the input manager before it reads the controller records, and Destroy
 * takes the two down in the opposite order. In Update the values are copied to the script table
 * after the player input is refreshed and before the callbacks run, so scripts see the current
 * frame.
 */
#include "player/player_input_mgr.h"

#include <new>

#include "core/crc32.h"
#include "platform/hbm_mgr.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "core/input/input_mgr.h"
#include "ui/overlay.h"

PlayerInputMgr* PlayerInputMgr::mpInstance = nullptr;

namespace {
int sUpdates = 0;

constexpr u32 kNunchukGesture[3] = {0xAC5FCC35, 0x7A109BCE, 0x95D2F0F0};
constexpr u32 kRemoteGesture[3] = {0x831E7628, 0x555121D3, 0xBA934AED};
constexpr u32 kSpinSpeed0 = 0x693AED42, kSpinSpeed1 = 0xF033BCF8;

// The keys must be listed in x, y, z order.
void PutVector(VM::VMObject* t, const u32 (&keys)[3], const V_t& v) {
    InputMgr_PutNumber(t, keys[0], v.x);
    InputMgr_PutNumber(t, keys[1], v.y);
    InputMgr_PutNumber(t, keys[2], v.z);
}
} // namespace

void PlayerInputMgr::Create() {
    if (mpInstance) return;
    InputMgr::Create();
    mpInstance = new PlayerInputMgr();
    ControllerMgr* cm = ControllerMgr::mpInstance;
    // Without a controller manager the channels get a null record, and Update skips them.
    for (int c = 0; c < kChannels; ++c)
        mpInstance->maPlayerInput[c].mpInput = cm ? cm->maInput[c] : nullptr;
}

void PlayerInputMgr::Destroy() {
    if (!mpInstance) return;
    delete mpInstance;
    // Cleared before the input manager goes, so nothing reached from its teardown finds the
    // deleted instance.
    mpInstance = nullptr;
    InputMgr::Destroy();
}

void PlayerInputMgr::Update(float dt) {
    ++sUpdates;
    if (!mpInstance) return;
    InputMgr::Update(dt);
    // The input manager has already been updated by now; a system condition or the home menu holds
    // back just the player inputs, script values and callbacks.
    if (Overlay::GetSystemConditionCount() != 0 || HBMmgr::IsHomeMenuStart()) return;
    for (int c = 0; c < kChannels; ++c) {
        // A callback may take the managers down: look again for every channel.
        if (!mpInstance) return;
        PlayerInput& pi = mpInstance->maPlayerInput[c];
        if (!pi.mpInput || !pi.mpInput->connected) continue;
        pi.Update(dt);
        UpdateScriptInput(c);
        InputMgr::RunCallbacks(c, dt);
    }
}

void PlayerInputMgr::UpdateScriptInput(int channel) {
    InputMgr* im = InputMgr::mpInstance;
    if (!mpInstance || !im || channel < 0 || channel >= kChannels) return;
    VM::VMObject* t = im->maTables[channel];
    const PlayerInput& pi = mpInstance->maPlayerInput[channel];
    if (!t || !pi.mpInput) return;
    using Cinder::Crc32;
    InputMgr_PutBool(t, Crc32("shaking_1"), pi.mvNunchukShakeState & 1);
    InputMgr_PutBool(t, Crc32("shaking_2"), pi.mvRemoteShakeState & 1);
    // Bit 0 of a shake state feeds the plain keys and bit 1 the "_cur" keys: a state of 2 gives
    // shaking_1 false and shaking_1_cur true. When the option is off, the "_cur" keys are not
    // written at all.
    if (im->mvUseCurrentButtons) {
        InputMgr_PutBool(t, Crc32("shaking_1_cur"), pi.mvNunchukShakeState & 2);
        InputMgr_PutBool(t, Crc32("shaking_2_cur"), pi.mvRemoteShakeState & 2);
    }
    PutVector(t, kNunchukGesture, pi.mpInput->nunchukGesture);
    PutVector(t, kRemoteGesture, pi.mpInput->remoteGesture);
    InputMgr_PutNumber(t, kSpinSpeed0, pi.mvSpinSpeed0);
    InputMgr_PutNumber(t, kSpinSpeed1, pi.mvSpinSpeed1);
}

void PlayerInputMgr::DescsGoing() {
    for (int c = 0; c < kChannels; ++c) {
        PlayerInput& pi = maPlayerInput[c];
        // A channel already reading its own copy is skipped; otherwise the record is copied first
        // and the pointer switched after.
        if (pi.mpDesc == &maKeptDesc[c] || !DescMgr::IsGoing(pi.mpDesc)) continue;
        maKeptDesc[c] = *pi.mpDesc;
        pi.mpDesc = &maKeptDesc[c];
    }
}

PlayerInput* PlayerInputMgr::GetPlayerInput(const Input* in) {
    if (!mpInstance || !in) return nullptr;
    for (PlayerInput& pi : mpInstance->maPlayerInput)
        if (pi.mpInput == in) return &pi;
    return nullptr;
}

int PlayerInputMgr::UpdateCountForTest() {
    return sUpdates;
}
