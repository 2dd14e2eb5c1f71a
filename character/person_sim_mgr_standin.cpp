#include "character/person_sim_mgr.h"

#include "character/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"

PersonSimMgr* PersonSimMgr::mpMgr = nullptr;

void PersonSimMgr::Create() {
    if (!mpMgr) mpMgr = new PersonSimMgr;
}
void PersonSimMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void PersonSimMgr::Update(float) {}
void PersonSimMgr::Render() {}
void PersonSimMgr::Restart() {}

namespace {
int sPreloadingDone = 1;
} // namespace

int PersonSimMgr::IsPreloadingDone() {
    return sPreloadingDone;
}
void PersonSimMgr::SetPreloadingDoneForTest(int done) {
    sPreloadingDone = done;
}

void PersonSimMgr::PersonSimCreateParams::Init(int pool, u32 descKey, u32 characterKey, int option1,
                                               int option2, int option3, int option4, int option5,
                                               VM::VMObject* script, KestrelObject* owner) {
    mnPool = pool;
    mnDescKey = descKey;
    mnCharacterKey = characterKey;
    manOptions[0] = option1;
    manOptions[1] = option2;
    manOptions[2] = option3;
    manOptions[3] = option4;
    manOptions[4] = option5;
    mpScript = script;
    mpOwner = owner;
}

PersonSim* PersonSimMgr::GetPersonSimPlayer(const V_t* pos, float angle, int playerNumber,
                                            const PersonSimCreateParams& params) {
    const PersonSimDesc* desc = PersonSimDesc_Find(params.mnDescKey);
    if (!desc) {
        OSReport("PersonSimMgr - Error, no person descriptor 0x%08X\n", params.mnDescKey);
        return nullptr;
    }
    const auto* cdesc = static_cast<const CharacterDesc*>(
        params.mnCharacterKey
            ? DescMgr::FindID(int(params.mnCharacterKey), int(Cinder::Crc32("character").Value()))
            : nullptr);
    PersonSim* person = new PersonSim;
    if (!person) return nullptr;
    person->Create(pos, angle, desc, cdesc, params.manOptions[0], params.manOptions[1], params.manOptions[2],
                   1, params.manOptions[4], playerNumber, params.mpScript, params.mpOwner,
                   params.manOptions[3]);
    person->Lock();
    return person;
}

void PersonSimMgr::ReleasePersonSim(PersonSim* person) {
    if (!person) return;
    person->Unlock();
    if (person->mnLockCount > 0) return;
    person->Destroy();
    delete person;
}
