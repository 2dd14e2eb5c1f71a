// Halos: glowing discs round lamps, windows and other lights. Each halo names a shared description
// ("halodesc"); the halo manager groups the halos by description, culls them against the current
// viewport every frame and draws three additive passes: the halo (a camera-facing hexagonal fan that
// swells as the camera comes near and stretches towards the light's direction), an optional
// reflection (a streak standing on the ground below) and an optional trail (a ribbon following the
// camera's recent movement, from a short history of camera positions per viewport).
#pragma once
#include <memory>
#include <vector>

#include "core/math_types.h"
#include "core/rom_halo.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"
#include "render/halo_desc.h"

struct HaloEntry {
    const RomHalo* halo;
    const Mtx_t* matrix;         // null: offset and direction are world values
    const float* reflectHeight;  // may be null
    u16 haloCulled;
    u16 reflectCulled;
};

class HaloGroup {
  public:
    static constexpr int kMaxHalos = 192;

    explicit HaloGroup(const HaloDesc* desc) : mpDesc(desc) {}
    ~HaloGroup();
    // False (with a report) when the group is full.
    bool AddHalo(const RomHalo* halo, const Mtx_t* matrix, const float* reflectHeight);
    // The last entry moves into the freed place; a halo the group does not hold changes nothing.
    void RemoveHalo(const RomHalo* halo);
    void Cull();
    void Render_Halo();
    void Render_Reflect();
    void Render_Trail();

    int Count() const { return mnCount; }
    const HaloEntry* Entry(int i) const { return mapEntries[i]; }
    const HaloDesc* Desc() const { return mpDesc; }
    void SetDesc(const HaloDesc* desc) { mpDesc = desc; }

  private:
    void RenderW32_Halo();
    void RenderW32_Reflect();
    void RenderW32_Trail();

    HaloEntry* mapEntries[kMaxHalos]{};
    s32 mnCount = 0;
    const HaloDesc* mpDesc;
};

class HaloMgr : private DescMgr::Holder {
  public:
    static constexpr int kMaxGroups = 64;
    static constexpr int kViewports = 4;
    static constexpr int kHistory = 8;

    static void Create();
    static void Destroy();
    static HaloMgr* GetInstance() { return mpMgr; }

    // Both answer 1. A halo whose description is unknown, or past the limits, is refused with a
    // report (AddHalo then answers 0).
    static int AddHalo(const RomHalo* halo, const Mtx_t* matrix, const float* reflectHeight);
    static int RemoveHalo(const RomHalo* halo);
    static void Update(float dt);
    // Per frame and viewport: samples the camera history, culls, queues the three passes.
    static void Render();
    static void ResetHaloTrailHistory();
    static void RenderCB_Halo(void* mgr);
    static void RenderCB_Reflect(void* mgr);
    static void RenderCB_Trail(void* mgr);

    // What the passes read.
    struct Frame {
        V_t eye, back, right;
        f32 camToWorld[3][3]; // rotation rows
    };
    static bool CurrentFrame(Frame* f);
    const f32 (*FanTable() const)[8] { return mpFan; }
    const f32 (*TrailTable() const)[4] { return mpTrail; }
    const f32 (*NearOffsets(int vp) const)[4] { return mapNearOffset[vp]; }
    const f32 (*FarOffsets(int vp) const)[4] { return mapFarOffset[vp]; }
    int HistoryIndex(int vp) const { return manHistoryIndex[vp]; }
    f32 Clock() const { return mfClock; }
    bool TrailsEnabled() const { return mnTrails != 0; }
    HaloGroup* FindGroup(u32 descId) const;
    int GroupCount() const { return mnGroups; }

  private:
    HaloMgr();
    ~HaloMgr() override;
    void SampleHistory(int vp);
    // A halo file flushed while the mission runs (a boot file its scripts loaded and unloaded): the
    // descriptions and their groups go on with copies.
    void DescsGoing() override;

    static HaloMgr* mpMgr;
    f32 (*mpFan)[8] = nullptr;   // 8 vertices {x, y, z, u, dx, dy, dz, v}
    f32 (*mpTrail)[4] = nullptr; // 8 entries; the fourth component is the entry's weight
    f32 (*mapNearHistory[kViewports])[4]{};
    f32 (*mapNearOffset[kViewports])[4]{};
    f32 (*mapFarHistory[kViewports])[4]{};
    f32 (*mapFarOffset[kViewports])[4]{};
    HaloDesc** mpDescs = nullptr;
    s32 mnDescs = 0;
    std::vector<std::unique_ptr<HaloDesc>> mKeptDescs;
    u32 maGroupKeys[kMaxGroups]{};
    HaloGroup* mapGroups[kMaxGroups]{};
    s32 mnGroups = 0;
    V_t mvRenderPos{};
    s32 manHistoryIndex[kViewports]{};
    s32 mnTrails = 1;
    f32 mfClock = 0;
    f32 mafLastSample[kViewports]{};
    f32 mfSampleInterval = 0.01f;

    friend class HaloGroup;
};
