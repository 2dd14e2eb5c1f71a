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

LedgeComponent::~LedgeComponent() {
    if (mpPerson && mpPerson->GetLedge() == this) mpPerson->SetLedge(nullptr);
}

void LedgeComponent::Message(int msg) {
    if (msg == 0) return;
    if (msg == mParams.onMessage)
        TurnOn();
    else if (msg == mParams.offMessage)
        TurnOff();
}

void LedgeComponent::TurnOff() {
    mvFlags &= ~kFlagRequested;
    if (mpPerson) mpPerson->ForceToIdle(nullptr, nullptr);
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
    s.radius = mParams.mfGrabRadius;
    if (!AABB_x_Sphere(&mvBox, &s)) return false;
    return AnimTrack_HitSphere(mpPath, &s, a, distance, b, c) != 0;
}

void LedgeComponent::GetLocalPosVec(float t, V_t* out, unsigned short cursor) {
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

int LedgeComponent::RangeCheck(float t) const {
    if (!mpPath || mpPath->numKeys == 0) return 0;
    if (t >= GetStop()) return 1;
    if (t <= GetStart()) return -1;
    return 0;
}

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
