// The owner of every person of a mission: three pools of persons built once and handed out and taken
// back, twenty shared character data entries (the streamed meshes and textures of each character in
// use, loaded once whatever the number of persons using them), the persons' frame update, and rays
// cast against the world and the persons' capsules at once. Scripts reach it as "personsimmgr".
#pragma once
#include <memory>

#include "anim/character_desc.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"
#include "host/physkit/physkit.h"
#include "core/script/kept_class_table.h"
#include "core/script/vm.h"

class KestrelObject;
class Mesh3dStr;
class PersonSim;
class ComponentContainer;
class TexRomStr;
struct CharacterDesc;
struct Limbs;

class PersonSimMgr : private DescMgr::Holder {
  public:
    static constexpr int kNumPools = 3;
    static constexpr int kPoolSizes[kNumPools] = {30, 31, 1};
    static constexpr int kPlayerPool = 1;
    static constexpr int kNumCharacterData = 20;
    static constexpr int kNumLimbSets = 5, kNumMeshes = 4, kNumTextures = 27;

    struct CharacterDataPoolEntry {
        u32 mnKey = 0; // 0: free
        const CharacterDesc* mpDesc = nullptr;
        std::unique_ptr<CharacterDesc> mpKeptDesc; // a copy of the record, once its file went
        u8 mnRefCount = 0;
        u8 mbLoadPending = 0, mbLoaded = 0, mbLoadFailed = 0, mbPreloading = 0, mbLoadedNotified = 0;
        VM::VMObject* mpPreloadCB = nullptr; // locked while held
        const Limbs* mapLimbs[kNumLimbSets] = {};
        Mesh3dStr** mapLimbMeshes[kNumLimbSets] = {}; // one per limb of the table
        Mesh3dStr* mapMeshes[kNumMeshes] = {};
        TexRomStr* mapTextures[kNumTextures] = {};
        TexRomStr* mapTextures2[kNumTextures] = {};
        bool mbLoadStarted = false;
    };

    struct PersonSimCreateParams {
        void Init(int pool, u32 descKey, u32 characterKey, int option1 = 0, int option2 = 0, int option3 = 0,
                  int option4 = 0, int option5 = 0, VM::VMObject* script = nullptr,
                  KestrelObject* owner = nullptr);
        s32 mnPool;
        u32 mnDescKey;
        u32 mnCharacterKey;
        s32 manOptions[5];
        VM::VMObject* mpScript;
        KestrelObject* mpOwner;
    };

    struct PersonRayCastHitObject {
        hkpRigidBody* mpRigidBody; // null for a person hit
        PersonSim* mpPerson;       // null for a world hit
        f32 mfFraction;            // 0 at the ray's start, 1 at its end
        V_t mvNormal;
        s32 mnCapsule; // -1 for world hits and big-capsule hits
    };

    class PersonRayHitCollector : public hkpRayHitCollector {
      public:
        void addRayHit(const hkpCdBody& cdBody, const hkpShapeRayCastCollectorOutput& hitInfo) override;
        // Keeps the hit, or, when full, puts it in the place of the farthest kept.
        void AddHit(const PersonRayCastHitObject& hit);
        static int SortCB(const void* a, const void* b);

        s32 mnNumHits = 0;
        s32 mnCapacity = 0;
        PersonRayCastHitObject* mpHits = nullptr;
    };

    static void Create();
    static void Destroy();
    static PersonSimMgr* GetInstance() { return mpInstance; }

    PersonSim* GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams& params);
    PersonSim* GetPersonSimPlayer(const V_t* pos, float angle, int playerNumber,
                                  const PersonSimCreateParams& params);
    PersonSim* GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams& params);
    // Unlocks the person; ends it when nothing holds it any more.
    void ReleasePersonSim(PersonSim* person);
    // Ends the person whatever its lock count; nothing for a person the manager does not hand out.
    void DeletePersonSim(PersonSim* person);
    // Ends every person that nothing holds.
    static void Restart();
    // Moves the person onto another character's data; the new character descriptor, or null.
    const CharacterDesc* ChangeCharacter(PersonSim* person, u32 characterKey);
    // Character records a mission unloads under the pool's entries: the entries and the persons on them
    // go on with copies.
    void DescsGoing() override;
    void PreloadChar(u32 characterKey, VM::VMObject* callback);
    void UnloadChar(u32 characterKey);
    // Nothing preloading is waiting for its data (true without pools).
    static int IsPreloadingDone();
    // Test control: 0 or 1 forces the answer of IsPreloadingDone, -1 gives it back to the pools.
    static void SetPreloadingDoneForTest(int done) { mnPreloadingDoneForTest = done; }
    static int PreloadingDoneForTest() { return mnPreloadingDoneForTest; }
    // Hits of the segment on the world's bodies and the persons, nearest first; how many were written.
    int DoRayCastList(const V_t* from, const V_t* to, u32 filterInfo, PersonRayCastHitObject* hits,
                      int capacity, int includePlayers);
    // The pools' frame (nothing without pools). Persons draw nothing of their own yet.
    static void Update(float dt);
    // Files every person in use into this frame's drawing.
    static void Render();

    // Inspection.
    int GetInUseCount(int pool) const { return maPools[pool].mnInUse; }
    int GetPoolSize(int pool) const { return maPools[pool].mnSize; }
    PersonSim* GetPoolPerson(int pool, int i) const { return maPools[pool].mpEntries[i].mpPerson; }
    bool IsInUse(int pool, int i) const { return maPools[pool].mpEntries[i].mbInUse != 0; }
    const CharacterDataPoolEntry& GetCharacterData(int i) const { return maCharacterData[i]; }
    // The data entry of a person in use, or null.
    const CharacterDataPoolEntry* FindCharacterData(const PersonSim* person) const;
    int GetLoadsStarted() const { return mnLoadsStarted; }

    static void DPreload(int nargs, int result);
    static void DUnload(int nargs, int result);
    static void DPrintStats(int nargs, int result);
    static void DRemoveCharacter(int nargs, int result);
    static void DEnableCounters(int nargs, int result);
    // spawn(self, {x, y, z, angle}, person descriptor, character, animation table [, health]): a
    // person of the first pool stands there with nothing to drive it (a sparring partner, a dummy);
    // true when one did.
    static void DSpawn(int nargs, int result);

  private:
    // A container about to go: whoever rides it gets off.
    static void ContainerGoing(ComponentContainer* c);
    struct PoolEntry {
        PersonSim* mpPerson = nullptr;
        CharacterDataPoolEntry* mpData = nullptr;
        s32 mbInUse = 0;
    };
    struct Pool {
        s32 mnInUse = 0;
        s32 mnSize = 0;
        PoolEntry* mpEntries = nullptr;
    };

    PersonSimMgr();
    ~PersonSimMgr();
    PersonSim* GetPersonSimInternal(const V_t* pos, float angle, const PersonSimCreateParams& params,
                                    int physical, int playerNumber);
    CharacterDataPoolEntry* AddCharacterToDataPool(u32 key);
    void StartCharacterDataLoad(CharacterDataPoolEntry* entry);
    static bool IsCharacterDataLoaded(const CharacterDataPoolEntry* entry);
    void DeleteCharacterData(CharacterDataPoolEntry* entry);
    PoolEntry* FindEntry(const PersonSim* person);
    bool IsUsedByPersons(const CharacterDataPoolEntry* entry) const;

    void UpdatePools(float dt);
    void RestartPools();
    bool IsPreloadingDonePools() const;

    static PersonSimMgr* mpInstance;
    static inline int mnPreloadingDoneForTest = -1;
    static KeptClassTable mpClassTable;

    PersonRayHitCollector* mpRayCollector = nullptr;
    Pool maPools[kNumPools];
    s32 mnLoadsStarted = 0;
    CharacterDataPoolEntry maCharacterData[kNumCharacterData];
    PersonSim* mpUpdating = nullptr; // the person whose update runs
    bool mbDeleteUpdating = false;   // ended from inside its own update: ended once it returns
};
