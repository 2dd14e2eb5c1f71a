/*
 * Turns a mesh held in plain vectors into the big-endian bytes of a mesh data blob, and does the
 * same for a mesh record. The data path checks sizes first, then builds the display lists, because
 * the header and the material entries carry their lengths, and then writes header, materials,
 * arrays and lists in one pass. A failed check returns an empty vector, with the reason if the
 * caller passed a string. Writing does not compute bounds, so the bounds function has to run
 * beforehand if the sphere and box are to match the positions.
 */
#include "tools/lib/mesh_writer.h"

#include <algorithm>
#include <cmath>

#include "host/gx/gx_enum.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/gx_display_list_writer.h"

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

GxDlAttrW Index16(u32 attr) {
    return {attr, GX_INDEX16, 0, 0, 0};
}

// The vertex layout of the mesh drawing for this mesh data.
std::vector<GxDlAttrW> Layout(const MeshDataW& s) {
    // The order is part of the format, since each list vertex stores its indices in this order.
    // With three sets and a first type of 10 (bits 2 and 8), the list holds sets 0 and 2 and skips
    // set 1.
    std::vector<GxDlAttrW> l{Index16(GX_VA_POS), Index16(s.normals.empty() ? GX_VA_CLR0 : GX_VA_NRM)};
    const size_t sets = s.texSets.size();
    if (sets) {
        l.push_back(Index16(GX_VA_TEX0));
        const u32 type = s.materials.empty() ? 0 : s.materials[0].type;
        if (sets > 1 && (type & 4)) l.push_back(Index16(GX_VA_TEX1));
        if (sets > 2 && (type & 8)) l.push_back(Index16(GX_VA_TEX2));
        if (sets > 3 && (type & 16)) l.push_back(Index16(GX_VA_TEX3));
    }
    return l;
}

std::vector<u8> TriangleList(const std::vector<GxDlAttrW>& layout, const std::vector<u16>& tris) {
    GxDisplayListWriter w(layout);
    // A draw's vertex count is 16 bits wide and a split must fall between triangles. 65535 is
    // itself a multiple of 3, so 70002 indices become draws of 65535 and 4467.
    constexpr size_t kMaxPerDraw = 65535 / 3 * 3;
    for (size_t at = 0; at < tris.size(); at += kMaxPerDraw) {
        const size_t n = std::min(kMaxPerDraw, tris.size() - at);
        w.Begin(GX_TRIANGLES, GX_VTXFMT0, (u16)n);
        for (size_t i = 0; i < n; ++i)
            for (size_t a = 0; a < layout.size(); ++a)
                w.Index(tris[at + i]);
        w.End();
    }
    return w.Finish();
}

void Pad32(BeWriter& w) {
    w.Align(32);
}

} // namespace

void MeshWriter_Bounds(MeshDataW* s) {
    const size_t n = s->positions.size() / 3;
    if (!n) return;
    // Starting from the first vertex rather than from zero keeps a mesh that lies away from the
    // origin from being stretched to reach it.
    float lo[3] = {s->positions[0], s->positions[1], s->positions[2]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], s->positions[i * 3 + k]);
            hi[k] = std::max(hi[k], s->positions[i * 3 + k]);
        }
    // The sphere sits on the box's centre and reaches the farthest vertex, so it need not be the
    // smallest one. Corners at -1 and 1 on each axis give r2 = 3 and a radius of about 1.73.
    float r2 = 0;
    const float c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    for (size_t i = 0; i < n; ++i) {
        float d2 = 0;
        for (int k = 0; k < 3; ++k)
            d2 += (s->positions[i * 3 + k] - c[k]) * (s->positions[i * 3 + k] - c[k]);
        r2 = std::max(r2, d2);
    }
    s->sphere[0] = c[0], s->sphere[1] = c[1], s->sphere[2] = c[2], s->sphere[3] = std::sqrt(r2);
    const float obb[15] = {1, 0, 0, (hi[0] - lo[0]) / 2, 0,    1,    0,   (hi[1] - lo[1]) / 2,
                           0, 0, 1, (hi[2] - lo[2]) / 2, c[0], c[1], c[2]};
    std::copy(obb, obb + 15, s->obb);
}

std::vector<u8> MeshWriter_BuildData(const MeshDataW& s, std::string* error) {
    const size_t vc = s.positions.size() / 3;
    // The vertex count goes into a 16-bit header field.
    if (s.positions.size() % 3 || vc > 65535)
        return Fail(error, "positions: x, y, z for at most 65535 vertices"), std::vector<u8>{};
    if (!s.normals.empty() && s.normals.size() != vc * 3)
        return Fail(error, "one normal per vertex"), std::vector<u8>{};
    for (const auto& set : s.texSets)
        if (set.size() != vc * 2) return Fail(error, "one s, t per vertex in every set"), std::vector<u8>{};
    if (s.materials.size() > 255) return Fail(error, "at most 255 materials"), std::vector<u8>{};

    const std::vector<GxDlAttrW> layout = Layout(s);
    std::vector<std::vector<u8>> lists;
    for (const MeshMaterialW& m : s.materials) {
        if (m.maps.size() > 255) return Fail(error, "at most 255 maps"), std::vector<u8>{};
        // Triangle indices are checked even when raw bytes replace them; the raw bytes themselves
        // go through unread.
        for (u16 i : m.triangles)
            if (i >= vc) return Fail(error, "a triangle index past the vertices"), std::vector<u8>{};
        if (!m.rawList.empty())
            lists.push_back(m.rawList);
        else
            lists.push_back(m.triangles.empty() ? std::vector<u8>{} : TriangleList(layout, m.triangles));
    }
    u32 dlSize = 0;
    for (const auto& l : lists)
        dlSize += (u32)l.size();

    u32 flags = s.extraFlags;
    if (vc) flags |= 0x1;
    if (!s.normals.empty()) flags |= 0x2;
    if (!s.texSets.empty()) flags |= 0x8;

    // From here to the zero word after the box the fields add up to the 128-byte header, so a
    // change of width or order moves what follows.
    BeWriter w;
    w.U32(flags);
    w.U32(0);
    w.U16((u16)vc);
    w.U16(0);
    w.Zeros(16); // pointers, written by the resolve
    w.U32(dlSize);
    w.U8(0);
    w.U8((u8)s.materials.size());
    w.U16((u16)s.texSets.size());
    w.U32(0); // materials, written by the resolve
    w.F32(s.texOffsetU);
    w.F32(s.texOffsetV);
    for (float f : s.sphere)
        w.F32(f);
    for (float f : s.obb)
        w.F32(f);
    w.U32(0);

    // A material takes 20 bytes plus 16 per map: with two maps, 52.
    for (size_t k = 0; k < s.materials.size(); ++k) {
        const MeshMaterialW& m = s.materials[k];
        w.U32(m.type);
        w.U16(m.flags);
        w.Zeros(4);
        w.U8(m.shininess);
        w.U8((u8)m.maps.size());
        w.F32(m.depthBias);
        w.U32((u32)lists[k].size());
        for (const MeshMapW& map : m.maps) {
            w.Zeros(8);
            w.U32(map.texture);
            if (map.isParam) {
                w.F32(map.param);
            } else {
                // Alpha goes first, so opaque red reads as the big-endian word 0xff0000ff.
                w.U8(map.a);
                w.U8(map.b);
                w.U8(map.g);
                w.U8(map.r);
            }
        }
    }
    if (vc) {
        Pad32(w);
        for (float f : s.positions)
            w.F32(f);
    }
    if (!s.texSets.empty()) {
        Pad32(w);
        for (const auto& set : s.texSets)
            for (float f : set)
                w.F32(f);
    }
    if (!s.normals.empty()) {
        Pad32(w);
        for (float f : s.normals)
            w.F32(f);
    }
    // This runs even without arrays, so the first list starts on a multiple of 32; the others
    // follow end to end in material order.
    Pad32(w);
    for (const auto& l : lists)
        w.Bytes(l.data(), l.size());
    return w.Take();
}

std::vector<u8> MeshWriter_BuildRecord(const MeshRecordW& s, std::string* error) {
    const size_t n = s.extLightNames.size();
    const bool colours = !s.colorSets.empty();
    if (n > 8) return Fail(error, "at most 8 external lights"), std::vector<u8>{};
    // No lights need one set, three lights need eight.
    if (colours && s.colorSets.size() != (size_t(1) << n))
        return Fail(error, "one colour set per combination of external lights"), std::vector<u8>{};
    for (const auto& set : s.colorSets)
        if (set.size() != s.colorSets[0].size() || set.size() % 4)
            return Fail(error, "colour sets of RGBA per vertex, all of one size"), std::vector<u8>{};
    BeWriter w;
    // Bit 0x1 follows the presence of colour sets, whatever the caller put in the flags.
    w.U16(u16(colours ? (s.flags | 0x1) : (s.flags & ~0x1)));
    w.U8((u8)n);
    w.U8(0);
    w.U32(0);
    w.U32(s.meshData);
    w.Zeros(12);
    if (colours) {
        for (u32 name : s.extLightNames)
            w.U32(name);
        // Two names end at byte 32 and need no padding; three end at 36, so the colours start at
        // 64.
        Pad32(w);
        for (const auto& set : s.colorSets)
            w.Bytes(set.data(), set.size());
    }
    return w.Take();
}
