// Geometric records and queries: view frusta, boxes, spheres, rays, planes and convex hulls,
// segment distances, a 2D segment crossing and the sector test between two directions.
#pragma once
#include "core/math_types.h"

// A point p is on the outer side when normal . p - dist > 0.
struct Plane {
    V_t normal;
    float dist;
};

struct FrustumPlane {
    V_t normal; // outwards, unit length
    float dist;
    V_t point;
};

// Records 0..3: the -x, +x, -y and +y sides, all through the apex; 4: the far plane. The point of
// record 0 is the apex, those of records 1..4 the far corners K1..K4.
struct Frustum {
    FrustumPlane p[5];
};

// The same five records, then 5: the near plane (its point the near centre).
struct Frustum6 {
    FrustumPlane p[6];
};

struct OBBAxis {
    V_t dir; // unit length
    float half;
};

struct OBB {
    OBBAxis axis[3];
    V_t centre;
};

struct AABB {
    V_t min, max;
};

struct Sphere {
    V_t centre;
    float radius;
};

struct Ray {
    V_t origin;
    V_t dir; // unit length
    float length;
};

static_assert(sizeof(Plane) == 16 && sizeof(FrustumPlane) == 28 && sizeof(Frustum) == 140);
static_assert(sizeof(Frustum6) == 168 && sizeof(OBB) == 60 && sizeof(AABB) == 24);
static_assert(sizeof(Sphere) == 16 && sizeof(Ray) == 28);

// ---- frusta: 0 outside, 1 inside, 2 crossing ------------------------------------------------------
// The camera looks along -Z of its matrix; halfWidth and halfHeight are the far plane's half extents.
// Crossing the far plane of a five-plane frustum, or the near plane of a six-plane one, still
// counts as inside.
void Frustum_Init(Frustum* f, const Mtx_t* camera, float far, float halfWidth, float halfHeight);
void Frustum6_Init(Frustum6* f, const Mtx_t* camera, float near, float far, float halfWidth,
                   float halfHeight);
int Frustum_x_Sphere(const Frustum* f, const Sphere* s);
int Frustum_x_OBB(const Frustum* f, const OBB* b);
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s);
int Frustum6_x_OBB(const Frustum6* f, const OBB* b);

// ---- boxes, spheres, planes -------------------------------------------------------------------------
int OBB_x_Plane(const OBB* b, const Plane* p); // 0 crossing, 1 inside (negative side), 2 outside
void OBB_Transform(OBB* out, const OBB* b, const Mtx_t* m);
void OBB_MinMax(OBB* b, const V_t* min, const V_t* max);
void OBB_AABB(OBB* b, const AABB* box);
void AABB_Update(AABB* box, const V_t* p);
void AABB_Grow(AABB* box, float k);
int AABB_x_Point(const AABB* box, const V_t* p);         // bounds included
int AABB_x_Sphere(const AABB* box, const Sphere* s);     // 1 when touching
int Sphere_x_Ray(const Sphere* s, const Ray* r);         // 1 when the ray starts inside or reaches it
int Ray_x_Plane(const Ray* r, const Plane* p, float* t); // *t = hit distance / ray length
int Point_in_ConvexHull(const V_t* p, const Plane* planes, int n);
// 1 when no plane is farther than tolerance; *nearest = the smallest |distance| not above it.
int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int n, float tolerance, float* nearest);
// The sphere through a, b and c centred in their plane; radius receives the SQUARED radius.
// Collinear points give centre 0 and 100,000,000.
void Sphere_Exact3(Sphere* s, const V_t* a, const V_t* b, const V_t* c);

// ---- distances and crossings ----------------------------------------------------------------------
float Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, float* t); // squared; t may be null
// Squared distance between origin0 + s dir0 and origin1 + t dir1, s and t in [0, 1] (may be null).
float Dist_SegmentSegment(const V_t* origin0, const V_t* dir0, const V_t* origin1, const V_t* dir1, float* s,
                          float* t);
// Where the segment origin + s dir (of length `length`) enters the capsule of radius r around axisStart +
// t axis: the distance along the segment (0 when it starts inside) and the axis parameter t of the point
// it comes closest; -1 when it passes outside.
float Segment_CapsuleEntry(const V_t* origin, const V_t* dir, float length, const V_t* axisStart,
                           const V_t* axis, float r, float* t);
// 1 when segment a-b crosses segment c-d; t (along a-b) and u (along c-d) are written only then.
int Segment2D_x_Segment2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                          float* t, float* u);
// 1 when the horizontal direction p lies in the sector between directions a and b.
int Line_between_2Lines(const V_t* p, const V_t* a, const V_t* b);
