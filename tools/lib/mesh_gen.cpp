/*
 * Generates boxes, spheres and flat grids as mesh data. Each shape gets a Builder from Start, adds
 * vertices and the triangles that refer to them by index, and passes it to Finish, which wraps the
 * triangles in a single material. Triangles wind counter-clockwise seen from outside, or from
 * above for the grid. MeshGen_GridTextured splits that single material by texture afterwards and
 * depends on the order in which MeshGen_Grid emits its cells.
 */
#include "tools/lib/mesh_gen.h"

#include <algorithm>
#include <cmath>

namespace {

struct Builder {
    MeshDataW layout;
    std::vector<u16> tris;
    bool normals;

    u16 Vertex(float x, float y, float z, float nx, float ny, float nz, float s, float t) {
        // Indices are 16-bit, so a mesh must stay within 65536 vertices; a grid of 128 cells a
        // side uses exactly that many. Normals end up either empty or one per vertex.
        const u16 i = (u16)(layout.positions.size() / 3);
        layout.positions.insert(layout.positions.end(), {x, y, z});
        if (normals) layout.normals.insert(layout.normals.end(), {nx, ny, nz});
        layout.texSets[0].insert(layout.texSets[0].end(), {s, t});
        return i;
    }
    void Tri(u16 a, u16 b, u16 c) { tris.insert(tris.end(), {a, b, c}); }
};

Builder Start(const MeshGenOptions& o) {
    Builder b;
    b.normals = o.normals;
    b.layout.texSets.resize(1);
    // Lit normals set both bits, unlit ones only the second; without normals, lit has no effect.
    if (o.normals && o.lit) b.layout.extraFlags |= 0x20000 | 0x10000000;
    if (o.normals && !o.lit) b.layout.extraFlags |= 0x10000000;
    return b;
}

MeshDataW Finish(Builder& b, const MeshGenOptions& o) {
    MeshMaterialW m;
    m.type = o.materialType;
    m.flags = o.materialFlags;
    MeshMapW map;
    map.texture = o.texture;
    map.r = o.r, map.g = o.g, map.b = o.b, map.a = o.a;
    m.maps.push_back(map);
    m.triangles = b.tris;
    b.layout.materials.push_back(m);
    MeshWriter_Bounds(&b.layout);
    return b.layout;
}

} // namespace

MeshDataW MeshGen_Box(float sx, float sy, float sz, const MeshGenOptions& o) {
    Builder b = Start(o);
    const float h[3] = {sx / 2, sy / 2, sz / 2};
    // Per face: normal axis and sign; u and v axes chosen so that u x v = the outward normal.
    struct Face {
        int n, u, v;
        float sign;
    };
    // Swapping u and v turns the normal round: y x z is +x, z x y is -x. Entries must keep this,
    // as the winding follows from it.
    const Face faces[6] = {{0, 1, 2, 1},  {0, 2, 1, -1}, {1, 2, 0, 1},
                           {1, 0, 2, -1}, {2, 0, 1, 1},  {2, 1, 0, -1}};
    // Faces share no vertices, since each needs its own normal and texture coordinates: 24
    // vertices and 12 triangles in all.
    for (const Face& f : faces) {
        u16 idx[4];
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int c = 0; c < 4; ++c) {
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            p[f.n] = f.sign * h[f.n];
            p[f.u] = corners[c][0] * h[f.u];
            p[f.v] = corners[c][1] * h[f.v];
            n[f.n] = f.sign;
            float s = (corners[c][0] + 1) / 2, t = (1 - corners[c][1]) / 2;
            // A positive roofBand splits the texture in t: the top and bottom faces use roofBand
            // to 1, the sides 0 to roofBand. With 0.25, a side runs from 0 at its top edge to 0.25
            // at its bottom edge.
            if (o.roofBand > 0 && f.n == 1) {
                s = (p[0] + h[0]) / (2 * h[0]);
                t = o.roofBand + (1 - o.roofBand) * (p[2] + h[2]) / (2 * h[2]);
            } else if (o.roofBand > 0) {
                // along the side seen from outside: x for the z faces, z for the x faces
                const int across = f.n == 0 ? 2 : 0;
                // The sign makes s grow from left to right on each side: on the +x face it starts
                // at +z, on the -x face at -z.
                const float way = (f.n == 0 ? -f.sign : f.sign);
                s = o.sideRepeat * (way * p[across] + h[across]) / (2 * h[across]);
                t = o.roofBand * (h[1] - p[1]) / (2 * h[1]);
            }
            // The other five faces collapse to the texture point (0, 0), whatever was computed
            // above.
            if (o.faceMinusXOnly && !(f.n == 0 && f.sign < 0)) s = t = 0;
            idx[c] = b.Vertex(p[0], p[1], p[2], n[0], n[1], n[2], s, t);
        }
        b.Tri(idx[0], idx[1], idx[2]);
        b.Tri(idx[0], idx[2], idx[3]);
    }
    return Finish(b, o);
}

MeshDataW MeshGen_Sphere(float radius, u32 rings, u32 segments, const MeshGenOptions& o) {
    Builder b = Start(o);
    if (rings < 2) rings = 2;
    if (segments < 3) segments = 3;
    const float pi = 3.14159265f;
    for (u32 r = 0; r <= rings; ++r) {
        const float phi = pi * (float)r / (float)rings; // from the top
        // Each ring has one vertex more than segments: the first and last share a position but
        // have s = 0 and s = 1, so the texture does not run backwards across the seam.
        for (u32 s = 0; s <= segments; ++s) {
            const float theta = 2 * pi * (float)s / (float)segments;
            const float nx = std::sin(phi) * std::sin(theta), ny = std::cos(phi),
                        nz = std::sin(phi) * std::cos(theta);
            b.Vertex(radius * nx, radius * ny, radius * nz, nx, ny, nz, (float)s / (float)segments,
                     (float)r / (float)rings);
        }
    }
    const u32 row = segments + 1;
    for (u32 r = 0; r < rings; ++r)
        for (u32 s = 0; s < segments; ++s) {
            const u16 a = (u16)(r * row + s), c = (u16)((r + 1) * row + s);
            // At a pole the whole row shares one position, so the triangle with two corners there
            // is left out. With 2 rings and 3 segments this gives 12 vertices and 6 triangles.
            if (r > 0) b.Tri(a, c, (u16)(a + 1));
            if (r + 1 < rings) b.Tri((u16)(a + 1), c, (u16)(c + 1));
        }
    return Finish(b, o);
}

MeshDataW MeshGen_GridTextured(float size, u32 cells, const std::vector<u32>& textures, const MeshGenOptions& o) {
    MeshDataW grid = MeshGen_Grid(size, cells, o);
    // If the texture list does not match the cell count, the plain single-material grid is
    // returned.
    if (cells < 1 || textures.size() != size_t(cells) * cells) return grid;
    // The grid's cells in order, two triangles each: regroup them by texture.
    const MeshMaterialW all = grid.materials.at(0);
    // The copy in all outlives this clear; it supplies the triangles and the template for each new
    // material.
    grid.materials.clear();
    for (size_t c = 0; c < textures.size(); ++c) {
        auto it = std::find_if(grid.materials.begin(), grid.materials.end(),
                               [&](const MeshMaterialW& m) { return m.maps[0].texture == textures[c]; });
        if (it == grid.materials.end()) {
            grid.materials.push_back(all);
            grid.materials.back().maps[0].texture = textures[c];
            grid.materials.back().triangles.clear();
            // push_back may move the materials, so the iterator is taken anew.
            it = grid.materials.end() - 1;
        }
        // Cell c owns the six indices from c * 6. Textures 7, 9, 7, 7 on a 2x2 grid give two
        // materials, with 18 and 6 indices.
        it->triangles.insert(it->triangles.end(), all.triangles.begin() + long(c * 6),
                             all.triangles.begin() + long(c * 6 + 6));
    }
    return grid;
}

MeshDataW MeshGen_Grid(float size, u32 cells, const MeshGenOptions& o) {
    Builder b = Start(o);
    if (cells < 1) cells = 1;
    const float step = size / (float)cells, start = -size / 2;
    // One quad per cell with its own vertices so that each cell maps the whole texture.
    for (u32 z = 0; z < cells; ++z)
        for (u32 x = 0; x < cells; ++x) {
            // The grid is centred on the origin: size 4 with 2 cells gives a step of 2 and cells
            // starting at -2 and 0.
            const float x0 = start + step * (float)x, z0 = start + step * (float)z;
            const u16 a = b.Vertex(x0, 0, z0, 0, 1, 0, 0, 0);
            const u16 c = b.Vertex(x0, 0, z0 + step, 0, 1, 0, 0, 1);
            const u16 d = b.Vertex(x0 + step, 0, z0 + step, 0, 1, 0, 1, 1);
            const u16 e = b.Vertex(x0 + step, 0, z0, 0, 1, 0, 1, 0);
            b.Tri(a, c, d);
            b.Tri(a, d, e);
        }
    return Finish(b, o);
}
