// Numbers from data: every registered descriptor type loaded from a binary descriptor file whose
// float and integer fields (array counts included) hold the values the input picks, among them NaN,
// the infinities, huge, negative and tiny numbers; then the objects made from such numbers (a rigid
// body from a "physicalproperty" block over ground, a light and a lit object, the rain) run for some
// frames, and an attack is bound to its record. No crash, no sanitizer report, no record left with a number that is not finite or a count
// past its array, no body, light box or rain drop that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "combat/attack_definition.h"
#include "core/components/component_struct.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "startup/game_root.h"
#include "core/job.h"
#include "core/mem_outside.h"
#include "core/script/desc_mgr.h"
#include "fuzz/desc_records.h"
#include "game/rain_mgr.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "render/light_mgr.h"

namespace {

using namespace fuzz_desc;

bool Finite(const hkVector4& v) {
    return std::isfinite(v(0)) && std::isfinite(v(1)) && std::isfinite(v(2));
}

// The world with its ground box, made once: a world per input would cost more than the run.
void MakeWorld() {
    HavokPhysics::Create(5000, -9.8f);
    hkSetErrorReport([](const char*, void*) {}, nullptr); // expected, and slow to print
    hkpWorld* world = HavokPhysics::GetWorld();
    auto* groundShape = new hkpBoxShape(hkVector4(50, 1, 50));
    const V_t groundAt{{0, -1, 0}};
    hkpRigidBody* ground = HavokPhysics::CreateRigidBody(groundShape, &groundAt, nullptr, 0,
                                                         hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    world->addEntity(ground);
    ground->removeReference();
    groundShape->removeReference();
}

// A body made from a "physicalproperty" chain of the input's numbers, over the ground box.
void RunBody(Picker& in) {
    hkpWorld* world = HavokPhysics::GetWorld();
    // The component's parameter records in host order, as a loaded chain holds them.
    const char* names[] = {"mass",          "friction",       "restitution",
                           "lineardamping", "angulardamping", "gravityFactor"};
    std::vector<u32> chain;
    for (const char* n : names) {
        const float f = in.Float();
        u32 w;
        std::memcpy(&w, &f, 4);
        chain.push_back(Cinder::Crc32(n).Value());
        chain.push_back(u32(1) | u32(12) << 16); // kind 1, flags 0, size 12 (little-endian header)
        chain.push_back(w);
    }
    std::memcpy(reinterpret_cast<char*>(&chain[chain.size() - 3]) + 5, "\x80", 1); // the last record
    PhysicalPropertyParams defaults = {1.0f, 0.5f, 0.4f, 0.0f, 0.05f, 1.0f, 0, 0};
    PhysicalPropertyComponent props(0, nullptr, &defaults);
    Component_InitStruct(props.MutableParams(), reinterpret_cast<const ComponentHeader*>(chain.data()), 8,
                         aPhysicalPropertyComponentStructDesc, 0, 0, 0);
    auto* sphere = new hkpSphereShape(0.5f);
    const V_t at{{2, 3, 0}};
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_DYNAMIC,
                                                       &props, nullptr, nullptr);
    world->addEntity(body);
    const hkVector4 v(in.Float(), in.Float(), in.Float());
    body->setLinearVelocity(v);
    for (int i = 0; i < 30; ++i)
        HavokPhysics::Update(1.0f / 60);
    if (!Finite(body->getPosition())) __builtin_trap();
    // Rays still find the ground away from the body.
    const V_t from{{30, 10, 30}}, to{{30, -10, 30}};
    if (!HavokPhysics::DoRayCast(&from, &to, 0, nullptr, nullptr, nullptr)) __builtin_trap();
    world->removeEntity(body);
    body->removeReference();
    sphere->removeReference();
    if (world->getRigidBodies().size() != 1) __builtin_trap(); // only the ground stays
}

// A light and a lit object of the input's numbers.
void RunLights(Picker& in) {
    LightMgr::Create();
    Light light{};
    light.flags = in.Byte() & (Light::MOVING | Light::SPOT | Light::SPECULAR | Light::W_SET);
    for (float& f : light.pos)
        f = in.Float();
    for (float& f : light.color)
        f = in.Float();
    light.innerRadius = in.Float();
    light.outerRadius = in.Float();
    LightMgr::AddLight(&light);
    const V_t p{{in.Float(), in.Float(), in.Float()}};
    LightState* s = LightMgr::NewLightState(in.Byte() & 1, &p, in.Float(), nullptr);
    for (int i = 0; i < 10; ++i) {
        const V_t to{{in.Float(), in.Float(), in.Float()}};
        LightMgr::UpdateLight(&light, &to);
        LightMgr::Update(1.0f / 60);
        if (s) s->Update(&p, 1.0f / 60);
    }
    LightMgr::RemoveLight(&light);
    if (s) LightMgr::DeleteLightState(s);
    LightMgr::Destroy();
}

// The rain of the loaded "rain" record.
void RunRain(u32 key) {
    RainMgr::Create(int(key));
    if (!RainMgr::GetInstance()) return;
    RainMgr::Enable();
    RainMgr::TurnOn();
    for (int i = 0; i < 20; ++i)
        RainMgr::Update(1.0f / 60);
    RainMgr* m = RainMgr::GetInstance();
    for (int i = 0; i < m->mDesc.dropMax; ++i) {
        const V_t& d = m->mpDrops[i].position;
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) __builtin_trap();
    }
    RainMgr::Destroy();
}

// An attack bound to the loaded "attackdefinition" record (with the loaded button mapping): its
// attributes are read within their table whatever count the data gave.
void RunAttack(u32 key) {
    AttackDefinition a;
    a.changeDescriptor(int(key));
    if (!a.mpDesc) return;
    if (a.mpDesc->attributes.count > u32(AttackAttributesTable::kMaxEntries)) __builtin_trap();
    volatile bool unblockable = a.isUnblockable();
    (void)unblockable;
    for (int slot = -1; slot <= AttackDefinition::WL_NUM; ++slot)
        if ((slot < 0 || slot >= AttackDefinition::WL_NUM) && (a.getActivateMsg(slot) || a.getDeactivateMsg(slot)))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own memory (its corpus grows over a long run) stays out of the engine heaps.
    Mem_SetOutsideEngine(false);
    static bool ready = [] {
        OSHost_SetReportHook(KeepReport); // kept to be checked; printing them would slow the run
        Game_RegisterDesc();
        MakeWorld();
        Job__New(MemDelay_New, 0);
        return DescMgr::mpMgr != nullptr;
    }();
    if (!ready) __builtin_trap();
    Picker in{data, size};
    const std::vector<u32> keys = LoadAllTypes(in);
    DescMgr::Fixup();
    u32 rainKey = 0, attackKey = 0;
    for (int i = 0, k = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0) continue;
        if (t->typeId == Cinder::Crc32("rain").Value()) rainKey = keys[size_t(k)];
        if (t->typeId == AttackDefinition::kDescType) attackKey = keys[size_t(k)];
        ++k;
    }
    RunBody(in);
    RunLights(in);
    RunRain(rainKey);
    RunAttack(attackKey);
    DescMgr::FlushFile(kFileId);
    // The frames the game runs between two inputs: what was handed to the delayed free (the rain's
    // drops) is freed in the third.
    for (int i = 0; i < 3; ++i)
        JobLib_ExecuteUpdateJobs(1.0f / 60);
    Mem_SetOutsideEngine(true);
    return 0;
}
