// Skin blocks and their skinning. A skin block (Skin4Rom_Wii) holds a mesh's bind-space vertices
// grouped by how many bones move them (one, two or four), each group a run of blocks of at most
// 4 KB; a skin instance (Skin4) pairs a block with a skeleton's inverse bind matrices. Skinning
// streams the blocks through the locked cache (region 0 the skinning matrices, regions 1 and 2 a
// ring of two vertex buffers) into caller-owned position and normal arrays.
#pragma once
#include "core/math_types.h"
#include "core/ptr32.h"
#include "host/os/types.h"

enum : u32 { SKIN4_NORMALS = 0x10000 };

// Group slots of the per-group bytes: one, two, (unused), four bones.
enum : u32 { SKIN4_GROUP1 = 0, SKIN4_GROUP2 = 1, SKIN4_GROUP4 = 3 };

constexpr u32 kSkin4BlockBytes = 4096;
constexpr u32 kSkin4MaxBones = 64;

struct Skin4Rom_Wii {
    Mtx_t base;         // applied before the bind and bone matrices
    Ptr32<u8> vertices; // byte 96 of the block once fixed
    u32 flags;          // SKIN4_NORMALS
    u32 vertexCount;    // all groups
    u32 boneSpan;       // on disc reserved; on the host the highest bone index used plus one
    u8 blocks[4];       // per group
    u8 lastUnits[4];    // the last block's size in 32-byte units, 0 for 4096
    u8 perBlock[4];     // vertices of a full block, minus 1
    u8 lastCount[4];    // vertices of the last block, minus 1
};
static_assert(sizeof(Skin4Rom_Wii) == 96);

struct SkinVtx1_Wii {
    V_t pos;
    u32 bone;
};
struct SkinVtx2_Wii {
    V_t pos;
    f32 weight[2];
    u16 bone[2];
};
struct SkinVtx4_Wii {
    V_t pos;
    f32 weight[4];
    u8 bone[4];
};
struct SkinVtx1N_Wii {
    V_t pos, nrm;
    u32 bone;
};
struct SkinVtx2N_Wii {
    V_t pos, nrm;
    f32 weight[2];
    u16 bone[2];
};
struct SkinVtx4N_Wii {
    V_t pos, nrm;
    f32 weight[4];
    u8 bone[4];
};
static_assert(sizeof(SkinVtx1_Wii) == 16 && sizeof(SkinVtx2_Wii) == 24 && sizeof(SkinVtx4_Wii) == 32);
static_assert(sizeof(SkinVtx1N_Wii) == 28 && sizeof(SkinVtx2N_Wii) == 36 && sizeof(SkinVtx4N_Wii) == 44);

struct alignas(16) Skin4 {
    const Mtx_t* bind; // one inverse bind matrix per bone
    const Skin4Rom_Wii* rom;
};

// Bytes of one vertex of a group (0 for the unused slot).
u32 Skin4_VertexSize(u32 group, bool normals);
// Bytes of a group's blocks (0 for an absent group).
u32 Skin4Rom_GroupBytes(const Skin4Rom_Wii* rom, u32 group);

// Checks a loaded skin block of `size` bytes, turns it to host order and points its vertex data at
// byte 96: its groups must fill their blocks within the record, add up to its vertex count and name
// bones below 64. A refused block is reported naming `name` and left with no vertices: false.
bool Skin4Rom_Fix(void* block, u32 size, const char* name);
void Skin4Rom_FixPtrs(Skin4Rom_Wii* rom);
// The data-set fix-up of skin blocks (type 22).
int Dataset_FixSkin4Rom(void* element, unsigned long key, unsigned long size, void* dataset);

Skin4* Skin4_New(const Skin4Rom_Wii* rom, const Mtx_t* bind);
// Freed once the frames that may still draw with it are done.
void Skin4_Delete(Skin4* skin);
// Skins every vertex into positions and normals (vertex count entries each; normals untouched for a
// block without them). count is clamped to 64; vertices of bones at or past count keep their bind
// place (the base matrix alone).
void Skin4_Xform(Skin4* skin, unsigned int count, const Mtx_t* bones, Mtx_t*, V_t* positions, V_t* normals);

// One group's blocks through the ring buffers: advances data and the output pointers.
template <class V>
void SkinVerts(const Skin4Rom_Wii* rom, unsigned char*& data, unsigned int group, V_t*& positions,
               V_t*& normals);

void* LockedCacheGetRegion(int region);
void LockedCacheWait(unsigned int n);
