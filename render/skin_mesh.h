// A skinned mesh: a mesh record drawn with positions and normals skinned from bone matrices into
// arrays its owner provides (one entry per vertex of the mesh data).
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct Mesh3d_Wii;
struct Skin4;

class SkinMesh {
  public:
    SkinMesh() = default;
    virtual ~SkinMesh() = default;

    // Stores the skin, min(count, 64) and the arrays; with a mesh set, skins into them (the clamped
    // count) and with mirror negates x of every skinned position and normal. A skin block with more
    // vertices than the arrays hold (their capacity, else the mesh data's count) is not skinned
    // (reported once): the arrays would overflow.
    void SetBoneMatrix(unsigned int count, const Mtx_t* bones, Skin4* skin, Mtx_t* scratch, float* positions,
                       float* normals, int mirror);
    // Stores the mesh and draws it with the skinned arrays; a mesh of more elements than the arrays'
    // capacity is not drawn (reported once).
    void Render(Mesh3d_Wii* mesh, float alpha, unsigned int flags);
    // Entries of each array handed to SetBoneMatrix (0: unknown, the mesh data's count is trusted).
    void SetArrayCapacity(unsigned int entries) { mvCapacity = entries; }
    // Shows or hides (material flag 0x8000) every material of the stored mesh whose first map's
    // texture is `name`; a non-null mesh becomes the stored one first.
    void SetRenderingGroupWithTexture(unsigned int name, int show, Mesh3d_Wii* mesh);

    // The mesh skinned into the arrays from now on (null: none, nothing is skinned).
    void SetMesh(Mesh3d_Wii* mesh) { mpMesh = mesh; }
    Mesh3d_Wii* GetMesh() const { return mpMesh; }
    Skin4* GetSkin() const { return mpSkin; }
    unsigned int GetBoneCount() const { return mvBoneCount; }
    V_t* Positions() const { return mpPositions; }
    V_t* Normals() const { return mpNormals; }

  private:
    Skin4* mpSkin = nullptr;
    Mesh3d_Wii* mpMesh = nullptr;
    V_t* mpPositions = nullptr;
    V_t* mpNormals = nullptr;
    unsigned int mvBoneCount = 0;
    unsigned int mvCapacity = 0;
    bool mbReported = false;
    bool mbDrawReported = false;
};
