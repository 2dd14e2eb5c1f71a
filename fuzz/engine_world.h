// The engine as the object fuzz targets run it: the managers that make and update components, a
// physics world with its ground box and every descriptor type registered; made once, since a world
// per input would cost more than the run.
#pragma once
#include <cmath>

#include "core/components/archetype_mgr.h"
#include "core/math_types.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/mission_mgr.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "render/light_mgr.h"
#include "startup/core_services.h"
#include "startup/game_root.h"

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}
inline bool Finite(const V_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool Finite(const Mtx_t& m) {
    for (const auto& row : m.m)
        for (float f : row)
            if (!std::isfinite(f)) return false;
    return true;
}

inline void FuzzWorld_MakeGround() {
    HavokPhysics::Create(5000, -9.8f);
    hkSetErrorReport([](const char*, void*) {}, nullptr); // expected, and slow to print
    auto* groundShape = new hkpBoxShape(hkVector4(50, 1, 50));
    const V_t groundAt{{0, -1, 0}};
    hkpRigidBody* ground = HavokPhysics::CreateRigidBody(groundShape, &groundAt, nullptr, 0,
                                                         hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    HavokPhysics::GetWorld()->addEntity(ground);
    ground->removeReference();
    groundShape->removeReference();
}

// Reports go to the hook: refusals are expected, and printing them slows the run. False when the
// script machine or the descriptor manager could not be made.
inline bool FuzzWorld_Create(void (*reportHook)(const char*)) {
    OSHost_SetReportHook(reportHook);
    Startup_RegisterCoreServices();
    if (!DScriptMgr::Create(5120, 1536, 5120)) return false;
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
    ComponentContainerMgr::Create();
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    LightMgr::Create();
    MissionMgr::Create();
    FuzzWorld_MakeGround();
    Game_RegisterDesc();
    return DescMgr::mpMgr != nullptr;
}
