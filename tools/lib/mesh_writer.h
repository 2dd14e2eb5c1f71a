// Writes mesh data (Mesh3dData_Wii) and mesh records (Mesh3d_Wii) as the engine loads them,
// big-endian: the mesh data's 128-byte header, its materials with their maps, the vertex arrays
// padded to 32 and one GX display list per material; the mesh record's 24-byte header, its
// external-light names and its baked colour sets.
//
// The display lists index every array with the same 16-bit vertex index, in the vertex layout the
// mesh drawing sets up: position, then the normal (mesh data with normals) or the colour, then
// texture-coordinate set 0 and those further sets the first material's type binds (set 1 with type
// bit 4, set 2 with bit 8, set 3 with bit 16, when the mesh data has that many sets).
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

struct MeshMapW {
    u32 texture = 0; // name key, 0 for none
    u8 r = 255, g = 255, b = 255, a = 255;
    bool isParam = false; // the colour field holds `param` instead
    f32 param = 0;
};

struct MeshMaterialW {
    u32 type = 2;
    u16 flags = 0x0020; // opaque
    u8 shininess = 0;
    f32 depthBias = 0;
    std::vector<MeshMapW> maps;
    std::vector<u16> triangles; // vertex indices, three per triangle
    // Raw list bytes instead of triangles (for broken fixtures); used when not empty.
    std::vector<u8> rawList;
};

struct MeshDataW {
    u32 extraFlags = 0;         // 0x8000 translucent, 0x20000 lit, 0x10000000 normals for lighting decisions
    std::vector<f32> positions; // x, y, z per vertex
    std::vector<f32> normals;   // empty or x, y, z per vertex
    std::vector<std::vector<f32>> texSets; // s, t per vertex, per set
    std::vector<MeshMaterialW> materials;
    f32 texOffsetU = 0, texOffsetV = 0;
    f32 sphere[4] = {0, 0, 0, 0};                                // centre, radius
    f32 obb[15] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}; // three {axis, half}, centre
};

struct MeshRecordW {
    u32 meshData = 0; // the mesh data's name key
    u16 flags = 0;    // 0x1 is set when colour sets are given; 0x8, 0x1000 as wanted
    std::vector<u32> extLightNames;
    // 2^(light count) sets, each RGBA per vertex; empty: no baked colours.
    std::vector<std::vector<u8>> colorSets;
};

// Fills the sphere and box of a layout from its positions.
void MeshWriter_Bounds(MeshDataW* layout);
// Empty, with the reason in *error, for what the record cannot hold.
std::vector<u8> MeshWriter_BuildData(const MeshDataW& layout, std::string* error = nullptr);
std::vector<u8> MeshWriter_BuildRecord(const MeshRecordW& layout, std::string* error = nullptr);
