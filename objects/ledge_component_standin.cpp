/*
 * Gives a person an edge to hang from: a path in the container's frame, queried by time, with
 * positions converted to and from the world through the container's matrix. A grab test takes a
 * world point into that frame, tries the box and then the path. Ledge and person point at each
 * other, so adding, removing and destroying keep both ends in step, and grabbing and releasing are
 * told to the container. The placed variant builds its own two-key track from its parameters in
 * Init, and until that has run there is no path and the queries fall back to zero or fail.
 */
#include "objects/ledge_component.h"

#include "anim/anim_track.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/matrix.h"

namespace {
const Mtx_t kIdentity = [] {
    Mtx_t m;
    PSMTX44Identity(&m);
    return m;
}();
} // namespace

LedgeComponent::LedgeComponent(int name, ComponentContainer* container, const LedgeParams* params)
    : PathISectInterface(name, container, nullptr) {
    if (params) mParams = *params;
    if (mParams.startOn) mvFlags |= kFlagRequested;
}

// The person's pointer is cleared only if it still names this ledge, so a person who has since
// moved to another ledge keeps that one.
LedgeComponent::~LedgeComponent() {
    if (mpPerson && mpPerson->GetLedge() == this) mpPerson->SetLedge(nullptr);
}

// Message 0 is dropped first, because an onMessage or offMessage left at 0 would otherwise match
// it. If both parameters hold the same message, it only turns the ledge on.
void LedgeComponent::Message(int msg) {
    if (msg == 0) return;
    if (msg == mParams.onMessage)
        TurnOn();
    else if (msg == mParams.offMessage)
        TurnOff();
}

// A person still on the ledge is forced to idle as well, so switching off by message or by a
// persistence reset also ends the hang.
void LedgeComponent::TurnOff() {
    mvFlags &= ~kFlagRequested;
    if (mpPerson) mpPerson->ForceToIdle(nullptr, nullptr);
}

const Mtx_t* LedgeComponent::GetWorldMtx() const {
    return mpContainer ? mpContainer->GetCompMtx() : &kIdentity;
}

// The point is taken into the ledge's frame rather than the path into the world, since both the
// box and the track are stored there. The box test comes first and spares the track search for
// points out of reach. The outputs are left untouched when the ledge is off, has no path or the
// box is missed.
bool LedgeComponent::TestPoint(const V_t* p, float* a, float* distance, float* b, float* c) {
    if (!IsOn() || !mpPath) return false;
    Mtx_t inv;
    Mtx_Inverse(&inv, GetWorldMtx());
    Sphere s;
    Mtx_MulV(&inv, p, &s.centre);
    s.radius = mParams.mfGrabRadius;
    if (!AABB_x_Sphere(&mvBox, &s)) return false;
    return AnimTrack_HitSphere(mpPath, &s, a, distance, b, c) != 0;
}

void LedgeComponent::GetLocalPosVec(float t, V_t* out, unsigned short cursor) {
    if (!mpPath) return;
    // The cursor is a by-value key hint: the interpolation may advance this copy, but the caller's
    // own cursor does not move.
    u16 k = cursor;
    AnimTrack_Interp(mpPath, &k, &t, &out->x);
}

void LedgeComponent::GetPosVec(float t, V_t* out, unsigned short cursor) {
    // Zeroed because GetLocalPosVec writes nothing without a path; the result is then the
    // container's origin.
    V_t local{};
    GetLocalPosVec(t, &local, cursor);
    Mtx_MulV(GetWorldMtx(), &local, out);
}

void LedgeComponent::GetLocalTangent(float t, V_t* out) {
    if (!mpPath) return;
    u16 k = 0;
    AnimTrack_InterpD(mpPath, &k, t, &out->x);
}

void LedgeComponent::GetTangent(float t, V_t* out) {
    V_t local{};
    GetLocalTangent(t, &local);
    Mtx_MulV3(GetWorldMtx(), &local, out);
}

// Returns 0 without keys. Otherwise the search writes the time of the path point closest to p,
// which must already be in the container's frame; GetPosTime does that conversion for world
// points.
float LedgeComponent::GetLocalPosTime(const V_t* p) {
    if (!mpPath || mpPath->numKeys == 0) return 0;
    u16 k = 0;
    float time = GetStart(), distance = 0;
    AnimTrack_FindClosest(mpPath, p, &k, mpPath->numKeys, &time, &distance);
    return time;
}

float LedgeComponent::GetPosTime(const V_t* p) {
    Mtx_t inv;
    Mtx_Inverse(&inv, GetWorldMtx());
    V_t local;
    Mtx_MulV(&inv, p, &local);
    return GetLocalPosTime(&local);
}

float LedgeComponent::GetStart() const {
    return mpPath && mpPath->numKeys ? AnimTrack_KeyTime(mpPath, 0) : 0;
}

float LedgeComponent::GetStop() const {
    return mpPath && mpPath->numKeys ? AnimTrack_KeyTime(mpPath, mpPath->numKeys - 1) : 0;
}

// Both ends count as outside: on an edge running from 0 to 4, t = 4 gives 1, t = 0 gives -1 and t
// = 2 gives 0. A ledge without keys also gives 0, so 0 alone does not prove that there is a path.
int LedgeComponent::RangeCheck(float t) const {
    if (!mpPath || mpPath->numKeys == 0) return 0;
    if (t >= GetStop()) return 1;
    if (t <= GetStart()) return -1;
    return 0;
}

// Adding a person who is already on this ledge does nothing, so the grab message is not repeated.
// Both pointers are set before the send, so a handler sees the finished grab.
void LedgeComponent::AddLedgePerson(PersonSim* person) {
    if (person->GetLedge() == this) return;
    person->SetLedge(this);
    mpPerson = person;
    if (mpContainer) mpContainer->SendMsg(mParams.mnGrabMsg, 0);
}

void LedgeComponent::RemoveLedgePerson(PersonSim* person) {
    person->SetLedge(nullptr);
    mpPerson = nullptr;
    if (mpContainer) mpContainer->SendMsg(mParams.mnReleaseMsg, 0);
}

// ---- placed ledges ------------------------------------------------------------------------------------
// Until placed instances carry their path tracks, a placed ledge is a straight edge between two points
// of its container's frame given with its archetype ("pathfrom", "pathto"): a two-key straight spline
// whose times are the distance along the edge, registered with the path manager. The seven rows of the
// ledge's block keep their keys; "starton", "grabradius" and "isclimbable" name them for archetypes.

#include <cmath>
#include <cstddef>
#include <new>

#include "anim/anim_key.h"
#include "host/os/os.h"
#include "core/components/component_struct.h"
#include "objects/level_component.h"

namespace {

// The ledge block must stay the first member: the constructor hands its address to the base class,
// and the rows below give their offsets from the start of this struct.
struct PlacedLedgeParams {
    LedgeParams ledge;
    V_t pathfrom, pathto;
};
// LedgeParams is seven 4-byte fields, 28 bytes, and the vectors must follow it without padding.
static_assert(offsetof(PlacedLedgeParams, pathfrom) == 28);

#define LEDGE_KEY_ROW(key, field, type) {key, type, offsetof(PlacedLedgeParams, ledge.field), 0, nullptr, 0}
const ComponentStructDescEntry kPlacedLedgeRows[] = {
    LEDGE_KEY_ROW(0x8DDAF3EEu, startOn, CFT_WORD),
    LEDGE_KEY_ROW(0x750F694Au, onMessage, CFT_WORD),
    LEDGE_KEY_ROW(0xA3911CA7u, offMessage, CFT_WORD),
    LEDGE_KEY_ROW(0x12D3BAD2u, mnGrabMsg, CFT_WORD),
    LEDGE_KEY_ROW(0x816CAD11u, mnReleaseMsg, CFT_WORD),
    LEDGE_KEY_ROW(0xCA252094u, climbable, CFT_WORD),
    LEDGE_KEY_ROW(0x7913BE01u, mfGrabRadius, CFT_FLOAT),
    LEDGE_KEY_ROW(Cinder::Crc32("starton").Value(), startOn, CFT_WORD),
    LEDGE_KEY_ROW(Cinder::Crc32("grabradius").Value(), mfGrabRadius, CFT_FLOAT),
    {Cinder::Crc32("pathfrom").Value(), CFT_VECTOR, offsetof(PlacedLedgeParams, pathfrom), 0, nullptr, 0},
    {Cinder::Crc32("pathto").Value(), CFT_VECTOR, offsetof(PlacedLedgeParams, pathto), 0, nullptr, 0},
};
#undef LEDGE_KEY_ROW
constexpr int kPlacedLedgeRowCount = int(sizeof kPlacedLedgeRows / sizeof kPlacedLedgeRows[0]);


// Owns the track that mpPath points to. The track is raw memory from operator new, so it is
// released with operator delete and no destructor runs on it.
class PlacedLedge : public LedgeComponent {
  public:
    PlacedLedge(int name, ComponentContainer* container, void* params)
        : LedgeComponent(name, container, params ? &static_cast<PlacedLedgeParams*>(params)->ledge : nullptr) {
        if (params) {
            mvFrom = static_cast<PlacedLedgeParams*>(params)->pathfrom;
            mvTo = static_cast<PlacedLedgeParams*>(params)->pathto;
        }
    }
    ~PlacedLedge() override {
        // The base destructor runs after this one, so it must not find a pointer to the freed
        // track.
        mpPath = nullptr;
        ::operator delete(mpTrack);
    }
    void Init() override {
        const float dx = mvTo.x - mvFrom.x, dy = mvTo.y - mvFrom.y, dz = mvTo.z - mvFrom.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // An edge of no length (or of numbers that are none) has no path: the ledge is never found.
        if (!(length > 0) || !std::isfinite(length)) {
            OSReport("ledge %08x: its edge has no length; it cannot be grabbed\n", unsigned(GetName()));
            return;
        }
        // out of the wall the edge runs along: the edge's direction turned a quarter about up
        const float flat = std::sqrt(dx * dx + dz * dz);
        // An edge along +X, such as (4, 0, 0), gives the normal +Z, and one along +Z gives -X, so
        // swapping pathfrom and pathto flips the side. A vertical edge has no horizontal
        // direction; it takes +Z, which also avoids dividing by zero.
        mvNormal = flat > 0 ? V_t{{-dz / flat, 0, dx / flat}} : V_t{{0, 0, 1}};
        // A second Init keeps the track that was built first instead of leaking it.
        if (!mpTrack) {
            // The header and its two keys share one allocation, with the keys directly behind the
            // header, where mpTrack + 1 points.
            mpTrack = static_cast<AnimTrack*>(::operator new(sizeof(AnimTrack) + 2 * sizeof(KeySplV)));
            *mpTrack = AnimTrack{KEY_SPLV, u8(sizeof(KeySplV) / 4), 0, 0, 2, 0};
            auto* keys = reinterpret_cast<KeySplV*>(mpTrack + 1);
            // With the control points at the thirds, a cubic runs along the edge at constant
            // speed, so time and distance stay equal. An edge of length 6 has them at 2 and 4.
            const V_t third{{dx / 3, dy / 3, dz / 3}};
            const V_t c0{{mvFrom.x + third.x, mvFrom.y + third.y, mvFrom.z + third.z}};
            const V_t c1{{mvTo.x - third.x, mvTo.y - third.y, mvTo.z - third.z}};
            // a straight spline: the control points a third of the way from each end
            keys[0] = KeySplV{0, mvFrom, mvFrom, c0, mvNormal};
            // The last key's time is the length, which makes GetStop the edge's length and lets
            // RangeCheck work in distance.
            keys[1] = KeySplV{length, mvTo, c1, mvTo, mvNormal};
        }
        SetPath(mpTrack);
        mpPerson = nullptr;
        InitPath(mParams.startOn, mpTrack);
    }
    void PersistenceReset() override {
        if (mParams.startOn)
            TurnOn();
        else
            TurnOff();
    }

  private:
    V_t mvFrom{}, mvTo{};
    AnimTrack* mpTrack = nullptr;
};

// The size registered is that of the extended block, since the constructor reads pathfrom and
// pathto beyond the plain ledge parameters.
LevelFactory<PlacedLedge> gLedgeCompFact(LedgeComponent::kTypeId, int(sizeof(PlacedLedgeParams)), kPlacedLedgeRows,
                                         kPlacedLedgeRowCount);

} // namespace

// Empty on purpose: a call to it makes the linker keep this object file, and with it the static
// factory above.
void LedgeComponentFactoryForceLink() {}
