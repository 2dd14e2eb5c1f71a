// The seeker component: flight, homing, the heat listener's target choice, and its factory.
#include "character/seeker_component.h"

#include <algorithm>
#include <cmath>

#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "core/cutscene_query.h"
#include "host/os/os.h"
#include "objects/heat_component.h"
#include "objects/level_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

// Turns the list of faction keys into one bit mask as the parameters load; a missing list gives 0,
// which leaves no faction bits set.
u32 FactionMask(const ComponentListHeader* list) {
    return list ? u32(TriggerMgr::ParseCollisionFilterCrc32(reinterpret_cast<const int*>(list->keys),
                                                            int(list->count)))
                : 0u;
}

#define SEEKER_ROW(field, type) LEVEL_ROW(SeekerParams, field, type)
// maxYaw and Pitch load through CFT_COS, so the rest of the code handles them as cosines and calls
// acos to get the angle back. The row count 19 is repeated in LoadParams and in the factory; a new
// row must change all three.
const ComponentStructDescEntry kSeekerRows[19] = {
    SEEKER_ROW(startOn, CFT_WORD),
    SEEKER_ROW(turnOnMessage, CFT_WORD),
    SEEKER_ROW(turnOffMessage, CFT_WORD),
    SEEKER_ROW(doneMessage, CFT_WORD),
    SEEKER_ROW(gravity, CFT_FLOAT),
    SEEKER_ROW(movespeed, CFT_FLOAT),
    SEEKER_ROW(turnRate, CFT_FLOAT),
    SEEKER_ROW(lifeTime, CFT_FLOAT),
    SEEKER_ROW(distance, CFT_FLOAT),
    {Cinder::Crc32("targetFactions"), CFT_CONVERTED, offsetof(SeekerParams, targetFactions), 0, FactionMask,
     0},
    SEEKER_ROW(moving, CFT_WORD),
    SEEKER_ROW(homing, CFT_WORD),
    SEEKER_ROW(deflectable, CFT_WORD),
    SEEKER_ROW(maxYaw, CFT_COS),
    SEEKER_ROW(Pitch, CFT_COS),
    SEEKER_ROW(heatRadius, CFT_FLOAT),
    SEEKER_ROW(seekDelay, CFT_FLOAT),
    SEEKER_ROW(extraVector, CFT_VECTOR),
    SEEKER_ROW(extraValue, CFT_FLOAT),
};
#undef SEEKER_ROW

constexpr float kPi = 3.14159f;
constexpr float kDegToRad = 0.01745329f;
// A limit whose cosine reaches this value counts as no limit. An angle of 0 has cosine 1 and so
// leaves the seeker unlimited; the cut-off lies near 0.08 degrees.
constexpr float kNoLimit = 0.999999f;
constexpr int kHeatBit = 4; // "heat"
constexpr u32 kPersonWord = Cinder::Crc32("person");

V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}

// The user word must be tested before the cast, because other kinds of trigger carry other user
// data.
PersonSim* PersonOf(const TriggerComponent* t) {
    return t && t->mvUserWord == kPersonWord ? static_cast<PersonSim*>(t->GetUserdata()) : nullptr;
}

// A null trigger or one that isn't a person's counts as tangible.
bool Intangible(const TriggerComponent* t) {
    PersonSim* p = PersonOf(t);
    return p && p->TstFlag(PSF_INTANGIBLE);
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

SeekerComponent::SeekerComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    PSMTX44Identity(&mMtx);
    PSMTX44Identity(&mRotMtx);
    PSMTX44Identity(&mBaseMtx);
}

// The listener carries this object as its callback argument, so it has to go while the object is
// still whole.
SeekerComponent::~SeekerComponent() {
    DestroyListener();
    mpTarget = nullptr;
}

void SeekerComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 19, kSeekerRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void SeekerComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    CheckFinite(&mParams.gravity, 0, "SeekerComponent", "gravity", owner);
    CheckFinite(&mParams.movespeed, 0, "SeekerComponent", "movespeed", owner);
    CheckFinite(&mParams.turnRate, 0, "SeekerComponent", "turnRate", owner);
    CheckFinite(&mParams.lifeTime, 0, "SeekerComponent", "lifeTime", owner);
    CheckFinite(&mParams.distance, 0, "SeekerComponent", "distance", owner);
    // The two cosines are paired with 1, which reads as no limit, and seekDelay with -1, which
    // reads as never listening.
    CheckFinite(&mParams.maxYaw, 1, "SeekerComponent", "maxYaw", owner);
    CheckFinite(&mParams.Pitch, 1, "SeekerComponent", "Pitch", owner);
    CheckFinite(&mParams.heatRadius, 0, "SeekerComponent", "heatRadius", owner);
    CheckFinite(&mParams.seekDelay, -1, "SeekerComponent", "seekDelay", owner);
    mbOn = 0;
    if (!mpOwner) SetOwner(mpContainer, 0);
    // Goes before the target is cleared, because the exits it causes compare their trigger with
    // mpTarget.
    DestroyListener();
    mpTarget = nullptr;
    mfElapsed = 0;
    mnFlags = 0;
    mfTargetDistSq = 0;
    if (mpContainer) {
        mpContainer->UpdateCompMtx();
        // mBaseMtx is the fixed frame in which yaw and pitch are measured; mMtx is the pose that
        // moves on each frame.
        mMtx = mBaseMtx = *mpContainer->GetCompMtx();
    }
    mvPos = Row(mMtx, 3);
    mnTargetFactions = s32(mParams.targetFactions);
    mfPitch = mfYaw = 0;
}

void SeekerComponent::TurnOn() {
    mbOn = 1;
    mfElapsed = 0;
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    mvStartPos = Row(*mpContainer->GetLocalMtx(), 3);
    // The flight starts where the container stands now, facing its way.
    mMtx = mBaseMtx = *mpContainer->GetCompMtx();
    mvPos = Row(mMtx, 3);
    mfPitch = mfYaw = 0;
    mpContainer->EnableMovable();
}

void SeekerComponent::Stop() {
    Message(int(mParams.turnOffMessage));
    // STOPPED also ends the work of UpdateHeatListener, so a live listener keeps the place and
    // radius it last had.
    mnFlags |= STOPPED;
}

// Sends the done message once until Init clears the flags. Update calls this on every frame while
// weapons are disabled, and UpdatePosition on every frame past the limit. The flag is set before
// sending, so a call made from a handler returns at once.
void SeekerComponent::Done() {
    if (mnFlags & DONE_SENT) return;
    mnFlags |= DONE_SENT;
    if (mParams.doneMessage && mpContainer) mpContainer->SendMsg(int(mParams.doneMessage), 0);
}

void SeekerComponent::Message(int msg) {
    // An unset message parameter is 0, so a zero message must not match it.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage)
        TurnOn();
    else if (u32(msg) == mParams.turnOffMessage)
        TurnOff();
}

void* SeekerComponent::PersistenceLoad(void* cursor) {
    // Sets the flag directly, without TurnOn, so the clock, start place and base frame are not
    // touched.
    mbOn = s16(LoadWord(cursor) != 0);
    return cursor;
}

void* SeekerComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, mbOn ? 1u : 0u);
}

void SeekerComponent::PersistenceReset() {
    mbOn = 0;
    if (mParams.startOn) TurnOn();
}

// Owner type 1 means mpOwner is a PersonSim; otherwise it is cast to a container. Without an owner
// the seeker's own container serves, and without that its own pose.
const Mtx_t& SeekerComponent::OwnerMtx() const {
    if (mnOwnerType == 1 && mpOwner) return static_cast<PersonSim*>(mpOwner)->mMtx;
    const auto* c = static_cast<ComponentContainer*>(mpOwner ? mpOwner : mpContainer);
    return c ? *c->GetCompMtx() : mMtx;
}

void SeekerComponent::CreateListener() {
    mpListener = TriggerListener::Create(&mvPos, 0, HeatListenerCBEnter, HeatListenerCBExit, this, nullptr,
                                         nullptr, 0);
    if (!mpListener) return; // reported by the trigger manager; the seeker flies on blind
    mpListener->SetCollisionFilter(int(mParams.targetFactions | kHeatBit), 0);
    mpListener->CommitCollisionFilter();
    mpListener->UpdRadius(mParams.heatRadius);
    V_t at = mpContainer ? Row(*mpContainer->GetCompMtx(), 3) : mvPos;
    mpListener->UpdPos(&at);
    if (mpTarget) {
        const V_t* t = mpTarget->GetPos();
        const float dx = t->x - at.x, dy = t->y - at.y, dz = t->z - at.z;
        mfTargetDistSq = dx * dx + dy * dy + dz * dz;
    }
    // Added last, once filter, radius, place and target distance are set, because
    // HeatListenerCBEnter weighs each source against those values.
    mpListener->Add();
}

void SeekerComponent::DestroyListener() {
    TriggerListener* l = mpListener;
    if (!l) return;
    // Cleared before Destroy, so a callback that looks for the listener finds none and a nested
    // call returns at once.
    mpListener = nullptr;
    l->Destroy(); // its exits may release the target
}

// Runs one frame in a fixed order: clock, listener, steering, movement, then the container's
// matrices and the listener's place. Steering comes before movement so that the step follows the
// new forward row.
void SeekerComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbOn || !mpContainer) return;
    if (Cutscene_IsWeaponsDisabled()) {
        Done();
        return;
    }
    mfElapsed += dt;
    // A negative delay never listens, and 0 listens from the first update. Since the clock has
    // already passed the delay, a listener destroyed in flight is replaced on the next frame.
    if (mParams.seekDelay >= 0 && !mpListener && mfElapsed >= mParams.seekDelay) CreateListener();
    if (mbTargetLost && mpListener) {
        // Every source in range enters anew, and the choice is made again.
        mpListener->Remove();
        if (mpListener) mpListener->Add();
        // Cleared after Add, not before: the exits, or a better source replacing an earlier one,
        // go through ReleaseTarget and raise the flag again, which would repeat the whole search
        // next frame.
        mbTargetLost = 0;
    }
    UpdateDirection(dt);
    // UpdatePosition may send the done message, whose handlers can turn the seeker off or end its
    // container. The hold spans that call, and the test after it stops the matrices being written
    // then.
    ComponentContainer::Hold hold(mpContainer);
    UpdatePosition(dt);
    if (LevelSend::Gone(mpContainer) || !mbOn) return;
    // The container flies with the seeker: its local matrix follows, so it keeps its place next frame.
    mpContainer->SetCompMtx(&mMtx);
    if (ComponentContainer* parent = mpContainer->GetParent()) {
        Mtx_t inv, local;
        // The world pose times the parent's inverse gives the local matrix, so applying the parent
        // again yields the same world pose.
        Mtx_Inverse(&inv, parent->GetCompMtx());
        PSMTX44Concat(&mMtx, &inv, &local);
        mpContainer->SetLocalMtx(&local);
    } else
        mpContainer->SetLocalMtx(&mMtx);
    UpdateHeatListener();
}

void SeekerComponent::UpdateDirection(float dt) {
    // Steering turns the angles only while homing on a target; the angles always hold, so a reversed
    // seeker flies back with or without one.
    if (mParams.homing && mpTarget) {
        const V_t target = *mpTarget->GetPos();
        CalcRotationMtx(&target, dt);
    } else
        Mtx_Euler(&mRotMtx, mfPitch, mfYaw, 0);
    Mtx_t rotation;
    PSMTX44Concat(&mRotMtx, &mBaseMtx, &rotation);
    // Copies the three axis rows alone; row 3 holds the position and must survive the turn.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            mMtx.m[r][c] = rotation.m[r][c];
    if (mpTarget)
        OSHost_Trace("seeker: %08x at %.3f %.3f %.3f forward %.4f %.4f %.4f toward %.3f %.3f %.3f\n",
                     unsigned(mpContainer ? mpContainer->GetName() : 0), double(mvPos.x), double(mvPos.y),
                     double(mvPos.z), double(mMtx.m[2][0]), double(mMtx.m[2][1]), double(mMtx.m[2][2]),
                     double(mpTarget->GetPos()->x), double(mpTarget->GetPos()->y),
                     double(mpTarget->GetPos()->z));
    else if (mnFlags & REVERSED)
        OSHost_Trace("seeker: %08x at %.3f %.3f %.3f forward %.4f %.4f %.4f, turned back\n",
                     unsigned(mpContainer ? mpContainer->GetName() : 0), double(mvPos.x), double(mvPos.y),
                     double(mvPos.z), double(mMtx.m[2][0]), double(mMtx.m[2][1]), double(mMtx.m[2][2]));
}

// Turns yaw and pitch by at most one fixed step each towards the target, then rebuilds mRotMtx
// from them. At turnRate 90 and dt 1/30 the step is 3 degrees, about 0.0524 radians.
const Mtx_t* SeekerComponent::CalcRotationMtx(const V_t* target, float dt) {
    const V_t d{{target->x - mvPos.x, target->y - mvPos.y, target->z - mvPos.z}};
    const float step = dt * Clamp(mParams.turnRate, 0, 360) * kDegToRad;
    // An error within about one step is left alone; otherwise the angle would swing back and forth
    // across the target.
    const float dead = 1.001f * step;
    const bool yawLimit = mParams.maxYaw < kNoLimit, pitchLimit = mParams.Pitch < kNoLimit;
    if (mParams.homing) {
        V_t l;
        if (yawLimit) {
            // With a yaw limit the aim is an absolute angle in the base frame, compared with the
            // angles held so far, so the limit is measured from the launch direction.
            Mtx_VMul3(&mBaseMtx, &d, &l);
            V_Norm(&l);
            const float yaw = std::atan2(l.x, l.z) - mfYaw;
            if (yaw > dead)
                mfYaw += step;
            else if (yaw < -dead)
                mfYaw -= step;
            // Positive pitch points down, hence the minus: a target 30 degrees above the base
            // frame's forward asks for a pitch of -30 degrees.
            const float pitch = -std::atan2(l.y, std::sqrt(l.x * l.x + l.z * l.z)) - mfPitch;
            if (pitch > dead)
                mfPitch += step;
            else if (pitch < -dead)
                mfPitch -= step;
        } else {
            // Without a yaw limit the error is read in the current frame, where x and y of the
            // unit direction are sines of the offset, so no absolute angle needs wrapping.
            Mtx_VMul3(&mMtx, &d, &l);
            V_Norm(&l);
            if (l.x > dead)
                mfYaw += step;
            else if (l.x < -dead)
                mfYaw -= step;
            if (l.y > dead)
                mfPitch -= step;
            else if (l.y < -dead)
                mfPitch += step;
        }
        if (yawLimit) {
            // The clamp keeps acos within its domain. A stored cosine of 0.5 allows 60 degrees to
            // either side.
            const float lim = std::acos(Clamp(mParams.maxYaw, -1, 1));
            mfYaw = Clamp(mfYaw, -lim, lim);
        }
        if (pitchLimit) {
            const float lim = std::acos(Clamp(mParams.Pitch, -1, 1));
            mfPitch = Clamp(mfPitch, -lim, lim);
        }
    }
    Mtx_Euler(&mRotMtx, mfPitch, mfYaw, 0);
    mMtx.m[3][0] = mvPos.x, mMtx.m[3][1] = mvPos.y, mMtx.m[3][2] = mvPos.z;
    return &mRotMtx;
}

void SeekerComponent::UpdatePosition(float dt) {
    if (!mParams.moving) return;
    // The container still has last frame's pose here, as Update writes the new one after this
    // method returns.
    const V_t here = Row(*mpContainer->GetCompMtx(), 3);
    const float sx = mvStartPos.x - here.x, sy = mvStartPos.y - here.y, sz = mvStartPos.z - here.z;
    // A lifeTime of 0 and a distance of 0 or less each switch their own limit off.
    if ((mParams.lifeTime != 0 && mfElapsed > mParams.lifeTime) ||
        (mParams.distance > 0 && sx * sx + sy * sy + sz * sz > mParams.distance)) {
        if (mParams.deflectable && !(mnFlags & REVERSED)) {
            ReleaseTarget();
            // Negating the pitch and adding half a turn to the yaw gives the exact opposite
            // direction: yaw 30, pitch 10 becomes yaw 210, pitch -10. This frame still steps along
            // the old forward row; the turn shows at the next UpdateDirection.
            mfPitch = -mfPitch;
            mfYaw += kPi;
            // The limit may stay exceeded on later frames, so without this flag the seeker would
            // flip again and again.
            mnFlags |= REVERSED;
        } else if (mParams.lifeTime != 0 && !(mnFlags & REVERSED)) {
            Done();
            if (LevelSend::Gone(mpContainer)) return;
        }
    }
    V_t step = Row(mMtx, 2);
    const float s = dt * mParams.movespeed;
    step = V_t{{step.x * s, step.y * s, step.z * s}};
    if (mParams.gravity != 0) step.y += dt * (9.81f + mParams.gravity);
    mvPos = V_t{{mvPos.x + step.x, mvPos.y + step.y, mvPos.z + step.z}};
    mMtx.m[3][0] = mvPos.x, mMtx.m[3][1] = mvPos.y, mMtx.m[3][2] = mvPos.z;
    if (!mpTarget) return;
    V_t owner;
    if (mnOwnerType == 1 && mpOwner)
        owner = static_cast<PersonSim*>(mpOwner)->mvPos;
    else
        owner = Row(OwnerMtx(), 3);
    const V_t* t = mpTarget->GetPos();
    const float tx = t->x - owner.x, ty = t->y - owner.y, tz = t->z - owner.z;
    const float ox = mvPos.x - owner.x, oy = mvPos.y - owner.y, oz = mvPos.z - owner.z;
    // The seeker gives up a target it has flown past, meaning it is now farther from the owner
    // than the target is. With the target 10 away and the seeker 10.5, 100 < 110.25 drops it.
    // Squares are enough for the comparison.
    if (tx * tx + ty * ty + tz * tz < ox * ox + oy * oy + oz * oz || Intangible(mpTarget))
        DestroyListener(); // a new one hears the sources afresh next frame
}

void SeekerComponent::UpdateHeatListener() {
    if ((mnFlags & STOPPED) || !mpListener) return;
    const V_t at = Row(*mpContainer->GetCompMtx(), 3);
    mpListener->UpdRadius(mParams.heatRadius);
    mpListener->UpdPos(&at);
    if (mpTarget) {
        const V_t* t = mpTarget->GetPos();
        const float dx = t->x - at.x, dy = t->y - at.y, dz = t->z - at.z;
        // Seeker and target both move, so the distance is refreshed for the next source that
        // enters to be compared with.
        mfTargetDistSq = dx * dx + dy * dy + dz * dz;
    }
}

// Decides whether a source entering the radius becomes the target. The lower squared distance
// divided by heat wins: a target 10 away with heat 1 scores 100, and a newcomer 15 away with heat
// 3 scores 75 and replaces it.
void SeekerComponent::HeatListenerCBEnter(TriggerComponent* trigger, void* seeker) {
    auto* s = static_cast<SeekerComponent*>(seeker);
    if (!s || !trigger || Intangible(trigger) || s->mbLocked) return;
    const Mtx_t& om = s->OwnerMtx();
    // The facing test uses the owner's forward, not the seeker's, and drops heights, so only the
    // horizontal angle counts.
    V_t ref{{om.m[2][0], 0, om.m[2][2]}};
    const V_t* at = trigger->GetPos();
    V_t d{{at->x - s->mvPos.x, at->y - s->mvPos.y, at->z - s->mvPos.z}};
    const float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
    d.y = 0;
    const float lr = std::sqrt(ref.x * ref.x + ref.z * ref.z), ld = std::sqrt(d.x * d.x + d.z * d.z);
    // A source straight above or below, or an owner facing straight up, has no horizontal angle.
    const float cosine = lr > 0 && ld > 0 ? (ref.x * d.x + ref.z * d.z) / (lr * ld) : 1.0f;
    if (cosine < kMinFacing) return;
    ComponentContainer* c = trigger->GetContainer();
    auto* heat =
        c ? static_cast<HeatComponent*>(c->GetComponentByType(int(HeatComponent::kTypeId))) : nullptr;
    const float h = std::max(heat ? heat->GetHeat() : 0.0f, kMinHeat);
    bool take = true;
    if (s->mpTarget) {
        ComponentContainer* tc = s->mpTarget->GetContainer();
        auto* th =
            tc ? static_cast<HeatComponent*>(tc->GetComponentByType(int(HeatComponent::kTypeId))) : nullptr;
        const float current = std::max(th ? th->GetHeat() : 0.0f, kMinHeat);
        // Only a strictly better score keeps the current target; a tie goes to the newcomer.
        if (s->mfTargetDistSq / current < dist2 / h) take = false;
    }
    // The override skips the heat comparison alone; it must still be tangible and pass the facing
    // test above.
    if (trigger == s->GetHeatOverrideTarget()) take = true;
    if (!take) return;
    s->mfTargetDistSq = dist2;
    s->AcquireTarget(trigger);
    // Set after AcquireTarget, because releasing the previous target clears the lock. While
    // locked, other sources are ignored on entering.
    if (trigger == s->GetHeatOverrideTarget()) s->mbLocked = 1;
}

void SeekerComponent::HeatListenerCBExit(TriggerComponent* trigger, void* seeker) {
    auto* s = static_cast<SeekerComponent*>(seeker);
    if (s && trigger && trigger == s->mpTarget) s->ReleaseTarget();
}

void SeekerComponent::SetHeatOverrideTarget(TriggerComponent* t) {
    mHeatOverride.Set(t);
}

TriggerComponent* SeekerComponent::GetHeatOverrideTarget() const {
    return static_cast<TriggerComponent*>(mHeatOverride.Get());
}

void SeekerComponent::AcquireTarget(TriggerComponent* t) {
    // Replacing a target also raises mbTargetLost through ReleaseTarget, so a change made outside
    // the search in Update leads to a new search on the next frame.
    if (mpTarget) ReleaseTarget();
    mpTarget = t;
}

void SeekerComponent::ReleaseTarget() {
    if (!mpTarget) return;
    mbLocked = 0;
    mpTarget = nullptr;
    mbTargetLost = 1;
}

// Each call turns the seeker round again and keeps its target. REVERSED also stops UpdatePosition
// from making its own turn or sending the done message at the limit.
void SeekerComponent::ReverseDirection() {
    if (!mParams.deflectable) return;
    mfPitch = -mfPitch;
    mfYaw += kPi;
    mnFlags |= REVERSED;
    OSHost_Trace("seeker: %08x turned back at %.3f %.3f %.3f\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0), double(mvPos.x), double(mvPos.y),
                 double(mvPos.z));
}

void SeekerComponent::AddFactionToTargetFactions(int bits) {
    // Without a listener nothing is changed or remembered, so the call has effect only once the
    // seeker is listening.
    if (!mpListener) return;
    mnTargetFactions |= bits;
    mpListener->AddCollisionFilter(bits, 0);
    mpListener->CommitCollisionFilter();
}

void SeekerComponent::RemoveFactionFromTargetFactions(int bits) {
    if (!mpListener) return;
    mnTargetFactions &= ~bits;
    mpListener->RemCollisionFilter(bits, 0);
    if (mpListener) mpListener->CommitCollisionFilter();
}

namespace {
LevelFactory<SeekerComponent> gSeekerCompFact(SeekerComponent::kTypeId, sizeof(SeekerParams), kSeekerRows, 19,
                                              15);
} // namespace

// Empty on purpose: calling it from elsewhere makes the linker keep this object file, and with it
// the static factory above.
void SeekerComponentFactoryForceLink() {}
