// The box-pair tracker: new pairs, lost pairs and nothing for an unchanged frame.
#include <algorithm>
#include <limits>
#include <set>

#include "tests/host/physkit/physkit_fixture.h"

namespace {
// Feeds the box-pair tracker and checks its reports against overlaps worked out apart from it. The
// tracker tells only what changed: adding a box gives new pairs, an update gives new and lost
// ones, a removal gives lost ones. So the tests keep a running count or set of their own and
// compare it with a direct test of the boxes. Every box made here is a unit cube with z from 0 to
// 1, which leaves x and y to decide each overlap.
hkAabb Box(hkReal x, hkReal y = 0) {
    return hkAabb(hkVector4(x, y, 0), hkVector4(x + 1, y + 1, 1));
}

typedef std::vector<std::pair<const hkpBroadPhaseHandle*, const hkpBroadPhaseHandle*>> Pairs;
// Keeps the order of the pairs and of the two handles in each, so comparing with a literal also
// fixes which handle comes first.
Pairs Of(const hkArray<hkpBroadPhaseHandlePair>& a) {
    Pairs out;
    for (const auto& p : a)
        out.push_back({p.m_a, p.m_b});
    return out;
}

// The positions are absolute but the counts are relative to the row before, so the rows depend on
// their order.
struct Frame {
    const char* name;
    hkReal x[3]; // box of each handle
    int added, lost;
};

TEST(PhyskitBroadPhase, ReportsOnlyWhatChangedEachUpdate) {
    hkpBroadPhase bp;
    hkpBroadPhaseHandle h[3];
    hkArray<hkpBroadPhaseHandlePair> fresh;
    bp.addObject(&h[0], Box(0), fresh);
    bp.addObject(&h[1], Box(5), fresh);
    EXPECT_TRUE(fresh.empty());
    bp.addObject(&h[2], Box(0.5f), fresh); // overlaps the first at once
    ASSERT_EQ(Of(fresh), (Pairs{{&h[0], &h[2]}}));
    EXPECT_NE(h[2].m_id, 0u);

    // Before the first row one pair is held, first with third. At 0.9 the second box spans 0.9 to
    // 1.9 and meets both others, making three. With the third gone to 4 two are lost, while the
    // first two, sharing the face at x 1, still count as a pair. Moving all apart loses that one.
    const Frame frames[] = {
        {"unchanged", {0, 5, 0.5f}, 0, 0},          {"second meets both", {0, 0.9f, 0.5f}, 2, 0},
        {"unchanged again", {0, 0.9f, 0.5f}, 0, 0}, {"third leaves, touching counts", {0, 1, 4}, 0, 2},
        {"all apart", {0, 10, 20}, 0, 1},           {"all together", {0, 0, 0}, 3, 0},
    };
    hkpBroadPhaseHandle* handles[3] = {&h[0], &h[1], &h[2]};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const hkAabb boxes[3] = {Box(f.x[0]), Box(f.x[1]), Box(f.x[2])};
        hkArray<hkpBroadPhaseHandlePair> added, lost;
        // All three boxes are sent in every frame, moved or not; pairs that were already reported
        // must not come again.
        bp.updateAabbs(handles, boxes, 3, added, lost);
        EXPECT_EQ(int(added.size()), f.added);
        EXPECT_EQ(int(lost.size()), f.lost);
    }
    hkArray<hkpBroadPhaseHandlePair> lost;
    bp.removeObject(&h[1], lost);
    // The last row left all three boxes together, so the second takes two pairs with it and the
    // pair of first and third remains.
    EXPECT_EQ(lost.size(), 2u);
    for (const auto& p : lost)
        EXPECT_TRUE(p.m_a == &h[1] || p.m_b == &h[1]);
    // The id is nonzero while the tracker holds the handle and returns to 0 on removal.
    EXPECT_EQ(h[1].m_id, 0u);
    hkArray<hkpBroadPhaseHandlePair> all;
    bp.getAllPairs(all);
    EXPECT_EQ(Of(all), (Pairs{{&h[0], &h[2]}}));
}

// Many boxes moving about in every quadrant: the running sum of reported changes always equals a
// brute-force count.
TEST(PhyskitBroadPhase, IncrementalPairsMatchABruteForceCount) {
    constexpr int kN = 200;
    hkpBroadPhase bp;
    // Sized once and never grown, because the tracker and the handles vector keep pointers to its
    // elements.
    std::vector<hkpBroadPhaseHandle> h(kN);
    std::vector<hkpBroadPhaseHandle*> handles;
    std::vector<hkAabb> boxes(kN);
    hkArray<hkpBroadPhaseHandlePair> scratch;
    // A fixed seed makes a failure repeat on the next run.
    unsigned seed = 7;
    const auto rnd = [&] {
        // The shift binds before the mask, so ten bits from bit 16 up give 0 to 1023, scaled to
        // -15 to 15. In Box(rnd(), rnd()) the compiler may draw y before x, which does not matter,
        // as both counts use the same boxes.
        return hkReal((seed = seed * 1103515245u + 12345u) >> 16 & 1023) / 1023 * 30 - 15;
    };
    std::size_t pairs = 0;
    for (int i = 0; i < kN; ++i) {
        boxes[std::size_t(i)] = Box(rnd(), rnd());
        // Emptied so that its size counts the pairs of this add alone.
        scratch.clear();
        bp.addObject(&h[std::size_t(i)], boxes[std::size_t(i)], scratch);
        pairs += scratch.size();
        handles.push_back(&h[std::size_t(i)]);
    }
    for (int frame = 0; frame < 20; ++frame) {
        for (auto& b : boxes)
            b = Box(rnd(), rnd());
        hkArray<hkpBroadPhaseHandlePair> added, lost;
        bp.updateAabbs(handles.data(), boxes.data(), kN, added, lost);
        pairs += added.size();
        pairs -= lost.size();
        std::size_t brute = 0;
        for (int i = 0; i < kN; ++i)
            for (int j = i + 1; j < kN; ++j)
                brute += boxes[std::size_t(i)].overlaps(boxes[std::size_t(j)]);
        // Stops at the first mismatch, since an error in the running sum would carry into every
        // later frame.
        ASSERT_EQ(pairs, brute);
    }
}

// Frames that move only some boxes, pass some unmoved or twice: the pairs the reports add up to are
// exactly the overlapping ones.
TEST(PhyskitBroadPhase, PartlyMovedFramesKeepTheExactPairs) {
    constexpr int kN = 60;
    hkpBroadPhase bp;
    std::vector<hkpBroadPhaseHandle> h(kN);
    std::vector<hkAabb> boxes(kN);
    std::set<std::pair<const hkpBroadPhaseHandle*, const hkpBroadPhaseHandle*>> held;
    // A pair may be reported either way round. Sorting its handles by address gives it one key in
    // the set, and the brute-force set sorts the same way.
    const auto order = [](const hkpBroadPhaseHandlePair& p) {
        return p.m_a < p.m_b ? std::make_pair((const hkpBroadPhaseHandle*)p.m_a, (const hkpBroadPhaseHandle*)p.m_b)
                             : std::make_pair((const hkpBroadPhaseHandle*)p.m_b, (const hkpBroadPhaseHandle*)p.m_a);
    };
    unsigned seed = 11;
    // The mask works only for a range that is a power of two: 32 gives 0 to 31.
    const auto rnd = [&](unsigned range) { return (seed = seed * 1103515245u + 12345u) >> 16 & (range - 1); };
    for (int i = 0; i < kN; ++i) {
        // Whole-number positions make many boxes share a face exactly, the case where a strict and
        // a non-strict comparison differ.
        boxes[std::size_t(i)] = Box(hkReal(rnd(32)), hkReal(rnd(8)));
        hkArray<hkpBroadPhaseHandlePair> fresh;
        bp.addObject(&h[std::size_t(i)], boxes[std::size_t(i)], fresh);
        for (const auto& p : fresh)
            held.insert(order(p));
    }
    for (int frame = 0; frame < 40; ++frame) {
        std::vector<hkpBroadPhaseHandle*> handles;
        std::vector<hkAabb> sent;
        for (int k = 0; k < 12; ++k) {
            // Draws of 60 to 63 wrap to 0 to 3. One box may be drawn more than once in a frame,
            // and then its last box counts.
            const std::size_t i = rnd(64) % kN;
            if (rnd(4) != 0) boxes[i] = Box(hkReal(rnd(32)), hkReal(rnd(8))); // else passed unmoved
            handles.push_back(&h[i]);
            sent.push_back(boxes[i]);
            if (k == 0) { // the same box twice in one call: the last one holds
                handles.push_back(&h[i]);
                // At 100 the box is clear of all others, which start at x 31 or less. Were this
                // middle entry acted on, its pairs would be reported as lost though the final box
                // still has them.
                sent.push_back(Box(100, 100));
                handles.push_back(&h[i]);
                sent.push_back(boxes[i]);
            }
        }
        hkArray<hkpBroadPhaseHandlePair> added, lost;
        bp.updateAabbs(handles.data(), sent.data(), int(handles.size()), added, lost);
        // Lost pairs leave before added ones enter. A pair reported lost twice erases nothing the
        // second time, and one added twice fails its insert, so repeats are caught as well.
        for (const auto& p : lost)
            ASSERT_EQ(held.erase(order(p)), 1u) << "a lost pair was held";
        for (const auto& p : added)
            ASSERT_TRUE(held.insert(order(p)).second) << "an added pair was new";
        std::set<std::pair<const hkpBroadPhaseHandle*, const hkpBroadPhaseHandle*>> brute;
        // std::minmax returns references to its temporary arguments, so the result has to go into
        // the set within the same expression.
        for (std::size_t i = 0; i < kN; ++i)
            for (std::size_t j = i + 1; j < kN; ++j)
                if (boxes[i].overlaps(boxes[j])) brute.insert(std::minmax<const hkpBroadPhaseHandle*>(&h[i], &h[j]));
        // Whole sets are compared, so one missing pair and one false pair cannot cancel out as
        // they would in a count.
        ASSERT_EQ(held, brute) << "frame " << frame;
    }
}

// A handle added with a box that is not valid (damaged data) is reported and waits without pairs; its
// first valid box brings it in with the pairs it then has, and it leaves like any other.
TEST(PhyskitBroadPhase, AHandleWhoseFirstBoxIsNotValidEntersWithItsFirstValidBox) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    const hkAabb bad[] = {hkAabb(hkVector4(nan, 0, 0), hkVector4(1, 1, 1)),
                          hkAabb(hkVector4(2, 0, 0), hkVector4(1, 1, 1))}; // not a number; min past max
    for (const hkAabb& box : bad) {
        hkpBroadPhase bp;
        hkpBroadPhaseHandle a, b;
        hkArray<hkpBroadPhaseHandlePair> pairs;
        bp.addObject(&a, Box(0), pairs);
        physkit_test::ReportCapture reports;
        bp.addObject(&b, box, pairs);
        EXPECT_EQ(reports.messages.size(), 1u) << "reported";
        EXPECT_TRUE(pairs.empty());
        bp.getAllPairs(pairs);
        EXPECT_TRUE(pairs.empty()) << "no pair while it waits";
        // Only the waiting handle is sent. Its pair with the box that did not move must be found
        // all the same.
        hkpBroadPhaseHandle* const handles[] = {&b};
        hkArray<hkpBroadPhaseHandlePair> added, lost;
        const hkAabb first = Box(0.5f);
        bp.updateAabbs(handles, &first, 1, added, lost);
        // Still one message: the update takes the handle as one it knows and reports nothing
        // further.
        EXPECT_EQ(reports.messages.size(), 1u) << "known to the tracker";
        EXPECT_EQ(Of(added), (Pairs{{&a, &b}})) << "in, with the pair it has";
        EXPECT_TRUE(lost.empty());
        bp.removeObject(&b, lost);
        EXPECT_EQ(Of(lost), (Pairs{{&a, &b}}));
    }
}

TEST(PhyskitBroadPhase, WorldHandsOutItsTracker) {
    hkpWorld* world = physkit_test::NewWorld();
    hkpBroadPhase* bp = world->getBroadPhase();
    EXPECT_EQ(world->getBroadPhase(), bp);
    hkpBroadPhaseHandle a, b;
    hkArray<hkpBroadPhaseHandlePair> pairs;
    bp->addObject(&a, Box(0), pairs);
    bp->addObject(&b, Box(0), pairs);
    EXPECT_EQ(pairs.size(), 1u);
    // Both handles are still in the tracker when the world goes. As locals they outlive it, so the
    // tracker holds no dangling pointer while it is torn down.
    world->removeReference();
}
} // namespace
