// Stand-in of the physics wrapper: shapes only count what their collision block holds.
#include "physics/havok_physics.h"

#include "core/havok_data.h"

int HavokStandInShape::smLive = 0;

namespace {
hkpWorld* sWorld;
} // namespace

hkpWorld* HavokPhysics::GetWorld() {
    return sWorld;
}

void HavokPhysics::SetWorld(hkpWorld* world) {
    sWorld = world;
}

hkpShape* HavokPhysics::CreateShapeFromStream(void* data, hkVector4* vector, hkMatrix3* matrix) {
    HavokDataHeader* h = HavokData_GetHeader(data);
    if (vector) vector->set(h->vector.x, h->vector.y, h->vector.z, 0.0f);
    if (matrix)
        for (int c = 0; c < 3; ++c)
            matrix->getColumn(c).set(h->matrix.m[0][c], h->matrix.m[1][c], h->matrix.m[2][c], 0.0f);
    auto* s = new HavokStandInShape;
    u32* shape = HavokData_GetFirstMesh(h);
    for (u32 i = 0; i < h->shapeCount && shape; ++i) {
        if (*shape == kHavokShapeSoup) {
            ++s->mvSoups;
            shape = HavokData_GetNextMesh(HavokData_Soup(shape));
        } else {
            ++s->mvHulls;
            shape = HavokData_GetNextMesh(HavokData_Hull(shape));
        }
    }
    return s;
}
