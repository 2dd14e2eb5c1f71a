/*
 * Builds view frusta, boxes and spheres and answers overlap, ray, hull, segment and sector queries
 * about them. Plane tests share one signed distance, normal . p - dist, which is positive on the
 * outer side. A frustum is set up from a camera matrix and then tested plane by plane, stopping at
 * the first plane that rejects the shape. The capsule query builds on the segment distance, which
 * is squared, as is the point distance. Nothing is kept between calls: results go out through
 * return values and output pointers.
 */
#include "core/geometry.h"

#include <algorithm>
#include <cmath>

#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/vector.h"

// ---- frusta -------------------------------------------------------------------------------------

static void SetPlane(FrustumPlane* fp, const V_t* normal, const V_t* point, const V_t* through) {
    // The normal is normalised before dist is taken, so that the tests compare real distances with
    // radii. dist comes from through; point is only stored, and the tests in this file read normal
    // and dist alone.
    fp->normal = *normal;
    V_Norm(&fp->normal);
    fp->point = *point;
    fp->dist = V_Dot(&fp->normal, through);
}

// n = (a - o) x (b - o)
static void PlaneNormal(V_t* n, const V_t* a, const V_t* b, const V_t* o) {
    V_t u, v;
    V_SubV(&u, a, o);
    V_SubV(&v, b, o);
    V_Cross(n, &u, &v);
}

// Rows 0 to 2 of the matrix hold the X, Y and Z axes, row 3 the position.
static V_t Row(const Mtx_t* m, int r) {
    return V_t{m->m[r][0], m->m[r][1], m->m[r][2]};
}

static void InitFivePlanes(FrustumPlane* p, const Mtx_t* camera, float far, float hw, float hh) {
    const V_t apex = Row(camera, 3), X = Row(camera, 0), Y = Row(camera, 1), Z = Row(camera, 2);
    V_t farCentre, k[4]; // K1..K4
    V_SubVK(&farCentre, &apex, &Z, far);
    // The corners go round the far rectangle: (-,-), (+,-), (+,+), (-,+). The operand order of the
    // cross products below relies on this; swapping two corners would turn a normal inwards and
    // reverse its test.
    const float sx[4] = {-hw, hw, hw, -hw};
    const float sy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; i++) {
        V_AddVK(&k[i], &farCentre, &X, sx[i]);
        V_AddVK(&k[i], &k[i], &Y, sy[i]);
    }
    V_t n;
    // With the apex at 0 and far, hw and hh all 1, K4 is (-1, 1, -1) and K1 is (-1, -1, -1). Their
    // cross product (-2, 0, 2) points out of the -x side.
    PlaneNormal(&n, &k[3], &k[0], &apex);
    SetPlane(&p[0], &n, &apex, &apex);
    PlaneNormal(&n, &k[1], &k[2], &apex);
    SetPlane(&p[1], &n, &k[0], &apex);
    PlaneNormal(&n, &k[0], &k[1], &apex);
    SetPlane(&p[2], &n, &k[1], &apex);
    PlaneNormal(&n, &k[2], &k[3], &apex);
    SetPlane(&p[3], &n, &k[2], &apex);
    PlaneNormal(&n, &k[1], &k[3], &k[2]);
    SetPlane(&p[4], &n, &k[3], &k[2]);
}

void Frustum_Init(Frustum* f, const Mtx_t* camera, float far, float halfWidth, float halfHeight) {
    InitFivePlanes(f->p, camera, far, halfWidth, halfHeight);
}

void Frustum6_Init(Frustum6* f, const Mtx_t* camera, float near, float far, float halfWidth,
                   float halfHeight) {
    InitFivePlanes(f->p, camera, far, halfWidth, halfHeight);
    const V_t apex = Row(camera, 3), Z = Row(camera, 2);
    FrustumPlane* np = &f->p[5];
    V_SubVK(&np->point, &apex, &Z, near);
    // Reuses the far normal, so the five planes must be built first. With the camera at 0 and near
    // 1 the flipped normal is +Z and dist is -1: a point at z = -0.5 gets 0.5 and is outside.
    np->normal = f->p[4].normal;
    V_Neg(&np->normal);
    np->dist = V_Dot(&np->normal, &np->point);
}

// Only the first nCounting planes can turn the result into 2, so the plane that must not count has
// to be last. With radius 2, a distance of 3 returns 0 at once, 1 marks a crossing and -3 leaves
// the sphere inside. A sphere beyond an edge of the frustum, but not wholly outside one single
// plane, is not rejected.
static int SphereVsPlanes(const FrustumPlane* p, int n, int nCounting, const Sphere* s) {
    bool crossing = false;
    for (int i = 0; i < n; i++) {
        const float d = V_Dot(&s->centre, &p[i].normal) - p[i].dist;
        if (d > s->radius) return 0;
        if (d > -s->radius && i < nCounting) crossing = true;
    }
    return crossing ? 2 : 1;
}

// reach is the box's half width measured along the normal, the sum of its three projected half
// extents. With halves 1, 2, 3 on the world axes and normal (0, 1, 0) it is 2, so a centre at
// distance 2 still crosses and one at 2.5 is outside.
static int OBB_x_PlaneND(const OBB* b, const V_t* normal, float dist) {
    const float d = V_Dot(normal, &b->centre) - dist;
    float reach = 0.0f;
    for (int i = 0; i < 3; i++)
        reach += std::fabs(b->axis[i].half * V_Dot(normal, &b->axis[i].dir));
    if (std::fabs(d) <= reach) return 0;
    return d < 0.0f ? 1 : 2;
}

static int OBBVsPlanes(const FrustumPlane* p, int n, int nCounting, const OBB* b) {
    bool crossing = false;
    for (int i = 0; i < n; i++) {
        const int side = OBB_x_PlaneND(b, &p[i].normal, p[i].dist);
        // Side 2 means wholly outside this plane, which settles the answer whatever the other
        // planes say.
        if (side == 2) return 0;
        if (side == 0 && i < nCounting) crossing = true;
    }
    return crossing ? 2 : 1;
}

int Frustum_x_Sphere(const Frustum* f, const Sphere* s) {
    return SphereVsPlanes(f->p, 5, 4, s);
}
int Frustum_x_OBB(const Frustum* f, const OBB* b) {
    return OBBVsPlanes(f->p, 5, 4, b);
}
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s) {
    return SphereVsPlanes(f->p, 6, 5, s);
}
int Frustum6_x_OBB(const Frustum6* f, const OBB* b) {
    return OBBVsPlanes(f->p, 6, 5, b);
}

// ---- boxes, spheres, planes ---------------------------------------------------------------------

int OBB_x_Plane(const OBB* b, const Plane* p) {
    return OBB_x_PlaneND(b, &p->normal, p->dist);
}

void OBB_Transform(OBB* out, const OBB* b, const Mtx_t* m) {
    Mtx_MulV(m, &b->centre, &out->centre);
    for (int i = 0; i < 3; i++) {
        Mtx_MulV3(m, &b->axis[i].dir, &out->axis[i].dir);
        // Half extents are copied as they are, so a scale in m does not reach them.
        out->axis[i].half = b->axis[i].half;
    }
}

void OBB_MinMax(OBB* b, const V_t* min, const V_t* max) {
    V_t size;
    V_SubV(&size, max, min);
    V_AddVK(&b->centre, min, &size, 0.5f);
    const float s[3] = {size.x, size.y, size.z};
    for (int i = 0; i < 3; i++) {
        // Normalising (s, 0, 0) leaves an axis with the sign of s. If min and max are swapped, dir
        // and half both turn negative and their product stays positive.
        V_Set(&b->axis[i].dir, i == 0 ? s[0] : 0.0f, i == 1 ? s[1] : 0.0f, i == 2 ? s[2] : 0.0f);
        V_Norm(&b->axis[i].dir);
        b->axis[i].half = s[i] * 0.5f;
    }
}

void OBB_AABB(OBB* b, const AABB* box) {
    // Works from a copy, so writing b cannot change the bounds while they are being read.
    const AABB copy = *box;
    OBB_MinMax(b, &copy.min, &copy.max);
}

// The box must already hold bounds, for instance min and max both set to the first point.
void AABB_Update(AABB* box, const V_t* p) {
    V_MinV(&box->min, &box->min, p);
    V_MaxV(&box->max, &box->max, p);
}

// A negative k shrinks the box. Bounds 0 to 4 with k = -3 become 3 to 1, and no point passes
// AABB_x_Point after that.
void AABB_Grow(AABB* box, float k) {
    V_Add(&box->min, &box->min, -k, -k, -k);
    V_Add(&box->max, &box->max, k, k, k);
}

int AABB_x_Point(const AABB* box, const V_t* p) {
    return box->min.x <= p->x && p->x <= box->max.x && box->min.y <= p->y && p->y <= box->max.y &&
           box->min.z <= p->z && p->z <= box->max.z;
}

int AABB_x_Sphere(const AABB* box, const Sphere* s) {
    const float c[3] = {s->centre.x, s->centre.y, s->centre.z};
    const float lo[3] = {box->min.x, box->min.y, box->min.z};
    const float hi[3] = {box->max.x, box->max.y, box->max.z};
    // Sums the squared gap on each axis where the centre lies outside the bounds. For a box from 0
    // to 1 and a centre (4, 5, 0.5) that is 9 + 16 = 25, so radius 5 just touches.
    float d2 = 0.0f;
    for (int i = 0; i < 3; i++) {
        if (c[i] < lo[i])
            d2 += (lo[i] - c[i]) * (lo[i] - c[i]);
        else if (c[i] > hi[i])
            d2 += (c[i] - hi[i]) * (c[i] - hi[i]);
    }
    return d2 <= s->radius * s->radius;
}

int Sphere_x_Ray(const Sphere* s, const Ray* r) {
    V_t m;
    V_SubV(&m, &s->centre, &r->origin);
    const float mm = V_Dot(&m, &m);
    const float r2 = s->radius * s->radius;
    // A start inside the sphere has to be accepted first: its centre may lie behind the origin,
    // which the next test would reject.
    if (mm < r2) return 1;
    const float tc = V_Dot(&m, &r->dir);
    if (tc < 0.0f) return 0;
    // Pythagoras with the unit direction gives the squared distance from the centre to the line.
    // With the centre 10 straight ahead and radius 2 the entry is at 8, so a length of 8 misses
    // and 8.5 hits.
    const float d2 = mm - tc * tc;
    if (d2 > r2) return 0;
    return tc - static_cast<float>(eng::sqrt(r2 - d2)) < r->length;
}

int Ray_x_Plane(const Ray* r, const Plane* p, float* t) {
    const float den = V_Dot(&r->dir, &p->normal);
    // A ray nearly parallel to the plane counts as a miss and leaves *t unwritten; later misses do
    // write it.
    if (std::fabs(den) < 0.001f) return 0;
    // From height 5 straight down to a plane with normal +Y and dist 0, den is -1 and s is 5; a
    // ray of length 10 then gives *t = 0.5.
    const float s = (p->dist - V_Dot(&r->origin, &p->normal)) / den;
    *t = s / r->length;
    // The end has a small slack, so a ray stopping on the plane still hits despite rounding. A
    // start exactly on the plane does not.
    return s > 0.0f && *t < 1.001f;
}

int Point_in_ConvexHull(const V_t* p, const Plane* planes, int n) {
    // Without planes the loop would reject nothing and every point would be inside.
    if (n == 0) return 0;
    for (int i = 0; i < n; i++)
        if (V_Dot(&planes[i].normal, p) - planes[i].dist > 0.01f) return 0;
    return 1;
}

int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int n, float tolerance, float* nearest) {
    if (n == 0) return 0;
    *nearest = tolerance;
    for (int i = 0; i < n; i++) {
        const float d = V_Dot(&planes[i].normal, p) - planes[i].dist;
        // *nearest may already have been lowered by earlier planes here, so it is meaningful only
        // when 1 is returned. With tolerance 0.5, distances -3, -0.2 and 0.1 give 0.1.
        if (d > tolerance) return 0;
        if (std::fabs(d) < *nearest) *nearest = std::fabs(d);
    }
    return 1;
}

void Sphere_Exact3(Sphere* s, const V_t* a, const V_t* b, const V_t* c) {
    V_t u, v;
    V_SubV(&u, a, c);
    V_SubV(&v, b, c);
    const float uu = V_Dot(&u, &u), uv = V_Dot(&u, &v), vv = V_Dot(&v, &v);
    // det is four times the squared area of the triangle. The bound below is absolute, so tiny
    // triangles count as collinear too: perpendicular sides of 0.1 give 0.0001.
    const float det = uu * vv - uv * uv;
    if (std::fabs(det) > 0.001f) {
        const float k = 0.5f / det;
        // s1 and s2 weight u and v so that c + s1 u + s2 v is equally far from all three points.
        // For c = 0, a = (2, 0, 0) and b = (0, 2, 0) both are 0.5, the centre is (1, 1, 0) and the
        // squared radius 2.
        const float s1 = k * vv * (uu - uv);
        const float s2 = k * uu * (vv - uv);
        V_t centre, r;
        V_MulK(&centre, a, s1);
        V_AddVK(&centre, &centre, b, s2);
        V_AddVK(&centre, &centre, c, 1.0f - s1 - s2);
        V_MulK(&r, &u, s1);
        V_AddVK(&r, &r, &v, s2);
        s->centre = centre;
        // Take the root before passing this sphere to the tests above, which square the radius
        // themselves.
        s->radius = V_Dot(&r, &r);
    } else {
        V_Set(&s->centre, 0.0f, 0.0f, 0.0f);
        s->radius = 100000000.0f;
    }
}

// ---- distances and crossings --------------------------------------------------------------------

float Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, float* t) {
    V_t w, d, e;
    V_SubV(&w, p, a);
    V_SubV(&d, b, a);
    const float c1 = V_Dot(&w, &d);
    // Also catches a segment of zero length, where c1 is 0, so the division below never meets c2 =
    // 0.
    if (c1 <= 0.0f) {
        if (t) *t = 0.0f;
        return V_Dot(&w, &w);
    }
    const float c2 = V_Dot(&d, &d);
    if (c1 >= c2) {
        if (t) *t = 1.0f;
        V_SubV(&e, p, b);
        return V_Dot(&e, &e);
    }
    // For a = 0, b = (4, 0, 0) and p = (1, 3, 0), c1 is 4 and c2 is 16: k is 0.25 and the result
    // 9.
    const float k = c1 / c2;
    if (t) *t = k;
    V_SubVK(&e, &w, &d, k);
    return V_Dot(&e, &e);
}

// The minimum of a u^2 + 2 b u + k for u in [0, 1] (a >= 0).
static float MinOnEdge(float a, float b, float k, float* u) {
    if (b >= 0.0f) {
        *u = 0.0f;
        return k;
    }
    // Half the slope at u = 1 is a + b; when it is not positive the minimum is at that end. This
    // also takes a = 0, so the division below has a > 0.
    if (-b >= a) {
        *u = 1.0f;
        return a + 2.0f * b + k;
    }
    *u = -b / a;
    return b * *u + k;
}

// Q(s, t) = a00 s^2 + 2 a01 s t + a11 t^2 + 2 b0 s + 2 b1 t + c; the minimiser without bounds is
// classified into the regions around the unit square and Q minimised on the edge or corner met.
// The segments count as parallel when det is below 0.000001 relative to a00 a11 (never below
// 0.000001 itself): for long segments the rounding of a00 a11 - a01^2 alone exceeds any fixed
// bound, and the regions of two parallel segments would be chosen from that noise.
float Dist_SegmentSegment(const V_t* origin0, const V_t* dir0, const V_t* origin1, const V_t* dir1,
                          float* sOut, float* tOut) {
    V_t diff;
    V_SubV(&diff, origin0, origin1);
    const float a00 = V_Dot(dir0, dir0);
    // The minus signs in a01 and b1 come from expanding |diff + s dir0 - t dir1| squared.
    const float a01 = -V_Dot(dir0, dir1);
    const float a11 = V_Dot(dir1, dir1);
    const float b0 = V_Dot(&diff, dir0);
    const float b1 = -V_Dot(&diff, dir1);
    const float c = V_Dot(&diff, &diff);
    const float det = std::fabs(a00 * a11 - a01 * a01);
    float s, t, d2;

    // Q along the edges of the square, the free parameter clamped to [0, 1]
    auto edgeT0 = [&] { t = 0.0f, d2 = MinOnEdge(a00, b0, c, &s); };
    auto edgeT1 = [&] { t = 1.0f, d2 = MinOnEdge(a00, a01 + b0, a11 + 2.0f * b1 + c, &s); };
    auto edgeS0 = [&] { s = 0.0f, d2 = MinOnEdge(a11, b1, c, &t); };
    auto edgeS1 = [&] { s = 1.0f, d2 = MinOnEdge(a11, a01 + b1, a00 + 2.0f * b0 + c, &t); };

    if (det >= 0.000001f * std::max(1.0f, a00 * a11)) {
        // s and t stay multiplied by det and are compared with 0 and det, so the division is done
        // only inside the square. If a00 = a11 = 16, a01 = 0, b0 = -4 and b1 = -8, they are 64 and
        // 128 against 256, which gives 0.25 and 0.5.
        s = a01 * b1 - a11 * b0; // times det
        t = a01 * b0 - a00 * b1;
        if (s >= 0.0f) {
            if (s <= det) {
                if (t >= 0.0f) {
                    if (t <= det) { // inside the square
                        const float inv = 1.0f / det;
                        s *= inv;
                        t *= inv;
                        d2 = s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + c;
                    } else {
                        edgeT1();
                    }
                } else {
                    edgeT0();
                }
            } else if (t >= 0.0f) {
                if (t <= det) {
                    edgeS1();
                } else if (a00 + a01 + b0 >= 0.0f) { // corner (1, 1): the edge Q falls along
                    // At a corner region the sign of half the slope in s picks the edge. Here a
                    // positive slope at (1, 1) means Q falls as s decreases, so the minimum is on
                    // the edge t = 1; the other corners follow the same reasoning.
                    edgeT1();
                } else {
                    edgeS1();
                }
            } else if (a00 + b0 > 0.0f) { // corner (1, 0)
                edgeT0();
            } else {
                edgeS1();
            }
        } else if (t >= 0.0f) {
            if (t <= det) {
                edgeS0();
            } else if (a01 + b0 < 0.0f) { // corner (0, 1)
                edgeT1();
            } else {
                edgeS0();
            }
        } else if (b0 < 0.0f) { // corner (0, 0)
            edgeT0();
        } else {
            edgeS0();
        }
    } else if (a01 > 0.0f) { // parallel, pointing apart
        // a01 > 0 means the directions oppose. The cases follow where origin1 projects on segment
        // 0: before its start, within it, or past its end, from where segment 1 runs back towards
        // it.
        if (b0 >= 0.0f) {
            s = 0.0f, t = 0.0f, d2 = c;
        } else if (-b0 <= a00) {
            s = -b0 / a00, t = 0.0f, d2 = b0 * s + c;
        } else {
            s = 1.0f;
            const float tmp = a00 + b0;
            if (-tmp >= a01) {
                t = 1.0f;
                d2 = a00 + a11 + c + 2.0f * (a01 + b0 + b1);
            } else {
                // Picks the t whose point lies level with the end of segment 0. With a00 = 4, b0 =
                // -10 and a01 = 8, tmp is -6 and t is 0.75.
                t = -tmp / a01;
                d2 = a00 + 2.0f * b0 + c + t * (a11 * t + 2.0f * (a01 + b1));
            }
        }
    } else { // parallel, pointing the same way
        // Here segment 1 runs on in the direction of segment 0, so its start is nearest unless it
        // lies behind origin0.
        if (-b0 >= a00) {
            s = 1.0f, t = 0.0f, d2 = a00 + 2.0f * b0 + c;
        } else if (b0 <= 0.0f) {
            s = -b0 / a00, t = 0.0f, d2 = b0 * s + c;
        } else {
            s = 0.0f;
            if (b0 >= -a01) {
                t = 1.0f;
                d2 = a11 + 2.0f * b1 + c;
            } else {
                // Reached only with 0 < b0 < -a01, so a01 is not zero.
                t = -b0 / a01;
                d2 = c + t * (2.0f * b1 + a11 * t);
            }
        }
    }
    if (sOut) *sOut = s;
    if (tOut) *tOut = t;
    // Rounding can leave a touching pair slightly below zero.
    return std::fabs(d2);
}

float Segment_CapsuleEntry(const V_t* origin, const V_t* dir, float length, const V_t* axisStart,
                           const V_t* axis, float r, float* t) {
    float s = 0, u = 0;
    const float d2 = Dist_SegmentSegment(origin, dir, axisStart, axis, &s, &u);
    // A miss returns before *t is written, and it guarantees that the root at the end has no
    // negative argument.
    if (d2 > r * r) return -1;
    V_t cross;
    V_Cross(&cross, dir, axis);
    const float aa = V_Dot(axis, axis), dd = V_Dot(dir, dir);
    // The squared cross product is dd aa times the squared sine of the angle, so this takes sines
    // up to 0.001 as parallel. The distance query may then return any of many equally close
    // points.
    if (aa > 0 && V_Dot(&cross, &cross) <= 1e-6f * dd * aa) {
        // Along the axis every point of the overlap is as close: the segment meets the end it reaches
        // first.
        V_t to0, to1;
        V_SubV(&to0, axisStart, origin);
        V_AddV(&to1, &to0, axis);
        // Projects both axis ends on the segment and takes the one met first, as a fraction of
        // dir.
        s = std::clamp(std::min(V_Dot(&to0, dir), V_Dot(&to1, dir)) / dd, 0.0f, 1.0f);
        u = std::clamp((s * V_Dot(dir, axis) - V_Dot(&to0, axis)) / aa, 0.0f, 1.0f);
    }
    if (t) *t = u;
    // Backs off from the closest point to the surface: with s * length = 10, r = 5 and d2 = 9 the
    // entry is at 10 - 4 = 6. A negative result means the start is already inside.
    return std::max(0.0f, s * length - std::sqrt(r * r - d2));
}

int Segment2D_x_Segment2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                          float* t, float* u) {
    // den is zero for parallel segments, overlapping ones included, and these report no crossing.
    // For (0, 0)-(4, 0) and (1, -1)-(1, 3) it is 16, and both parameters become 4 / 16 = 0.25.
    const float den = (ax - bx) * (cy - dy) - (ay - by) * (cx - dx);
    if (std::fabs(den) < 0.00001f) return 0;
    const float tt = ((cx - dx) * (cy - ay) - (cy - dy) * (cx - ax)) / den;
    const float uu = ((ax - bx) * (cy - ay) - (ay - by) * (cx - ax)) / den;
    if (tt < 0.0f || tt > 1.0f || uu < 0.0f || uu > 1.0f) return 0;
    *t = tt;
    *u = uu;
    return 1;
}

int Line_between_2Lines(const V_t* p, const V_t* a, const V_t* b) {
    V_t na, nb, axb;
    V_YAxisCross(&na, a);
    V_YAxisCross(&nb, b);
    V_Cross(&axb, a, b);
    // The turn from a to b decides which normal is flipped so that both face into the sector,
    // whichever direction is given first. If a and b point the same way the normals oppose each
    // other and the result is 0; directions on the border also give 0.
    if (axb.y > 0.0f)
        V_Neg(&nb);
    else
        V_Neg(&na);
    return V_Dot(&na, p) > 0.0f && V_Dot(&nb, p) > 0.0f;
}
