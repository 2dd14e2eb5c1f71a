/*
 * Takes one actor through loading, ready, playing and done. GetReady finds the body and requests
 * the markers and the first animation, Start places the body, Update moves along the list, and
 * Stop gives the body back and resets through Init. The cache answers through AnimLoadedCB, whose
 * count in mnLoaded tells Update how far it may play, while mnHeld records which requests still
 * need a release. The body is a person or a character component, and the two are timed
 * differently.
 */
#include "game/actor_component.h"

#include <cmath>

#include "host/os/os.h"
#include <cstddef>

#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "anim/character.h"
#include "objects/character_component.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "character/person_sim.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"
#include "game/cutscene_component.h"
#include "game/cutscene_in_game_mgr.h"
#include "player/player_mgr.h"
#include "sound/ai_vo_manager.h"

namespace {

#define AROW(name, field, type) LEVEL_ROW_NAMED(ActorParams, name, field, type)
#define AKEY(key, field, type) {key, type, offsetof(ActorParams, field), 0, nullptr, 0}
// The size 10 is repeated by hand in the factory and in the constructor, so a new row means
// changing all three.
const ComponentStructDescEntry kActorRows[10] = {
    AROW("ainame", aiName, CFT_WORD),
    AROW("startmarker", startMarker, CFT_WORD),
    AROW("endmarker", endMarker, CFT_WORD),
    AKEY(0xABDEE3D4u, unused3, CFT_WORD),
    AKEY(0x8CD71C63u, unused4, CFT_WORD),
    AKEY(0x44C69FE4u, unused5, CFT_WORD),
    AROW("animations", animations, CFT_LIST),
    AKEY(0x79EB8D38u, voTags, CFT_LIST),
    AKEY(0x343DCABCu, unused8, CFT_LIST),
    AKEY(0x730A7100u, hidden, CFT_WORD),
};
#undef AROW
#undef AKEY
LevelFactory<ActorComponent> gActorCompFact(ActorComponent::kTypeId, sizeof(ActorParams), kActorRows, 10);

// Animations of one actor that the component tracks (a longer list is cut here, reported once).
constexpr int kMaxActorAnims = 32;

} // namespace

ActorComponent::ActorComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kActorRows, 10) {}

// Held requests were made with this object as the callback argument, so they are released while it
// still exists.
ActorComponent::~ActorComponent() {
    CutSceneInGameMgr::Forget(this);
    ReleaseHeld();
    CancelRomInstanceStreaming();
}

// No list counts as empty. The cut at 32 also keeps each index within the 32 bits of mnHeld: a
// list of 40 gives 32.
int ActorComponent::Count() const {
    const ComponentListHeader* l = mParams.animations.get();
    if (!l) return 0;
    return l->count > u32(kMaxActorAnims) ? kMaxActorAnims : int(l->count);
}

// An index outside the list gives 0, which LoadAnim, ReleaseAnim and PlayAnim take as nothing to
// do.
u32 ActorComponent::AnimKey(int i) const {
    const ComponentListHeader* l = mParams.animations.get();
    return l && i >= 0 && i < Count() ? l->keys[i] : 0;
}

int ActorComponent::PlayerIndex() const {
    if (mParams.aiName == kActorPlayer1 || mParams.aiName == kActorPlayer1b) return 0;
    if (mParams.aiName == kActorPlayer2) return 1;
    return -1;
}

// Clears the bookkeeping without releasing anything. With animations or markers still requested,
// ReleaseHeld and CancelRomInstanceStreaming must come first, as in Stop, or the record of what to
// release is lost.
void ActorComponent::Init() {
    SetPerson(nullptr);
    mpCharacter = nullptr;
    mMarkers = ActorMarkers{};
    mnState = STATE_DONE;
    mbWaiting = mbHidden = mbSavedDontRender = 0;
    mnPending = mnIndex = mnLoaded = mnVoice = 0;
    mfRemaining = 0;
    mnHeld = 0;
    mpCutscene = mpContainer
                     ? static_cast<CutsceneComponent*>(mpContainer->GetComponentByType(int(CutsceneComponent::kTypeId)))
                     : nullptr;
    const ComponentListHeader* l = mParams.animations.get();
    if (l && l->count > u32(kMaxActorAnims))
        OSReport("ActorComponent - Error, %u animations listed, the first %d are played\n", unsigned(l->count),
                 kMaxActorAnims);
}

void ActorComponent::LoadAnim(int i) {
    const u32 key = AnimKey(i);
    if (!key || (mnHeld & (1u << i))) return;
    // The bit and the pending count are set before the request because the callback may run inside
    // GetAnim. Set afterwards, mnPending would stay at 1 with nothing on its way.
    mnHeld |= 1u << i;
    mnPending = 1;
    SkelAnimCache::GetAnim(int(key), AnimLoadedCB, this);
}

// The held bit makes a second release of the same index do nothing. The key, callback and object
// are the same as those given to GetAnim.
void ActorComponent::ReleaseAnim(int i) {
    const u32 key = AnimKey(i);
    if (!key || !(mnHeld & (1u << i))) return;
    mnHeld &= ~(1u << i);
    SkelAnimCache::ReleaseAnim(int(key), AnimLoadedCB, this, 0);
}

void ActorComponent::ReleaseHeld() {
    for (int i = 0; i < kMaxActorAnims && mnHeld; ++i)
        ReleaseAnim(i);
    mnHeld = 0;
}

void ActorComponent::GetReady() {
    // Must come before LoadAnim: AnimLoadedCB turns only LOADING into READY, so an answer during
    // the request would otherwise be lost to the state.
    mnState = STATE_LOADING;
    const int player = PlayerIndex();
    SetPerson(nullptr);
    mpCharacter = nullptr;
    if (player >= 0) {
        SetPerson(PlayerMgr::GetPersonSim(player));
    } else if (mpContainer) {
        // The container is searched first. The AI lookup is tried when the name gives no component
        // there, or one of another type.
        Component* c = mpContainer->GetComponentByName(int(mParams.aiName));
        if (c && u32(c->GetType()) == CharacterComponent::kTypeId)
            mpCharacter = static_cast<CharacterComponent*>(c);
        else if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.aiName)))
            SetPerson(npc->GetPersonSim());
    }
    mMarkers.Request(mParams.startMarker, mParams.endMarker);
    // The cache may answer at once, during the request.
    if (Count() > 0)
        LoadAnim(0);
    else
        mnState = STATE_READY;
}

// Animations are requested one at a time in list order, so mnLoaded equals the number of leading
// entries that have arrived: at 2, indices 0 and 1 may play. An answer that ends a wait also takes
// back the problem Update reported.
void ActorComponent::AnimLoadedCB(void* self, SkelAnim*) {
    auto* a = static_cast<ActorComponent*>(self);
    if (a->mnPending) --a->mnPending;
    if (a->mnPending) return;
    if (a->mnState == STATE_LOADING) a->mnState = STATE_READY;
    if (a->mbWaiting) {
        a->mbWaiting = 0;
        if (a->mpCutscene) a->mpCutscene->ProblemsClear();
    }
    ++a->mnLoaded;
}

void ActorComponent::CheckRomInstanceStreaming() {
    mMarkers.Check();
}

void ActorComponent::CancelRomInstanceStreaming() {
    mMarkers.Cancel();
}

// Asking also moves the marker streaming on, so this has to be polled until it answers true.
bool ActorComponent::IsReady() {
    CheckRomInstanceStreaming();
    if (mnState != STATE_READY) return false;
    if (mpCharacter && !mpCharacter->IsCharacterReady()) return false;
    return mMarkers.Arrived(mParams.startMarker, mParams.endMarker);
}

void ActorComponent::ApplyHidden() {
    if (GetPerson()) GetPerson()->SetDontRender(mbHidden);
}

void ActorComponent::Start() {
    V_t pos{};
    Mtx_t m;
    float angle = 0;
    // Without a start marker m stays unset and pos zero. Therefore beam is 0 then, and the
    // override matrix below is set under the same test.
    if (mMarkers.start) ActorMarkers::Placement(mMarkers.start, &pos, &m, &angle);
    const int player = PlayerIndex();
    const int beam = mMarkers.start ? 1 : 0;
    if (player >= 0) {
        SetPerson(PlayerMgr::EnterCutsceneMode(&pos, angle, beam, player));
    } else if (mpCharacter) {
        if (mMarkers.start) mpCharacter->SetOverrideMtx(&m);
    } else if (GetPerson()) {
        if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.aiName))) {
            npc->EnterCutsceneMode(&pos, angle, beam);
            // The person is taken from the NPC again after it has entered the scene, so the flags
            // below go to the one it has by then.
            SetPerson(npc->GetPersonSim());
        }
    }
    mbHidden = mParams.hidden ? 1 : 0;
    if (GetPerson()) {
        // Read before SetDontRender overwrites it; Stop puts this value back.
        mbSavedDontRender = GetPerson()->TstFlag(PSF_DONT_RENDER) ? 1 : 0;
        GetPerson()->SetDontRender(mbHidden);
        GetPerson()->ClrFlag(PSF_HEAD_TURNING);
    }
    mnState = STATE_PLAYING;
}

void ActorComponent::PlayAnim(int i) {
    const u32 key = AnimKey(i);
    if (!key) return;
    // A person's animation reports its length through UserAnimCB, while a character component is
    // asked each frame whether it still plays.
    if (GetPerson()) {
        if (Character* c = GetPerson()->mpCharacter)
            c->PlayAnim(int(key), 0, nullptr, 0.0f, UserAnimCB, this, 5.0f, 0, nullptr, nullptr, 1, 3, 0, 1.0f);
    } else if (mpCharacter) {
        mpCharacter->PlayAnim(int(key), 0.0f, nullptr, 1);
    }
}

void ActorComponent::UserAnimCB(Character*, void* self, const SkelAnim* anim) {
    auto* a = static_cast<ActorComponent*>(self);
    // 4800 time units make a second: a span of 9600 gives 2.0 s. No animation gives 0, which
    // Update takes as already ended.
    a->mfRemaining = anim ? (anim->endTime - anim->startTime) / 4800.0f : 0.0f;
    OSHost_Trace("cutscene: actor %08x plays %08x for %.2f s\n", unsigned(a->mParams.aiName),
                 unsigned(a->AnimKey(a->mnIndex - 1)), a->mfRemaining);
}

void ActorComponent::Update(float dt) {
    WorldMtx();
    if (!GetPerson() && !mpCharacter) return;
    if (mnState == STATE_LOADING || mnState == STATE_READY) {
        CheckRomInstanceStreaming();
        return;
    }
    if (mnState != STATE_PLAYING) return;
    if (GetPerson()) mfRemaining -= dt;
    const bool running = GetPerson() ? mfRemaining > 0 : mpCharacter->IsAnimPlaying();
    if (running) {
        Character* c = GetPerson() ? GetPerson()->mpCharacter : mpCharacter->GetCharacter();
        const int notes = c ? c->GetNotesMainAnim() : 0;
        if (notes & int(kNoteVoice)) {
            const ComponentListHeader* vo = mParams.voTags.get();
            // mnVoice runs on through the whole scene and does not restart with each animation:
            // the third voice note plays entry 2. Notes beyond the list play nothing.
            if (vo && mnVoice < vo->count) {
                const u32 tag = vo->keys[mnVoice];
                if (GetPerson())
                    GetPerson()->PlayVO(int(tag));
                else if (mpContainer) {
                    const Mtx_t* m = mpContainer->GetCompMtx();
                    const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
                    AiVoManager::Play(&at, mpCharacter, nullptr, Cinder::Crc32::FromKey(tag), nullptr, 0);
                }
                ++mnVoice;
            }
        }
        if (notes & int(kNoteHide)) {
            // Each note flips the state, so for an actor that starts hidden the first one shows
            // it.
            mbHidden = mbHidden ? 0 : 1;
            if (GetPerson()) {
                ApplyHidden();
            } else {
                // Hidden from drawing only: turned off, the character would stop updating and hand
                // back this frame's notes again, showing the actor the next frame.
                mpCharacter->SetHidden(mbHidden);
            }
        }
        return;
    }
    // One wait makes one report; without this return the problem count would rise every frame.
    if (mbWaiting) return;
    const int count = Count();
    if (mnIndex < count) {
        // With three animations, index 0 plays and 1 is requested; when 0 ends it is released, 1
        // plays and 2 is requested. After a wait this line runs again for the same index, and the
        // held bit stops a second release. The last animation stays held until Stop.
        if (mnIndex > 0) ReleaseAnim(mnIndex - 1);
        if (mnIndex < mnLoaded) {
            PlayAnim(mnIndex);
            ++mnIndex;
            if (mnIndex < count) LoadAnim(mnIndex);
        } else {
            mbWaiting = 1;
            if (mpCutscene) mpCutscene->ProblemsReport();
        }
    } else {
        mnState = STATE_DONE;
    }
}

// Init comes last because it clears the person, markers, held bits and waiting flag that the steps
// before it read.
void ActorComponent::Stop() {
    if (GetPerson()) {
        GetPerson()->SetFlag(PSF_HEAD_TURNING);
        GetPerson()->SetDontRender(mbSavedDontRender);
        GetPerson()->StopVO();
    }
    V_t pos{};
    Mtx_t m;
    float angle = 0;
    if (mMarkers.end) ActorMarkers::Placement(mMarkers.end, &pos, &m, &angle);
    const int beam = mMarkers.end ? 1 : 0;
    const int player = PlayerIndex();
    if (player >= 0) {
        // A player that has left (player 2) is not there to take out of the scene.
        if (PlayerMgr::GetPlayer(player)) PlayerMgr::ExitCutsceneMode(&pos, angle, beam, player);
    } else if (mpCharacter) {
        if (mMarkers.end) mpCharacter->SetOverrideMtx(&m);
    } else if (GetPerson()) {
        if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.aiName))) npc->ExitCutsceneMode(&pos, angle, beam);
    }
    // A wait still open is taken back here, since Init is about to clear mbWaiting.
    if (mbWaiting && mpCutscene) mpCutscene->ProblemsClear();
    ReleaseHeld();
    CancelRomInstanceStreaming();
    Init();
}

// Reaching the end of the list is not enough while a body is still held; Stop lets go of it.
bool ActorComponent::IsDone() const {
    if (GetPerson() || mpCharacter) return false;
    return mnState == STATE_DONE;
}

// Reads nothing from the save: a scene in progress is dropped and the actor comes back idle.
void* ActorComponent::PersistenceLoad(void* cursor) {
    ReleaseHeld();
    CancelRomInstanceStreaming();
    Init();
    return cursor;
}

void ActorComponent::PersistenceReset() {
    ReleaseHeld();
    CancelRomInstanceStreaming();
    Init();
}
