// Physics kit: the shape family and solid-volume mass properties.
//
// A shape built from bad data (zero, negative or non-finite sizes, fewer than four hull points,
// triangle indices out of range) reports the fault and stays empty: it collides with nothing and
// rays pass through it.
#pragma once
#include "host/physkit/hk_base.h"

class btCollisionShape;
class btTriangleIndexVertexArray;
class hkpCollidable;
struct hkpCollisionInput;

enum hkpShapeType {
    HK_SHAPE_INVALID = 0,
    HK_SHAPE_SPHERE,
    HK_SHAPE_BOX,
    HK_SHAPE_CAPSULE,
    HK_SHAPE_CONVEX_VERTICES,
    HK_SHAPE_LIST,
    HK_SHAPE_TRANSFORM,
    HK_SHAPE_EXTENDED_MESH,
    HK_SHAPE_MOPP,
    HK_SHAPE_BV,
    HK_SHAPE_PHANTOM_CALLBACK,
};

typedef hkUint32 hkpShapeKey;
constexpr hkpShapeKey HK_INVALID_SHAPE_KEY = 0xffffffffu;

class hkpShape : public hkReferencedObject {
  public:
    ~hkpShape() override;
    hkpShapeType getType() const { return m_type; }
    bool isEmpty() const { return m_empty; }
    // Bounding box of the shape under a transform, widened by tolerance.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const;
    hkUint64 getUserData() const { return m_userData; }
    void setUserData(hkUint64 data) { m_userData = data; }

    // The Bullet shape carrying this one (never null: an empty shape has an empty Bullet shape).
    virtual btCollisionShape* getBulletShape() const { return m_bt; }

  protected:
    explicit hkpShape(hkpShapeType type) : m_type(type) {}
    void setBullet(btCollisionShape* shape); // null: empty
    void makeEmpty(const char* why);

    btCollisionShape* m_bt = nullptr;
    btCollisionShape* m_btOwnedChild = nullptr; // placed under m_bt by this shape

  private:
    hkpShapeType m_type;
    bool m_empty = false;
    hkUint64 m_userData = 0;
};

class hkpSphereShape : public hkpShape {
  public:
    explicit hkpSphereShape(hkReal radius);
    hkReal getRadius() const { return m_radius; }

  private:
    hkReal m_radius;
};

// A box of half extents plus a convex radius around it.
class hkpBoxShape : public hkpShape {
  public:
    hkpBoxShape(const hkVector4& halfExtents, hkReal radius = hkConvexShapeDefaultRadius);
    const hkVector4& getHalfExtents() const { return m_halfExtents; }
    hkReal getRadius() const { return m_radius; }

  private:
    hkVector4 m_halfExtents;
    hkReal m_radius;
};

// A capsule between two points.
class hkpCapsuleShape : public hkpShape {
  public:
    hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius);
    const hkVector4& getVertex(int i) const { return i == 0 ? m_a : m_b; }
    hkReal getRadius() const { return m_radius; }

  private:
    hkVector4 m_a, m_b;
    hkReal m_radius;
};

struct hkStridedVertices {
    const hkReal* m_vertices = nullptr;
    int m_numVertices = 0;
    int m_striding = 16; // bytes
};

// Convex hull of a point set plus a convex radius.
class hkpConvexVerticesShape : public hkpShape {
  public:
    // Four vertices transposed: x of all four, then y, then z.
    struct FourVectors {
        hkVector4 m_x, m_y, m_z;
    };
    hkpConvexVerticesShape(const hkStridedVertices& vertices, hkReal radius = hkConvexShapeDefaultRadius);
    // Stored hull: vertex groups, plane equations (not needed by the host) and bounds.
    hkpConvexVerticesShape(const FourVectors* rotatedVertices, int numVertices,
                           const hkVector4* planeEquations, int numPlaneEquations, const hkAabb& aabb,
                           hkReal radius = hkConvexShapeDefaultRadius);
    int getNumVertices() const { return m_numVertices; }

  private:
    void build(const hkArray<hkVector4>& points, hkReal radius);
    int m_numVertices = 0;
};

// Shapes with children addressed by shape keys.
class hkpShapeContainer {
  public:
    virtual ~hkpShapeContainer() = default;
    virtual int getNumChildShapes() const = 0;
};

// Triangle soup used in place: the vertex and index data must stay loaded while the shape lives.
class hkpExtendedMeshShape : public hkpShape, public hkpShapeContainer {
  public:
    enum IndexStridingType { INDICES_INT16 = 1, INDICES_INT32 = 2 };
    struct TrianglesSubpart {
        const hkReal* m_vertexBase = nullptr;
        int m_vertexStriding = 12; // bytes
        int m_numVertices = 0;
        const void* m_indexBase = nullptr;
        IndexStridingType m_stridingType = INDICES_INT16;
        int m_indexStriding = 6; // bytes
        int m_numTriangleShapes = 0;
        int m_materialIndex = 0;
    };
    explicit hkpExtendedMeshShape(hkReal radius = hkConvexShapeDefaultRadius,
                                  int numBitsForSubpartIndex = 12);
    ~hkpExtendedMeshShape() override;
    // A subpart with an index out of range is refused.
    hkResult addTrianglesSubpart(const TrianglesSubpart& part);
    int getNumChildShapes() const override { return m_numTriangles; }
    int getNumTrianglesSubparts() const { return m_numSubparts; }

    // The tree over the triangles is built when the shape is first used.
    btCollisionShape* getBulletShape() const override;

  private:
    hkReal m_radius;
    btTriangleIndexVertexArray* m_mesh = nullptr;
    int m_numSubparts = 0, m_numTriangles = 0;
    mutable bool m_built = false;
};

// Compound of children, each referenced.
class hkpListShape : public hkpShape, public hkpShapeContainer {
  public:
    hkpListShape(const hkpShape* const* children, int numChildren);
    ~hkpListShape() override;
    int getNumChildShapes() const override { return int(m_children.size()); }
    const hkpShape* getChildShape(int i) const { return m_children[std::size_t(i)]; }

  private:
    hkArray<const hkpShape*> m_children;
};

// A child under a fixed transform.
class hkpTransformShape : public hkpShape {
  public:
    hkpTransformShape(const hkpShape* child, const hkTransform& transform);
    ~hkpTransformShape() override;
    const hkpShape* getChildShape() const { return m_child; }
    const hkTransform& getTransform() const { return m_transform; }

  private:
    const hkpShape* m_child;
    hkTransform m_transform;
};

// Bounding-volume code over a mesh or list. The host ignores the stored code and builds its own tree.
class hkpMoppCode : public hkReferencedObject {
  public:
    struct CodeInfo {
        hkVector4 m_offset; // xyz offset, w scale
    };
    enum BuildType {
        BUILT_WITH_CHUNK_SUBDIVISION = 0,
        BUILT_WITHOUT_CHUNK_SUBDIVISION = 1,
        BUILD_NOT_SET = 2
    };
    hkpMoppCode(const CodeInfo& info, const void* moppData, int dataSize, BuildType type = BUILD_NOT_SET)
        : m_info(info), m_data(moppData), m_size(dataSize), m_buildType(type) {}
    CodeInfo m_info;
    const void* m_data;
    int m_size;
    BuildType m_buildType;
};

class hkpMoppBvTreeShape : public hkpShape {
  public:
    hkpMoppBvTreeShape(const hkpShape* collection, const hkpMoppCode* code);
    ~hkpMoppBvTreeShape() override;
    const hkpShape* getShapeCollection() const { return m_collection; }
    btCollisionShape* getBulletShape() const override;

  private:
    const hkpShape* m_collection;
    const hkpMoppCode* m_code;
};

// Shape whose overlaps with other collidables are reported as enter and leave events; it makes no
// contacts. Used as the child of an hkpBvShape.
class hkpPhantomCallbackShape : public hkpShape {
  public:
    hkpPhantomCallbackShape();
    virtual void phantomEnterEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl,
                                   const hkpCollisionInput& env) = 0;
    virtual void phantomLeaveEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl) = 0;
};

// A bounding shape whose overlaps reach the child: a phantom-callback child gets enter and leave
// events, any other child collides only while the bounding shape overlaps (the host: as the child).
class hkpBvShape : public hkpShape {
  public:
    hkpBvShape(const hkpShape* boundingVolumeShape, const hkpShape* childShape);
    ~hkpBvShape() override;
    const hkpShape* getBoundingVolumeShape() const { return m_bounding; }
    const hkpShape* getChildShape() const { return m_child; }
    hkpPhantomCallbackShape* getPhantomCallbackShape() const;
    btCollisionShape* getBulletShape() const override;

  private:
    const hkpShape* m_bounding;
    const hkpShape* m_child;
};

// ---- mass properties -----------------------------------------------------------------------------
struct hkpMassProperties {
    hkReal m_volume = 0;
    hkReal m_mass = 0;
    hkVector4 m_centerOfMass;
    hkMatrix3 m_inertiaTensor;
};

struct hkpInertiaTensorComputer {
    static hkResult computeSphereVolumeMassProperties(hkReal radius, hkReal mass, hkpMassProperties& out);
    static hkResult computeBoxVolumeMassProperties(const hkVector4& halfExtents, hkReal mass,
                                                   hkpMassProperties& out);
    static hkResult computeCapsuleVolumeMassProperties(const hkVector4& startAxis, const hkVector4& endAxis,
                                                       hkReal radius, hkReal mass, hkpMassProperties& out);
};
