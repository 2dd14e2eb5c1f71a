// The stream manager over a temporary disc, with the disc threads run by the test: a frame runs the
// request thread's pass, the disc thread's pass and StreamMgr::Update. Stream files are built with
// the toolkit writers. TestEntry<type> is a small entry class that records what happens to it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/files/cdvd.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_data_entry.h"
#include "core/stream/stream_mgr.h"
#include "tests/core/files/files_fixture.h"
#include "tests/support/wait.h"
#include "tools/lib/dupl_data_writer.h"
#include "tools/lib/stream_file_writer.h"

inline std::vector<std::string> gEntryLog;

inline u32 StrKey(const std::string& name) {
    return Cinder::Crc32(name.c_str()).Value();
}

template <int kType> class TestEntry : public StreamDataEntry {
  public:
    TestEntry(u32 key, int prestream, int priority) : StreamDataEntry(key, kType, prestream, 0, priority) {}
    ~TestEntry() override { Log("delete"); }

    static TestEntry* Create(u32 key, int prestream = 0, int priority = 0) {
        bool created = false;
        TestEntry* e = CreateEntry<TestEntry>(key, kType, prestream, priority, &created);
        if (e && created && e->HasFlag(SDE_DATABASE)) {
            // Data of a loaded data set is usable at once.
            e->SetFlag(SDE_ARRIVED | SDE_RESOLVED | SDE_READY);
        }
        return e;
    }
    static TestEntry* Create(const std::string& name, int prestream = 0, int priority = 0) {
        return Create(StrKey(name), prestream, priority);
    }

    void Resolve(int reread) override {
        Log(reread ? "reresolve" : "resolve");
        // The payload is the item's name: check what arrived.
        arrived.assign(static_cast<const char*>(Data()), static_cast<const char*>(Data()) + 8);
        SetFlag(SDE_RESOLVED | SDE_READY);
        OnObjectReadyToUse();
    }
    void OnSuspend() override { Log("suspend"); }
    void OnResume() override { Log("resume"); }
    void OnFlushData() override { Log("flush"); }

    std::string arrived;

  private:
    void Log(const char* what) {
        gEntryLog.push_back(std::string(what) + " " + std::to_string(kType) + ":" + Hex());
    }
    std::string Hex() const {
        char b[12];
        std::snprintf(b, sizeof(b), "%08x", mvKey);
        return b;
    }
};

using InstEntry = TestEntry<STREAM_TYPE_INSTANCE>;
using MeshEntry = TestEntry<STREAM_TYPE_MESH>;
using TexEntry = TestEntry<STREAM_TYPE_TEXTURE>;
using CellEntry = TestEntry<STREAM_TYPE_CELL>;

// The log line of an event of an entry.
inline std::string Ev(const char* what, int type, const std::string& name) {
    char b[12];
    std::snprintf(b, sizeof(b), "%08x", StrKey(name));
    return std::string(what) + " " + std::to_string(type) + ":" + b;
}

// An item's payload: its name padded to size bytes with a pattern.
inline std::vector<u8> ItemBytes(const std::string& name, u32 size, u8 tag = 0) {
    std::vector<u8> b(size);
    for (u32 i = 0; i < size; ++i)
        b[i] = u8(i < name.size() ? name[i] : (i * 7 + tag) & 0xFF);
    for (u32 i = u32(name.size()); i < 8 && i < size; ++i)
        b[i] = tag ? tag : '.';
    return b;
}

class StreamMgrTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        gEntryLog.clear();
        if (streamIsCreated()) streamDestroy();
        streamHost_SetManualThreads(true);
        ASSERT_EQ(streamCreateEx(400, 16, 1, 0), 0);
        CDVD_Create(1, 0);
        ASSERT_TRUE(StreamMgr::Create(4096, 1024, aDataInfo));
    }
    void TearDown() override {
        StreamMgr::Destroy();
        EXPECT_EQ(CDVD_OpenCount(), 0) << "a stream file was left open";
        streamHost_SetManualThreads(false);
        FilesTest::TearDown();
    }

    static IopStreamer* Streamer() { return StreamMgr::GetIopStreamer(); }

    // Writes a stream file of items {name, size} (payload: ItemBytes(name, size, tag)).
    StreamFileWriter WriteStreamFile(const std::string& name, int type,
                                     const std::vector<std::pair<std::string, u32>>& items, u8 tag = 0) {
        StreamFileWriter w{u32(type)};
        for (auto& [item, size] : items)
            w.Add(StrKey(item), ItemBytes(item, size, tag));
        disc.Write(StreamFileWriter::FileName(name), w.Build());
        disc.Mount();
        return w;
    }

    // Runs the disc threads' passes once each, then one manager update.
    void Frame() {
        streamHost_RunRequestThread();
        streamHost_RunDiscThread();
        StreamMgr::Update(1.0f / 60);
    }
    bool RunUntil(const std::function<bool()>& done) {
        return WaitFor([&] {
            Frame();
            return done();
        });
    }
    // Frames until the request list is idle and the files are ready.
    bool Settle() {
        return RunUntil(
            [] { return StreamMgr::isReady() && Streamer()->isIdle(0) && streamNumOfLoadedReq() == 0; });
    }
    bool AddFile(int type, const std::string& name, int priority) {
        if (!StreamMgr::AddStreamFile(type, name.c_str(), priority)) return false;
        return Settle();
    }
};
