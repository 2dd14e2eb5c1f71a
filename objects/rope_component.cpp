/*
 * Simulates and draws a rope as a row of points between two ends, each either held or free. Init
 * lays out the points and tries to build physics links; Update then reads the points back from
 * those links, or moves them itself when there are none, and renews the anchors beyond the ends
 * that the drawn curve needs. Messages switch the rope on and off and free its ends, and the saved
 * record carries those states with the ground plane. A rope that could not be made has no points,
 * which the other methods check for.
 */
#include "objects/rope_component.h"

#include <cmath>
#include <cstddef>

#include "core/eng_math.h"
#include "core/geometry.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "render/camera_manager.h"
#include "physics/collision_layers.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

// The default maker. It returns null without a physics world, a container or physical properties,
// and Update then simulates the points itself.
RopeLinks* RopeChain_Make(RopeComponent* rope);

namespace {
// The keys world data names the fields by.
#define RROW(key, field, type) {key, type, offsetof(RopeParams, field), 0, nullptr, 0}
const ComponentStructDescEntry kRopeRows[11] = {
    RROW(0x8DDAF3EEu, startOn, CFT_WORD),        // "isactive"
    RROW(0x711ABF10u, mnStartCoiled, CFT_WORD),
    RROW(0x8541406Cu, turnOnMessage, CFT_WORD),  // "startmessage"
    RROW(0xF7BE9018u, turnOffMessage, CFT_WORD), // "stopmessage"
    RROW(0x978520BDu, mnSegments, CFT_WORD),     // "numsegments"
    RROW(Cinder::Crc32("length").Value(), length, CFT_FLOAT),
    RROW(0x34C64A55u, mnStartFree, CFT_WORD),    // "isloosestart"
    RROW(0xCD87CA01u, mnFreeStartMsg, CFT_WORD), // "freestartmessage"
    RROW(0x4979FB26u, mnEndFree, CFT_WORD),      // "islooseend"
    RROW(0x326181B7u, mnFreeEndMsg, CFT_WORD),   // "freeendmessage"
    RROW(Cinder::Crc32("startcoiled").Value(), mnStartCoiled, CFT_WORD),
};
#undef RROW
LevelFactory<RopeComponent> gRopeCompFact(RopeComponent::kTypeId, sizeof(RopeParams), kRopeRows, 11);

// 256 segments mean 257 points.
constexpr int kMaxSegments = 256;
constexpr float kHalfWidth = 0.025f;

// For a non-negative rand the factor runs from -50 to 50, so the result lies within plus or minus
// scale: 0.2 gives -0.2 to 0.2 in steps of 0.004.
float Jitter(float scale) {
    return scale * 0.02f * float(eng::rand() % 101 - 50);
}

// Rows 0 to 2 are the matrix's axes and row 3 is its position.
V_t Row(const Mtx_t* m, int r) {
    return V_t{{m->m[r][0], m->m[r][1], m->m[r][2]}};
}

// Compares the squared length, so vectors shorter than about 0.003 stay as they are instead of
// being divided by almost nothing.
void NormaliseSmall(V_t* v) {
    if (V_Dot(v, v) > 0.00001f) V_Norm(v);
}
} // namespace

void RopeComponentFactoryForceLink() {}

// Init reads this each time it runs, so another maker, or null for none, takes effect at the next
// Init.
RopeComponent::LinksMaker RopeComponent::spMakeLinks = RopeChain_Make;

RopeComponent::RopeComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kRopeRows, 11) {}

RopeComponent::~RopeComponent() {
    mpLinks.reset();
    // Gives back the locks still held through this rope, so the container is not left locked by
    // it.
    while (mnLocks > 0)
        Unlock();
}

// Also runs again when loading or resetting has to hold a freed end, so it drops the old links and
// points first. It takes the free flags from the parameters but leaves mbActive alone; callers set
// that afterwards.
void RopeComponent::Init() {
    mpLinks.reset();
    mpPoints.reset();
    mnPoints = 0;
    mbStartFree = mParams.mnStartFree != 0;
    mbEndFree = mParams.mnEndFree != 0;
    mbGroundOn = false;
    mnHeavy = -1;
    if (mParams.mnSegments < 1 || mParams.mnSegments > kMaxSegments || !std::isfinite(mParams.length) ||
        !(mParams.length > 0)) {
        OSReport("rope %08x: %d segments over a length of %g cannot be made (1 to %d segments, a length above "
                 "0); the rope is left out\n",
                 unsigned(GetName()), int(mParams.mnSegments), double(mParams.length), kMaxSegments);
        return;
    }
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t pos = Row(m, 3), x = Row(m, 0), z = Row(m, 2);
    V_AddVK(&mvEndPos, &pos, &z, mParams.length);
    // A length of 6 over 12 segments gives segments of 0.5 and 13 points.
    mfSegment = mParams.length / float(mParams.mnSegments);
    mnPoints = mParams.mnSegments + 1;
    mpPoints.reset(new RopePoint[size_t(mnPoints)]);
    for (int i = 0; i < mnPoints; ++i) {
        V_t p;
        float scale;
        if (mParams.mnStartCoiled) {
            // A coiled rope zigzags between the position and one segment along x, so neighbours
            // still start about one segment apart.
            V_AddVK(&p, &pos, &x, float(i % 2) * mfSegment);
            scale = 0.4f;
        } else {
            V_AddVK(&p, &pos, &z, float(i) * mfSegment);
            scale = 0.2f;
        }
        p.x += Jitter(scale);
        p.y += Jitter(scale);
        p.z += Jitter(scale);
        // Equal current and previous positions mean the point starts at rest.
        mpPoints[i] = RopePoint{p, p};
    }
    Anchors();
    if (spMakeLinks) {
        mpLinks.reset(spMakeLinks(this));
        // A null hold tells the links that the end is free. When Build fails the links are dropped
        // and Update simulates the points itself.
        if (mpLinks && !mpLinks->Build(mpPoints.get(), mnPoints, mfSegment, mbStartFree ? nullptr : &pos,
                                       mbEndFree ? nullptr : &mvEndPos))
            mpLinks.reset();
    }
}

// Sets the extra points beyond both ends that the drawn curve needs. A free end mirrors its
// neighbour: first at 2 and second at 5 put the anchor at -1. A held end's anchor lies one segment
// out along the container's z axis, so the curve leaves the hold in that direction.
void RopeComponent::Anchors() {
    if (mnPoints < 2 || !mpContainer) return;
    const V_t z = Row(mpContainer->GetCompMtx(), 2);
    const V_t& first = mpPoints[0].pos;
    const V_t& second = mpPoints[1].pos;
    const V_t& last = mpPoints[mnPoints - 1].pos;
    const V_t& lastButOne = mpPoints[mnPoints - 2].pos;
    if (mbStartFree)
        mvStartAnchor = V_t{{2 * first.x - second.x, 2 * first.y - second.y, 2 * first.z - second.z}};
    else
        V_SubVK(&mvStartAnchor, &first, &z, mfSegment);
    if (mbEndFree)
        mvEndAnchor = V_t{{2 * last.x - lastButOne.x, 2 * last.y - lastButOne.y, 2 * last.z - lastButOne.z}};
    else
        V_AddVK(&mvEndAnchor, &last, &z, mfSegment);
}

void RopeComponent::Update(float dt) {
    WorldMtx();
    if (!mbActive || mnPoints < 2 || !mpContainer) return;
    const V_t pos = Row(mpContainer->GetCompMtx(), 3);
    if (mpLinks) {
        // Hold comes before Read so that a moved container repins the start first. The held ends
        // are then set exactly, as the bodies may lag behind their pins.
        mpLinks->Hold(pos, mvEndPos);
        mpLinks->Read(mpPoints.get(), mnPoints);
        if (!mbStartFree) mpPoints[0].pos = pos;
        if (!mbEndFree) mpPoints[mnPoints - 1].pos = mvEndPos;
    } else {
        for (int i = 0; i < mnPoints; ++i) {
            RopePoint& p = mpPoints[i];
            const V_t old = p.pos;
            // Verlet step: the speed is the difference between the two positions, and 1% of it is
            // lost per call. From 1.0 to 1.1 the next position is 1.199. Only the gravity term
            // depends on dt.
            V_t next{{1.99f * p.pos.x - 0.99f * p.prev.x, 1.99f * p.pos.y - 0.99f * p.prev.y,
                      1.99f * p.pos.z - 0.99f * p.prev.z}};
            next.y -= 9.8f * dt * dt;
            p.prev = old;
            p.pos = next;
        }
        // One pass from start to end, in which each segment already sees the previous one's
        // correction.
        for (int i = 0; i + 1 < mnPoints; ++i) {
            const float wa = i == mnHeavy ? mfHeavyWeight : 1.0f;
            const float wb = i + 1 == mnHeavy ? mfHeavyWeight : 1.0f;
            V_t d;
            V_SubV(&d, &mpPoints[i + 1].pos, &mpPoints[i].pos);
            const float len = std::sqrt(V_Dot(&d, &d));
            // two points at one place have no direction to be pushed apart along
            if (!(len > 0) || !(wa + wb > 0)) continue;
            // Half the length error is corrected, shared by weight. With a segment of 0.5 and a
            // distance of 0.6, equal weights move each point 0.025, leaving 0.55; a first point of
            // mass 4 moves 0.01 and the second 0.04.
            const float k = (mfSegment - len) / (len * (wa + wb));
            V_SubVK(&mpPoints[i].pos, &mpPoints[i].pos, &d, 0.5f * wa * k);
            V_AddVK(&mpPoints[i + 1].pos, &mpPoints[i + 1].pos, &d, 0.5f * wb * k);
        }
        if (mbGroundOn)
            for (int i = 0; i < mnPoints; ++i) {
                const float s = V_Dot(&mpPoints[i].pos, &mvGroundN) - mfGroundD;
                // s is negative below the plane, so subtracting it along the normal lifts the
                // point onto the plane.
                if (s < 0) V_SubVK(&mpPoints[i].pos, &mpPoints[i].pos, &mvGroundN, s);
            }
        // The passes above move held ends like other points, so they are put back last.
        if (!mbStartFree) mpPoints[0].pos = pos;
        if (!mbEndFree) mpPoints[mnPoints - 1].pos = mvEndPos;
    }
    Anchors();
    // the verbose log follows the rope's last point
    const V_t& last = mpPoints[mnPoints - 1].pos;
    const float dx = last.x - mvTraced.x, dy = last.y - mvTraced.y, dz = last.z - mvTraced.z;
    // Traces again once the end is more than 0.2 from the last traced place.
    if (dx * dx + dy * dy + dz * dz > 0.04f) {
        mvTraced = last;
        OSHost_Trace("rope: %08x end at %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()), double(last.x),
                     double(last.y), double(last.z));
    }
}

void RopeComponent::Message(int msg) {
    // Zero is no message; without this check it would match parameters left at 0.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage) mbActive = true;
    // Tested after the start message, so when both names are equal the rope ends up off.
    if (u32(msg) == mParams.turnOffMessage) mbActive = false;
    if (mpLinks) mpLinks->SetActive(mbActive);
    if (u32(msg) == mParams.mnFreeStartMsg)
        FreeStart(1);
    else if (u32(msg) == mParams.mnFreeEndMsg)
        FreeEnd(1);
}

// Casts a ray straight down and keeps the surface it hits as an endless plane. With y = 10 and a
// length of 6 the ray ends at -46; a fraction of 0.125 puts the hit at 3, and a level surface
// gives a distance of 3. Without a hit the earlier plane stays.
void RopeComponent::FindGround(const V_t& from) {
    if (!HavokPhysics::GetWorld()) return;
    ++mnRays;
    const V_t to{{from.x, from.y - (50.0f + mParams.length), from.z}};
    float fraction = 0;
    V_t normal{}, hit{};
    if (!HavokPhysics::DoRayCast(&from, &to, LAYER_DYNAMIC, &fraction, &normal, nullptr)) return;
    V_Lerp(&hit, &from, &to, fraction);
    mvGroundN = normal;
    mfGroundD = V_Dot(&normal, &hit);
    mbGroundOn = true;
}

// Does nothing for an end already free. PersistenceLoad passes 0, so loading casts no ray.
void RopeComponent::FreeStart(int findGround) {
    if (mbStartFree) return;
    mbStartFree = true;
    if (mpLinks) mpLinks->FreeStart();
    if (findGround && mnPoints) FindGround(mpPoints[0].pos);
}

void RopeComponent::FreeEnd(int findGround) {
    if (mbEndFree) return;
    mbEndFree = true;
    if (mpLinks) mpLinks->FreeEnd();
    // The rope has a single plane, so a hit here replaces the one found when the start was freed.
    if (findGround && mnPoints) FindGround(mpPoints[mnPoints - 1].pos);
}

// Measures along the segments' nominal length, not their current stretch, and returns the clamped
// distance. With segments of 0.5, 1.3 gives f = 2.6: 0.6 of the way from point 2 to point 3.
// Without points *out is left untouched.
float RopeComponent::GetPositionOnRope(V_t* out, float dist) const {
    if (mnPoints < 1) return dist;
    if (dist < 0) dist = 0;
    if (dist > mParams.length) dist = mParams.length;
    const float f = mfSegment > 0 ? dist / mfSegment : 0.0f;
    const int i = int(f);
    // The full length lands on the last point, which has no successor to blend with.
    if (i >= mnPoints - 1) {
        *out = mpPoints[mnPoints - 1].pos;
        return dist;
    }
    V_Lerp(out, &mpPoints[i].pos, &mpPoints[i + 1].pos, f - float(i));
    return dist;
}

// Makes one point heavy; a later call replaces it. The distance is rounded down to a point, and a
// mass of 4 gives a weight of 0.25, so the segment pass in Update moves that point less.
void RopeComponent::AddMass(float mass, float dist) {
    if (mnPoints < 1 || !(mass > 0) || !std::isfinite(mass) || !(mfSegment > 0)) return;
    if (dist < 0) dist = 0;
    if (dist > mParams.length) dist = mParams.length;
    int i = int(dist / mfSegment);
    if (i > mnPoints - 1) i = mnPoints - 1;
    mnHeavy = i;
    mfHeavyWeight = 1.0f / mass;
}

void RopeComponent::Lock() {
    ++mnLocks;
    if (mpContainer) mpContainer->Lock();
}

void RopeComponent::Unlock() {
    // An Unlock without its Lock is ignored, so the container is not released more often than this
    // rope locked it.
    if (mnLocks <= 0) return;
    --mnLocks;
    if (mpContainer) mpContainer->Release();
}

// Pass 0 draws at once; other passes test a bounding sphere and queue the callback. Without a
// frustum the rope counts as visible.
int RopeComponent::Render(int pass) {
    if (!mbActive || mnPoints < 2 || !mpContainer) return 0;
    if (pass == 0) {
        RenderCallBack(this);
        return 1;
    }
    const V_t pos = Row(mpContainer->GetCompMtx(), 3);
    Sphere s;
    V_Lerp(&s.centre, &pos, &mvEndPos, 0.5f);
    // A straight rope needs half its length; a length of 6 gets 4.5 instead of 3, leaving room for
    // sag and the strip's width.
    s.radius = 0.75f * mParams.length;
    const Frustum* f = CameraManager::GetScreenFrustum();
    const int in = f ? Frustum_x_Sphere(f, &s) : 1;
    if (in) RenderObj_AddCB(9, 0, RenderCallBack, this, &pos, 0.0f);
    return in;
}

void RopeComponent::RenderCallBack(void* arg) {
    auto* r = static_cast<RopeComponent*>(arg);
    const int n = r->mnPoints;
    if (n < 2) return;
    const RopePoint* p = r->mpPoints.get();
    const V_t camZ = Row(CameraManager::GetCamToWorldMtx(), 2);
    const bool texture = glIsEnabled(GL_TEXTURE_2D), lighting = glIsEnabled(GL_LIGHTING);
    if (texture) glDisable(GL_TEXTURE_2D);
    if (lighting) glDisable(GL_LIGHTING);
    glColor3f(0, 0, 0);
    glBegin(GX_TRIANGLESTRIP);
    V_t side{};
    auto emit = [&](const V_t& at) {
        glVertex3f(at.x + kHalfWidth * side.x, at.y + kHalfWidth * side.y, at.z + kHalfWidth * side.z);
        glVertex3f(at.x - kHalfWidth * side.x, at.y - kHalfWidth * side.y, at.z - kHalfWidth * side.z);
    };
    for (int i = 0; i + 1 < n; ++i) {
        const V_t& p1 = p[i].pos;
        const V_t& p2 = p[i + 1].pos;
        // The curve through p1 and p2 also needs a point on either side; at the rope's ends the
        // anchors stand in.
        const V_t& p0 = i == 0 ? r->mvStartAnchor : p[i - 1].pos;
        const V_t& p3 = i + 2 < n ? p[i + 2].pos : r->mvEndAnchor;
        V_t dir;
        if (i + 2 < n)
            V_SubV(&dir, &p0, &p2);
        else
            V_SubV(&dir, &p1, &p3);
        NormaliseSmall(&dir);
        // Crossing the rope's direction with the camera's z axis turns the flat strip towards the
        // viewer.
        V_Cross(&side, &dir, &camZ);
        NormaliseSmall(&side);
        emit(p1);
        // Emits p1 and four points between; p2 comes with the next segment, or after the loop for
        // the last one.
        for (float t : {0.2f, 0.4f, 0.6f, 0.8f}) {
            const float t2 = t * t, t3 = t2 * t;
            V_t c;
            // A Catmull-Rom curve, which passes through q1 at t = 0 and q2 at t = 1. For 0, 0, 1,
            // 1 at t = 0.4 it gives 0.376.
            for (int a = 0; a < 3; ++a) {
                const float* q0 = &p0.x;
                const float* q1 = &p1.x;
                const float* q2 = &p2.x;
                const float* q3 = &p3.x;
                (&c.x)[a] = 0.5f * (2 * q1[a] + (q2[a] - q0[a]) * t + (2 * q0[a] - 5 * q1[a] + 4 * q2[a] - q3[a]) * t2 +
                                    (3 * q1[a] - q0[a] - 3 * q2[a] + q3[a]) * t3);
            }
            emit(c);
        }
    }
    emit(p[n - 1].pos);
    glEnd();
    if (lighting) glEnable(GL_LIGHTING);
    if (texture) glEnable(GL_TEXTURE_2D);
}

// Writes 20 bytes: three flags, a zero filler and four floats. The points are not saved.
void* RopeComponent::PersistenceSave(void* cursor) {
    auto* b = static_cast<u8*>(cursor);
    b[0] = mbActive ? 1 : 0;
    b[1] = mbStartFree ? 1 : 0;
    b[2] = mbEndFree ? 1 : 0;
    b[3] = 0;
    void* c = b + 4;
    c = SaveFloat(c, mvGroundN.x);
    c = SaveFloat(c, mvGroundN.y);
    c = SaveFloat(c, mvGroundN.z);
    return SaveFloat(c, mfGroundD);
}

void* RopeComponent::PersistenceLoad(void* cursor) {
    auto* b = static_cast<u8*>(cursor);
    mbActive = b[0] != 0;
    const bool startFree = b[1] != 0, endFree = b[2] != 0;
    // an end freed since the record was made is held again, as a reset does
    if ((mbStartFree && !startFree) || (mbEndFree && !endFree)) Init();
    void* c = b + 4;
    void* after = b + 20;
    // A rope saved with both ends free comes back inactive whatever its first byte says.
    if (startFree && endFree) {
        mbActive = false;
    } else if (startFree || endFree) {
        if (startFree) FreeStart(0);
        if (endFree) FreeEnd(0);
        V_t n;
        n.x = LoadFloat(c, 0.0f, "rope ground normal");
        n.y = LoadFloat(c, 1.0f, "rope ground normal");
        n.z = LoadFloat(c, 0.0f, "rope ground normal");
        mvGroundN = n;
        mfGroundD = LoadFloat(c, 0.0f, "rope ground distance");
    }
    // Build puts new bodies into the world, so an inactive rope has to take them out again here.
    if (mpLinks) mpLinks->SetActive(mbActive);
    return after;
}

void RopeComponent::PersistenceReset() {
    // an end freed since is held again: the rope is made anew, its bodies pinned where they are held
    if ((mbStartFree && !mParams.mnStartFree) || (mbEndFree && !mParams.mnEndFree)) Init();
    mbActive = mParams.startOn != 0;
    mbStartFree = mParams.mnStartFree != 0;
    mbEndFree = mParams.mnEndFree != 0;
    mbGroundOn = false;
    if (mpLinks) mpLinks->SetActive(mbActive);
}
