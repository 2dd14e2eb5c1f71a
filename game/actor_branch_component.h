// "actorbranch": one actor of an in-game cutscene (a player, a non-player person or a character
// component of the scene's object) playing a table of skeletal animations step by step, between an
// optional start and end marker. The cutscene manager gets it ready, starts it, asks whether it is
// done and stops it; the next step's animations stream in while a step plays, and a script can choose
// the next entry ("actorbranch_setnextanim").
// "animationstream": keeps a list of skeletal animations loaded, requesting them one after another.
#pragma once
#include "character/person_ref.h"
#include "core/ptr32.h"
#include "objects/actor_markers.h"
#include "objects/level_component.h"

class PersonSim;
class Character;
class CharacterComponent;
class RomInstanceStr;
struct RomInstance;
struct SkelAnim;

struct ActorBranchEntry {
    u32 id;       // skeletal animation
    f32 step;     // 1, 2, ...: entries of one step load together
    u32 voiceTag; // played on note flag 0x40; 0 none
    u32 function; // script function called when the entry has finished; kNoFunction none
};
static_assert(sizeof(ActorBranchEntry) == 16);

struct ActorBranchTable {
    static constexpr int kMaxEntries = 32;
    u32 count;
    ActorBranchEntry entries[kMaxEntries];
};

struct ActorBranchParams {
    u32 actorName;
    u32 startMarker;
    u32 endMarker;
    u32 unused3, unused4, unused5;
    Ptr32<ComponentListHeader> animList; // multilist of ActorBranchEntry
    Ptr32<ComponentListHeader> unusedList;
    u32 hideActor;
};
static_assert(sizeof(ActorBranchParams) == 36);

class ActorBranchComponent : public BlockComponent<ActorBranchParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("actorbranch");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("actorbranchcomponent");
    static constexpr u32 kNoFunction = 0x25CBFC4F;
    static constexpr int kNoteVoice = 0x40;
    static constexpr int kNoteHide = 0x100;
    enum State : u8 {
        STATE_IDLE = 1,
        STATE_STARTING = 2,
        STATE_GETTING_READY = 3,
        STATE_READY = 4,
        STATE_PLAYING = 5,
        STATE_FINISHED = 6
    };

    ActorBranchComponent(int name, ComponentContainer* container, const void* params);
    ~ActorBranchComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();
    void Init() override;
    void Update(float dt) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void GetReady();
    bool IsReady();
    void Start();
    void Stop();
    bool IsDone() const;
    void LoadAnim(int step);
    void ReleaseAnim(int step);
    void PlayAnim(int entry);
    void CheckRomInstanceStreaming();
    void CancelRomInstanceStreaming();
    // Entry n (from 1) plays at the next advance; false (reported) for an entry outside the table.
    bool SetNextAnim(int n);
    static void AnimLoadedCB(void* self, SkelAnim* anim);
    static void UserAnimCB(Character* c, void* self, const SkelAnim* anim);
    static void DSetNextAnim(int nargs, int result);

    int GetState() const { return mState; }
    int GetStep() const { return mStep; }
    int GetLastStep() const { return mLastStep; }
    int GetPending() const { return mPending; }
    int GetHide() const { return mHide; }
    int GetNextEntry() const { return mNextEntry; }
    u32 GetFinishCallback() const { return mFinishCallback; }
    const ActorBranchTable& Table() const { return mTable; }
    // The person acted with, while it lives: persons are pooled, and one destroyed during the scene
    // (or its slot made another person since) is not this actor's any more.
    PersonSim* GetPerson() const { return mPerson.Get(); }
    CharacterComponent* GetCharacterComponent() const { return mpCharacter; }
    // The entry that plays now, or -1.
    int GetPlayingEntry() const { return mPlaying; }

  private:
    int PlayerIndex() const;
    void ReleaseHeld();

    ActorBranchTable mTable{};
    void SetPerson(PersonSim* p) { mPerson.Set(p); }
    PersonRef mPerson;
    CharacterComponent* mpCharacter = nullptr;
    ActorMarkers mMarkers;
    u8 mState = STATE_IDLE;
    u8 mHide = 0;
    u8 mSavedHide = 0;
    u8 mPending = 0;
    u8 mStep = 1;
    u8 mLastStep = 0;
    u8 mNextEntry = 0;
    s32 mUseNextEntry = 1;
    f32 mRemaining = 0;
    u32 mFinishCallback = 0;
    u32 mHeld = 0; // entries requested and not yet released
    int mPlaying = -1;
};

struct AnimationStreamParams {
    Ptr32<ComponentListHeader> animList;
};
static_assert(sizeof(AnimationStreamParams) == 4);

class AnimationStreamComponent : public BlockComponent<AnimationStreamParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animationstream");
    enum State : u8 { STATE_REQUEST = 0, STATE_REQUESTING = 1, STATE_ARRIVED = 2, STATE_DONE = 3 };

    AnimationStreamComponent(int name, ComponentContainer* container, const void* params);
    ~AnimationStreamComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    bool IsDone() const { return mState == STATE_DONE; }
    void Load();
    void Unload();
    void LoadAnim(int i);
    void ReleaseAnim(int i);
    static void AnimLoadedCB(void* self, SkelAnim* anim);
    int GetRequested() const { return mRequested; }
    int GetState() const { return mState; }

  private:
    int Count() const;
    u8 mState = STATE_REQUEST;
    u8 mRequested = 0;
    u8 mPending = 0;
};
