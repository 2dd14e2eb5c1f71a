/*
 * Builds a humanoid from a table of boxes and packs it as dataset entries. Bone offsets are summed
 * into joint positions, the table spans boxes between those joints, and Builder turns each box
 * into weighted vertices and triangles sorted by material. The vertices are then put into the
 * order SkinWriter_Order gives, and the triangles are renumbered to match. Mesh positions,
 * normals, texture coordinates and skin vertices must share that one order, since entry k of each
 * describes the same vertex. The two dataset functions store the result under CRC-32 keys of the
 * figure's names.
 */
#include "tools/lib/skin_figure_gen.h"

#include <cmath>
#include <string>

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

using namespace figure_bones;
// The values index both Builder::tris and the rows of the colour table in SkinFigureGen_Build, so
// a new material needs a row there at the same position.
enum Material { SHIRT, TROUSERS, SKIN, SHOES, NUM_MATERIALS };

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The vector must not be zero: the division would give infinities and NaNs. For Box this means a
// part's a and b must differ.
V3 Unit(V3 a) {
    return a * (1.0f / std::sqrt(Dot(a, a)));
}

// The influences of a ring of vertices.
struct Weights {
    u32 n = 1;
    u32 bones[4] = {};
    float w[4] = {1, 0, 0, 0};
};
Weights One(u32 b) {
    Weights r;
    r.bones[0] = b;
    return r;
}
// Two equal influences at a joint, so the ring stays midway when the child bone turns against its
// parent. A negative parent leaves the ring wholly on its own bone.
Weights Half(u32 b, int parent) {
    if (parent < 0) return One(b);
    Weights r;
    r.n = 2;
    r.bones[0] = b, r.bones[1] = u32(parent);
    r.w[0] = r.w[1] = 0.5f;
    return r;
}

struct Part {
    Bone bone;
    int parent; // blended at the start ring, -1 for none
    V3 a, b;    // start and end of the box's axis (rest pose)
    // Half sizes across the axis, along u and v in Box: 0.16 makes the pelvis 0.32 wide. For an
    // upright part they run along x and z.
    float hw, hd;
    Material mtl;
};

struct Builder {
    std::vector<SkinVertexW> verts;
    std::vector<float> tex;
    std::vector<u16> tris[NUM_MATERIALS];

    // The position in verts is the vertex's index, and tex grows by two floats in step with it.
    // Indices are 16 bits; the 18 boxes at 32 vertices each take 576.
    u16 Vertex(V3 p, V3 n, float s, float t, const Weights& w) {
        SkinVertexW v;
        v.pos[0] = p.x, v.pos[1] = p.y, v.pos[2] = p.z;
        v.nrm[0] = n.x, v.nrm[1] = n.y, v.nrm[2] = n.z;
        v.influences = w.n;
        for (int i = 0; i < 4; ++i)
            v.bones[i] = w.bones[i], v.weights[i] = w.w[i];
        verts.push_back(v);
        tex.insert(tex.end(), {s, t});
        return u16(verts.size() - 1);
    }
    // Two triangles, wound counter-clockwise seen from the side the normal faces.
    void Quad(Material m, u16 a, u16 b, u16 c, u16 d, V3 n) {
        const auto pos = [&](u16 i) { return V3{verts[i].pos[0], verts[i].pos[1], verts[i].pos[2]}; };
        // The sign tells whether a, b, c already turn the right way about n, so callers may pass
        // the corners in either direction as long as they follow the outline. Both branches split
        // the quad along a to c.
        const bool flip = Dot(Cross(pos(b) - pos(a), pos(c) - pos(a)), n) < 0;
        if (flip)
            tris[m].insert(tris[m].end(), {a, c, b, a, d, c});
        else
            tris[m].insert(tris[m].end(), {a, b, c, a, c, d});
    }

    void Box(const Part& p, const Weights& startW, const Weights& endW) {
        const V3 d = Unit(p.b - p.a);
        // The reference must not be nearly parallel to the axis, or the cross product below
        // shrinks towards zero. Upright parts therefore take z and the others y.
        const V3 ref = std::fabs(d.y) > 0.9f ? V3{0, 0, 1} : V3{0, 1, 0};
        // v needs no Unit, because d and u are perpendicular and already of length 1.
        const V3 u = Unit(Cross(ref, d)), v = Cross(d, u);
        const float ts[3] = {0, 0.5f, 1};
        // The middle ring follows the part's own bone alone, which keeps the bending within the
        // half of the box next to the joint.
        const Weights ring[3] = {startW, One(p.bone), endW};
        // The signs walk round the outline: (1, 1), (-1, 1), (-1, -1), (1, -1). Neighbouring
        // entries share an edge, which the sides and the caps both rely on.
        const float su[4] = {1, -1, -1, 1}, sv[4] = {1, 1, -1, -1};
        // sides: between corners k and k + 1
        for (int k = 0; k < 4; ++k) {
            const int k1 = (k + 1) % 4;
            const V3 c0 = u * (p.hw * su[k]) + v * (p.hd * sv[k]);
            const V3 c1 = u * (p.hw * su[k1]) + v * (p.hd * sv[k1]);
            // Adding two neighbouring corners cancels the axis they differ in and leaves the
            // outward direction. For k = 0 the u terms cancel and n is v.
            const V3 n = Unit(c0 + c1);
            u16 idx[3][2];
            for (int r = 0; r < 3; ++r) {
                const V3 centre = p.a + (p.b - p.a) * ts[r];
                // Each side gets its own vertices even where corners coincide, so the normals stay
                // flat across a face and the texture runs from 0 to 1 over its width and length.
                idx[r][0] = Vertex(centre + c0, n, 0, ts[r], ring[r]);
                idx[r][1] = Vertex(centre + c1, n, 1, ts[r], ring[r]);
            }
            for (int r = 0; r < 2; ++r)
                Quad(p.mtl, idx[r][0], idx[r][1], idx[r + 1][1], idx[r + 1][0], n);
        }
        // caps
        for (int e = 0; e < 2; ++e) {
            const V3 centre = e ? p.b : p.a;
            // The start cap faces backwards along the axis and the end cap forwards. Both reuse
            // the weights of the ring they close, so no gap opens when the joint bends.
            const V3 n = e ? d : d * -1.0f;
            u16 idx[4];
            for (int k = 0; k < 4; ++k)
                idx[k] = Vertex(centre + u * (p.hw * su[k]) + v * (p.hd * sv[k]), n, su[k] > 0 ? 1.0f : 0.0f,
                                sv[k] > 0 ? 1.0f : 0.0f, e ? endW : startW);
            Quad(p.mtl, idx[0], idx[1], idx[2], idx[3], n);
        }
    }
};

// The figure's patterned cloth: light with a darker line every eight texels.
GxImage Cloth() {
    GxImage img = TexRomWriter_Solid(32, 32, 255, 255, 255);
    for (u32 y = 0; y < img.height; ++y)
        for (u32 x = 0; x < img.width; ++x)
            if (y % 8 == 0 || x % 16 == 0) {
                // Four bytes a texel; alpha is left as it was. Rows 0, 8, 16 and 24 and columns 0
                // and 16 are darkened, and as 32 is a multiple of both steps the pattern tiles
                // without a seam.
                u8* p = &img.rgba[(y * img.width + x) * 4];
                p[0] = p[1] = p[2] = 200;
            }
    return img;
}

} // namespace

SkinFigure SkinFigureGen_Build(u32 textureKey, const u8 shirt[3], const u8 trousers[3]) {
    const std::vector<BoneW> bones = FigureGen_Bones();
    std::vector<V3> j(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const V3 off{bones[i].pos.x, bones[i].pos.y, bones[i].pos.z};
        // Offsets are relative to the parent, and 0xFF marks a root. A parent must come before its
        // children in the list, or its position would still be zero here.
        j[i] = bones[i].parent == 0xFF ? off : j[bones[i].parent] + off;
    }
    const V3 up{0, 1, 0};
    // The second column picks the bone to blend with at the start ring. The clavicles have no box
    // of their own and act through the weights of the chest and the upper arms.
    const std::vector<Part> parts = {
        {PELVIS, -1, j[PELVIS] - up * 0.1f, j[SPINE], 0.16f, 0.1f, TROUSERS},
        {SPINE, PELVIS, j[SPINE], j[SPINE1], 0.14f, 0.09f, SHIRT},
        {SPINE1, SPINE, j[SPINE1], j[SPINE2], 0.15f, 0.1f, SHIRT},
        {SPINE2, SPINE1, j[SPINE2], j[NECK], 0.17f, 0.1f, SHIRT},
        {NECK, SPINE2, j[NECK], j[HEAD], 0.04f, 0.04f, SKIN},
        {HEAD, NECK, j[HEAD], j[HEAD] + up * 0.22f, 0.09f, 0.1f, SKIN},
        {LUPPER, LCLAV, j[LUPPER], j[LFORE], 0.05f, 0.05f, SHIRT},
        {LFORE, LUPPER, j[LFORE], j[LHAND], 0.04f, 0.04f, SKIN},
        {LHAND, LFORE, j[LHAND], j[LHAND] - up * 0.1f, 0.02f, 0.045f, SKIN},
        {RUPPER, RCLAV, j[RUPPER], j[RFORE], 0.05f, 0.05f, SHIRT},
        {RFORE, RUPPER, j[RFORE], j[RHAND], 0.04f, 0.04f, SKIN},
        {RHAND, RFORE, j[RHAND], j[RHAND] - up * 0.1f, 0.02f, 0.045f, SKIN},
        {LTHIGH, PELVIS, j[LTHIGH], j[LCALF], 0.07f, 0.07f, TROUSERS},
        {LCALF, LTHIGH, j[LCALF], j[LFOOT], 0.055f, 0.055f, TROUSERS},
        {LFOOT, LCALF, j[LFOOT] + V3{0, 0, -0.05f}, j[LTOE] + V3{0, 0, 0.03f}, 0.05f, 0.04f, SHOES},
        {RTHIGH, PELVIS, j[RTHIGH], j[RCALF], 0.07f, 0.07f, TROUSERS},
        {RCALF, RTHIGH, j[RCALF], j[RFOOT], 0.055f, 0.055f, TROUSERS},
        {RFOOT, RCALF, j[RFOOT] + V3{0, 0, -0.05f}, j[RTOE] + V3{0, 0, 0.03f}, 0.05f, 0.04f, SHOES},
    };
    Builder b;
    for (const Part& p : parts) {
        Weights end = One(p.bone);
        if (p.bone == SPINE2) { // the shoulders: chest, neck and both clavicles
            end.n = 4;
            const u32 bs[4] = {SPINE2, NECK, LCLAV, RCLAV};
            // The weights sum to 1, as a blend of bone transforms needs to keep the rest pose in
            // place.
            const float ws[4] = {0.4f, 0.2f, 0.2f, 0.2f};
            for (int i = 0; i < 4; ++i)
                end.bones[i] = bs[i], end.w[i] = ws[i];
        }
        b.Box(p, Half(p.bone, p.parent), end);
    }

    SkinFigure out;
    out.skin.normals = true;
    out.skin.vertices = b.verts;
    // The order is worked out from the vertices just stored in out.skin, so that assignment has to
    // come first.
    const std::vector<u32> order = SkinWriter_Order(out.skin);
    std::vector<u16> newIndex(order.size());
    std::vector<SkinVertexW> sorted;
    MeshDataW& d = out.data;
    d.texSets.resize(1);
    for (u32 k = 0; k < order.size(); ++k) {
        const SkinVertexW& v = b.verts[order[k]];
        // The inverse of order: with order {2, 0, 1}, old vertex 2 becomes 0, 0 becomes 1 and 1
        // becomes 2.
        newIndex[order[k]] = u16(k);
        sorted.push_back(v);
        d.positions.insert(d.positions.end(), {v.pos[0], v.pos[1], v.pos[2]});
        d.normals.insert(d.normals.end(), {v.nrm[0], v.nrm[1], v.nrm[2]});
        d.texSets[0].insert(d.texSets[0].end(), {b.tex[2 * order[k]], b.tex[2 * order[k] + 1]});
    }
    // Now sorted by group, the list passes through SkinWriter_Build without being reordered,
    // because that keeps input order within a group.
    out.skin.vertices = sorted;
    d.extraFlags = 0x20000 | 0x10000000; // lit, normals
    const u8 colors[NUM_MATERIALS][3] = {
        {shirt[0], shirt[1], shirt[2]}, {trousers[0], trousers[1], trousers[2]}, {250, 220, 195}, {140, 100, 70}};
    for (int m = 0; m < NUM_MATERIALS; ++m) {
        MeshMaterialW mtl;
        MeshMapW map;
        map.texture = textureKey;
        map.r = colors[m][0], map.g = colors[m][1], map.b = colors[m][2];
        mtl.maps = {map};
        // Builder's indices refer to the unsorted vertices. Renumbering them one by one keeps the
        // winding.
        for (u16 i : b.tris[m])
            mtl.triangles.push_back(newIndex[i]);
        d.materials.push_back(mtl);
    }
    MeshWriter_Bounds(&d);
    return out;
}

SkinFigure SkinFigureGen_Build(u32 textureKey) {
    const u8 shirt[3] = {120, 190, 235}, trousers[3] = {110, 110, 160};
    return SkinFigureGen_Build(textureKey, shirt, trousers);
}

// Adds no texture: the materials name the texture of kSkinFigureName, which
// SkinFigureGen_AddToDataset stores.
void SkinFigureGen_AddRedToDataset(DatasetWriter& w) {
    const u8 shirt[3] = {225, 45, 40}, trousers[3] = {70, 35, 35};
    const SkinFigure f = SkinFigureGen_Build(Cinder::Crc32(kSkinFigureName).Value(), shirt, trousers);
    const u32 key = Cinder::Crc32(kSkinFigureRedName).Value();
    w.Part(DATASET_MESH3DDATA).Add(key, MeshWriter_BuildData(f.data));
    MeshRecordW r;
    r.meshData = key;
    // Both names get a mesh record and a skin block, while the two records point at the one mesh
    // data entry under key.
    for (const std::string& name : {std::string(kSkinFigureRedName), std::string(kSkinFigureRedName) + "_lod0"}) {
        const u32 k = Cinder::Crc32(name.c_str()).Value();
        w.Part(DATASET_MESH3D).Add(k, MeshWriter_BuildRecord(r));
        w.Part(DATASET_SKIN).Add(k, SkinWriter_Build(f.skin));
    }
}

void SkinFigureGen_AddToDataset(DatasetWriter& w) {
    // One key serves the texture, mesh data, mesh record and skin block, since each lies in a
    // different part of the dataset.
    const u32 key = Cinder::Crc32(kSkinFigureName).Value();
    const SkinFigure f = SkinFigureGen_Build(key);
    TexRomWriterOptions o;
    o.flags = 0x8 | 0x10; // repeat
    w.Part(DATASET_TEXTURE).Add(key, TexRomWriter_Build(Cloth(), o));
    w.Part(DATASET_MESH3DDATA).Add(key, MeshWriter_BuildData(f.data));
    MeshRecordW r;
    r.meshData = key;
    w.Part(DATASET_MESH3D).Add(key, MeshWriter_BuildRecord(r));
    w.Part(DATASET_SKIN).Add(key, SkinWriter_Build(f.skin));
    // The character's level of detail 0: the same mesh data and skin under the character's names.
    const u32 lod0 = Cinder::Crc32((std::string(kSkinFigureName) + "_lod0").c_str()).Value();
    w.Part(DATASET_MESH3D).Add(lod0, MeshWriter_BuildRecord(r));
    w.Part(DATASET_SKIN).Add(lod0, SkinWriter_Build(f.skin));
}
