// Collision-shape blocks: a 64-byte header, then convex hulls and triangle soups one after another,
// each behind its 32-bit shape type. The physics wrapper turns them into physics shapes; the soups'
// MOPP code is carried but not used by the host physics. HavokData_Fix checks a block and turns it to
// host order once.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

constexpr u32 kHavokShapeSoup = 2; // any other shape type is a convex hull

struct HavokDataHeader {
    u32 tools0;
    V_t vector; // handed to the reader's caller
    M_t matrix; // handed to the reader's caller
    u32 shapeCount;
    u32 tools56[2];
};
static_assert(sizeof(HavokDataHeader) == 64, "a collision block header is 64 bytes");

// After the shape type word.
struct HavokDataHullHeader {
    u32 fourVertCount; // F: blocks of four vertices, coordinates grouped by axis
    u32 vertexCount;
    u32 planeCount; // P
    f32 boxMin[4];
    f32 boxMax[4];
};
static_assert(sizeof(HavokDataHullHeader) == 44, "a hull header is 44 bytes");

struct HavokDataSoupHeader {
    u32 vertexCount;   // V
    u32 triangleCount; // T
    u32 moppSize;      // M bytes of MOPP code
    f32 moppOffset[4]; // x, y, z, scale
};
static_assert(sizeof(HavokDataSoupHeader) == 28, "a soup header is 28 bytes");

// Four vertices: x0 x1 x2 x3, y0 .. y3, z0 .. z3.
struct HavokFourVert {
    f32 x[4], y[4], z[4];
};

HavokDataHeader* HavokData_GetHeader(void* block);
// The first shape: the address of its type word.
u32* HavokData_GetFirstMesh(HavokDataHeader* header);
// The shape that follows (the address of its type word).
u32* HavokData_GetNextMesh(HavokDataHullHeader* hull);
u32* HavokData_GetNextMesh(HavokDataSoupHeader* soup);
// The shape header behind a shape's type word.
inline HavokDataHullHeader* HavokData_Hull(u32* shape) {
    return reinterpret_cast<HavokDataHullHeader*>(shape + 1);
}
inline HavokDataSoupHeader* HavokData_Soup(u32* shape) {
    return reinterpret_cast<HavokDataSoupHeader*>(shape + 1);
}

HavokFourVert* HavokDataHull_GetFourVert(HavokDataHullHeader* hull, int i);
f32* HavokDataHull_GetPlane(HavokDataHullHeader* hull, int i); // a, b, c, d
f32* HavokDataSoup_GetVert(HavokDataSoupHeader* soup, int i);  // x, y, z
u16* HavokDataSoup_GetTri(HavokDataSoupHeader* soup, int i);   // three vertex indices
u8* HavokDataSoup_GetMOPPCode(HavokDataSoupHeader* soup);

// Bytes of a shape from its type word to the next shape.
u32 HavokData_HullBytes(const HavokDataHullHeader* hull);
u32 HavokData_SoupBytes(const HavokDataSoupHeader* soup);

// Checks the block of `size` bytes in disc order (every shape within the block, at most four
// vertices per four-vertex block, triangle indices below the vertex count) and turns it to host
// order in place; the MOPP code stays as it is. A bad block is refused with a report naming `what`.
bool HavokData_Fix(void* block, u32 size, const char* what);
