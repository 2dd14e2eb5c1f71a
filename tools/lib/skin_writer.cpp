/*
 * Packs skinned vertices into a skin block in two passes. The first checks the vertices and sorts
 * their indices by group slot; the second writes each group's blocks and notes their counts and
 * sizes. The header is put together last, as it needs those numbers. SkinWriter_Order and
 * SkinWriter_Build use the same grouping and slot sequence, which is what keeps mesh data and skin
 * entries aligned.
 */
#include "tools/lib/skin_writer.h"

#include "tools/lib/be_writer.h"

namespace {
// Slots index the four-byte header arrays. Slot 2 is never filled, so its bytes stay zero.
constexpr u32 kGroupSlots[3] = {0, 1, 3};
constexpr u32 kBlock = 4096;

// Position (12 bytes) plus bones and weights: 4, 12 or 20 bytes. These sizes must match what
// SkinWriter_Build writes per vertex.
u32 VertexSize(u32 group, bool normals) {
    const u32 base = group == 0 ? 16 : group == 1 ? 24 : 32;
    return base + (normals ? 12 : 0);
}

std::vector<u8> Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return {};
}
} // namespace

u32 SkinWriter_Group(const SkinVertexW& v) {
    return v.influences <= 1 ? 0 : v.influences == 2 ? 1 : 3;
}

std::vector<u32> SkinWriter_Order(const SkinW& skin) {
    std::vector<u32> order;
    for (u32 g : kGroupSlots)
        for (u32 i = 0; i < skin.vertices.size(); ++i)
            if (SkinWriter_Group(skin.vertices[i]) == g) order.push_back(i);
    return order;
}

std::vector<u8> SkinWriter_Build(const SkinW& skin, std::string* error) {
    u8 blocks[4] = {}, lastUnits[4] = {}, perBlock[4] = {}, lastCount[4] = {};
    std::vector<std::vector<u32>> members(4);
    for (u32 i = 0; i < skin.vertices.size(); ++i) {
        const SkinVertexW& v = skin.vertices[i];
        if (v.influences < 1 || v.influences > 4) return Fail(error, "influence count outside 1 to 4");
        for (u32 k = 0; k < v.influences; ++k)
            if (v.bones[k] > 255) return Fail(error, "bone index past 255");
        members[SkinWriter_Group(v)].push_back(i);
    }
    BeWriter data;
    for (u32 g : kGroupSlots) {
        const std::vector<u32>& m = members[g];
        if (m.empty()) continue;
        const u32 vs = VertexSize(g, skin.normals);
        // A vertex never straddles two blocks. One-bone vertices with normals take 28 bytes, so
        // 146 fit and 8 bytes are left over.
        const u32 full = kBlock / vs;
        const u32 count = u32((m.size() + full - 1) / full);
        if (count > 255) return Fail(error, "more than 255 blocks in a group");
        // From 1 to full. For 300 such vertices count is 3, the last block holds 8, and its 224
        // bytes give 7 units of 32.
        const u32 inLast = u32(m.size()) - (count - 1) * full;
        blocks[g] = u8(count);
        // Stored less one, because 256 vertices of 16 bytes fit in a block and 256 would not fit
        // in a byte.
        perBlock[g] = u8(full - 1);
        lastCount[g] = u8(inLast - 1);
        const u32 lastBytes = (inLast * vs + 31) / 32 * 32;
        // A last block that rounds up to the whole 4096 bytes is written as 0.
        lastUnits[g] = u8(lastBytes == kBlock ? 0 : lastBytes / 32);
        for (u32 k = 0; k < count; ++k) {
            const size_t start = data.Size();
            const u32 n = k + 1 == count ? inLast : full;
            for (u32 j = 0; j < n; ++j) {
                const SkinVertexW& v = skin.vertices[m[k * full + j]];
                for (f32 f : v.pos)
                    data.F32(f);
                if (skin.normals)
                    for (f32 f : v.nrm)
                        data.F32(f);
                if (g == 0) {
                    data.U32(v.bones[0]);
                } else if (g == 1) {
                    data.F32(v.weights[0]), data.F32(v.weights[1]);
                    data.U16(u16(v.bones[0])), data.U16(u16(v.bones[1]));
                } else {
                    // Slots past the influence count are written as zero, whatever the vertex
                    // holds there.
                    for (u32 w = 0; w < 4; ++w)
                        data.F32(w < v.influences ? v.weights[w] : 0.0f);
                    for (u32 w = 0; w < 4; ++w)
                        data.U8(u8(w < v.influences ? v.bones[w] : 0));
                }
            }
            // Fills the block up, so that the next one of the group starts exactly 4096 bytes
            // after this one.
            data.Zeros(start + (k + 1 == count ? lastBytes : kBlock) - data.Size());
        }
    }
    BeWriter out;
    for (f32 f : skin.base)
        out.F32(f);
    out.U32(0); // vertex data, set at load
    out.U32(skin.normals ? 0x10000 : 0);
    out.U32(u32(skin.vertices.size()));
    out.U32(0);
    out.Bytes(blocks, 4);
    out.Bytes(lastUnits, 4);
    out.Bytes(perBlock, 4);
    out.Bytes(lastCount, 4);
    out.Bytes(data.Data(), data.Size());
    return out.Take();
}
