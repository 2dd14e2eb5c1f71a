// Numbers from data, in the objects that use them: one record of every registered descriptor type,
// each named as its type, loaded with the numbers the input picks (NaN, the infinities, huge,
// negative and tiny values, counts in and past their arrays; finite values kept within +-1e4, as a
// number far past any sensible range is not what this target is after); then a person of the "person" and
// "character" records (its own motion over a ground box, its light state, its listeners) and the
// follow camera of the "ballnchaincamera" record following it run for some frames, the person
// moved and made to jump by the input, under the ambient colour of the mission of the "mission"
// record, made as the game makes it and updated with them. No crash, no sanitizer report, and nothing
// that is not finite in the person's matrices and position, the camera's eye, chain end and matrix, the
// ambient colour, or a body of the world. Then an object of one component of any registered type,
// its parameter block of the input's numbers (a level object, weapon, physics component, vehicle,
// effect, particles, sound or AI component), runs some frames: nothing that is not finite in a body of
// the world or the object's matrix.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "anim/character_desc.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/components/component_struct.h"
#include "core/crc32.h"
#include "core/mem_outside.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "fuzz/desc_records.h"
#include "fuzz/engine_world.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "player/ballnchain_camera.h"
#include "player/person_camera_target.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/light_mgr.h"
#include "tools/lib/archetype_writer.h"

namespace {

using namespace fuzz_desc;

constexpr float kDt = 1.0f / 30;
constexpr int kFrames = 20;


// Every body of the world stands somewhere finite.
void CheckBodies() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world) return;
    for (hkpRigidBody* b : world->getRigidBodies()) {
        const hkVector4& p = b->getPosition();
        Check(std::isfinite(p(0)) && std::isfinite(p(1)) && std::isfinite(p(2)));
    }
}

// The mission of the "mission" record, made by the mission manager, its ambient colour set as the game
// sets it before the city loads. Null when the record was not loaded.
Mission* MakeMission() {
    Mission* m = MissionMgr::CreateMission(int(Cinder::Crc32("mission").Value()));
    if (m && m->mpDesc) LightMgr::SetAmbientColor(m->mpDesc->ambient);
    return m;
}

bool AmbientFinite() {
    const float* a = LightMgr::GetAmbientColorPtr();
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

void RunPersonAndCamera(Picker& in) {
    const PersonSimDesc* desc = PersonSimDesc_Find(Cinder::Crc32("person").Value());
    const auto* cdesc = static_cast<const CharacterDesc*>(
        DescMgr::FindID(int(Cinder::Crc32("character").Value()), int(Cinder::Crc32("character").Value())));
    PersonSim* person = nullptr;
    PersonCameraTarget target;
    if (desc) {
        person = new PersonSim;
        const V_t at{{0, 0.05f, 0}};
        const float angle = in.Float(); // the caller's numbers are finite: only the records are fuzzed
        person->Create(&at, std::isfinite(angle) ? angle : 0.0f, desc, (in.Byte() & 1) ? cdesc : nullptr, 0,
                       0, 1, 0, 0, 1, nullptr, nullptr, 0);
        target.mpPerson = person;
        PlayerMgr::SetCameraTarget(0, &target);
    }
    auto* cam = new BallNChainCamera;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (person && person->mbCreated) {
            // The stick, as the player's move asks: a direction of at most unit length; now and then a
            // jump.
            const u8 stick = in.Byte();
            if (stick & 0x80) {
                const float a = float(stick & 0x3F) * (6.2831853f / 64), m = (stick & 0x40) ? 1.0f : 0.5f;
                const V_t dir{{m * std::sin(a), 0, m * std::cos(a)}};
                person->SetMoveDirection(&dir);
            }
            if ((stick & 0xF0) == 0x70) person->DoJump();
            if (person->mbCreated) person->Update(kDt);
            if (person->mbCreated) {
                Check(Finite(person->mvPos));
                Check(Finite(person->mMtx));
                Check(Finite(person->mRenderMtx));
                cam->SetPlayerMtx(&person->mRenderMtx);
            }
        }
        cam->Update(nullptr, kDt);
        MissionMgr::Update(kDt);
        HavokPhysics::Update(kDt);
        TriggerMgr::Update(kDt);
        LightMgr::Update(kDt);
        Check(Finite(cam->GetPos()));
        Check(Finite(cam->GetChainEnd()));
        Check(Finite(cam->GetCamera()->mtx));
        Check(AmbientFinite());
        CheckBodies();
    }
    delete cam;
    PlayerMgr::SetCameraTarget(0, nullptr);
    if (person) {
        if (person->mbCreated) person->Destroy();
        delete person;
    }
    // What the person left in the world goes with the input: only the ground stays.
    Check(HavokPhysics::GetWorld()->getRigidBodies().size() == 1);
}

// The component types of the registered factories (level objects, weapons and damage objects, physics
// components, vehicles, effects, particles, sound, AI, cameras, cutscenes, abilities), found once by
// making one of each with zeros.
std::vector<int>& ComponentTypes() {
    static std::vector<int> types;
    return types;
}
void FindComponentTypes() {
    for (int i = 0; i < ComponentFactoryMgr::NumFactories(); ++i) {
        ComponentFactory* f = ComponentFactoryMgr::GetFactory(i);
        Component* c = f ? f->CreateComponent(0, nullptr, nullptr) : nullptr;
        if (!c) continue;
        const int type = c->GetType();
        delete c;
        const ArchetypeMgr::Registration* r = ArchetypeMgr::GetRegistration(type);
        if (r && r->size > 0 && r->rows) ComponentTypes().push_back(type);
    }
}

// The numbers of a parameter block in host order, by its rows; lists and strings stay empty.
void FillBlock(Picker& in, std::vector<uint8_t>& block, const ArchetypeMgr::Registration* r) {
    for (int i = 0; i < r->rowCount; ++i) {
        const ComponentStructDescEntry& row = r->rows[i];
        int floats = 0;
        switch (row.type) {
        case CFT_FLOAT:
        case CFT_ANGLE:
        case CFT_COS:
        case CFT_COS_HALF: floats = 1; break;
        case CFT_VECTOR:
        case CFT_COLOR3: floats = 3; break;
        case CFT_COLOR4: floats = 4; break;
        case CFT_BOX: floats = 6; break;
        case CFT_TRANSFORM: floats = 7; break;
        case CFT_WORD:
            if (row.offset + 4 <= block.size()) PutI(block.data(), int(row.offset), in.Int());
            break;
        default: break;
        }
        for (int k = 0; k < floats && row.offset + 4 * (k + 1) <= block.size(); ++k)
            PutF(block.data(), int(row.offset) + 4 * k, in.Float());
    }
}

// An object of one component of the type the input picks, its block of the input's numbers, loaded
// as the disc's archetype records are, made over the ground and run for some frames.
void RunComponent(Picker& in) {
    const std::vector<int>& types = ComponentTypes();
    if (types.empty()) return;
    const int type = types[(size_t(in.Byte()) << 8 | in.Byte()) % types.size()];
    const ArchetypeMgr::Registration* r = ArchetypeMgr::GetRegistration(type);
    ArchetypeComponentImage comp;
    comp.name = Cinder::Crc32("fuzzed").Value();
    comp.type = u32(type);
    comp.block.assign(size_t(r->size), 0);
    FillBlock(in, comp.block, r);
    comp.rows = r->rows;
    comp.rowCount = r->rowCount;
    for (int i = 0; i < r->rowCount; ++i)
        if (r->rows[i].type == CFT_LIST || r->rows[i].type == CFT_MULTILIST)
            comp.lists.push_back(ArchetypeBlockRef::List({}));
    ArchetypeImage arch;
    arch.name = u32(type) ^ 0x5eed5eedu;
    arch.components = {comp};
    ArchetypeBinaryWriter file;
    file.Section({arch});
    // Loaded data stays with its archetype, which lives on when replaced (in the engine heap, as the
    // game keeps it).
    const auto* bytes = new std::vector<uint8_t>(file.Take());
    if (ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bytes->data()), int(bytes->size())) != 1) return;
    Mtx_t m{};
    for (int i = 0; i < 3; ++i)
        m.m[i][i] = 1;
    m.m[3][1] = 1;
    m.m[3][3] = 1;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, int(arch.name), 0, int(arch.name), 0, nullptr);
    if (!c) return;
    for (int frame = 0; frame < kFrames / 2; ++frame) {
        ComponentFactoryMgr::Update(kDt);
        ComponentContainerMgr::Update(kDt);
        HavokPhysics::Update(kDt);
        TriggerMgr::Update(kDt);
        CheckBodies();
    }
    Check(Finite(*c->GetCompMtx()));
    c->Release();
    ComponentContainerMgr::Flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own memory (its corpus grows over a long run) stays out of the engine heaps.
    Mem_SetOutsideEngine(false);
    static bool ready = [] {
        if (!FuzzWorld_Create(KeepReport)) return false; // reports kept to be checked
        FindComponentTypes();
        return true;
    }();
    if (!ready) __builtin_trap();
    Picker in{data, size};
    in.limit = 1e4f; // finite numbers past any sane range (the camera's chain of -3e38) are another matter
    LoadAllTypes(in);
    DescMgr::Fixup();
    MakeMission();
    RunPersonAndCamera(in);
    RunComponent(in);
    MissionMgr::DestroyMission();
    DescMgr::FlushFile(kFileId);
    Mem_SetOutsideEngine(true);
    return 0;
}
