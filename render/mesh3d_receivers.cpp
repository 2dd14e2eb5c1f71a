#include "render/mesh3d_receivers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/mtx/mtx.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/wiigl.h"
#include "render/mesh3d.h"
#include "render/shadow_map.h"

namespace {
struct P3 {
    f32 x, y, z;
};

f32 Eval(const f32* plane, const P3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// A box face clipped by up to five planes: each plane adds at most one corner.
struct Poly {
    P3 p[12];
    int n = 0;
};

// Keeps the part of the polygon where the plane is not negative.
void Clip(Poly& poly, const f32* plane) {
    Poly out;
    for (int i = 0; i < poly.n; ++i) {
        const P3& a = poly.p[i];
        const P3& b = poly.p[(i + 1) % poly.n];
        const f32 da = Eval(plane, a), db = Eval(plane, b);
        if (da >= 0 && out.n < 12) out.p[out.n++] = a;
        if ((da >= 0) != (db >= 0) && out.n < 12) {
            const f32 t = da / (da - db);
            out.p[out.n++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        }
    }
    poly = out;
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

// The mesh's box cut to one pyramid of the texture projection m (object space to s, t, q): s, t
// between 0 and q, with q of the sign given.
void AddReach(Bounds& b, const OBB& box, const Mtx m, f32 sign, const f32* mv, const f32* proj, const s32* vp) {
    f32 planes[5][4];
    // in front of the eye: the clip w of the current matrices, above a hair
    for (int c = 0; c < 4; ++c)
        planes[4][c] = proj[12] * mv[c] + proj[13] * mv[4 + c] + proj[14] * mv[8 + c] + proj[15] * mv[12 + c];
    planes[4][3] -= 1e-3f;
    for (int c = 0; c < 4; ++c) {
        planes[0][c] = sign * m[0][c];
        planes[1][c] = sign * (m[2][c] - m[0][c]);
        planes[2][c] = sign * m[1][c];
        planes[3][c] = sign * (m[2][c] - m[1][c]);
    }
    P3 corner[8];
    for (int i = 0; i < 8; ++i) {
        P3 p{box.centre.x, box.centre.y, box.centre.z};
        for (int a = 0; a < 3; ++a) {
            const f32 k = ((i >> a) & 1 ? 1.0f : -1.0f) * box.axis[a].half;
            p.x += k * box.axis[a].dir.x, p.y += k * box.axis[a].dir.y, p.z += k * box.axis[a].dir.z;
        }
        corner[i] = p;
    }
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : kFaces) {
        Poly poly;
        for (int k = 0; k < 4; ++k)
            poly.p[poly.n++] = corner[f[k]];
        for (const auto& pl : planes)
            if (poly.n) Clip(poly, pl);
        for (int k = 0; k < poly.n; ++k)
            Extend(b, poly.p[k], mv, proj, vp);
    }
    // The projector itself (where s, t and q are all 0) when it lies inside the box.
    const f32 det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) > 1e-12f) {
        // Cramer's rule for m3 p = -t
        const f32 r[3] = {-m[0][3], -m[1][3], -m[2][3]};
        auto d3 = [&](int col) {
            f32 c[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    c[i][j] = j == col ? r[i] : m[i][j];
            return c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                   c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
        };
        const P3 apex{d3(0) / det, d3(1) / det, d3(2) / det};
        bool inside = true;
        for (int ax = 0; ax < 3; ++ax) {
            const f32 d = (apex.x - box.centre.x) * box.axis[ax].dir.x + (apex.y - box.centre.y) * box.axis[ax].dir.y +
                          (apex.z - box.centre.z) * box.axis[ax].dir.z;
            if (std::fabs(d) > box.axis[ax].half) inside = false;
        }
        if (inside && Eval(planes[4], apex) >= 0) Extend(b, apex, mv, proj, vp);
    }
}
} // namespace

bool Mesh3d_ReceiverRect(const Mesh3dData_Wii* d, const ShadowMapList* list, bool depthShadow, s32 rect[4]) {
    if (!d) return false;
    Mtx obj;
    if (const Mtx_t* o = wiiglGetCurrentObjectMatrixTransposed())
        std::memcpy(obj, o->m, sizeof obj);
    else
        PSMTXIdentity(obj);
    f32 mv[16], proj[16];
    glGetFloatv(GL_MODELVIEW_MATRIX_QUERY, mv);
    glGetFloatv(GL_PROJECTION_MATRIX_QUERY, proj);
    const s32* vp = __gl.viewport; // left, top, width, height
    Bounds b;
    auto reach = [&](const Mtx m) {
        AddReach(b, d->obb, m, 1.0f, mv, proj, vp);
        AddReach(b, d->obb, m, -1.0f, mv, proj, vp);
    };
    if (depthShadow) {
        Mtx m, t;
        PSMTXConcat(__gl.shadowSavedModelView, obj, m);
        PSMTXConcat(__gl.lightProjection, m, t);
        reach(t);
    }
    const int n = list ? list->GetProjTextureCount() : 0;
    for (int i = 0; i < n; ++i) {
        const ShadowMap* map = list->ProjTextures().At(i);
        if (!map) return false;
        // as the projected texture's set-up: the projection after the view (transposed) and the object
        const Mtx_t* view = ShadowMap_GetMtx(map);
        const Mtx_t* tp = ShadowMap_GetTexProjection(map);
        Mtx v, m, p, t;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                v[r][c] = view->m[c][r];
        PSMTXConcat(v, obj, m);
        std::memcpy(p, tp->m, sizeof p);
        PSMTXConcat(p, m, t);
        reach(t);
    }
    if (b.behind) return false;
    if (b.x0 > b.x1) { // nothing of the mesh within reach
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return true;
    }
    // a pixel's centre inside the bounds, with a margin for the rasteriser's rounding
    const f32 x0 = std::max((f32)vp[0], std::floor(b.x0) - 2.0f), y0 = std::max((f32)vp[1], std::floor(b.y0) - 2.0f);
    const f32 x1 = std::min((f32)(vp[0] + vp[2]), std::ceil(b.x1) + 2.0f);
    const f32 y1 = std::min((f32)(vp[1] + vp[3]), std::ceil(b.y1) + 2.0f);
    rect[0] = (s32)x0, rect[1] = (s32)y0;
    rect[2] = x1 > x0 ? (s32)(x1 - x0) : 0;
    rect[3] = y1 > y0 ? (s32)(y1 - y0) : 0;
    return true;
}
