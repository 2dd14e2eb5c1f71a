// "cutscene": the placed description of one in-game cutscene: its start and stop messages, its
// cameras, its priority, what the player may do while it plays, its fades, blends and letterbox
// bars, and the messages it sends when it has faded out and when it has finished. It hands itself to
// the cutscene manager, which reads these while the scene plays.
#pragma once
#include "core/ptr32.h"
#include "objects/level_component.h"

class CameraComponent;

struct CutsceneParams {
    u32 isActive;
    u32 startMessage;
    u32 stopMessage;
    u32 finishedMessage;
    u32 fadeOutMessage;
    u32 cameraStartMessage;
    Ptr32<ComponentListHeader> cameraList;
    u32 isCamerasOnChildren;
    s32 priority;
    u32 isPausable;
    u32 isSkippable;
    u32 isSkippableOnceFinished; // key 0xB12E777F
    u32 isAutoStop;
    u32 blendTo; // key 0x82515E40: from the player camera into the scene's
    f32 blendToTime;
    u32 blendFrom; // key 0x02FB66E2: from the scene's last view back to the player camera
    f32 blendFromTime;
    u32 cameraCollision; // key 0xEF228BD3
    u32 isWidescreen;
    u32 isWidescreenAnimated;
    u32 isOverlay;
    u32 isHealthOverlay;
    u32 unused22; // key 0x4FF91CFD
    u32 isWeaponsDisabled;
    u32 isPlayerControl;
    u32 hidePlayer; // key 0xA6EB8140
    u32 forceIdle;
    u32 isStartFadeIn;
    u32 isStartFadeOut;
    f32 startFadeTime;
    u32 startFadeColor; // low three bytes, from the lowest: red, green, blue
    u32 isStopFadeIn;
    u32 isStopFadeOut;
    f32 stopFadeTime;
    u32 stopFadeColor;
};
static_assert(sizeof(CutsceneParams) == 140);

class CutsceneComponent : public BlockComponent<CutsceneParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("cutscene");

    CutsceneComponent(int name, ComponentContainer* container, const void* params);
    ~CutsceneComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    bool IsStartFadeOut() const { return mParams.isStartFadeOut != 0; }
    void SendFadeOutMessage();
    void SendFinishedMessage();
    bool IsSkippable() const;
    int GetCameras(CameraComponent** out, int max);
    void ProblemsReport() { ++mnProblems; }
    void ProblemsClear() {
        if (mnProblems > 0) --mnProblems;
    }
    int GetProblems() const { return mnProblems; }
    bool HasFinishedOnce() const { return mbFinishedOnce != 0; }

  private:
    void GetChildCameras(ComponentContainer* parent, CameraComponent** out, int max, int* n);
    static void AddCamera(ComponentContainer* c, CameraComponent** out, int max, int* n);

    s32 mnProblems = 0;
    s32 mbFinishedOnce = 0;
};
