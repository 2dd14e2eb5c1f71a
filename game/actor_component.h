// "actor": one actor of an in-game cutscene playing a list of skeletal animations: player 1's or
// player 2's person, a non-player character found by name, or a character component of the scene's
// own container. The animations stream one ahead of the one that plays; the actor is placed at a
// start marker and, at the end, at an end marker; notes of the animations play voice-over lines
// (0x40) and hide or show the actor (0x100). An animation that has not arrived when it is due holds
// the scene (the cutscene's problem count) until it comes.
#pragma once
#include "character/person_ref.h"
#include "core/ptr32.h"
#include "objects/actor_markers.h"
#include "objects/level_component.h"

class PersonSim;
class Character;
class CharacterComponent;
class CutsceneComponent;
class RomInstanceStr;
struct RomInstance;
struct SkelAnim;

struct ActorParams {
    u32 aiName;
    u32 startMarker;
    u32 endMarker;
    u32 unused3; // key 0xABDEE3D4
    u32 unused4; // key 0x8CD71C63
    u32 unused5; // key 0x44C69FE4
    Ptr32<ComponentListHeader> animations;
    Ptr32<ComponentListHeader> voTags; // key 0x79EB8D38
    Ptr32<ComponentListHeader> unused8; // key 0x343DCABC
    u32 hidden; // key 0x730A7100
};
static_assert(sizeof(ActorParams) == 40);

// Reserved actor names of the players.
constexpr u32 kActorPlayer1 = Cinder::Crc32("player");
constexpr u32 kActorPlayer1b = 0x857ECC87;
constexpr u32 kActorPlayer2 = 0x1C779D3D;

class ActorComponent : public BlockComponent<ActorParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("actor");
    enum State : u8 { STATE_DONE = 1, STATE_LOADING = 2, STATE_READY = 3, STATE_PLAYING = 4 };
    static constexpr u32 kNoteVoice = 0x40;
    static constexpr u32 kNoteHide = 0x100;

    ActorComponent(int name, ComponentContainer* container, const void* params);
    ~ActorComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void GetReady();
    bool IsReady();
    void Start();
    void Stop();
    bool IsDone() const;
    void LoadAnim(int i);
    void ReleaseAnim(int i);
    void PlayAnim(int i);
    void CheckRomInstanceStreaming();
    void CancelRomInstanceStreaming();
    static void AnimLoadedCB(void* self, SkelAnim* anim);
    static void UserAnimCB(Character* c, void* self, const SkelAnim* anim);

    int GetState() const { return mnState; }
    int GetCurrentIndex() const { return mnIndex; }
    int GetLoadedCount() const { return mnLoaded; }
    int GetPending() const { return mnPending; }
    bool IsHidden() const { return mbHidden != 0; }
    bool IsWaiting() const { return mbWaiting != 0; }
    // The person acted with, while it lives: persons are pooled, and one destroyed during the scene
    // (or its slot made another person since) is not this actor's any more.
    PersonSim* GetPerson() const { return mPerson.Get(); }
    float GetRemaining() const { return mfRemaining; }

  private:
    int Count() const;
    u32 AnimKey(int i) const;
    int PlayerIndex() const; // 0 or 1 for a player's name, else -1
    void ReleaseHeld();
    void ApplyHidden();

    void SetPerson(PersonSim* p) { mPerson.Set(p); }
    PersonRef mPerson;
    CharacterComponent* mpCharacter = nullptr;
    ActorMarkers mMarkers;
    CutsceneComponent* mpCutscene = nullptr;
    u8 mnState = STATE_DONE;
    u8 mbWaiting = 0;
    u8 mbHidden = 0;
    u8 mbSavedDontRender = 0;
    u8 mnPending = 0;
    u8 mnIndex = 0;
    u8 mnLoaded = 0;
    u8 mnVoice = 0;
    f32 mfRemaining = 0;
    // Animations requested and not yet released (bit i: animation i).
    u32 mnHeld = 0;
};
