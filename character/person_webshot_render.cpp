// The web line: a Catmull-Rom curve from the hand to the line's far end, sagging through the two
// control points above them, drawn as `numfaces` textured ribbons crossing along the curve, blended
// additively.
#include <cmath>
#include <vector>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {
// Draws the web line in two steps. RenderWebShot files a callback with the renderer, and
// WebRenderCB later reads the person's web points, has BuildWebRibbons turn them into vertex pairs
// and sends each ribbon as a triangle strip. Both sides rely on the same layout: ribbon after
// ribbon, two vertices for each curve point. The switches changed for the drawing are put back at
// the end.
constexpr u32 kBinAlpha = 9;
constexpr unsigned long kTriangleStrip = 0x98;
constexpr int kBlendOne = 1, kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr float kTiny = 0.00001f;
constexpr float kPi = 3.14159265f;

V_t Cross(const V_t& a, const V_t& b) {
    return V_t{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}};
}
float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Vectors shorter than about 0.003 are left as they are, which avoids dividing by zero.
void NormaliseIfLong(V_t& v) {
    const float l2 = Dot(v, v);
    if (l2 > kTiny) {
        const float k = 1 / std::sqrt(l2);
        v.x *= k, v.y *= k, v.z *= k;
    }
}
} // namespace

void PersonSim::BuildWebRibbons(const V_t ctrl[4], int n, int faces, float radius, std::vector<V_t>& out) {
    const V_t P0 = ctrl[0], P1 = ctrl[1], P2 = ctrl[2], P3 = ctrl[3];
    // The curve's points, hand first.
    std::vector<V_t> pts(size_t(n) + 1);
    float t = 0;
    // n must be at least 1. With n 4, t runs 0, 0.25, 0.5, 0.75, 1; the curve is at P1 for t 0 and
    // at P2 for t 1, while P0 and P3 only bend it.
    for (int k = 0; k <= n; ++k, t += 1.0f / float(n)) {
        const float t2 = t * t, t3 = t2 * t;
        V_t& q = pts[size_t(k)];
        q.x = 0.5f * (2 * P1.x + (P2.x - P0.x) * t + (2 * P0.x - 5 * P1.x + 4 * P2.x - P3.x) * t2 +
                      (3 * P1.x - P0.x - 3 * P2.x + P3.x) * t3);
        q.y = 0.5f * (2 * P1.y + (P2.y - P0.y) * t + (2 * P0.y - 5 * P1.y + 4 * P2.y - P3.y) * t2 +
                      (3 * P1.y - P0.y - 3 * P2.y + P3.y) * t3);
        q.z = 0.5f * (2 * P1.z + (P2.z - P0.z) * t + (2 * P0.z - 5 * P1.z + 4 * P2.z - P3.z) * t2 +
                      (3 * P1.z - P0.z - 3 * P2.z + P3.z) * t3);
    }
    out.clear();
    // Three faces with n 4 need 3 * 2 * 5 = 30 vertices.
    out.reserve(size_t(faces) * 2 * (size_t(n) + 1));
    const V_t worldUp{{0, 1, 0}};
    for (int f = 0; f < faces; ++f) {
        V_t dir{};
        for (int i = 0; i <= n; ++i) {
            // The last point has no next one and keeps the direction of the segment before it.
            if (i < n) {
                const V_t& a = pts[size_t(i)];
                const V_t& b = pts[size_t(i) + 1];
                dir = V_t{{b.x - a.x, b.y - a.y, b.z - a.z}};
            }
            V_t dn = dir;
            NormaliseIfLong(dn);
            V_t side = Cross(dn, worldUp);
            NormaliseIfLong(side);
            V_t up = Cross(side, dn);
            NormaliseIfLong(up);
            Mtx_t frame;
            PSMTX44Identity(&frame);
            frame.m[0][0] = side.x, frame.m[0][1] = side.y, frame.m[0][2] = side.z;
            frame.m[1][0] = up.x, frame.m[1][1] = up.y, frame.m[1][2] = up.z;
            frame.m[2][0] = dn.x, frame.m[2][1] = dn.y, frame.m[2][2] = dn.z;
            // Half a turn is shared out, since a ribbon reaches to both sides of the curve: three
            // faces stand at 0, 60 and 120 degrees.
            const A_t axis{dn.x, dn.y, dn.z, float(f) * (kPi / float(faces))};
            Mtx_t turn, turned;
            Mtx_A(&turn, &axis);
            PSMTX44Concat(&frame, &turn, &turned);
            // Row 1 is `up` turned about the curve; the ribbon is 2 * radius wide.
            const V_t u{{turned.m[1][0] * radius, turned.m[1][1] * radius, turned.m[1][2] * radius}};
            const V_t& q = pts[size_t(i)];
            out.push_back(V_t{{q.x - u.x, q.y - u.y, q.z - u.z}});
            out.push_back(V_t{{q.x + u.x, q.y + u.y, q.z + u.z}});
        }
    }
}

void PersonSim::RenderWebShot() {
    RenderObj_AddCB(kBinAlpha, 0, PersonSim::WebRenderCB, this, nullptr, 0);
}

void PersonSim::WebRenderCB(void* person) {
    auto* p = static_cast<PersonSim*>(person);
    // Filed earlier in the frame: a person ended in between (pools keep it) draws nothing.
    if (!p || !p->mbCreated || !p->mpDesc) return;
    const PersonSimDesc* d = p->mpDesc;
    // At least one segment, because BuildWebRibbons divides by n, and at most 100: 0 becomes 1 and
    // 250 becomes 100. Faces are held to 1 to 16 the same way.
    const int n = d->numsubdivisions >= 1 ? (d->numsubdivisions <= 100 ? d->numsubdivisions : 100) : 1;
    const int faces = d->numfaces >= 1 ? (d->numfaces <= 16 ? d->numfaces : 16) : 1;

    const bool lighting = glIsEnabled(GL_LIGHTING), fog = glIsEnabled(GL_FOG);
    if (lighting) glDisable(GL_LIGHTING);
    if (fog) glDisable(GL_FOG);
    glAlphaTestPushEXT();
    const bool alphaTest = glIsEnabled(GL_ALPHA_TEST);
    if (!alphaTest) glEnable(GL_ALPHA_TEST);
    // Starts true so that, without a texture to bind, the restore below leaves GL_TEXTURE_2D
    // alone.
    bool texture = true;
    if (d->webshotTexture) {
        texture = glIsEnabled(GL_TEXTURE_2D);
        if (!texture) glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, d->webshotTexture);
    }
    const bool cull = glIsEnabled(GL_CULL_FACE);
    if (cull) glDisable(GL_CULL_FACE);
    const bool blend = glIsEnabled(GL_BLEND);
    if (!blend) glEnable(GL_BLEND);
    glBlendFunc(kBlendOne, kBlendOne);

    // The curve passes through the middle two points, so the line's ends go there and the control
    // points go outside.
    const V_t ctrl[4] = {p->mvWebStartCtrl, p->mvWebStart, p->mvWebEnd, p->mvWebEndCtrl};
    std::vector<V_t> v;
    BuildWebRibbons(ctrl, n, faces, d->webRadius, v);
    glColor4f(1, 1, 1, 1);
    const size_t perRibbon = 2 * (size_t(n) + 1);
    for (int f = 0; f < faces; ++f) {
        glBegin(kTriangleStrip);
        float s = 0;
        for (size_t i = 0; i < perRibbon; i += 2) {
            glTexCoord2f(s, 0);
            glVertex3fv(&v[size_t(f) * perRibbon + i].x);
            glTexCoord2f(s, 1);
            glVertex3fv(&v[size_t(f) * perRibbon + i + 1].x);
            // Flips between 0 and 1 at each curve point, so the texture spans one segment and is
            // mirrored on the next.
            s = 1 - s;
        }
        glEnd();
    }

    // The blend function is set to this fixed pair, not to whatever was in force before.
    glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    if (!blend) glDisable(GL_BLEND);
    if (!texture) glDisable(GL_TEXTURE_2D);
    if (!alphaTest) glDisable(GL_ALPHA_TEST);
    glAlphaTestPopEXT();
    if (lighting) glEnable(GL_LIGHTING);
    if (fog) glEnable(GL_FOG);
    if (cull) glEnable(GL_CULL_FACE);
}
