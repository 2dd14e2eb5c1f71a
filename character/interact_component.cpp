/*
 * Tracks a person's use of an object frame by frame: the first Activate with the right mode starts
 * the use, further calls keep it alive, and the first Update that finds no activation since the
 * one before ends it through Deactivate. Messages, the saved word and the reset switch the point
 * on or off through SetOn, which also drops a running use. The animation spot is kept in the
 * container's frame and turned into world space on request. Scripts reach the last user through
 * one class table, built on demand and shared by all instances.
 */
#include "character/interact_component.h"

#include <cmath>
#include <cstddef>

#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "core/matrix.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "physics/trigger_component.h"
#include "sound/sound_mgr.h"

namespace {
#define IROW(field, type) LEVEL_ROW(InteractParams, field, type)
// The eight flag rows each set a bit of the same flags word. The count 26 is repeated in the
// factory and in the constructor, so a new row changes all three places.
const ComponentStructDescEntry kInteractRows[26] = {
    IROW(inanim, CFT_WORD),
    IROW(anim, CFT_WORD),
    IROW(outanim, CFT_WORD),
    IROW(loopCount, CFT_WORD),
    {Cinder::Crc32("placement"), CFT_TRANSFORM, offsetof(InteractParams, placement), 0, nullptr, 0},
    IROW(turnOnMessage, CFT_WORD),
    IROW(turnOffMessage, CFT_WORD),
    IROW(activateMessage, CFT_WORD),
    IROW(deactivateMessage, CFT_WORD),
    IROW(noteMessage, CFT_WORD),
    IROW(inDoneMessage, CFT_WORD),
    IROW(loopDoneMessage, CFT_WORD),
    IROW(outDoneMessage, CFT_WORD),
    IROW(Sound, CFT_WORD),
    IROW(activatetext, CFT_WORD),
    IROW(promptkey, CFT_WORD),
    IROW(mode, CFT_WORD),
    IROW(condition, CFT_WORD),
    LEVEL_FLAG_ROW(InteractParams, "loopforever", flags, InteractComponent::kFlagLoopForever),
    LEVEL_FLAG_ROW(InteractParams, "noreader", flags, 0x4),
    LEVEL_FLAG_ROW(InteractParams, "infront", flags, InteractComponent::kFlagInFront),
    LEVEL_FLAG_ROW(InteractParams, "startOn", flags, InteractComponent::kFlagStartOn),
    LEVEL_FLAG_ROW(InteractParams, "touch", flags, InteractComponent::kActivateOnContact),
    LEVEL_FLAG_ROW(InteractParams, "movenames", flags, InteractComponent::kFlagMoveNames),
    LEVEL_FLAG_ROW(InteractParams, "nowalk", flags, InteractComponent::kFlagNoWalk),
    LEVEL_FLAG_ROW(InteractParams, "noreader2", flags, 0x100),
};
#undef IROW

LevelFactory<InteractComponent> gInteractCompFact(InteractComponent::kTypeId, sizeof(InteractParams),
                                                  kInteractRows, 26);
KeptClassTable gpInteractClass;

// The placement's rotation, the identity when none was given.
Q_t PlacementQ(const float* p) {
    // Floats 3 to 6 hold x, y, z and w, after the three of the position. An all-zero quaternion is
    // no rotation at all, so w becomes 1.
    Q_t q{p[3], p[4], p[5], p[6]};
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) q.w = 1;
    return q;
}
} // namespace

// Empty on purpose: a reference to it makes the linker keep this object file, and with it the
// factory object above that nothing else names.
void InteractComponentFactoryForceLink() {}

InteractComponent::InteractComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kInteractRows, 26) {}

// Persons hold a bare pointer to the point they use, so every slot of every pool is searched; a
// pointer left behind would dangle.
InteractComponent::~InteractComponent() {
    PersonSimMgr* persons = PersonSimMgr::GetInstance();
    if (!persons) return;
    for (int pool = 0; pool < PersonSimMgr::kNumPools; ++pool)
        for (int i = 0; i < persons->GetPoolSize(pool); ++i) {
            PersonSim* p = persons->GetPoolPerson(pool, i);
            if (p && p->mpInteract == this) p->mpInteract = nullptr; // its state finds none and ends
        }
}

bool InteractComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

VM::VMObject* InteractComponent::GetKestrelClass() {
    // Before the script machine exists this gives null without remembering a failure, so a later
    // call can still build the table.
    if (gpInteractClass || !VM::IsCreated()) return gpInteractClass;
    gpInteractClass = VM::NewTable(nullptr);
    if (!gpInteractClass) return nullptr;
    // The lock is paired with the unlock in DestroyKestrelClass, which also clears the pointer so
    // that the table can be built anew.
    VM::LockObject(gpInteractClass);
    DScriptMgr::AddClassFunction(gpInteractClass, "lastinteracter", "interact_lastinteracter", 1, DLastInteracter,
                                 nullptr);
    return gpInteractClass;
}

void InteractComponent::DestroyKestrelClass() {
    if (!gpInteractClass) return;
    VM::UnlockObject(gpInteractClass);
    gpInteractClass = nullptr;
}

void InteractComponent::DLastInteracter(int, int result) {
    // Only an interaction point answers: another object's table reads as nil.
    KestrelObject* o = KestrelObject::GetThis(int(kScriptTypeId));
    auto* ic = o && o->IsKestrelType(int(kScriptTypeId)) ? static_cast<InteractComponent*>(o) : nullptr;
    // Nil is the answer in three cases: no interaction point, no last person (none yet, or one
    // that has ended), and a person without a script table.
    PersonSim* p = ic ? ic->GetLastInteracter() : nullptr;
    VM::VMObject* table = p ? p->GetKestrelTable() : nullptr;
    if (table)
        VM::ReturnTable(result, table);
    else
        VM::ReturnNil(result);
}

void InteractComponent::Init() {
    if (!mParams.mode) VM::Error("***InteractComponent::Init - No interact mode defined!***\n");
    if (mpContainer)
        if (auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))) {
            t->AddCollisionFilter(int(kTriggerBit));
            t->CommitCollisionFilter();
        }
    if (!mParams.activatetext) mParams.activatetext = kDefaultText;
    if (!mParams.promptkey) mParams.promptkey = kDefaultPromptKey;
    // The flag wins over a given count: with it a loopCount of 3 becomes -1, without it 3 stays 3
    // and 0 becomes 1.
    if (mParams.flags & kFlagLoopForever)
        mParams.loopCount = -1;
    else if (mParams.loopCount == 0)
        mParams.loopCount = 1;
    mLastInteracter.Set(nullptr);
}

void InteractComponent::SetOn(bool on) {
    if (on) {
        mbOn = 1;
    } else if (mbOn) {
        // The fields are cleared directly and not through Deactivate, so a use dropped this way
        // sends no deactivate message.
        mbOn = mbActive = mbActivatedThisFrame = 0;
    }
}

void InteractComponent::Message(int msg) {
    // Zero means no message. Without this test it would match a turnOnMessage that was left at 0
    // and switch the point on.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage)
        SetOn(true);
    else if (u32(msg) == mParams.turnOffMessage)
        SetOn(false);
}

void* InteractComponent::PersistenceLoad(void* cursor) {
    SetOn(LoadWord(cursor) != 0);
    return cursor;
}

// Only the mode is tested here, not IsOn or IsValid. Three calls in three frames send one activate
// message, since the later ones just renew the mark that Update looks for.
int InteractComponent::Activate(int mode, PersonSim* person) {
    if (u32(mode) != mParams.mode) return 0;
    mLastInteracter.Set(person);
    mbActivatedThisFrame = 1;
    if (mbActive) return 1;
    // Set before anything is sent, so a handler that calls back into Activate finds the use
    // already running and does not start it twice.
    mbActive = 1;
    if (mParams.activateMessage) {
        // The sound hangs on the message: a point with a Sound but no activateMessage starts
        // silently.
        if (mParams.Sound)
            if (Cinder::Sound::SoundMgr* s = Cinder::Sound::SoundMgr_Get())
                s->Play(Cinder::Crc32::FromKey(mParams.Sound));
        Send(mParams.activateMessage, 0);
    }
    return 1;
}

void InteractComponent::Deactivate() {
    if (!mbActive) return;
    // Cleared before the send, so a handler that calls Deactivate again sends nothing more.
    mbActive = 0;
    Send(mParams.deactivateMessage, 0);
}

void InteractComponent::Update(float dt) {
    Component::Update(dt);
    // Worked out before the mark is cleared, or each use would end in its first Update. Activate
    // then Update keeps the use; a second Update with no Activate between them ends it.
    const bool ended = mbActive && !mbActivatedThisFrame;
    mbActivatedThisFrame = 0;
    if (ended) Deactivate(); // last: the message may delete this component
}

void InteractComponent::SendNoteMessage() {
    Send(mParams.noteMessage, 0);
}
void InteractComponent::SendInAnimationDoneMessage() {
    Send(mParams.inDoneMessage, 0);
}
void InteractComponent::SendLoopAnimationDoneMessage() {
    Send(mParams.loopDoneMessage, 0);
}
void InteractComponent::SendOutAnimationDoneMessage() {
    Send(mParams.outDoneMessage, 0);
}

void InteractComponent::GetAnimPos(V_t* pos, V_t* dir) {
    const V_t at{{mParams.placement[0], mParams.placement[1], mParams.placement[2]}};
    const Q_t q = PlacementQ(mParams.placement);
    Mtx_t r;
    Mtx_Q(&r, &q);
    // Row 2 of the rotation is its Z axis, the facing; the identity gives (0, 0, 1).
    const V_t z{{r.m[2][0], r.m[2][1], r.m[2][2]}};
    // Without a container the placement already counts as world space.
    if (!mpContainer) {
        *pos = at;
        *dir = z;
        return;
    }
    mpContainer->UpdateCompMtx();
    Mtx_MulV(mpContainer->GetCompMtx(), &at, pos);
    // A direction must not pick up the container's translation, hence a different multiply from
    // the position's.
    Mtx_MulV3(mpContainer->GetCompMtx(), &z, dir);
}

bool InteractComponent::IsValid(const V_t* pos) {
    if (!(mParams.flags & kFlagInFront) || !mpContainer) return true;
    V_t at, dir;
    GetAnimPos(&at, &dir);
    // Read after GetAnimPos, which has just brought the matrix up to date. The dividing plane goes
    // through the container's origin, not the animation position: with the container at the origin
    // facing +z, z = 2 is valid, z = -1 is not, and z = 0 still is.
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t d{{pos->x - m->m[3][0], pos->y - m->m[3][1], pos->z - m->m[3][2]}};
    return dir.x * d.x + dir.y * d.y + dir.z * d.z >= 0;
}

void InteractComponent::SetPlacement(const V_t& pos, const V_t& dir) {
    // The rotation about y whose Z axis is the facing.
    Q_t q{0, 0, 0, 1};
    // The height of dir plays no part. Facing +z gives pi/2 and a half angle of 0, the identity;
    // facing +x gives 0 and a half angle of pi/4 either way, a quarter turn.
    const float h = std::atan2(dir.z, dir.x);
    // Which sign turns Z towards dir depends on how Mtx_Q lays out its matrix, so both are tried
    // and the result is measured.
    for (float sign : {1.0f, -1.0f}) {
        const float a = sign * (h - 1.5707964f) * 0.5f;
        q = Q_t{0, std::sin(a), 0, std::cos(a)};
        Mtx_t r;
        Mtx_Q(&r, &q);
        // Scaling by the horizontal length lets dir have any length; 0.99 accepts a facing within
        // about 8 degrees. A straight up or down dir fails both tests and keeps the second try.
        if (r.m[2][0] * dir.x + r.m[2][2] * dir.z > 0.99f * std::sqrt(dir.x * dir.x + dir.z * dir.z)) break;
    }
    mParams.placement[0] = pos.x, mParams.placement[1] = pos.y, mParams.placement[2] = pos.z;
    mParams.placement[3] = q.x, mParams.placement[4] = q.y, mParams.placement[5] = q.z, mParams.placement[6] = q.w;
}
