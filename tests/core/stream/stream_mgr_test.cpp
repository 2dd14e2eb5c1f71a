/*
 * Checks the static stream manager end to end: registering stream files, finding items in them or
 * in the database, changing city cells with duplicated data, lending out city memory, and
 * reporting disc errors. Each fixture test writes small stream files whose payload spells the
 * item's name plus a tag letter, so the text an entry records on arrival tells which file served
 * it. Nothing moves until the test runs a pass itself: the request thread's pass hands reads out,
 * the disc thread's pass carries them out, and the manager's update delivers the results. Stopping
 * between those passes puts a read in an exact state, pending or handed out, before a release,
 * removal or lend. Deletions, flushes and resolves are checked through a shared event log.
 */
#include "core/stream/stream_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/job.h"
#include "core/mem_pool.h"
#include "core/script/script_mgr.h"
#include "core/stream/dupl_data_file.h"
#include "core/stream/stream_mgr_memory.h"
#include "core/stream/var_array_cd.h"
#include "host/dvd/dvd.h"
#include "tests/core/stream/stream_fixture.h"
#include "tests/support/city_memory_grid.h"
#include "tests/support/report_capture.h"
#include "tools/lib/dataset_writer.h"

namespace stream_mgr_test {

namespace {

// Matches whole log lines, so the argument has to come from Ev. The log is emptied in SetUp and
// then only grows, which makes the expected numbers totals since then, not since the last check.
int Count(const std::string& event) {
    return int(std::count(gEntryLog.begin(), gEntryLog.end(), event));
}

// A registration is identified by its type and priority together, and the lower priority number is
// searched first.
TEST_F(StreamMgrTest, StreamFilesReplaceBySamePriorityAndAreSearchedInPriorityOrder) {
    // The tag fills a name up to eight bytes: "t1" arrives as "t1AAAAAA" from this file and as
    // "t1BBBBBB" from the next one.
    WriteStreamFile("a_t", STREAM_TYPE_TEXTURE, {{"t1", 64}, {"only_a", 64}}, 'A');
    WriteStreamFile("b_t", STREAM_TYPE_TEXTURE, {{"t1", 64}}, 'B');
    ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "a_t", 100));
    ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "b_t", 100)); // replaces a_t
    EXPECT_EQ(StreamMgr::GetNumStreamFiles(), 1);
    // At a new priority the same file is an addition, not a replacement, so two registrations
    // remain.
    ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "a_t", 200));
    EXPECT_EQ(StreamMgr::GetNumStreamFiles(), 2);
    EXPECT_EQ(StreamMgr::GetStreamFile(0)->priority, 100);

    TexEntry* t = TexEntry::Create("t1");
    // The file at 100 has no such item, so the search goes on to the one at 200.
    TexEntry* onlyA = TexEntry::Create("only_a");
    ASSERT_TRUE(t && onlyA);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(t->arrived, "t1BBBBBB"); // the file at 100 first
    EXPECT_EQ(onlyA->arrived, "only_aAA");
    t->Delete(0);
    onlyA->Delete(0);
    // Released textures wait for a flush. Without this update the Create("t1") below would take
    // the old entry back, still holding the bytes of b_t, instead of reading from the remaining
    // file.
    StreamMgr::Update(0);

    EXPECT_EQ(StreamMgr::RemoveStreamFile(STREAM_TYPE_TEXTURE, 100), 1);
    EXPECT_EQ(StreamMgr::RemoveStreamFile(STREAM_TYPE_TEXTURE, 100), 0);
    t = TexEntry::Create("t1");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(t->arrived, "t1AAAAAA");
    t->Delete(0);

    // A file of another type never answers; a missing file is not registered.
    EXPECT_EQ(InstEntry::Create("t1"), nullptr);
    EXPECT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_TEXTURE, "absent_t", 300), 0);
    EXPECT_EQ(StreamMgr::GetNumStreamFiles(), 1);
}

// One file is enough to fill the table, because registrations at different priorities take
// separate places. The loop uses 200 to 209, so 300 would need an eleventh place while 205 reuses
// one.
TEST_F(StreamMgrTest, TheEleventhStreamFileIsRefused) {
    WriteStreamFile("m_a", STREAM_TYPE_SKELANIM, {{"anim", 64}});
    for (int i = 0; i < StreamMgr::kMaxStreamFiles; ++i)
        ASSERT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_SKELANIM, "m_a", 200 + i), 1);
    ReportCapture capture;
    EXPECT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_SKELANIM, "m_a", 300), 0);
    EXPECT_NE(gReports.find("is refused"), std::string::npos);
    EXPECT_EQ(StreamMgr::GetNumStreamFiles(), StreamMgr::kMaxStreamFiles);
    // Replacing one of the ten is still possible.
    EXPECT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_SKELANIM, "m_a", 205), 1);
    // The indexes are still unread, as no disc pass has run since the files were added.
    EXPECT_EQ(StreamMgr::isReady(), 0);
    ASSERT_TRUE(Settle());
    // Every registration holds its own open handle, although all name the same file. The count
    // also shows that replacing 205 closed the earlier handle.
    EXPECT_EQ(CDVD_OpenCount(), StreamMgr::kMaxStreamFiles);
}

// Goes through three states a file can be in when it is removed: its index read pending, its index
// read handed out, and its index loaded with an entry's read outstanding.
TEST_F(StreamMgrTest, RemovedFileStaysOpenUntilTheReadsFromItAreOver) {
    WriteStreamFile("r_t", STREAM_TYPE_TEXTURE, {{"t1", 64}});
    // Pending: taken out of the request list at once.
    ASSERT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_TEXTURE, "r_t", 100), 1);
    // The single request is the read of the file's index, queued by the registration itself.
    EXPECT_EQ(Streamer()->NumRequests(), 1);
    EXPECT_EQ(StreamMgr::RemoveStreamFile(STREAM_TYPE_TEXTURE, 100), 1);
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    EXPECT_EQ(CDVD_OpenCount(), 0);
    // In the disc threads' hands: the file is closed once the read is over.
    ASSERT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_TEXTURE, "r_t", 100), 1);
    // Without the disc thread's pass the read is handed out but cannot finish, so the removal can
    // no longer withdraw it.
    streamHost_RunRequestThread();
    EXPECT_EQ(StreamMgr::RemoveStreamFile(STREAM_TYPE_TEXTURE, 100), 1);
    EXPECT_EQ(CDVD_OpenCount(), 1);
    ASSERT_TRUE(RunUntil([] { return CDVD_OpenCount() == 0; }));

    // An entry still reading from it keeps it open too.
    ASSERT_TRUE(AddFile(STREAM_TYPE_TEXTURE, "r_t", 100));
    TexEntry* t = TexEntry::Create("t1");
    EXPECT_EQ(StreamMgr::RemoveStreamFile(STREAM_TYPE_TEXTURE, 100), 1);
    EXPECT_EQ(CDVD_OpenCount(), 1);
    // Both conditions matter: the entry must still get its bytes from the removed file, and the
    // handle must be closed afterwards.
    ASSERT_TRUE(RunUntil([&] { return t->isReady() && CDVD_OpenCount() == 0; }));
    EXPECT_EQ(t->arrived, "t1......");
    t->Delete(0);
}

// No stream file is registered here, so whatever is found must come from the loaded data set.
TEST_F(StreamMgrTest, ItemsInNoStreamFileComeFromTheDatabase) {
    DatasetWriter set;
    set.Part(3).Add(StrKey("dbmesh"), ItemBytes("dbmesh", 64));  // meshes
    set.Part(14).Add(StrKey("dbinst"), ItemBytes("dbinst", 32)); // instances
    disc.Write("sets/s.wii", set.Build());
    disc.Mount();
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    int code = 0;
    DB_QFile(
        20, "sets/s", [](Database*, void*, unsigned, void* user, int c) { *static_cast<int*>(user) = c; },
        &code);
    // Loading needs the update jobs as well as the disc passes. The code stays 0 until the
    // callback has run, and the pending count must also drop to zero before the lookups.
    ASSERT_TRUE(RunUntil([&] {
        JobLib_ExecuteUpdateJobs(1.0f / 60);
        return code != 0 && DB_Pending() == 0;
    }));
    ASSERT_EQ(code, DB_LOADED);

    MeshEntry* m = MeshEntry::Create("dbmesh");
    ASSERT_NE(m, nullptr);
    // No Settle is needed: TestEntry::Create marks a newly created database entry as arrived,
    // resolved and ready. Its data pointer is the database's own.
    EXPECT_EQ(m->Flags(), SDE_DATABASE | SDE_ARRIVED | SDE_RESOLVED | SDE_READY);
    EXPECT_EQ(m->Data(), DB_GetMesh3d(StrKey("dbmesh")));
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    InstEntry* i = InstEntry::Create("dbinst");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->Data(), DB_GetInstance(StrKey("dbinst")));
    // Mesh data is never looked up in the database.
    EXPECT_EQ(TestEntry<STREAM_TYPE_MESHDATA>::Create("dbmesh"), nullptr);

    m->Delete(0); // database-owned: deleted at once, its data kept
    EXPECT_EQ(Count(Ev("delete", 1, "dbmesh")), 1);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 0);
    i->Delete(0);
    // Deleting the entry must not free memory that belongs to the data set. The database itself
    // goes last, after both entries that point into it.
    EXPECT_NE(DB_GetMesh3d(StrKey("dbmesh")), nullptr);
    DB_Delete();
}

// The city: an instance file and a duplicated-data file with the transitions into cell "c1".
class StreamCityTest : public StreamMgrTest {
  protected:
    // Item "a" exists in both files with different tags, R in the city file and D in the
    // duplicated data, so its payload shows which copy was read.
    void SetUp() override {
        StreamMgrTest::SetUp();
        WriteStreamFile("city/x_r", STREAM_TYPE_INSTANCE, {{"a", 100}, {"b", 100}, {"far", 100}}, 'R');
        DuplDataWriter dupl;
        // The cell being entered comes first and the cell being left second, the same order that
        // SetGameCell takes.
        const size_t t = dupl.AddTransition(StrKey("c1"), StrKey("c0"));
        dupl.AddItem(t, 1, StrKey("a"), ItemBytes("a", 100, 'D'));
        dupl.AddItem(t, 3, StrKey("tex"), ItemBytes("tex", 300, 'D'));
        const size_t u = dupl.AddTransition(StrKey("c2"), StrKey("c1"));
        dupl.AddItem(u, 1, StrKey("b"), ItemBytes("b", 100, 'E'));
        disc.Write(DuplDataWriter::FileName("city/x_s"), dupl.Build());
        disc.Mount();
        ASSERT_TRUE(AddFile(STREAM_TYPE_INSTANCE, "city/x_r", 100));
        ASSERT_TRUE(AddFile(STREAM_TYPE_DUPLDATA, "city/x_s", 0));
        // Priority 0 sorts ahead of 100, which puts the duplicated data at index 0 and the
        // instance file at index 1. Dupl() and the request limit test rely on these positions.
        ASSERT_EQ(StreamMgr::GetStreamFile(0)->type, STREAM_TYPE_DUPLDATA);
    }
    static CDuplDataFile* Dupl() { return StreamMgr::GetStreamFile(0)->dupl; }
};

TEST_F(StreamCityTest, CellChangeReadsTheTransitionAndItsItemsComeFirstFromIt) {
    InstEntry* before = InstEntry::Create("a"); // no current cell: from the city file
    ASSERT_TRUE(Settle());
    EXPECT_EQ(before->arrived, "aRRRRRRR");
    before->Delete(0);

    // The earlier entry for "a" has been deleted by now, so the next Create has to look the item
    // up again, this time with a current cell.
    StreamMgr::SetGameCell(StrKey("c1"), StrKey("c0"));
    EXPECT_EQ(StreamMgr::IsBlockCellRequests(), 1); // the transition block is being read
    EXPECT_EQ(Streamer()->BlockMode(), 1);
    EXPECT_EQ(Streamer()->DuplicatedData(), 1);
    ASSERT_TRUE(RunUntil([] { return StreamMgr::IsBlockCellRequests() == 0; }));
    EXPECT_TRUE(Dupl()->IsReady());

    InstEntry* a = InstEntry::Create("a", 0, 1); // the cell's requests are prioritised
    InstEntry* b = InstEntry::Create("b", 0, 1); // not in this transition
    TexEntry* tex = TexEntry::Create("tex");     // in the transition only; priority 0 waits
    ASSERT_TRUE(a && b && tex);
    // The item has 300 bytes, and the next multiple of 16 is 19 * 16 = 304.
    EXPECT_EQ(tex->Size(), 304u); // from duplicated data: read rounded up to 16
    // The wait leaves out tex on purpose: its request has priority 0 and would not be served until
    // the cell change ends. Item "b" belongs to the transition into c2, so it falls back to the
    // city file.
    ASSERT_TRUE(RunUntil([&] { return a->isReady() && b->isReady(); }));
    EXPECT_EQ(a->arrived, "aDDDDDDD");
    EXPECT_EQ(b->arrived, "bRRRRRRR");
    // Five more frames give tex ample chance to arrive, so that its absence shows it is held back
    // and not just late.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(tex->isReady()) << "normal requests wait while the cell's are issued";
    EXPECT_EQ(StreamMgr::IsCellChangePending(), 1);

    // Ending the cell change switches block mode off, which lets the waiting request for tex go
    // out in the following frames.
    StreamMgr::StopCellReq();
    EXPECT_EQ(StreamMgr::IsCellChangePending(), 0);
    EXPECT_EQ(Streamer()->BlockMode(), 0);
    ASSERT_TRUE(RunUntil([&] { return tex->isReady(); }));
    EXPECT_EQ(tex->arrived, "texDDDDD");
    a->Delete(0);
    b->Delete(0);
    tex->Delete(0);

    // Entering from a cell without a transition: no current cell, the city file answers.
    StreamMgr::SetGameCell(StrKey("c1"), StrKey("elsewhere"));
    EXPECT_EQ(StreamMgr::IsBlockCellRequests(), 0);
    EXPECT_FALSE(Dupl()->IsReady());
    StreamMgr::StopCellReq();
    InstEntry* again = InstEntry::Create("a");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(again->arrived, "aRRRRRRR");
    again->Delete(0);
}

TEST_F(StreamCityTest, DiffDataLoadingKeepsTheCellChangeUntilThePrioritisedRequestsAreDone) {
    StreamMgr::SetGameCell(StrKey("c1"), StrKey("c0"));
    // This has to be set before StopCellReq, which would otherwise end the cell change at once, as
    // in the test above.
    StreamMgr::SetDiffDataLoading(1);
    StreamMgr::StopCellReq();
    EXPECT_EQ(StreamMgr::IsCellChangePending(), 1); // diff data still loading
    // StopCellReq is not called again; the frames alone finish the change once the outstanding
    // work is done.
    ASSERT_TRUE(RunUntil([] { return StreamMgr::IsCellChangePending() == 0; }));
    EXPECT_EQ(Streamer()->BlockMode(), 0);
}

// Works on the request list directly and never runs a frame, so the queued reads stay queued and
// the counts are exact.
TEST_F(StreamCityTest, CityRequestsStopAt1600QueuedOrTooManyPrioritisedBytes) {
    WiiFile* file = StreamMgr::GetStreamFile(1)->index->File();
    std::vector<u8> sink(256 * 1024);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), 1);
    // Sectors 0 to 1598 make 1599 requests, one below the limit. The request at sector 1600 is
    // number 1600 and closes the gate. Distinct sectors let RemoveRequestBySector pick them out
    // one by one later.
    for (int i = 0; i < 1599; ++i)
        ASSERT_EQ(Streamer()->AddRequest(file, 1, u32(i), 16, sink.data(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), 1);
    ASSERT_EQ(Streamer()->AddRequest(file, 1, 1600, 16, sink.data(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), 0);
    for (int i = 0; i < 1599; ++i)
        ASSERT_EQ(Streamer()->RemoveRequestBySector(1, u32(i)), 1);

    // With duplicated data: at most 204800 prioritised bytes pending.
    Streamer()->SetDuplicatedData(1);
    // Exactly 204800 bytes is still accepted; the next 16 bring the total to 204816 and close the
    // gate. Switching duplicated data off opens it again with the same requests queued, so the
    // byte limit applies in that mode alone.
    ASSERT_EQ(Streamer()->AddRequest(file, 2, 0, 204800, sink.data(), nullptr, nullptr, 1), 1);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), 1);
    ASSERT_EQ(Streamer()->AddRequest(file, 2, 1, 16, sink.data(), nullptr, nullptr, 1), 1);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), 0);
    Streamer()->SetDuplicatedData(0);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), 1);
    // The leftover requests point into the local buffer, so they must leave the list before it
    // goes out of scope.
    EXPECT_EQ(Streamer()->RemoveRequestBySector(1, 1600), 1);
    EXPECT_EQ(Streamer()->RemoveRequestBySector(2, 0), 1);
    EXPECT_EQ(Streamer()->RemoveRequestBySector(2, 1), 1);
}

// Preloading names the current cell and its possible neighbours. Pairs without a transition in the
// file are passed over: "nothing" is unknown, and c1 cannot be entered from itself.
TEST_F(StreamCityTest, PreloadedTransitionBecomesCurrentWithoutARead) {
    const u32 cells[] = {StrKey("c2"), StrKey("nothing"), StrKey("c1")};
    StreamMgr::PreloadDuplicatedDataHash(StrKey("c1"), cells, 3);
    EXPECT_EQ(Dupl()->NumPreloads(), 1); // only c2 is entered from c1
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Dupl()->PreloadArrived(0));
    // The block has already arrived, so the change queues no read and does not block cell
    // requests. The preload is used up by becoming the current transition.
    StreamMgr::SetGameCell(StrKey("c2"), StrKey("c1"));
    EXPECT_EQ(StreamMgr::IsBlockCellRequests(), 0);
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    EXPECT_TRUE(Dupl()->IsReady());
    EXPECT_EQ(Dupl()->NumPreloads(), 0);
    StreamMgr::StopCellReq();
    InstEntry* b = InstEntry::Create("b");
    ASSERT_TRUE(Settle());
    // The E tag belongs to the transition from c1 into c2; the city file would have given R.
    EXPECT_EQ(b->arrived, "bEEEEEEE");
    b->Delete(0);
}

TEST_F(StreamMgrTest, LentCityMemoryIsReReadWhenItComesBack) {
    // The 200-byte items fit the 256-byte blocks and the 900-byte item needs a 1024-byte one. The
    // 100-byte item would fit a pool too, but it is not prestreamed and so goes to the block heap.
    WriteStreamFile("l_r", STREAM_TYPE_INSTANCE, {{"p1", 200}, {"p2", 900}, {"heap", 100}, {"p3", 200}});
    ASSERT_TRUE(AddFile(STREAM_TYPE_INSTANCE, "l_r", 100));
    CityMemoryGrid grid({{256, 4, 0}, {1024, 4, 0}}, true);
    StreamMgr::InitCityMemory(grid.grid);
    StreamMgrMemory* mem = StreamMgr::GetMemory();
    ASSERT_NE(mem->CityStart(), nullptr);

    InstEntry* p1 = InstEntry::Create("p1", 1); // prestreamed: city pools
    InstEntry* p2 = InstEntry::Create("p2", 1);
    InstEntry* h = InstEntry::Create("heap"); // block heap
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(mem->IsInCityMemory(p1->Data()) && mem->IsInCityMemory(p2->Data()));
    EXPECT_FALSE(mem->IsInCityMemory(h->Data()));
    EXPECT_EQ(mem->GetNumEntriesInPools(), 2);
    // Taking a reference resolves the suspended entries. That is why they must be resolved a
    // second time, with reread set, after their bytes have been lost.
    EXPECT_EQ(InstEntry::Create("p1"), p1); // in use
    EXPECT_EQ(InstEntry::Create("p2"), p2);

    // A read into the range in the disc threads' hands: nothing is lent yet.
    InstEntry* p3 = InstEntry::Create("p3", 1);
    ASSERT_TRUE(mem->IsInCityMemory(p3->Data()));
    // Handed out but not read: the disc thread could still write into the block, so lending it now
    // would let the read overwrite the borrower's data.
    streamHost_RunRequestThread();
    {
        ReportCapture capture;
        EXPECT_EQ(StreamMgr::LockCityMemory(mem->CitySize(), 0, 0), nullptr);
        EXPECT_NE(gReports.find("in progress"), std::string::npos);
    }
    EXPECT_EQ(mem->LockedStart(), nullptr);
    EXPECT_EQ(Streamer()->NumRequests(), 1);
    ASSERT_TRUE(Settle());
    // Nobody holds a reference to p3, so dropping the prestream hold deletes it. The Create below
    // then makes a fresh entry whose read is still pending.
    p3->Delete(1);
    // A pending one is taken out of the list and read after the unlock.
    p3 = InstEntry::Create("p3", 1);
    EXPECT_EQ(Streamer()->NumRequests(), 1);

    u8* start = static_cast<u8*>(StreamMgr::LockCityMemory(mem->CitySize(), 0, 0));
    ASSERT_EQ(start, mem->CityStart());
    EXPECT_EQ(Streamer()->NumRequests(), 0);
    EXPECT_FALSE(p3->HasFlag(SDE_REQUESTED));
    EXPECT_EQ(StreamMgr::LockCityMemory(128, 0, 0), nullptr); // once
    EXPECT_EQ(Count(Ev("flush", 0, "p1")), 1);
    EXPECT_EQ(Count(Ev("flush", 0, "p2")), 1);
    EXPECT_EQ(Count(Ev("flush", 0, "heap")), 0);
    // The old bytes are destroyed, so the comparisons further down can hold only if the data was
    // really read again.
    std::memset(start, 0xAB, mem->CitySize()); // the borrower writes over it

    int polls = 0;
    ASSERT_TRUE(WaitFor([&] {
        ++polls;
        // Unlocking is polled: a call starts or checks the re-reads, and the frame after it
        // carries them out. Without the Frame the result would stay 0.
        const int done = StreamMgr::UnlockCityMemory();
        Frame();
        return done == 1;
    }));
    EXPECT_GT(polls, 1); // 0 until every dropped entry has been re-read
    EXPECT_EQ(Count(Ev("reresolve", 0, "p1")), 1);
    EXPECT_EQ(Count(Ev("reresolve", 0, "p2")), 1);
    const std::vector<u8> want = ItemBytes("p2", 900);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), static_cast<const u8*>(p2->Data())));
    // The lend withdrew p3's read before it had any bytes, so afterwards it gets an ordinary first
    // read with no flush. It is suspended because it has a hold but no reference.
    EXPECT_EQ(p3->Flags(), SDE_ARRIVED | SDE_PRESTREAMED | SDE_SUSPENDED); // read, not re-read
    EXPECT_EQ(Count(Ev("flush", 0, "p3")), 0);
    const std::vector<u8> want3 = ItemBytes("p3", 200);
    EXPECT_TRUE(std::equal(want3.begin(), want3.end(), static_cast<const u8*>(p3->Data())));
    p3->Delete(1);
    EXPECT_EQ(mem->LockedStart(), nullptr);

    for (InstEntry* e : {p1, p2})
        e->Delete(0);
    h->Delete(0);
    // The releases above leave p1 and p2 alive through their prestream holds; this drops the
    // holds, and with them the last city blocks in use.
    StreamMgr::DeletePrestreamedData(0);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
    EXPECT_EQ(mem->GetNumEntriesInPools(), 0);
    StreamMgr::ReleaseCityMemory();
    EXPECT_EQ(mem->CityStart(), nullptr);
}

// An entry dropped by the lend and deleted before the memory comes back gives its city block back with
// the unlock: not counted in use after it, and the next item of its size comes from the city again.
TEST_F(StreamMgrTest, ABlockWhoseEntryWentWhileTheMemoryWasLentComesBackWithIt) {
    WriteStreamFile("l_g", STREAM_TYPE_INSTANCE, {{"g1", 900}, {"g2", 900}, {"g3", 900}});
    ASSERT_TRUE(AddFile(STREAM_TYPE_INSTANCE, "l_g", 100));
    // Two blocks for three items: g1 and g2 fill the pool, so g3 can be placed in city memory only
    // if g1's block has come back.
    CityMemoryGrid grid({{1024, 2, 0}}, true);
    StreamMgr::InitCityMemory(grid.grid);
    StreamMgrMemory* mem = StreamMgr::GetMemory();
    InstEntry* g1 = InstEntry::Create("g1", 1);
    InstEntry* g2 = InstEntry::Create("g2", 1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(mem->GetNumEntriesInPools(), 2);

    ASSERT_NE(StreamMgr::LockCityMemory(mem->CitySize(), 0, 0), nullptr);
    // The pool index counts in steps of 128 bytes: 8 * 128 = 1024, the class that holds the
    // 900-byte items.
    ASSERT_TRUE(mem->SizeClassPool(8)->IsLocked());
    g1->Delete(1); // its entry goes while the memory is lent
    ASSERT_TRUE(WaitFor([&] {
        const int done = StreamMgr::UnlockCityMemory();
        Frame();
        return done == 1;
    }));
    // Only g2 still owns a block. A count of 2 would mean that g1's block was lost while its pool
    // was locked.
    EXPECT_EQ(mem->GetNumEntriesInPools(), 1);
    InstEntry* g3 = InstEntry::Create("g3", 1);
    EXPECT_TRUE(mem->IsInCityMemory(g3->Data())) << "the block heap served it";
    ASSERT_TRUE(Settle());
    for (InstEntry* e : {g2, g3})
        e->Delete(1);
    EXPECT_EQ(mem->GetNumEntriesInPools(), 0);
    StreamMgr::ReleaseCityMemory();
}

// A city ended without waiting for the delayed deletions (the game's teardown): an entry whose read
// into the city memory is in the disc threads' hands keeps that memory until it is deleted, when its
// read is over or with the manager.
TEST_F(StreamMgrTest, CityMemoryStaysUntilTheEntriesReadingIntoItAreDeleted) {
    WriteStreamFile("e_r", STREAM_TYPE_INSTANCE, {{"late", 200}});
    ASSERT_TRUE(AddFile(STREAM_TYPE_INSTANCE, "e_r", 100));
    CityMemoryGrid grid({{256, 4, 0}}, true);
    struct Case {
        const char* name;
        bool destroyManager; // else the read arrives
    };
    // The case that destroys the manager has to come last, since the loop needs a live manager for
    // another round.
    const Case cases[] = {{"the read arrives", false}, {"the manager goes first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deletion counts below are per case, so the previous round's log lines must go.
        gEntryLog.clear();
        StreamMgr::InitCityMemory(grid.grid);
        StreamMgrMemory* mem = StreamMgr::GetMemory();
        InstEntry* late = InstEntry::Create("late", 1); // prestreamed: city pools
        ASSERT_TRUE(mem->IsInCityMemory(late->Data()));
        streamHost_RunRequestThread(); // handed out, not yet read
        late->Delete(1);
        // The flush cannot delete the entry yet, because the handed-out read still targets its
        // block.
        EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 1);
        u8* city = mem->CityStart();
        // The release is only noted here: the block's address stays the same until the last entry
        // reading into it is gone.
        StreamMgr::ReleaseCityMemory();
        EXPECT_EQ(mem->CityStart(), city);
        if (c.destroyManager) {
            ReportCapture capture;
            StreamMgr::Destroy();
            EXPECT_EQ(Count(Ev("delete", 0, "late")), 1);
            EXPECT_EQ(gReports, "");
            break;
        }
        ASSERT_TRUE(RunUntil([] { return StreamMgr::GetNumDelayed() == 0; }));
        EXPECT_EQ(Count(Ev("delete", 0, "late")), 1);
        // The memory went with the late entry's deletion; no second call to ReleaseCityMemory was
        // needed.
        EXPECT_EQ(mem->CityStart(), nullptr);
    }
}

TEST_F(StreamMgrTest, DeletePrestreamedDataDropsEveryHold) {
    WriteStreamFile("d_r", STREAM_TYPE_INSTANCE, {{"held", 64}, {"free", 64}});
    WriteStreamFile("d_c", STREAM_TYPE_CELL, {{"cell", 64}});
    ASSERT_TRUE(AddFile(STREAM_TYPE_INSTANCE, "d_r", 100));
    ASSERT_TRUE(AddFile(STREAM_TYPE_CELL, "d_c", 100));
    InstEntry* held = InstEntry::Create("held", 1);
    InstEntry::Create("free", 1);
    CellEntry::Create("cell", 1);
    // This adds a reference on top of the prestream hold. It is what keeps "held" alive below,
    // while "free" and "cell" have nothing but their holds.
    EXPECT_EQ(InstEntry::Create("held"), held);
    ASSERT_TRUE(Settle());
    StreamMgr::DeletePrestreamedData(0);
    EXPECT_EQ(Count(Ev("delete", 0, "free")), 1);
    EXPECT_EQ(Count(Ev("delete", 4, "cell")), 1);
    EXPECT_EQ(Count(Ev("delete", 0, "held")), 0);
    EXPECT_FALSE(held->HasFlag(SDE_PRESTREAMED));
    // With the hold already gone, dropping the last reference deletes the entry instead of
    // suspending it.
    held->Delete(0);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
}

// An episode lasts from the first error state seen by an update until an update sees
// DVD_STATE_END. The second update with the same error therefore adds nothing, and the retry state
// is reported as a new episode.
TEST_F(StreamMgrTest, DiscErrorsAreReportedOncePerEpisode) {
    std::vector<int> errors;
    StreamMgr::SetDVDErrorCB([](int e, void* u) { static_cast<std::vector<int>*>(u)->push_back(e); },
                             &errors);
    ContentMgr::mErrorCode = DVD_STATE_NO_DISK;
    StreamMgr::Update(0);
    StreamMgr::Update(0);
    EXPECT_EQ(errors, (std::vector<int>{DVD_STATE_NO_DISK}));
    ContentMgr::mErrorCode = DVD_STATE_END;
    StreamMgr::Update(0);
    ContentMgr::mErrorCode = DVD_STATE_RETRY;
    StreamMgr::Update(0);
    EXPECT_EQ(errors, (std::vector<int>{DVD_STATE_NO_DISK, DVD_STATE_RETRY}));
    // The error code is static and outlives the manager, so it is put back for the tests that
    // follow.
    ContentMgr::mErrorCode = DVD_STATE_END;
    StreamMgr::Update(0);
}

TEST_F(StreamMgrTest, ScriptFunctionTogglesTheStreamingStatistics) {
    // The script manager has to exist before the function can be registered with it and called by
    // the hash of its name.
    ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
    StreamMgr::RegisterKestrelFunctions();
    EXPECT_EQ(StreamMgr::IsStreamingStats(), 0);
    DScriptMgr::Call(StrKey("citymgr_streaming"), 0, -1);
    EXPECT_EQ(StreamMgr::IsStreamingStats(), 1);
    DScriptMgr::Call(StrKey("citymgr_streaming"), 0, -1);
    EXPECT_EQ(StreamMgr::IsStreamingStats(), 0);
    DScriptMgr::Destroy();
}

// Uses no fixture, so no manager is created. The state queries and the unlock answer 1, which lets
// code that polls them finish instead of waiting forever, while lookups and requests for memory
// answer null.
TEST(StreamMgrNone, EntryPointsAreQuietWithoutAManager) {
    EXPECT_FALSE(StreamMgr::Exists());
    EXPECT_EQ(StreamMgr::GetIopStreamer(), nullptr);
    EXPECT_EQ(StreamMgr::isReady(), 1);
    EXPECT_EQ(StreamMgr::isIdle(), 1);
    EXPECT_EQ(StreamMgr::AddStreamFile(STREAM_TYPE_TEXTURE, "x_t", 100), 0);
    EXPECT_EQ(StreamMgr::FindEntry(1, STREAM_TYPE_TEXTURE), nullptr);
    EXPECT_EQ(StreamMgr::LockCityMemory(128, 0, 0), nullptr);
    EXPECT_EQ(StreamMgr::UnlockCityMemory(), 1);
    ReportCapture quiet;
    EXPECT_EQ(TexEntry::Create(1), nullptr);
    StreamMgr::Update(0);
    StreamMgr::Destroy();
}

} // namespace

} // namespace stream_mgr_test
