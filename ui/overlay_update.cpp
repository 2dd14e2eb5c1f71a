// The overlay's frame: the clicks, the state machine, the pointer pass, the element pass and the buttons.
#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/underwater_effect.h"
#include "ui/button_element.h"
#include "ui/overlay.h"
#include "ui/overlay_element.h"
#include "ui/overlay_script.h"
#include "ui/overlay_walk.h"

namespace {
Input* PlayerInput(int player) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    return cm && player >= 1 && player <= 4 ? cm->GetPlayerInput(player - 1) : nullptr;
}

constexpr s16 kPointerValid = 32;
constexpr int kOffScreenFrames = 5;
} // namespace

void Overlay::Update(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    OverlayWalk walk(o);
    // 1. a pending state
    if (o->mnPendingState >= 0) {
        o->mnPrevState = o->mnState;
        o->mnState = o->mnPendingState;
        o->mnPendingState = -1;
    }
    // 2.
    UpdateCursorMove(dt);
    if (o->mbDestroyed) return;
    ClickPass();
    if (o->mbDestroyed) return;
    if (o->mpDesc && o->mnEffectDescs > 0) {
        PointerPass(dt);
        if (o->mbDestroyed) return;
        if (o->mnSystemCondition > 0 || o->mbConditionChanged) {
            o->mbConditionChanged = 0;
            if (o->mnState == STATE_NORMAL) UpdateNormal(dt);
            // a movie that could not open (the disc went away) is started again
            RestartFailedMovie();
            if (o->mbDestroyed) return;
        } else {
            // 3. the script movie steps before the state
            UpdateMovie(dt);
            if (o->mbDestroyed) return;
            switch (o->mnState) {
            case STATE_START:
                o->mnState = STATE_NORMAL;
                break;
            case STATE_NORMAL:
                UpdateNormal(dt);
                break;
            case STATE_MENU:
                UpdateStateMenu(dt);
                break;
            case STATE_BAD_STREAMING:
                break;
            default:
                UpdateStateGameLock(dt);
                break;
            }
        }
    } else {
        // the first frames
        if (!o->mpDesc) FindDescriptors();
        if (o->mnEffectDescs == 0 && DescMgr::mpMgr)
            o->mnEffectDescs =
                DescMgr::FindAllByType(int(Cinder::Crc32("effect").Value()),
                                       reinterpret_cast<void**>(o->mapEffectDescs), kEffectDescs);
        // no movie steps before the effect descriptors are found
        if (o->mnState == STATE_MENU) UpdateStateMenu(dt);
    }
    if (o->mbDestroyed) return;
    // 5. the cursor settings, once the descriptor is known (its offsets came as it was found: a
    // script may have set its own since)
    if (o->mpDesc && o->mfCursorSize == -1.0f) {
        o->mfCursorSize = o->mpDesc->cursorSize;
        SetCursorTexturesFromDesc(o->mpDesc);
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->TurnAllWiiPointersOff();
    }
    // 6. one deferred script registration a frame
    DeferredOverlayRegisterDFun::RegisterNext();
    // 7. the elements
    ElementPass(dt);
    if (o->mbDestroyed) return;
    // 8.
    IsPreloadFinished();
    if (o->mbDestroyed) return;
    // 9.
    if (UnderwaterEffect* water = UnderwaterEffect::GetInstance()) water->Update(dt);
    // 10.
    o->mfIconTimer += dt;
    // 11.
    if (o->mnSystemCondition == 0) {
        UpdateFading(dt);
        if (o->mbDestroyed) return;
        UpdateTitlePrompt();
        if (o->mbDestroyed) return;
    }
    ButtonPass(dt);
}

void Overlay::UpdateNormal(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    if (o->mfFadeRate == 0.0f) {
        if (!o->mpDesc) FindDescriptors();
        if (const OverlayDesc* d = o->mpDesc) {
            o->mfMessageRate = o->mnMessageCount > 0 ? d->fadeInRate : d->fadeOutRate;
            float level = o->mfMessageLevel + o->mfMessageRate * dt;
            o->mfMessageLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        }
    }
    RampEffects(dt);
}

void Overlay::RampEffects(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    for (EffectDesc* e : o->mapEffectDescs) {
        if (!e) continue;
        e->strength += e->strengthDelta * dt;
        if (e->strengthDelta > 0.0f)
            e->strength = e->strength < e->strengthDest ? e->strength : e->strengthDest;
        else
            e->strength = e->strength > e->strengthDest ? e->strength : e->strengthDest;
    }
}

void Overlay::PointerPass(float dt) {
    Overlay* o = mpOverlay;
    ControllerMgr* cm = ControllerMgr::mpInstance;
    if (!o || !cm) return;
    for (int i = 0; i < kChannels && !o->mbDestroyed; ++i) {
        CursorChannel& c = o->maCursor[i];
        Input* in = cm->GetInput(i);
        if ((!in || !in->connected) && cm->maChannelPlayer[i] == 0) {
            c.x = c.y = -1;
            continue;
        }
        const bool enabled = c.enabled2D || c.enabled3D;
        auto tell = [&](bool offScreen) {
            c.offScreen = offScreen ? 1 : 0;
            if (!VM::IsCreated()) return;
            const int safe = VM::GetSafeStackIndex();
            VM::SetNumber(safe, float(i + 1));
            VM::SetBool(safe + 1, offScreen ? 1 : 0);
            VM::Call(o->mpCursorOffScreenCB, safe, 2, -1);
        };
        if (in && (in->flags & kPointerValid)) {
            if (c.offScreenCount > 0) --c.offScreenCount;
            if (o->mpCursorOffScreenCB && c.offScreen && c.offScreenCount <= 0 && enabled) tell(false);
            c.pointerValid = 1;
            c.visibility = c.visibility + dt > 1.0f ? 1.0f : c.visibility + dt;
        } else {
            if (c.offScreenCount < kOffScreenFrames) ++c.offScreenCount;
            if (o->mpCursorOffScreenCB && !c.offScreen && c.offScreenCount >= kOffScreenFrames && enabled)
                tell(true);
            c.pointerValid = 0;
            c.visibility = c.visibility - dt < 0.0f ? 0.0f : c.visibility - dt;
        }
        if (o->mbDestroyed) return;
        if (enabled) {
            u8* request = c.enabled2D && c.pointerRequest2D
                              ? &c.pointerRequest2D
                              : (c.enabled3D && c.pointerRequest3D ? &c.pointerRequest3D : nullptr);
            if (request) {
                *request = 0;
                if (in) cm->TurnWiiPointerOn(in);
                c.pointerOnFrames = 0;
            } else if (c.pointerOnFrames < 2) {
                ++c.pointerOnFrames;
            }
            if (in) {
                c.x = (in->pointerX + 1.0f) * 0.5f * ORTHO_W;
                c.y = (in->pointerY - 1.0f) / -2.0f * ORTHO_H;
            }
        } else {
            c.pointerOnFrames = 0;
            for (u8* request : {&c.pointerRequest2D, &c.pointerRequest3D})
                if (*request) {
                    *request = 0;
                    if (in) cm->TurnWiiPointerOff(in);
                }
        }
    }
}

void Overlay::ElementPass(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    o->UpdateLayers(kLayers, PlayerInput(o->mnCurrentPlayerInput), dt);
}

void Overlay::UpdateLayers(int layers, Input* input, float dt) {
    const int paused = IsPaused() || mnSystemCondition != 0 ? 1 : 0;
    for (int l = 0; l < layers && !mbDestroyed; ++l) {
        // an update may remove elements or move them between layers: the count is read again each
        // time, and a removed element is deleted only after the walk
        for (int i = 0; i < manLayerCount[l] && !mbDestroyed;) {
            OverlayElement* e = maLayers[l][i];
            if (e->IsReadyToDie()) {
                TakeOut(maLayers[l], &manLayerCount[l], e);
                Dispose(e);
                continue;
            }
            e->Update(input, dt, paused);
            ++i;
        }
    }
}

template <class Fn> void Overlay::EachButton(Fn fn) {
    Overlay* o = mpOverlay;
    ControllerMgr* cm = ControllerMgr::mpInstance;
    if (!o || !cm) return;
    // each pass marks the buttons first and then visits, one at a time, a button still listed and
    // still marked: a callback may remove or add buttons
    auto pass = [o, &fn](ButtonElement** list, const int& count, int channel) {
        for (int i = 0; i < count; ++i)
            list[i]->mbMarked = 1;
        while (!o->mbDestroyed) {
            ButtonElement* next = nullptr;
            for (int i = 0; i < count && !next; ++i)
                if (list[i]->mbMarked) next = list[i];
            if (!next) break;
            next->mbMarked = 0;
            fn(next, channel);
        }
    };
    if (o->mnSystemCondition == 0) {
        for (int ch = 0; ch < kChannels && !o->mbDestroyed; ++ch)
            if (cm->maChannelPlayer[ch] != 0 && (o->maCursor[ch].enabled2D || o->maCursor[ch].enabled3D))
                pass(o->mapButtons, o->mnButtons, ch);
    } else if (o->mpDesc) {
        // each channel that has a player: the button reads that channel's remote, the one whose
        // cursor is drawn (the player's number less one would name another remote, or none, when
        // players and channels differ)
        for (int ch = 0; ch < kChannels && !o->mbDestroyed; ++ch)
            if (cm->maChannelPlayer[ch] != 0) pass(o->mapSystemButtons, o->mnSystemButtons, ch);
    }
}

void Overlay::ButtonPass(float dt) {
    EachButton([dt](ButtonElement* b, int channel) { b->Update(channel, dt); });
}

void Overlay::ClickPass() {
    EachButton([](ButtonElement* b, int channel) { b->TakeClick(channel); });
}
