// The owner of all persons. Stand-in until the person pools land: the player's person is made and
// released here, one at a time.
#pragma once
#include "core/math_types.h"
#include "core/script/vm.h"
#include "host/os/types.h"

class KestrelObject;
class PersonSim;

class PersonSimMgr {
  public:
    struct PersonSimCreateParams {
        void Init(int pool, u32 personDesc, u32 character, int opt0, int opt1, int opt2, int opt3, int opt4,
                  VM::VMObject* script, KestrelObject* owner);
        s32 pool;
        u32 personDesc, character;
        s32 options[5];
        VM::VMObject* script;
        KestrelObject* owner;
    };

    // A physical person with the player number, or null (no "person" descriptor of that key).
    static PersonSim* GetPersonSimPlayer(const V_t* pos, float angle, int playerNumber,
                                         const PersonSimCreateParams& params);
    // Unlocks the person; deletes it when no lock is left.
    static void ReleasePersonSim(PersonSim* person);
};
