#include "ui/overlay.h"
#include "ui/overlay_underwater.h"

#include <algorithm>
#include <vector>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "physics/spring_action.h"
#include "platform/movie.h"
#include "host/os/call_log.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "ui/button_element.h"
#include "ui/overlay_element.h"
#include "ui/overlay_walk.h"
#include "ui/character_frame_element.h"
#include "ui/check_box_slider.h"
#include "ui/comp_container_element.h"
#include "ui/element_effects.h"
#include "ui/text_element.h"
#include "ui/texture_element.h"
#include "ui/virtual_keyboard.h"
#include "ui/hud_classes.h"
#include "render/tex_rom_str.h"

Overlay* Overlay::mpOverlay = nullptr;

// Marks one of the overlay's own calls; the outermost deletes what was removed during it, and the
// overlay itself when it was destroyed meanwhile.

namespace {
// Forgets the element as a parent, so no child is left pointing at it.
void Orphan(Overlay* o, const OverlayElement* gone) {
    auto clear = [gone](OverlayElement* e) {
        if (e && e->mpParent == gone) e->mpParent = nullptr;
    };
    for (int l = 0; l < Overlay::kLayers; ++l)
        for (int i = 0; i < o->manLayerCount[l]; ++i)
            clear(o->maLayers[l][i]);
    for (int i = 0; i < o->mnWaiting; ++i)
        clear(o->mapWaiting[i]);
    for (int i = 0; i < o->mnReady; ++i)
        clear(o->mapReady[i]);
}
} // namespace

Overlay::Overlay() {
    mpMovieHeap = Heap_NewInMem2(HostHeapSize(kMovieHeapSize), "Overlay Movie - Heap", ALIGN_8);
}

Overlay::~Overlay() {
    // the world keeps the pointer springs; they must not clear slots of a freed overlay
    for (CursorLook& c : maCursorLook)
        if (c.spring) static_cast<HavokPhysics::SpringAction*>(c.spring)->mppHolder = nullptr;
    ReleaseTitleTextures();
    FreeFadingTexture();
    for (TexRomStr** t : {&mpContinuePrompt, &mpHbmBanIcon})
        if (*t) (*t)->Delete(0), *t = nullptr;
    delete mpMoviePlayer; // made in the movie heap or another one still there
    mpMoviePlayer = nullptr;
    if (mpMovieEndCB && VM::IsCreated()) VM::UnlockObject(mpMovieEndCB);
    mpMovieEndCB = nullptr;
    if (mpMovieHeap) Heap_Delete(static_cast<Heap*>(mpMovieHeap));
    if (mpLockHeap) Heap_Delete(static_cast<Heap*>(mpLockHeap)); // lent by the game lock
    mpLockHeap = nullptr;
    mpMovieHeap = nullptr;
    // the elements' destructors see an overlay that is going: nothing walks the lists any more
    for (int l = 0; l < kLayers; ++l) {
        while (manLayerCount[l] > 0) {
            OverlayElement* e = maLayers[l][--manLayerCount[l]];
            maLayers[l][manLayerCount[l]] = nullptr;
            delete e;
        }
    }
    for (ButtonElement** list : {mapButtons, mapSystemButtons}) {
        int& n = list == mapButtons ? mnButtons : mnSystemButtons;
        while (n > 0) {
            ButtonElement* b = list[--n];
            list[n] = nullptr;
            delete b;
        }
    }
    // the waiting elements belong to the overlay as well; the ready ones are in their layers
    while (mnWaiting > 0)
        delete mapWaiting[--mnWaiting];
    mnReady = 0;
    if (VM::IsCreated()) {
        for (VM::VMObject*& f : mapMenuStack)
            if (f) VM::UnlockObject(f), f = nullptr;
        if (mCursorMove.end) VM::UnlockObject(mCursorMove.end), mCursorMove.end = nullptr;
        for (VM::VMObject** f : {&mpTextureReadyCB, &mpFadeInCB, &mpFadeOutCB, &mpCursorOffScreenCB, &mpLockEnter, &mpLockExit})
            if (*f) VM::UnlockObject(*f), *f = nullptr;
    }
    mnMenuStack = 0;
    OverlayScript_Release();
    TextElement::DestroyKestrelClass();
    TextureElements_DestroyKestrelClasses();
    ElementEffects_DestroyKestrelClasses();
    CheckBoxElement::DestroyKestrelClass();
    SliderElement::DestroyKestrelClass();
    VirtualKeyboardElement::DestroyKestrelClass();
    CompContainerElement::DestroyKestrelClass();
    CharacterFrameElement::DestroyKestrelClass();
    OverlayHud_DestroyKestrelClasses();
}

void Overlay::Create(int (*pauseQuery)()) {
    HostCallLog_Add("Overlay::Create()");
    if (!mpOverlay) {
        mpOverlay = new Overlay;
        OverlayScript_Register();
    }
    mpOverlay->mpfPauseQuery = pauseQuery;
}

void Overlay::Destroy() {
    HostCallLog_Add("Overlay::Destroy()");
    Overlay* o = mpOverlay;
    if (!o) return;
    mpOverlay = nullptr;
    Overlay_DestroyUnderwater();
    if (o->mnBusy > 0) {
        o->mbDestroyed = 1; // deleted once its running call returns
        return;
    }
    o->DisposeDeferred();
    delete o;
}

bool Overlay::TakeOut(OverlayElement** list, s16* count, OverlayElement* element) {
    for (int i = 0; i < *count; ++i)
        if (list[i] == element) {
            list[i] = list[--*count];
            list[*count] = nullptr;
            return true;
        }
    return false;
}

void Overlay::Dispose(OverlayElement* element) {
    Orphan(this, element);
    TakeOut(mapReady, &mnReady, element);
    if (mnBusy > 0) {
        mvDoomed.push_back(element);
        return;
    }
    delete element;
}

void Overlay::DisposeDeferred() {
    // a deletion may remove more (an element's destructor reaching back): take the lists first
    while (!mvDoomed.empty() || !mvDoomedButtons.empty()) {
        std::vector<OverlayElement*> elements;
        std::vector<ButtonElement*> buttons;
        elements.swap(mvDoomed);
        buttons.swap(mvDoomedButtons);
        // a parent removed earlier in the walk may have been taken up since ("setparent")
        for (OverlayElement* e : elements)
            Orphan(this, e);
        for (OverlayElement* e : elements)
            delete e;
        for (ButtonElement* b : buttons)
            delete b;
    }
}

VM::VMObject* Overlay::AddElement(OverlayElement* element) {
    Overlay* o = mpOverlay;
    if (!o || !element) return nullptr;
    const int layer = element->mnLayer;
    if (layer < 0 || layer >= kLayers || o->manLayerCount[layer] >= kLayerSize) return nullptr;
    o->maLayers[layer][o->manLayerCount[layer]++] = element;
    return element->GetKestrelTable();
}

bool Overlay::HoldsElement(const OverlayElement* element) {
    const Overlay* o = mpOverlay;
    if (!o || !element) return false;
    const auto in = [element](OverlayElement* const* list, int count) {
        return std::find(list, list + count, element) != list + count;
    };
    for (int l = 0; l < kLayers; ++l)
        if (in(o->maLayers[l], o->manLayerCount[l])) return true;
    return in(o->mapWaiting, o->mnWaiting) || in(o->mapReady, o->mnReady);
}

void Overlay::RemoveElement(OverlayElement* element) {
    Overlay* o = mpOverlay;
    if (!o || !element) return;
    const int layer = element->mnLayer;
    const bool inLayer = layer >= 0 && layer < kLayers && TakeOut(o->maLayers[layer], &o->manLayerCount[layer], element);
    // an element still waiting for its streams goes too: it would otherwise show up later, unowned
    if (!inLayer && !TakeOut(o->mapWaiting, &o->mnWaiting, element)) return;
    o->Dispose(element);
}

bool Overlay::ChangeLayer(OverlayElement* element, int layer) {
    Overlay* o = mpOverlay;
    if (!o || !element || layer < 0 || layer >= kLayers) return true;
    const int from = element->mnLayer;
    if (from < 0 || from >= kLayers || !TakeOut(o->maLayers[from], &o->manLayerCount[from], element)) return true;
    if (o->manLayerCount[layer] < kLayerSize) {
        o->maLayers[layer][o->manLayerCount[layer]++] = element;
        return true;
    }
    // a full layer: the element would belong nowhere and be lost, so it goes
    VM::Error("*** Overlay::ChangeLayer - Error, layer %d is full: the element is removed ***\n", layer);
    o->Dispose(element);
    return false;
}

void Overlay::RemoveButtonElement(ButtonElement* button) {
    Overlay* o = mpOverlay;
    if (!o || !button) return;
    for (ButtonElement** list : {o->mapButtons, o->mapSystemButtons}) {
        int& n = list == o->mapButtons ? o->mnButtons : o->mnSystemButtons;
        for (int i = 0; i < n; ++i) {
            if (list[i] != button) continue;
            // order kept: the button pass walks by index
            for (int j = i; j + 1 < n; ++j)
                list[j] = list[j + 1];
            list[--n] = nullptr;
            if (o->mnBusy > 0)
                o->mvDoomedButtons.push_back(button);
            else
                delete button;
            return;
        }
    }
}

bool Overlay::AddStreamedElement(OverlayElement* element) {
    Overlay* o = mpOverlay;
    if (!o || !element || o->mnWaiting >= kStreamedMax) return false;
    o->mapWaiting[o->mnWaiting++] = element;
    return true;
}

void Overlay::UnloadedStreamCB(OverlayElement* element) {
    if (mpOverlay) TakeOut(mpOverlay->mapReady, &mpOverlay->mnReady, element);
}

bool Overlay::IsPreloadFinished() {
    Overlay* o = mpOverlay;
    if (!o || o->mnWaiting == 0) return true;
    OverlayWalk walk(o);
    bool all = true;
    for (int i = o->mnWaiting - 1; i >= 0 && !o->mbDestroyed; --i) {
        // the callback may have changed the list: re-read it
        if (i >= o->mnWaiting) continue;
        OverlayElement* e = o->mapWaiting[i];
        if (!e->IsReady()) {
            all = false;
            continue;
        }
        TakeOut(o->mapWaiting, &o->mnWaiting, e);
        const int layer = e->mnLayer;
        if (layer < 0 || layer >= kLayers || o->manLayerCount[layer] >= kLayerSize) {
            // a ready element with no room would be held for good (and the loading that waits
            // for the ready list to empty with it): it goes
            VM::Error("*** Overlay::IsPreloadFinished - Error, layer %d is full: a streamed element is "
                      "removed ***\n",
                      layer);
            o->Dispose(e);
            continue;
        }
        o->maLayers[layer][o->manLayerCount[layer]++] = e;
        if (o->mnReady < kStreamedMax) o->mapReady[o->mnReady++] = e;
        // told once it is in its layer, not before: in no list yet, a removal by the callback
        // would miss it
        if (o->mpTextureReadyCB && VM::IsCreated()) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetTable(safe, e->GetKestrelTable());
            VM::Call(o->mpTextureReadyCB, safe, 1, -1);
        }
    }
    return all;
}

bool Overlay::IsDynArrayCleared() {
    Overlay* o = mpOverlay;
    if (!o) return true;
    OverlayWalk walk(o);
    o->UpdateLayers(kOrdinaryLayers, nullptr, 0.01f);
    return o->mbDestroyed || o->mnReady == 0;
}

bool Overlay::IsPaused() {
    const Overlay* o = mpOverlay;
    if (!o) return false;
    if (o->mnState == STATE_GAME_LOCK) return true;
    if (o->mnState == STATE_MENU) return o->mbMenuPausesGame;
    // under a HUD movie the menu's pause flag holds the game, and so does a held cutscene
    if (o->mpMoviePlayer && o->mbHudMovie && o->mbMenuPausesGame) return true;
    return (o->mnCutsceneFlags & kCutscenePaused) != 0;
}

bool Overlay::IsAnimTexPaused() {
    const Overlay* o = mpOverlay;
    if (!o) return false;
    if (o->mnState == STATE_GAME_LOCK) return true;
    if (o->mpMoviePlayer && o->mbHudMovie && o->mbMenuPausesGame) return true;
    return (o->mnCutsceneFlags & kCutscenePaused) != 0;
}

void Overlay::StartBadStreaming() {
    HostCallLog_Add("Overlay::StartBadStreaming()");
    if (mpOverlay) mpOverlay->mnState = STATE_BAD_STREAMING;
}

// A script menu the stall interrupted carries on: it still holds its pause flag and the one run-user
// place, and only its own exit gives them back.
void Overlay::EndBadStreaming() {
    HostCallLog_Add("Overlay::EndBadStreaming()");
    if (mpOverlay) mpOverlay->mnState = mpOverlay->mnRunUserActive ? STATE_MENU : STATE_NORMAL;
}

void Overlay::SetSystemCondition(int on) {
    HostCallLog_Add("Overlay::SetSystemCondition(%d)", on);
    if (!mpOverlay) return;
    if (on)
        ++mpOverlay->mnSystemCondition;
    else if (mpOverlay->mnSystemCondition > 0) // an end without a start leaves the count at 0
        --mpOverlay->mnSystemCondition;
}

void Overlay::SetCutscenePaused(int on) {
    if (!mpOverlay) return;
    if (on)
        mpOverlay->mnCutsceneFlags |= kCutscenePaused;
    else
        mpOverlay->mnCutsceneFlags &= u8(~kCutscenePaused);
}

void Overlay::SetCutsceneRenderFlag(int flags) {
    if (mpOverlay)
        mpOverlay->mnCutsceneFlags =
            u8((flags & ~kCutscenePaused) | (mpOverlay->mnCutsceneFlags & kCutscenePaused));
}

void Overlay::SetCutsceneRenderBar(float amount) {
    if (!mpOverlay) return;
    mpOverlay->mfCutsceneBar = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
}

void Overlay::EnableDarkenFrame(int enable, int which, char layer, float amount) {
    if (!mpOverlay || which < 0 || which > 1) return;
    mpOverlay->mafDarkenAmount[which] = amount;
    mpOverlay->manDarkenLayer[which] = s8(enable ? layer : -1);
}

void Overlay::SetHUD(int mode, int arg) {
    Overlay* o = mpOverlay;
    if (!o || mode == o->mnHudMode) return;
    if (VM::IsCreated()) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetNumber(safe, float(arg));
        DScriptMgr::DelayedCall(Cinder::Crc32(mode == 1 ? "hud_show" : "hud_hide"), 1, safe);
    }
    o->mnHudMode = u8(mode);
}

void Overlay::DescsGoing() {
    if (mpDesc && mpDesc != mpKeptDesc.get() && DescMgr::IsGoing(mpDesc)) {
        mpKeptDesc = std::make_unique<OverlayDesc>(*mpDesc);
        mpDesc = mpKeptDesc.get();
    }
    for (int i = 0; i < kEffectDescs; ++i) {
        EffectDesc*& e = mapEffectDescs[i];
        if (!e || (mpKeptEffects && e == &mpKeptEffects[i]) || !DescMgr::IsGoing(e)) continue;
        if (!mpKeptEffects) mpKeptEffects = std::make_unique<EffectDesc[]>(kEffectDescs);
        mpKeptEffects[i] = *e;
        e = &mpKeptEffects[i];
    }
}

OverlayDesc* Overlay::SafeDesc() {
    Overlay* o = mpOverlay;
    if (!o) return nullptr;
    if (!o->mpDesc) FindDescriptors();
    return o->mpDesc;
}

void Overlay::FindDescriptors() {
    Overlay* o = mpOverlay;
    if (!o || o->mpDesc || !DescMgr::mpMgr) return;
    constexpr u32 kOverlay = Cinder::Crc32("overlay");
    o->mpDesc = static_cast<OverlayDesc*>(DescMgr::FindID(int(kOverlay), int(kOverlay)));
    if (!o->mpDesc) return;
    ResetSubtitlesToDesc();
    o->mfCursorOffsetX = o->mpDesc->cursorXOffset;
    o->mfCursorOffsetY = o->mpDesc->cursorYOffset;
}

void Overlay::ResetSubtitlesToDesc() {
    Overlay* o = mpOverlay;
    if (!o) return;
    const OverlayDesc* d = o->mpDesc;
    if (!d) {
        FindDescriptors();
        return; // FindDescriptors comes back here once it has the descriptor
    }
    SetSubtitlePositioning(d->subtitleX, d->subtitleY, d->subtitleWidth, int(d->subtitleAlign),
                           int(d->subtitleFontSize), int(d->subtitleMovieFontSize));
}

void Overlay::SetSubtitlePositioning(float x, float y, float width, int align, int fontSize,
                                     int movieFontSize) {
    Overlay* o = mpOverlay;
    if (!o) return;
    o->mfSubtitleX = OverlayElement::GetHDPosX(0, x * ORTHO_W);
    o->mfSubtitleY = y * ORTHO_H;
    o->mfSubtitleWidth = OverlayElement::GetHDPosW(0, width * ORTHO_W);
    o->mnSubtitleFontSize = u32(fontSize);
    o->mnSubtitleMovieFontSize = u32(movieFontSize);
    switch (u32(align)) {
    case Cinder::Crc32("align_left"):
        o->mnSubtitleAlign = 2;
        break;
    case Cinder::Crc32("align_right"):
        o->mnSubtitleAlign = 4;
        break;
    default:
        o->mnSubtitleAlign = 1;
        break;
    }
}

void Overlay::ChangeMessageCount(int delta) {
    if (!mpOverlay) return;
    mpOverlay->mnMessageCount += delta;
    if (mpOverlay->mnMessageCount < 0) mpOverlay->mnMessageCount = 0;
}

Overlay::InteractText Overlay::GetInteractText() {
    InteractText t;
    if (const OverlayDesc* d = SafeDesc()) {
        t.x = d->interactX, t.y = d->interactY, t.size = d->interactSize;
        t.width = d->interactWidth, t.height = d->interactHeight;
        t.tex = d->interactTex, t.poitex = d->interactPoiTex;
    }
    return t;
}

void Overlay::SetPausedForTest(bool paused) {
    Overlay* o = mpOverlay;
    if (!o) return;
    o->mnState = paused ? STATE_MENU : STATE_NORMAL;
    o->mbMenuPausesGame = paused ? 1 : 0;
    o->mbUserKeep = paused ? 2 : 0; // held: neither its empty stack nor a button ends it
}

void Overlay::SetGameLockForTest(int state, int step) {
    Overlay* o = mpOverlay;
    if (!o) return;
    if (state == STATE_GAME_LOCK)
        o->mnState = STATE_GAME_LOCK;
    else if (o->mnState == STATE_GAME_LOCK)
        o->mnState = STATE_NORMAL;
    o->mnLockStep = step;
}
