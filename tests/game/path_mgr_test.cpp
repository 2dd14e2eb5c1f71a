// Closest-path queries by type, ties, removal and the unlinking of neighbouring paths; the bounds of
// a path's track.
#include <gtest/gtest.h>

#include <vector>

#include "anim/anim_key.h"
#include "anim/anim_track.h"
#include "objects/path_mgr.h"

namespace {
// A path that accepts every point at a set distance.
class TestPath : public PathISectInterface {
  public:
    TestPath(u32 type, float distance)
        : PathISectInterface(0, nullptr, nullptr), mType(type), mDist(distance) {}
    int GetPathType() override { return int(mType); }
    // Writes its results even when it refuses, as a negative distance does. The caller therefore
    // has to go by the return value; taking the distance alone would make a refusing path the
    // nearest. a is always distance + 1, so the two can't be swapped unnoticed.
    bool TestPoint(const V_t*, float* a, float* distance, float* b, float* c) override {
        ++tests;
        *distance = mDist, *a = mDist + 1, *b = 0, *c = 0;
        return mDist >= 0;
    }
    u32 mType;
    float mDist;
    // Counts the calls of TestPoint, which shows whether a query looked at this path at all.
    int tests = 0;
};

class PathMgrTest : public ::testing::Test {
  protected:
    void SetUp() override { PathMgr::Create(); }
    // Paths local to a test are destroyed when its body ends, before this runs, so they can still
    // take themselves off the manager's list.
    void TearDown() override { PathMgr::Destroy(); }
};

TEST_F(PathMgrTest, ClosestOfTheTypeEarlierOfEqualsUnknownTypeTestsNothing) {
    TestPath ledge(PathISectInterface::kLedge, 1), ladder(PathISectInterface::kLadder, 3),
        ladder2(PathISectInterface::kLadder, 3), refusing(PathISectInterface::kLadder, -1);
    for (TestPath* p : {&ledge, &ladder, &ladder2, &refusing})
        p->InitPath(0, nullptr);
    const V_t at{};
    float d = 0, a = 0, b = 0, c = 0;
    // Both ladders lie at 3 and the one listed first wins. Type -1 takes paths of any type, so the
    // ledge at 1 is nearest. No tightrope is listed, which gives null.
    struct Case {
        int type;
        PathISectInterface* want;
    } cases[] = {{int(PathISectInterface::kLadder), &ladder},
                 {-1, &ledge},
                 {int(PathISectInterface::kTightrope), nullptr}};
    for (const Case& k : cases)
        EXPECT_EQ(PathMgr::ISect(&at, &d, &a, &b, &c, k.type), k.want);
    // Asked again because the last query in the loop found nothing; d and a must now be the
    // winner's 3 and 3 + 1.
    EXPECT_EQ(PathMgr::ISect(&at, &d, &a, &b, &c, int(PathISectInterface::kLadder)), &ladder);
    EXPECT_FLOAT_EQ(d, 3);
    EXPECT_FLOAT_EQ(a, 4);
    const int before = ledge.tests;
    EXPECT_EQ(PathMgr::ISect(&at, &d, &a, &b, &c, 12345), nullptr);
    // The type is compared before the point is tested, so a query for a type nobody has costs no
    // TestPoint call.
    EXPECT_EQ(ledge.tests, before);
}

TEST_F(PathMgrTest, RemovalMovesTheLastUpAndUnlinksNeighbours) {
    auto* first = new TestPath(PathISectInterface::kLedge, 2);
    auto* middle = new TestPath(PathISectInterface::kLedge, 2);
    auto* last = new TestPath(PathISectInterface::kLedge, 2);
    first->mpNext = middle, middle->mpPrev = first, middle->mpNext = last, last->mpPrev = middle;
    for (TestPath* p : {first, middle, last})
        p->InitPath(1, nullptr);
    EXPECT_EQ(first->mvFlags, PathISectInterface::kFlagRequested);
    delete middle;
    EXPECT_EQ(PathMgr::NumPaths(), 2);
    // The neighbours are cut loose and not joined to each other: first does not go on to last.
    EXPECT_EQ(first->mpNext, nullptr);
    EXPECT_EQ(last->mpPrev, nullptr);
    // the last moved into the removed slot: of equal distances it now comes second still
    const V_t at{};
    float d, a, b, c;
    EXPECT_EQ(PathMgr::ISect(&at, &d, &a, &b, &c, -1), first);
    delete first;
    EXPECT_EQ(PathMgr::ISect(&at, &d, &a, &b, &c, -1), last);
    delete last;
    EXPECT_EQ(PathMgr::NumPaths(), 0);
}

TEST_F(PathMgrTest, APathInitialisedTwiceIsListedOnceAndLeavesWhenDeleted) {
    auto* twice = new TestPath(PathISectInterface::kLedge, 2);
    TestPath other(PathISectInterface::kLadder, 5);
    twice->InitPath(0, nullptr);
    other.InitPath(0, nullptr);
    twice->InitPath(1, nullptr);
    // Two and not three: the second InitPath finds the path already listed and only adds the flag
    // its argument of 1 asks for.
    EXPECT_EQ(PathMgr::NumPaths(), 2);
    EXPECT_EQ(twice->mvFlags, PathISectInterface::kFlagRequested) << "the second call still flags it";
    delete twice;
    EXPECT_EQ(PathMgr::NumPaths(), 1);
    const V_t at{};
    float d, a, b, c;
    // An entry left behind would be called through a dead pointer, and at distance 2 it would have
    // beaten the 5 of the other path.
    EXPECT_EQ(PathMgr::ISect(&at, &d, &a, &b, &c, -1), &other) << "no entry left for the deleted path";
}

TEST_F(PathMgrTest, BoundsTakeValuesAndControlPointsGrownByTheMargin) {
    // The keys lie directly behind the track's header in one block. Declared before the path, the
    // block also outlives it.
    struct {
        AnimTrack head;
        KeyBezV keys[2];
    } t{};
    t.head.type = KEY_BEZV;
    // Counted in 4-byte words, not bytes.
    t.head.keySize = sizeof(KeyBezV) / 4;
    t.head.numKeys = 2;
    t.keys[0] = {0, {{-1, 0, 0}}, {{0, 5, 0}}, {{0, 0, 0}}};
    t.keys[1] = {1, {{0, 0, 0}}, {{0, 0, -2}}, {{3, 1, 1}}};
    TestPath p(PathISectInterface::kLedge, 0);
    p.InitPath(0, &t.head);
    // Each extreme comes from a different vector: x -1 from the first key's value, y 5 and z -2
    // from the control points written second in each key, x 3 from the last one. The margin of
    // 0.02 moves each outwards.
    EXPECT_FLOAT_EQ(p.mvBox.min.x, -1.02f);
    EXPECT_FLOAT_EQ(p.mvBox.max.y, 5.02f);
    EXPECT_FLOAT_EQ(p.mvBox.min.z, -2.02f);
    EXPECT_FLOAT_EQ(p.mvBox.max.x, 3.02f);
}
} // namespace
