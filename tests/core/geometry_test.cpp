/*
 * Checks the geometry routines against cases small enough to work out by hand: volumes against
 * spheres, boxes, points and rays, then distances and crossings of segments. The frustum tests
 * return 0 for outside, 1 for inside and 2 for crossing, and share one camera set up by the
 * fixture. Many cases sit right on a boundary, because whether touching counts differs between
 * routines. The segment distance is also compared with a slower search in double precision over
 * repeatable random input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/geometry.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "tests/support/math_expect.h"

namespace {

// Camera at the origin looking down -z: far 10, far half extents 5 x 5, near 1.
struct FrustumFixture : ::testing::Test {
    // f5 has four sides and the far plane; f6 adds the near plane as p[5].
    Frustum f5;
    Frustum6 f6;
    void SetUp() override {
        Mtx_t cam;
        PSMTX44Identity(&cam);
        Frustum_Init(&f5, &cam, 10, 5, 5);
        Frustum6_Init(&f6, &cam, 1, 10, 5, 5);
    }
};

// A cube with its axes along x, y and z; h is half the edge.
OBB Box(V_t centre, float h) {
    OBB b;
    b.axis[0] = {{1, 0, 0}, h};
    b.axis[1] = {{0, 1, 0}, h};
    b.axis[2] = {{0, 0, 1}, h};
    b.centre = centre;
    return b;
}

} // namespace

TEST_F(FrustumFixture, PlanesPointOutwardsThroughApexAndFarCorners) {
    // The far half extent 5 at depth 10 gives a slope of 1/2, so the right side is 2x + z = 0 and
    // its normal has length sqrt 5 before scaling. The dist of a plane is its normal dotted with a
    // point on it: 0 for the sides, which pass through the camera, and (0, 0, -1) . (0, 0, -10) =
    // 10 for far.
    const float k = 1.0f / std::sqrt(5.0f); // side normals (±2, 0, 1) / sqrt 5
    ExpectV(f5.p[0].normal, -2 * k, 0, k);
    ExpectV(f5.p[1].normal, 2 * k, 0, k);
    ExpectV(f5.p[2].normal, 0, -2 * k, k);
    ExpectV(f5.p[3].normal, 0, 2 * k, k);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(f5.p[i].dist, 0, kTol) << i;
    ExpectV(f5.p[4].normal, 0, 0, -1);
    EXPECT_NEAR(f5.p[4].dist, 10, kTol);
    // In the first five planes the point fields form a list of the apex and the far corners, not a
    // point on their own plane. K1 in p[1] shows it: 2 * -5 - 10 = -20, while that plane has dist
    // 0.
    ExpectV(f5.p[0].point, 0, 0, 0);
    ExpectV(f5.p[1].point, -5, -5, -10); // K1
    ExpectV(f5.p[3].point, 5, 5, -10);   // K3
    ExpectV(f5.p[4].point, -5, 5, -10);  // K4
    ExpectV(f6.p[5].normal, 0, 0, 1);
    ExpectV(f6.p[5].point, 0, 0, -1);
    EXPECT_NEAR(f6.p[5].dist, -1, kTol);
}

TEST_F(FrustumFixture, SphereClassification) {
    struct Case {
        const char* what;
        Sphere s;
        // The two versions differ at the ends. A sphere across the far plane is 1 for five planes
        // and 2 for six. Crossing near is still 1 for six: at z = -1.2 the centre is 0.2 past near
        // with radius 0.5. At z = -0.5 the sphere lies wholly before near, 0.5 away with radius
        // 0.1, so six planes give 0.
        int five, six;
    } cases[] = {
        {"inside", {{0, 0, -5}, 1}, 1, 1},
        {"behind the camera", {{0, 0, 5}, 1}, 0, 0},
        {"right of the view", {{20, 0, -5}, 1}, 0, 0},
        {"beyond far", {{0, 0, -12}, 1}, 0, 0},
        {"crossing a side", {{2.5f, 0, -5}, 1}, 2, 2},
        {"crossing only far", {{0, 0, -9.5f}, 1}, 1, 2},
        {"touching far from inside", {{0, 0, -9}, 1}, 1, 1},
        {"crossing only near", {{0, 0, -1.2f}, 0.5f}, 1, 1},
        {"between camera and near", {{0, 0, -0.5f}, 0.1f}, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Frustum_x_Sphere(&f5, &c.s), c.five) << c.what;
        EXPECT_EQ(Frustum6_x_Sphere(&f6, &c.s), c.six) << c.what;
    }
    const Sphere apex = {{0, 0, 0}, 0}; // on every side plane: dist 0 <= -0
    EXPECT_EQ(Frustum_x_Sphere(&f5, &apex), 1);
}

TEST_F(FrustumFixture, BoxClassification) {
    struct Case {
        const char* what;
        OBB b;
        // Against a side, a box reaches h * (2 + 1) / sqrt 5, about 1.34 for h = 1. With the
        // centre at x = 3 the distance is (6 - 5) / sqrt 5 = 0.45, less than the reach, so it
        // crosses. A box around the whole frustum crosses too and must not come out as 0.
        int five, six;
    } cases[] = {
        {"inside", Box({0, 0, -5}, 1), 1, 1},
        {"behind", Box({0, 0, 5}, 1), 0, 0},
        {"crossing a side", Box({3, 0, -5}, 1), 2, 2},
        {"crossing only far", Box({0, 0, -9.5f}, 1), 1, 2},
        {"crossing only near", Box({0, 0, -1.2f}, 0.3f), 1, 1},
        {"holding the whole frustum", Box({0, 0, -5}, 50), 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Frustum_x_OBB(&f5, &c.b), c.five) << c.what;
        EXPECT_EQ(Frustum6_x_OBB(&f6, &c.b), c.six) << c.what;
    }
}

TEST(Frustum, FollowsTheCameraMatrix) {
    // turned a quarter about y (looking along -x) and standing at (10, 0, 0)
    Mtx_t cam;
    Mtx_EulerY(&cam, kPi / 2);
    // Row 3 of the matrix holds the camera position.
    cam.m[3][0] = 10;
    Frustum f;
    Frustum_Init(&f, &cam, 10, 5, 5);
    const Sphere ahead = {{5, 0, 0}, 1}, behind = {{15, 0, 0}, 1};
    EXPECT_EQ(Frustum_x_Sphere(&f, &ahead), 1);
    EXPECT_EQ(Frustum_x_Sphere(&f, &behind), 0);
}

TEST(Obb, PlaneSidesAndSetUp) {
    const Plane ground = {{0, 1, 0}, 0};
    struct Case {
        V_t centre;
        // 2 is the side the normal points to, 1 the other side, and 0 means cut or touched: the
        // last box, one unit up, just rests on the plane.
        int side;
    } cases[] = {{{0, 2, 0}, 2}, {{0, -2, 0}, 1}, {{0, 0.5f, 0}, 0}, {{0, 1, 0}, 0}};
    for (const Case& c : cases) {
        const OBB b = Box(c.centre, 1);
        EXPECT_EQ(OBB_x_Plane(&b, &ground), c.side) << c.centre.y;
    }
    // a box turned 45 degrees about z reaches sqrt 2 down
    OBB b = Box({0, 1.3f, 0}, 1), turned;
    Mtx_t rz;
    Mtx_EulerZ(&rz, kPi / 4);
    OBB_Transform(&turned, &b, &rz);
    // The centre turns along and ends at height 1.3 * cos 45 = 0.92, which is less than the reach
    // of 1.41.
    EXPECT_EQ(OBB_x_Plane(&turned, &ground), 0);
    ExpectV(turned.centre, -1.3f * std::sin(kPi / 4), 1.3f * std::cos(kPi / 4), 0);
    EXPECT_EQ(turned.axis[2].half, 1.0f);

    const AABB box = {{-1, 2, 3}, {3, 4, 3}}; // flat in z
    OBB_AABB(&b, &box);
    ExpectV(b.centre, 1, 3, 3);
    ExpectV(b.axis[0].dir, 1, 0, 0);
    ExpectV(b.axis[1].dir, 0, 1, 0);
    EXPECT_FLOAT_EQ(b.axis[0].half, 2);
    EXPECT_FLOAT_EQ(b.axis[1].half, 1);
    EXPECT_FLOAT_EQ(b.axis[2].half, 0);
}

TEST(Aabb, GrowPointAndSphere) {
    // The box starts as the single point at the origin, so the origin stays inside when p is
    // added.
    AABB box = {{0, 0, 0}, {0, 0, 0}};
    const V_t p = {2, -1, 3};
    AABB_Update(&box, &p);
    ExpectV(box.min, 0, -1, 0, 0);
    ExpectV(box.max, 2, 0, 3, 0);
    AABB_Grow(&box, 1);
    ExpectV(box.min, -1, -2, -1, 0);
    ExpectV(box.max, 3, 1, 4, 0);

    const AABB unit = {{0, 0, 0}, {1, 1, 1}};
    // A point on a face counts as inside.
    const V_t onFace = {1, 0.5f, 0.5f}, outside = {1.001f, 0.5f, 0.5f};
    EXPECT_EQ(AABB_x_Point(&unit, &onFace), 1);
    EXPECT_EQ(AABB_x_Point(&unit, &outside), 0);

    // What counts is the distance to the nearest point of the box. From (2, 2, 1) that is (1, 1,
    // 1), 1.414 away, so radius 1.5 hits and 1.4 misses, although the gap along x or y alone is
    // just 1.
    struct Case {
        Sphere s;
        int hit;
    } cases[] = {
        {{{0.5f, 0.5f, 0.5f}, 0.1f}, 1},                         // inside
        {{{2, 0.5f, 0.5f}, 1}, 1},                               // touching a face
        {{{2, 0.5f, 0.5f}, 0.99f}, 0},   {{{2, 2, 1}, 1.5f}, 1}, // near an edge: distance sqrt 2
        {{{2, 2, 1}, 1.4f}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AABB_x_Sphere(&unit, &c.s), c.hit) << c.s.centre.x << " " << c.s.radius;
}

TEST(Ray, SphereAndPlane) {
    // The near surface is at x = 8: a ray of length 9 from the origin reaches it and one of 7.9
    // doesn't. A start inside hits whatever the direction, and grazing at exactly the radius
    // counts.
    const Sphere s = {{10, 0, 0}, 2};
    struct Case {
        const char* what;
        Ray r;
        int hit;
    } cases[] = {
        {"starts inside", {{9, 0, 0}, {-1, 0, 0}, 0.1f}, 1}, {"reaches it", {{0, 0, 0}, {1, 0, 0}, 9}, 1},
        {"stops short", {{0, 0, 0}, {1, 0, 0}, 7.9f}, 0},    {"points away", {{0, 0, 0}, {-1, 0, 0}, 100}, 0},
        {"passes beside", {{0, 3, 0}, {1, 0, 0}, 100}, 0},   {"grazes", {{0, 2, 0}, {1, 0, 0}, 100}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sphere_x_Ray(&s, &c.r), c.hit) << c.what;

    const Plane p = {{0, 1, 0}, 2}; // y = 2
    float t = -7;
    const Ray parallel = {{0, 0, 0}, {1, 0, 0}, 10};
    EXPECT_EQ(Ray_x_Plane(&parallel, &p, &t), 0);
    // A parallel ray leaves t untouched.
    EXPECT_EQ(t, -7.0f);
    const Ray up = {{0, 0, 0}, {0, 1, 0}, 4};
    EXPECT_EQ(Ray_x_Plane(&up, &p, &t), 1);
    // t is a fraction of the ray's length, not a distance: 2 of 4 units.
    EXPECT_FLOAT_EQ(t, 0.5f);
    const Ray shortUp = {{0, 0, 0}, {0, 1, 0}, 1};
    EXPECT_EQ(Ray_x_Plane(&shortUp, &p, &t), 0);
    // Here t is written although the result is 0, so callers must look at the result first.
    EXPECT_FLOAT_EQ(t, 2.0f);
    const Ray down = {{0, 0, 0}, {0, -1, 0}, 10};
    EXPECT_EQ(Ray_x_Plane(&down, &p, &t), 0);
}

TEST(ConvexHull, PointTests) {
    // the unit cube
    const Plane cube[6] = {{{1, 0, 0}, 1},  {{-1, 0, 0}, 0}, {{0, 1, 0}, 1},
                           {{0, -1, 0}, 0}, {{0, 0, 1}, 1},  {{0, 0, -1}, 0}};
    // The plain test has some slack: 0.005 outside still passes, 0.02 doesn't.
    const V_t inside = {0.5f, 0.2f, 0.5f}, justOut = {1.005f, 0.5f, 0.5f}, out = {1.02f, 0.5f, 0.5f};
    // With no planes a point counts as outside, and the extended version then leaves nearest
    // alone.
    EXPECT_EQ(Point_in_ConvexHull(&inside, cube, 0), 0);
    EXPECT_EQ(Point_in_ConvexHull(&inside, cube, 6), 1);
    EXPECT_EQ(Point_in_ConvexHull(&justOut, cube, 6), 1);
    EXPECT_EQ(Point_in_ConvexHull(&out, cube, 6), 0);

    float nearest = -1;
    EXPECT_EQ(Point_in_ConvexHullEx(&inside, cube, 0, 0.5f, &nearest), 0);
    EXPECT_EQ(nearest, -1.0f);
    EXPECT_EQ(Point_in_ConvexHullEx(&inside, cube, 6, 0.5f, &nearest), 1);
    // The closest plane is y = 0, 0.2 away.
    EXPECT_NEAR(nearest, 0.2f, kTol);
    const V_t centre = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(Point_in_ConvexHullEx(&centre, cube, 6, 0.3f, &nearest), 1);
    EXPECT_FLOAT_EQ(nearest, 0.3f); // no plane within the tolerance
    EXPECT_EQ(Point_in_ConvexHullEx(&out, cube, 6, 0.01f, &nearest), 0);
}

TEST(Sphere, ThroughThreePoints) {
    Sphere s;
    const V_t a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 2, 0};
    Sphere_Exact3(&s, &a, &b, &c);
    ExpectV(s.centre, 1, 1, 0);
    // The radius field holds the square here, unlike in the sphere tests above: the true radius is
    // sqrt 2.
    EXPECT_NEAR(s.radius, 2, kTol); // squared
    // Three points on one line have no circle through them; the result is a zero centre and a huge
    // radius.
    const V_t d = {4, 0, 0};
    Sphere_Exact3(&s, &a, &b, &d);
    ExpectV(s.centre, 0, 0, 0, 0);
    EXPECT_EQ(s.radius, 100000000.0f);
}

TEST(Distance, PointSegment) {
    const V_t a = {0, 0, 0}, b = {4, 0, 0};
    struct Case {
        V_t p;
        // The distance is squared and t is held to 0..1. For (-1, 1, 0) the projection gives
        // -0.25, so t becomes 0 and the result is 1 + 1 = 2.
        float t, d2;
    } cases[] = {{{-1, 1, 0}, 0, 2}, {{5, 0, 2}, 1, 5}, {{1, 3, 0}, 0.25f, 9}};
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_FLOAT_EQ(Dist_PointSegment(&a, &b, &c.p, &t), c.d2);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_FLOAT_EQ(Dist_PointSegment(&a, &b, &c.p, nullptr), c.d2);
    }
}

TEST(Distance, SegmentSegmentHandCases) {
    struct Case {
        const char* what;
        V_t o0, d0, o1, d1;
        // Each segment is an origin plus a full-length direction. Overlapping parallel segments
        // have many nearest pairs, so the s and t expected there also fix which pair is chosen: x
        // = 1 on both.
        float s, t, d2;
    } cases[] = {
        {"skew, crossing above", {-1, 0, 0}, {2, 0, 0}, {0, -1, 1}, {0, 2, 0}, 0.5f, 0.5f, 1},
        {"skew, ends nearest", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {0, 2, 0}, 1, 0.5f, 4},
        {"parallel, same way, overlapping", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 0, 0}, 0.5f, 0, 1},
        {"parallel, apart", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {-1, 0, 0}, 1, 1, 1},
        {"parallel, pointing apart", {0, 0, 0}, {1, 0, 0}, {-1, 2, 0}, {-1, 0, 0}, 0, 0, 5},
    };
    for (const Case& c : cases) {
        float s = -1, t = -1;
        EXPECT_NEAR(Dist_SegmentSegment(&c.o0, &c.d0, &c.o1, &c.d1, &s, &t), c.d2, kTol) << c.what;
        EXPECT_NEAR(s, c.s, kTol) << c.what;
        EXPECT_NEAR(t, c.t, kTol) << c.what;
        EXPECT_NEAR(Dist_SegmentSegment(&c.o0, &c.d0, &c.o1, &c.d1, nullptr, nullptr), c.d2, kTol) << c.what;
    }
}

// Every region of the (s, t) square against a reference: the distance to the best t for a given
// s is convex in s, so a ternary search (in double) finds the minimum.
static double RefSegmentSegment(const V_t& o0, const V_t& d0, const V_t& o1, const V_t& d1) {
    // The nearest point of the second segment for a fixed s: project onto d1, then clamp. d1 must
    // not be zero, or dd divides by zero.
    auto best = [&](double s) {
        const double w[3] = {o0.x + s * d0.x - o1.x, o0.y + s * d0.y - o1.y, o0.z + s * d0.z - o1.z};
        const double dd = double(d1.x) * d1.x + double(d1.y) * d1.y + double(d1.z) * d1.z;
        const double t = std::clamp((w[0] * d1.x + w[1] * d1.y + w[2] * d1.z) / dd, 0.0, 1.0);
        const double e[3] = {w[0] - t * d1.x, w[1] - t * d1.y, w[2] - t * d1.z};
        return e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    };
    double lo = 0, hi = 1;
    // Each round keeps two thirds of the range, so 200 rounds take it down to the limit of a
    // double.
    for (int k = 0; k < 200; k++) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (best(m1) < best(m2))
            hi = m2;
        else
            lo = m1;
    }
    return best(0.5 * (lo + hi));
}

TEST(Distance, SegmentSegmentMatchesReference) {
    // A fixed seed repeats the same segments in each run, so the index in a failure message is
    // enough to find the case again.
    unsigned seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; dividing by 2^24 gives 0 up to below 1, scaled to
        // -4 up to below 4.
        return static_cast<float>(seed >> 8) / 16777216.0f * 8.0f - 4.0f;
    };
    for (int i = 0; i < 1000; i++) {
        V_t o0 = {rnd(), rnd(), rnd()}, d0 = {rnd(), rnd(), rnd()};
        V_t o1 = {rnd(), rnd(), rnd()}, d1 = {rnd(), rnd(), rnd()};
        if (i % 4 == 0) V_MulK(&d1, &d0, rnd()); // parallel, up to rounding
        float s, t;
        const float d2 = Dist_SegmentSegment(&o0, &d0, &o1, &d1, &s, &t);
        const double ref = RefSegmentSegment(o0, d0, o1, d1);
        // The roots are compared so that the tolerance is a length, not a squared length.
        ASSERT_NEAR(std::sqrt(d2), std::sqrt(ref), 2e-3) << i;
        ASSERT_TRUE(s >= 0 && s <= 1 && t >= 0 && t <= 1) << i;
        // The distance alone isn't enough: s and t must also lead to two points that far apart.
        V_t p0, p1, w;
        V_AddVK(&p0, &o0, &d0, s);
        V_AddVK(&p1, &o1, &d1, t);
        V_SubV(&w, &p0, &p1);
        ASSERT_NEAR(std::sqrt(V_Dot(&w, &w)), std::sqrt(d2), 2e-3) << i;
    }
}

// A vertical ray against a vertical capsule axis: parallel, but a00 a11 - a01^2 rounds to more
// than 0.000001. The ray from y = 4 down to 2.9 lies beside the axis from 0 to 4.1.
TEST(Distance, SegmentSegmentLongParallelSegments) {
    const V_t o0 = {0.3f, 4, 0}, d0 = {0, -1.1f, 0}, o1 = {0, 0, 0}, d1 = {0, 4.1f, 0};
    float s, t;
    // The segments are 0.3 apart in x, and 0.3 squared is 0.09.
    EXPECT_NEAR(Dist_SegmentSegment(&o0, &d0, &o1, &d1, &s, &t), 0.09f, kTol);
    EXPECT_NEAR(4 - 1.1f * s, 4.1f * t, kTol); // the two closest points are level
}

TEST(Crossing, Segments2D) {
    float t = -1, u = -1;
    // The numbers are end points, x before y. These diagonals meet at (1, 1), halfway along both.
    EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 2, 2, 0, 2, 2, 0, &t, &u), 1);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 1, 0, 3, 0.5f, 3, 1, &t, &u), 1 - 1); // the lines cross beyond both
    EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 2, 0, 0, 1, 2, 1, &t, &u), 0);        // parallel
    // Neither miss has changed t and u; they still hold the first crossing.
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 2, 0, 1, -1, 1, 0, &t, &u), 1); // touching at an end
    EXPECT_FLOAT_EQ(u, 1);
}

TEST(Crossing, DirectionBetweenTwoLines) {
    const V_t x = {1, 0, 0}, z = {0, 0, 1};
    struct Case {
        V_t p;
        // Only directions between the two lines themselves count, not their opposites. A part at
        // right angles to both makes no difference, as y = 5 shows.
        int between;
    } cases[] = {{{1, 0, 1}, 1}, {{1, 5, 0.1f}, 1}, {{-1, 0, 1}, 0}, {{1, 0, -1}, 0}, {{-1, 0, -1}, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Line_between_2Lines(&c.p, &x, &z), c.between) << c.p.x << " " << c.p.z;
        EXPECT_EQ(Line_between_2Lines(&c.p, &z, &x), c.between) << c.p.x << " " << c.p.z; // either order
    }
}
