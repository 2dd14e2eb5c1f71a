// Material presets: the fifteen ways the graphics layer programs GX's texture environment, the
// vertex format set up before every draw, and the 32-bit palette scheme (a colour-index texture
// showing RGBA through two IA8 palettes: entry bytes (G, R) in palette 0 and (A, B) in palette 1).
#pragma once
#include "host/os/types.h"

enum : u32 {
    GL_GEOM_NORMALS = 2,
    GL_GEOM_TEXCOORD0 = 4,
    GL_GEOM_TEXCOORD1 = 16,
};

constexpr u32 kMaterialTypes = 15;
constexpr u32 kMaterialMovie = 14;

struct GLMaterial {
    u32 tevStages;
    u32 texCoordGens;
    void (*setup)();
};
extern const GLMaterial gMaterials[kMaterialTypes];

extern s32 gCurrentMaterial;     // the type last set up, -1 at start
extern u32 gCurrentMaterialType; // the type last recorded by the draw paths
extern u32 gCurrentNumTevStages;
extern u32 gCurrentNumTexCoordGens;
extern u32 gbVertexAlphaEnabled;

// Programs the preset and records its stage and generator counts; stages appended later (by
// the mesh drawing code) start at gCurrentNumTevStages. Types past 14 are refused with a report.
void SetupMaterial(unsigned int type);
void SetCurrentMaterialType(unsigned int type);
unsigned int GetCurrentMaterialType();
void SetupGeometryFormat(unsigned int flags);
void SetupPalettizedSwapTables();
void ResetGXStates(bool);

void SetupGLTextureVertexColorMaterial();
void SetupGLPalTextureVertexColorMaterial();
void SetupPalTextureMaterial();
void SetupPalTextureVertexColorMaterial();
void SetupPalTextureVertexColorMaterial_Specular();
void SetupPalTextureVertexColorMaterial_Specular_Mask();
void SetupTextureMaterial();
void SetupTextureVertexColorMaterial();
void SetupTextureVertexColorMaterial_Specular();
void SetupTextureVertexColorMaterial_Specular_Mask();
void SetupTextureVertexColorMaterial_ModulateColor();
void SetupMultiUVMaterial_RGB_RGBA();
void SetupMultiUVMaterial_RGBA_RGBA();
void SetupTHPMaterial();
