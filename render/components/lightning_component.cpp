/*
 * Makes lightning from a fixed set of bolts that are fired one after another and used again. A
 * bolt gets its whole random path when fired, then grows along it point by point, may jitter, and
 * is cleared or faded once its time is up. The component decides when and from where each bolt
 * starts, updates the bolts while one is alive, and sends one hit message when a bolt reaches full
 * length. The bolts read the component's parameter block through a pointer, so they share its
 * values and must not outlive it. Init has to follow the loading of the parameters, because it
 * sizes the bolts' arrays from them.
 */
#include "render/components/lightning_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/eng_math.h"
#include "core/geometry.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "core/components/block_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {

#define LT_ROW(field, type) BLOCK_ROW(LightningParams, field, type)
// A flag row sets one bit of a word, so several keys can share a field: "sphere", "cylinder" and
// "disc" all go into shape.
#define LT_FLAG(name, field, bit) BLOCK_FLAG_ROW(LightningParams, name, field, bit)
const ComponentStructDescEntry aLightningComponentStructDesc[46] = {
    LT_ROW(isactive, CFT_WORD),  LT_ROW(start, CFT_WORD),       LT_ROW(stop, CFT_WORD),
    LT_ROW(hit, CFT_WORD),       LT_ROW(bolttexture, CFT_WORD), LT_ROW(wmax, CFT_FLOAT),
    LT_ROW(wmin, CFT_FLOAT),     LT_ROW(gspd, CFT_FLOAT),       LT_ROW(sspd, CFT_FLOAT),
    LT_ROW(jx, CFT_FLOAT),       LT_ROW(jy, CFT_FLOAT),         LT_ROW(jw, CFT_FLOAT),
    LT_ROW(f1a, CFT_FLOAT),      LT_ROW(f2a, CFT_FLOAT),        LT_ROW(f3a, CFT_FLOAT),
    LT_ROW(f1b, CFT_FLOAT),      LT_ROW(f2b, CFT_FLOAT),        LT_ROW(f3b, CFT_FLOAT),
    LT_ROW(f1c, CFT_FLOAT),      LT_ROW(f2c, CFT_FLOAT),        LT_ROW(f3c, CFT_FLOAT),
    LT_ROW(feex, CFT_FLOAT),     LT_ROW(feey, CFT_FLOAT),       LT_ROW(infx, CFT_FLOAT),
    LT_ROW(infy, CFT_FLOAT),     LT_ROW(chgx, CFT_FLOAT),       LT_ROW(chgy, CFT_FLOAT),
    LT_ROW(duration, CFT_FLOAT), LT_ROW(fadespan, CFT_FLOAT),   LT_ROW(boltlength, CFT_FLOAT),
    LT_ROW(segcount, CFT_WORD),  LT_ROW(color, CFT_WORD),       LT_ROW(boltcount, CFT_WORD),
    LT_ROW(firerate, CFT_FLOAT), LT_ROW(radius, CFT_FLOAT),
    LT_FLAG("sphere", shape, 0x1),           LT_FLAG("cylinder", shape, 0x2),
    LT_FLAG("disc", shape, 0x4),             LT_FLAG("radial", orientation, 0x1),
    LT_FLAG("tangential", orientation, 0x2), LT_FLAG("jitter", features, LIGHTNING_JITTER),
    LT_FLAG("jitterend", features, LIGHTNING_JITTEREND), LT_FLAG("fade", features, LIGHTNING_FADE),
    LT_FLAG("local", features, LIGHTNING_LOCAL),         LT_FLAG("area", features, LIGHTNING_AREA),
    LT_FLAG("continuous", features, LIGHTNING_CONTINUOUS),
};
#undef LT_ROW
#undef LT_FLAG

constexpr float kTwoPi = 6.2831853f;
// Points a bolt can have: its counters are bytes.
constexpr int kMaxSegments = 254;
// The index of the next bolt is cast to a signed byte in Update, and 127 is the largest value that
// holds.
constexpr int kMaxBolts = 127;

// 0 to 1 in steps of 0.0001.
float U() {
    return float(eng::rand() % 10001) / 10000.0f;
}
// -1 to 1 in steps of 0.02.
float S() {
    // The remainder runs from 0 to 100, so taking 50 off makes the range even on both sides, with
    // zero among the results.
    return 0.02f * float(eng::rand() % 101 - 50);
}

void SetRow(Mtx_t& m, int r, float x, float y, float z, float w) {
    m.m[r][0] = x, m.m[r][1] = y, m.m[r][2] = z, m.m[r][3] = w;
}

} // namespace

// ---- one bolt -------------------------------------------------------------------------------------------

Lightning::Lightning(const LightningParams* params, int) : mpParams(params) {
    // The fade rate is in colour units per second: a fadespan of 0.5 gives 510. The limit keeps a
    // tiny span within 16 bits, and a span of zero or less takes the highest rate.
    mFadeAmount = params->fadespan > 0 ? u16(std::min(255.0f / params->fadespan, 65535.0f)) : u16(65535);
    // A bolt has one point more than segments, and each point has two vertices: 10 segments make
    // 11 points and 22 vertices, with 264 bytes of positions, 176 of texture coordinates and 88 of
    // colours.
    mnPoints = params->segcount + 1;
    const u32 vertices = 2u * u32(mnPoints);
    mpPositions = static_cast<f32*>(_Mem_AllocAlign(vertices * 12u, ALIGN_16));
    mpTexCoords = static_cast<f32*>(_Mem_AllocAlign(vertices * 8u, ALIGN_16));
    mpColors = static_cast<u8*>(_Mem_AllocAlign(vertices * 4u, ALIGN_16));
    mpPoints = static_cast<Point*>(_Mem_AllocAlign(u32(mnPoints) * sizeof(Point), ALIGN_16));
    if (!mpPositions || !mpTexCoords || !mpColors || !mpPoints) {
        // With no points, Fire and Update return at once, so a bolt whose memory could not be had
        // stays dead.
        mnPoints = 0;
        return;
    }
    std::memset(mpPositions, 0, vertices * 12u);
    std::memset(mpTexCoords, 0, vertices * 8u);
    std::memset(mpColors, 0, vertices * 4u);
    std::memset(mpPoints, 0, u32(mnPoints) * sizeof(Point));
    PSMTX44Identity(&mFrame);
}

Lightning::~Lightning() {
    Mem_Free(mpPositions);
    Mem_Free(mpTexCoords);
    Mem_Free(mpColors);
    Mem_Free(mpPoints);
}

// Lays out the whole path at once, though nothing shows until Update creates points. Each offset
// is a random share of a three-sine wave plus a random share of the previous offset, kept within
// chgx and chgy of that point. With px = 0.5 and chgx = 0.2, x ends between 0.3 and 0.7. The
// limits must not be negative, since std::clamp needs its low end no higher than its high end.
void Lightning::Fire(const Mtx_t* frame) {
    // Two points are the least that make a segment; this also keeps seg from being zero in the
    // divisions below.
    if (mnPoints < 2) return;
    const LightningParams& p = *mpParams;
    const int seg = mnPoints - 1;
    const float L = p.boltlength / float(seg);
    float px = 0, py = 0;
    for (int k = 0; k <= seg; ++k) {
        const float theta = float(k) * kTwoPi / float(seg);
        const float W = p.f1c * (std::sin(p.f1a * theta + p.f1b) + std::sin(p.f2a * theta + p.f2b) +
                                 std::sin(p.f3a * theta + p.f3b));
        Point& q = mpPoints[k];
        q.z = float(k) * L;
        // one draw a statement: s before u, x before y (the operands of one expression have no order)
        const float sx = S(), ux = U();
        q.x = std::clamp(W * sx + px * p.feex * ux, px - p.chgx, px + p.chgx);
        const float sy = S(), uy = U();
        q.y = std::clamp(W * sy + py * p.feey * uy, py - p.chgy, py + p.chgy);
        q.halfWidth = p.wmin + U() * (p.wmax - p.wmin);
        px = q.x, py = q.y;
    }
    // Setting the count back to zero hides the old path, as Render draws only created points.
    // Firing a bolt that is still alive therefore starts it over.
    mCreated = 0;
    mFadeIndex = 0;
    mGrowth = mFade = 0;
    // A duration of zero or less makes the bolt untimed: Update then never fades it, and it lasts
    // until it is ended or fired again.
    mTimed = p.duration > 0 ? 1 : 0;
    mLifeLeft = p.duration;
    mAlive = 1;
    mFrame = *frame;
}

void Lightning::WriteVertices(unsigned int k) {
    const Point& q = mpPoints[k];
    // A point takes six floats, two vertices of three. They lie halfWidth above and below the path
    // along the bolt's own y axis, so the y row of its frame decides which way the flat ribbon
    // faces.
    f32* a = mpPositions + 6 * k;
    a[0] = q.x, a[1] = q.y + q.halfWidth, a[2] = q.z;
    a[3] = q.x, a[4] = q.y - q.halfWidth, a[5] = q.z;
}

void Lightning::CreateSegment(unsigned int k) {
    WriteVertices(k);
    // Counted round at 5, not at the byte's 256, where two points in a row would take one coordinate.
    mTexStep = u8(mTexStep >= 4 ? 0 : mTexStep + 1);
    // From a step of 0 the coordinate goes 0.25, 0.5, 0.75, 1, 0 and round again, so neighbouring
    // points differ and the texture repeats along the bolt.
    const float t = 0.25f * float(mTexStep);
    f32* tc = mpTexCoords + 4 * k;
    tc[0] = t, tc[1] = 0, tc[2] = t, tc[3] = 1;
}

void Lightning::SetSegmentColor(unsigned int k) {
    u8* c = mpColors + 8 * k;
    // Both vertices of the point get the same colour. Shifting the bytes out makes the result
    // independent of the machine's byte order: 0x80FF4020 is stored as 20, 40, FF, 80.
    for (int v = 0; v < 2; ++v)
        for (int b = 0; b < 4; ++b)
            c[4 * v + b] = u8(mpParams->color >> (8 * b)); // memory order: red first
}

void Lightning::ClrSegmentColor(unsigned int k) {
    // Bolts are blended by adding, so an all-zero colour adds nothing and the point cannot be
    // seen.
    std::memset(mpColors + 8 * k, 0, 8);
}

void Lightning::FadeSegment(unsigned char k, float dt) {
    // At 510 units per second and dt = 1/60 the step is 8.5, cut to 8, so a byte of 200 becomes
    // 192. The limit of 255 is applied before the conversion to int, and the floor of 0 below
    // keeps a byte from wrapping round to bright.
    const int step = int(std::min(float(mFadeAmount) * dt, 255.0f));
    u8* c = mpColors + 8 * k;
    for (int b = 0; b < 8; ++b)
        c[b] = u8(std::max(0, int(c[b]) - step));
}

// A point is gone when its first vertex is wholly clear (all four bytes, not only red).
bool Lightning::Transparent(int k) const {
    const u8* c = mpColors + 8 * k;
    return !c[0] && !c[1] && !c[2] && !c[3];
}

// Growth comes first, then either the countdown or the fade, then jitter. Speeds are in steps per
// second; what is left of a step is carried over in mGrowth and mFade, so the pace does not hang
// on the frame rate.
void Lightning::Update(float dt) {
    if (!mAlive || mnPoints < 2) return;
    const LightningParams& p = *mpParams;
    mGrowth += p.gspd * dt;
    // More steps than the bolt has points change nothing more (and a huge speed would never end).
    if (mGrowth > float(mnPoints + 1)) mGrowth = float(mnPoints + 1);
    while (mGrowth > 1.0f) {
        // The first step makes points 0 and 1, since one point alone shows nothing. Later steps
        // add one point and light the one before it. With 4 points, step 1 makes 0 and 1, step 2
        // makes 2 and lights 1, step 3 makes 3 and lights 2. The first and last points stay clear,
        // so both ends of the bolt run out softly.
        if (mCreated == 0) {
            CreateSegment(0);
            ClrSegmentColor(0);
            mCreated = 1;
        }
        if (mCreated < mnPoints) {
            const int n = mCreated;
            CreateSegment(unsigned(n));
            ClrSegmentColor(unsigned(n));
            if (n > 1) SetSegmentColor(unsigned(n - 1));
            ++mCreated;
        }
        mGrowth -= 1.0f;
    }
    if (mTimed && mLifeLeft <= 0) {
        if (mCreated == 0) {
            mAlive = 0; // never grew: nothing to fade
            return;
        }
        // Each fade step treats one point and moves on, going back to point 0 after the last
        // created one. Without the fade feature a point is cleared in one step; with it, several
        // rounds dim the bolt bit by bit.
        mFade += p.sspd * dt;
        // The loop runs while mFade is above 1, so this limit allows at most two rounds over the
        // points in one update.
        if (mFade > float(2 * mnPoints + 1)) mFade = float(2 * mnPoints + 1);
        while (mFade > 1.0f && mAlive) {
            if (TstFeature(LIGHTNING_FADE))
                FadeSegment(mFadeIndex, dt);
            else
                ClrSegmentColor(mFadeIndex);
            // mCreated cannot be zero here: that case has returned above.
            mFadeIndex = u8((mFadeIndex + 1) % mCreated);
            // The last created point is clear anyway, so the one before it is the last to be lit.
            // With 4 points and no fade, steps clear points 0, 1 and 2, and the third ends the
            // bolt.
            if (Transparent(std::max(0, int(mCreated) - 2))) mAlive = 0;
            mFade -= 1.0f;
        }
    } else {
        mLifeLeft -= dt;
    }
    if (TstFeature(LIGHTNING_JITTER)) Jitter(dt);
}

void Lightning::Jitter(float dt) {
    const LightningParams& p = *mpParams;
    // Point 0 is left alone, so the bolt stays fixed at its start. The newest point moves only
    // with the jitterend feature.
    const int last = TstFeature(LIGHTNING_JITTEREND) ? mCreated - 1 : mCreated - 2;
    for (int k = 1; k <= last; ++k) {
        Point& q = mpPoints[k];
        const Point& before = mpPoints[k - 1];
        // The point before has already been moved in this pass, so the limit holds against its new
        // place and the bolt cannot tear apart. The width limit below needs wmin to be no greater
        // than wmax.
        q.x = std::clamp(q.x + dt * p.jx * S(), before.x - p.chgx, before.x + p.chgx);
        q.y = std::clamp(q.y + dt * p.jy * S(), before.y - p.chgy, before.y + p.chgy);
        q.halfWidth = std::clamp(q.halfWidth + dt * p.jw * S(), p.wmin, p.wmax);
        WriteVertices(unsigned(k));
    }
}

void Lightning::Render() {
    if (!mAlive || mCreated < 1) return;
    glPushMatrix();
    glMultMatrixf(&mFrame.m[0][0]);
    const bool fog = glIsEnabled(GL_FOG);
    // Fog would mix its own colour into the clear points too, and adding that to the picture would
    // make them visible.
    if (fog) glDisable(GL_FOG);
    glEnable(GL_BLEND);
    // Without depth writes, crossing bolts do not hide each other and their light adds up.
    glDepthMask(0);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mpParams->bolttexture);
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glEnableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, 0, 12, mpPositions);
    glColorPointer(4, 0, 4, mpColors);
    glTexCoordPointer(2, 0, 8, mpTexCoords);
    // Two vertices for each point grown so far; later ones may still hold data from an earlier
    // firing.
    glDrawArrays(GX_TRIANGLESTRIP, 0, 2u * mCreated);
    glDisableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
    // Apart from fog, these states are set to fixed values, not to what they were before.
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glDepthMask(1);
    glDisable(GL_BLEND);
    if (fog) glEnable(GL_FOG);
    glPopMatrix();
}

// ---- the component --------------------------------------------------------------------------------------

LightningComponent::LightningComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aLightningComponentStructDesc, 46) {}

// The component owns the bolts and their array. They are deleted here, while the parameter block
// they point to still exists.
LightningComponent::~LightningComponent() {
    for (int i = 0; i < mnBolts; ++i)
        delete mapBolts[i];
    delete[] mapBolts;
}

void LightningComponent::Init() {
    mvState = 0;
    mvNext = 0;
    mvOn = 0;
    mvAccum = 0;
    // A second Init resets the counters but keeps the bolts, so their arrays keep the size from
    // the first segcount.
    if (mapBolts) return;
    // Bolts without a segment or more than their byte counters hold make no lightning.
    if (mParams.boltcount <= 0) return;
    if (mParams.segcount < 1 || mParams.segcount > kMaxSegments || mParams.boltcount > kMaxBolts) {
        OSReport("LightningComponent %08x: %d bolts of %d segments cannot be made; no lightning\n", u32(mvName),
                 int(mParams.boltcount), int(mParams.segcount));
        // mnBolts is left as it was, with no array made, and Update returns early while it is
        // zero.
        return;
    }
    mapBolts = new Lightning*[size_t(mParams.boltcount)];
    mnBolts = mParams.boltcount;
    for (int i = 0; i < mnBolts; ++i)
        mapBolts[i] = new Lightning(&mParams, 0);
}

// Picks a random start and direction for one bolt, which runs along the frame's z row from the
// position in row 3. If several shape bits are set, sphere goes before cylinder and cylinder
// before disc.
void LightningComponent::Frame(Mtx_t* F) {
    PSMTX44Identity(F);
    float R = mParams.radius;
    // Shortening the radius at random spreads the starts over the inside of the shape instead of
    // only its edge.
    if (mParams.features & LIGHTNING_AREA) R *= U();
    const bool tangential = mParams.orientation & 0x2;
    if (mParams.shape & 0x1) {
        const float x = kTwoPi * U(), y = kTwoPi * U(), z = kTwoPi * U(); // in that order
        Mtx_Euler(F, x, y, z);
        // The start is moved out along the frame's own z row, so the bolt begins at distance R
        // from the centre and points straight away from it. This needs the rotation to be in place
        // first.
        SetRow(*F, 3, F->m[2][0] * R, F->m[2][1] * R, F->m[2][2] * R, 1);
    } else if (mParams.shape & 0x2) {
        const float a = kTwoPi * U(), c = std::cos(a), s = std::sin(a);
        // Cylinder bolts run parallel to z from a circle of radius R. Row 1 sets where the
        // ribbon's width goes: along the circle's tangent here, along its radius in the other
        // branch.
        if (tangential) {
            SetRow(*F, 0, c, s, 0, 0);
            SetRow(*F, 1, s, -c, 0, 0);
        } else {
            SetRow(*F, 0, -s, c, 0, 0);
            SetRow(*F, 1, c, s, 0, 0);
        }
        SetRow(*F, 2, 0, 0, 1, 0);
        SetRow(*F, 3, R * c, R * s, 0, 1);
    } else if (mParams.shape & 0x4) {
        const float a = kTwoPi * U(), c = std::cos(a), s = std::sin(a);
        V_t third, first, second;
        V_Set(&third, c, s, 0);
        // Disc bolts run outward from the circle: at angle 0 from (R, 0, 0) along +x. The ribbon's
        // width lies in the disc's plane when tangential, and along z otherwise.
        if (tangential) {
            V_Set(&first, 0, 0, 1);
            V_Cross(&second, &first, &third);
        } else {
            V_Set(&second, 0, 0, 1);
            V_Cross(&first, &second, &third);
        }
        SetRow(*F, 0, first.x, first.y, first.z, 0);
        SetRow(*F, 1, second.x, second.y, second.z, 0);
        SetRow(*F, 2, third.x, third.y, third.z, 0);
        SetRow(*F, 3, R * c, R * s, 0, 1);
    }
    // Without a shape the bolt leaves from the container along its z axis.
    if (mpContainer && !(mpContainer->IsMovable() && !(mParams.features & LIGHTNING_LOCAL))) {
        // The container's matrix is worked in now, so the bolt stays where it was fired. In the
        // other case, a movable container without the local feature, Draw applies the matrix
        // instead and the bolts follow. The two conditions must stay opposites, or the matrix is
        // applied twice or not at all.
        Mtx_t world;
        PSMTX44Concat(F, mpContainer->GetCompMtx(), &world);
        *F = world;
    }
}

void LightningComponent::Update(float dt) {
    Component::Update(dt);
    if (!mnBolts) return;
    // The fire rate is in bolts per second: at 30 and dt = 0.05 the sum reaches 1.5, which fires
    // one bolt and carries 0.5 over.
    if (mvOn && !TstFlags(ST_ALL_FIRED)) mvAccum += mParams.firerate * dt;
    // At most one round of the bolts per update: firing more only starts the same bolts over.
    if (mvAccum > float(mnBolts + 1)) mvAccum = float(mnBolts + 1);
    while (mvAccum > 1.0f) {
        Mtx_t F;
        Frame(&F);
        mapBolts[int(mvNext)]->Fire(&F);
        if (mParams.features & LIGHTNING_CONTINUOUS) {
            mvNext = s8((mvNext + 1) % mnBolts);
        } else if (mvNext < mnBolts - 1) {
            ++mvNext;
        } else {
            // Without the continuous feature each bolt is fired once per turn on. Zeroing the sum
            // ends the loop, as the subtraction below takes it to -1, and the flag stops further
            // adding.
            mvAccum = 0;
            SetFlags(ST_ALL_FIRED);
        }
        mvAccum -= 1.0f;
        SetFlags(ST_ACTIVE);
    }
    // This does not depend on mvOn: timed bolts still in flight after a turn off are updated until
    // they are gone.
    if (!TstFlags(ST_ACTIVE)) return;
    bool alive = false;
    for (int i = 0; i < mnBolts; ++i) {
        Lightning* b = mapBolts[i];
        b->Update(dt);
        if (b->IsFired()) alive = true;
        // Only a live bolt tells of its full length: one grown whole before and gone since tells nothing.
        if (b->IsFired() && b->GetSegmentLastNum() == b->PointCount() && b->PointCount() > 0 &&
            !TstFlags(ST_HIT_SENT)) {
            // Marked before the message is sent, so one turn on gives at most one hit, whichever
            // bolt gets there first. TurnOn clears the mark again.
            SetFlags(ST_HIT_SENT);
            // A release by the message's listener only takes effect at the container manager's update.
            if (mParams.hit && mpContainer) mpContainer->SendMsg(int(mParams.hit), 0);
        }
    }
    if (!alive) ClrFlags(ST_ACTIVE);
}

int LightningComponent::Render(int pass) {
    // Pass 0 draws at once. Any other pass tests a sphere of one bolt length around the container
    // against the view and queues the drawing.
    if (!pass) {
        Draw();
        return 1;
    }
    if (!TstFlags(ST_ACTIVE) || !mpContainer || !CameraManager::GetCurrentViewport()) return 0;
    const Mtx_t* w = mpContainer->GetCompMtx();
    Sphere s;
    V_Set(&s.centre, w->m[3][0], w->m[3][1], w->m[3][2]);
    s.radius = mParams.boltlength;
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    if (r == 1 || r == 2) RenderObj_AddCB(9, 0, RenderCallBack, this, &s.centre, 0.0f);
    return r;
}

void LightningComponent::RenderCallBack(void* self) {
    static_cast<LightningComponent*>(self)->Draw();
}

void LightningComponent::Draw() {
    if (!CameraManager::GetCurrentViewport()) return;
    glPushMatrix();
    // Brings the bolts that Frame left in the container's space into the world, using the matrix
    // of this moment.
    if (mpContainer && mpContainer->IsMovable() && !(mParams.features & LIGHTNING_LOCAL))
        glMultMatrixf(&mpContainer->GetCompMtx()->m[0][0]);
    for (int i = 0; i < mnBolts; ++i)
        mapBolts[i]->Render();
    glPopMatrix();
}

void LightningComponent::TurnOn() {
    if (mvOn) return;
    mvOn = 1;
    // Fire sets this flag too, but untimed lightning counts as active from the moment it is
    // switched on.
    if (mParams.duration <= 0) SetFlags(ST_ACTIVE);
    mvNext = 0;
    ClrFlags(ST_ALL_FIRED | ST_HIT_SENT);
}

void LightningComponent::TurnOff() {
    if (!mvOn) return;
    mvOn = 0;
    // Timed bolts run out by themselves, so only untimed ones are ended here.
    if (mParams.duration > 0) return;
    ClrFlags(ST_ACTIVE);
    // Its bolts last until now: none is shown again at the next turn on.
    for (int i = 0; i < mnBolts; ++i)
        mapBolts[i]->End();
}

void LightningComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.start)
        TurnOn();
    else if (key == mParams.stop)
        TurnOff();
}

void* LightningComponent::PersistenceSave(void* p) {
    // Only the switch is saved, not the bolts; lightning that is loaded as on fires its bolts
    // afresh.
    return SaveWord(p, mvOn ? 1u : 0u);
}

void* LightningComponent::PersistenceLoad(void* p) {
    if (LoadWord(p))
        TurnOn();
    else
        TurnOff();
    return p;
}

void LightningComponent::PersistenceReset() {
    if (mParams.isactive)
        TurnOn();
    else
        TurnOff();
}

namespace {
// Gives the factory the same 46 rows as the constructor: 35 plain fields and 11 flags. Both counts
// have to follow the table.
BlockFactory<LightningComponent> gLightningCompFact(LightningComponent::kTypeId, int(sizeof(LightningParams)),
                                                    aLightningComponentStructDesc, 46);
} // namespace

void LightningComponentFactoryForceLink() {}
