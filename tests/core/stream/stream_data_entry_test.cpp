#include "core/stream/stream_data_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/stream/stream_mgr_memory.h"
#include "tests/core/stream/stream_fixture.h"
#include "tests/support/report_capture.h"

namespace {

int Count(const std::string& event) {
    return int(std::count(gEntryLog.begin(), gEntryLog.end(), event));
}

class StreamEntryTest : public StreamMgrTest {
  protected:
    void SetUp() override {
        StreamMgrTest::SetUp();
        WriteStreamFile("city/c_r", STREAM_TYPE_INSTANCE, {{"a", 200}, {"b", 64}, {"c", 300}});
        WriteStreamFile("city/c_t", STREAM_TYPE_TEXTURE, {{"t1", 1000}, {"t2", 128}});
        ASSERT_TRUE(AddFile(STREAM_TYPE_INSTANCE, "city/c_r", 100));
        ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "city/c_t", 100));
    }
};

TEST_F(StreamEntryTest, EntryIsRequestedArrivesAndIsResolvedThenSharedByKey) {
    InstEntry* a = InstEntry::Create("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Flags(), SDE_REQUESTED);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->Size(), 256u); // 200 read as 256
    EXPECT_EQ(Streamer()->NumRequests(), 1);
    EXPECT_EQ(StreamMgr::FindEntry(StrKey("a"), STREAM_TYPE_INSTANCE), a);
    EXPECT_EQ(StreamMgr::GetNumEntries(STREAM_TYPE_INSTANCE), 1);

    ASSERT_TRUE(Settle());
    EXPECT_EQ(a->Flags(), SDE_ARRIVED | SDE_RESOLVED | SDE_READY);
    EXPECT_EQ(a->arrived, "a.......");
    const std::vector<u8> want = ItemBytes("a", 200);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), static_cast<const u8*>(a->Data())));

    EXPECT_EQ(InstEntry::Create("a"), a);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    a->Delete(0);
    EXPECT_EQ(Count(Ev("delete", 0, "a")), 0);
    a->Delete(0); // an instance with its bytes is deleted at once
    EXPECT_EQ(Count(Ev("delete", 0, "a")), 1);
    EXPECT_EQ(StreamMgr::FindEntry(StrKey("a"), STREAM_TYPE_INSTANCE), nullptr);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
    EXPECT_EQ(StreamMgr::GetMaxEntries(STREAM_TYPE_INSTANCE), 1);

    ReportCapture quiet;
    EXPECT_EQ(InstEntry::Create("nowhere"), nullptr); // not found: deleted at once
    EXPECT_EQ(Count(Ev("delete", 0, "nowhere")), 1);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
}

TEST_F(StreamEntryTest, TexturesAreDeletedByTheNextFlushPendingReadsAtOnce) {
    // A texture released after it arrived waits for the next flush: the renderer may still draw it.
    TexEntry* t1 = TexEntry::Create("t1");
    ASSERT_TRUE(Settle());
    t1->Delete(0);
    EXPECT_EQ(Count(Ev("delete", 3, "t1")), 0);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 1);
    StreamMgr::Update(0);
    EXPECT_EQ(Count(Ev("delete", 3, "t1")), 1);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 0);

    // Released while its read is pending: taken out of the request list and deleted at once.
    TexEntry* t2 = TexEntry::Create("t2");
    EXPECT_EQ(Streamer()->NumRequests(), 1);
    t2->Delete(0);
    EXPECT_EQ(Count(Ev("delete", 3, "t2")), 1);
    EXPECT_EQ(Streamer()->NumRequests(), 0);

    // A texture taken again before the flush leaves the list and stays.
    TexEntry* again = TexEntry::Create("t1");
    ASSERT_TRUE(Settle());
    again->Delete(0);
    EXPECT_EQ(TexEntry::Create("t1"), again);
    StreamMgr::Update(0);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 0);
    EXPECT_EQ(Count(Ev("delete", 3, "t1")), 1);
    EXPECT_EQ(again->GetRefCount(), 1);
    again->Delete(0);
}

TEST_F(StreamEntryTest, InstanceReleasedWhilePendingNeverCallsBack) {
    int calls = 0;
    InstEntry* a = InstEntry::Create("a");
    EXPECT_EQ(a->AddResolveCallback([](StreamDataEntry*, void* n) { ++*static_cast<int*>(n); }, &calls, 1),
              1);
    a->Delete(0);
    EXPECT_EQ(Count(Ev("delete", 0, "a")), 1);
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    EXPECT_EQ(StreamDataEntry::FreeCBNodes(), StreamDataEntry::kCBPoolSize);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Count(Ev("resolve", 0, "a")), 0);

    // Released once its read is in the disc threads' hands: deleted after the bytes arrived.
    InstEntry* b = InstEntry::Create("b");
    streamHost_RunRequestThread();
    b->Delete(0);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 1);
    EXPECT_EQ(Count(Ev("delete", 0, "b")), 0);
    ASSERT_TRUE(RunUntil([] { return StreamMgr::GetNumDelayed() == 0; }));
    EXPECT_EQ(Count(Ev("delete", 0, "b")), 1);

    // Released in the disc threads' hands, taken again and released again before any flush: the
    // list does not keep the deleted entry.
    InstEntry* c = InstEntry::Create("c");
    streamHost_RunRequestThread();
    c->Delete(0);
    EXPECT_EQ(InstEntry::Create("c"), c);
    ASSERT_TRUE(WaitFor([&] {
        streamHost_RunRequestThread();
        streamHost_RunDiscThread();
        Streamer()->ReceiveRequests();
        return c->isReady();
    }));
    c->Delete(0);
    EXPECT_EQ(Count(Ev("delete", 0, "c")), 1);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 0);
    StreamMgr::Update(0);
}

TEST_F(StreamEntryTest, ReleasingOneTypeLeavesTheSameNamedItemOfAnother) {
    // A mesh and a texture of the same name, each first in a file of one item: same key, same position.
    WriteStreamFile("same_m", STREAM_TYPE_MESH, {{"same", 64}}, 'M');
    WriteStreamFile("same_t", STREAM_TYPE_TEXTURE, {{"same", 64}}, 'T');
    ASSERT_TRUE(AddFile(STREAM_TYPE_MESH, "same_m", 100));
    ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "same_t", 50));
    MeshEntry* m = MeshEntry::Create("same");
    TexEntry* t = TexEntry::Create("same");
    ASSERT_EQ(m->Position(), t->Position());
    t->Delete(0); // its own request leaves the list
    EXPECT_EQ(Count(Ev("delete", 3, "same")), 1);
    EXPECT_EQ(Streamer()->NumRequests(), 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m->arrived, "sameMMMM");
    m->Delete(0);
}

TEST_F(StreamEntryTest, PrestreamedEntriesSuspendAndResume) {
    // Arrives before anybody holds it: suspended, not resolved.
    InstEntry* a = InstEntry::Create("a", 1);
    EXPECT_EQ(a->GetRefCount(), 0);
    EXPECT_TRUE(a->HasFlag(SDE_PRESTREAMED));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(a->Flags(), SDE_ARRIVED | SDE_PRESTREAMED | SDE_SUSPENDED);
    EXPECT_EQ(Count(Ev("resolve", 0, "a")), 0);

    // The first user resumes and resolves it.
    EXPECT_EQ(InstEntry::Create("a"), a);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->Flags(), SDE_ARRIVED | SDE_PRESTREAMED | SDE_RESOLVED | SDE_READY);
    EXPECT_EQ(Count(Ev("resolve", 0, "a")), 1);

    // Released: suspended again; taken again: resumed, not resolved twice.
    a->Delete(0);
    EXPECT_TRUE(a->HasFlag(SDE_SUSPENDED));
    EXPECT_EQ(Count(Ev("suspend", 0, "a")), 2);
    EXPECT_EQ(InstEntry::Create("a"), a);
    EXPECT_EQ(Count(Ev("resume", 0, "a")), 1);
    EXPECT_EQ(Count(Ev("resolve", 0, "a")), 1);

    // A second prestream takes no reference; dropping the hold of a held entry keeps it.
    EXPECT_EQ(InstEntry::Create("a", 1), a);
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Delete(1);
    EXPECT_FALSE(a->HasFlag(SDE_PRESTREAMED));
    EXPECT_EQ(Count(Ev("delete", 0, "a")), 0);
    EXPECT_EQ(InstEntry::Create("a", 1), a);
    a->Delete(0); // suspended
    a->Delete(1); // no reference, no hold: deleted
    EXPECT_EQ(Count(Ev("delete", 0, "a")), 1);
}

TEST_F(StreamEntryTest, SuspendedEntryTakenBeforeItsBytesIsResolvedOnArrival) {
    InstEntry* b = InstEntry::Create("b", 1);
    EXPECT_EQ(InstEntry::Create("b"), b);
    b->Delete(0); // suspended while the read is outstanding
    EXPECT_TRUE(b->HasFlag(SDE_SUSPENDED));
    EXPECT_EQ(InstEntry::Create("b"), b); // resumed: nothing to resolve yet
    EXPECT_EQ(Count(Ev("resolve", 0, "b")), 0);
    EXPECT_FALSE(b->HasFlag(SDE_SUSPENDED));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count(Ev("resolve", 0, "b")), 1);
    EXPECT_EQ(b->arrived, "b.......");
    b->Delete(0);
    b->Delete(1);
    EXPECT_EQ(Count(Ev("delete", 0, "b")), 1);
}

TEST_F(StreamEntryTest, ResolveCallbacksRunNewestFirstOrAtOnce) {
    std::vector<int> order;
    auto cb = [](StreamDataEntry*, void* user) {
        auto* p = static_cast<std::pair<std::vector<int>*, int>*>(user);
        p->first->push_back(p->second);
    };
    std::pair<std::vector<int>*, int> one{&order, 1}, two{&order, 2}, three{&order, 3}, four{&order, 4};
    InstEntry* a = InstEntry::Create("a");
    EXPECT_EQ(a->AddResolveCallback(cb, &one, 11), 1);
    EXPECT_EQ(a->AddResolveCallback(cb, &two, 22), 1);
    EXPECT_EQ(a->AddResolveCallback(cb, &three, 33), 1);
    EXPECT_EQ(a->NumResolveCallbacks(), 3);
    EXPECT_EQ(a->DeleteResolveCallback(22), 1);
    EXPECT_EQ(a->DeleteResolveCallback(22), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(order, (std::vector<int>{3, 1}));
    EXPECT_EQ(a->AddResolveCallback(cb, &four, 44), 0); // resolved: at once
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(StreamDataEntry::FreeCBNodes(), StreamDataEntry::kCBPoolSize);
    a->Delete(0);
}

TEST_F(StreamEntryTest, DestroyFinishesWithReadsThatNeverArrive) {
    // One read handed to the disc threads (never run again), one still pending, both released.
    TexEntry* t1 = TexEntry::Create("t1");
    streamHost_RunRequestThread();
    TexEntry* t2 = TexEntry::Create("t2");
    InstEntry* c = InstEntry::Create("c");
    streamHost_RunRequestThread(); // second batch slot
    t1->Delete(0);
    t2->Delete(0);
    c->Delete(0);
    EXPECT_GE(StreamMgr::GetNumDelayed(), 1);
    StreamMgr::Destroy();
    EXPECT_EQ(Count(Ev("delete", 3, "t1")), 1);
    EXPECT_EQ(Count(Ev("delete", 3, "t2")), 1);
    EXPECT_EQ(Count(Ev("delete", 0, "c")), 1);
    EXPECT_FALSE(StreamMgr::Exists());
}

class StreamEntryLimitsTest : public StreamMgrTest {};

TEST_F(StreamEntryLimitsTest, FullPoolsAndMissingMemoryRefuseTheEntry) {
    StreamMgr::Destroy();
    StreamDataTypeInfo info[kStreamDataTypes];
    std::copy(aDataInfo, aDataInfo + kStreamDataTypes, info);
    for (StreamDataTypeInfo& row : info)
        row.count = row.count ? 8 : 0;
    info[STREAM_TYPE_TEXTURE].count = 2;
    ASSERT_TRUE(StreamMgr::Create(256, 64, info)); // a 1 MB block heap
    WriteStreamFile("big_t", STREAM_TYPE_TEXTURE, {{"t1", 64}, {"t2", 64}, {"t3", 64}, {"huge", 2 << 20}});
    ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "big_t", 100));

    ReportCapture capture;
    TexEntry* t1 = TexEntry::Create("t1");
    TexEntry* t2 = TexEntry::Create("t2");
    ASSERT_TRUE(t1 && t2);
    EXPECT_EQ(TexEntry::Create("t3"), nullptr); // the pool of two is exhausted
    EXPECT_EQ(Streamer()->NumRequests(), 2);
    EXPECT_NE(gReports.find("all in use"), std::string::npos);
    t2->Delete(0); // pending: deleted at once, its record free again

    EXPECT_EQ(TexEntry::Create("huge"), nullptr); // no memory for 2 MB: nothing queued
    EXPECT_EQ(Streamer()->NumRequests(), 1);
    EXPECT_NE(gReports.find("no memory"), std::string::npos);
    EXPECT_EQ(StreamMgr::GetMemory()->FreeEntries(STREAM_TYPE_TEXTURE), 1u);
    t1->Delete(0);
}

} // namespace
