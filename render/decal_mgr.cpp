/*
 * Turns a position and a normal into a textured square on a surface and draws the squares as
 * blended quads, one batch per texture. Add writes the four world-space corners straight into the
 * vertex array of the slot that holds the texture, so Draw computes no geometry for marks. Drips
 * are kept apart as eight-point strips, which Update moves and Draw sends point by point. Until
 * Create has run, the static calls find mpMgr null and do nothing. Render only queues a callback;
 * the drawing happens when that runs.
 */
#include "render/decal_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"

DecalMgr* DecalMgr::mpMgr = nullptr;

namespace {
V_t Add3(const V_t& a, const V_t& b) {
    return V_t{{a.x + b.x, a.y + b.y, a.z + b.z}};
}
V_t Scale3(const V_t& a, float s) {
    return V_t{{a.x * s, a.y * s, a.z * s}};
}
V_t Cross3(const V_t& a, const V_t& b) {
    return V_t{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}};
}
// A zero vector comes back unchanged, which avoids a division by zero.
V_t Normalised(const V_t& a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? Scale3(a, 1.0f / l) : a;
}
} // namespace

void DecalMgr::Create() {
    if (!mpMgr) mpMgr = new DecalMgr();
}

void DecalMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}

DecalMgr::DecalMgr() {
    for (Slot& s : maSlots) {
        s.capacity = kCapacity;
        s.marks = static_cast<Mark*>(_Mem_AllocAlign(sizeof(Mark) * kCapacity, ALIGN_32));
    }
    for (f32*& v : mapVertices) {
        v = static_cast<f32*>(_Mem_AllocAlign(sizeof(f32) * 12 * kCapacity, ALIGN_32));
        if (v) std::memset(v, 0, sizeof(f32) * 12 * kCapacity);
    }
    mpIndices = static_cast<u16*>(_Mem_AllocAlign(sizeof(u16) * 4 * kCapacity, ALIGN_32));
    mpTexCoords = static_cast<f32*>(_Mem_AllocAlign(sizeof(f32) * 8 * kCapacity, ALIGN_32));
    // Each mark's four vertices lie in a row, so index i is simply i. The highest, 399, fits u16,
    // and all slots share this list and the texture coordinates.
    if (mpIndices)
        for (int i = 0; i < 4 * kCapacity; ++i)
            mpIndices[i] = u16(i);
    if (mpTexCoords)
        for (int k = 0; k < kCapacity; ++k) {
            const f32 uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            std::memcpy(mpTexCoords + 8 * k, uv, sizeof uv);
        }
}

DecalMgr::~DecalMgr() {
    for (Slot& s : maSlots)
        Mem_Free(s.marks);
    for (f32* v : mapVertices)
        Mem_Free(v);
    Mem_Free(mpIndices);
    Mem_Free(mpTexCoords);
}

int DecalMgr::AddDecal(const V_t* position, const V_t* normal, const V_t* tangent, float size, unsigned texture,
                       unsigned dripTexture, float dripSize, float dripSpeed, float dripLimit) {
    if (!mpMgr || !position || !normal) return 0;
    return mpMgr->Add(*position, *normal, tangent, size, texture, dripTexture, dripSize, dripSpeed, dripLimit);
}

int DecalMgr::Add(const V_t& pos, const V_t& n, const V_t* tangent, float size, u32 texture, u32 dripTexture,
                  float dripSize, float dripSpeed, float dripLimit) {
    Slot* slot = nullptr;
    int index = 0;
    // Slots are claimed from the front and keep their texture through Flush, so a match is met
    // before a free slot and no texture takes two. Once eight textures hold the slots, a ninth is
    // refused for the life of the manager.
    for (int i = 0; i < kSlots && !slot; ++i)
        if (maSlots[i].texture == 0 || maSlots[i].texture == texture) slot = &maSlots[i], index = i;
    if (!slot || !slot->marks || !mapVertices[index]) return 0; // every slot holds another texture
    slot->texture = texture;

    V_t a, b;
    if (tangent) {
        b = Cross3(n, *tangent);
    } else if (std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z)) {
        b = V_t{{-n.z, 0, n.x}};
    } else {
        b = V_t{{0, n.z, -n.y}};
    }
    a = Cross3(n, b);
    a = Normalised(a);
    b = Normalised(b);

    Mark& m = slot->marks[slot->next];
    // Lifted 0.015 along the normal, which must have unit length, to keep off the surface's own
    // depth; then moved back half a size along both axes, so pos is the centre.
    m.corner = Add3(Add3(Add3(pos, Scale3(n, 0.015f)), Scale3(b, -0.5f * size)), Scale3(a, -0.5f * size));
    m.texture = texture;
    m.edge0 = Scale3(b, size);
    m.edge1 = Scale3(a, size);

    if (dripTexture) {
        const V_t down{{0, -1, 0}};
        const float da = a.x * down.x + a.y * down.y + a.z * down.z;
        const float db = b.x * down.x + b.y * down.y + b.z * down.z;
        V_t d{}, e{};
        bool drip = true;
        // A drip needs one edge within about 18 degrees of vertical (cosine 0.95). For a wall with
        // normal (0, 0, 1) and no tangent, b is (0, 1, 0) and a is (-1, 0, 0), so db is -1, d
        // becomes b and e becomes a. On a level floor neither edge passes.
        if (std::fabs(da) > 0.95f)
            d = a, e = b;
        else if (std::fabs(db) > 0.95f)
            d = b, e = a;
        else
            drip = false;
        if (drip) {
            const V_t q = Add3(pos, Scale3(n, 0.015f));
            // The size serves as both width and length, so a drip begins as a square.
            const float L = dripSize;
            Drip& r = maDrips[mnNextDrip];
            r.points[0] = Add3(q, Scale3(e, L));
            r.points[1] = q;
            const float rows[3] = {0.333f, 0.667f, 1.0f};
            for (int k = 0; k < 3; ++k) {
                r.points[2 + 2 * k] = Add3(r.points[0], Scale3(d, rows[k] * L));
                r.points[3 + 2 * k] = Add3(r.points[1], Scale3(d, rows[k] * L));
            }
            r.texture = dripTexture;
            r.speed = dripSpeed;
            r.limit = std::min(dripLimit, 1.0f);
            mnNextDrip = (mnNextDrip + 1) % kDrips;
            mnDripCount = std::min(mnDripCount + 1, kDrips);
        }
    }

    f32* v = mapVertices[index] + 12 * slot->next;
    const V_t c = m.corner, c1 = Add3(c, m.edge0), c2 = Add3(c1, m.edge1), c3 = Add3(c, m.edge1);
    const V_t quad[4] = {c, c1, c2, c3};
    for (int k = 0; k < 4; ++k)
        v[3 * k] = quad[k].x, v[3 * k + 1] = quad[k].y, v[3 * k + 2] = quad[k].z;
    // The ring fills from entry 0, so entries 0 to count - 1 are valid. The 101st mark overwrites
    // entry 0 while count stays at 100.
    slot->next = (slot->next + 1) % slot->capacity;
    slot->count = std::min(slot->count + 1, slot->capacity);
    return slot->count;
}

void DecalMgr::Flush() {
    if (!mpMgr) return;
    for (Slot& s : mpMgr->maSlots)
        s.count = s.next = 0;
    mpMgr->mnDripCount = mpMgr->mnNextDrip = 0;
}

void DecalMgr::Update(float dt) {
    if (!mpMgr) return;
    for (int i = 0; i < mpMgr->mnDripCount; ++i) {
        Drip& d = mpMgr->maDrips[i];
        // Points 0 to 3 are the first two rows; the last two stay where they are. The test comes
        // before the move, so the last step can pass the limit by up to speed times dt.
        if (d.points[7].y - d.points[0].y < d.limit)
            for (int k = 0; k < 4; ++k)
                d.points[k].y -= d.speed * dt;
    }
}

// With the ground's decals (bin 5), after the opaque ground: in the ground's own bin, sorted near to
// far, a mark without a position would be drawn first and painted over by the ground.
void DecalMgr::Render() {
    if (mpMgr) RenderObj_AddCB(5, 1, RenderCB, mpMgr, nullptr, 0.0f);
}

void DecalMgr::RenderCB(void* arg) {
    // The manager may have been destroyed between queueing and drawing; a pointer that is no
    // longer the current manager is ignored.
    if (arg && arg == mpMgr) mpMgr->Draw();
}

void DecalMgr::Draw() {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    // A strip's winding depends on whether a or b was the vertical edge, so with culling on some
    // drips would vanish.
    glDisable(GL_CULL_FACE);
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    static const f32 kDripUV[8][2] = {{1, 0}, {0, 0}, {1, 0.333f}, {0, 0.333f},
                                      {1, 0.667f}, {0, 0.667f}, {1, 1}, {0, 1}};
    for (int i = 0; i < mnDripCount; ++i) {
        const Drip& d = maDrips[i];
        glBindTexture(8, d.texture);
        glBegin(GX_TRIANGLESTRIP);
        for (int k = 0; k < 8; ++k) {
            glTexCoord2f(kDripUV[k][0], kDripUV[k][1]);
            glVertex3f(d.points[k].x, d.points[k].y, d.points[k].z);
        }
        glEnd();
    }
    glDepthMask(1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_CULL_FACE);
    for (int i = 0; i < kSlots; ++i) {
        const Slot& s = maSlots[i];
        if (s.count <= 0 || !mapVertices[i] || !mpIndices || !mpTexCoords) continue;
        glBindTexture(8, s.texture);
        glTexCoordPointer(2, 0, 0, mpTexCoords);
        glVertexPointer(3, 0, 0, mapVertices[i]);
        glDrawElements(GX_QUADS, (unsigned long)(s.count * 4), 0, mpIndices);
    }
    glEnable(GL_CULL_FACE);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDepthMask(1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
