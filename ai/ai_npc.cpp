/*
 * Carries an NPC slot from taking on a person to giving it back. PersonUse ties a PersonSim to the
 * NPC, CreateClass and CreateKestrel add goals, perception and script callbacks, Update runs it,
 * and Remove undoes all this and resets the slot. Update goes from ground and fading through
 * death, perception and goals to turning. Calls made on the way may remove the NPC, which shows as
 * a null mVars.personSim, so Update reads that pointer again after them. Periodic work is timed by
 * stamps against mnClockMs.
 */
#include "ai/ai_npc.h"

#include <cmath>

#include "ai/ai_create_component.h"
#include "ai/ai_desc.h"
#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "game/mission.h"
#include "physics/trigger_mgr.h"
#include "sound/ai_vo_manager.h"

namespace {

constexpr float kPi = 3.14159265f;

// Every user-data value of the sub-table is a locked perception entry.
void DestroyTableEntriesCB(int, VM::VarType* value, void*) {
    if (!value || value->type != VM::TYPE_USERDATA) return;
    // a value a script made up is no entry: only entries of the pool in use are unlocked
    if (AiWorldDbEntry* e = AiWorldDbEntry::FromPointer(Ptr32_Unpack<void>(value->value))) e->UnLock();
}

// Turns from one angle towards another the shorter way round, by step at most; step must not be
// negative. From 3.0 to -3.0 the difference -6 becomes about 0.283, so a step of 0.1 gives 3.1.
float Interp(float from, float to, float step) {
    float d = to - from;
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    if (d > step) d = step;
    if (d < -step) d = -step;
    return from + d;
}

void QueueWithTable(VM::VMObject* fn, VM::VMObject* table) {
    if (!fn) return;
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(VM::GetStack(safe), table);
    DScriptMgr::DelayedCall(fn, 1, safe);
}

} // namespace

AiNpc* AiNpc::spAiNpc = nullptr;

AiNpc::AiNpc(char slotIndex) : AiSpatialReader(SPATIALREADER_NPC) {
    mVars.Init();
    mVars.slotIndex = slotIndex;
    mWorldDb.Init(&mVars);
    // Slots start their clocks 33 ms apart, slot 3 at 99, so periodic checks of NPCs started
    // together do not all come due at once.
    mnClockMs = u32(slotIndex) * 33;
}

AiNpc::~AiNpc() {
    mWorldDb.Clear();
}

void AiNpc::InitKestrelFields(VM::VMObject* table) {
    AiSpatialReader::InitKestrelFields(table);
    if (!table) return;
    // Remove walks this sub-table to unlock the perception entries stored in it.
    if (VM::VMObject* sub = VM::NewTable(nullptr)) {
        VM::VarType v{};
        VM::SetTable(&v, sub);
        VM::SetTableVar(table, kEntryTableKey, &v);
    }
}

bool AiNpc::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

const V_t* AiNpc::GetPosition() const {
    return mVars.personSim ? &mVars.personSim->mvPos : nullptr;
}

const V_t* AiNpc::GetVelocity() const {
    return mVars.personSim ? &mVars.personSim->mvVelocity : nullptr;
}

float AiNpc::GetRadius() const {
    return mVars.personSim ? mVars.personSim->GetBallRadius() : 0.0f;
}

void AiNpc::SetCallback(VM::VMObject** slot, VM::VMObject* fn) {
    // Setting the same function again must not add a second lock, as the slot gives back only one.
    if (*slot == fn) return;
    if (*slot) VM::UnlockObject(*slot);
    *slot = fn;
    if (fn) VM::LockObject(fn);
}

// The first test keeps the unsigned difference from wrapping when the stamp is ahead of the clock.
// The stamp moves to the present only on success: with a clock advancing by 33 ms from 0, a period
// of 167 first fires at 198.
bool AiNpc::Elapsed(u32* stamp, u32 ms) {
    if (mnClockMs <= *stamp || mnClockMs - *stamp < ms) return false;
    *stamp = mnClockMs;
    return true;
}

void AiNpc::PersonUse(PersonSim* p, int startHidden) {
    mVars.personSim = p;
    if (!p) return;
    // Remove gives this lock back.
    p->Lock();
    p->mfMaxHealth = 1.0f;
    p->SetShadowType(1);
    p->SetName(int(mVars.nameKey));
    p->mpfnMoveConstraint = PersonSimConstraintCB;
    p->mpOwner = this;
    p->mpAiReader = this;
    p->mpfnAiReaderSector = PersonSimSectorCB;
    p->ClrFlag(PSF_FORCE_RAYCAST);
    p->SetFlag(PSF_NO_RAYCAST);
    mWorldDb.InitVisionMtx();
    // While nothing owns the facing, the wanted yaw is the person's own angle, so no turn is
    // pending.
    if (mVars.faceOwner == 0) {
        mVars.turnRate = kPi;
        mVars.faceYaw = p->mfAngle;
    }
    p->SetAlpha(startHidden ? 0.0f : 1.0f);
    mnAiFlags |= kReevaluate;
}

void AiNpc::CreateClass(const AiClassDesc* desc) {
    mVars.SetClass(desc);
    desc = mVars.classDesc;
    if (PersonSim* p = mVars.personSim) {
        if (desc && desc->useTurnAnimations)
            p->SetFlag(PSF_TURNING_ANIMS);
        else
            p->ClrFlag(PSF_TURNING_ANIMS);
        p->mpfnAttacked = BeingAttacked;
    }
    // Without a description both keys are 0: the goal manager then has no script to call, and no
    // listener is created below.
    mGoalMgr.Init(this, desc ? int(desc->function) : 0, desc ? int(desc->init) : 0);
    if (!desc) return;
    mWorldDb.CreateListener(&mVars.homePos, desc->range, desc->friendsFaction | desc->friendsObjects,
                            desc->enemiesFaction | desc->enemiesObjects, desc->neutralFaction | desc->neutralObjects);
}

void AiNpc::CreateKestrel(VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb) {
    // Comes first because the create callback is handed the NPC's table. Null death or delete
    // callbacks leave those already set in place.
    KestrelActivate();
    if (deleteCb) SetCallback(&mVars.deleteCallback, deleteCb);
    if (deathCb) SetCallback(&mVars.deathCallback, deathCb);
    if (createCb) QueueWithTable(createCb, GetKestrelTable());
}

void AiNpc::ConnectToAreaMap(const V_t* pos) {
    mnAiFlags &= ~kByPosition;
    mVars.sectorId = u32(MapArea_SectorFind(pos, 1));
    if (mVars.sectorId == u32(-1)) {
        // The plane holds the points where normal times position equals w, so this is level ground
        // at the home height; homePos must be set beforehand.
        mVars.groundPlane = Plane_t{0, 1, 0, mVars.homePos.y};
    } else {
        MapArea_GetGndPlane(&mVars.groundPlane, mVars.sectorId);
    }
}

void AiNpc::ConnectToPosition(const V_t*) {
    mVars.sectorId = u32(-1);
    mnAiFlags |= kByPosition;
    mVars.groundPlane = Plane_t{0, 1, 0, mVars.homePos.y};
}

// One creator holds an NPC: a second one that adopts it takes it over from the first.
void AiNpc::UseAiCreateComponent(AiCreateComponent* c) {
    if (mpCreateComponent && mpCreateComponent != c) mpCreateComponent->HandOver(this);
    mpCreateComponent = c;
}

void AiNpc::ReleaseAiCreateComponent() {
    // The pointer is cleared before the call, so a creator that calls back finds itself already
    // let go.
    AiCreateComponent* c = mpCreateComponent;
    mpCreateComponent = nullptr;
    if (c) c->ReleaseAi(int(mnAiFlags & kDeathHandled));
}

void AiNpc::AddMission(Mission* m) {
    mpMission = m;
    if (!m) return;
    VM::VMObject* table = m->GetKestrelTable();
    const VM::VarType* ai = table ? VM::GetTableVar(table, Cinder::Crc32("ai")) : nullptr;
    if (!ai || ai->type != VM::TYPE_TABLE) return;
    VM::VarType v{};
    VM::SetTable(&v, GetKestrelTable());
    // Filed under the name key, and RemMission clears by the key held at that time, so the name
    // must not change while the NPC is in a mission.
    VM::SetTableVar(ai->Object(), mVars.nameKey, &v);
}

void AiNpc::RemMission() {
    Mission* m = mpMission;
    mpMission = nullptr;
    if (m) m->ClrAiTable(int(mVars.nameKey));
}

// Sets how often the NPC decides: every 1000, 500 or 100 ms for 1, 2 and 3 or 4. Other values keep
// the interval in force.
void AiNpc::SetPrio(u8 p) {
    mnPriority = p;
    if (p == 3 || p == 4)
        mnDecisionIntervalMs = 100;
    else if (p == 1)
        mnDecisionIntervalMs = 1000;
    else if (p == 2)
        mnDecisionIntervalMs = 500;
}

void AiNpc::SetName(int key) {
    mVars.SetName(key);
}

void AiNpc::Freeze() {
    PersonSim* p = mVars.personSim;
    if (p) {
        const V_t still{};
        p->SetMoveDirection(&still);
        // In a cutscene the person is only stopped, not frozen, so the scene can still move it.
        if (!(mnAiFlags & kCutscene)) p->Freeze();
    }
    if (mWorldDb.mpListener) mWorldDb.mpListener->Remove();
}

void AiNpc::UnFreeze() {
    if (mVars.personSim) mVars.personSim->Unfreeze();
    if (mWorldDb.mpListener) mWorldDb.mpListener->Add();
}

bool AiNpc::ReadyToCheckPhysical() {
    return Elapsed(&mnLastPhysicalCheckMs, 500);
}

void AiNpc::EnterCutsceneMode(const V_t* pos, float yaw, int beam) {
    PersonSim* p = mVars.personSim;
    if (!p) return;
    if (beam) p->Beam(pos, yaw, 0);
    p->SetCutsceneMode(1);
    mnAiFlags |= kCutscene;
}

void AiNpc::ExitCutsceneMode(const V_t* pos, float yaw, int beam) {
    PersonSim* p = mVars.personSim;
    if (!p) return;
    if (beam) p->Beam(pos, yaw, 0);
    p->SetCutsceneMode(0);
    // The scene may have left the person elsewhere, so sector, home and facing are all taken anew
    // from where it stands now.
    TestSector(&p->mvPos);
    mVars.homePos = p->mvPos;
    mVars.homeYaw = p->mfAngle;
    if (mVars.faceOwner == 0) {
        mVars.turnRate = kPi;
        mVars.faceYaw = p->mfAngle;
    }
    mnAiFlags |= kReevaluate;
    mnAiFlags &= ~kCutscene;
}

void AiNpc::BeingAttacked(void* owner, PersonSim*, void*) {
    // the person hands its owner; only an NPC that still owns it acts
    if (auto* npc = dynamic_cast<AiNpc*>(static_cast<KestrelObject*>(owner)))
        npc->mnAiFlags |= kForceDecision | kReevaluate;
}

void AiNpc::TestSector(const V_t* pos) {
    // The plane is fetched only when the test returns zero, using the sector id as the test left
    // it.
    if (!MapArea_SectorTest(pos, &mVars.sectorId)) MapArea_GetGndPlane(&mVars.groundPlane, mVars.sectorId);
    UpdateMapAreaEdges(int(mVars.sectorId));
}

void AiNpc::PersonSimSectorCB(void* npc, const V_t* pos) {
    static_cast<AiNpc*>(npc)->TestSector(pos);
}

float AiNpc::PersonSimConstraintCB(PersonSim* person, const V_t* newPos) {
    auto* npc = person ? dynamic_cast<AiNpc*>(person->mpOwner) : nullptr;
    if (!npc) return 1.0f;
    if (MapArea_Clear2Position(npc->mVars.sectorId, newPos)) return 1.0f;
    return MapArea_PositionOnSectorSide(npc->mVars.sectorId, npc->GetPosition(), newPos);
}

int AiNpc::Update(int updateMode, float dt) {
    PersonSim* p = mVars.personSim;
    if (!p) return 0;
    mVars.updateMode = updateMode;
    mVars.deltaTime = dt;
    if (p->TstFlag(PSF_CULLED))
        mfOffscreenTime += dt;
    else
        mfOffscreenTime = 0;

    const bool airborne = p->mnState == PS_AIR || p->mnState == PS_JUMP || p->mnState == PS_GLIDE;
    if (!(mnAiFlags & kForcedRayCast)) {
        // Elapsed stands last because success resets its stamp: a test held back in the air stays
        // due and runs on the first update after landing.
        if (!(mnAiFlags & kSpawnedNonPhysical) && !airborne && Elapsed(&mnLastSectorTestMs, 167)) {
            TestSector(&p->mvPos);
        }
        if (!airborne && Elapsed(&mnLastRayCastMs, 4000)) p->DoRayCast(0);
        const Plane_t& g = mVars.groundPlane;
        if (g.y != 0) { // a vertical plane (damaged map data) has no height to stand on: the ground stays
            const V_t n{{g.x, g.y, g.z}};
            // Solves the plane for the height below the person and adds 0.03. With normal (0.6,
            // 0.8, 0), w 4 and x 2 this is (4 - 1.2) / 0.8 = 3.5, so 3.53.
            p->SetGroundNormal(&n, 0.03f + (g.w - g.x * p->mvPos.x - g.z * p->mvPos.z) / g.y);
        }
    }

    if (mnAiFlags & kFading) {
        const float a = p->GetAlpha();
        const float fade = mVars.classDesc && mVars.classDesc->fadeTime > 0 ? mVars.classDesc->fadeTime : 0.1f;
        // A fade time of 0.5 s and a dt of 0.05 move alpha by 0.1 per update. It stops exactly at
        // the target, and the update that finds it there ends the fade.
        const float step = dt / fade;
        float next = a;
        if (a < mfTargetAlpha)
            next = std::fmin(a + step, mfTargetAlpha);
        else if (a > mfTargetAlpha)
            next = std::fmax(a - step, mfTargetAlpha);
        else
            mnAiFlags &= ~kFading;
        p->SetAlpha(next);
    }

    if (p->mnState == PS_DEAD) {
        if (p->TstFlag(PSF_DEATH_DONE)) {
            mfTargetAlpha = 0;
            mnAiFlags |= kFading;
            p->ClrFlag(PSF_DEATH_DONE);
        }
        // kDeathHandled lets the death callbacks run once, though the person stays dead for many
        // updates.
        if (p->IsDead() && !(mnAiFlags & kDeathHandled)) {
            mnAiFlags |= kDeathHandled;
            if (mWorldDb.mpListener) mWorldDb.mpListener->Remove();
            if (mVars.deathCallback) QueueWithTable(mVars.deathCallback, GetKestrelTable());
            // the native callback may remove this NPC: nothing of it is touched afterwards but the
            // goal reset, which the removal has done already
            AiNpcCallback cb = mVars.nativeDeathCallback;
            // Cleared before the call, so the callback cannot be run a second time from within
            // itself.
            mVars.nativeDeathCallback = nullptr;
            mGoalMgr.Reset();
            if (cb) cb(this, mVars.callbackData);
            return 0;
        }
    }
    p = mVars.personSim;
    if (!p || p->mnState == PS_DEAD) return 0;

    mWorldDb.Update();
    if (!mVars.personSim) return 0; // a callback of perception removed the NPC

    if (((mnAiFlags & kReevaluate) || Elapsed(&mnLastReevaluateMs, mnDecisionIntervalMs)) &&
        !(mVars.flags & AiNpcVariables::kJumping)) {
        // The interval counts from this decision even when it was forced. A request made during a
        // jump keeps its flag and is served once the jump is over.
        mnLastReevaluateMs = mnClockMs;
        // State 0 is left alone so that the init script still runs first. From the other states
        // the goal manager decides again, and a running plan survives if the same goal wins.
        if (mGoalMgr.mnState != 0) mGoalMgr.mnState = 1;
        mnAiFlags &= ~kReevaluate;
    }

    // The outer value is put back rather than null, so an update nested in another leaves the
    // outer NPC current.
    AiNpc* outer = spAiNpc;
    spAiNpc = this;
    mGoalMgr.Update();
    spAiNpc = outer;
    p = mVars.personSim;
    if (!p) return 0;

    // With a turn rate of pi and a dt of 0.05 a gradual turn covers at most about 0.157 rad per
    // update; otherwise the yaw is set at once.
    if (mVars.flags & AiNpcVariables::kFacing) {
        if (mVars.flags & AiNpcVariables::kTurnGradually)
            p->SetAngle(Interp(p->mfAngle, mVars.faceYaw, mVars.turnRate * dt), 0);
        else
            p->SetAngle(mVars.faceYaw, 1);
    } else if (mVars.faceOwner == 0) {
        mVars.turnRate = kPi;
        mVars.faceYaw = p->mfAngle;
    }
    return 0;
}

// The order matters: the voice-over needs the position while the person is still held, the delete
// callbacks need the table before it is cleared, and RemMission needs the name key before mVars is
// cleared.
void AiNpc::Remove() {
    if (const V_t* pos = GetPosition()) AiVoManager::Remove(pos);
    if (VM::VMObject* cb = mVars.deleteCallback) {
        QueueWithTable(cb, GetKestrelTable());
        VM::UnlockObject(cb);
        mVars.deleteCallback = nullptr;
    }
    if (AiNpcCallback cb = mVars.nativeDeleteCallback) {
        // Cleared first, so a callback that calls Remove again does not run itself once more.
        mVars.nativeDeleteCallback = nullptr;
        cb(this, mVars.callbackData);
    }
    SetCallback(&mVars.deathCallback, nullptr);
    SetCallback(&mVars.voLookup, nullptr);
    RemMission();
    if (VM::VMObject* table = PeekKestrelTable()) {
        const VM::VarType* sub = VM::GetTableVar(table, kEntryTableKey);
        // The entries' locks are given back while the table that lists them can still be reached.
        if (sub && sub->type == VM::TYPE_TABLE) VM::TableCall(sub->Object(), DestroyTableEntriesCB, nullptr);
    }
    ClrKestrelTable();
    // Runs while the person is still attached, so that the reset also stops its movement.
    mGoalMgr.Reset();
    mWorldDb.Clear();
    ReleaseAiCreateComponent();
    if (PersonSim* p = mVars.personSim) {
        // From here on the NPC has no position or velocity, and an Update further up the stack
        // sees that it was removed.
        mVars.personSim = nullptr;
        p->Unlock();
        // The person goes back to its manager without pointers to this NPC, which would otherwise
        // be called for its next user.
        p->mpOwner = nullptr;
        p->mpfnMoveConstraint = nullptr;
        p->mpfnAttacked = nullptr;
        p->mpAiReader = nullptr;
        p->mpfnAiReaderSector = nullptr;
        if (PersonSimMgr* mgr = PersonSimMgr::GetInstance()) mgr->ReleasePersonSim(p);
    }
    mVars.Clear();
    mnAiFlags = 0;
    mnPriority = mnKind = 0;
    mnDecisionIntervalMs = 2000;
    mfTargetAlpha = 1.0f;
    mfOffscreenTime = 0;
    // Read after mVars.Clear, so this relies on Clear keeping slotIndex.
    mnClockMs = u32(mVars.slotIndex) * 33;
    mnLastRayCastMs = mnLastReevaluateMs = mnLastSectorTestMs = mnLastPhysicalCheckMs = 0;
    mpMission = nullptr;
}
