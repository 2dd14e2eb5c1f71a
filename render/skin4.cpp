// Skin blocks: checking and byte order at load, and the skinning through the locked cache.
#include "render/skin4.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/dataset.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "host/os/os.h"

namespace {

constexpr u32 kGroups[3] = {SKIN4_GROUP1, SKIN4_GROUP2, SKIN4_GROUP4};

u32 LastBytes(const Skin4Rom_Wii* rom, u32 g) {
    return rom->lastUnits[g] ? rom->lastUnits[g] * 32u : kSkin4BlockBytes;
}

// The ring of two vertex buffers in regions 1 and 2.
u8* gpRing = nullptr;

// Answers region 1, 2, 1 and so on; a null gpRing restarts at region 1. A buffer stays intact
// through the next call and is handed out again by the one after.
u8* RingNext() {
    u8* r1 = static_cast<u8*>(LockedCacheGetRegion(1));
    u8* r2 = static_cast<u8*>(LockedCacheGetRegion(2));
    u8* cur = gpRing ? gpRing : r1;
    gpRing = cur == r1 ? r2 : r1;
    return cur;
}

// A transfer into the locked cache: a copy on the host.
void LockedCacheLoad(void* dst, const void* src, u32 bytes) {
    std::memcpy(dst, src, bytes);
}

// Skinning matrices are stored transposed: row r holds column r of the product.
struct Blend {
    float m[3][4];
};

// Load overwrites and Add accumulates, so Load has to come first on a fresh Blend, whose floats
// start unset. The fourth row of t is left out.
inline void Load(Blend& b, const float* t, float w) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            b.m[r][c] = t[4 * r + c] * w;
}
inline void Add(Blend& b, const float* t, float w) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            b.m[r][c] += t[4 * r + c] * w;
}
// The translation in column 3 carries the weights too, so it comes out whole when they add up to
// 1.
inline void Point(const Blend& b, const V_t& p, V_t* out) {
    out->x = b.m[0][0] * p.x + b.m[0][1] * p.y + b.m[0][2] * p.z + b.m[0][3];
    out->y = b.m[1][0] * p.x + b.m[1][1] * p.y + b.m[1][2] * p.z + b.m[1][3];
    out->z = b.m[2][0] * p.x + b.m[2][1] * p.y + b.m[2][2] * p.z + b.m[2][3];
}
// Leaves the translation out and scales the result back to length 1, since blending can change it;
// a zero result stays zero instead of dividing by zero.
inline void Normal(const Blend& b, const V_t& n, V_t* out) {
    const float x = b.m[0][0] * n.x + b.m[0][1] * n.y + b.m[0][2] * n.z;
    const float y = b.m[1][0] * n.x + b.m[1][1] * n.y + b.m[1][2] * n.z;
    const float z = b.m[2][0] * n.x + b.m[2][1] * n.y + b.m[2][2] * n.z;
    const float len2 = x * x + y * y + z * z;
    const float k = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    out->x = x * k, out->y = y * k, out->z = z * k;
}

// Each matrix takes 16 floats, 64 bytes, so the 64 allowed bones fill the 4096 bytes of region 0
// exactly.
const float* Mat(const float* mats, u32 bone) {
    return mats + 16 * bone;
}

// One vertex of each layout.
inline void Skin(const SkinVtx1_Wii& v, const float* m, V_t*& p, V_t*&) {
    Blend b;
    Load(b, Mat(m, v.bone), 1.0f);
    Point(b, v.pos, p++);
}
inline void Skin(const SkinVtx1N_Wii& v, const float* m, V_t*& p, V_t*& n) {
    Blend b;
    Load(b, Mat(m, v.bone), 1.0f);
    Point(b, v.pos, p++);
    Normal(b, v.nrm, n++);
}
inline void Skin(const SkinVtx2_Wii& v, const float* m, V_t*& p, V_t*&) {
    Blend b;
    Load(b, Mat(m, v.bone[0]), v.weight[0]);
    Add(b, Mat(m, v.bone[1]), v.weight[1]);
    Point(b, v.pos, p++);
}
inline void Skin(const SkinVtx2N_Wii& v, const float* m, V_t*& p, V_t*& n) {
    Blend b;
    Load(b, Mat(m, v.bone[0]), v.weight[0]);
    Add(b, Mat(m, v.bone[1]), v.weight[1]);
    Point(b, v.pos, p++);
    Normal(b, v.nrm, n++);
}
inline void Skin(const SkinVtx4_Wii& v, const float* m, V_t*& p, V_t*&) {
    Blend b;
    Load(b, Mat(m, v.bone[0]), v.weight[0]);
    for (int i = 1; i < 4; ++i)
        Add(b, Mat(m, v.bone[i]), v.weight[i]);
    Point(b, v.pos, p++);
}
inline void Skin(const SkinVtx4N_Wii& v, const float* m, V_t*& p, V_t*& n) {
    Blend b;
    Load(b, Mat(m, v.bone[0]), v.weight[0]);
    for (int i = 1; i < 4; ++i)
        Add(b, Mat(m, v.bone[i]), v.weight[i]);
    Point(b, v.pos, p++);
    Normal(b, v.nrm, n++);
}

template <class V> void TransformBlock(const u8* buffer, u32 n, V_t*& positions, V_t*& normals) {
    // Region 0 must already hold the matrices Skin4_Xform writes. The output pointers are
    // references, so the next block goes on where this one ended.
    const auto* mats = static_cast<const float*>(LockedCacheGetRegion(0));
    const V* v = reinterpret_cast<const V*>(buffer);
    for (u32 i = 0; i < n; ++i)
        Skin(v[i], mats, positions, normals);
}

// Byte order of one vertex; false when it names a bone past the locked cache's matrices.
template <class V> bool FixVertex(V& v, u32* span) {
    // The fields before bone are 32-bit floats: in SkinVtx2N_Wii they span 32 bytes, so 8 words
    // are swapped.
    constexpr u32 words = offsetof(V, bone) / 4;
    FixBE32Array(&v, words);
    u32 high = 0;
    if constexpr (!std::is_array_v<decltype(v.bone)>) {
        FixBE32(&v.bone);
        high = v.bone;
    } else {
        constexpr u32 n = sizeof(v.bone) / sizeof(v.bone[0]);
        for (u32 i = 0; i < n; ++i) {
            // Two-byte indexes need swapping; the single bytes of the four-bone layouts do not.
            if constexpr (sizeof(v.bone[0]) == 2) FixBE16(&v.bone[i]);
            if (v.bone[i] > high) high = v.bone[i];
        }
    }
    // A higher index would read past region 0 when skinning.
    if (high >= kSkin4MaxBones) return false;
    if (high + 1 > *span) *span = high + 1;
    return true;
}

template <class V> bool FixGroup(Skin4Rom_Wii* rom, u8* data, u32 g, u32* span) {
    const u32 blocks = rom->blocks[g];
    for (u32 k = 0; k < blocks; ++k) {
        const bool last = k + 1 == blocks;
        // Counts are stored minus 1, which lets a byte express 256, as many 16-byte vertices as
        // fit in 4096.
        const u32 n = (last ? rom->lastCount[g] : rom->perBlock[g]) + 1u;
        // A full block may leave a tail unused (146 vertices of 28 bytes take 4088), so blocks are
        // stepped by 4096 rather than by vertex count.
        V* v = reinterpret_cast<V*>(data + k * kSkin4BlockBytes);
        for (u32 i = 0; i < n; ++i)
            if (!FixVertex(v[i], span)) return false;
    }
    return true;
}

} // namespace

u32 Skin4_VertexSize(u32 group, bool normals) {
    switch (group) {
    case SKIN4_GROUP1:
        return normals ? 28 : 16;
    case SKIN4_GROUP2:
        return normals ? 36 : 24;
    case SKIN4_GROUP4:
        return normals ? 44 : 32;
    default:
        return 0;
    }
}

u32 Skin4Rom_GroupBytes(const Skin4Rom_Wii* rom, u32 g) {
    if (g >= 4 || !rom->blocks[g]) return 0;
    // Three blocks with lastUnits 2 take 2 x 4096 + 64 = 8256 bytes.
    return (rom->blocks[g] - 1u) * kSkin4BlockBytes + LastBytes(rom, g);
}

void* LockedCacheGetRegion(int region) {
    if (region < 0 || region > 3) return nullptr;
    return static_cast<u8*>(LCGetBase()) + 0x1000 * region;
}

void LockedCacheWait(unsigned int n) {
    LCQueueWait(n);
}

void Skin4Rom_FixPtrs(Skin4Rom_Wii* rom) {
    rom->vertices = reinterpret_cast<u8*>(rom) + sizeof(Skin4Rom_Wii);
}

// Checks the sizes in the header before touching a vertex, then swaps the vertices group by group.
// The swap is done in place, so a block must go through here just once.
bool Skin4Rom_Fix(void* block, u32 size, const char* name) {
    if (size < sizeof(Skin4Rom_Wii)) {
        OSReport("Skin: %s: %u bytes hold no skin header; refused\n", name, size);
        return false;
    }
    auto* rom = static_cast<Skin4Rom_Wii*>(block);
    FixBE32Array(&rom->base, 16);
    FixBE32(&rom->flags);
    FixBE32(&rom->vertexCount);
    rom->vertices = nullptr;
    rom->boneSpan = 0;
    // Zeroed block counts make Skin4_Xform skip each group and Skin4Rom_GroupBytes answer 0, so a
    // refusal works even after the vertex pointer has been set.
    const auto refuse = [&](const char* why, u32 what) {
        OSReport("Skin: %s: %u vertices in %u bytes: %s %u; refused\n", name, rom->vertexCount, size, why,
                 what);
        std::memset(rom->blocks, 0, sizeof rom->blocks);
        rom->vertexCount = 0;
        rom->boneSpan = 0;
        return false;
    };
    const bool normals = (rom->flags & SKIN4_NORMALS) != 0;
    u64 offset = sizeof(Skin4Rom_Wii), count = 0;
    for (u32 g : kGroups) {
        if (!rom->blocks[g]) continue;
        const u32 vs = Skin4_VertexSize(g, normals);
        const u32 full = rom->perBlock[g] + 1u, last = rom->lastCount[g] + 1u;
        // A lone block is the last one and goes by lastCount, so perBlock is not checked for it.
        if (rom->blocks[g] > 1 && full * vs > kSkin4BlockBytes)
            return refuse("a full block overflows in group", g);
        // Ten 28-byte vertices need 280 bytes, so lastUnits must be at least 9, which is 288
        // bytes.
        if (last * vs > LastBytes(rom, g)) return refuse("the last block overflows in group", g);
        offset += Skin4Rom_GroupBytes(rom, g);
        count += u64(rom->blocks[g] - 1u) * full + last;
        if (offset > size) return refuse("the vertex blocks run past the record in group", g);
    }
    // Skinning writes one entry per stored vertex into arrays of vertexCount entries, so a
    // mismatch could overrun them. Two blocks of 146 and a last one of 10 must add up to 302.
    if (count != rom->vertexCount) return refuse("the groups hold", u32(count));
    Skin4Rom_FixPtrs(rom);
    u8* data = rom->vertices;
    u32 span = 0;
    for (u32 g : kGroups) {
        if (!rom->blocks[g]) continue;
        bool ok;
        if (g == SKIN4_GROUP1)
            ok = normals ? FixGroup<SkinVtx1N_Wii>(rom, data, g, &span)
                         : FixGroup<SkinVtx1_Wii>(rom, data, g, &span);
        else if (g == SKIN4_GROUP2)
            ok = normals ? FixGroup<SkinVtx2N_Wii>(rom, data, g, &span)
                         : FixGroup<SkinVtx2_Wii>(rom, data, g, &span);
        else
            ok = normals ? FixGroup<SkinVtx4N_Wii>(rom, data, g, &span)
                         : FixGroup<SkinVtx4_Wii>(rom, data, g, &span);
        // By now some vertices may be in host order and others not, so the refused block cannot be
        // passed through again.
        if (!ok) return refuse("a vertex names a bone past 63 in group", g);
        data += Skin4Rom_GroupBytes(rom, g);
    }
    rom->boneSpan = span;
    return true;
}

// Answers 1 for a refused block as well; the outcome of Skin4Rom_Fix is not passed on.
int Dataset_FixSkin4Rom(void* element, unsigned long, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    Skin4Rom_Fix(element, u32(size), ds ? ds->name : "?");
    return 1;
}

template <class V>
void SkinVerts(const Skin4Rom_Wii* rom, unsigned char*& data, unsigned int g, V_t*& positions,
               V_t*& normals) {
    const u32 blocks = rom->blocks[g];
    for (u32 k = 0; k < blocks; ++k) {
        const bool last = k + 1 == blocks;
        const u32 bytes = last ? LastBytes(rom, g) : kSkin4BlockBytes;
        const u32 n = (last ? rom->lastCount[g] : rom->perBlock[g]) + 1u;
        u8* buffer = RingNext();
        LockedCacheLoad(buffer, data, bytes);
        // The buffer must be complete before TransformBlock reads it.
        LockedCacheWait(0);
        TransformBlock<V>(buffer, n, positions, normals);
        // Moves on by the whole block, padding included, so data ends at the first block of the
        // next group.
        data += bytes;
    }
}

// The template's body lives here while the header has just its declaration, so other sources link
// against these six layouts.
template void SkinVerts<SkinVtx1_Wii>(const Skin4Rom_Wii*, unsigned char*&, unsigned int, V_t*&, V_t*&);
template void SkinVerts<SkinVtx2_Wii>(const Skin4Rom_Wii*, unsigned char*&, unsigned int, V_t*&, V_t*&);
template void SkinVerts<SkinVtx4_Wii>(const Skin4Rom_Wii*, unsigned char*&, unsigned int, V_t*&, V_t*&);
template void SkinVerts<SkinVtx1N_Wii>(const Skin4Rom_Wii*, unsigned char*&, unsigned int, V_t*&, V_t*&);
template void SkinVerts<SkinVtx2N_Wii>(const Skin4Rom_Wii*, unsigned char*&, unsigned int, V_t*&, V_t*&);
template void SkinVerts<SkinVtx4N_Wii>(const Skin4Rom_Wii*, unsigned char*&, unsigned int, V_t*&, V_t*&);

void Skin4_Xform(Skin4* skin, unsigned int count, const Mtx_t* bones, Mtx_t*, V_t* positions, V_t* normals) {
    if (!skin || !skin->rom || !skin->rom->vertices || !positions) return;
    const Skin4Rom_Wii* rom = skin->rom;
    const bool withNormals = (rom->flags & SKIN4_NORMALS) != 0;
    if (withNormals && !normals) return;
    if (count > kSkin4MaxBones) count = kSkin4MaxBones;
    // Without bones or bind matrices the skeleton counts as empty, and the whole mesh is placed by
    // base alone.
    if (!bones || !skin->bind) count = 0;
    LockedCacheWait(0);
    auto* region = static_cast<float*>(LockedCacheGetRegion(0));
    // With 20 bones and vertices naming up to bone 23, 24 matrices are written, the last four
    // being base alone. After Skin4Rom_Fix both values are at most 64, so region 0 holds them.
    const u32 span = rom->boneSpan > count ? rom->boneSpan : count;
    for (u32 i = 0; i < span; ++i) {
        Mtx_t s;
        if (i < count) {
            Mtx_t t;
            PSMTX44Concat(&rom->base, &skin->bind[i], &t);
            PSMTX44Concat(&t, &bones[i], &s);
        } else {
            s = rom->base; // a bone past the skeleton keeps its vertices in their bind place
        }
        // Transposing puts the translation, row 3 of s, at the end of the first three rows, where
        // Point reads it.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                region[16 * i + 4 * r + c] = s.m[c][r];
    }
    gpRing = nullptr;
    u8* data = rom->vertices;
    V_t* p = positions;
    V_t* n = normals;
    // Groups must run in the order they are stored, because each call moves data, p and n on for
    // the next; the outputs thus hold one-bone vertices first, then two, then four.
    if (withNormals) {
        if (rom->blocks[SKIN4_GROUP1]) SkinVerts<SkinVtx1N_Wii>(rom, data, SKIN4_GROUP1, p, n);
        if (rom->blocks[SKIN4_GROUP2]) SkinVerts<SkinVtx2N_Wii>(rom, data, SKIN4_GROUP2, p, n);
        if (rom->blocks[SKIN4_GROUP4]) SkinVerts<SkinVtx4N_Wii>(rom, data, SKIN4_GROUP4, p, n);
    } else {
        if (rom->blocks[SKIN4_GROUP1]) SkinVerts<SkinVtx1_Wii>(rom, data, SKIN4_GROUP1, p, n);
        if (rom->blocks[SKIN4_GROUP2]) SkinVerts<SkinVtx2_Wii>(rom, data, SKIN4_GROUP2, p, n);
        if (rom->blocks[SKIN4_GROUP4]) SkinVerts<SkinVtx4_Wii>(rom, data, SKIN4_GROUP4, p, n);
    }
}
