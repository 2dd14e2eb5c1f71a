// Numbers from scripts: every registered native script function (each class's functions under their
// long names, and the plain ones) called with the arguments the input picks: wrong kinds, NaN, the
// infinities, huge and tiny numbers, strings, tables, keys, functions; on a person, on a table that is
// no object, or on nothing. Between the calls the person runs some frames. No crash, no sanitizer
// report, and nothing that is not finite in the person's position and matrices or a body of the world.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/mem_outside.h"
#include "core/script/desc_mgr.h"
#include "fuzz/desc_records.h"
#include "fuzz/engine_world.h"
#include "core/script/script_mgr.h"
#include "game/mission_mgr.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "render/light_mgr.h"

namespace {

constexpr float kDt = 1.0f / 30;
constexpr int kMaxCalls = 24;
constexpr int kMaxArgs = 8;
constexpr long long kStepBudget = 20000;
constexpr int kFileId = 0x5eed;

using Input = fuzz_desc::Picker;

void AppendBE(std::vector<char>& out, u32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char(v >> s));
}

// One record of every registered type with rows, at its defaults, named as its type: the person and
// its character are made from them.
void LoadDefaults() {
    std::vector<char> file;
    AppendBE(file, DescMgr::kBinaryMagic);
    for (int i = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0 || !t->entries) continue;
        std::vector<char> host(size_t(t->recordSize), 0), disc(size_t(t->recordSize), 0);
        DescMgr::SetDefaults(host.data(), t->entries, t->entryCount, 0);
        disc = host;
        if (t->byteSwap)
            t->byteSwap(disc.data());
        else
            DescMgr::SwapByEntries(disc.data(), host.data(), t->entries, t->entryCount, 0);
        for (u32 w : {t->typeId, t->typeId, 0u, 0u, 0u, u32(t->recordSize)})
            AppendBE(file, w);
        file.insert(file.end(), disc.begin(), disc.end());
    }
    DescMgr::LoadFile(file.data(), int(file.size()), kFileId);
    DescMgr::Fixup();
}

// The native functions registered as globals, in key order (the same each run).
std::vector<u32>& Natives() {
    static std::vector<u32> keys;
    return keys;
}
void CollectNatives() {
    VM::VarCall(
        [](int key, VM::VarType* v, void*) {
            if (v->type == VM::TYPE_FUNCTION && v->Object()->Function()->native) Natives().push_back(u32(key));
        },
        nullptr);
    std::sort(Natives().begin(), Natives().end());
}

// An argument of the kind the input picks.
void PutArg(Input& in, VM::VarType* slot, PersonSim* person) {
    const uint8_t b = in.Byte();
    switch (b % 8) {
    case 0:
    case 1:
    case 2:
    case 3: slot->SetNumber(in.Float()); break;
    case 4: VM::SetString(slot, VM::NewString((b & 0x80) ? "fuzz" : "")); break;
    case 5: {
        VM::VMObject* t = (b & 0x80) && person ? person->GetKestrelTable() : VM::NewTable(nullptr);
        if (t && !(b & 0x80)) {
            // a position table whose fields are the input's numbers
            VM::VarType n{};
            for (const char* k : {"x", "y", "z", "angle"}) {
                n.SetNumber(in.Float());
                VM::SetTableVar(t, Cinder::Crc32(k).Value(), &n);
            }
        }
        VM::SetTable(slot, t);
        break;
    }
    case 6: slot->Set(VM::TYPE_USERDATA, (b & 0x80) ? in.Word() : Cinder::Crc32("fuzz").Value()); break;
    default:
        if (b & 0x80)
            VM::SetBool(slot, b & 0x40);
        else
            slot->SetNil();
        break;
    }
}

void RunPerson(PersonSim* p, int frames) {
    for (int i = 0; i < frames && p->mbCreated; ++i) {
        p->Update(kDt);
        if (!p->mbCreated) break;
        Check(Finite(p->mvPos));
        Check(Finite(p->mMtx));
        Check(Finite(p->mRenderMtx));
    }
    HavokPhysics::Update(kDt);
    for (hkpRigidBody* b : HavokPhysics::GetWorld()->getRigidBodies()) {
        const hkVector4& q = b->getPosition();
        Check(std::isfinite(q(0)) && std::isfinite(q(1)) && std::isfinite(q(2)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mem_SetOutsideEngine(false);
    static bool ready = [] {
        if (!FuzzWorld_Create([](const char*) {})) return false;
        LoadDefaults();
        return true;
    }();
    if (!ready) __builtin_trap();
    Input in{data, size};
    const PersonSimDesc* desc = PersonSimDesc_Find(Cinder::Crc32("person").Value());
    const auto* cdesc = static_cast<const CharacterDesc*>(
        DescMgr::FindID(int(Cinder::Crc32("character").Value()), int(Cinder::Crc32("character").Value())));
    auto* person = new PersonSim;
    const V_t at{{0, 0.05f, 0}};
    if (desc) person->Create(&at, 0.0f, desc, cdesc, 0, 0, 1, 0, 0, 1, nullptr, nullptr, 0);
    if (person->mbCreated) person->GetKestrelTable(); // its class's functions are registered with it
    if (Natives().empty()) CollectNatives();
    const std::vector<u32>& natives = Natives();
    for (int call = 0; call < kMaxCalls && in.at < in.size && !natives.empty(); ++call) {
        const u32 key = natives[(size_t(in.Byte()) << 8 | in.Byte()) % natives.size()];
        VM::VarType* fn = VM::GetVar(key);
        if (!fn || fn->type != VM::TYPE_FUNCTION) continue;
        const int nargs = 1 + in.Byte() % kMaxArgs;
        const uint8_t self = in.Byte() % 4;
        VM::VarType* s0 = VM::GetStack(0);
        if (self < 2 && person->mbCreated)
            VM::SetTable(s0, person->GetKestrelTable());
        else if (self == 2)
            VM::SetTable(s0, VM::NewTable(nullptr));
        else
            PutArg(in, s0, person->mbCreated ? person : nullptr);
        for (int i = 1; i < nargs; ++i)
            PutArg(in, VM::GetStack(i), person->mbCreated ? person : nullptr);
        VM::SetStepBudget(kStepBudget);
        VM::Call(fn->Object(), 0, nargs, 40);
        VM::SetStepBudget(-1);
        if (person->mbCreated) RunPerson(person, 2);
    }
    if (person->mbCreated) RunPerson(person, 4);
    DScriptMgr::Update(kDt);
    if (person->mbCreated) person->Destroy();
    delete person;
    VM::CollectGarbage();
    Mem_SetOutsideEngine(true);
    return 0;
}
