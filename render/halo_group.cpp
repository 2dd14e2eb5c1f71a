// A halo group: the halos of one description, their culling and the three passes.
#include <algorithm>
#include <cmath>

#include "host/os/os.h"
#include "render/camera_manager.h"
#include "render/gl/wiigl.h"
#include "render/halo_mgr.h"

namespace {
// The offset is a row vector with the translation in row 3 of the matrix. Without a matrix the
// offset is already a world position.
V_t WorldPos(const HaloEntry& e) {
    const V_t& o = e.halo->offset;
    if (!e.matrix) return o;
    const Mtx_t& m = *e.matrix;
    return V_t{{o.x * m.m[0][0] + o.y * m.m[1][0] + o.z * m.m[2][0] + m.m[3][0],
                o.x * m.m[0][1] + o.y * m.m[1][1] + o.z * m.m[2][1] + m.m[3][1],
                o.x * m.m[0][2] + o.y * m.m[1][2] + o.z * m.m[2][2] + m.m[3][2]}};
}

// Leaves the translation out, as suits a direction. The result is not normalised, so any scale in
// the matrix carries into the dot products that use it.
V_t WorldDir(const HaloEntry& e) {
    const V_t& d = e.halo->direction;
    if (!e.matrix) return d;
    const Mtx_t& m = *e.matrix;
    return V_t{{d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]}};
}

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// What the passes share for one halo: its place, the view factor, the distance and the fade.
struct Shape {
    V_t p, n;
    // v is the squared view factor, 0 to 1; d is the distance to the eye; t is that distance as a
    // fraction of the fade max, where 1 means smallest.
    float v, d, t;
};

// A view angle of 0.2 and a dot product of 0.5 give 0.7, squared to 0.49. With fade min 10 and
// fade max 100, a distance of 50 gives t = 0.5 and a distance of 5 is raised to 10, giving 0.1. A
// fade max of 0 or less gives t = 1.
Shape ShapeOf(const HaloEntry& e, const HaloDesc& desc, const HaloMgr::Frame& f) {
    Shape s;
    s.p = WorldPos(e);
    s.n = WorldDir(e);
    const float view = std::clamp(desc.viewAngle + Dot(s.n, f.back), 0.0f, 1.0f);
    s.v = view * view;
    const V_t to{{f.eye.x - s.p.x, f.eye.y - s.p.y, f.eye.z - s.p.z}};
    s.d = std::sqrt(Dot(to, to));
    // a fade min past the fade max leaves the halo at its smallest size
    s.t = desc.fadeMax > 0 ? std::min(std::max(s.d, desc.fadeMin), desc.fadeMax) / desc.fadeMax : 1.0f;
    return s;
}

// Moves p towards the eye by the description's z offset (along the unit direction: a halo a hair from
// the eye would make the offset over the distance overflow).
void TowardEye(Shape* s, const HaloDesc& desc, const HaloMgr::Frame& f) {
    // At the eye itself there is no direction to move in, and the division would be by zero. d is
    // not updated by the move, so later brightness uses the original distance.
    if (s->d <= 0) return;
    s->p.x += (f.eye.x - s->p.x) / s->d * desc.zOffset;
    s->p.y += (f.eye.y - s->p.y) / s->d * desc.zOffset;
    s->p.z += (f.eye.z - s->p.z) / s->d * desc.zOffset;
}

// The pass state; fog goes off for the pass when it was on.
struct PassState {
    bool fog;
    // The fog state is read in the initialiser, before it is switched off, so that the destructor
    // can bring it back.
    explicit PassState(u32 texture) : fog(glIsEnabled(GL_FOG)) {
        if (fog) glDisable(GL_FOG);
        glEnable(GL_TEXTURE_2D);
        glDepthMask(0);
        glEnable(GL_BLEND);
        // Halos add to the screen and write no depth, so the order in which they are drawn does
        // not matter.
        glBlendFunc(GX_BL_ONE, GX_BL_ONE);
        glDisable(GL_CULL_FACE);
        glBindTexture(8, texture);
    }
    ~PassState() {
        // Apart from fog, this sets fixed values and does not restore what the constructor found.
        glEnable(GL_CULL_FACE);
        glDepthMask(1);
        glDisable(GL_BLEND);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        glDisable(GL_TEXTURE_2D);
        if (fog) glEnable(GL_FOG);
    }
};
} // namespace

HaloGroup::~HaloGroup() {
    for (int i = 0; i < mnCount; ++i)
        delete mapEntries[i];
}

// The entry belongs to the group, but the halo, matrix and height stay the caller's. They are read
// again on each cull and pass, so they must outlive the entry.
bool HaloGroup::AddHalo(const RomHalo* halo, const Mtx_t* matrix, const float* reflectHeight) {
    if (mnCount >= kMaxHalos) {
        OSReport("HaloGroup::AddHalo - %d halos of description %08x are shown; the halo is not\n", kMaxHalos,
                 mpDesc ? mpDesc->nameKey : 0);
        return false;
    }
    mapEntries[mnCount++] = new HaloEntry{halo, matrix, reflectHeight, 0, 0};
    return true;
}

void HaloGroup::RemoveHalo(const RomHalo* halo) {
    for (int i = 0; i < mnCount; ++i)
        if (mapEntries[i]->halo == halo) {
            delete mapEntries[i];
            // The last entry fills the gap: removing index 0 of three moves entry 2 to 0 and
            // clears slot 2. Order is not kept.
            mapEntries[i] = mapEntries[--mnCount];
            mapEntries[mnCount] = nullptr;
            return;
        }
}

// Tests against the current camera's frustum and overwrites both flags, so it has to run again for
// another view before that view's passes. Without a viewport or description the old flags stand.
void HaloGroup::Cull() {
    if (!CameraManager::GetCurrentViewport() || !mpDesc) return;
    const Frustum* f = CameraManager::GetScreenFrustum();
    for (int i = 0; i < mnCount; ++i) {
        HaloEntry& e = *mapEntries[i];
        const V_t p = WorldPos(e);
        Sphere s{p, mpDesc->radius};
        const int in = Frustum_x_Sphere(f, &s);
        e.haloCulled = (in == 1 || in == 2) ? 0 : 1;
        const float h = (e.reflectHeight ? *e.reflectHeight : 0.0f) + 0.2f;
        // The sphere sits just above the reflecting height and grows until it takes in the halo
        // too. For height 0 and a halo of radius 1 at y 3, h is 0.2 and the radius 3.8, reaching
        // from -3.6 up to 4.
        Sphere r{V_t{{p.x, h, p.z}}, mpDesc->radius + std::fabs(h - p.y)};
        const int rin = Frustum_x_Sphere(f, &r);
        e.reflectCulled = (rin == 1 || rin == 2) ? 0 : 1;
    }
}

// The render functions use mpDesc unchecked, so the test is made here and in the two below.
void HaloGroup::Render_Halo() {
    if (mnCount > 0 && mpDesc) RenderW32_Halo();
}

void HaloGroup::Render_Reflect() {
    if (mnCount > 0 && mpDesc && mpDesc->reflectionTexture) RenderW32_Reflect();
}

void HaloGroup::Render_Trail() {
    if (mnCount > 0 && mpDesc && mpDesc->trailTexture) RenderW32_Trail();
}

void HaloGroup::RenderW32_Halo() {
    HaloMgr* m = HaloMgr::GetInstance();
    HaloMgr::Frame f;
    // Checked before PassState is built, so leaving early touches no render state.
    if (!m || !m->FanTable() || !HaloMgr::CurrentFrame(&f)) return;
    const HaloDesc& desc = *mpDesc;
    PassState state(desc.texture);
    const f32(*fan)[8] = m->FanTable();
    for (int i = 0; i < mnCount; ++i) {
        const HaloEntry& e = *mapEntries[i];
        if (e.halo->intensity == 0.0f || e.haloCulled) continue;
        Shape s = ShapeOf(e, desc, f);
        TowardEye(&s, desc, f);
        // Nearer halos are larger: t = 0.5, fade size 2 and radius 1 give 0.75 * 2 + 1 = 2.5,
        // while t = 1 leaves the plain radius.
        const float size = (1 - s.t * s.t) * desc.fadeSize + desc.radius;
        // Fades the halo out as the eye comes within 5 units: at 2.5 it has half its brightness.
        const float bright = std::min(0.2f * s.d, 1.0f) * s.v;
        glColor3f(desc.color[0] * bright, desc.color[1] * bright, desc.color[2] * bright);
        glBegin(GX_TRIANGLEFAN);
        for (int k = 0; k < 8; ++k) {
            // A fan row holds a corner position in 0 to 2, a direction in 4 to 6, and the texture
            // coordinates in 3 and 7.
            const f32* v = fan[k];
            float w[3], q[3];
            for (int c = 0; c < 3; ++c) {
                // Both vectors are turned from camera axes into world axes, which keeps the fan
                // facing the camera.
                w[c] = v[4] * f.camToWorld[0][c] + v[5] * f.camToWorld[1][c] + v[6] * f.camToWorld[2][c];
                q[c] = v[0] * f.camToWorld[0][c] + v[1] * f.camToWorld[1][c] + v[2] * f.camToWorld[2][c];
            }
            // Corners pointing along the halo's direction reach furthest; where the sum clamps to
            // 0 the corner collapses onto the centre. This is what gives the halo its lopsided
            // shape.
            const float sk =
                std::clamp(desc.lightAngle + w[0] * s.n.x + w[1] * s.n.y + w[2] * s.n.z, 0.0f, 1.0f) * size;
            glTexCoord2f(v[3], v[7]);
            glVertex3f(s.p.x + q[0] * sk, s.p.y + q[1] * sk, s.p.z + q[2] * sk);
        }
        glEnd();
    }
}

void HaloGroup::RenderW32_Reflect() {
    HaloMgr::Frame f;
    if (!HaloMgr::CurrentFrame(&f)) return;
    const HaloDesc& desc = *mpDesc;
    PassState state(desc.reflectionTexture);
    for (int i = 0; i < mnCount; ++i) {
        const HaloEntry& e = *mapEntries[i];
        if (e.halo->intensity == 0.0f || e.reflectCulled) continue;
        const Shape s = ShapeOf(e, desc, f);
        // Facing away from the eye the colour would be black, and adding black changes nothing.
        if (s.v == 0.0f) continue;
        glColor3f(desc.color[0] * s.v, desc.color[1] * s.v, desc.color[2] * s.v);
        const float h = e.reflectHeight ? *e.reflectHeight : 0.0f;
        // Same size rule as the halo pass, three times as wide.
        const float w = 3 * ((1 - s.t * s.t) * desc.fadeSize + desc.radius);
        V_t a{{f.right.x * w + s.p.x, f.right.y * w + h - 0.4f, f.right.z * w + s.p.z}};
        V_t b{{-f.right.x * w + s.p.x, -f.right.y * w + h - 0.4f, -f.right.z * w + s.p.z}};
        glBegin(GX_QUADS);
        // The quad hangs from the reflecting height down to about the halo's mirrored place. With
        // a level camera, height 10 and a halo at y 13, b.y is 9.6 and the lower edge is 10 + 9.6
        // - 13 = 6.6, the halo's 3 units plus 0.4 below the surface.
        glTexCoord2f(0, 1), glVertex3f(b.x, h + b.y - s.p.y, b.z);
        glTexCoord2f(0, 0), glVertex3f(b.x, h, b.z);
        glTexCoord2f(1, 0), glVertex3f(a.x, h, a.z);
        glTexCoord2f(1, 1), glVertex3f(a.x, h + a.y - s.p.y, a.z);
        glEnd();
    }
}

void HaloGroup::RenderW32_Trail() {
    HaloMgr* m = HaloMgr::GetInstance();
    HaloMgr::Frame f;
    const unsigned vp = CameraManager::GetCurrentIndex();
    // As an unsigned number a negative index also fails the range test, before it can be used on
    // the offset tables.
    if (!m || vp >= unsigned(HaloMgr::kViewports) || !m->TrailTable() || !m->NearOffsets(int(vp)) ||
        !m->FarOffsets(int(vp)) || !HaloMgr::CurrentFrame(&f))
        return;
    const HaloDesc& desc = *mpDesc;
    PassState state(desc.trailTexture);
    const f32(*trail)[4] = m->TrailTable();
    const f32(*nearOff)[4] = m->NearOffsets(int(vp));
    const f32(*farOff)[4] = m->FarOffsets(int(vp));
    for (int i = 0; i < mnCount; ++i) {
        const HaloEntry& e = *mapEntries[i];
        if (e.halo->intensity == 0.0f || e.haloCulled) continue;
        Shape s = ShapeOf(e, desc, f);
        TowardEye(&s, desc, f);
        const float bright = std::min(0.2f * s.d, 1.0f) * s.v;
        const float r = 0.5f * desc.radius;
        // Eight slots, so HaloMgr::kHistory must not exceed 8.
        float left[8][3], right[8][3], colour[8][3];
        for (int k = 0; k < HaloMgr::kHistory; ++k) {
            for (int c = 0; c < 3; ++c) {
                // The shift grows with distance: near 1, far 0 and a distance of 50 give 1 + 1 *
                // 0.004 * 50 = 1.2.
                const float t = nearOff[k][c] + (nearOff[k][c] - farOff[k][c]) * 0.004f * s.d;
                // Indexing from x relies on x, y and z lying next to each other as floats.
                const float p = (&s.p.x)[c];
                left[k][c] = p + trail[k][c] * r - t;
                right[k][c] = p - trail[k][c] * r - t;
                colour[k][c] = desc.color[c] * bright * trail[k][3];
            }
        }
        glBegin(GX_QUADS);
        // Starts at 1 because each quad joins a history step to the one before it. The colour
        // changes between the two edges, so brightness blends along the trail.
        for (int k = 1; k < HaloMgr::kHistory; ++k) {
            glColor3f(colour[k - 1][0], colour[k - 1][1], colour[k - 1][2]);
            glTexCoord2f(0.5f, 0), glVertex3fv(left[k - 1]);
            glTexCoord2f(0.5f, 1), glVertex3fv(right[k - 1]);
            glColor3f(colour[k][0], colour[k][1], colour[k][2]);
            glTexCoord2f(0.5f, 1), glVertex3fv(right[k]);
            glTexCoord2f(0.5f, 0), glVertex3fv(left[k]);
        }
        glEnd();
    }
}
