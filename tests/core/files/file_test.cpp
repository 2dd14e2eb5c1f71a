/*
 * Checks disc file access from name remapping through the CFile calls, which keep a read position,
 * down to the ContentMgr calls on a caller's own ContentFileInfo. The FilesTest cases open files
 * of a mounted temporary folder and compare the bytes read with the patterns kept by the fixture.
 * The host call log shows how a read was split; it must be enabled first, and taking it also
 * empties it. A block from Load belongs to the caller and goes back through Mem_Free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/file_dev.h"
#include "core/heap.h"
#include "tests/core/files/files_fixture.h"

namespace {
using Calls = std::vector<std::string>;

TEST(FileDev, RemapLowerCasesAndTurnsBackSlashes) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Data\\Sub\\File.BIN", "data/sub/file.bin"},
        {"data/sub/file.bin", "data/sub/file.bin"},
        {"host0:Game\\X", "host0:game/x"}, // prefixes pass; the disc layer refuses them
        {"", ""},
    };
    char out[kFileDevMaxName + 1];
    for (const auto& tc : cases) {
        EXPECT_EQ(FileDev_Remap(tc.in, out), static_cast<int>(std::strlen(tc.out)));
        EXPECT_STREQ(out, tc.out);
    }
    std::string longest(kFileDevMaxName, 'A');
    EXPECT_EQ(FileDev_Remap(longest.c_str(), out), kFileDevMaxName);
    EXPECT_EQ(out, std::string(kFileDevMaxName, 'a'));
    // One character over the limit gives -1 and an empty string, not a shortened name.
    std::string tooLong(kFileDevMaxName + 1, 'a');
    EXPECT_EQ(FileDev_Remap(tooLong.c_str(), out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(FileDev_Remap(nullptr, out), -1);
}

TEST_F(FilesTest, ReadsAtAnyPositionAndSize) {
    WiiFile* f = Files()->OpenFile("DATA\\Big.bin", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->position, 0u);
    EXPECT_EQ(Files()->Length(f), 1000u);
    const struct {
        // The file has 1000 bytes, so 64 asked at 990 give 10, and a start at or past the end
        // gives 0. Seek doesn't clamp: it returns 5000, and the position stays there after the
        // empty read.
        u32 pos, size, expect;
    } cases[] = {
        {0, 1, 1},     {0, 31, 31}, {0, 32, 32},   {0, 33, 33},   {5, 100, 100}, {7, 64, 64},
        {990, 64, 10}, {999, 1, 1}, {968, 32, 32}, {1000, 10, 0}, {5000, 10, 0}, {0, 1000, 1000},
    };
    for (const auto& tc : cases) {
        // The 0x55 fill and eight spare bytes reveal a write after the returned count, such as the
        // padding of a rounded-up tail.
        std::vector<char> buf(tc.size + 8, '\x55');
        EXPECT_EQ(Files()->Seek(f, tc.pos, 2), tc.pos); // the third argument is not used
        u32 got = Files()->Read(f, buf.data(), tc.size);
        ASSERT_EQ(got, tc.expect) << tc.pos << "+" << tc.size;
        EXPECT_EQ(f->position, tc.pos + got);
        // With nothing read the offset falls back to 0, since big.data() + 5000 would point
        // outside the vector.
        EXPECT_EQ(0, std::memcmp(buf.data(), big.data() + (got ? tc.pos : 0), got))
            << tc.pos << "+" << tc.size;
        for (size_t i = got; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '\x55') << "written past the count";
    }
    // Consecutive reads go on from the position.
    Files()->Seek(f, 0, 0);
    char part[40];
    Files()->Read(f, part, 17);
    Files()->Read(f, part + 17, 23);
    EXPECT_EQ(0, std::memcmp(part, big.data(), 40));
    EXPECT_EQ(Files()->Read(f, part, 0), 0u);
    char unchanged[4] = {1, 2, 3, 4};
    // Write reports the full count, yet the length stays at 1000.
    EXPECT_EQ(Files()->Write(f, unchanged, 4), 4u);
    EXPECT_EQ(Files()->Length(f), 1000u);
    Files()->CloseFile(f);
}

TEST_F(FilesTest, SplitsReadsIntoWholeUnitsAndOneTail) {
    WiiFile* f = Files()->OpenFile("data/big.bin", 0);
    ASSERT_NE(f, nullptr);
    std::vector<char> buf(100);
    HostCallLog_Enable(true);
    Files()->Read(f, buf.data(), 64);
    EXPECT_EQ(HostCallLog_Take(), (Calls{"DVDReadAsyncPrio(0, 64, 2)"}));
    Files()->Seek(f, 100, 0);
    // 33 bytes from 100 become one whole unit at 100 and a tail at 132, which reads 32 bytes to
    // deliver 1.
    Files()->Read(f, buf.data(), 33);
    EXPECT_EQ(HostCallLog_Take(), (Calls{"DVDReadAsyncPrio(100, 32, 2)", "DVDReadAsyncPrio(132, 32, 2)"}));
    Files()->Seek(f, 0, 0);
    Files()->Read(f, buf.data(), 5); // no empty main part
    EXPECT_EQ(HostCallLog_Take(), (Calls{"DVDReadAsyncPrio(0, 32, 2)"}));
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
    Files()->CloseFile(f);
}

TEST_F(FilesTest, DiskOffsetCountsSixteenByteUnits) {
    WiiFile* f = Files()->OpenFile("data/odd.bin", 0);
    ASSERT_NE(f, nullptr);
    s64 addr = DVDHost_GetEntryAddress(DVDConvertPathToEntrynum("data/odd.bin"));
    ASSERT_GT(addr, 0);
    EXPECT_EQ(ContentMgr::GetInstance()->GetStartAddr(File_GetFileInfo(f)), static_cast<u64>(addr));
    EXPECT_EQ(Files()->DiskOffset(f), static_cast<u32>(addr / 16));
    Files()->CloseFile(f);
}

TEST_F(FilesTest, LoadsWholeFilesIntoAlignedBlocks) {
    HostCallLog_Enable(true);
    u32 size = 0;
    void* p = Files()->Load("data/odd.bin", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 33u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    EXPECT_EQ(0, std::memcmp(p, odd.data(), 33));
    EXPECT_EQ(HostCallLog_Take(), (Calls{"DVDReadAsyncPrio(0, 32, 2)", "DVDReadAsyncPrio(32, 32, 2)"}));
    Mem_Free(p);

    // The 7 is a marker: an empty file still gives a block to free and sets size to 0, while a
    // missing file gives null and leaves the 7 alone.
    size = 7;
    p = Files()->Load("empty.bin", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 0u);
    Mem_Free(p);

    size = 7;
    EXPECT_EQ(Files()->Load("missing.bin", &size), nullptr);
    EXPECT_EQ(size, 7u);
    p = Files()->Load("data/big.bin", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, big.data(), 1000));
    Mem_Free(p);
}

TEST_F(FilesTest, MissingAndOutsideNamesDoNotOpen) {
    // Parent steps, a leading slash and device or drive prefixes are refused even where the last
    // part names an existing file.
    for (const char* name : {"missing.bin", "", "../outside.bin", "data/../empty.bin", "/empty.bin",
                             "host0:empty.bin", "C:\\empty.bin", "data\\..\\empty.bin"}) {
        EXPECT_EQ(Files()->OpenFile(name, 0), nullptr) << name;
    }
    EXPECT_EQ(Files()->OpenFile(nullptr, 0), nullptr);
    ContentFileInfo info{};
    // Set beforehand to show that a failed open clears the flag.
    info.openFlag = 1;
    EXPECT_EQ(ContentMgr::GetInstance()->OpenFile("missing.bin", &info, nullptr), 0);
    EXPECT_EQ(info.openFlag, 0);
    EXPECT_EQ(ContentMgr::GetInstance()->OpenFile("EMPTY.BIN", &info, nullptr), 1);
    EXPECT_EQ(info.openFlag, 1);
    EXPECT_EQ(info.readState, CONTENT_READ_READY);

    EXPECT_EQ(Files()->NewFile(""), nullptr);
    WiiFile* fresh = Files()->NewFile("anything");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->position, 0u);
    Files()->CloseFile(fresh);
    Files()->CloseFile(nullptr);
}

TEST_F(FilesTest, AsyncReadCallsBackWithResultAndInfo) {
    // The lambda below captures nothing and reaches this list because it is static. A static
    // survives a repeated run, hence the clear.
    static std::vector<std::pair<int, void*>> done;
    done.clear();
    // In pump mode a read's callback waits for DVDHost_Pump, so the test can look at the state
    // before it.
    DVDHost_SetPumpMode(true);
    ContentFileInfo info{};
    ASSERT_EQ(ContentMgr::GetInstance()->OpenFile("data/big.bin", &info, nullptr), 1);
    alignas(32) u8 buf[64];
    auto cb = [](int result, void* i) { done.emplace_back(result, i); };
    // A size of 0 returns 0 and queues nothing: the pump later handles one read and the callback
    // runs once. The accepted call reads 64 bytes from offset 32.
    EXPECT_EQ(ContentMgr::GetInstance()->ReadFileAsync(&info, buf, 0, 0, cb), 0);
    EXPECT_EQ(ContentMgr::GetInstance()->ReadFileAsync(&info, buf, 64, 32, cb), 1);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(DVDHost_Pump(), 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 64);
    EXPECT_EQ(done[0].second, &info);
    EXPECT_EQ(0, std::memcmp(buf, big.data() + 32, 64));
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0); // not a synchronous read
    ContentMgr::GetInstance()->CloseFile(&info);
}
} // namespace
