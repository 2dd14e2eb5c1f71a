// The owner of all persons and their character data. Stand-in until the person pools land: the
// manager exists for one world; the player's person is made and ended here.
#pragma once
#include "core/math_types.h"
#include "core/script/vm.h"
#include "host/os/types.h"

class KestrelObject;
class PersonSim;

class PersonSimMgr {
  public:
    // What a person is made from: pool, "person" and "character" descriptor keys, five creation
    // options passed on to PersonSim::Create, a script object and the owner.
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

    static void Create();
    static void Destroy();
    static PersonSimMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Render();
    // Back to no persons, the manager kept (a mission restart or a world's teardown).
    static void Restart();

    // The person pools have loaded what they preload (the mission waits for it). Stand-in control.
    static int IsPreloadingDone();
    static void SetPreloadingDoneForTest(int done);

    // A physical person with the player number, or null (no "person" descriptor of that key).
    PersonSim* GetPersonSimPlayer(const V_t* pos, float angle, int playerNumber,
                                  const PersonSimCreateParams& params);
    // Unlocks the person; ends it when no lock is left.
    void ReleasePersonSim(PersonSim* person);

  private:
    static PersonSimMgr* mpMgr;
};
