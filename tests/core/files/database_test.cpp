#include "core/files/database.h"
#include "core/files/db_strings.h"
#include "core/script/script_mgr.h"
#include "tests/support/report_capture.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/string_file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/cdvd.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/queue.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "render/fontset.h"
#include "tests/core/files/files_fixture.h"
#include "tests/support/wait.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/dataset_writer.h"

namespace {
// What a completion callback was given.
struct Done {
    int code;
    std::vector<u8> bytes; // a raw buffer's bytes (the buffer itself is freed)
    u32 size;
    std::string currentName; // the database's current entry during the call
};

struct Log {
    std::vector<Done> done;
    std::vector<void*> buffers; // raw buffers, kept when asked to
    bool keepBuffers = false;
};

void OnFile(Database* db, void* data, unsigned size, void* user, int code) {
    Log* log = static_cast<Log*>(user);
    Done d{code, {}, size, db->current.name};
    if (code == DB_LOADED && data) {
        d.bytes.assign(static_cast<u8*>(data), static_cast<u8*>(data) + size);
        if (log->keepBuffers)
            log->buffers.push_back(data);
        else
            Mem_Free(data);
    }
    log->done.push_back(std::move(d));
}

struct HandlerCall {
    std::string name;
    std::string extension;
    std::vector<u8> bytes;
};
std::vector<HandlerCall> gHandlerCalls;
void OnExtension(const DBFileQEntry* e, const char* extension, void*) {
    gHandlerCalls.push_back(
        {e->name, extension, {static_cast<u8*>(e->data), static_cast<u8*>(e->data) + e->size}});
    Mem_Free(e->data);
}

// Completions of data sets.
struct SetDone {
    int code;
    Dataset* ds;
    bool foundWhileCalled; // its first type-9 element "k1" could be looked up during the call
};
void OnSet(Database*, void* data, unsigned, void* user, int code) {
    auto* log = static_cast<std::vector<SetDone>*>(user);
    log->push_back({code, static_cast<Dataset*>(data), DB_GetAnimTrack(Cinder::Crc32("k1")) != nullptr});
}
std::vector<int> SetCodes(const std::vector<SetDone>& log) {
    std::vector<int> c;
    for (const SetDone& d : log)
        c.push_back(d.code);
    return c;
}

int gFixups = 0, gFixdowns = 0;
void CountFixup(Dataset* ds, void* user) {
    ++gFixups;
    Dataset_Fixup(ds, user);
}
void CountFixdown(Dataset* ds, void* user) {
    ++gFixdowns;
    Dataset_Fixdown(ds, user);
}

std::string gReports;
void CaptureReport(const char* text) {
    gReports += text;
}

std::vector<u8> Payload(u32 tag, size_t size) {
    std::vector<u8> p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = u8(tag * 29 + i);
    return p;
}
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}
bool Holds(const void* element, const std::vector<u8>& payload) {
    return element && std::memcmp(element, payload.data(), payload.size()) == 0;
}

class DatabaseTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        cnf = disc.WritePattern("system.cnf", 300, 5);
        global = disc.WritePattern("global/global.wii", 20000, 6);
        big = disc.WritePattern("data/large.arc", 3 * 8192 + 5, 7);
        disc.WritePattern("data/empty.wii", 0);
        desc = disc.WritePattern("scripts/menu.ddf", 100, 8);
        for (int i = 0; i < 40; ++i)
            files.push_back(disc.WritePattern("many/f" + std::to_string(i) + ".arc", 100 + i, u32(i)));
        disc.Mount();
        if (streamIsCreated()) streamDestroy();
        ASSERT_EQ(streamCreateEx(400, 16, 1, 0), 0);
        ASSERT_TRUE(StreamMgr::Create(4096, 1024, aDataInfo));
        streamer = StreamMgr::GetIopStreamer();
        CDVD_Create(1, 0);
        gHandlerCalls.clear();
        Database_SetLowerEndAllocations(nullptr, 0);
        gFixups = gFixdowns = 0;
        Dataset_ResetFixTables(); // payloads stay as written, whatever readers other tests started
        DB_New(CountFixup, CountFixdown);
        ASSERT_NE(DB_GetGlobalDatabase(), nullptr);
        heapUsedAtStart = Db()->heap->used;
    }
    // A data set file: each part is {type, {key, payload}...}.
    struct Part {
        u32 type;
        std::vector<std::pair<const char*, std::vector<u8>>> elements;
    };
    static std::vector<u8> BuildSet(const std::vector<Part>& parts) {
        DatasetWriter w;
        for (const Part& p : parts) {
            VarArrayWriter& a = w.Part(p.type);
            for (auto& [name, payload] : p.elements)
                a.Add(Key(name), payload);
        }
        return w.Build();
    }
    void WriteSet(const std::string& name, const std::vector<Part>& parts) {
        disc.Write(name, BuildSet(parts));
        disc.Mount();
    }
    void TearDown() override {
        DVDHost_ResetHooks();
        DB_Delete();
        EXPECT_EQ(DB_pDB, nullptr);
        EXPECT_EQ(CDVD_OpenCount(), 0) << "a disc slot was left open";
        StreamMgr::Destroy();
        streamer = nullptr;
        Database_SetLowerEndAllocations(nullptr, 0);
        FilesTest::TearDown();
    }

    static Database* Db() { return DB_GetGlobalDatabase(); }
    void Frame() {
        if (streamer) streamer->ReceiveRequests();
        JobLib_ExecuteUpdateJobs(1.0f / 60);
        if (streamer) streamer->SendRequests();
    }
    bool RunUntil(const std::function<bool()>& done) {
        return WaitFor([&] {
            Frame();
            return done();
        });
    }
    bool Settle() {
        return RunUntil([] { return DB_Pending() == 0 && Db()->state == DB_STATE_NEXT; });
    }
    static std::vector<int> Codes(const Log& log) {
        std::vector<int> c;
        for (const Done& d : log.done)
            c.push_back(d.code);
        return c;
    }

    std::vector<u8> cnf, global, big, desc;
    std::vector<std::vector<u8>> files;
    IopStreamer* streamer = nullptr; // the stream manager's
    u32 heapUsedAtStart = 0;
};

TEST(DatabaseNames, ExpansionAndCriticalFiles) {
    struct Row {
        const char* name;
        const char* read;
    };
    const Row rows[] = {
        {"global/global", "global/global.wii"},
        {"system.cnf", "system.cnf"},
        {"GLOBAL\\Global", "global\\global.wii"},
        {"global/scripts/universe.ddf", "global/scripts/universe.ddf"},
        {"a.brsar.x", "a.brsar.x"},
        {"movie/intro.wmv", "movie/intro.wmv"},
        {"city/part", "city/part.wii"},
    };
    char out[kDBNameSize];
    for (const Row& r : rows) {
        ASSERT_TRUE(Database_ExpandName(r.name, out)) << r.name;
        EXPECT_STREQ(out, r.read);
    }
    EXPECT_FALSE(Database_ExpandName(std::string(60, 'a').c_str(), out)); // 64 with ".wii"
    EXPECT_TRUE(Database_ExpandName(std::string(59, 'a').c_str(), out));

    EXPECT_TRUE(Database_IsCritical(5, "chars/atk_sword.wii"));
    EXPECT_TRUE(Database_IsCritical(5, "chars/g_hero.wii"));
    EXPECT_TRUE(Database_IsCritical(0, "ai_bot.wii"));
    EXPECT_FALSE(Database_IsCritical(DB_GROUP_DEFERRED, "chars/atk_sword.wii"));
    EXPECT_FALSE(Database_IsCritical(5, "scripts/atk_sword.ds"));
    EXPECT_FALSE(Database_IsCritical(5, "ai_globl.wii"));
    EXPECT_FALSE(Database_IsCritical(5, "global/global.wii"));
}

TEST_F(DatabaseTest, QueuedFilesCompleteWithTheirStatuses) {
    Log log;
    ReportCapture capture;
    DB_QFile(DB_GROUP_SYSTEM, "system.cnf", OnFile, &log);
    DB_QFile(DB_GROUP_SYSTEM, "global/global", OnFile, &log); // read as "global/global.wii"
    DB_QFile(3, "data/missing", OnFile, &log);
    DB_QFile(3, "data/empty", OnFile, &log);
    DB_QFile(3, "DATA\\Large.arc", OnFile, &log);
    EXPECT_EQ(DB_Pending(), 5);
    ASSERT_TRUE(Settle());
    // A ".wii" file is a data set: other bytes never reach its user. An empty file fails rather than
    // leave its user waiting.
    ASSERT_EQ(Codes(log), (std::vector<int>{DB_LOADED, DB_FAILED, DB_FAILED, DB_FAILED, DB_LOADED}));
    EXPECT_EQ(log.done[0].bytes, cnf);
    EXPECT_EQ(log.done[4].bytes, big);
    EXPECT_EQ(log.done[4].size, big.size());
    for (const char* report : {"'global/global.wii' is not a data set", "cannot open 'data/missing.wii'",
                               "'data/empty.wii' is empty"})
        EXPECT_NE(::gReports.find(report), std::string::npos) << report << "\n" << ::gReports;
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
}

// A file larger than the whole file heap could never be read in: it is damaged, as an empty one is,
// named for the disc error page, and no buffer is asked for (a 2 GB file on a sparse disc folder).
TEST_F(DatabaseTest, AFileLargerThanItsHeapIsDamaged) {
    for (const char* name : {"system.cnf", "global/global.wii", "worlds/city/city.wii"}) {
        SCOPED_TRACE(name);
        const std::string path = disc.Root() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::app).close();
        ASSERT_EQ(truncate(path.c_str(), off_t(2) << 30), 0);
        disc.Mount();
        DVDHost_ClearDamaged();
        Log log;
        ReportCapture capture;
        std::string queued(name);
        if (queued.size() > 4 && queued.compare(queued.size() - 4, 4, ".wii") == 0) queued.resize(queued.size() - 4);
        DB_QFile(DB_GROUP_SYSTEM, queued.c_str(), OnFile, &log);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Codes(log), std::vector<int>{DB_FAILED});
        EXPECT_EQ(DVDHost_DamagedFile(), name);
        EXPECT_NE(::gReports.find(std::string("'") + name + "' is 2147483648 bytes, more than its whole heap holds"),
                  std::string::npos)
            << ::gReports;
        EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
        unlink(path.c_str());
    }
}

TEST_F(DatabaseTest, ReadsAtOnceWithoutAStreamManager) {
    StreamMgr::Destroy();
    streamer = nullptr;
    Log log;
    DB_QFile(4, "data/large.arc", OnFile, &log);
    DB_QFile(4, "chars/atk_x", OnFile, &log); // critical, missing: reported failed by the job
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Codes(log), (std::vector<int>{DB_FAILED, DB_LOADED}));
    EXPECT_EQ(log.done[1].bytes, big);
}

TEST_F(DatabaseTest, QueueOf32CancelledEntriesAndA33rdThatFails) {
    Log group5, group6;
    for (int i = 0; i < 16; ++i)
        DB_QFile(5, ("many/f" + std::to_string(i) + ".arc").c_str(), OnFile, &group5);
    for (int i = 16; i < 33; ++i)
        DB_QFile(6, ("many/f" + std::to_string(i) + ".arc").c_str(), OnFile, &group6);
    EXPECT_EQ(Db()->queue->count, kDBQueueSize);
    EXPECT_EQ(DB_Pending(), 33); // the 33rd counts until it is reported
    DB_Flush(5);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Codes(group5), std::vector<int>(16, DB_CANCELLED));
    std::vector<int> expected6(1, DB_FAILED); // reported first, at the job's next run
    expected6.insert(expected6.end(), 16, DB_LOADED);
    ASSERT_EQ(Codes(group6), expected6);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(group6.done[size_t(i) + 1].bytes, files[size_t(i) + 16]);
    // The queue takes files again.
    DB_QFile(6, "many/f39.arc", OnFile, &group6);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(group6.done.back().bytes, files[39]);
}

TEST_F(DatabaseTest, GroupZeroFlushEmptiesTheQueueWithoutCallbacks) {
    Log log;
    for (int i = 0; i < 5; ++i)
        DB_QFile(DB_GROUP_SYSTEM, ("many/f" + std::to_string(i) + ".arc").c_str(), OnFile, &log);
    Frame(); // the job takes the first entry
    Frame();
    ASSERT_EQ(Db()->state, DB_STATE_OPEN);
    DB_Flush(DB_GROUP_ALL);
    EXPECT_EQ(DB_Pending(), 1); // the current entry finishes
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Codes(log), std::vector<int>{DB_LOADED});
    EXPECT_EQ(log.done[0].bytes, files[0]);
}

TEST_F(DatabaseTest, CancelledLoadKeepsItsBufferUntilTheReadLands) {
    Log log;
    DVDHost_StallReads(true);
    DB_QFile(7, "data/large.arc", OnFile, &log);
    DB_QFile(8, "many/f1.arc", OnFile, &log);
    // The read is handed to the disc threads and held by the drive.
    ASSERT_TRUE(RunUntil([] { return Db()->state == DB_STATE_WAIT && !streamIsIdle(); }));
    const u32 usedWhileReading = Db()->heap->used;
    EXPECT_GT(usedWhileReading, heapUsedAtStart + 3 * 8192);
    DB_Flush(7);
    // The job moves on at once, without a callback; the buffer stays while the drive holds the read.
    ASSERT_TRUE(RunUntil([] { return Db()->state == DB_STATE_WAIT; }));
    EXPECT_GE(Db()->heap->used, usedWhileReading);
    EXPECT_EQ(Db()->orphans[0].buffer != nullptr, true);
    DVDHost_StallReads(false);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(RunUntil([] { return Db()->orphans[0].slot == nullptr; }));
    ASSERT_EQ(Codes(log), std::vector<int>{DB_LOADED});
    EXPECT_EQ(log.done[0].bytes, files[1]);
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
}

TEST_F(DatabaseTest, CriticalFilesBypassTheQueueWithoutDisturbingTheJob) {
    disc.WritePattern("chars/atk_hero.arc", 500, 9);
    disc.Mount();
    std::vector<u8> atk = TempDisc::Pattern(500, 9);
    Log normal, critical;
    // Block mode keeps the queued file's request back while the job waits for it.
    streamer->SetBlockMode(1);
    DB_QFile(9, "data/large.arc", OnFile, &normal);
    ASSERT_TRUE(RunUntil([&] { return Db()->state == DB_STATE_WAIT && streamer->NumRequests() == 1; }));
    DB_QFile(9, "chars/atk_hero.arc", OnFile, &critical);
    EXPECT_EQ(DB_Pending(), 1); // not counted
    EXPECT_EQ(Db()->queue->count, 0);
    ASSERT_TRUE(RunUntil([&] { return !critical.done.empty(); }));
    ASSERT_EQ(Codes(critical), std::vector<int>{DB_LOADED});
    EXPECT_EQ(critical.done[0].bytes, atk);
    EXPECT_EQ(critical.done[0].currentName, "chars/atk_hero.arc"); // handed over as the current entry
    EXPECT_EQ(Db()->state, DB_STATE_WAIT);                         // the job's own entry is back
    EXPECT_STREQ(Db()->current.name, "data/large.arc");
    EXPECT_TRUE(normal.done.empty());
    streamer->SetBlockMode(0);
    streamer->SetSorted(0);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Codes(normal), std::vector<int>{DB_LOADED});
    EXPECT_EQ(normal.done[0].bytes, big);

    // In group 1 the same name goes through the queue.
    DB_QFile(DB_GROUP_DEFERRED, "chars/atk_hero.arc", OnFile, &critical);
    EXPECT_EQ(DB_Pending(), 1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Codes(critical), (std::vector<int>{DB_LOADED, DB_LOADED}));
}

TEST_F(DatabaseTest, ExtensionGoesToTheCallbackOrElseToItsHandler) {
    ASSERT_EQ(DB_RegisterExtension(".ddf", OnExtension, nullptr), 1);
    EXPECT_EQ(DB_RegisterExtension(".toolongext", OnExtension, nullptr), 0);
    Log log;
    DB_QFile(2, "scripts/menu.ddf", OnFile, &log);
    DB_QFile(2, "scripts/menu.ddf", nullptr, nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Codes(log), std::vector<int>{DB_LOADED});
    EXPECT_EQ(log.done[0].bytes, desc);
    ASSERT_EQ(gHandlerCalls.size(), 1u);
    EXPECT_EQ(gHandlerCalls[0].name, "scripts/menu.ddf");
    EXPECT_EQ(gHandlerCalls[0].extension, ".ddf");
    EXPECT_EQ(gHandlerCalls[0].bytes, desc);
    // The table holds ten rows.
    for (int i = 1; i < kDBMaxExtensions; ++i)
        EXPECT_EQ(DB_RegisterExtension((".x" + std::to_string(i)).c_str(), OnExtension, nullptr), 1);
    EXPECT_EQ(DB_RegisterExtension(".y", OnExtension, nullptr), 0);
}

TEST_F(DatabaseTest, LowerEndGroupsArePlacedAtTheHeapsLowEnd) {
    const u32 low[] = {0xABCD1234u, 77};
    Database_SetLowerEndAllocations(low, 2);
    Log log;
    log.keepBuffers = true;
    DB_QFile(77, "system.cnf", OnFile, &log);
    DB_QFile(8, "data/large.arc", OnFile, &log);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(log.buffers.size(), 2u);
    u8* base = reinterpret_cast<u8*>(Db()->heap);
    u8* end = base + Db()->heap->size;
    u8* lowBuf = static_cast<u8*>(log.buffers[0]);
    u8* highBuf = static_cast<u8*>(log.buffers[1]);
    EXPECT_LT(lowBuf - base, 256);              // right behind the heap's header
    EXPECT_LT(end - (highBuf + 4 * 8192), 256); // buffers are whole 8 KB units, at the top
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lowBuf) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(highBuf) % 128, 0u);
    for (void* b : log.buffers)
        Mem_Free(b);
}

TEST_F(DatabaseTest, DeletingWithAReadStillQueuedWithdrawsIt) {
    Log log;
    DB_QFile(3, "data/large.arc", OnFile, &log);
    // Frames without sending: the request stays in the list.
    while (Db()->state != DB_STATE_WAIT) {
        streamer->ReceiveRequests();
        JobLib_ExecuteUpdateJobs(1.0f / 60);
    }
    EXPECT_EQ(streamer->NumRequests(), 1);
    DB_Delete();
    EXPECT_EQ(streamer->NumRequests(), 0);
    EXPECT_TRUE(log.done.empty());
}

TEST_F(DatabaseTest, FontSetsAreListedByTheirOwnNameKey) {
    auto* font = static_cast<Fontset*>(_Mem_Alloc(sizeof(Fontset)));
    *font = Fontset{Cinder::Crc32("font_button"), 1.05f, nullptr};
    DB_AddFontset(DB_GROUP_SYSTEM, font);
    EXPECT_EQ(DB_GetFont("FONT_BUTTON"), font);
    EXPECT_EQ(DB_GetFont("db_fontset"), nullptr);
    EXPECT_EQ(DB_GetTex(Cinder::Crc32("font_button")), nullptr); // lookups skip font sets
    DB_Flush(DB_GROUP_ALL);                                      // spares the system group
    EXPECT_EQ(DB_GetFont("font_button"), font);
    DB_Flush(DB_GROUP_SYSTEM);
    EXPECT_EQ(DB_GetFont("font_button"), nullptr);
}

TEST_F(DatabaseTest, DataSetsAreListedAndFoundByTypeAndKey) {
    WriteSet("sets/a.wii",
             {{9, {{"k1", Payload(1, 40)}, {"k2", Payload(2, 24)}}}, {3, {{"mesh", Payload(3, 64)}}}});
    WriteSet("sets/b.wii", {{9, {{"k1", Payload(4, 40)}}}, {14, {{"inst", Payload(5, 32)}}}});
    std::vector<SetDone> log;
    DB_QFile(20, "sets/a", OnSet, &log);
    DB_QFile(20, "sets/b", OnSet, &log);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(SetCodes(log), (std::vector<int>{DB_LOADED, DB_LOADED}));
    EXPECT_EQ(gFixups, 2);
    EXPECT_FALSE(log[0].foundWhileCalled); // a queued data set is listed after its callback

    EXPECT_EQ(DB_GetAnimTrack(Key("k1")), Dataset_Find(log[0].ds, 9, Key("k1"))); // first in load order
    EXPECT_TRUE(Holds(DB_GetAnimTrack(Key("k1")), Payload(1, 40)));
    EXPECT_TRUE(Holds(DB_GetAnimTrack(Key("k2")), Payload(2, 24)));
    EXPECT_TRUE(Holds(DB_GetMesh3d(Key("mesh")), Payload(3, 64)));
    EXPECT_TRUE(Holds(DB_GetInstance(Key("inst")), Payload(5, 32)));
    EXPECT_EQ(DB_GetTex(Key("k1")), nullptr);
    EXPECT_EQ(DB_GetInstance(Key("nothing")), nullptr);
    void* all[4] = {};
    ASSERT_EQ(DB_GetAnimTrackAll(Key("k1"), 4, all), 2);
    EXPECT_TRUE(Holds(all[0], Payload(1, 40)));
    EXPECT_TRUE(Holds(all[1], Payload(4, 40)));
    EXPECT_EQ(DB_GetAnimTrackAll(Key("k1"), 1, all), 1);
    int calls = 0;
    DB_Callback(
        9, [](void*, unsigned long, unsigned long, void* user) { return ++*static_cast<int*>(user), 1; },
        &calls);
    EXPECT_EQ(calls, 3);
}

TEST_F(DatabaseTest, AlreadyLoadedFilesCountAndGroupFlushesRelease) {
    WriteSet("sets/a.wii", {{9, {{"k1", Payload(1, 3000)}}}});
    WriteSet("sets/b.wii", {{9, {{"k2", Payload(2, 20000)}}}});
    WriteSet("sets/sys.wii", {{9, {{"k3", Payload(3, 100)}}}});
    std::vector<SetDone> log;
    DB_QFile(DB_GROUP_SYSTEM, "sets/sys", OnSet, &log);
    ASSERT_TRUE(Settle());
    const u32 usedBeforeA = Db()->heap->used;
    DB_QFile(21, "sets/a", OnSet, &log);
    DB_QFile(21, "sets/a", OnSet, &log);
    ASSERT_TRUE(Settle());
    const u32 usedWithA = Db()->heap->used;
    DB_QFile(22, "sets/b", OnSet, &log);
    ASSERT_TRUE(Settle());
    const u32 usedWithB = Db()->heap->used;
    ASSERT_EQ(SetCodes(log), (std::vector<int>{DB_LOADED, DB_LOADED, DB_ALREADY_LOADED, DB_LOADED}));
    EXPECT_EQ(log[2].ds, nullptr);
    EXPECT_EQ(gFixups, 3);

    DB_Flush(21); // a is held twice
    EXPECT_NE(DB_GetAnimTrack(Key("k1")), nullptr);
    EXPECT_EQ(Db()->heap->used, usedWithB);
    DB_Flush(21);
    EXPECT_EQ(DB_GetAnimTrack(Key("k1")), nullptr);
    EXPECT_NE(DB_GetAnimTrack(Key("k2")), nullptr);
    EXPECT_EQ(gFixdowns, 1);
    // Exactly a's buffer went back.
    EXPECT_EQ(Db()->heap->used, usedWithB - (usedWithA - usedBeforeA));
    DB_Flush(DB_GROUP_ALL); // all but the system group
    EXPECT_EQ(DB_GetAnimTrack(Key("k2")), nullptr);
    EXPECT_NE(DB_GetAnimTrack(Key("k3")), nullptr);
    EXPECT_EQ(gFixdowns, 2);
}

TEST_F(DatabaseTest, CorruptDataSetsAreRefusedAndTheQueueGoesOn) {
    DatasetWriter w;
    w.Part(9).Add(Key("k1"), Payload(1, 64));
    w.Part(3).Add(Key("m1"), Payload(2, 64));
    const std::vector<u8> good = w.Build();
    const size_t outerVh1 = 32 + 32 + 4 * 2 + 12; // the outer index's second VarHeader
    struct Case {
        const char* file;
        size_t size; // bytes kept
        size_t at;   // word patched (SIZE_MAX: none)
        u32 value;
    } cases[] = {
        {"bad/truncated", good.size() / 2, SIZE_MAX, 0},
        {"bad/count", good.size(), 8, 0x10000000u},
        {"bad/offset", good.size(), outerVh1 + 8, 0x00100000u},
        {"bad/size", good.size(), outerVh1 + 4, 0x00FFFFFFu},
        {"bad/header", 20, SIZE_MAX, 0},
    };
    for (const Case& c : cases) {
        BeWriter b;
        b.Bytes(good.data(), c.size);
        if (c.at != SIZE_MAX) b.Patch32(c.at, c.value);
        disc.Write(std::string(c.file) + ".wii", b.Buffer());
    }
    disc.Write("sets/good.wii", good);
    disc.Mount();
    std::vector<SetDone> log;
    gReports.clear();
    OSHost_SetReportHook(CaptureReport);
    for (const Case& c : cases)
        DB_QFile(5, c.file, OnSet, &log);
    DB_QFile(5, "sets/good", OnSet, &log);
    bool settled = Settle();
    OSHost_SetReportHook(nullptr);
    ASSERT_TRUE(settled);
    std::vector<int> expected(std::size(cases), DB_FAILED);
    expected.push_back(DB_LOADED);
    EXPECT_EQ(SetCodes(log), expected);
    for (const Case& c : cases)
        EXPECT_NE(gReports.find(std::string("'") + c.file + ".wii' is refused"), std::string::npos)
            << gReports;
    EXPECT_EQ(gReports.find("cannot open"), std::string::npos) << gReports;
    EXPECT_EQ(DVDHost_DamagedFile(), "bad/truncated.wii") << "a refused data set is a damaged disc file";
    EXPECT_TRUE(Holds(DB_GetAnimTrack(Key("k1")), Payload(1, 64)));
    EXPECT_EQ(gFixups, 1);
    DB_Flush(5);
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
}

TEST_F(DatabaseTest, DataSetWithOnlyATypeFifteenPartIsNotListed) {
    WriteSet("sets/only15.wii", {{15, {{"k1", Payload(1, 32)}}}, {3, {}}});
    WriteSet("sets/more.wii", {{15, {{"k1", Payload(1, 32)}}}, {9, {{"k1", Payload(2, 32)}}}});
    std::vector<SetDone> log;
    DB_QFile(6, "sets/only15", OnSet, &log);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(SetCodes(log), std::vector<int>{DB_LOADED});
    EXPECT_TRUE(List_IsEmpty(&Db()->loaded));
    EXPECT_EQ(gFixdowns, 1);
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
    DB_QFile(6, "sets/more", OnSet, &log);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Holds(DB_GetAnimTrack(Key("k1")), Payload(2, 32)));
}

TEST_F(DatabaseTest, CriticalDataSetIsListedBeforeItsCallback) {
    WriteSet("chars/g_hero.wii", {{9, {{"k1", Payload(1, 40)}}}});
    std::vector<SetDone> log;
    DB_QFile(7, "chars/g_hero", OnSet, &log);
    EXPECT_EQ(DB_Pending(), 0);
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    ASSERT_EQ(SetCodes(log), std::vector<int>{DB_LOADED});
    EXPECT_TRUE(log[0].foundWhileCalled);
    // Listed: the same name again is queued and reported already loaded.
    DB_QFile(7, "chars/g_hero", OnSet, &log);
    EXPECT_EQ(DB_Pending(), 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(SetCodes(log), (std::vector<int>{DB_LOADED, DB_ALREADY_LOADED}));
}

// A file loaded more often than its count holds stays loaded through as many flushes of its group: the
// loads past the bound keep it until the whole database is flushed.
TEST_F(DatabaseTest, AFileLoadedMoreOftenThanItsCountHoldsOutlastsTheFlushesOfItsGroup) {
    WriteSet("chars/g_hero.wii", {{9, {{"k1", Payload(1, 40)}}}});
    std::vector<SetDone> log;
    DB_QFile(7, "chars/g_hero", OnSet, &log);
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    DBLoadedFile* f = Database_FindLoaded(Db(), 7, "chars/g_hero.wii");
    ASSERT_NE(f, nullptr);
    f->refCount = 0xFFFE; // as after that many loads
    for (int i = 0; i < 2; ++i) // 0x10000 loads
        DB_QFile(7, "chars/g_hero", OnSet, &log);
    ASSERT_TRUE(RunUntil([&] { return log.size() == 3; }));
    for (int i = 0; i < 0xFFFF; ++i) // all but one undone
        DB_Flush(7);
    EXPECT_EQ(Database_FindLoaded(Db(), 7, "chars/g_hero.wii"), f);
    EXPECT_TRUE(Holds(DB_GetAnimTrack(Key("k1")), Payload(1, 40)));
}

TEST_F(DatabaseTest, AFlushOfItsGroupCancelsACriticalLoadStillOnItsWay) {
    WriteSet("chars/g_hero.wii", {{9, {{"k1", Payload(1, 40)}}}});
    std::vector<SetDone> log;
    DVDHost_StallReads(true);
    DB_QFile(7, "chars/g_hero", OnSet, &log);
    ASSERT_TRUE(RunUntil([] { return !streamIsIdle(); })) << "the read is in the drive's hands";
    DB_Flush(7);
    DVDHost_StallReads(false);
    ASSERT_TRUE(RunUntil([] { return Db()->critical == nullptr; }));
    Frame();
    EXPECT_TRUE(log.empty()) << "ended without a callback, as a cancelled load of the job";
    EXPECT_EQ(DB_GetAnimTrack(Key("k1")), nullptr) << "nothing of the flushed group stays listed";
    EXPECT_EQ(gFixups, 0);
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
}

TEST_F(DatabaseTest, LanguageFilesAndTheStringManager) {
    ASSERT_NE(DB_pDB->strings, nullptr);
    EXPECT_EQ(DB_RegisterLanguageFile(0, "global/scripts/wii_us.txt"), 1);
    EXPECT_EQ(DB_RegisterLanguageFile(10, "global/scripts/wii_jp.txt"), 1);
    EXPECT_EQ(DB_RegisterLanguageFile(12, "global/scripts/wii_xx.txt"), 0);
    EXPECT_EQ(DB_RegisterLanguageFile(1, std::string(32, 'a').c_str()), 0);
    EXPECT_STREQ(DB_GetLanguageFile(10), "global/scripts/wii_jp.txt");
    EXPECT_EQ(DB_GetLanguageFile(1), nullptr);
}
} // namespace

TEST_F(DatabaseTest, LanguageFilesFillTheStringTable) {
    const std::string us = "# menu\nyes\nYes\nno\nNo TXT_BUT_CROSS\n";
    disc.Write("lang/wii_us.txt", std::vector<u8>(us.begin(), us.end()));
    disc.Write("lang/wii_ge.txt", StringFile_Build({{"yes", "Ja"}}));
    disc.Mount();
    ASSERT_EQ(DB_RegisterLanguageFile(0, "lang/wii_us.txt"), 1);
    ASSERT_EQ(DB_RegisterLanguageFile(1, "lang/wii_ge.txt"), 1);

    DB_SetLanguage(0);
    ASSERT_TRUE(Settle());
    EXPECT_STREQ(DB_GetString(Key("yes")), "Yes");
    DB_SetLanguage(1);
    ASSERT_TRUE(Settle());
    EXPECT_STREQ(DB_GetString(Key("yes")), "Ja");
    EXPECT_STREQ(DB_GetString(Key("no")), "No \x01") << "a key the new language lacks keeps its string";
    DB_SetLanguage(7); // no file: nothing queued
    EXPECT_EQ(DB_Pending(), 0);

    u16 wide[4];
    DB_GetStringUnicode(Key("no"), wide, 4);
    EXPECT_EQ(wide[0], 'N');
    EXPECT_EQ(wide[2], ' ');
    EXPECT_EQ(wide[3], 0);
    DB_GetStringUnicode(Key("missing"), wide, 4);
    EXPECT_EQ(wide[0], 0);
}

TEST_F(DatabaseTest, StringLoadedScriptRunsAfterEachStringFile) {
    ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
    std::vector<u8> image = ScriptAsm_Build(
        ".function init\n num r0, 0\n setg loads, r0\n ret\n.end\n"
        ".function onstrings\n getg r0, loads\n num r1, 1\n add r0, r0, r1\n setg loads, r0\n ret\n.end\n");
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), "s.ds"),
              1);
    DScriptMgr::Call(Key("init"), 0, -1);
    DB_SetStringLoadedCB(VM::GetVar(Key("onstrings"))->Object());

    disc.Write("lang/wii_us.txt", StringFile_Build({{"yes", "Yes"}}));
    disc.Mount();
    DB_RegisterLanguageFile(0, "lang/wii_us.txt");
    DB_RegisterLanguageFile(2, "lang/absent.txt");
    DB_SetLanguage(0);
    ASSERT_TRUE(Settle());
    ReportCapture quiet;
    DB_SetLanguage(2); // fails to load: no call
    ASSERT_TRUE(Settle());
    EXPECT_EQ(VM::GetVar(Key("loads"))->Number(), 1.0f);
    DB_SetStringLoadedCB(nullptr);
    DScriptMgr::Destroy();
}

// Files whose bytes their users cannot take fail, naming the file: bytes that are no data set in a
// ".wii" file (queued or critical) and empty files. Their users are told; they never wait for ever.
// With every disc file slot in use a file on the disc is not taken for a missing one: a critical file
// and a queued one wait until a slot frees, then load; the disc is not reported damaged.
TEST_F(DatabaseTest, AFullSlotTableWaitsForASlotInsteadOfReportingAMissingFile) {
    disc.WritePattern("chars/atk_hero.arc", 500, 9);
    disc.Mount();
    std::vector<CDVDSlot*> slots;
    for (int i = 0; i < kCDVDSlotCount; ++i)
        if (CDVDSlot* s = CDVD_Open("system.cnf", 0)) slots.push_back(s);
    ASSERT_EQ(slots.size(), size_t(kCDVDSlotCount));
    Log critical, queued;
    ReportCapture capture;
    DB_QFile(9, "chars/atk_hero.arc", OnFile, &critical);
    DB_QFile(9, "data/large.arc", OnFile, &queued);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(critical.done.empty());
    EXPECT_TRUE(queued.done.empty());
    EXPECT_EQ(::gReports.find("missing"), std::string::npos) << ::gReports;
    EXPECT_EQ(DVDHost_DamagedFile(), "");
    for (CDVDSlot* s : slots)
        CDVD_Close(s);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Codes(critical), std::vector<int>{DB_LOADED});
    EXPECT_EQ(critical.done[0].bytes, TempDisc::Pattern(500, 9));
    ASSERT_EQ(Codes(queued), std::vector<int>{DB_LOADED});
    EXPECT_EQ(queued.done[0].bytes, big);
    EXPECT_EQ(::gReports.find("missing"), std::string::npos) << ::gReports;
    EXPECT_EQ(DVDHost_DamagedFile(), "");
}

TEST_F(DatabaseTest, FilesTheUsersCannotTakeFailNamingTheFile) {
    const std::string text = "not a data set\n";
    disc.Write("chars/g_text.wii", std::vector<u8>(text.begin(), text.end()));
    disc.WritePattern("chars/g_empty.wii", 0);
    disc.Mount();
    std::vector<SetDone> log;
    ReportCapture capture;
    DB_QFile(4, "chars/g_text", OnSet, &log); // critical
    DB_QFile(4, "chars/g_empty", OnSet, &log);
    EXPECT_EQ(DB_Pending(), 1); // the empty one is reported by the job
    ASSERT_TRUE(RunUntil([&] { return log.size() == 2 && DB_Pending() == 0; }));
    EXPECT_EQ(SetCodes(log), (std::vector<int>{DB_FAILED, DB_FAILED}));
    EXPECT_NE(::gReports.find("'chars/g_text.wii' is not a data set"), std::string::npos) << ::gReports;
    EXPECT_NE(::gReports.find("'chars/g_empty.wii' is empty"), std::string::npos) << ::gReports;
    // the first damaged file, for the disc error page
    const std::string damaged = DVDHost_DamagedFile();
    EXPECT_TRUE(damaged == "chars/g_text.wii" || damaged == "chars/g_empty.wii") << damaged;
    EXPECT_TRUE(List_IsEmpty(&Db()->loaded));
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
}

// The database's buffers are 128-byte aligned: a data set whose arrays ask for more could not find
// its elements where they were written, and is refused.
TEST_F(DatabaseTest, AlignmentsPastTheBuffersAreRefused) {
    struct Case {
        u32 align;
        int code;
    } cases[] = {{5, DB_LOADED}, {7, DB_LOADED}, {8, DB_FAILED}, {10, DB_FAILED}, {12, DB_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        DatasetWriter w;
        w.Part(9, c.align).Add(Key("k1"), Payload(1, 40));
        w.Part(3).Add(Key("m1"), Payload(2, 64));
        disc.Write("sets/aligned.wii", w.Build());
        disc.Mount();
        std::vector<SetDone> log;
        ReportCapture capture;
        DB_QFile(5, "sets/aligned", OnSet, &log);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(SetCodes(log), std::vector<int>{c.code});
        if (c.code == DB_LOADED) {
            EXPECT_TRUE(Holds(DB_GetAnimTrack(Key("k1")), Payload(1, 40)));
            EXPECT_TRUE(Holds(DB_GetMesh3d(Key("m1")), Payload(2, 64)));
        } else {
            EXPECT_NE(::gReports.find("sets/aligned.wii"), std::string::npos) << ::gReports;
            EXPECT_NE(::gReports.find("alignment code"), std::string::npos) << ::gReports;
        }
        DB_Flush(5);
    }
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
}

// A cancelled file whose read was never handed to the disc threads is not read for nothing.
TEST_F(DatabaseTest, CancelledLoadDropsARequestNotYetHandedOut) {
    Log log;
    streamer->SetBlockMode(1); // keeps the queued file's request back
    DB_QFile(7, "data/large.arc", OnFile, &log);
    ASSERT_TRUE(RunUntil([&] { return Db()->state == DB_STATE_WAIT && streamer->NumRequests() == 1; }));
    DB_Flush(7);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(streamer->NumRequests(), 0);
    EXPECT_EQ(Db()->orphans[0].slot, nullptr);
    EXPECT_EQ(Db()->heap->used, heapUsedAtStart);
    EXPECT_TRUE(log.done.empty());
    streamer->SetBlockMode(0);
}

// Two loads of one file have requests of the same key and position: deleting the database withdraws
// each load's own request and waits for the one the disc threads hold.
TEST_F(DatabaseTest, DeletingWithdrawsEachLoadsOwnRequest) {
    disc.WritePattern("chars/g_same.arc", 3000, 11);
    disc.Mount();
    // Threads run by the test, so that one read can be held in the disc thread's hands.
    StreamMgr::Destroy();
    streamDestroy();
    streamHost_SetManualThreads(true);
    struct Auto {
        ~Auto() { streamHost_SetManualThreads(false); }
    } autoOff;
    ASSERT_EQ(streamCreateEx(400, 16, 1, 0), 0);
    ASSERT_TRUE(StreamMgr::Create(4096, 1024, aDataInfo));
    streamer = StreamMgr::GetIopStreamer();

    Log queued, critical;
    DB_QFile(DB_GROUP_DEFERRED, "chars/g_same.arc", OnFile, &queued); // through the queue
    while (Db()->state != DB_STATE_WAIT)
        JobLib_ExecuteUpdateJobs(1.0f / 60);
    ASSERT_EQ(streamer->NumRequests(), 1);
    ASSERT_EQ(streamHost_RunRequestThread(), 1); // the queued file's read is in the disc thread's hands
    DB_QFile(7, "chars/g_same.arc", OnFile, &critical); // critical: its request waits in the list
    ASSERT_EQ(streamer->NumRequests(), 2);

    std::atomic<bool> stop{false};
    std::thread disc([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop) {
            streamHost_RunDiscThread();
            streamHost_RunRequestThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "the database's clean-up waits for a read that was withdrawn\n");
                std::abort();
            }
        }
    });
    DB_Delete();
    stop = true;
    disc.join();
    EXPECT_EQ(streamer->NumRequests(), 0);
    EXPECT_TRUE(queued.done.empty());
    EXPECT_TRUE(critical.done.empty());
}

// Language files that are no text, or whose records run past their end, are named; strings already
// in the table stay.
TEST_F(DatabaseTest, DamagedLanguageFilesAreNamed) {
    disc.Write("lang/wii_us.txt", StringFile_Build({{"yes", "Yes"}}));
    disc.Write("lang/wii_ge.txt", TempDisc::Pattern(300, 4));
    std::vector<u8> cut = StringFile_Build({{"yes", "Ja"}, {"no", "Nein"}});
    cut.resize(cut.size() - 2);
    disc.Write("lang/wii_fr.txt", cut);
    disc.Mount();
    DB_RegisterLanguageFile(0, "lang/wii_us.txt");
    DB_RegisterLanguageFile(1, "lang/wii_ge.txt");
    DB_RegisterLanguageFile(3, "lang/wii_fr.txt");
    DB_SetLanguage(0);
    ASSERT_TRUE(Settle());
    ReportCapture capture;
    DB_SetLanguage(1);
    ASSERT_TRUE(Settle());
    EXPECT_NE(::gReports.find("'lang/wii_ge.txt' is not a text string file"), std::string::npos)
        << ::gReports;
    EXPECT_STREQ(DB_GetString(Key("yes")), "Yes");
    DB_SetLanguage(3);
    ASSERT_TRUE(Settle());
    EXPECT_NE(::gReports.find("'lang/wii_fr.txt': a string record runs past"), std::string::npos)
        << ::gReports;
    EXPECT_STREQ(DB_GetString(Key("yes")), "Ja"); // the records before the cut are read
}

// A language file that leaves the game without its words is a damaged disc file: named for the disc error
// page. A sound file, comments and blank lines before its keys, is not; nor is one whose last line has no
// line end, nor a UTF-16 one whatever characters it holds (it has no usable strings, and says so).
TEST_F(DatabaseTest, LanguageFilesWithoutTheirWordsAreDamaged) {
    const std::string sound = "# menu\n\nyes\nYes\n\nno\nNo\n";
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : std::u16string(u"yes\nIt\u2019s yes\n")) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    const struct {
        const char* file;
        std::string bytes;
        bool damaged;
    } cases[] = {
        {"lang/sound.txt", sound, false},
        {"lang/no_final_line_end.txt", "yes\nYes\nno\nNope", false},
        {"lang/utf16_quote.txt", utf16, false},
        {"lang/zeroed.txt", std::string(sound.size(), '\0'), true},
        {"lang/cut_in_a_line.txt", sound.substr(0, sound.find("no\n") + 1), true}, // "n", its text gone
        {"lang/cut_after_a_key.txt", "yes\nYes\nno\n", true},
        {"lang/comments_only.txt", "# nothing yet\n", true},
        {"lang/empty.txt", "", true},
        {"lang/binary_cut.txt", "", true}, // filled below
        {"lang/missing.txt", "", true},    // not on the disc: as damaged as an empty one
    };
    std::vector<u8> binary = StringFile_Build({{"yes", "Ja"}, {"no", "Nein"}});
    binary.resize(binary.size() - 2);
    int language = 0;
    for (const auto& c : cases) {
        if (std::string(c.file) == "lang/binary_cut.txt")
            disc.Write(c.file, binary);
        else if (std::string(c.file) != "lang/missing.txt")
            disc.Write(c.file, std::vector<u8>(c.bytes.begin(), c.bytes.end()));
        ASSERT_EQ(DB_RegisterLanguageFile(language++, c.file), 1);
    }
    disc.Mount();
    ReportCapture capture;
    language = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DVDHost_ClearDamaged();
        DB_SetLanguage(language++);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(DVDHost_DamagedFile(), c.damaged ? c.file : "") << ::gReports;
        if (std::string(c.file) == "lang/no_final_line_end.txt") {
            EXPECT_STREQ(DB_GetString(Key("no")), "Nope");
        }
        if (std::string(c.file) == "lang/utf16_quote.txt") {
            EXPECT_STREQ(DB_GetString(Key("yes")), "Yes"); // the strings before it stay
            EXPECT_NE(::gReports.find("'lang/utf16_quote.txt' is UTF-16 text"), std::string::npos) << ::gReports;
        }
    }
}
