#include "game/city_bodies.h"
#include "game/shaded_cube.h"

#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/rom_instance.h"
#include "physics/havok_physics.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

bool CityBodies::Drop(float x, float z) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world || mvCount) return world != nullptr;
    auto* ball = new hkpSphereShape(kRadius);
    auto* crate = new hkpBoxShape(hkVector4(kRadius, kRadius, kRadius), 0.01f);
    for (int i = 0; i < kCount; ++i) {
        const V_t at = {{x + float(i % 3) * 2.5f, 4.0f + float(i), z + float(i / 3) * 2.5f}};
        const Q_t tilt = {0.2f * float(i % 2), 0.1f * float(i), 0, 1}; // the first falls flat
        hkpRigidBody* b =
            HavokPhysics::CreateRigidBody(IsBall(i) ? static_cast<hkpShape*>(ball) : crate, &at, &tilt,
                                          HavokPhysics::GetCollisionFilter(LAYER_DYNAMIC, 0),
                                          hkpMotion::MOTION_DYNAMIC, nullptr, nullptr, nullptr);
        if (IsBall(i)) { // balls roll to a stop
            b->setLinearDamping(0.3f);
            b->setAngularDamping(0.8f);
        }
        world->addEntity(b);
        mapBodies[mvCount++] = b;
    }
    ball->removeReference();
    crate->removeReference();
    return true;
}

void CityBodies::Clear() {
    hkpWorld* world = HavokPhysics::GetWorld();
    for (int i = 0; i < mvCount; ++i) {
        if (world && mapBodies[i]->getWorld() == world) world->removeEntity(mapBodies[i]);
        mapBodies[i]->removeReference();
        mapBodies[i] = nullptr;
    }
    mvCount = 0;
}

void CityBodies::Render() {
    if (mvCount) RenderObj_AddCB(3, 0, Draw, this, nullptr, 0.0f);
}

void CityBodies::Draw(void* self) {
    auto* bodies = static_cast<CityBodies*>(self);
    for (int i = 0; i < bodies->mvCount; ++i) {
        const hkTransform t = bodies->mapBodies[i]->getTransform();
        Mtx_t m; // rows: the images of the axes, then the position
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] = t.getRotation()(c, r) * kRadius;
        for (int c = 0; c < 3; ++c)
            m.m[3][c] = t.getTranslation()(c);
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
        m.m[3][3] = 1;
        if (IsBall(i))
            ShadedCube_Draw(&m, 255, 64, 64);
        else
            ShadedCube_Draw(&m, 64, 85, 255);
    }
}

int CityBodies::KeepLimbsOnGround(u32 groundIcs) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world) return 0;
    int marked = 0;
    for (hkpRigidBody* b : world->getRigidBodies()) {
        if (!b->isFixed() || b->hasProperty(kNoCutOffProperty)) continue;
        const auto* owner = static_cast<ComponentContainer*>(
            HavokPhysics::GetObjectPropertyPtr(b, Cinder::Crc32("owner").Value()));
        const ::RomInstance* rom = owner ? owner->GetRomInstance() : nullptr;
        if (!rom || RomInstance_IcsName(rom) != groundIcs) continue;
        HavokPhysics::SetObjectPropertyInt(b, kNoCutOffProperty, 1);
        ++marked;
    }
    return marked;
}
