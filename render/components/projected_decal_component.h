// The projected decal component ("projecteddecal"): a textured patch laid every frame onto whatever
// surface a ray from its container (or from a ray frame on it) hits within its range, flat on the hit
// surface and sized from the hit distance: a moving light spot or shadow that follows its object over
// uneven ground. Messages make it appear, remove it or fade it out; a faded-out decal lets its
// container go.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

struct ProjectedDecalParams {
    V_t rayOrigin; // the ray frame, used with PDECAL_RAYFRAME
    Q_t rayRotation;
    u32 flags;
    u32 autofadeout;
    u32 texture;
    u32 decalcolor; // 0xAABBGGRR
    u32 createmessage;
    u32 destroymessage;
    u32 fadeoutmessage;
    f32 fadetime;
    f32 decalsize;
    u32 isactivestartup;
    f32 range;
    u32 collisionlayer;
};
static_assert(sizeof(ProjectedDecalParams) == 76);

enum : u32 {
    PDECAL_CONEFOOTPRINT = 0x1, // the footprint of a projection cone, one quad
    PDECAL_RAYFRAME = 0x2,      // cast along the ray frame instead of the container's z axis
};

class ProjectedDecalComponent : public BlockComponent<ProjectedDecalParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("projecteddecal");
    static_assert(kTypeId == 0x2B2929E9u);
    // The ray cast used (the physics world's; tests put their own surface there).
    using RayCastFn = int (*)(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal);
    static void SetRayCast(RayCastFn fn);

    ProjectedDecalComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !(mvState & kExists); }
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void OnCreateMessage();
    void OnDestroyMessage();
    void OnFadeOutMessage();
    void ResetFading();
    float GetFadeAlphaValue() const;
    static void RenderCallBack(void* self);
    // The four extents for a hit at distance d where normal . direction is c; false when the cone's
    // footprint has no finite size there (the ray grazes the surface).
    static bool Extents(bool cone, float d, float c, float range, float size, float e[4]);

    bool Exists() const { return (mvState & kExists) != 0; }
    bool Fading() const { return (mvState & kFading) != 0; }
    bool Hit() const { return mvHit != 0; }
    float Timer() const { return mfTimer; }
    const float* Extent() const { return mfE; }
    const Mtx_t& DecalMtx() const { return mvDecal; }

  private:
    static constexpr u32 kExists = 0x1, kFading = 0x2;
    void Project();
    void Draw();

    Mtx_t mvDecal;
    f32 mfE[4] = {};
    u32 mvHit = 0;
    f32 mafColour[4] = {};
    u32 mvState = 0;
    f32 mfTimer = 0;
};

void ProjectedDecalComponentFactoryForceLink();
