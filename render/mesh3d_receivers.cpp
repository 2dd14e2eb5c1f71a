#include "render/mesh3d_receivers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/mtx/mtx.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/wiigl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_render.h"
#include "render/shadow_map.h"

namespace {
struct P3 {
    f32 x, y, z;
};

f32 Eval(const f32* plane, const P3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// A box face clipped by up to eight planes: each plane adds at most one corner.
struct Poly {
    P3 p[16];
    int n = 0;
};

// Keeps the part of the polygon where the plane is not negative.
void Clip(Poly& poly, const f32* plane) {
    Poly out;
    for (int i = 0; i < poly.n; ++i) {
        const P3& a = poly.p[i];
        const P3& b = poly.p[(i + 1) % poly.n];
        const f32 da = Eval(plane, a), db = Eval(plane, b);
        if (da >= 0 && out.n < 16) out.p[out.n++] = a;
        if ((da >= 0) != (db >= 0) && out.n < 16) {
            const f32 t = da / (da - db);
            out.p[out.n++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        }
    }
    poly = out;
}

// A convex region: the points where every plane is not negative.
struct Region {
    f32 plane[8][4];
    int n = 0;
    void Add(const f32* p) { std::memcpy(plane[n++], p, 4 * sizeof(f32)); }
};

// Where a projection m (object space to s, t, q) can sample inside its image, a little widened for
// the rounding: s/q and t/q in 0..1 with q of either sign, and s and t in 0..1 where q is 0.
void Reach(const Mtx m, Region out[3]) {
    constexpr f32 kWiden = 1e-3f, kFlat = 1e-2f;
    for (int k = 0; k < 2; ++k) {
        const f32 sign = k ? -1.0f : 1.0f;
        for (int row = 0; row < 2; ++row) {
            f32 lo[4], hi[4];
            for (int c = 0; c < 4; ++c) {
                lo[c] = sign * (m[row][c] + kWiden * m[2][c]);
                hi[c] = sign * ((1 + kWiden) * m[2][c] - m[row][c]);
            }
            out[k].Add(lo), out[k].Add(hi);
        }
    }
    for (int row = 0; row < 3; ++row) {
        f32 lo[4], hi[4];
        const f32 top = row == 2 ? 0.0f : 1.0f;
        for (int c = 0; c < 4; ++c)
            lo[c] = m[row][c], hi[c] = -m[row][c];
        lo[3] += kFlat, hi[3] += top + kFlat;
        out[2].Add(lo), out[2].Add(hi);
    }
}

P3 Corner(const OBB& box, int i) {
    P3 p{box.centre.x, box.centre.y, box.centre.z};
    for (int a = 0; a < 3; ++a) {
        const f32 k = ((i >> a) & 1 ? 1.0f : -1.0f) * box.axis[a].half;
        p.x += k * box.axis[a].dir.x, p.y += k * box.axis[a].dir.y, p.z += k * box.axis[a].dir.z;
    }
    return p;
}

bool InBox(const OBB& box, const P3& p) {
    for (const auto& ax : box.axis) {
        const f32 d = (p.x - box.centre.x) * ax.dir.x + (p.y - box.centre.y) * ax.dir.y +
                      (p.z - box.centre.z) * ax.dir.z;
        if (std::fabs(d) > ax.half * 1.0001f + 1e-4f) return false;
    }
    return true;
}

f32 Det3(const f32 (*k)[3]) {
    return k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) -
           k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
           k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
}

// Where three planes meet, when they do at one point (Cramer's rule).
bool Meet(const f32* a, const f32* b, const f32* c, P3* p) {
    const f32* row[3] = {a, b, c};
    f32 k[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            k[i][j] = row[i][j];
    const f32 det = Det3(k);
    if (!(std::fabs(det) > 1e-12f)) return false;
    f32 out[3];
    for (int col = 0; col < 3; ++col) {
        f32 kc[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                kc[i][j] = j == col ? -row[i][3] : row[i][j];
        out[col] = Det3(kc) / det;
    }
    *p = {out[0], out[1], out[2]};
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// Every corner of the box cut to the region: those on the box's faces, and those inside it where
// three of the region's planes meet.
template <class F> void Corners(const OBB& box, const Region& r, F&& each) {
    P3 corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = Corner(box, i);
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : kFaces) {
        Poly poly;
        for (int k = 0; k < 4; ++k)
            poly.p[poly.n++] = corner[f[k]];
        for (int i = 0; i < r.n && poly.n; ++i)
            Clip(poly, r.plane[i]);
        for (int k = 0; k < poly.n; ++k)
            each(poly.p[k]);
    }
    for (int a = 0; a < r.n; ++a)
        for (int b = a + 1; b < r.n; ++b)
            for (int c = b + 1; c < r.n; ++c) {
                P3 p;
                if (!Meet(r.plane[a], r.plane[b], r.plane[c], &p) || !InBox(box, p)) continue;
                bool inside = true;
                for (int i = 0; i < r.n && inside; ++i) {
                    const f32* q = r.plane[i];
                    const f32 size = std::fabs(q[0] * p.x) + std::fabs(q[1] * p.y) + std::fabs(q[2] * p.z) +
                                     std::fabs(q[3]);
                    inside = Eval(q, p) >= -1e-4f * (1.0f + size);
                }
                if (inside) each(p);
            }
}

struct Bounds {
    f32 x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    bool behind = false;
};

// Object space to the screen through the current model-view and projection (hardware layout: a
// matrix's rows give the components).
void Extend(Bounds& b, const P3& p, const f32* mv, const f32* proj, const s32* vp) {
    f32 e[4], c[4];
    const f32 in[4] = {p.x, p.y, p.z, 1.0f};
    for (int r = 0; r < 4; ++r)
        e[r] = mv[4 * r] * in[0] + mv[4 * r + 1] * in[1] + mv[4 * r + 2] * in[2] + mv[4 * r + 3] * in[3];
    for (int r = 0; r < 4; ++r)
        c[r] = proj[4 * r] * e[0] + proj[4 * r + 1] * e[1] + proj[4 * r + 2] * e[2] + proj[4 * r + 3] * e[3];
    if (!(c[3] > 1e-4f)) {
        b.behind = true;
        return;
    }
    const f32 x = (f32)vp[0] + (c[0] / c[3] + 1.0f) * 0.5f * (f32)vp[2];
    const f32 y = (f32)vp[1] + (1.0f - c[1] / c[3]) * 0.5f * (f32)vp[3];
    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
}

void ObjectMatrix(Mtx obj) {
    if (const Mtx_t* o = wiiglGetCurrentObjectMatrixTransposed())
        std::memcpy(obj, o->m, sizeof(Mtx));
    else
        PSMTXIdentity(obj);
}

// As the projected texture's set-up: the projection after the view (transposed) and the object.
void ProjectedMatrix(const ShadowMap* map, const Mtx obj, Mtx t) {
    const Mtx_t* view = ShadowMap_GetMtx(map);
    const Mtx_t* tp = ShadowMap_GetTexProjection(map);
    Mtx v, m, p;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            v[r][c] = view->m[c][r];
    PSMTXConcat(v, obj, m);
    std::memcpy(p, tp->m, sizeof p);
    PSMTXConcat(p, m, t);
}
} // namespace

u32 Mesh3d_ProjectedBeyondReach(const Mesh3dData_Wii* d, const ShadowMapList* list) {
    const int n = list ? std::min(list->GetProjTextureCount(), (int)kMeshMaxProjectedTextures) : 0;
    if (!d || n == 0) return 0;
    Mtx obj;
    ObjectMatrix(obj);
    u32 beyond = 0;
    for (int i = 0; i < n; ++i) {
        const ShadowMap* map = list->ProjTextures().At(i);
        if (!map || !ShadowMap_ClearBeyondImage(map)) continue;
        Mtx t;
        ProjectedMatrix(map, obj, t);
        Region r[3];
        Reach(t, r);
        bool met = false;
        for (const Region& part : r)
            if (!met) Corners(d->obb, part, [&](const P3&) { met = true; });
        if (!met) beyond |= 1u << i;
    }
    return beyond;
}

bool Mesh3d_ReceiverRect(const Mesh3dData_Wii* d, const ShadowMapList* list, bool depthShadow, u32 skip,
                         s32 rect[4]) {
    if (!d) return false;
    Mtx obj;
    ObjectMatrix(obj);
    f32 mv[16], proj[16];
    glGetFloatv(GL_MODELVIEW_MATRIX_QUERY, mv);
    glGetFloatv(GL_PROJECTION_MATRIX_QUERY, proj);
    const s32* vp = __gl.viewport; // left, top, width, height
    // in front of the eye: the clip w of the current matrices, above a hair
    f32 ahead[4];
    for (int c = 0; c < 4; ++c)
        ahead[c] = proj[12] * mv[c] + proj[13] * mv[4 + c] + proj[14] * mv[8 + c] + proj[15] * mv[12 + c];
    ahead[3] -= 1e-3f;
    Bounds b;
    auto reach = [&](const Mtx m) {
        Region r[3];
        Reach(m, r);
        for (Region& part : r) {
            part.Add(ahead);
            Corners(d->obb, part, [&](const P3& p) { Extend(b, p, mv, proj, vp); });
        }
    };
    if (depthShadow) {
        if (!glShadowMap_ClearBeyondUsed()) return false;
        Mtx m, t;
        PSMTXConcat(__gl.shadowSavedModelView, obj, m);
        PSMTXConcat(__gl.lightProjection, m, t);
        reach(t);
    }
    // (the indices past the last stage have none)
    const int n = list ? std::min(list->GetProjTextureCount(), (int)kMeshMaxProjectedTextures) : 0;
    for (int i = 0; i < n; ++i) {
        if (skip >> i & 1) continue;
        const ShadowMap* map = list->ProjTextures().At(i);
        if (!map || !ShadowMap_ClearBeyondImage(map)) return false;
        Mtx t;
        ProjectedMatrix(map, obj, t);
        reach(t);
    }
    if (b.behind) return false;
    if (b.x0 > b.x1) { // nothing of the mesh within reach
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return true;
    }
    // a pixel's centre inside the bounds, with a margin for the rasteriser's rounding
    const f32 x0 = std::max((f32)vp[0], std::floor(b.x0) - 2.0f),
              y0 = std::max((f32)vp[1], std::floor(b.y0) - 2.0f);
    const f32 x1 = std::min((f32)(vp[0] + vp[2]), std::ceil(b.x1) + 2.0f);
    const f32 y1 = std::min((f32)(vp[1] + vp[3]), std::ceil(b.y1) + 2.0f);
    rect[0] = (s32)x0, rect[1] = (s32)y0;
    rect[2] = x1 > x0 ? (s32)(x1 - x0) : 0;
    rect[3] = y1 > y0 ? (s32)(y1 - y0) : 0;
    return true;
}
