// Seeds of the collision-block fuzz target: each passes the block check or is refused as meant, and
// what passes becomes a shape (empty where the kit refuses its points) that a ray can be cast at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/havok_data.h"
#include "physics/havok_physics.h"
#include "tests/fuzz/seed_corpus.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/report_capture.h"
#include "tools/lib/havok_data_writer.h"

namespace collision_seeds_test {

// Two verdicts, one for each stage: passes is for the block check, empty for the shape built
// afterwards. A refused seed never reaches the second stage, so its empty value is not read.
struct Expect {
    Seed seed;
    bool passes;
    bool empty; // the shape collides with nothing
};

std::vector<Expect> Seeds() {
    std::vector<Expect> out;
    // Runs fill on a new writer and returns the finished bytes, so each seed is a single
    // expression.
    auto block = [](auto fill) {
        HavokDataWriter w;
        fill(w);
        return w.Take();
    };
    const std::vector<HavokDataWriter::V3> quad = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    // Both windings give a normal along +y, facing the start of the test's ray.
    const std::vector<std::array<uint16_t, 3>> tris = {{0, 2, 1}, {0, 3, 2}};
    out.push_back({{"hull", block([](HavokDataWriter& w) { w.Box({-1, -1, -1}, {1, 1, 1}); })}, true, false});
    out.push_back(
        {{"soup", block([&](HavokDataWriter& w) { w.Soup(quad, tris, std::vector<uint8_t>(17, 3)); })},
         true,
         false});
    // Two half boxes meet at x = 0; the ray at x = 0.5 goes through the second.
    out.push_back({{"hulls_list_code", block([](HavokDataWriter& w) {
                        w.Box({-1, -1, -1}, {0, 1, 1});
                        w.Box({0, -1, -1}, {1, 1, 1});
                        w.ListMopp(std::vector<uint8_t>(24, 7));
                    })},
                   true,
                   false});
    out.push_back({{"hull_soup", block([&](HavokDataWriter& w) {
                        w.Box({-1, 0, -1}, {1, 2, 1});
                        w.Soup(quad, {{0, 2, 1}}, {});
                    })},
                   true,
                   false});
    // The kit refuses these points: the shape stays empty.
    out.push_back({{"hull_three_points", block([](HavokDataWriter& w) {
                        w.Hull({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {});
                    })},
                   true,
                   true});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The block check accepts a NaN coordinate; it is the shape building that turns the points
    // down.
    out.push_back({{"soup_nan", block([&](HavokDataWriter& w) {
                        w.Soup({{0, 0, 0}, {1, nan, 0}, {0, 0, 1}}, {{0, 1, 2}}, {});
                    })},
                   true,
                   true});
    // Refused by the block check.
    std::vector<uint8_t> cut = block([&](HavokDataWriter& w) { w.Soup(quad, tris, {}); });
    cut.resize(cut.size() - 3);
    out.push_back({{"soup_cut", cut}, false, false});
    // The quad has vertices 0 to 3, so 4 is the first index out of range.
    std::vector<uint8_t> badIndex = block([&](HavokDataWriter& w) { w.Soup(quad, {{0, 1, 4}}, {}); });
    out.push_back({{"soup_index_past", badIndex}, false, false});
    std::vector<uint8_t> many = block([](HavokDataWriter& w) { w.Box({-1, -1, -1}, {1, 1, 1}); });
    many[52] = 0x7F; // a shape count far past the block
    out.push_back({{"count_past", many}, false, false});
    return out;
}

TEST(CollisionSeeds, BuildAsMeant) {
    std::vector<Seed> seeds;
    for (const Expect& e : Seeds())
        seeds.push_back(e.seed);
    WriteSeedsIfAsked("collision", seeds);
    // The world must exist before shapes and bodies are made, and it is destroyed after the last
    // of them has been released.
    HavokPhysics::Create(5000, -9.8f);
    ReportCapture capture;
    for (const Expect& e : Seeds()) {
        SCOPED_TRACE(e.seed.file);
        // Lives until the end of the iteration, so it outlasts the shape and body made from it.
        EngineBytes bytes(e.seed.bytes);
        ASSERT_NE(bytes.p, nullptr);
        const bool ok = HavokData_Fix(bytes.p, bytes.size, "seed");
        EXPECT_EQ(ok, e.passes) << gReports;
        if (!ok) continue;
        hkpShape* shape = HavokPhysics::CreateShapeFromStream(bytes.p, nullptr, nullptr);
        ASSERT_NE(shape, nullptr);
        const V_t at = {{0, 0, 0}};
        // A fixed body at the origin with no rotation given, so the ray's coordinates are also the
        // shape's own.
        hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 0, hkpMotion::MOTION_FIXED,
                                                           nullptr, nullptr, nullptr);
        HavokPhysics::GetWorld()->addEntity(body);
        // Straight down through x = z = 0.5. That crosses the boxes, and meets the quad on the
        // diagonal its two triangles share.
        const V_t from = {{0.5f, 10, 0.5f}}, to = {{0.5f, -10, 0.5f}};
        EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 0, nullptr, nullptr, nullptr), e.empty ? 0 : 1);
        // Taken out of the world so that the next seed's ray cannot hit it. The two releases then
        // drop the references this test got on creation.
        HavokPhysics::GetWorld()->removeEntity(body);
        body->removeReference();
        shape->removeReference();
    }
    HavokPhysics::Destroy();
}

} // namespace collision_seeds_test
