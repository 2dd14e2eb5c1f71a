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

void PersonSimMgr::PersonSimCreateParams::Init(int p, u32 person, u32 chr, int opt0, int opt1, int opt2,
                                               int opt3, int opt4, VM::VMObject* s, KestrelObject* o) {
    pool = p;
    personDesc = person;
    character = chr;
    options[0] = opt0;
    options[1] = opt1;
    options[2] = opt2;
    options[3] = opt3;
    options[4] = opt4;
    script = s;
    owner = o;
}

PersonSim* PersonSimMgr::GetPersonSimPlayer(const V_t* pos, float angle, int playerNumber,
                                            const PersonSimCreateParams& params) {
    const PersonSimDesc* desc = PersonSimDesc_Find(params.personDesc);
    if (!desc) {
        OSReport("PersonSimMgr - Error, no person descriptor 0x%08X\n", params.personDesc);
        return nullptr;
    }
    const auto* cdesc = static_cast<const CharacterDesc*>(
        params.character ? DescMgr::FindID(int(params.character), int(Cinder::Crc32("character").Value()))
                         : nullptr);
    PersonSim* person = new PersonSim;
    if (!person) return nullptr;
    person->Create(pos, angle, desc, cdesc, params.options[0], params.options[1], params.options[2], 1,
                   params.options[4], playerNumber, params.script, params.owner, params.options[3]);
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
