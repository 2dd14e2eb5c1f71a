/*
 * Plays a cutscene actor through a table of animations step by step, and separately keeps a plain
 * list of animations loaded. A branch runs from GetReady, which finds the actor and requests step
 * 1 and the markers, through IsReady and Start to Update, which plays an entry, requests the next
 * step and releases the finished one, until Stop hands the actor back. Callbacks from the cache
 * and the character move mState on between updates, so the state they expect is set before the
 * call that may answer. Bits in mHeld pair requests with releases and must be given back before
 * Init clears the table.
 */
#include "game/actor_branch_component.h"

#include <cmath>

#include "core/script/kept_class_table.h"
#include "host/os/os.h"
#include <cstddef>
#include <cstring>

#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "anim/character.h"
#include "objects/character_component.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "character/person_sim.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "core/script/script_args.h"
#include "game/actor_component.h"
#include "game/cutscene_in_game_mgr.h"
#include "player/player_mgr.h"
#include "sound/ai_vo_manager.h"

namespace {

// The row count 9 is repeated in the factory below and in the constructor, so a new row changes
// all three. The multilist row gives the size of one ActorBranchEntry, since its elements are
// structs and not single words.
const ComponentStructDescEntry kBranchRows[9] = {
    LEVEL_ROW_NAMED(ActorBranchParams, "actorname", actorName, CFT_WORD),
    LEVEL_ROW_NAMED(ActorBranchParams, "startmarker", startMarker, CFT_WORD),
    LEVEL_ROW_NAMED(ActorBranchParams, "endmarker", endMarker, CFT_WORD),
    {0x4A2C6E11u, CFT_WORD, offsetof(ActorBranchParams, unused3), 0, nullptr, 0},
    {0x4A2C6E12u, CFT_WORD, offsetof(ActorBranchParams, unused4), 0, nullptr, 0},
    {0x4A2C6E13u, CFT_WORD, offsetof(ActorBranchParams, unused5), 0, nullptr, 0},
    {Cinder::Crc32("animlist"), CFT_MULTILIST, offsetof(ActorBranchParams, animList), 0, nullptr,
     sizeof(ActorBranchEntry)},
    {0x4A2C6E14u, CFT_LIST, offsetof(ActorBranchParams, unusedList), 0, nullptr, 0},
    LEVEL_ROW_NAMED(ActorBranchParams, "hideactor", hideActor, CFT_WORD),
};
LevelFactory<ActorBranchComponent> gActorBranchCompFact(ActorBranchComponent::kTypeId, sizeof(ActorBranchParams),
                                                        kBranchRows, 9);

const ComponentStructDescEntry kStreamRows[1] = {
    LEVEL_ROW_NAMED(AnimationStreamParams, "animlist", animList, CFT_LIST),
};
LevelFactory<AnimationStreamComponent> gAnimationStreamCompFact(AnimationStreamComponent::kTypeId,
                                                                sizeof(AnimationStreamParams), kStreamRows, 1);

// One script class table shared by the branches, made at the first GetKestrelClass and held by a
// VM lock until DestroyKestrelClass.
KeptClassTable ActorBranchComponent_pClassTable;

// The step to play next is a byte counted up past each step: a step of 255 or more would wrap it and
// play the table again for ever, so such a step counts as none.
int StepOf(const ActorBranchEntry& e) {
    // Fractions are cut off, so 2.9 is step 2 and 0.5 is step 0. Steps are played from 1, so an
    // entry of step 0 is not reached by counting. The finite test comes first because converting a
    // NaN or an infinity to int is undefined.
    return std::isfinite(e.step) && e.step >= 0 && e.step < 255 ? int(e.step) : 0;
}

} // namespace

// ---- actor branch ----

ActorBranchComponent::ActorBranchComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kBranchRows, 9) {}

ActorBranchComponent::~ActorBranchComponent() {
    // The manager forgets the branch first; then the requests that carry this object as their
    // callback argument are given back before its memory goes.
    CutSceneInGameMgr::Forget(this);
    ReleaseHeld();
    CancelRomInstanceStreaming();
}

// The script type is a different hash from the component type that GetType returns; DSetNextAnim
// checks for this one before its cast.
bool ActorBranchComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

VM::VMObject* ActorBranchComponent::GetKestrelClass() {
    // Without a VM this returns the null table and creates nothing, so a later call can still make
    // it.
    if (ActorBranchComponent_pClassTable || !VM::IsCreated()) return ActorBranchComponent_pClassTable;
    ActorBranchComponent_pClassTable = VM::NewTable(nullptr);
    if (!ActorBranchComponent_pClassTable) return nullptr;
    VM::LockObject(ActorBranchComponent_pClassTable);
    DScriptMgr::AddClassFunction(ActorBranchComponent_pClassTable, "setnextanim", "actorbranch_setnextanim", 2,
                                 DSetNextAnim, nullptr);
    return ActorBranchComponent_pClassTable;
}

void ActorBranchComponent::DestroyKestrelClass() {
    if (!ActorBranchComponent_pClassTable) return;
    VM::UnlockObject(ActorBranchComponent_pClassTable);
    // Cleared so that the next GetKestrelClass builds and locks a new table.
    ActorBranchComponent_pClassTable = nullptr;
}

// The script gets nil in every case, also when the object has another type, the argument is no
// integer or the entry is refused.
void ActorBranchComponent::DSetNextAnim(int, int result) {
    KestrelObject* o = KestrelObject::GetThis(int(kScriptTypeId));
    auto* b = o && o->IsKestrelType(int(kScriptTypeId)) ? static_cast<ActorBranchComponent*>(o) : nullptr;
    int anim;
    if (b && ScriptArg::Int(1, &anim)) b->SetNextAnim(anim);
    VM::ReturnNil(result);
}

bool ActorBranchComponent::SetNextAnim(int n) {
    if (n < 1 || u32(n) > mTable.count) {
        VM::Error("ActorBranchComponent::DSetNextAnim - Error, entry %d is not in the table of %u\n", n,
                  unsigned(mTable.count));
        return false;
    }
    // Scripts count entries from 1, so 1 selects index 0; with at most 32 entries the index fits a
    // byte. The choice replaces the next search by step, but mStep still counts on and the table
    // ends after mLastStep as before.
    mNextEntry = u8(n - 1);
    mUseNextEntry = 1;
    return true;
}

int ActorBranchComponent::PlayerIndex() const {
    // The reserved names; each stands for the same player from the start to the stop.
    if (mParams.actorName == kActorPlayer1 || mParams.actorName == kActorPlayer1b) return 0;
    if (mParams.actorName == kActorPlayer2) return 1;
    return -1;
}

// Forgets the actor, markers and table without releasing anything. ReleaseHeld and
// CancelRomInstanceStreaming must run before it on a branch in use, because ReleaseHeld reads the
// animation ids from the table cleared here.
void ActorBranchComponent::Init() {
    SetPerson(nullptr);
    mpCharacter = nullptr;
    mMarkers = ActorMarkers{};
    mState = STATE_IDLE;
    mHide = mSavedHide = mPending = 0;
    mRemaining = 0;
    mStep = 1;
    mLastStep = 0;
    mNextEntry = 0;
    // Set from the start, so the first advance plays entry 0 without a search unless a script has
    // chosen another.
    mUseNextEntry = 1;
    mFinishCallback = 0;
    mPlaying = -1;
    std::memset(&mTable, 0, sizeof mTable);
    if (const ComponentListHeader* l = mParams.animList.get()) {
        u32 n = l->count;
        // The limit guards the fixed array and also keeps one bit for each entry in the 32 bits of
        // mHeld: of 40 listed, the first 32 are copied.
        if (n > u32(ActorBranchTable::kMaxEntries)) {
            OSReport("ActorBranchComponent - Error, %u animations listed, the first %d are used\n", unsigned(n),
                     ActorBranchTable::kMaxEntries);
            n = ActorBranchTable::kMaxEntries;
        }
        mTable.count = n;
        std::memcpy(mTable.entries, l->keys, n * sizeof(ActorBranchEntry));
    }
    // The highest step ends the table. With no usable step it stays 0, and the first advance
    // finishes at once because mStep is already 1.
    for (u32 i = 0; i < mTable.count; ++i) {
        const int s = StepOf(mTable.entries[i]);
        if (s > mLastStep) mLastStep = u8(s);
    }
}

void ActorBranchComponent::LoadAnim(int step) {
    mPending = 0;
    // Counted first: the cache answers an animation it holds during the request.
    int n = 0;
    for (u32 i = 0; i < mTable.count; ++i)
        if (StepOf(mTable.entries[i]) == step && mTable.entries[i].id && !(mHeld & (1u << i))) ++n;
    // Were this set after the requests, the first of three answered at once would find 0 pending
    // and report the step ready with two still to come.
    mPending = u8(n);
    for (u32 i = 0; i < mTable.count; ++i) {
        const ActorBranchEntry& e = mTable.entries[i];
        if (StepOf(e) != step || !e.id || (mHeld & (1u << i))) continue;
        // Marked per entry and not per animation, so two entries naming the same animation make
        // two requests and later two releases.
        mHeld |= 1u << i;
        SkelAnimCache::GetAnim(int(e.id), AnimLoadedCB, this);
    }
    // A step with nothing to request gets no callback, so the state is moved on here.
    if (n == 0 && mState == STATE_GETTING_READY) mState = STATE_READY;
}

// Releases all held entries of the step, including those that were loaded but not played. Entries
// without their bit are skipped, so a request is not released twice.
void ActorBranchComponent::ReleaseAnim(int step) {
    for (u32 i = 0; i < mTable.count; ++i) {
        const ActorBranchEntry& e = mTable.entries[i];
        if (StepOf(e) != step || !(mHeld & (1u << i))) continue;
        mHeld &= ~(1u << i);
        SkelAnimCache::ReleaseAnim(int(e.id), AnimLoadedCB, this, 0);
    }
}

void ActorBranchComponent::ReleaseHeld() {
    for (u32 i = 0; i < mTable.count && mHeld; ++i)
        if (mHeld & (1u << i)) {
            mHeld &= ~(1u << i);
            SkelAnimCache::ReleaseAnim(int(mTable.entries[i].id), AnimLoadedCB, this, 0);
        }
    mHeld = 0;
}

void ActorBranchComponent::AnimLoadedCB(void* self, SkelAnim*) {
    auto* b = static_cast<ActorBranchComponent*>(self);
    // The test keeps an answer that comes after Init from wrapping the byte from 0 to 255.
    if (b->mPending) --b->mPending;
    if (b->mPending == 0 && b->mState == STATE_GETTING_READY) b->mState = STATE_READY;
}

void ActorBranchComponent::GetReady() {
    // Set before LoadAnim, since LoadAnim and AnimLoadedCB move to STATE_READY from this state
    // alone.
    mState = STATE_GETTING_READY;
    const int player = PlayerIndex();
    SetPerson(nullptr);
    mpCharacter = nullptr;
    if (player >= 0) {
        SetPerson(PlayerMgr::GetPersonSim(player));
    } else {
        // The name is looked up in the scene object first. A component of another type under that
        // name does not count, and the search goes on among the non-player persons.
        Component* c = mpContainer ? mpContainer->GetComponentByName(int(mParams.actorName)) : nullptr;
        if (c && u32(c->GetType()) == CharacterComponent::kTypeId)
            mpCharacter = static_cast<CharacterComponent*>(c);
        else if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.actorName)))
            SetPerson(npc->GetPersonSim());
    }
    LoadAnim(mStep);
    mMarkers.Request(mParams.startMarker, mParams.endMarker);
}

void ActorBranchComponent::CheckRomInstanceStreaming() {
    mMarkers.Check();
}

void ActorBranchComponent::CancelRomInstanceStreaming() {
    mMarkers.Cancel();
}

// Meant to be polled: the markers are checked on each call, even while animations are still
// pending.
bool ActorBranchComponent::IsReady() {
    CheckRomInstanceStreaming();
    if (mState != STATE_READY) return false;
    if (mpCharacter && !mpCharacter->IsCharacterReady()) return false;
    return mMarkers.Arrived(mParams.startMarker, mParams.endMarker);
}

// Without a start marker the position stays zero and beam is 0; the matrix is then left unset and
// is not used. mRemaining is still 0 from Init, so for a person the first Update after this begins
// the first entry.
void ActorBranchComponent::Start() {
    V_t pos{};
    Mtx_t m;
    float angle = 0;
    if (mMarkers.start) ActorMarkers::Placement(mMarkers.start, &pos, &m, &angle);
    const int beam = mMarkers.start ? 1 : 0;
    const int player = PlayerIndex();
    if (player >= 0) {
        SetPerson(PlayerMgr::EnterCutsceneMode(&pos, angle, beam, player));
    } else if (mpCharacter) {
        if (mMarkers.start) mpCharacter->SetOverrideMtx(&m);
        mpCharacter->SetNoCulling(1);
    } else if (GetPerson()) {
        if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.actorName))) {
            npc->EnterCutsceneMode(&pos, angle, beam);
            SetPerson(npc->GetPersonSim());
        }
    }
    mHide = u8(mParams.hideActor ? 1 : 0);
    if (GetPerson()) {
        // The person's own flag is kept before the parameter overrides it, for Stop to restore.
        mSavedHide = GetPerson()->TstFlag(PSF_DONT_RENDER) ? 1 : 0;
        GetPerson()->SetDontRender(int(mParams.hideActor));
        GetPerson()->ClrFlag(PSF_HEAD_TURNING);
    }
    mState = STATE_PLAYING;
}

void ActorBranchComponent::PlayAnim(int entry) {
    if (entry < 0 || u32(entry) >= mTable.count) return;
    const u32 id = mTable.entries[entry].id;
    mPlaying = entry;
    if (GetPerson()) {
        // Set before the character is asked to play, so that UserAnimCB finds it. Update does
        // nothing in this state, so the old mRemaining is not counted down meanwhile. A character
        // component has no such callback and stays in STATE_PLAYING.
        mState = STATE_STARTING;
        if (Character* c = GetPerson()->mpCharacter)
            c->PlayAnim(int(id), 0, nullptr, 0.0f, UserAnimCB, this, 0.0f, 0, nullptr, nullptr, 1, 3, 0, 1.0f);
    } else if (mpCharacter) {
        mpCharacter->PlayAnim(int(id), 0.0f, nullptr, 1);
    }
}

void ActorBranchComponent::UserAnimCB(Character*, void* self, const SkelAnim* anim) {
    auto* b = static_cast<ActorBranchComponent*>(self);
    // a start that lands after a stop (a skip before the person's update) is not the branch's any more
    if (b->mState != STATE_STARTING) return;
    b->mState = STATE_PLAYING;
    // The division brings the span to the unit of dt: 14400 gives 3.0. Without an animation the
    // time is 0 and the next update advances.
    b->mRemaining = anim ? (anim->endTime - anim->startTime) / 4800.0f : 0.0f;
}

void ActorBranchComponent::Update(float dt) {
    WorldMtx();
    if (!GetPerson() && !(mpCharacter && mpCharacter->GetCharacter())) return;
    if (mState == STATE_GETTING_READY || mState == STATE_READY) {
        CheckRomInstanceStreaming();
        return;
    }
    if (mState != STATE_PLAYING) return;
    bool over;
    if (GetPerson()) {
        mRemaining -= dt;
        over = mRemaining <= 0;
    } else {
        // A looping animation would not end by itself, so it counts as over, and so does a
        // character that plays nothing.
        over = !(mpCharacter->IsAnimPlaying() && !mpCharacter->IsAnimLooping());
    }
    if (!over) {
        Character* c = GetPerson() ? GetPerson()->mpCharacter : mpCharacter->GetCharacter();
        const int notes = c ? c->GetNotesMainAnim() : 0;
        const u32 tag = mPlaying >= 0 ? mTable.entries[mPlaying].voiceTag : 0;
        if ((notes & kNoteVoice) && tag) {
            if (GetPerson()) {
                GetPerson()->PlayVO(int(tag));
            } else if (mpContainer) {
                const Mtx_t* m = mpContainer->GetCompMtx();
                // The translation is in row 3 of the matrix.
                const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
                AiVoManager::Play(&at, mpCharacter, mpCharacter->GetKestrelTable(), Cinder::Crc32::FromKey(tag),
                                  nullptr, 0);
            }
        }
        if (notes & kNoteHide) {
            // Each note flips the state that Start took from hideActor: an actor hidden at the
            // start is shown by the first note and hidden by the second.
            mHide = mHide ? 0 : 1;
            if (GetPerson()) {
                GetPerson()->SetDontRender(mHide);
            } else {
                // Hidden from drawing only: turned off, the character would stop updating and hand
                // back this frame's notes again, showing the actor the next frame.
                mpCharacter->SetHidden(mHide);
            }
        }
        return;
    }
    // Copied and cleared before the call, so it runs once and nothing is written to an object the
    // script may have deleted.
    if (const u32 fn = mFinishCallback) {
        mFinishCallback = 0;
        // The script may stop the scene or delete the object: the branch is looked at again.
        ComponentContainer* own = mpContainer;
        if (own) own->Lock();
        DScriptMgr::Call(fn, 0, -1);
        // The lock keeps the container alive through the call. The result of Release is tested
        // before mState, which must not be read once the object is gone.
        const bool gone = own && own->Release() == 1;
        if (gone || mState != STATE_PLAYING) return;
    }
    // mStep is the step to play next, so the one just finished is mStep - 1. With steps 1 and 2,
    // the advances play 1, then release 1 and play 2, then release 2 and finish, as 3 is past
    // mLastStep.
    if (mStep >= 2) ReleaseAnim(mStep - 1);
    if (mStep > mLastStep) {
        mState = STATE_FINISHED;
        mPlaying = -1;
        return;
    }
    // When several entries share a step, the first in the table plays unless a script chose
    // another.
    if (!mUseNextEntry) {
        for (u32 i = 0; i < mTable.count; ++i)
            if (StepOf(mTable.entries[i]) == mStep) {
                mNextEntry = u8(i);
                break;
            }
    }
    mUseNextEntry = 0;
    const int entry = mNextEntry;
    const u32 fn = entry < int(mTable.count) ? mTable.entries[entry].function : 0;
    // Kept until this entry is over; kNoFunction becomes 0 so that the test above needs one value.
    mFinishCallback = fn == kNoFunction ? 0 : fn;
    PlayAnim(entry);
    ++mStep;
    LoadAnim(mStep);
}

// The actor is given back first, while person, markers and saved flag are still known; Init comes
// last because it clears them.
void ActorBranchComponent::Stop() {
    if (GetPerson()) {
        GetPerson()->SetFlag(PSF_HEAD_TURNING);
        GetPerson()->SetDontRender(mSavedHide);
        GetPerson()->StopVO();
    }
    V_t pos{};
    Mtx_t m;
    float angle = 0;
    if (mMarkers.end) ActorMarkers::Placement(mMarkers.end, &pos, &m, &angle);
    const int beam = mMarkers.end ? 1 : 0;
    const int player = PlayerIndex();
    if (player >= 0) {
        if (PlayerMgr::GetPlayer(player)) PlayerMgr::ExitCutsceneMode(&pos, angle, beam, player);
    } else if (mpCharacter) {
        if (mMarkers.end) mpCharacter->SetOverrideMtx(&m);
        mpCharacter->SetNoCulling(0);
    } else if (GetPerson()) {
        if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.actorName))) npc->ExitCutsceneMode(&pos, angle, beam);
    }
    ReleaseHeld();
    CancelRomInstanceStreaming();
    Init();
}

// An actor still held means not done, even after the last step; Stop ends in Init, which clears
// the actor and returns to STATE_IDLE.
bool ActorBranchComponent::IsDone() const {
    return !GetPerson() && !mpCharacter && (mState == STATE_IDLE || mState == STATE_FINISHED);
}

// Nothing of a branch is saved: the cursor comes back unmoved and a running branch is dropped to
// its initial state.
void* ActorBranchComponent::PersistenceLoad(void* cursor) {
    ReleaseHeld();
    CancelRomInstanceStreaming();
    Init();
    return cursor;
}

void ActorBranchComponent::PersistenceReset() {
    ReleaseHeld();
    CancelRomInstanceStreaming();
    Init();
}

// ---- animation stream ----

AnimationStreamComponent::AnimationStreamComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kStreamRows, 1) {}

AnimationStreamComponent::~AnimationStreamComponent() {
    Unload();
}

// The low byte is read as signed, so the count is at most 127 and an index fits mRequested.
int AnimationStreamComponent::Count() const {
    const ComponentListHeader* l = mParams.animList.get();
    return l ? int(s8(l->count & 0xFF)) : 0;
}

void AnimationStreamComponent::Init() {
    mState = STATE_REQUEST;
    mRequested = 0;
    mPending = 0;
}

void AnimationStreamComponent::LoadAnim(int i) {
    const ComponentListHeader* l = mParams.animList.get();
    if (l && i >= 0 && i < Count()) SkelAnimCache::GetAnim(int(l->keys[i]), AnimLoadedCB, this);
}

void AnimationStreamComponent::ReleaseAnim(int i) {
    const ComponentListHeader* l = mParams.animList.get();
    if (l && i >= 0 && i < Count()) SkelAnimCache::ReleaseAnim(int(l->keys[i]), AnimLoadedCB, this, 0);
}

// State, pending count and mRequested are all set before the request, so an answer during it
// leaves STATE_ARRIVED standing.
void AnimationStreamComponent::Load() {
    mState = STATE_REQUESTING;
    mPending = 1;
    const int i = mRequested++;
    LoadAnim(i);
}

// Gives back in reverse what Load requested: after three requests it releases 2, 1 and 0, and a
// second call does nothing.
void AnimationStreamComponent::Unload() {
    while (mRequested > 0)
        ReleaseAnim(--mRequested);
}

void AnimationStreamComponent::AnimLoadedCB(void* self, SkelAnim*) {
    auto* s = static_cast<AnimationStreamComponent*>(self);
    if (s->mPending) --s->mPending;
    if (s->mPending == 0 && s->mState != STATE_DONE) s->mState = STATE_ARRIVED;
}

// Makes one transition per update, with one request under way at a time. For two animations:
// request 0, on arrival back to STATE_REQUEST, request 1, and on its arrival STATE_DONE.
void AnimationStreamComponent::Update(float) {
    WorldMtx();
    if (mState == STATE_REQUEST && mRequested < Count())
        Load();
    else if (mState == STATE_ARRIVED)
        mState = mRequested < Count() ? STATE_REQUEST : STATE_DONE;
}
