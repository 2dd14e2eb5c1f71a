/*
 * Makes a path track something a person can find, hang on and be measured along. World-space
 * queries go through the inverse of the container's matrix into the track's frame, and positions
 * and tangents come back through the matrix, so Update keeps it fresh. The on bit kFlagRequested,
 * set from parameters, messages and saved state, gates the point test. A hanging person is linked
 * from both sides, mapPersons here and GetLedge there; AddLedgePerson and RemoveLedgePerson change
 * the two together, then message the container.
 */
#include "character/ledge_component.h"

#include <cstddef>

#include "anim/anim_ctrl2.h"
#include "anim/anim_track.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "objects/level_component.h"

namespace {
const Mtx_t kIdentity = [] {
    Mtx_t m;
    PSMTX44Identity(&m);
    return m;
}();

// The keys world data names the fields by; "grabradius" names the radius for archetypes.
#define LEDGE_ROW(key, field, type) {key, type, offsetof(LedgeParams, field), 0, nullptr, 0}
// Two keys fill the same mfGrabRadius, so eight rows serve seven fields; the count 8 is repeated
// in Create and LoadParams and must change with the table.
const ComponentStructDescEntry kLedgeRows[8] = {
    LEDGE_ROW(0x8DDAF3EEu, startOn, CFT_WORD),      // "isactive"
    LEDGE_ROW(0x750F694Au, onMessage, CFT_WORD),    // "createmessage"
    LEDGE_ROW(0xA3911CA7u, offMessage, CFT_WORD),   // "destroymessage"
    LEDGE_ROW(0x12D3BAD2u, mnGrabMsg, CFT_WORD),    // "grabmessage"
    LEDGE_ROW(0x816CAD11u, mnReleaseMsg, CFT_WORD), // "releasemessage"
    LEDGE_ROW(0xCA252094u, climbable, CFT_WORD),    // "isclimbable"
    LEDGE_ROW(0x7913BE01u, mfGrabRadius, CFT_FLOAT),
    LEDGE_ROW(Cinder::Crc32("grabradius").Value(), mfGrabRadius, CFT_FLOAT),
};
#undef LEDGE_ROW

class LedgeFactory : public ComponentFactory {
  public:
    LedgeFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(LedgeComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(LedgeComponent::kTypeId), int(sizeof(LedgeParams)), kLedgeRows, 8);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new LedgeComponent(name, container, static_cast<const LedgeParams*>(params));
    }
};
LedgeFactory gLedgeCompFact;
} // namespace

void LedgeComponentFactoryForceLink() {}

LedgeComponent::LedgeComponent(int name, ComponentContainer* container, const LedgeParams* params)
    : PathISectInterface(name, container, nullptr) {
    if (params) mParams = *params;
    if (mParams.startOn) mvFlags |= kFlagRequested;
}

LedgeComponent::~LedgeComponent() {
    for (PersonSim*& p : mapPersons) {
        // A person that has since moved to another ledge keeps that link.
        if (p && p->GetLedge() == this) p->SetLedge(nullptr);
        p = nullptr;
    }
}

void LedgeComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 8, kLedgeRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void LedgeComponent::Init() {
    if (mpContainer) {
        // The matrix is refreshed first because the normal below is turned by it. Without a
        // container, a track given through SetPath stays in place.
        mpContainer->UpdateCompMtx();
        mpPath = RomInstance_PathTrack(mpContainer->GetRomInstance());
    }
    for (PersonSim*& p : mapPersons)
        p = nullptr;
    InitPath(mParams.startOn, mpPath);
    mvNormal = V_t{};
    // Other track types leave the normal zero. It is sampled once, at time 0.01, and Update does
    // not renew it, so it keeps the direction the container had at Init.
    if (mpPath && mpPath->type == KEY_SPLV) {
        u16 k = 0;
        V_t n{};
        SplVTrack_InterpN(mpPath, &k, 0.01f, &n);
        Mtx_MulV3(GetWorldMtx(), &n, &mvNormal);
    }
}

void LedgeComponent::Update(float) {
    if (mpContainer) mpContainer->UpdateCompMtx();
}

void LedgeComponent::Message(int msg) {
    // Message parameters left unset are 0, so a zero message would otherwise match them and switch
    // the ledge.
    if (msg == 0) return;
    if (msg == mParams.onMessage)
        TurnOn();
    else if (msg == mParams.offMessage)
        TurnOff();
}

void LedgeComponent::TurnOff() {
    // Cleared before anyone is dropped, so TestPoint already refuses this ledge while they let go.
    mvFlags &= ~kFlagRequested;
    // Letting go removes a person from the list: the ones hanging now are taken first.
    PersonSim* hanging[kMaxPersons];
    for (int i = 0; i < kMaxPersons; ++i)
        hanging[i] = mapPersons[i];
    for (PersonSim* p : hanging)
        if (p && p->GetLedge() == this) p->ForceToIdle(nullptr, nullptr);
}

void* LedgeComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, IsOn() ? kFlagRequested : 0);
}

void* LedgeComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        TurnOn();
    else
        TurnOff();
    return cursor;
}

void LedgeComponent::PersistenceReset() {
    if (mParams.startOn)
        TurnOn();
    else
        TurnOff();
}

const Mtx_t* LedgeComponent::GetWorldMtx() const {
    return mpContainer ? mpContainer->GetCompMtx() : &kIdentity;
}

bool LedgeComponent::TestPoint(const V_t* p, float* a, float* distance, float* b, float* c) {
    if (!IsOn() || !mpPath) return false;
    Mtx_t inv;
    Mtx_Inverse(&inv, GetWorldMtx());
    Sphere s;
    Mtx_MulV(&inv, p, &s.centre);
    // The radius is used in the container's frame, like the centre; the box test below rejects
    // distant points before the path is searched.
    s.radius = mParams.mfGrabRadius;
    if (!AABB_x_Sphere(&mvBox, &s)) return false;
    return AnimTrack_HitSphere(mpPath, &s, a, distance, b, c) != 0;
}

void LedgeComponent::GetLocalPosVec(float t, V_t* out, unsigned short cursor) {
    // Without a path out is not written, which is why GetPosVec starts from a zeroed vector.
    if (!mpPath) return;
    u16 k = cursor;
    AnimTrack_Interp(mpPath, &k, &t, &out->x);
}

void LedgeComponent::GetPosVec(float t, V_t* out, unsigned short cursor) {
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

float LedgeComponent::GetLocalPosTime(const V_t* p) {
    if (!mpPath || mpPath->numKeys == 0) return 0;
    u16 k = 0;
    float time = GetStart(), distance = 0;
    AnimTrack_FindClosest(mpPath, p, &k, 0, &time, &distance);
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

int LedgeComponent::RangeCheck(float t) const {
    if (!mpPath || mpPath->numKeys == 0) return 0;
    // The end is tested first, so a track with a single key at 0 gives 1 for t = 0 and -1 for t =
    // -0.5.
    if (t >= GetStop()) return 1;
    if (t <= GetStart()) return -1;
    return 0;
}

bool LedgeComponent::HasRoomFor(const PersonSim* person) const {
    // A person already listed counts as having room, even when the slots are full.
    for (const PersonSim* p : mapPersons)
        if (!p || p == person) return true;
    return false;
}

void LedgeComponent::AddLedgePerson(PersonSim* person) {
    // Already hanging here: no second slot and no second grab message.
    if (person->GetLedge() == this) return;
    PersonSim** slot = nullptr;
    // A slot already holding this person wins over the first free one, so nobody is listed twice:
    // with null, A, null, adding A picks slot 0, then moves to slot 1 and stays there.
    for (PersonSim*& p : mapPersons)
        if (p == person || (!p && !slot)) slot = &p;
    if (!slot) return; // no room: refused by GrabLedge before
    // Both sides are linked before the message goes out, so whatever reacts to it finds the person
    // hanging.
    person->SetLedge(this);
    *slot = person;
    OSHost_Trace("ledge %08x: grabbed\n", unsigned(mpContainer ? mpContainer->GetName() : 0));
    if (mpContainer) mpContainer->SendMsg(mParams.mnGrabMsg, 0);
}

void LedgeComponent::RemoveLedgePerson(PersonSim* person) {
    person->SetLedge(nullptr);
    for (PersonSim*& p : mapPersons)
        if (p == person) p = nullptr;
    OSHost_Trace("ledge %08x: let go\n", unsigned(mpContainer ? mpContainer->GetName() : 0));
    if (mpContainer) mpContainer->SendMsg(mParams.mnReleaseMsg, 0);
}
