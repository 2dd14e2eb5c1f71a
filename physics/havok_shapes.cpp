// Shapes from collision blocks: convex hulls, triangle soups over the block's data in place, lists.
#include <algorithm>
#include <cstring>

#include "core/havok_data.h"
#include "physics/havok_physics.h"

namespace {

constexpr float kHullRadius = 0.02f;
// The type word of a hull that ends a list whose tree code follows it.
constexpr u32 kHullBeforeListCode = 1;

float ReadF32(const void* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

hkpShape* HullShape(HavokDataHullHeader* hull) {
    // The stored groups hold the points transposed; gathered through byte copies, since a hull after
    // a soup need not lie on a 16-byte boundary. The stored planes are not needed by the host kit.
    const u32 n = std::min(hull->vertexCount, 4 * hull->fourVertCount);
    hkArray<hkReal> points;
    points.reserve(3 * size_t(n));
    for (u32 i = 0; i < n; ++i) {
        const char* group = reinterpret_cast<const char*>(HavokDataHull_GetFourVert(hull, int(i / 4)));
        for (int axis = 0; axis < 3; ++axis)
            points.push_back(ReadF32(group + 16 * axis + 4 * (i % 4)));
    }
    hkStridedVertices v;
    v.m_vertices = points.data();
    v.m_numVertices = int(n);
    v.m_striding = 12;
    return new hkpConvexVerticesShape(v, kHullRadius);
}

hkpShape* SoupShape(HavokDataSoupHeader* soup) {
    auto* mesh = new hkpExtendedMeshShape(hkConvexShapeDefaultRadius, 12);
    hkpExtendedMeshShape::TrianglesSubpart part;
    part.m_vertexBase = HavokDataSoup_GetVert(soup, 0);
    part.m_vertexStriding = 12;
    part.m_numVertices = int(soup->vertexCount);
    part.m_indexBase = HavokDataSoup_GetTri(soup, 0);
    part.m_stridingType = hkpExtendedMeshShape::INDICES_INT16;
    part.m_indexStriding = 6;
    part.m_numTriangleShapes = int(soup->triangleCount);
    mesh->addTrianglesSubpart(part);
    hkpMoppCode::CodeInfo info;
    info.m_offset.set(soup->moppOffset[0], soup->moppOffset[1], soup->moppOffset[2], soup->moppOffset[3]);
    auto* code = new hkpMoppCode(info, HavokDataSoup_GetMOPPCode(soup), int(soup->moppSize),
                                 hkpMoppCode::BUILD_NOT_SET);
    auto* tree = new hkpMoppBvTreeShape(mesh, code);
    mesh->removeReference();
    code->removeReference();
    return tree;
}

} // namespace

hkpShape* HavokPhysics::CreateShapeFromStream(void* data, hkVector4* centreOfMass, hkMatrix3* inertia) {
    if (!data) return nullptr;
    HavokDataHeader* h = HavokData_GetHeader(data);
    if (centreOfMass) centreOfMass->set(h->vector.x, h->vector.y, h->vector.z, 0.0f);
    if (inertia)
        for (int c = 0; c < 3; ++c)
            inertia->getColumn(c).set(h->matrix.m[0][c], h->matrix.m[1][c], h->matrix.m[2][c], 0.0f);
    const int count = int(h->shapeCount);
    if (count <= 0) return nullptr;
    hkArray<const hkpShape*> shapes;
    shapes.reserve(size_t(count));
    u32* record = HavokData_GetFirstMesh(h);
    u32 lastType = 0;
    for (int i = 0; i < count; ++i) {
        lastType = *record;
        if (lastType == kHavokShapeSoup) {
            HavokDataSoupHeader* soup = HavokData_Soup(record);
            shapes.push_back(SoupShape(soup));
            record = HavokData_GetNextMesh(soup);
        } else {
            HavokDataHullHeader* hull = HavokData_Hull(record);
            shapes.push_back(HullShape(hull));
            record = HavokData_GetNextMesh(hull);
        }
    }
    if (count == 1) return const_cast<hkpShape*>(shapes[0]);
    auto* list = new hkpListShape(shapes.data(), count);
    for (const hkpShape* s : shapes)
        s->removeReference();
    if (lastType != kHullBeforeListCode) return list;
    // A list whose last hull is typed 1 carries its own tree code; the host kit builds its own tree and
    // never reads it.
    auto* code =
        new hkpMoppCode(hkpMoppCode::CodeInfo(), record, 0, hkpMoppCode::BUILT_WITHOUT_CHUNK_SUBDIVISION);
    auto* tree = new hkpMoppBvTreeShape(list, code);
    list->removeReference();
    code->removeReference();
    return tree;
}
