// Writes skin blocks (Skin4Rom_Wii) as the engine loads them, big-endian: the 96-byte header (base
// matrix, vertex data word, flags, vertex count, per-group block counts and sizes), then the
// one-bone, two-bone and four-bone groups, each in blocks of 4096 bytes but the last (rounded up to
// 32 bytes). A vertex goes to the group of its influence count (three go to the four-bone group
// with a zero weight); the skinned arrays follow the order of the groups, which SkinWriter_Order
// gives so that the mesh data can be written in the same order.
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

struct SkinVertexW {
    f32 pos[3] = {0, 0, 0};
    f32 nrm[3] = {0, 1, 0};
    u32 bones[4] = {0, 0, 0, 0};
    f32 weights[4] = {1, 0, 0, 0};
    u32 influences = 1; // 1 to 4
};

struct SkinW {
    f32 base[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool normals = true;
    std::vector<SkinVertexW> vertices;
};

// The group slot (0, 1 or 3) of a vertex.
u32 SkinWriter_Group(const SkinVertexW& v);
// The input index of each skinned entry: the vertices of the one-, two- and four-bone groups, each
// group in input order.
std::vector<u32> SkinWriter_Order(const SkinW& skin);
// Empty, with the reason in *error, for what the block cannot hold (more than 255 blocks in a group,
// a bone index past 255, or an influence count outside 1 to 4).
std::vector<u8> SkinWriter_Build(const SkinW& skin, std::string* error = nullptr);
