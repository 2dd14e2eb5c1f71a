// Generated meshes for tests and the sample disc: a box, a sphere and a ground grid, each one
// textured material over texture-coordinate set 0. Faces run counter-clockwise seen from outside
// (from above for the grid).
#pragma once
#include "host/os/types.h"
#include "tools/lib/mesh_writer.h"

struct MeshGenOptions {
    u32 texture = 0;      // the material's texture key
    bool normals = false; // with normals (and lit by the hardware lights when `lit`)
    bool lit = false;
    u8 r = 255, g = 255, b = 255, a = 255; // material colour
    u16 materialFlags = 0x0020;            // opaque
    u32 materialType = 2;
    // Above 0, a box is mapped as a building: each side upright, the texture's top across it (t from
    // 0 at its top to `roofBand` at its foot), the top and bottom faces the band below (t from
    // `roofBand` to 1).
    float roofBand = 0;
    float sideRepeat = 1; // with roofBand: times the texture's width repeats across each side
    // A plate read from -x only (a sign's face): the other faces take the texture's corner texel
    // (a text texture's margin) instead of the whole texture squeezed onto a thin edge.
    bool faceMinusXOnly = false;
};

// A box of the given full sizes centred on the origin; each face maps the whole texture.
MeshDataW MeshGen_Box(float sx, float sy, float sz, const MeshGenOptions& o);
// A sphere around the origin of `rings` bands and `segments` slices.
MeshDataW MeshGen_Sphere(float radius, u32 rings, u32 segments, const MeshGenOptions& o);
// A square grid on the plane y = 0 centred on the origin, `cells` by `cells`; the texture repeats
// once per cell.
MeshDataW MeshGen_Grid(float size, u32 cells, const MeshGenOptions& o);
// The same grid with a texture of its own for each cell (rows of x along +z, `cells` x `cells` keys):
// one material per texture, the options' texture unused.
MeshDataW MeshGen_GridTextured(float size, u32 cells, const std::vector<u32>& textures, const MeshGenOptions& o);
