#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "anim/skel_anim_cache.h"
#include "core/script/script_mgr.h"
#include "anim/skel_anim_str.h"
#include "tests/anim/anim_fixture.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/dataset_writer.h"

namespace {

std::vector<u8> StreamedAnim(float ticks) {
    SkelAnimW a;
    a.end = ticks;
    a.slots = {{0, -1, -1, 31}};
    return LoadedAnim::Streamed(a, {AnimTrackWriter(KEY_LINV).KeyV(0, {}).KeyV(ticks, {{0, 1, 0}})});
}

std::string Name(int i) {
    return "anim" + std::to_string(i);
}

struct Log {
    std::vector<std::pair<int, SkelAnim*>> calls;
    static void Ready(void* user, SkelAnim* anim) {
        auto* r = static_cast<std::pair<Log*, int>*>(user);
        r->first->calls.push_back({r->second, anim});
    }
};

class SkelAnimCacheTest : public StreamItemsTest {
  protected:
    void SetUp() override {
        StreamItemsTest::SetUp();
        Anim_RegisterDatasetFixups();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        std::vector<std::string> names;
        for (int i = 0; i < 34; ++i)
            names.push_back(Name(i));
        StreamFileDesc f{STREAM_TYPE_SKELANIM, "mission_anims", {}, 200};
        for (const std::string& n : names)
            f.items.push_back({n.c_str(), StreamedAnim(4800)});
        StreamFiles({f});
        SkelAnimCache::Create();
    }
    void TearDown() override {
        SkelAnimCache::Destroy();
        DScriptMgr::Destroy();
        StreamItemsTest::TearDown();
    }
    static int Key(int i) { return int(ItemKey(Name(i).c_str())); }
    Log log;
};

} // namespace

TEST_F(SkelAnimCacheTest, QueuedRequestsFireOnArrivalNewestFirstAndReleasedOnesNever) {
    std::pair<Log*, int> r1{&log, 1}, r2{&log, 2}, r3{&log, 3};
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r1));
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r2));
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r3));
    EXPECT_TRUE(log.calls.empty());
    SkelAnimCache::ReleaseAnim(Key(0), Log::Ready, &r2, 0);
    ASSERT_TRUE(env->RunUntil([&] { return !log.calls.empty(); }));
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].first, 3);
    EXPECT_EQ(log.calls[1].first, 1);
    ASSERT_NE(log.calls[0].second, nullptr);
    EXPECT_EQ(SkelAnim_Duration(log.calls[0].second), 4800.0f);
    EXPECT_NE(SkelAnim_PosAnim(log.calls[0].second, 0), nullptr);

    // Released by both users: idle, and a new request is answered at once.
    SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 0);
    SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 0);
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnIdle, 1);
    EXPECT_EQ(SkelAnimCache::mnInUse, 0);
    log.calls.clear();
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r1));
    ASSERT_EQ(log.calls.size(), 1u);
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnIdle, 0);
    SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 1); // removed at once
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnIdle + SkelAnimCache::mnInUse, 0);
}

TEST_F(SkelAnimCacheTest, AFullPoolEvictsTheLeastRecentlyUsedIdleEntryOrRefuses) {
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(SkelAnimCache::GetAnim(Key(i), nullptr, nullptr)) << i;
    {
        ReportCapture capture;
        const int refused = SkelAnimCache::mnRefused;
        EXPECT_FALSE(SkelAnimCache::GetAnim(Key(32), nullptr, nullptr));
        EXPECT_EQ(SkelAnimCache::mnRefused, refused + 1);
        EXPECT_NE(gReports.find("refused"), std::string::npos);
    }
    SkelAnimCache::ReleaseAnim(Key(5), nullptr, nullptr, 0);
    SkelAnimCache::ReleaseAnim(Key(7), nullptr, nullptr, 0); // 5 is now the least recently used
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(32), nullptr, nullptr));
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnInUse, 31);
    EXPECT_EQ(SkelAnimCache::mnIdle, 1);
    // 7 is still cached: taken back from the idle list.
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(7), nullptr, nullptr));
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnIdle, 0);
    EXPECT_FALSE(SkelAnimCache::GetAnim(Key(5), nullptr, nullptr)); // evicted, and no room now
    for (int i = 0; i < 33; ++i)
        if (i != 5) SkelAnimCache::ReleaseAnim(Key(i), nullptr, nullptr, 1);
}

// Arrival is no use: animations released while still loading are evicted in the order of their
// release, whichever arrives first.
TEST_F(SkelAnimCacheTest, AnimationsReleasedBeforeTheyArriveAreEvictedInTheOrderOfRelease) {
    const struct {
        int first, second; // released in this order
    } cases[] = {{7, 5}, {5, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "released " << c.first << " then " << c.second);
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(SkelAnimCache::GetAnim(Key(i), nullptr, nullptr)) << i;
        auto* a = static_cast<SkelAnimStr*>(StreamMgr::FindEntry(u32(Key(c.first)), STREAM_TYPE_SKELANIM));
        auto* b = static_cast<SkelAnimStr*>(StreamMgr::FindEntry(u32(Key(c.second)), STREAM_TYPE_SKELANIM));
        ASSERT_TRUE(a && b && !a->isResolved() && !b->isResolved()) << "both still loading";
        SkelAnimCache::ReleaseAnim(Key(c.first), nullptr, nullptr, 0);
        SkelAnimCache::ReleaseAnim(Key(c.second), nullptr, nullptr, 0);
        ASSERT_TRUE(env->RunUntil([&] { return a->isResolved() && b->isResolved(); }));
        ASSERT_TRUE(SkelAnimCache::GetAnim(Key(32), nullptr, nullptr)); // evicts one idle entry
        std::pair<Log*, int> r{&log, 1};
        log.calls.clear();
        ASSERT_TRUE(SkelAnimCache::GetAnim(Key(c.second), Log::Ready, &r));
        EXPECT_EQ(log.calls.size(), 1u) << "still cached: answered at once";
        for (int i = 0; i <= 32; ++i)
            if (i != c.first) SkelAnimCache::ReleaseAnim(Key(i), nullptr, nullptr, 1);
        Frames(5);
    }
}

TEST_F(SkelAnimCacheTest, AStreamedAnimationWithOverlappingTracksIsRefusedNamingItsFile) {
    SkelAnimW a;
    a.end = 4800;
    a.slots = {{0, -1, -1, 31}, {1, -1, -1, 32}};
    a.refShifts = {{3, -8}}; // the second track starts inside the first
    const AnimTrackWriter track = AnimTrackWriter(KEY_LINV).KeyV(0, {}).KeyV(4800, {{0, 1, 0}});
    StreamFiles({{STREAM_TYPE_SKELANIM, "bad_anims", {{"bad", LoadedAnim::Streamed(a, {track, track})}}, 300}});
    ReportCapture capture;
    std::pair<Log*, int> r{&log, 1};
    ASSERT_TRUE(SkelAnimCache::GetAnim(int(ItemKey("bad")), Log::Ready, &r));
    ASSERT_TRUE(env->RunUntil([&] { return !log.calls.empty(); }));
    EXPECT_EQ(log.calls[0].second, nullptr); // nothing to hand out
    EXPECT_NE(gReports.find("bad_anims.wii"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("lies inside"), std::string::npos) << gReports;
    SkelAnimCache::ReleaseAnim(int(ItemKey("bad")), nullptr, nullptr, 1);
}

TEST_F(SkelAnimCacheTest, StaticAnimationsAnswerAtOnceWithoutAnEntry) {
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK)
        .Add(1, AnimTrackWriter(KEY_LINQ).KeyQ(10, {0, 0, 0, 1}).KeyQ(90, {0, 0, 0, 1}).Bytes());
    SkelAnimW a;
    a.slots = {{-1, 0, -1, 31}};
    w.Part(DATASET_SKELANIM).Add(ItemKey("static"), AnimW_SkelAnimDataset(a));
    ASSERT_NE(LoadDataset("static.wii", w.Build()), nullptr);
    EXPECT_EQ(SkelAnimCache::CollectAnim(), 1);
    std::pair<Log*, int> r{&log, 1};
    ASSERT_TRUE(SkelAnimCache::GetAnim(int(ItemKey("static")), Log::Ready, &r));
    ASSERT_EQ(log.calls.size(), 1u);
    SkelAnim* s = log.calls[0].second;
    ASSERT_NE(s, nullptr);
    EXPECT_NE(SkelAnim_RotAnim(s, 0), nullptr);
    EXPECT_EQ(SkelAnim_StartTime(s), 10.0f); // the interval from the tracks
    EXPECT_EQ(SkelAnim_Duration(s), 80.0f);
    SkelAnimCache::ReleaseAnim(int(ItemKey("static")), nullptr, nullptr, 1);
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnStatic, 1);
    EXPECT_EQ(SkelAnimCache::mnInUse + SkelAnimCache::mnIdle, 0);
}

namespace {

// A ready callback that gives back its own requests, then optionally asks for another animation.
struct SelfRelease {
    int key;
    int releases;
    int removeNow;
    int otherKey = 0;
    int calls = 0;
    bool otherGranted = false;
    static void Ready(void* user, SkelAnim* anim) {
        auto* s = static_cast<SelfRelease*>(user);
        ++s->calls;
        EXPECT_NE(anim, nullptr);
        for (int i = 0; i < s->releases; ++i)
            SkelAnimCache::ReleaseAnim(s->key, nullptr, nullptr, s->removeNow);
        if (s->otherKey) s->otherGranted = SkelAnimCache::GetAnim(s->otherKey, nullptr, nullptr);
    }
};

} // namespace

TEST_F(SkelAnimCacheTest, AReadyCallbackMayReleaseItsOwnAnimation) {
    struct Case {
        int requests;  // queued requests of the animation, each calling back
        int removeNow; // how the first callback to run releases all of them
        bool fillPool; // the callback then asks for one more animation with every other entry in use
        int idleAfter;
    };
    const Case cases[] = {
        {1, 1, false, 0},
        {3, 1, false, 0},
        {2, 0, false, 1},
        {1, 0, true, 1}, // the animation just released is not evicted while it is called back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requests << " requests, removeNow " << c.removeNow);
        if (c.fillPool) {
            for (int i = 1; i < SkelAnimCache::kNumEntries; ++i)
                ASSERT_TRUE(SkelAnimCache::GetAnim(Key(i), nullptr, nullptr));
        }
        std::vector<SelfRelease> users(c.requests, SelfRelease{Key(0), 0, c.removeNow});
        for (SelfRelease& u : users)
            ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), SelfRelease::Ready, &u));
        users.back().releases = c.requests; // the newest is called first
        if (c.fillPool) users.back().otherKey = Key(SkelAnimCache::kNumEntries);
        ASSERT_TRUE(env->RunUntil([&] { return users.front().calls > 0; }));
        for (const SelfRelease& u : users)
            EXPECT_EQ(u.calls, 1);
        SkelAnimCache::DPrintStats(0, -1);
        EXPECT_EQ(SkelAnimCache::mnIdle, c.idleAfter);
        EXPECT_EQ(SkelAnimCache::mnInUse, c.fillPool ? SkelAnimCache::kNumEntries - 1 : 0);
        EXPECT_FALSE(users.back().otherGranted);
        EXPECT_EQ(StreamMgr::FindEntry(u32(Key(0)), STREAM_TYPE_SKELANIM) == nullptr, c.removeNow == 1);
        for (int i = 1; c.fillPool && i < SkelAnimCache::kNumEntries; ++i)
            SkelAnimCache::ReleaseAnim(Key(i), nullptr, nullptr, 1);
        SkelAnimCache::Destroy();
        SkelAnimCache::Create();
    }
}

// A request given back without naming its callback before the animation arrives is still called
// back; the entry, idle meanwhile, is not evicted while it calls back.
TEST_F(SkelAnimCacheTest, AnIdleAnimationIsNotEvictedWhileItsArrivalIsCalledBack) {
    for (int i = 1; i < SkelAnimCache::kNumEntries; ++i)
        ASSERT_TRUE(SkelAnimCache::GetAnim(Key(i), nullptr, nullptr));
    SelfRelease user{Key(0), 0, 0};
    user.otherKey = Key(SkelAnimCache::kNumEntries); // asked for with every other entry in use
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), SelfRelease::Ready, &user));
    SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 0);
    ASSERT_TRUE(env->RunUntil([&] { return user.calls > 0; }));
    EXPECT_EQ(user.calls, 1);
    EXPECT_FALSE(user.otherGranted);
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnIdle, 1);
    EXPECT_EQ(SkelAnimCache::mnInUse, SkelAnimCache::kNumEntries - 1);
    for (int i = 1; i < SkelAnimCache::kNumEntries; ++i)
        SkelAnimCache::ReleaseAnim(Key(i), nullptr, nullptr, 1);
}

TEST_F(SkelAnimCacheTest, AStaticAnimationOfAStreamedKeyInUseWaitsUntilTheStreamedEntryGoes) {
    std::pair<Log*, int> r{&log, 1};
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r));
    ASSERT_TRUE(env->RunUntil([&] { return !log.calls.empty(); }));
    SkelAnim* streamed = log.calls[0].second;
    ASSERT_NE(streamed, nullptr);
    // A data set carrying an animation of the same name arrives and is collected.
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK)
        .Add(1, AnimTrackWriter(KEY_LINQ).KeyQ(10, {0, 0, 0, 1}).KeyQ(90, {0, 0, 0, 1}).Bytes());
    SkelAnimW a;
    a.slots = {{-1, 0, -1, 31}};
    w.Part(DATASET_SKELANIM).Add(u32(Key(0)), AnimW_SkelAnimDataset(a));
    ASSERT_NE(LoadDataset("level.wii", w.Build()), nullptr);
    EXPECT_EQ(SkelAnimCache::CollectAnim(), 1);
    // Its users still share the streamed entry, and their releases reach it.
    log.calls.clear();
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].second, streamed);
    SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 0);
    SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 0);
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnInUse, 0);
    EXPECT_EQ(SkelAnimCache::mnIdle, 1);
    SkelAnimCache::CollectAnim();
    // Every entry can still be had; the idle one is evicted, and the static animation takes the key.
    for (int i = 1; i <= SkelAnimCache::kNumEntries; ++i)
        EXPECT_TRUE(SkelAnimCache::GetAnim(Key(i), nullptr, nullptr)) << i;
    EXPECT_EQ(StreamMgr::FindEntry(u32(Key(0)), STREAM_TYPE_SKELANIM), nullptr);
    log.calls.clear();
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r));
    ASSERT_EQ(log.calls.size(), 1u);
    ASSERT_NE(log.calls[0].second, nullptr);
    EXPECT_EQ(SkelAnim_StartTime(log.calls[0].second), 10.0f) << "the data set's animation";
    for (int i = 1; i <= SkelAnimCache::kNumEntries; ++i)
        SkelAnimCache::ReleaseAnim(Key(i), nullptr, nullptr, 1);
}

TEST_F(SkelAnimCacheTest, ACacheDestroyedWhileAnAnimationLoadsIsNotCalledWhenItArrives) {
    std::pair<Log*, int> r{&log, 1};
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &r));
    auto* s = static_cast<SkelAnimStr*>(StreamMgr::FindEntry(u32(Key(0)), STREAM_TYPE_SKELANIM));
    ASSERT_TRUE(s && !s->isResolved());
    SkelAnimCache::Destroy(); // the mission ends while the request still loads
    ASSERT_TRUE(env->RunUntil([&] { return s->isResolved() != 0; }));
    EXPECT_TRUE(log.calls.empty()) << "the request went with its cache";
    // A cache made since answers its own requests.
    SkelAnimCache::Create();
    std::pair<Log*, int> r2{&log, 2};
    ASSERT_TRUE(SkelAnimCache::GetAnim(Key(1), Log::Ready, &r2));
    ASSERT_TRUE(env->RunUntil([&] { return !log.calls.empty(); }));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, 2);
    SkelAnimCache::ReleaseAnim(Key(1), nullptr, nullptr, 1);
    // The first request's references stay with the entry it was given: its user lets them go.
    s->Delete(0);
    s->Delete(0);
}

// More requests than the cache keeps records for wait for one animation (a crowd asking for one
// move): each is called back on its arrival, newest first, but the one released meanwhile.
TEST_F(SkelAnimCacheTest, EveryRequestOfACrowdWaitingForOneAnimationIsCalledBack) {
    std::vector<std::pair<Log*, int>> users;
    for (int i = 0; i < 40; ++i)
        users.push_back({&log, i});
    for (auto& u : users)
        ASSERT_TRUE(SkelAnimCache::GetAnim(Key(0), Log::Ready, &u));
    SkelAnimCache::ReleaseAnim(Key(0), Log::Ready, &users[36], 0);
    ASSERT_TRUE(env->RunUntil([&] { return !log.calls.empty(); }));
    ASSERT_EQ(log.calls.size(), 39u);
    EXPECT_EQ(log.calls.front().first, 39);
    EXPECT_EQ(log.calls.back().first, 0);
    for (const auto& call : log.calls) {
        EXPECT_NE(call.first, 36);
        EXPECT_NE(call.second, nullptr);
    }
    for (int i = 0; i < 39; ++i)
        SkelAnimCache::ReleaseAnim(Key(0), nullptr, nullptr, 1);
}
