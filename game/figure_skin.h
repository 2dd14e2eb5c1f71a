// The sample figure's skinned body ("skinfigure" in global/global.wii) drawn from the figure's bone
// matrices: skinned each frame into arrays of its own and drawn lit, turned three-quarters toward
// the viewer, in the right part of the screen beside the boxes.
#pragma once
#include <vector>

#include "core/math_types.h"
#include "render/skin_mesh.h"

struct BoneArray;
struct Mesh3d_Wii;
struct Skin4;

class FigureSkin {
  public:
    FigureSkin() = default;
    ~FigureSkin();
    FigureSkin(const FigureSkin&) = delete;
    FigureSkin& operator=(const FigureSkin&) = delete;

    // Finds the mesh and skin block of `name` and binds them to the skeleton; false (reported)
    // when either is missing or the skin does not fit the mesh.
    bool Load(const BoneArray* skeleton, const char* name);
    // Skins with the bone matrices of a pose of the skeleton and draws.
    void Draw(const Mtx_t* bones, int count);
    bool IsLoaded() const { return mpSkin != nullptr; }
    const SkinMesh& Skinned() const { return mSkinMesh; }

    // Where the body stands: its ground point's overlay pixel (column, row from the bottom) and
    // its turn about the vertical (radians).
    static constexpr float kCol = 530, kRow = 40, kYaw = -0.9f;
    static constexpr float kPixelsPerMetre = 200;

  private:
    void Free();

    Mesh3d_Wii* mpMesh = nullptr;
    Skin4* mpSkin = nullptr;
    std::vector<Mtx_t> mInvBind;
    float* mpPositions = nullptr;
    float* mpNormals = nullptr;
    SkinMesh mSkinMesh;
};
