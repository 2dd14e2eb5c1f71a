/*
 * Creates a small set of physics props, draws them, and marks the ground's fixed bodies so that
 * the limb cut-off spares them. Drop fills the array of containers; Body and Draw read the
 * simulated pose back from the physics body, and Clear destroys the containers. Render only queues
 * Draw with this object as its argument, so the object must still exist when the bin is drawn.
 */
#include "game/city_bodies.h"
#include "game/shaded_cube.h"

#include <string>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "physics/physical_base_component.h"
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
    // A second call while props exist creates nothing and still returns true; Clear must come
    // first for a new drop.
    if (!world || mvCount) return world != nullptr;
    for (int i = 0; i < kCount; ++i) {
        // Three columns and two rows, 2.5 apart: i = 4 lands at x + 2.5, z + 2.5, starting from
        // height 8.
        const V_t at = {{x + float(i % 3) * 2.5f, 4.0f + float(i), z + float(i / 3) * 2.5f}};
        Q_t tilt = {0.2f * float(i % 2), 0.1f * float(i), 0, 1}; // the first falls flat
        Q_Norm(&tilt);
        Mtx_t m;
        Mtx_QV(&m, &tilt, &at);
        if (!IsBall(i)) m.m[3][1] -= 0.55f; // a crate's body stands raised by its half height
        const char* archetype = IsBall(i) ? "citywalkball" : "citywalkcrate";
        const std::string name = std::string(archetype) + "_" + std::to_string(i);
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(
            &m, int(Cinder::Crc32(archetype).Value()), 0, int(Cinder::Crc32(name.c_str()).Value()), 0, nullptr);
        if (!c) continue;
        mapObjects[mvCount++] = c;
    }
    return true;
}

// Looks the component up on each call and keeps no pointer, so callers must expect null, as Draw
// does.
hkpRigidBody* CityBodies::Body(int i) const {
    ComponentContainer* c = Object(i);
    auto* p = c ? static_cast<PhysicalBaseComponent*>(
                      c->GetComponentByType(int(Cinder::Crc32("physicaldynamicshape").Value())))
                : nullptr;
    return p ? p->GetRigidBody() : nullptr;
}

void CityBodies::Clear() {
    for (int i = 0; i < mvCount; ++i) {
        ComponentContainerMgr::DestroyContainer(mapObjects[i]);
        mapObjects[i] = nullptr;
    }
    mvCount = 0;
}

void CityBodies::Render() {
    if (mvCount) RenderObj_AddCB(3, 0, Draw, this, nullptr, 0.0f);
}

void CityBodies::Draw(void* self) {
    auto* bodies = static_cast<CityBodies*>(self);
    for (int i = 0; i < bodies->mvCount; ++i) {
        const hkpRigidBody* body = bodies->Body(i);
        if (!body) continue;
        const hkTransform t = body->getTransform();
        Mtx_t m; // rows: the images of the axes, then the position
        // The rotation is read as (row c, column r), which transposes it: row r of m becomes the
        // image of axis r, scaled to the half side.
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
        // Skipping bodies that already have the property makes repeated calls cheap and keeps the
        // count to new ones.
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
