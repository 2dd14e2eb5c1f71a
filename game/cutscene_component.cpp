#include "game/cutscene_component.h"

#include <cstddef>

#include "core/components/component_container_mgr.h"
#include "game/camera_component.h"
#include "game/cutscene_in_game_mgr.h"
#include "player/player_mgr.h"

namespace {

#define CROW(name, field, type) LEVEL_ROW_NAMED(CutsceneParams, name, field, type)
#define CKEY(key, field, type) {key, type, offsetof(CutsceneParams, field), 0, nullptr, 0}
const ComponentStructDescEntry kCutsceneRows[35] = {
    CROW("IsActive", isActive, CFT_WORD),
    CROW("startmessage", startMessage, CFT_WORD),
    CROW("stopmessage", stopMessage, CFT_WORD),
    CROW("finishedmessage", finishedMessage, CFT_WORD),
    CROW("fadeoutmessage", fadeOutMessage, CFT_WORD),
    CROW("camerastartmessage", cameraStartMessage, CFT_WORD),
    CROW("cameralist", cameraList, CFT_LIST),
    CROW("iscamerasonchildren", isCamerasOnChildren, CFT_WORD),
    CROW("priority", priority, CFT_WORD),
    CROW("ispausable", isPausable, CFT_WORD),
    CROW("isskippable", isSkippable, CFT_WORD),
    CKEY(0xB12E777Fu, isSkippableOnceFinished, CFT_WORD),
    CROW("isautostop", isAutoStop, CFT_WORD),
    CKEY(0x82515E40u, blendTo, CFT_WORD),
    CROW("blendtotime", blendToTime, CFT_FLOAT),
    CKEY(0x02FB66E2u, blendFrom, CFT_WORD),
    CROW("blendfromtime", blendFromTime, CFT_FLOAT),
    CKEY(0xEF228BD3u, cameraCollision, CFT_WORD),
    CROW("iswidescreen", isWidescreen, CFT_WORD),
    CROW("iswidescreenanimated", isWidescreenAnimated, CFT_WORD),
    CROW("isoverlay", isOverlay, CFT_WORD),
    CROW("ishealthoverlay", isHealthOverlay, CFT_WORD),
    CKEY(0x4FF91CFDu, unused22, CFT_WORD),
    CROW("IsWeaponsDisabled", isWeaponsDisabled, CFT_WORD),
    CROW("IsPlayerControl", isPlayerControl, CFT_WORD),
    CKEY(0xA6EB8140u, hidePlayer, CFT_WORD),
    CROW("forceidle", forceIdle, CFT_WORD),
    CROW("isstartfadein", isStartFadeIn, CFT_WORD),
    CROW("IsStartFadeOut", isStartFadeOut, CFT_WORD),
    CROW("startfadetime", startFadeTime, CFT_FLOAT),
    CROW("startfadecolor", startFadeColor, CFT_WORD),
    CROW("isstopfadein", isStopFadeIn, CFT_WORD),
    CROW("isstopfadeout", isStopFadeOut, CFT_WORD),
    CROW("stopfadetime", stopFadeTime, CFT_FLOAT),
    CROW("stopfadecolor", stopFadeColor, CFT_WORD),
};
#undef CROW
#undef CKEY
LevelFactory<CutsceneComponent> gCutsceneCompFact(CutsceneComponent::kTypeId, sizeof(CutsceneParams), kCutsceneRows,
                                                  35);

} // namespace

CutsceneComponent::CutsceneComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kCutsceneRows, 35) {}

CutsceneComponent::~CutsceneComponent() {
    // A scene deleted while it plays or waits is forgotten by the manager.
    CutSceneInGameMgr::Forget(this);
}

void CutsceneComponent::Init() {
    mnProblems = 0;
    mbFinishedOnce = 0;
}

void CutsceneComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.startMessage) {
        CutSceneInGameMgr::Start(this);
        if (!mParams.isStartFadeOut) PlayerMgr::SetDontRender(int(mParams.hidePlayer));
    } else if (u32(msg) == mParams.stopMessage) {
        CutSceneInGameMgr::Stop(0, this);
    }
}

void CutsceneComponent::SendFadeOutMessage() {
    // The player is hidden before the message: its handler may remove the scene's object, so nothing of
    // the scene is read after it.
    PlayerMgr::SetDontRender(int(mParams.hidePlayer));
    Send(mParams.fadeOutMessage);
}

void CutsceneComponent::SendFinishedMessage() {
    PlayerMgr::SetDontRender(0);
    mbFinishedOnce = 1;
    // Kept at once: the game may be stored before the object goes.
    ComponentContainerMgr::SavePersistence(mpContainer);
    Send(mParams.finishedMessage);
}

bool CutsceneComponent::IsSkippable() const {
    return mParams.isSkippable || (mParams.isSkippableOnceFinished && mbFinishedOnce);
}

void CutsceneComponent::AddCamera(ComponentContainer* c, CameraComponent** out, int max, int* n) {
    if (!c || *n >= max) return;
    if (auto* cam = static_cast<CameraComponent*>(c->GetComponentByType(int(CameraComponent::kTypeId))))
        out[(*n)++] = cam;
}

void CutsceneComponent::GetChildCameras(ComponentContainer* parent, CameraComponent** out, int max, int* n) {
    for (ComponentContainer* c = parent->GetFirstChild(); c && *n < max; c = c->GetNextSibling()) {
        AddCamera(c, out, max, n);
        GetChildCameras(c, out, max, n);
    }
}

int CutsceneComponent::GetCameras(CameraComponent** out, int max) {
    int n = 0;
    if (!mpContainer || max <= 0) return 0;
    AddCamera(mpContainer, out, max, &n);
    if (mParams.isCamerasOnChildren) GetChildCameras(mpContainer, out, max, &n);
    if (const ComponentListHeader* list = mParams.cameraList.get())
        for (u32 i = 0; i < list->count && n < max; ++i)
            AddCamera(ComponentContainerMgr::FindContainer(int(list->keys[i])), out, max, &n);
    return n;
}

void* CutsceneComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, u32(mbFinishedOnce));
}

void* CutsceneComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor)) mbFinishedOnce = 1;
    return cursor;
}

void CutsceneComponent::PersistenceReset() {
    if (mParams.isActive) CutSceneInGameMgr::Start(this);
}
