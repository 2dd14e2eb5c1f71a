// Drawing a resolved mesh record with the current matrices: the mesh data's vertex arrays are bound,
// the shadows and projected textures that fall on it are counted in, and each material sets up
// blending, culling, depth, colours and a texture-environment preset before its display list runs.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"
#include "render/mesh3d.h"

// Texture-environment flags passed down the material walk.
enum : u32 {
    MESH_TEV_DEPTH_SHADOW = 0x80,
    MESH_TEV_PROJECTED = 0x2000, // with 0x2000 << (count - 1) added
};
constexpr u32 kMeshMaxProjectedTextures = 7;

// Presets of the graphics layer by row (0 no colour channel, 1 colour channel, 2 specular,
// 3 specular with a mask) and mode - 1 (mode 1 ordinary texture, 2 two-palette texture).
extern const u32 vMaterialOptions[4][2];

typedef unsigned int (*Mesh3dMaterialInit)(const Mesh3dMaterial* m, bool fogOn, float* savedColor,
                                           int vertexAlpha);

void Mesh3d_Render(Mesh3d_Wii* mesh);
void Mesh3d_RenderElements(Mesh3d_Wii* mesh);
void NewMeshSetup(Mesh3d_Wii* mesh, unsigned int tevFlags, unsigned int colorChannel, unsigned int format,
                  Mesh3dMaterialInit init);
void SetupAndRenderWiiMaterial(Mesh3dMaterial* m, Mesh3d_Wii* mesh, unsigned int tevFlags,
                               unsigned int colorChannel, unsigned int format, Mesh3dMaterialInit init,
                               void* displayList);
unsigned int Mesh3dInitMaterial(const Mesh3dMaterial* m, bool fogOn, float* savedColor, int vertexAlpha);
unsigned int SetupMeshGroup_Wii(const Mesh3dMaterial* m, bool fogOn, float* savedColor, int vertexAlpha);
void Mesh3d_RenderAlpha_v(Mesh3d_Wii* mesh, V_t* positions, V_t* normals, float alpha, unsigned int);

// The tev flags for n projected textures (0 for none).
u32 Mesh3d_ProjectedTevFlags(int n);
// The count the tev flags tell.
u32 Mesh3d_ProjectedCount(u32 tevFlags);
// Glow-only drawing: the glow colour's factor at a depth of d units (1 - d / 100, at least 0.15).
float Mesh3d_GlowFactor(float depth);
