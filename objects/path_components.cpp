/*
 * Treats the animation track of a container's rom instance as a path in the world. Init fetches
 * the track, and queries on a component without one return early or give a default. Searches bring
 * the world point into the track's space with the inverse of the container matrix, and positions
 * go back out through the matrix itself. The path component evaluates and hit-tests a single
 * track; the spline path component also finds grabbable ends and moves from one spline to the next
 * through lists of container names.
 */
#include "objects/path_components.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "anim/anim_ctrl2.h"
#include "anim/anim_track.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_vertex.h"

namespace {
// Lets World() return a valid matrix for a component without a container, so its callers need no
// null test.
const Mtx_t kIdentity = [] {
    Mtx_t m;
    PSMTX44Identity(&m);
    return m;
}();

// The count of 5 is repeated in the registration and in LoadParams and must follow this table.
const ComponentStructDescEntry kPathRows[5] = {
    LEVEL_ROW(PathParams, startOn, CFT_WORD),  LEVEL_ROW(PathParams, onMessage, CFT_WORD),
    LEVEL_ROW(PathParams, offMessage, CFT_WORD), LEVEL_ROW(PathParams, type, CFT_WORD),
    LEVEL_ROW(PathParams, testRadius, CFT_FLOAT),
};
const ComponentStructDescEntry kSplineRows[7] = {
    LEVEL_ROW(SplinePathParams, startEnabled, CFT_WORD), LEVEL_ROW(SplinePathParams, enableMessage, CFT_WORD),
    LEVEL_ROW(SplinePathParams, disableMessage, CFT_WORD), LEVEL_ROW(SplinePathParams, startLinks, CFT_LIST),
    LEVEL_ROW(SplinePathParams, endLinks, CFT_LIST),       LEVEL_ROW(SplinePathParams, startGrab, CFT_WORD),
    LEVEL_ROW(SplinePathParams, endGrab, CFT_WORD),
};

class PathFactory : public ComponentFactory {
  public:
    // Runs during static construction and only announces the factory; the type id and parameter
    // layout are registered later, in Create.
    PathFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PathComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PathComponent::kTypeId), int(sizeof(PathParams)), kPathRows, 5);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PathComponent(name, container, params);
    }
};
PathFactory gPathCompFact;
LevelFactory<SplinePathComponent> gSplinePathCompFact(SplinePathComponent::kTypeId, sizeof(SplinePathParams),
                                                      kSplineRows, 7);

// A track that is missing or has no keys gives 0 for both first and last time, so its span is 0
// and the callers' divisions by the span are skipped.
float KeyTimeFirst(const AnimTrack* t) {
    return t && t->numKeys ? AnimTrack_KeyTime(t, 0) : 0.0f;
}
float KeyTimeLast(const AnimTrack* t) {
    // The key count is tested first because numKeys - 1u would wrap around for an empty track.
    return t && t->numKeys ? AnimTrack_KeyTime(t, t->numKeys - 1u) : 0.0f;
}
// A zero vector is left as it is, since it has no direction and normalising would divide by zero.
// Callers can therefore receive a zero direction.
void NormaliseIfAny(V_t* v) {
    if (V_Dot(v, v) > 0) V_Norm(v);
}
float Dist(const V_t& a, const V_t& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

void PathComponentsForceLink() {}

// ---- path -------------------------------------------------------------------------------------------

PathComponent::PathComponent(int name, ComponentContainer* container, const void* params)
    : PathISectInterface(name, container, nullptr) {
    if (params) mParams = *static_cast<const PathParams*>(params);
}

PathComponent::~PathComponent() {
    // Each neighbour is cleared only if it still points back here, so a link since made to another
    // path survives.
    if (mpPrevPath && mpPrevPath->mpNextPath == this) mpPrevPath->mpNextPath = nullptr;
    if (mpNextPath && mpNextPath->mpPrevPath == this) mpNextPath->mpPrevPath = nullptr;
}

void PathComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 5, kPathRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

const Mtx_t* PathComponent::World() const {
    return mpContainer ? mpContainer->GetCompMtx() : &kIdentity;
}

void PathComponent::Init() {
    if (mpContainer) {
        mpContainer->UpdateCompMtx();
        mpPath = RomInstance_PathTrack(mpContainer->GetRomInstance());
    }
    // Runs even without a container, so the start state is passed on in that case too.
    InitPath(mParams.startOn, mpPath);
}

void PathComponent::Update(float) {
    if (mpContainer) mpContainer->UpdateCompMtx();
}

// Changes only the request bit and leaves the other flags alone. If both messages are equal, on
// wins.
void PathComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.onMessage)
        mvFlags |= kFlagRequested;
    else if (u32(msg) == mParams.offMessage)
        mvFlags &= ~kFlagRequested;
}

void* PathComponent::PersistenceSave(void* cursor) {
    // Saves what IsEnabled reports rather than the raw request bit; loading then writes that
    // answer back as the request.
    return SaveWord(cursor, IsEnabled() ? kFlagRequested : 0);
}

void* PathComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        mvFlags |= kFlagRequested;
    else
        mvFlags &= ~kFlagRequested;
    return cursor;
}

void PathComponent::PersistenceReset() {
    if (mParams.startOn)
        mvFlags |= kFlagRequested;
    else
        mvFlags &= ~kFlagRequested;
}

// Tests a sphere of testRadius around the point in the track's space. The radius is not converted,
// so a scaled container changes its size in the world. The outputs are untouched when an early
// test fails.
bool PathComponent::TestPoint(const V_t* point, float* time, float* distance, float* segStart, float* segEnd) {
    if (!IsEnabled() || !mpPath) return false;
    Mtx_t inv;
    Mtx_Inverse(&inv, World());
    Sphere s;
    Mtx_MulV(&inv, point, &s.centre);
    s.radius = mParams.testRadius;
    // A cheap rejection against the box before the costlier test along the track.
    if (!AABB_x_Sphere(&mvBox, &s)) return false;
    return AnimTrack_HitSphere(mpPath, &s, time, distance, segStart, segEnd) != 0;
}

// Time is passed by pointer straight to the interpolation, so a caller that must keep its value
// should use GetPosVec, which works on copies. Without a track, `out` is not written.
void PathComponent::Calc(float* time, unsigned short* cursor, V_t* out) {
    if (!mpPath) return;
    V_t local{};
    AnimTrack_Interp(mpPath, cursor, time, &local.x);
    Mtx_MulV(World(), &local, out);
}

void PathComponent::CalcD(float time, unsigned short* cursor, V_t* out) {
    if (!mpPath) return;
    V_t local{};
    AnimTrack_InterpD(mpPath, cursor, time, &local.x);
    // Derivatives go through Mtx_MulV3, not the Mtx_MulV used for positions, because a direction
    // or rate must not pick up the container's translation.
    Mtx_MulV3(World(), &local, out);
}

void PathComponent::CalcD2(float time, unsigned short* cursor, V_t* out) {
    if (!mpPath) return;
    V_t local{};
    AnimTrack_InterpD2(mpPath, cursor, time, &local.x);
    Mtx_MulV3(World(), &local, out);
}

void PathComponent::CalcN(float time, unsigned short* cursor, V_t* out) {
    // Only KEY_SPLV tracks are asked for a normal; for other types `out` keeps what the caller put
    // there.
    if (!mpPath || mpPath->type != KEY_SPLV) return;
    V_t local{};
    SplVTrack_InterpN(mpPath, cursor, time, &local);
    Mtx_MulV3(World(), &local, out);
}

void PathComponent::GetPosVec(float time, V_t* out, unsigned short cursor) {
    u16 k = cursor;
    Calc(&time, &k, out);
}

// A null cursor is allowed and means starting from key 0. The result has unit length, or is zero
// where the track stands still.
void PathComponent::GetPathTangent(V_t* out, float time, unsigned short* cursor) {
    u16 k = 0;
    CalcD(time, cursor ? cursor : &k, out);
    NormaliseIfAny(out);
}

// The distance comes from the track's space, so it differs from the world distance if the
// container is scaled.
bool PathComponent::FindClosestPoint(const V_t* point, float* time, float* distance) {
    if (!mpPath || !mpPath->numKeys) return false;
    Mtx_t inv;
    Mtx_Inverse(&inv, World());
    V_t local;
    Mtx_MulV(&inv, point, &local);
    return AnimTrack_FindClosest(mpPath, &local, nullptr, 0, time, distance) != 0;
}

// A failed search gives 0, which can't be told from a real hit at time 0; call FindClosestPoint
// where that matters.
float PathComponent::GetPosTime(const V_t* point) {
    float t = 0, d = 0;
    return FindClosestPoint(point, &t, &d) ? t : 0.0f;
}

// With keys from 0 to 100, time 100 gives 1, time 0 gives -1 and time 50 gives 0. The upper end is
// tested first, so a single-key track reports 1 at its own key time.
int PathComponent::RangeCheck(float time) const {
    if (!mpPath || !mpPath->numKeys) return 0;
    if (time >= KeyTimeLast(mpPath)) return 1;
    if (time <= KeyTimeFirst(mpPath)) return -1;
    return 0;
}

// ---- spline path ------------------------------------------------------------------------------------

SplinePathComponent::SplinePathComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kSplineRows, 7) {}

const Mtx_t* SplinePathComponent::World() const {
    return mpContainer ? mpContainer->GetCompMtx() : &kIdentity;
}

void SplinePathComponent::Init() {
    mFlags = mParams.startEnabled ? kEnabled : 0;
    if (mpContainer) {
        mpContainer->UpdateCompMtx();
        mpTrack = RomInstance_PathTrack(mpContainer->GetRomInstance());
    }
}

void SplinePathComponent::Update(float) {
    WorldMtx();
}

void SplinePathComponent::Message(int msg) {
    if (!msg) return;
    // Two separate tests, so if both messages are equal disable has the last word, the reverse of
    // the path component.
    if (u32(msg) == mParams.enableMessage) mFlags |= kEnabled;
    if (u32(msg) == mParams.disableMessage) mFlags &= u16(~kEnabled);
}

void* SplinePathComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, mFlags);
}

void* SplinePathComponent::PersistenceLoad(void* cursor) {
    // Restores the whole flag word, not just the enabled bit, matching what was saved.
    mFlags = u16(LoadWord(cursor));
    return cursor;
}

void SplinePathComponent::PersistenceReset() {
    mFlags = mParams.startEnabled ? kEnabled : 0;
}

float SplinePathComponent::FirstTime() const {
    return KeyTimeFirst(mpTrack);
}
float SplinePathComponent::LastTime() const {
    return KeyTimeLast(mpTrack);
}

// The base of all closest-point queries here. Most callers pass no cursor and a window of 0;
// FindNearestSpline passes its cursor with a window of 2 for the spline already in use.
bool SplinePathComponent::LocalClosest(const V_t& worldPoint, u16* cursor, int window, float* time,
                                       float* distance) {
    if (!mpTrack || !mpTrack->numKeys) return false;
    Mtx_t inv;
    Mtx_Inverse(&inv, World());
    V_t local;
    Mtx_MulV(&inv, &worldPoint, &local);
    return AnimTrack_FindClosest(mpTrack, &local, cursor, window, time, distance) != 0;
}

void SplinePathComponent::GetPosVec(float time, V_t* out, unsigned short cursor) {
    if (!mpTrack) return;
    u16 k = cursor;
    V_t local{};
    AnimTrack_Interp(mpTrack, &k, &time, &local.x);
    Mtx_MulV(World(), &local, out);
}

// Gives 0 when there is no track to measure, the same value as for a point lying on the spline.
float SplinePathComponent::GetDistanceToSpline(const V_t& point) {
    float t = 0, d = 0;
    return LocalClosest(point, nullptr, 0, &t, &d) ? d : 0.0f;
}

// `point` is both input and output: it is moved onto the spline, and the time there is returned.
// The cursor is reset because the search ran without one.
float SplinePathComponent::GetSplinePosition(V_t* point, unsigned short& cursor) {
    float t = 0, d = 0;
    if (!LocalClosest(*point, nullptr, 0, &t, &d)) t = FirstTime();
    cursor = 0;
    GetPosVec(t, point, 0);
    return t;
}

// The direction stays in the track's own space; the container matrix is not applied, unlike in
// GetPathTangent.
void SplinePathComponent::GetSplineTangent(V_t* out, float time, unsigned short& cursor) {
    if (!mpTrack) return;
    AnimTrack_InterpD(mpTrack, &cursor, time, &out->x);
    NormaliseIfAny(out);
}

// Returns a fraction, not a percentage: with keys from 0 to 200, tick 50 gives 0.25. It is not
// clamped, so ticks outside the keys give values below 0 or above 1.
float SplinePathComponent::GetCurPercentage(int ticks) const {
    const float span = LastTime() - FirstTime();
    return span > 0 ? (float(ticks) - FirstTime()) / span : 0.0f;
}

void SplinePathComponent::LocalDirAt(float time, V_t* out) {
    *out = V_t{};
    if (!mpTrack) return;
    u16 k = 0;
    AnimTrack_InterpD(mpTrack, &k, time, &out->x);
    NormaliseIfAny(out);
}

// The start is taken only if it may be grabbed and lies within 1 unit of the point. Otherwise the
// far end is returned, whatever its distance and without asking endGrab.
void SplinePathComponent::GetLedgePosition(const V_t& point, V_t& outPos, V_t& outDir, float) {
    if (mParams.startGrab) {
        GetPosVec(FirstTime(), &outPos, 0);
        const float dx = outPos.x - point.x, dy = outPos.y - point.y, dz = outPos.z - point.z;
        if (dx * dx + dy * dy + dz * dz <= 1.0f) {
            LocalDirAt(FirstTime(), &outDir);
            // The track's direction at its start points into the spline; reversed, it points
            // outwards, as the direction at the far end already does.
            V_Neg(&outDir);
            return;
        }
    }
    GetPosVec(LastTime(), &outPos, 0);
    LocalDirAt(LastTime(), &outDir);
}

// The start is tested first and wins if both ends are in reach, even if the far end is nearer.
// outPos may be overwritten although the result is false, so use it only on true.
bool SplinePathComponent::TestEnds(const V_t& point, V_t& outPos, V_t& outDir, float radius) {
    const float r2 = radius * radius;
    auto within = [&](const V_t& p) {
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        return dx * dx + dy * dy + dz * dz <= r2;
    };
    if (mParams.startGrab) {
        GetPosVec(FirstTime(), &outPos, 0);
        if (within(outPos)) {
            LocalDirAt(FirstTime(), &outDir);
            V_Neg(&outDir);
            return true;
        }
    }
    if (mParams.endGrab) {
        GetPosVec(LastTime(), &outPos, 0);
        if (within(outPos)) {
            LocalDirAt(LastTime(), &outDir);
            return true;
        }
    }
    return false;
}

// The lookup by name is repeated on each call and gives null when the container isn't found or has
// no spline component, so callers must test the result. The cast relies on the type id matching
// the class.
SplinePathComponent* SplinePathComponent::Linked(u32 name) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(name));
    return c ? static_cast<SplinePathComponent*>(c->GetComponentByType(int(kTypeId))) : nullptr;
}

void SplinePathComponent::PrintConnections(const ComponentListHeader* list) {
    if (!list) return;
    for (u32 i = 0; i < list->count; ++i) {
        SplinePathComponent* s = Linked(list->keys[i]);
        if (!s || !s->mpTrack || !s->mpTrack->numKeys) continue;
        if (s->IsEnabled())
            glColor4f(0.75f, 0.3f, 0.75f, 1);
        else
            glColor4f(1, 0, 0, 1);
        const float first = s->FirstTime(), last = s->LastTime();
        glBegin(GX_LINESTRIP);
        // Sixteen points make fifteen segments, so k = 15 lands on the last key; a track from 0 to
        // 30 is sampled every 2.
        for (int k = 0; k < 16; ++k) {
            V_t p{};
            s->GetPosVec(first + float(k) * (last - first) / 15.0f, &p, 0);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
    }
}

// Returns the spline whose end can be grabbed: this one first, then the start links, then the end
// links. The first hit wins, not the nearest. skipOwnTest skips both the height test and this
// spline's ends.
SplinePathComponent* SplinePathComponent::TestLedgeGrab(const V_t& point, V_t& outPos, V_t& outDir, float radius,
                                                        int skipOwnTest) {
    if (!skipOwnTest) {
        V_t closest = point;
        u16 k = 0;
        float t = 0, d = 0;
        if (!LocalClosest(point, nullptr, 0, &t, &d)) t = FirstTime();
        GetPosVec(t, &closest, k);
        // A point less than 0.15 above or below the spline ends the whole search, links included:
        // heights 2.0 and 1.9 give null, 2.0 and 1.7 go on.
        if (std::fabs(point.y - closest.y) < 0.15f) return nullptr;
        if (TestEnds(point, outPos, outDir, radius)) return this;
    }
    for (const ComponentListHeader* list : {mParams.startLinks.get(), mParams.endLinks.get()}) {
        if (!list) continue;
        for (u32 i = 0; i < list->count; ++i) {
            SplinePathComponent* s = Linked(list->keys[i]);
            if (s && s->IsEnabled() && s->TestEnds(point, outPos, outDir, radius)) return s;
        }
    }
    return nullptr;
}

// Picks the best of this spline and the splines linked at its nearer end. `time` is also an input:
// it tells where on this spline the caller was if the own search finds nothing.
SplinePathComponent* SplinePathComponent::FindNearestSpline(const V_t* point, unsigned short& cursor, float* time,
                                                            V_t* outPos, int vertical) {
    float best = 100000000.0f;
    SplinePathComponent* bestSpline = nullptr;
    float bestTime = 0;
    u16 bestCursor = 0;
    V_t bestPos{};
    auto measure = [&](const V_t& at, float* m) {
        if (vertical) {
            const float h = point->y - at.y;
            // Splines more than 0.15 above the point are rejected and the smallest height wins.
            // For a point at height 5 and splines at 3, 4, 5.1 and 6, the last is rejected and 5.1
            // wins with -0.1.
            if (h < -0.15f) return false;
            *m = h;
        } else {
            *m = Dist(*point, at);
        }
        return true;
    };
    if (IsEnabled()) {
        // Searches with a copy, so the caller's cursor changes only once a result is chosen.
        u16 k = cursor;
        float t = 0, d = 0;
        if (LocalClosest(*point, &k, 2, &t, &d)) {
            V_t at{};
            GetPosVec(t, &at, k);
            float m;
            if (measure(at, &m) && m < best) {
                best = m, bestSpline = this, bestTime = t, bestCursor = k, bestPos = at;
            }
        }
    }
    const float span = LastTime() - FirstTime();
    // Must be read before *time is set to an end below. With keys from 0 to 100, a time of 30
    // gives 0.3 and selects the start links, 70 the end links; an empty list falls back to the
    // other.
    const float from = bestSpline ? bestTime : *time;
    const float fraction = span > 0 ? (from - FirstTime()) / span : 0.0f;
    const ComponentListHeader* start = mParams.startLinks.get();
    const ComponentListHeader* end = mParams.endLinks.get();
    const bool startEmpty = !start || start->count == 0, endEmpty = !end || end->count == 0;
    const ComponentListHeader* list;
    if (fraction < 0.5f) {
        if (!bestSpline) {
            if (outPos) GetPosVec(FirstTime(), outPos, 0);
            *time = FirstTime();
        }
        list = startEmpty ? end : start;
    } else {
        if (outPos) GetPosVec(LastTime(), outPos, 0);
        *time = LastTime();
        list = endEmpty ? start : end;
    }
    const u32 n = list ? list->count : 0;
    // Only the chosen list is searched. The comparison is strict, so on a tie the earlier
    // candidate stays and this spline is kept over a linked one.
    for (u32 i = 0; i < n; ++i) {
        SplinePathComponent* s = Linked(list->keys[i]);
        if (!s || !s->IsEnabled()) continue;
        float t = 0, d = 0;
        if (!s->LocalClosest(*point, nullptr, 0, &t, &d)) continue;
        V_t at{};
        s->GetPosVec(t, &at, 0);
        float m;
        if (measure(at, &m) && m < best) best = m, bestSpline = s, bestTime = t, bestCursor = 0, bestPos = at;
    }
    if (bestSpline) {
        if (outPos) *outPos = bestPos;
        *time = bestTime;
        cursor = bestCursor;
        return bestSpline;
    }
    // Reached only when no candidate passed the measure, for instance when all splines lie too far
    // above. `best` still has its starting value, and plain distance now decides without the
    // height rule.
    for (u32 i = 0; i < n; ++i) {
        SplinePathComponent* s = Linked(list->keys[i]);
        if (!s || !s->IsEnabled()) continue;
        float t = 0, d = 0;
        if (s->LocalClosest(*point, nullptr, 0, &t, &d) && d < best) best = d, bestSpline = s, bestTime = t;
    }
    // The last resort is this spline at the end time stored above; null is left for when this
    // spline is disabled too.
    if (!bestSpline && IsEnabled()) bestSpline = this, bestTime = *time;
    if (!bestSpline) return nullptr;
    cursor = 0;
    if (const AnimTrack* t = bestSpline->mpTrack) {
        V_t scratch{};
        float at = bestTime;
        // Called for the cursor, which is brought from 0 to the chosen time; the position in
        // `scratch` is not used.
        AnimTrack_Interp(t, &cursor, &at, &scratch.x);
    }
    *time = bestTime;
    return bestSpline;
}
