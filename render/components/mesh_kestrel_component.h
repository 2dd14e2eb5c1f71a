// The script mesh component ("meshkestrel"): lets scripts and messages recolour, retexture, hide and
// make glow the mesh of a sibling mesh-drawing component. Streamed meshes are shared by every object
// that uses them, so before changing anything it gives its object a private copy of the mesh record
// and its materials and has the sibling draw the copy.
#pragma once
#include <vector>

#include "core/components/block_component.h"
#include "core/components/component.h"
#include "render/rgba.h"

class Mesh3dStr;
struct Mesh3d_Wii;
struct Mesh3dData_Wii;

struct MeshKestrelParams {
    u32 color;      // 0xAABBGGRR, alpha ignored
    u32 active;     // non-zero: the colour is applied as soon as the private copy is made
    u32 setcolor;   // message that applies the colour
    u32 clearcolor; // message that sets the colour back to white
};
static_assert(sizeof(MeshKestrelParams) == 16);

class MeshKestrelComponent : public BlockComponent<MeshKestrelParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshkestrel");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("meshkestrelcomponent");
    static constexpr s32 kGlowNone = -2, kGlowWholeMesh = -1;

    MeshKestrelComponent(int name, ComponentContainer* container, const void* params);
    ~MeshKestrelComponent() override;

    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsKestrelType(int typeId) const override;
    bool IsKestrelObject() override { return true; }
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();

    // Gives the sibling its shared mesh back and frees the copies (delayed: a frame being drawn may
    // still use them). The container calls it before deleting its components.
    void PreDestroy();
    // Makes the private copy once the sibling's mesh is ready: true when it exists.
    bool CopyMeshStr();

    // Colour channels 0-1; they act on the private copy, made here when it can be.
    void SetModulateColor(float r, float g, float b);
    void SetModulateColorByMaterial(unsigned texture, float r, float g, float b);
    void SetRenderingGroupWithTexture(unsigned texture, int shown);
    void SetTexture(unsigned texture);
    // target: a material number, or kGlowWholeMesh; time 0 (or less) sets the intensity at once.
    void SetGlowIntensity(s32 target, float intensity, float time);

    bool HasCopy() const { return mpMeshCopy != nullptr; }
    Mesh3d_Wii* MeshCopy() const { return mpRecordCopy; }
    float GlowIntensity() const { return mvGlowCurrent; }
    s32 GlowTarget() const { return mvGlowTarget; }

  private:
    Mesh3dStr* Held() const { return mppMeshField ? *mppMeshField : nullptr; }
    bool HeldReady() const;
    void ApplyColor(u32 abgr);
    void ApplyGlow();
    void FreeCopies();

    static void DSetModulateColor(int nargs, int result);
    static void DSetModulateColorByMaterial(int nargs, int result);
    static void DSetRenderingGroupWithTexture(int nargs, int result);
    static void DSetGlowIntensityByMaterial(int nargs, int result);
    static void DSetGlowIntensityForMesh(int nargs, int result);
    static void DSetTexture(int nargs, int result);

    Mesh3dStr* mpMeshCopy = nullptr;
    Mesh3d_Wii* mpRecordCopy = nullptr;
    Mesh3dData_Wii* mpDataCopy = nullptr;
    Mesh3dStr* mpShared = nullptr;
    Mesh3dStr** mppMeshField = nullptr;
    // each material's glow colour as it was when the copy was made: the glow scales these
    std::vector<RGBA_t> mvBaseGlow;
    s32 mvGlowTarget = kGlowNone;
    f32 mvGlowFrom = 0, mvGlowTo = 0, mvGlowTimer = 0, mvGlowDuration = 0, mvGlowCurrent = 0;
    f32 mvGlowWritten = -1; // the intensity last written to the materials (-1: none yet)
    // The copy's maps hold texture objects: they follow the shared mesh's whenever the texture
    // manager made or deleted one (a texture given up with lent memory comes back as a new object).
    u32 mvTexGeneration = 0;
    u32 mvRetexture = 0; // the texture "settexture" gave the first map, when mbRetextured
    bool mbRetextured = false;
    void SyncTextures();
};

void MeshKestrelComponentFactoryForceLink();
