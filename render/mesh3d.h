// Mesh records and mesh data, resolved in place. The mesh data (Mesh3dData_Wii) holds the shared
// geometry: materials with their texture maps, positions, texture-coordinate sets, normals and one
// GX display list per material. The mesh record (Mesh3d_Wii) is one placed use of a mesh data with
// its baked vertex colours (one set per combination of external lights). Loaded records are
// checked and turned to host order once (Mesh3dData_Fix, Mesh3d_Fix); the display lists stay in
// the graphics hardware's big-endian command bytes.
#pragma once
#include "core/geometry.h"
#include "core/ptr32.h"
#include "host/os/types.h"
#include "render/rgba.h"

class GLTexture;
class ShadowMapList;

// Mesh record flags.
enum : u16 {
    MESH3D_EXT_LIGHTS = 0x0001,      // external-light names and baked colour sets
    MESH3D_NO_SHADOWS = 0x0004,      // casts no shadows (read by the shadow casters)
    MESH3D_NO_DEPTH_SHADOW = 0x0008, // never receives depth shadows
    MESH3D_UNSKINNED = 0x0010,       // cleared once a character skins the mesh
    MESH3D_CHANGED = 0x0020,         // colours changed
    MESH3D_COLOR_ALPHA = 0x1000,     // the baked colours carry alpha
};

// Mesh data flags.
enum : u32 {
    MESHDATA_POSITIONS = 0x1,
    MESHDATA_NORMALS = 0x2,
    MESHDATA_TEXCOORDS = 0x8,
    MESHDATA_SKINNED = 0x40, // drawn skinned by a character
    MESHDATA_TRANSLUCENT = 0x8000,
    MESHDATA_LIGHTING_MASK = 0x30000,
    MESHDATA_LIT = 0x20000, // lighting mode at or above: lit by the hardware lights
    MESHDATA_HAS_NORMALS = 0x10000000,
};

// Material flags.
enum : u16 {
    MTL_TWO_SIDED = 0x0002,
    MTL_NO_FOG = 0x0004,
    MTL_NO_COLOR_CHANNEL = 0x0008,
    MTL_OPAQUE = 0x0020,
    MTL_BLEND_MASK = 0x01C0,
    MTL_BLEND_ADDITIVE = 0x0080,
    MTL_BLEND_DARKEN = 0x00C0,
    MTL_HIDDEN = 0x8000,
};

struct Mesh3dMap {
    u8 unused[8];
    Ptr32<GLTexture> texture; // a texture's name key as stored; its texture object once bound
    u8 color[4];              // bytes alpha, blue, green, red; in the parameter maps a big-endian f32

    // Each value 0-1 times 255, truncated.
    void SetModulateColor(float r, float g, float b, float a);
};
using Mesh3dMaterialMap = Mesh3dMap;
static_assert(sizeof(Mesh3dMap) == 16);

// A 20-byte header followed by its maps; the next material follows the last map.
struct Mesh3dMaterial {
    u32 type;
    u16 flags;
    u8 unused[4];
    u8 shininess;
    u8 mapCount;
    f32 depthBias; // 0: none
    u32 dlSize;    // bytes of this material's display list
};
static_assert(sizeof(Mesh3dMaterial) == 20);

struct Mesh3dData_Wii {
    u32 flags;
    u32 unused0;
    u16 vertexCount;
    u16 unused1;
    Ptr32<f32> positions;
    Ptr32<f32> normals;
    Ptr32<f32> texCoords;
    Ptr32<u8> displayLists;
    u32 dlSize; // all display lists
    u8 unused2;
    u8 materialCount;
    u16 texSetCount;
    Ptr32<Mesh3dMaterial> materials;
    f32 texOffsetU, texOffsetV;
    Sphere sphere; // mesh space
    OBB obb;       // mesh space
    u32 unused3;
};
static_assert(sizeof(Mesh3dData_Wii) == 128);

struct Mesh3d_Wii {
    u16 flags;
    u8 numExtLights;
    u8 extLightState; // bit i: external light i is on
    Ptr32<u32> extLightNames;
    Ptr32<Mesh3dData_Wii> meshData; // the mesh data's name key as stored; its address once found
    Ptr32<u8> colors;               // the current colour set (RGBA per vertex)
    Ptr32<ShadowMapList> shadowList;
    u32 unused;
};
static_assert(sizeof(Mesh3d_Wii) == 24);

// Geometry format bits (SetupGeometryFormat, plus the sets the mesh drawing declares itself).
enum : u32 {
    MESH_FMT_COLORS = 0x1,
    MESH_FMT_NORMALS = 0x2,
    MESH_FMT_TEX0 = 0x4,
    MESH_FMT_COLOR_ALPHA = 0x8,
    MESH_FMT_TEX1 = 0x10,
    MESH_FMT_TEX2 = 0x20,
    MESH_FMT_TEX3 = 0x40,
};

constexpr u32 kMesh3dMaxExtLights = 8;
// Vertices the graphics layer's white dummy colour array covers.
constexpr u32 kMesh3dDummyColors = 16384;

inline Mesh3dMap* Mesh3dMaterial_Map(const Mesh3dMaterial* m, u32 i) {
    return reinterpret_cast<Mesh3dMap*>(const_cast<Mesh3dMaterial*>(m) + 1) + i;
}
inline Mesh3dMaterial* Mesh3dMaterial_Next(const Mesh3dMaterial* m) {
    return reinterpret_cast<Mesh3dMaterial*>(Mesh3dMaterial_Map(m, m->mapCount));
}
// The material's index-th material after it (index 0: itself).
Mesh3dMaterial* Mesh3dData_Material(const Mesh3dData_Wii* data, u32 index);
// The map's colour field read as a parameter.
f32 Mesh3dMap_Param(const Mesh3dMap* map);

// ---- mesh records -------------------------------------------------------------------------------
void Mesh3d_SetPtrs(Mesh3d_Wii* mesh);
void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh);
void Mesh3d_Cleanup(Mesh3d_Wii* mesh);
void Mesh3d_SetExtLightState(Mesh3d_Wii* mesh, unsigned char light, int on);
int Mesh3d_NumElements(Mesh3d_Wii* mesh);
int Mesh3d_hasNormals(Mesh3d_Wii* mesh);
void FlushGlowColor(Mesh3d_Wii* mesh, unsigned int material, float r, float g, float b);
void GetGlowColorForMaterialReset(Mesh3d_Wii* mesh, unsigned int material, RGBA_t& out);

// ---- mesh data ----------------------------------------------------------------------------------
void Mesh3dData_Resolve(Mesh3dData_Wii* data);
unsigned int Mesh3dData_Sizeof_MtlAndMaps(unsigned int materials, unsigned int maps);
unsigned int Mesh3dMaterial_NumMaps(Mesh3dMaterial* first, unsigned int materials);
int Mesh3dData_GetTexNames(Mesh3dData_Wii* data, unsigned int max, unsigned int* out);
void Mesh3dData_SetTexID(Mesh3dData_Wii* data, unsigned long name, int material);
// Replaces every non-zero texture key of every map by the texture manager's object (or null).
void Mesh3dData_BindTextures(Mesh3dData_Wii* data);

// The format bits of the texture-coordinate sets the drawing binds for a mesh data.
u32 Mesh3dData_TexSetFormat(const Mesh3dData_Wii* data);
// 16-bit indices per vertex of its display lists: position, normal or colour, and the bound sets.
u32 Mesh3dData_VertexAttributes(const Mesh3dData_Wii* data);

// ---- loading --------------------------------------------------------------------------------------
// Checks a loaded mesh data of `size` bytes, turns it to host order and resolves it. Sections,
// materials and display lists must lie inside the element, drawn materials must have the maps
// their type reads, and every vertex of the display lists must index inside the vertex arrays
// under the vertex layout its drawing sets up. A refused mesh data is reported naming `name` and
// left empty (no materials, no vertices): false.
bool Mesh3dData_Fix(void* element, u32 size, const char* name);
// Checks a loaded mesh record of `size` bytes, turns it to host order, sets its pointers and starts
// it with all external lights off; false
// (reported, the record left without mesh data or colours) when its names or colours leave it.
bool Mesh3d_Fix(void* element, u32 size, const char* name);
// Attaches a resolved mesh data to a fixed record of `size` bytes when the record's colour sets
// fit for its vertex count; else reports naming `name`, keeps no mesh data and answers false.
bool Mesh3d_AttachMeshData(Mesh3d_Wii* mesh, u32 size, Mesh3dData_Wii* data, const char* name);

// The data-set fix-ups of mesh data (type 4) and mesh records (type 3), the clean-up of mesh
// records, and their registration with the data sets (with the textures').
int Dataset_FixMesh3dData(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_FixMesh3d(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_CleanupMesh3d(void* element, unsigned long key, unsigned long size, void* dataset);
void Render_RegisterDatasetFixups();
