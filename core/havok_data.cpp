/*
 * Turns collision blocks to host order and finds the parts of their shapes, which lie back to back
 * with sizes that follow from their own counts. HavokData_Fix steps from shape to shape with the
 * same size formulas as HavokData_GetNextMesh, so both reach the same type words. The accessors
 * compute addresses from the header counts without checking them, and so need a block that Fix has
 * accepted. Fix is to run once per block, since it takes its input as big-endian.
 */
#include "core/havok_data.h"

#include <cstring>

#include "core/endian.h"
#include "host/os/os.h"

namespace {

// Two four-vertex blocks and 6 planes take 4 + 44 + 96 + 96 = 240 bytes, the first 4 being the
// type word.
u64 HullBytes(u64 f, u64 p) {
    return 4 + sizeof(HavokDataHullHeader) + 48 * f + 16 * p;
}

// An odd triangle count adds 2 bytes to get back to a multiple of 4, and the code is rounded up to
// 16. For 4 vertices, 3 triangles and 20 bytes of code: 4 + 28 + 48 + 18 + 2 + 32 = 132.
u64 SoupBytes(u64 v, u64 t, u64 m) {
    return 4 + sizeof(HavokDataSoupHeader) + 12 * v + 6 * t + (t & 1 ? 2 : 0) + ((m + 15) & ~u64(15));
}

char* Bytes(void* p) {
    return static_cast<char*>(p);
}

} // namespace

HavokDataHeader* HavokData_GetHeader(void* block) {
    return static_cast<HavokDataHeader*>(block);
}

u32* HavokData_GetFirstMesh(HavokDataHeader* header) {
    return reinterpret_cast<u32*>(Bytes(header) + sizeof(HavokDataHeader));
}

u32 HavokData_HullBytes(const HavokDataHullHeader* hull) {
    return u32(HullBytes(hull->fourVertCount, hull->planeCount));
}

u32 HavokData_SoupBytes(const HavokDataSoupHeader* soup) {
    return u32(SoupBytes(soup->vertexCount, soup->triangleCount, soup->moppSize));
}

// The size counts from the type word, which lies 4 bytes before the hull header. Nothing marks the
// last shape, so the caller has to count against shapeCount.
u32* HavokData_GetNextMesh(HavokDataHullHeader* hull) {
    return reinterpret_cast<u32*>(Bytes(hull) - 4 + HavokData_HullBytes(hull));
}

u32* HavokData_GetNextMesh(HavokDataSoupHeader* soup) {
    return reinterpret_cast<u32*>(Bytes(soup) - 4 + HavokData_SoupBytes(soup));
}

HavokFourVert* HavokDataHull_GetFourVert(HavokDataHullHeader* hull, int i) {
    return reinterpret_cast<HavokFourVert*>(Bytes(hull) + sizeof(HavokDataHullHeader)) + i;
}

f32* HavokDataHull_GetPlane(HavokDataHullHeader* hull, int i) {
    return reinterpret_cast<f32*>(Bytes(hull) + sizeof(HavokDataHullHeader) + 48 * hull->fourVertCount) +
           4 * i;
}

f32* HavokDataSoup_GetVert(HavokDataSoupHeader* soup, int i) {
    return reinterpret_cast<f32*>(Bytes(soup) + sizeof(HavokDataSoupHeader)) + 3 * i;
}

u16* HavokDataSoup_GetTri(HavokDataSoupHeader* soup, int i) {
    return reinterpret_cast<u16*>(Bytes(soup) + sizeof(HavokDataSoupHeader) + 12 * soup->vertexCount) + 3 * i;
}

// Skips the same 2 bytes as SoupBytes: 3 triangles take 18 bytes, and the code starts 20 bytes
// after the first index.
u8* HavokDataSoup_GetMOPPCode(HavokDataSoupHeader* soup) {
    const u32 t = soup->triangleCount;
    return reinterpret_cast<u8*>(Bytes(soup) + sizeof(HavokDataSoupHeader) + 12 * soup->vertexCount + 6 * t +
                                 (t & 1 ? 2 : 0));
}

// A block refused after its header was turned is left partly in host order, so it can be neither
// used nor passed in again.
bool HavokData_Fix(void* block, u32 size, const char* what) {
    if (!block || size < sizeof(HavokDataHeader)) {
        OSReport("%s: the collision block of %u bytes has no room for its header\n", what, size);
        return false;
    }
    FixBE32Array(block, sizeof(HavokDataHeader) / 4);
    HavokDataHeader* h = HavokData_GetHeader(block);
    u64 at = sizeof(HavokDataHeader);
    for (u32 s = 0; s < h->shapeCount; ++s) {
        char* shape = Bytes(block) + at;
        // Besides guarding the type word, this keeps the later size - at from going below zero.
        if (at + 4 > size) {
            OSReport("%s: shape %u of %u lies past the end of the block (%u bytes)\n", what, s, h->shapeCount,
                     size);
            return false;
        }
        const u32 type = ReadBE32(shape);
        std::memcpy(shape, &type, 4);
        if (type == kHavokShapeSoup) {
            if (size - at < 4 + sizeof(HavokDataSoupHeader)) {
                OSReport("%s: the soup header of shape %u runs past the end of the block\n", what, s);
                return false;
            }
            FixBE32Array(shape + 4, sizeof(HavokDataSoupHeader) / 4);
            HavokDataSoupHeader* soup = HavokData_Soup(reinterpret_cast<u32*>(shape));
            const u64 bytes = SoupBytes(soup->vertexCount, soup->triangleCount, soup->moppSize);
            // The size without the padding behind the code. The last soup may end right after its
            // code, say 20 bytes instead of 32; if another shape is due, the test at the top of
            // the loop catches the overrun.
            const u64 used = bytes - ((u64(soup->moppSize) + 15) & ~u64(15)) + soup->moppSize;
            if (used > size - at) {
                OSReport("%s: the soup of shape %u (%u vertices, %u triangles, %u bytes of code) runs past "
                         "the end "
                         "of the block\n",
                         what, s, soup->vertexCount, soup->triangleCount, soup->moppSize);
                return false;
            }
            FixBE32Array(HavokDataSoup_GetVert(soup, 0), 3 * soup->vertexCount);
            u16* tri = HavokDataSoup_GetTri(soup, 0);
            for (u32 i = 0; i < 3 * soup->triangleCount; ++i) {
                FixBE16(&tri[i]);
                // The index can be compared only after its own swap, and vertexCount is already in
                // host order.
                if (tri[i] >= soup->vertexCount) {
                    OSReport("%s: triangle %u of shape %u names vertex %u of %u\n", what, i / 3, s, tri[i],
                             soup->vertexCount);
                    return false;
                }
            }
            at += bytes;
        } else {
            if (size - at < 4 + sizeof(HavokDataHullHeader)) {
                OSReport("%s: the hull header of shape %u runs past the end of the block\n", what, s);
                return false;
            }
            FixBE32Array(shape + 4, sizeof(HavokDataHullHeader) / 4);
            HavokDataHullHeader* hull = HavokData_Hull(reinterpret_cast<u32*>(shape));
            const u64 bytes = HullBytes(hull->fourVertCount, hull->planeCount);
            // The last four-vertex block may be partly filled: 10 vertices need 3 blocks, and 2
            // blocks admit at most 8.
            if (bytes > size - at || u64(hull->vertexCount) > 4 * u64(hull->fourVertCount)) {
                OSReport(
                    "%s: the hull of shape %u (%u vertices in %u blocks, %u planes) does not fit the block\n",
                    what, s, hull->vertexCount, hull->fourVertCount, hull->planeCount);
                return false;
            }
            // The vertex blocks and planes are adjacent runs of 32-bit floats, so one call covers
            // both: 2 blocks and 6 planes are 24 + 24 = 48 words.
            FixBE32Array(shape + 4 + sizeof(HavokDataHullHeader),
                         12 * u64(hull->fourVertCount) + 4 * u64(hull->planeCount));
            at += bytes;
        }
    }
    return true;
}
