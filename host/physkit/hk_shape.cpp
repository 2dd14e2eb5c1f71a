// Physics kit: shapes over Bullet's collision shapes.
#include "host/physkit/hk_shape.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "host/physkit/bt_bridge.h"

namespace {
// The comparison alone already fails for NaN; isfinite is there to turn away infinity too.
bool PositiveFinite(hkReal v) {
    return std::isfinite(v) && v > 0;
}

// Compound holding one child under a transform.
btCollisionShape* Placed(btCollisionShape* child, const btTransform& t) {
    // The compound does not own its child: the caller keeps the child alive longer and frees it. A
    // single child needs no bounding tree, hence the false.
    auto* compound = new btCompoundShape(false, 1);
    compound->addChildShape(t, child);
    return compound;
}
} // namespace

hkpShape::~hkpShape() {
    // Compounds made here own only the Bullet shapes they were built with, not the children's.
    delete m_bt;
    // Deleted after the compound that points to it. It is null unless a capsule had to be placed
    // inside a compound.
    delete m_btOwnedChild;
}

// Takes ownership of the shape. Null marks the kit shape as empty and puts a btEmptyShape in its
// place, so callers get a usable pointer either way. An earlier m_bt is not freed here, so a
// constructor should reach this once.
void hkpShape::setBullet(btCollisionShape* shape) {
    m_bt = shape;
    if (!m_bt) {
        m_empty = true;
        m_bt = new btEmptyShape();
    }
}

// Used by constructors in place of failing: the object stays valid and can be referenced and
// released as usual, but has no geometry.
void hkpShape::makeEmpty(const char* why) {
    hkReportError("physics kit: %s; the shape is left empty", why);
    setBullet(nullptr);
}

void hkpShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    btVector3 mn, mx;
    // Goes through getBulletShape and not m_bt, because a mesh is built on first use and some
    // wrappers borrow another shape's. The tolerance then grows each side: a unit sphere at the
    // origin with 0.1 gives -1.1 to 1.1.
    getBulletShape()->getAabb(toBt(localToWorld), mn, mx);
    const btVector3 t(tolerance, tolerance, tolerance);
    out.m_min = toHk(mn - t);
    out.m_max = toHk(mx + t);
}

hkpSphereShape::hkpSphereShape(hkReal radius) : hkpShape(HK_SHAPE_SPHERE), m_radius(radius) {
    if (!PositiveFinite(radius)) {
        makeEmpty("sphere radius not positive and finite");
        return;
    }
    setBullet(new btSphereShape(radius));
}

hkpBoxShape::hkpBoxShape(const hkVector4& halfExtents, hkReal radius)
    : hkpShape(HK_SHAPE_BOX), m_halfExtents(halfExtents), m_radius(radius) {
    // A radius of 0 is accepted, while each half extent has to be above 0.
    if (!PositiveFinite(halfExtents(0)) || !PositiveFinite(halfExtents(1)) ||
        !PositiveFinite(halfExtents(2)) || !std::isfinite(radius) || radius < 0) {
        makeEmpty("box half extents not positive and finite");
        return;
    }
    // The kit's radius lies outside the extents, Bullet's margin inside them.
    auto* box = new btBoxShape(toBt(halfExtents) + btVector3(radius, radius, radius));
    // setMargin keeps the outer size and shrinks the core. Half extents (1,2,3) with radius 0.05
    // make an outer box of (1.05,2.05,3.05) around a core of (1,2,3).
    box->setMargin(radius);
    setBullet(box);
}

// Picks the simplest Bullet shape for the segment: a sphere when the ends coincide, a plain
// capsule when it is centred on the origin along a principal axis, and otherwise a Y capsule
// placed inside a compound. SingleConvex-style users can then treat the placement as a local
// transform.
hkpCapsuleShape::hkpCapsuleShape(const hkVector4& a, const hkVector4& b, hkReal radius)
    : hkpShape(HK_SHAPE_CAPSULE), m_a(a), m_b(b), m_radius(radius) {
    if (!PositiveFinite(radius) || !a.isOk3() || !b.isOk3()) {
        makeEmpty("capsule radius or end points not finite");
        return;
    }
    const btVector3 pa = toBt(a), pb = toBt(b);
    const btVector3 axis = pb - pa;
    // Distance between the cap centres, which is also how Bullet measures capsule height: ends at
    // y -1 and 1 with radius 0.5 give height 2 and 3 overall.
    const btScalar len = axis.length();
    const btVector3 centre = (pa + pb) * 0.5f;
    // Coinciding ends have no direction, and dividing by the length below would fail.
    if (len < SIMD_EPSILON) {
        if (centre.fuzzyZero()) {
            setBullet(new btSphereShape(radius));
            return;
        }
        // Kept in m_btOwnedChild because the compound will not delete it.
        m_btOwnedChild = new btSphereShape(radius);
        {
            setBullet(Placed(m_btOwnedChild, btTransform(btQuaternion::getIdentity(), centre)));
            return;
        }
    }
    // Along a principal axis through the origin: Bullet's own capsules.
    const btVector3 dir = axis / len;
    if (centre.fuzzyZero()) {
        // The absolute value accepts either order of the end points, as a capsule looks the same
        // from both ends.
        if (std::fabs(dir.y()) > 1 - 1e-6f) {
            setBullet(new btCapsuleShape(radius, len));
            return;
        }
        if (std::fabs(dir.z()) > 1 - 1e-6f) {
            setBullet(new btCapsuleShapeZ(radius, len));
            return;
        }
        if (std::fabs(dir.x()) > 1 - 1e-6f) {
            setBullet(new btCapsuleShapeX(radius, len));
            return;
        }
    }
    btQuaternion q = shortestArcQuat(btVector3(0, 1, 0), dir);
    // Straight down is opposite to Y, where the shortest arc has no unique axis, so a half turn
    // about X is used. For a=(3,2,0), b=(3,0,0) the centre is (3,1,0), which rules out the plain
    // capsules above, and this turn takes +Y to -Y.
    if (dir.dot(btVector3(0, 1, 0)) < -1 + 1e-6f) q = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
    m_btOwnedChild = new btCapsuleShape(radius, len);
    setBullet(Placed(m_btOwnedChild, btTransform(q, centre)));
}

hkpConvexVerticesShape::hkpConvexVerticesShape(const hkStridedVertices& v, hkReal radius)
    : hkpShape(HK_SHAPE_CONVEX_VERTICES) {
    hkArray<hkVector4> points;
    // A stride below three floats would make vertices overlap. Bad input leaves the list empty,
    // and build reports it as too few points.
    if (v.m_vertices && v.m_numVertices > 0 && v.m_striding >= int(3 * sizeof(hkReal))) {
        const char* base = reinterpret_cast<const char*>(v.m_vertices);
        for (int i = 0; i < v.m_numVertices; ++i) {
            // The stride is in bytes: with 16, vertex 2 starts at byte 32. Only the first three
            // floats are read, so vertices may be padded.
            const hkReal* p =
                reinterpret_cast<const hkReal*>(base + std::size_t(i) * std::size_t(v.m_striding));
            points.emplace_back(p[0], p[1], p[2]);
        }
    }
    build(points, radius);
}

hkpConvexVerticesShape::hkpConvexVerticesShape(const FourVectors* groups, int numVertices, const hkVector4*,
                                               int, const hkAabb&, hkReal radius)
    : hkpShape(HK_SHAPE_CONVEX_VERTICES) {
    hkArray<hkVector4> points;
    for (int i = 0; groups && i < numVertices; ++i) {
        // Vertices come in groups of four with x, y and z stored apart. Vertex 5 is lane 1 of
        // group 1, and unused lanes of the last group are not read.
        const FourVectors& g = groups[i / 4];
        points.emplace_back(g.m_x(i % 4), g.m_y(i % 4), g.m_z(i % 4));
    }
    build(points, radius);
}

void hkpConvexVerticesShape::build(const hkArray<hkVector4>& points, hkReal radius) {
    // Fewer than four points cannot enclose a volume.
    if (points.size() < 4) {
        makeEmpty("convex hull of fewer than 4 points");
        return;
    }
    if (!std::isfinite(radius) || radius < 0) {
        makeEmpty("convex hull radius not finite");
        return;
    }
    for (const hkVector4& p : points)
        if (!p.isOk3()) {
            makeEmpty("convex hull point not finite");
            return;
        }
    auto* hull = new btConvexHullShape();
    // The box is not recomputed per point; the single recalcLocalAabb after the loop does it once,
    // and the hull's bounds are stale until then.
    for (const hkVector4& p : points)
        hull->addPoint(toBt(p), false);
    hull->recalcLocalAabb();
    // For a hull Bullet adds the margin outside the points, so unlike the box no dimensions need
    // adjusting.
    hull->setMargin(radius);
    m_numVertices = int(points.size());
    setBullet(hull);
}

hkpExtendedMeshShape::hkpExtendedMeshShape(hkReal radius, int)
    : hkpShape(HK_SHAPE_EXTENDED_MESH), m_radius(radius) {
    // Only the triangle source exists at first. The Bullet shape waits until getBulletShape, which
    // leaves time to add subparts.
    m_mesh = new btTriangleIndexVertexArray();
}

hkpExtendedMeshShape::~hkpExtendedMeshShape() {
    // The mesh shape reads its triangles through m_mesh, so it has to go first. Clearing m_bt
    // keeps the base destructor from deleting it again.
    delete m_bt;
    m_bt = nullptr;
    delete m_mesh;
}

// Validates the whole subpart before changing anything, so a refused one leaves the mesh as it
// was. Vertex and index data are not copied: Bullet reads the caller's arrays in place, and they
// must stay valid and unchanged for as long as the shape is used.
hkResult hkpExtendedMeshShape::addTrianglesSubpart(const TrianglesSubpart& part) {
    const int indexBytes = part.m_stridingType == INDICES_INT16 ? 2 : 4;
    // The bounding tree is built from the subparts present at first use, so a later one would not
    // be in it.
    if (m_built) {
        hkReportError("physics kit: triangle subpart added after the mesh was first used; refused");
        return HK_FAILURE;
    }
    // Twelve bytes hold one vertex of three floats. A triangle needs at least 6 bytes of 16-bit
    // indices or 12 of 32-bit ones.
    if (!part.m_vertexBase || !part.m_indexBase || part.m_numVertices <= 0 || part.m_numTriangleShapes <= 0 ||
        part.m_vertexStriding < 12 || part.m_indexStriding < 3 * indexBytes) {
        hkReportError("physics kit: triangle subpart without vertices, triangles or strides; refused");
        return HK_FAILURE;
    }
    const char* idx = static_cast<const char*>(part.m_indexBase);
    for (int t = 0; t < part.m_numTriangleShapes; ++t)
        for (int k = 0; k < 3; ++k) {
            // Byte offset of corner k in triangle t: with 16-bit indices and a stride of 6, corner
            // 1 of triangle 2 is at 12 + 2 = 14.
            const char* at =
                idx + std::size_t(t) * std::size_t(part.m_indexStriding) + std::size_t(k * indexBytes);
            const hkUint32 i = indexBytes == 2 ? *reinterpret_cast<const hkUint16*>(at)
                                               : *reinterpret_cast<const hkUint32*>(at);
            // Indices count from 0, so with 3 vertices index 3 is already refused; Bullet would
            // read past the vertex array.
            if (i >= hkUint32(part.m_numVertices)) {
                hkReportError("physics kit: triangle %d uses vertex %u of %d; subpart refused", t, i,
                              part.m_numVertices);
                return HK_FAILURE;
            }
        }
    const char* vtx = reinterpret_cast<const char*>(part.m_vertexBase);
    for (int v = 0; v < part.m_numVertices; ++v) {
        const hkReal* p =
            reinterpret_cast<const hkReal*>(vtx + std::size_t(v) * std::size_t(part.m_vertexStriding));
        // A single NaN or infinite vertex would spoil the bounds of the tree nodes above it.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            hkReportError("physics kit: triangle subpart vertex %d not finite; subpart refused", v);
            return HK_FAILURE;
        }
    }
    btIndexedMesh mesh;
    mesh.m_numTriangles = part.m_numTriangleShapes;
    mesh.m_triangleIndexBase = static_cast<const unsigned char*>(part.m_indexBase);
    mesh.m_triangleIndexStride = part.m_indexStriding;
    mesh.m_numVertices = part.m_numVertices;
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(part.m_vertexBase);
    mesh.m_vertexStride = part.m_vertexStriding;
    mesh.m_indexType = indexBytes == 2 ? PHY_SHORT : PHY_INTEGER;
    mesh.m_vertexType = PHY_FLOAT;
    // The index type is passed again because addIndexedMesh overwrites the one in the mesh with
    // its argument, whose default is 32-bit.
    m_mesh->addIndexedMesh(mesh, mesh.m_indexType);
    ++m_numSubparts;
    m_numTriangles += part.m_numTriangleShapes;
    return HK_SUCCESS;
}

// Builds the Bullet mesh on the first call and returns the same one afterwards. That call closes
// the mesh to new subparts, even when there are none and the shape ends up empty.
btCollisionShape* hkpExtendedMeshShape::getBulletShape() const {
    if (!m_built) {
        auto* self = const_cast<hkpExtendedMeshShape*>(this);
        self->m_built = true;
        if (m_numSubparts == 0) {
            self->makeEmpty("triangle soup without triangles");
        } else {
            // The flags ask for quantized node bounds and for the tree to be built right away, so
            // the cost of a large mesh falls on the first use.
            auto* shape = new btBvhTriangleMeshShape(m_mesh, true, true);
            shape->setMargin(m_radius);
            self->setBullet(shape);
        }
    }
    return m_bt;
}

hkpListShape::hkpListShape(const hkpShape* const* children, int numChildren) : hkpShape(HK_SHAPE_LIST) {
    auto* compound = new btCompoundShape(true, numChildren > 0 ? numChildren : 0);
    for (int i = 0; children && i < numChildren; ++i) {
        if (!children[i]) continue;
        // Every non-null child is referenced and kept, but only non-empty ones enter the compound.
        // For a box, an empty shape and a sphere, m_children has three entries and the compound
        // two, so indices into one do not fit the other.
        children[i]->addReference();
        m_children.push_back(children[i]);
        if (!children[i]->isEmpty())
            compound->addChildShape(btTransform::getIdentity(), children[i]->getBulletShape());
    }
    if (compound->getNumChildShapes() == 0) {
        // Frees the compound alone. The children stay referenced until the destructor releases
        // them.
        delete compound;
        {
            makeEmpty("list shape without non-empty children");
            return;
        }
    }
    setBullet(compound);
}

hkpListShape::~hkpListShape() {
    // The compound holds bare pointers to the children's Bullet shapes, so it is deleted before
    // the references that keep them alive are dropped.
    delete m_bt;
    m_bt = nullptr;
    for (const hkpShape* c : m_children)
        c->removeReference();
}

hkpTransformShape::hkpTransformShape(const hkpShape* child, const hkTransform& transform)
    : hkpShape(HK_SHAPE_TRANSFORM), m_child(child), m_transform(transform) {
    // Taken before the checks, so the destructor's release is matched even when the shape ends up
    // empty.
    if (child) child->addReference();
    if (!child || child->isEmpty()) {
        makeEmpty("transform shape without a child");
        return;
    }
    const btTransform t = toBt(transform);
    if (!finite3(t.getOrigin())) {
        makeEmpty("transform shape transform not finite");
        return;
    }
    // The compound borrows the child's Bullet shape. For a mesh child this counts as its first
    // use, so its subparts must be added beforehand.
    setBullet(Placed(child->getBulletShape(), t));
}

hkpTransformShape::~hkpTransformShape() {
    delete m_bt;
    m_bt = nullptr;
    if (m_child) m_child->removeReference();
}

hkpMoppBvTreeShape::hkpMoppBvTreeShape(const hkpShape* collection, const hkpMoppCode* code)
    : hkpShape(HK_SHAPE_MOPP), m_collection(collection), m_code(code) {
    if (m_collection) m_collection->addReference();
    if (m_code) m_code->addReference();
    // With a collection m_bt stays unset, and the collection's Bullet shape is not asked for yet,
    // so a mesh can still receive subparts after being wrapped.
    if (!m_collection) makeEmpty("bounding-volume tree without a shape collection");
}

hkpMoppBvTreeShape::~hkpMoppBvTreeShape() {
    // Without a collection m_bt is this object's own empty shape and is left for the base
    // destructor to delete.
    if (m_collection) {
        m_bt = nullptr; // the collection's
        m_collection->removeReference();
    }
    if (m_code) m_code->removeReference();
}

btCollisionShape* hkpMoppBvTreeShape::getBulletShape() const {
    return m_collection ? m_collection->getBulletShape() : m_bt;
}

hkpPhantomCallbackShape::hkpPhantomCallbackShape() : hkpShape(HK_SHAPE_PHANTOM_CALLBACK) {
    // Set directly and not through makeEmpty: having no geometry is normal for this type, so
    // nothing is reported.
    setBullet(new btEmptyShape());
}

// Collision uses the bounding shape alone. The child is kept for getPhantomCallbackShape and adds
// no geometry.
hkpBvShape::hkpBvShape(const hkpShape* bounding, const hkpShape* child)
    : hkpShape(HK_SHAPE_BV), m_bounding(bounding), m_child(child) {
    if (m_bounding) m_bounding->addReference();
    if (m_child) m_child->addReference();
    if (!m_bounding) makeEmpty("bounding-volume shape without a bounding shape");
}

hkpBvShape::~hkpBvShape() {
    if (m_bounding) {
        m_bt = nullptr; // the bounding shape's
        m_bounding->removeReference();
    }
    if (m_child) m_child->removeReference();
}

btCollisionShape* hkpBvShape::getBulletShape() const {
    return m_bounding ? m_bounding->getBulletShape() : m_bt;
}

hkpPhantomCallbackShape* hkpBvShape::getPhantomCallbackShape() const {
    // The type check is what makes the downcast below valid. Callers get null for a missing child
    // or one of another type.
    if (!m_child || m_child->getType() != HK_SHAPE_PHANTOM_CALLBACK) return nullptr;
    return const_cast<hkpPhantomCallbackShape*>(static_cast<const hkpPhantomCallbackShape*>(m_child));
}

// ---- mass properties -----------------------------------------------------------------------------
hkResult hkpInertiaTensorComputer::computeSphereVolumeMassProperties(hkReal r, hkReal mass,
                                                                     hkpMassProperties& out) {
    if (!PositiveFinite(r) || !PositiveFinite(mass)) return HK_FAILURE;
    // Two fifths of m r squared: radius 2 and mass 5 give 8 on each axis. On failure out is left
    // untouched.
    const hkReal i = 0.4f * mass * r * r;
    out.m_volume = 4.0f / 3.0f * SIMD_PI * r * r * r;
    out.m_mass = mass;
    out.m_centerOfMass.setZero4();
    out.m_inertiaTensor.setDiagonal(i, i, i);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeBoxVolumeMassProperties(const hkVector4& h, hkReal mass,
                                                                  hkpMassProperties& out) {
    if (!PositiveFinite(h(0)) || !PositiveFinite(h(1)) || !PositiveFinite(h(2)) || !PositiveFinite(mass))
        return HK_FAILURE;
    // The formulas use full edges. Half extents (1,2,3) become 2, 4 and 6, so mass 12 gives a
    // diagonal of 52, 40 and 20 and a volume of 48.
    const hkReal x = 2 * h(0), y = 2 * h(1), z = 2 * h(2);
    out.m_volume = x * y * z;
    out.m_mass = mass;
    out.m_centerOfMass.setZero4();
    out.m_inertiaTensor.setDiagonal(mass * (y * y + z * z) / 12, mass * (x * x + z * z) / 12,
                                    mass * (x * x + y * y) / 12);
    return HK_SUCCESS;
}

// Solid capsule: a cylinder and two hemispheres, about the axis and about a perpendicular through the middle.
hkResult hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(const hkVector4& a, const hkVector4& b,
                                                                      hkReal r, hkReal mass,
                                                                      hkpMassProperties& out) {
    if (!PositiveFinite(r) || !PositiveFinite(mass) || !a.isOk3() || !b.isOk3()) return HK_FAILURE;
    const btVector3 pa = toBt(a), pb = toBt(b);
    const btScalar h = (pb - pa).length();
    const btScalar vCyl = SIMD_PI * r * r * h, vSph = 4.0f / 3.0f * SIMD_PI * r * r * r;
    // Mass is shared by volume. Radius 1, length 2 and mass 10 give the cylinder 6 and the two
    // caps together 4. At length 0 the cylinder gets nothing and the result is a sphere's.
    const btScalar mCyl = mass * vCyl / (vCyl + vSph), mSph = mass - mCyl;
    const btScalar axial = mCyl * r * r / 2 + mSph * 2 * r * r / 5;
    // The caps' extra terms move them from the sphere's centre to the capsule's ends, each
    // hemisphere's own centre of mass lying 3r/8 beyond its flat face. With the numbers above,
    // perp is 3.5 + 8.6 = 12.1 and axial 3 + 1.6 = 4.6.
    const btScalar perp =
        mCyl * (3 * r * r + h * h) / 12 + mSph * (2 * r * r / 5 + h * h / 4 + 3 * h * r / 8);
    // Tensor in the capsule's frame rotated into the shape's: I = perp * 1 + (axial - perp) d d^T.
    btVector3 d = h > SIMD_EPSILON ? (pb - pa) / h : btVector3(0, 1, 0);
    out.m_volume = vCyl + vSph;
    out.m_mass = mass;
    // The tensor is taken about this midpoint and not about the shape's origin.
    out.m_centerOfMass = toHk((pa + pb) * 0.5f);
    // For an axis along Y this gives the diagonal 12.1, 4.6, 12.1. For one halfway between X and
    // Y, the XY entry is (4.6 - 12.1) / 2 = -3.75.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out.m_inertiaTensor(row, col) = (row == col ? perp : 0) + (axial - perp) * d[row] * d[col];
    return HK_SUCCESS;
}
