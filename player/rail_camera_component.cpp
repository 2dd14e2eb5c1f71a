/*
 * Keeps a time along a keyframed position track that follows the point nearest to a queried world
 * position. A query converts that position into the container's space, searches the track and
 * stores the result as the target time. Update then steps the current time toward the target, and
 * GetClosestPosition evaluates the track at the current time, not at the target. A negative time
 * means none is remembered yet, so the first search after TurnOn or ResetTimes starts directly at
 * its own result.
 */
#include "player/rail_camera_component.h"

#include <cmath>
#include <cstddef>

#include "anim/anim_track.h"
#include "core/matrix.h"
#include "core/rom_instance.h"

namespace {
#define RROW(key, field, type) {key, type, offsetof(RailCameraParams, field), 0, nullptr, 0}
const ComponentStructDescEntry kRailRows[7] = {
    RROW(Cinder::Crc32("IsActive"), isActive, CFT_WORD),
    RROW(Cinder::Crc32("startmessage"), startMessage, CFT_WORD),
    RROW(Cinder::Crc32("stopmessage"), stopMessage, CFT_WORD),
    RROW(0x20349034u, unread0, CFT_FLOAT),
    RROW(0x8619D141u, unread1, CFT_FLOAT),
    RROW(Cinder::Crc32("movespeed"), moveSpeed, CFT_FLOAT),
    RROW(Cinder::Crc32("raillength"), railLength, CFT_FLOAT),
};
#undef RROW
LevelFactory<RailCameraComponent> gRailCameraCompFact(RailCameraComponent::kTypeId, sizeof(RailCameraParams),
                                                      kRailRows, 7);

bool IsPositionTrack(const AnimTrack* t) {
    return t && t->numKeys > 0 &&
           (t->type == KEY_LINV || t->type == KEY_BEZV || t->type == KEY_SPLV || t->type == KEY_STPV);
}

} // namespace

RailCameraComponent::RailCameraComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kRailRows, 7) {}

void RailCameraComponent::Init() {
    mnCursor = 0;
    mfCurrentTime = mfTargetTime = -1;
    mpTrack = nullptr;
    const RomInstance* inst = mpContainer ? mpContainer->GetRomInstance() : nullptr;
    if (!inst) return;
    // The first usable position track wins; later ones are ignored.
    for (const Ptr32<void>& a : inst->anim) {
        const auto* t = static_cast<const AnimTrack*>(a.get());
        if (IsPositionTrack(t)) {
            mpTrack = t;
            break;
        }
    }
}

void RailCameraComponent::TurnOn() {
    mnCursor = 0;
    mfCurrentTime = mfTargetTime = -1;
    mbOn = 1;
}

// Message 0 never matches, so an event left at 0 in the parameters stays unused. If both events
// share one id, both lines run and the rail ends up off.
void RailCameraComponent::Message(int msg) {
    if (u32(msg) == mParams.startMessage && msg) TurnOn();
    if (u32(msg) == mParams.stopMessage && msg) TurnOff();
}

void RailCameraComponent::Update(float dt) {
    WorldMtx();
    if (mfCurrentTime < 0 || mfTargetTime < 0) return;
    const float step = mParams.moveSpeed * dt;
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(step > 0)) return;
    // The clamp stops exactly on the target: from 1.0 toward 1.2 with a step of 0.3, the result is
    // 1.2, not 1.3.
    if (mfCurrentTime < mfTargetTime)
        mfCurrentTime = std::fmin(mfCurrentTime + step, mfTargetTime);
    else if (mfCurrentTime > mfTargetTime)
        mfCurrentTime = std::fmax(mfCurrentTime - step, mfTargetTime);
}

float RailCameraComponent::GetSpan() const {
    return mpTrack ? AnimTrack_Duration(mpTrack) : 0.0f;
}

bool RailCameraComponent::FindClosestPoint(const V_t* worldPos, float* time, float* distance) {
    if (!mpTrack || !mpContainer) return false;
    Mtx_t inv;
    Mtx_Inverse(&inv, mpContainer->GetCompMtx());
    V_t local;
    Mtx_MulV(&inv, worldPos, &local);
    return AnimTrack_FindClosest(mpTrack, &local, nullptr, 0, time, distance) != 0;
}

bool RailCameraComponent::CalcPosition(float* time, u16* cursor, V_t* out) {
    if (!mpTrack || !mpContainer) return false;
    V_t local{};
    // The lookup gets a copy, so the caller's time is left unchanged.
    float t = *time;
    AnimTrack_Interp(mpTrack, cursor, &t, &local.x);
    Mtx_MulV(mpContainer->GetCompMtx(), &local, out);
    return true;
}

bool RailCameraComponent::GetClosestPosition(V_t* out, const V_t* worldPos) {
    float t, d;
    if (!FindClosestPoint(worldPos, &t, &d)) return false;
    mfTargetTime = t;
    if (mfCurrentTime < 0) mfCurrentTime = t;
    float now = mfCurrentTime;
    return CalcPosition(&now, &mnCursor, out);
}

float RailCameraComponent::GetClosestTime(const V_t* worldPos) {
    float t, d;
    if (!FindClosestPoint(worldPos, &t, &d)) return -1;
    mfTargetTime = t;
    if (mfCurrentTime < 0) mfCurrentTime = t;
    const float span = GetSpan();
    // A current time of 2 on a span of 8 gives 0.25; a span of zero gives 0 instead of a division
    // by zero.
    return span > 0 ? mfCurrentTime / span : 0.0f;
}

bool RailCameraComponent::GetPositionAtTime(V_t* out, float t) {
    if (!mpTrack) return false;
    if (mfCurrentTime < 0) mfCurrentTime = mfTargetTime = t;
    float at = t * GetSpan();
    return CalcPosition(&at, &mnCursor, out);
}

void* RailCameraComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, mbOn ? 1 : 0);
}

// Only the on state is stored. Loading it as on goes through TurnOn, which forgets the remembered
// times.
void* RailCameraComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        TurnOn();
    else
        TurnOff();
    return cursor;
}

void RailCameraComponent::PersistenceReset() {
    if (mParams.isActive)
        TurnOn();
    else
        TurnOff();
}
