/*
 * Builds data set images in memory, loads them the way a file would arrive and checks what the
 * core makes of them: lookup by type and key, the fixup and fixdown passes, the sound memory that
 * can be given back, the refusal of corrupt images, and the handlers called for file extensions.
 * Most tests write an image with DatasetWriter, pass it through Load and end with Dataset_Delete.
 * Results that cannot be read from the data set itself come from three shared records: gCalls for
 * fix functions, the host call log for sound and credits calls, and gReports for messages. The
 * fixture resets the fix tables and the call log around its tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "sound/sound_dataset.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "tools/lib/dataset_writer.h"
#include "ui/scroll_credits.h"
#include "tests/support/report_capture.h"

namespace {


// Uses the folding constructor, so a name gives the same key in any ASCII case.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Byte i is tag * 13 + i, cut to eight bits: tag 2 gives 26, 27, 28 and so on. Different tags give
// different contents, so a lookup that returns the wrong element shows up in a memcmp.
std::vector<uint8_t> Payload(uint32_t tag, size_t size) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = uint8_t(tag * 13 + i);
    return p;
}

// Loads the bytes as the file database does: a 128-byte aligned heap buffer of exactly the file's
// size, handed to the data set. Null when refused (the buffer is then freed here).
Dataset* Load(const std::vector<uint8_t>& bytes, size_t size, const char* name = "global/global.wii") {
    // Page-aligned, so a 4096-byte data alignment always lands past a small block, wherever it is.
    void* block = _Mem_AllocAlign(u32(size ? size : 1), 12);
    // The smaller of the two sizes is copied, so a case that asks for a truncated file gets only
    // the front of the image and a larger size does not read past the vector.
    std::memcpy(block, bytes.data(), std::min(size, bytes.size()));
    Dataset* ds = Dataset_New();
    // Once accepted, the block belongs to the data set, whose outer array carries
    // VARARRAY_OWNSBLOCK. Only the refused path may free it here, or it would be freed twice.
    if (Dataset_NewROM(ds, block, u32(size), name)) return ds;
    Mem_Free(block);
    Dataset_Delete(ds);
    return nullptr;
}
Dataset* Load(const std::vector<uint8_t>& bytes, const char* name = "global/global.wii") {
    return Load(bytes, bytes.size(), name);
}

// One array per type in use, each with two keyed elements ("<type>a", "<type>b").
DatasetWriter EveryType() {
    DatasetWriter w;
    // Twelve types with two elements each make the 24 calls that the fixup test counts, so a type
    // added here changes the numbers and the order expected there.
    for (int type : {0, 3, 4, 5, 6, 9, 12, 13, 14, 17, 22, 24}) {
        VarArrayWriter& part = w.Part(uint32_t(type), type == 0 ? 7 : 5);
        for (const char* suffix : {"a", "b"}) {
            char name[16];
            std::snprintf(name, sizeof name, "%d%s", type, suffix);
            part.Add(Key(name), Payload(uint32_t(type), 40));
        }
    }
    return w;
}

// One recorded call of a fix function. The comparison lets a test check the whole log against a
// list.
struct Call {
    int type;
    unsigned long key;
    bool operator==(const Call& o) const { return type == o.type && key == o.key; }
};
// Shared by the Record functions, which are plain function pointers and have no object to write
// to. SetUp empties it for each test of the fixture.
std::vector<Call> gCalls;
// A fix function is given the element, key, size and data set but not the type, so the type is
// built in as the template argument. Each type thus has its own function, whose address a test can
// also compare with the registered row.
template <int T> int Record(void* element, unsigned long key, unsigned long size, void* dataset) {
    gCalls.push_back({T, key});
    return 1;
}

// Fix tables and the call log are global, so the fixture puts them back after each test; otherwise
// the recorders of one test would still run in the next.
class DatasetTest : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        gCalls.clear();
        HostCallLog_Enable(true);
        // Taking the log empties it, so calls logged before the test do not count as its own.
        HostCallLog_Take();
    }
    void TearDown() override {
        Dataset_ResetFixTables();
        HostCallLog_Enable(false);
        HostCallLog_Take(); // the calls no check took
    }
    // Covers ten of the twelve types that EveryType writes. Types 6 and 17 are left out so that a
    // test can register them itself and see where they are placed.
    static void RecordEveryRow() {
        Dataset_RegisterFixup(0, Record<0>);
        Dataset_RegisterFixup(4, Record<4>);
        Dataset_RegisterFixup(3, Record<3>);
        Dataset_RegisterFixup(14, Record<14>);
        Dataset_RegisterFixup(9, Record<9>);
        Dataset_RegisterFixup(22, Record<22>);
        Dataset_RegisterFixup(12, Record<12>);
        Dataset_RegisterFixup(13, Record<13>);
        Dataset_RegisterFixup(5, Record<5>);
        Dataset_RegisterFixup(24, Record<24>);
    }
};

} // namespace

TEST_F(DatasetTest, FindsElementsByTypeAndKey) {
    DatasetWriter w = EveryType();
    // Part returns the array already there for type 3, so this becomes its third element and
    // FindAll has two matches for "3a".
    w.Part(3).Add(Key("3a"), Payload(99, 8)); // a second mesh under the same key
    std::vector<uint8_t> bytes = w.Build();
    EXPECT_TRUE(Data_isDataset(bytes.data()));
    Dataset* ds = Load(bytes);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->outer->flags, VARARRAY_READONLY | VARARRAY_HASHED | VARARRAY_OWNSBLOCK);
    EXPECT_TRUE(Data_isDataset(ds->outer->block)); // the magic keeps its bytes
    const u8* block = static_cast<const u8*>(ds->outer->block);

    for (size_t n = 0; n < w.NumParts(); ++n) {
        // The type is read from the built bytes, as the big-endian word 20 bytes into the array's
        // header, so the loop follows the image and not the list in EveryType.
        const int type = int(ReadBE32(&bytes[w.PartOffset(n) + 20]));
        SCOPED_TRACE(type);
        ASSERT_NE(Dataset_Part(ds, type), nullptr);
        EXPECT_EQ(Dataset_Part(ds, type)->flags, VARARRAY_READONLY | VARARRAY_HASHED);
        char name[16];
        std::snprintf(name, sizeof name, "%db", type);
        void* e = Dataset_Find(ds, type, Key(name));
        // The result must point into the loaded block, at the place where the writer put the
        // second element, and so is no copy.
        ASSERT_EQ(e, block + w.ElementOffset(n, 1));
        EXPECT_EQ(std::memcmp(e, Payload(uint32_t(type), 40).data(), 40), 0);
        EXPECT_EQ(Dataset_Find(ds, type, Key("nothing")), nullptr);
    }
    EXPECT_EQ(Dataset_GetMesh3d(ds, Key("3b")), Dataset_Find(ds, 3, Key("3b")));
    EXPECT_EQ(Dataset_GetICS(ds, Key("6a")), Dataset_Find(ds, 6, Key("6a")));
    void* all[4];
    // There is room for four results, but the return value counts the matches found, here two.
    EXPECT_EQ(Dataset_FindAll(ds, 3, Key("3a"), 4, all), 2);
    // Types without an array, and types past the slots.
    EXPECT_EQ(Dataset_Find(ds, 1, Key("1a")), nullptr);
    EXPECT_EQ(Dataset_FindAll(ds, 1, Key("1a"), 4, all), 0);
    // Type 24 is the last slot, so 25 and -1 lie just outside at either end and must give null
    // instead of reading past the slots.
    EXPECT_EQ(Dataset_Find(ds, 25, 0), nullptr);
    EXPECT_EQ(Dataset_Find(ds, -1, 0), nullptr);
    Dataset_Delete(ds);
}

TEST_F(DatasetTest, LaterArrayOfATypeReplacesTheEarlier) {
    DatasetWriter w;
    w.Part(0).Add(Key("old"), Payload(1, 32));
    // A separate writer is needed, because asking for Part(0) again would add to the first array
    // instead of making a second one of the same type.
    VarArrayWriter again(0, 5);
    again.Add(Key("new"), Payload(2, 32));
    w.AddPart(again);
    Dataset* ds = Load(w.Build());
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(Dataset_Find(ds, 0, Key("old")), nullptr);
    EXPECT_NE(Dataset_Find(ds, 0, Key("new")), nullptr);
    Dataset_Delete(ds);
}

TEST_F(DatasetTest, NotADataSet) {
    std::vector<uint8_t> bytes = EveryType().Build();
    // One changed byte in the leading magic word is enough for the image to be refused, and the
    // report must name the file it came from.
    bytes[3] = 'z';
    EXPECT_FALSE(Data_isDataset(bytes.data()));
    ReportCapture capture;
    EXPECT_EQ(Load(bytes, "worlds/city.wii"), nullptr);
    EXPECT_NE(gReports.find("worlds/city.wii: not a data set"), std::string::npos) << gReports;
}

TEST_F(DatasetTest, FixupsRunOncePerTypeInTableOrderThenRegistered) {
    // Recorders take the place of the real fix functions, which would otherwise work on these
    // made-up payloads.
    RecordEveryRow();
    Dataset_RegisterFixup(17, Record<17>); // types outside the table run after it, as registered
    Dataset_RegisterFixup(6, Record<6>);
    Dataset_RegisterFixup(0, Record<0>); // registering again keeps the row's place
    Dataset* ds = Load(EveryType().Build());
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);

    std::vector<int> order;
    // Neighbouring calls of one type are merged into one entry. A type visited a second time later
    // would appear twice and fail the comparison, so this checks both the order and that each type
    // runs in one go.
    for (const Call& c : gCalls)
        if (order.empty() || order.back() != c.type) order.push_back(c.type);
    EXPECT_EQ(order, (std::vector<int>{0, 4, 3, 14, 9, 22, 12, 13, 5, 24, 17, 6}));
    ASSERT_EQ(gCalls.size(), 24u);
    // The order of the two elements inside a type depends on their hash buckets, so either key is
    // accepted.
    for (const Call& c : gCalls) {
        char a[16], b[16];
        std::snprintf(a, sizeof a, "%da", c.type);
        std::snprintf(b, sizeof b, "%db", c.type);
        EXPECT_TRUE(c.key == Key(a) || c.key == Key(b)) << c.type;
    }
    // The first two calls are both of type 0; different keys show that each element was visited
    // instead of one of them twice.
    EXPECT_NE(gCalls[0].key, gCalls[1].key);

    ReportCapture capture;
    // A second fixup must change nothing, since the elements have already been worked on. The log
    // stays at 24 calls and the attempt is reported.
    Dataset_Fixup(ds, nullptr);
    EXPECT_EQ(gCalls.size(), 24u);
    EXPECT_NE(gReports.find("already fixed up"), std::string::npos);
    Dataset_Delete(ds);
}

TEST_F(DatasetTest, MissingArraysAndClearedRowsAreSkipped) {
    RecordEveryRow();
    // A null function clears the row, so the type 4 array is present in the image but gets no
    // call. The other recorders find no array of their type, which leaves the single call for type
    // 9.
    Dataset_RegisterFixup(4, nullptr);
    DatasetWriter w;
    w.Part(4).Add(Key("md"), Payload(4, 16));
    w.Part(9).Add(Key("trk"), Payload(9, 16));
    Dataset* ds = Load(w.Build());
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    EXPECT_EQ(gCalls, (std::vector<Call>{{9, Key("trk")}}));
    EXPECT_EQ(Dataset_GetFixup(4), nullptr);
    EXPECT_EQ(Dataset_GetFixup(9), &Record<9>);
    Dataset_Delete(ds);
    // Resetting brings back the core's own functions, such as the one for type 12, and drops the
    // recorders.
    Dataset_ResetFixTables();
    EXPECT_EQ(Dataset_GetFixup(9), nullptr);
    EXPECT_EQ(Dataset_GetFixup(12), &Dataset_FixBones);
    EXPECT_EQ(Dataset_GetFixup(24), nullptr); // the sound banks' rows are the sound manager's
    EXPECT_EQ(Dataset_GetFixdown(24), nullptr);
    Sound_RegisterDatasetFixups();
    EXPECT_EQ(Dataset_GetFixup(24), &Dataset_FixFMOD);
    EXPECT_EQ(Dataset_GetFixdown(24), &Dataset_FreeFMOD);
    ReportCapture capture;
    // Type 25 has no slot, so registering it is reported.
    Dataset_RegisterFixup(25, Record<0>);
    EXPECT_NE(gReports.find("type 25"), std::string::npos);
}

TEST_F(DatasetTest, FixdownRunsItsTableOnceAfterTheFixup) {
    // Registered in the order 6, 24, 3, 0 but expected to run as 0, 3, 24, 6: types with a place
    // in the fixdown table follow that table, and type 6, which has none, comes last.
    Dataset_RegisterFixdown(6, Record<6>);
    Dataset_RegisterFixdown(24, Record<24>);
    Dataset_RegisterFixdown(3, Record<3>);
    Dataset_RegisterFixdown(0, Record<0>);
    Dataset_RegisterFixup(24, nullptr);
    Dataset* ds = Load(EveryType().Build());
    ASSERT_NE(ds, nullptr);
    Dataset_Fixdown(ds, nullptr); // not fixed up: nothing to undo
    EXPECT_TRUE(gCalls.empty());
    Dataset_Fixup(ds, nullptr);
    Dataset_Fixdown(ds, nullptr);
    Dataset_Fixdown(ds, nullptr);
    std::vector<int> types;
    for (const Call& c : gCalls)
        types.push_back(c.type);
    // Eight calls and not sixteen, because the second fixdown finds the work already undone.
    EXPECT_EQ(types, (std::vector<int>{0, 0, 3, 3, 24, 24, 6, 6}));
    Dataset_Delete(ds);
}

namespace {

// Builds the line the call log should hold. The unfolded checksum of the data makes a load of the
// wrong bytes visible even when the length is right; folding would hide a difference between
// capital and small letters.
std::string LoadBankCall(u32 key, const std::vector<uint8_t>& data) {
    char s[96];
    std::snprintf(s, sizeof s, "SoundMgr::LoadBank(%08x, %u bytes, data %08x)", key, unsigned(data.size()),
                  Cinder::Crc32(data.data(), data.size(), false).Value());
    return s;
}
// The same for a swap group, whose line also carries the group number and a 1 for loading. The
// request that undoes it has 0 there, no bytes and checksum 0.
std::string SwapGroupCall(u32 key, int group, const std::vector<uint8_t>& data) {
    char s[128];
    std::snprintf(s, sizeof s, "SoundBank::LoadSwapGroupData(%08x, %d, 1, %u bytes, data %08x)", key, group,
                  unsigned(data.size()), Cinder::Crc32(data.data(), data.size(), false).Value());
    return s;
}
std::string UnloadCall(u32 key) {
    char s[64];
    std::snprintf(s, sizeof s, "SoundMgr::UnloadBank(%08x)", key);
    return s;
}

} // namespace

TEST_F(DatasetTest, SoundBanksLoadAndTheMemoryFromTheFirstWholeBankGoesBack) {
    // A global data set holds bank "music"; a mission's holds, in address order, a swap group of it
    // and two whole banks.
    Sound_RegisterDatasetFixups();
    const std::vector<uint8_t> music = Payload(1, 100), group = Payload(2, 64), sfx = Payload(3, 50),
                               voice = Payload(4, 300);
    DatasetWriter global;
    global.Part(24).Add(Key("music"), SoundBankElement(Key("music"), music));
    Dataset* first = Load(global.Build());
    ASSERT_NE(first, nullptr);
    // The banks the "sfxbanks" descriptor lists.
    Cinder::Sound::SoundMgr* sound = Cinder::Sound::SoundMgr_Get();
    // Starts from an empty sound manager, so only the banks added below are known.
    sound->Flush();
    for (const char* name : {"music", "sfx", "voice"})
        sound->AddBank(name, "sound", 1, Cinder::Crc32::FromKey(Key(name)));

    DatasetWriter mission;
    mission.Part(0).Add(Key("tex"), Payload(5, 64));
    VarArrayWriter& banks = mission.Part(24);
    // The swap group belongs to "music" and is added before the whole banks, which puts it in
    // front of them in memory. Its place decides whether it survives the cut checked below.
    banks.Add(Key("music"), SoundBankElement(Key("music"), group, true, 3));
    banks.Add(Key("sfx"), SoundBankElement(Key("sfx"), sfx));
    banks.Add(Key("voice"), SoundBankElement(Key("voice"), voice));
    std::vector<uint8_t> bytes = mission.Build();
    Dataset* ds = Load(bytes, "missions/m01.wii");
    ASSERT_NE(ds, nullptr);
    const u8* block = static_cast<const u8*>(ds->outer->block);

    // The global set must be fixed up first: a swap group is only loaded into a bank that is
    // already there, and "music" comes from this set.
    Dataset_Fixup(first, nullptr);
    // The global set's only sound element is a whole bank, so the memory that can go back starts
    // at its first element.
    EXPECT_EQ(first->soundCut, static_cast<u8*>(first->outer->block) + global.ElementOffset(0, 0));
    Dataset_Fixup(ds, nullptr);
    std::vector<std::string> calls = HostCallLog_Take();
    std::vector<std::string> loads;
    // The search is case-sensitive: it finds LoadBank and LoadSwapGroupData but passes over
    // UnloadBank.
    for (const std::string& c : calls)
        if (c.find("Load") != std::string::npos) loads.push_back(c);
    // One load from the global set and three from the mission.
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(loads[0], LoadBankCall(Key("music"), music));
    // Index order: the loads of one data set may come in any bucket order.
    std::vector<std::string> expected = {SwapGroupCall(Key("music"), 3, group), LoadBankCall(Key("sfx"), sfx),
                                         LoadBankCall(Key("voice"), voice)};
    for (const std::string& e : expected)
        EXPECT_NE(std::find(loads.begin() + 1, loads.end(), e), loads.end()) << e;

    // The swap group and the textures stay; everything from the first whole bank on goes back.
    EXPECT_EQ(ds->soundCut, block + mission.ElementOffset(1, 1));
    void* group_ = Dataset_Find(ds, 24, Key("music"));
    ASSERT_NE(group_, nullptr);
    // The element has a 32-byte header in front of its data, and the end of that data must not
    // reach past the cut, or memory still in use would be handed back.
    EXPECT_LE(static_cast<u8*>(group_) + 32 + group.size(), ds->soundCut);
    EXPECT_EQ(std::memcmp(static_cast<u8*>(group_) + 32, group.data(), group.size()), 0);
    EXPECT_EQ(std::memcmp(Dataset_Find(ds, 0, Key("tex")), Payload(5, 64).data(), 64), 0);

    // The whole banks are unloaded; the swap group, which the damaged bank refused, undoes nothing: no
    // request of its group, no load of the global bank.
    Dataset_Fixdown(ds, nullptr);
    calls = HostCallLog_Take();
    for (const char* k : {"sfx", "voice"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), UnloadCall(Key(k))), calls.end()) << k;
    // The mission only brought a swap group for "music", so undoing the mission must leave that
    // bank to the global set, which is still fixed up.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), UnloadCall(Key("music"))), calls.end());
    char groupUnload[96];
    std::snprintf(groupUnload, sizeof groupUnload,
                  "SoundBank::LoadSwapGroupData(%08x, 3, 0, 0 bytes, data 00000000)", Key("music"));
    EXPECT_EQ(std::find(calls.begin(), calls.end(), groupUnload), calls.end());
    // Undone in the reverse order of the fixups, the mission before the global set it builds on.
    Dataset_Fixdown(first, nullptr);
    Dataset_Delete(ds);
    Dataset_Delete(first);
    sound->Flush();
}

TEST_F(DatasetTest, SoundBanksKeepWhatIsStillInUse) {
    // Whole bank, swap group, whole bank in address order: only the last goes back.
    Sound_RegisterDatasetFixups();
    // Elements 0 and 2 are whole banks and element 1 is a swap group. Bank "a" has already been
    // loaded but lies in front of the group, so giving back its memory would take the group's as
    // well.
    DatasetWriter w;
    VarArrayWriter& banks = w.Part(24);
    banks.Add(Key("a"), SoundBankElement(Key("a"), Payload(1, 40)));
    banks.Add(Key("a"), SoundBankElement(Key("a"), Payload(2, 40), true, 1));
    banks.Add(Key("b"), SoundBankElement(Key("b"), Payload(3, 40)));
    banks.SetBuckets(1); // index order = address order: bank "a" loads before its swap group
    // An array behind the sound banks keeps them all.
    DatasetWriter behind;
    // The track array follows the sound array in memory, so no tail of the block is free to go.
    behind.Part(24).Add(Key("c"), SoundBankElement(Key("c"), Payload(4, 40)));
    behind.Part(9).Add(Key("trk"), Payload(9, 64));

    Dataset* ds = Load(w.Build());
    Dataset* ds2 = Load(behind.Build());
    ASSERT_NE(ds, nullptr);
    ASSERT_NE(ds2, nullptr);
    Cinder::Sound::SoundMgr* sound = Cinder::Sound::SoundMgr_Get();
    sound->Flush();
    for (const char* name : {"a", "b", "c"})
        sound->AddBank(name, "sound", 1, Cinder::Crc32::FromKey(Key(name)));
    Dataset_Fixup(ds, nullptr);
    Dataset_Fixup(ds2, nullptr);
    // The cut is at element 2, bank "b", the only one with nothing in use behind it.
    EXPECT_EQ(ds->soundCut, static_cast<u8*>(ds->outer->block) + w.ElementOffset(0, 2));
    // Null means that nothing goes back, and the track data below must still be intact.
    EXPECT_EQ(ds2->soundCut, nullptr);
    EXPECT_EQ(std::memcmp(Dataset_Find(ds2, 9, Key("trk")), Payload(9, 64).data(), 64), 0);
    std::vector<std::string> calls = HostCallLog_Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), SwapGroupCall(Key("a"), 1, Payload(2, 40))), calls.end());
    Dataset_Fixdown(ds, nullptr);
    Dataset_Fixdown(ds2, nullptr);
    Dataset_Delete(ds);
    Dataset_Delete(ds2);
    sound->Flush();
}

TEST_F(DatasetTest, BadSoundBanksAreReportedAndNotLoaded) {
    Sound_RegisterDatasetFixups();
    DatasetWriter w;
    VarArrayWriter& banks = w.Part(24);
    std::vector<uint8_t> tooLong = SoundBankElement(Key("long"), Payload(1, 40));
    // Byte 7 is the low byte of the big-endian size word at offset 4, so the size goes from 40 to
    // 41.
    tooLong[7] = 41; // claims one byte more than it holds
    banks.Add(Key("long"), tooLong);
    // 28 bytes are fewer than the 32 of the sound header, so not even the header can be read.
    banks.Add(Key("short"), Payload(2, 28));
    // A swap group for a bank that is not loaded: the element itself is well formed, but there is
    // nothing to put it into.
    banks.Add(Key("orphan"), SoundBankElement(Key("orphan"), Payload(3, 40), true, 2));
    Dataset* ds = Load(w.Build(), "missions/m02.wii");
    ASSERT_NE(ds, nullptr);
    ReportCapture capture;
    Dataset_Fixup(ds, nullptr);
    for (const std::string& c : HostCallLog_Take())
        EXPECT_EQ(c.find("Load"), std::string::npos) << c;
    EXPECT_NE(gReports.find("missions/m02.wii: sound bank"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("holds 40 bytes, not 41"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("no room for its header"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("the bank is not loaded"), std::string::npos) << gReports;
    // No whole bank was loaded, so no memory may be marked as free to go.
    EXPECT_EQ(ds->soundCut, nullptr);
    Dataset_Fixdown(ds, nullptr);
    Dataset_Delete(ds);
}

TEST_F(DatasetTest, CorruptDataSetsAreRefused) {
    DatasetWriter w;
    w.Part(0).Add(Key("t0"), Payload(0, 64));
    w.Part(0).Add(Key("t1"), Payload(1, 64));
    // One bucket also fixes the size of the texture array's index, which innerVh0 below counts on
    // with its single 4-byte bucket entry.
    w.Part(0).SetBuckets(1); // index order = address order
    w.Part(24).Add(Key("s0"), SoundBankElement(Key("s0"), Payload(2, 40)));
    // The intact image. Its offsets are used to aim the patches, and the last step loads it
    // unchanged.
    const std::vector<uint8_t> good = w.Build();
    const size_t part1 = w.PartOffset(1);
    // The outer index: 1 bucket per element, the VarHeaders behind the bucket table.
    auto outerVh = [&](size_t n) { return 32 + 32 + 4 * 2 + 12 * n; };
    const size_t innerVh0 = w.PartOffset(0) + 32 + 32 + 4; // texture array, its first element
    // A row gives the damage and a part of the report it must cause, so an image refused for some
    // other reason fails the test. The misaligned array needs two patches: its offset grows by 2
    // and its size shrinks by 2, which keeps its end in place and leaves the alignment as the
    // thing to complain about.
    struct Case {
        const char* what;
        size_t size; // 0: all of it
        size_t at;   // word patched (SIZE_MAX: none)
        u32 value;
        const char* message;
        size_t at2 = SIZE_MAX; // a second word patched
        u32 value2 = 0;
    } cases[] = {
        {"wrong magic", 0, 0, 0x76617073 + 1, "not a data set"},
        {"nothing at all", 3, SIZE_MAX, 0, "not a data set"},
        {"truncated header", 20, SIZE_MAX, 0, "cannot hold the header"},
        {"truncated index", 70, SIZE_MAX, 0, "lies outside"},
        {"truncated data", good.size() - 1, SIZE_MAX, 0, "lies outside"},
        {"count past the index", 0, 8, 3, "header counts"},
        {"index count past the end", 0, 32 + 4, 0x10000000u, "header counts"},
        {"both counts past the end", 0, 8, 0x10000000u, "index of", 32 + 4, 0x10000000u},
        {"bucket count past the end", 0, 32, 0x3FFFFFFFu, "index of"},
        {"bad alignment code", 0, 12, 13, "alignment code"},
        {"alignment beyond the block", 0, 12, 12, "data base"},
        {"index elements no VarHeaders", 0, 32 + 16, 16, "no VarHeaders"},
        {"bucket table over the elements", 0, 32 + 8, 32 + 8, "overlap"},
        {"bucket table past the index", 0, 32 + 8, 0x1000, "bucket table"},
        {"bucket past the element count", 0, 32 + 32 + 4, 3, "bucket 1"},
        {"offset past the end", 0, outerVh(1) + 8, 0x00100000u, "lies outside"},
        {"size past the end", 0, outerVh(1) + 4, 0x00FFFFFFu, "lies outside"},
        {"offset wrapping 32 bits", 0, outerVh(1) + 8, 0xFFFFFFF0u, "lies outside"},
        {"header larger than the element", 0, outerVh(0) + 4, 0x7F000000u | 0x100, "-byte header in"},
        {"overlapping arrays", 0, outerVh(1) + 8, u32(32), "overlap"},
        {"array misaligned", 0, outerVh(1) + 8, u32(part1 - w.PartOffset(0) + 2), "aligned", outerVh(1) + 4,
         u32(good.size() - part1 - 2)},
        {"array type past the slots", 0, part1 + 20, 25, "past the last slot"},
        {"array count past its index", 0, part1 + 8, 2, "(part 1)"},
        {"array element past its end", 0, innerVh0 + 8, 0x1000, "(part 0)"},
        {"array elements overlapping", 0, innerVh0 + 4, 65, "overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeWriter patched;
        // Each case patches a new copy, so the damage of one row does not carry over to the next.
        patched.Bytes(good.data(), good.size());
        if (c.at != SIZE_MAX) patched.Patch32(c.at, c.value);
        if (c.at2 != SIZE_MAX) patched.Patch32(c.at2, c.value2);
        ReportCapture capture;
        // A size given in the row cuts the file short; otherwise the whole patched image is
        // loaded.
        EXPECT_EQ(Load(patched.Buffer(), c.size ? c.size : good.size(), "worlds/bad.wii"), nullptr);
        EXPECT_NE(gReports.find("worlds/bad.wii"), std::string::npos) << gReports;
        EXPECT_NE(gReports.find(c.message), std::string::npos) << gReports;
    }
    // The unpatched image must load, which shows that the refusals above come from the patches.
    Dataset* ds = Load(good);
    ASSERT_NE(ds, nullptr);
    Dataset_Delete(ds);
}

TEST_F(DatasetTest, DeleteUnlinksAListedDataSet) {
    List_t list;
    List_Init(&list);
    Dataset* a = Load(EveryType().Build());
    Dataset* b = Load(EveryType().Build());
    ASSERT_TRUE(a && b);
    List_AddTail(&list, &a->node);
    List_AddTail(&list, &b->node);
    // The first data set is deleted while the other is still linked. If its node stayed in the
    // list, the list would lead into freed memory; instead "b" must become both first and last.
    Dataset_Delete(a);
    EXPECT_EQ(List_First(&list), &b->node);
    EXPECT_EQ(Node_Next(&b->node), nullptr);
    Dataset_Delete(b);
    EXPECT_TRUE(List_IsEmpty(&list));
    Dataset_Delete(Dataset_New()); // an empty record
}

TEST(Dataset, GenNameJoinsThreePartsWithinTheBuffer) {
    char out[16];
    // A null part is left out, so two parts can be joined as well.
    EXPECT_TRUE(Dataset_GenName(out, sizeof out, "city", "_r", nullptr));
    EXPECT_STREQ(out, "city_r");
    EXPECT_TRUE(Dataset_GenName(out, sizeof out, "a", "b", "c"));
    EXPECT_STREQ(out, "abc");
    ReportCapture capture;
    // The limit passed is 8 although the array holds 16: seven characters and the terminator fit,
    // so "missions/m01_r" is cut to "mission" and the result is false.
    EXPECT_FALSE(Dataset_GenName(out, 8, "missions/", "m01", "_r"));
    EXPECT_STREQ(out, "mission");
}

namespace {

// One handler, the file it is given and the single line it must leave in the call log.
struct HandlerCase {
    const char* what;
    void (*handler)(const DBFileQEntry*, const char*, void*);
    const char* name;
    std::vector<uint8_t> data;
    std::string call;
};

} // namespace

TEST_F(DatasetTest, ExtensionHandlersHandTheFileToItsReaderAndFreeIt) {
    const std::vector<uint8_t> text = {'<', 'a', '/', '>'};
    const HandlerCase cases[] = {
        {"credits", ScrollCredits_ExtensionCB_cre, "global/credits.cre", text,
         "ScrollCredits::LoadCredits(4 bytes)"},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The braces zero the entry, so fields that are not filled in below hold no leftovers.
        DBFileQEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", c.name);
        entry.size = u32(c.data.size());
        entry.data = _Mem_AllocAlign(entry.size, ALIGN_128);
        // The file's bytes go into a heap block of their own, because the handler frees what it is
        // given and must not be handed the vector's storage.
        std::memcpy(entry.data, c.data.data(), c.data.size());
        c.handler(&entry, ".x", nullptr); // the sanitizer preset reports a leak if the data stays
        // Comparing the whole log also rules out a second call for the same file.
        EXPECT_EQ(HostCallLog_Take(), std::vector<std::string>{c.call});
    }
    // No data: nothing to hand on.
    DBFileQEntry empty{};
    Dataset_ExtensionCB_ds(&empty, ".ds", nullptr);
    EXPECT_TRUE(HostCallLog_Take().empty());
}

// Credits are text: a file holding bytes no text has (zeroed, random) would show as boxes. It is named
// as damaged, for the disc error page; Latin-1 letters and tabs are text.
namespace {
// The credits file as the database hands it to its handler: these bytes, read whole.
DBFileQEntry CreditsEntry(const std::string& bytes) {
    DBFileQEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", "global/credits.cre");
    entry.size = u32(bytes.size());
    entry.data = _Mem_AllocAlign(entry.size, ALIGN_128);
    std::memcpy(entry.data, bytes.data(), bytes.size());
    return entry;
}
} // namespace

TEST_F(DatasetTest, CreditsHoldingBytesNoTextHasAreDamaged) {
    // The first literal is split after \xe9 because the following "d" is a hex digit and would be
    // read as part of the escape. The zeroed file is made by count, since a literal would end at
    // its first zero byte.
    const struct {
        std::string bytes;
        bool damaged;
    } cases[] = {
        {"\\hCr\xe9" "dits\n\tThe team\r\n\\e\r\n", false},
        {std::string(16, '\0'), true},
        {"Thank you\x01\x9b for playing\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Clears the name left by the row before, so a sound file is not taken for a damaged one.
        DVDHost_ClearDamaged();
        DBFileQEntry entry = CreditsEntry(c.bytes);
        ReportCapture capture;
        ScrollCredits_ExtensionCB_cre(&entry, ".cre", nullptr);
        EXPECT_EQ(DVDHost_DamagedFile(), c.damaged ? "global/credits.cre" : "");
    }
    DVDHost_ClearDamaged();
}

// The credits end with their end line: a file cut at a line end (the sample's after its ninth line, 125
// bytes) is named as damaged, and the end line itself is not one of the lines shown. A last line without
// its line end is whole: only the end line tells a cut file from a whole one.
TEST_F(DatasetTest, CreditsCutAtALineEndAreDamaged) {
    const std::string lines = "\\hZorix\r\n\r\n\\lCity and music\r\n";
    // The shown count leaves out the end line when there is one. "Thank you" with its line end
    // adds 9 + 2 = 11 bytes. In "x\e" the marker does not start its line, so it is ordinary text:
    // 5 bytes are shown and the file counts as cut.
    const struct {
        std::string bytes;
        bool damaged;
        unsigned shown; // the bytes handed to the credits
    } cases[] = {
        {lines + "\\e\r\n", false, unsigned(lines.size())},
        {lines + "\\e\n", false, unsigned(lines.size())},
        {lines + "\\e", false, unsigned(lines.size())}, // the end line without its line end is whole
        {lines, true, unsigned(lines.size())},
        {lines + "Thank you\r\n", true, unsigned(lines.size() + 11)},
        {"\\e\r\n", false, 0},
        {"x\\e\r\n", true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        DVDHost_ClearDamaged();
        DBFileQEntry entry = CreditsEntry(c.bytes);
        ReportCapture capture;
        HostCallLog_Take();
        ScrollCredits_ExtensionCB_cre(&entry, ".cre", nullptr);
        EXPECT_EQ(DVDHost_DamagedFile(), c.damaged ? "global/credits.cre" : "");
        // A damaged file is still handed to the credits with the bytes it has; being named as
        // damaged does not stop the load.
        EXPECT_EQ(HostCallLog_Take(),
                  std::vector<std::string>{"ScrollCredits::LoadCredits(" + std::to_string(c.shown) + " bytes)"});
    }
    DVDHost_ClearDamaged();
}

TEST_F(DatasetTest, DescriptorHandlerLoadsBinaryOrXmlUnderTheFileKey) {
    DescMgr::Create(0x4000);
    const u32 type = Key("handlerdesc");
    static const DescriptorEntry rows[] = {Desc::Group("row"), Desc::Int(DESC_INT, "value", 0, 0)};
    // The type must be registered before the files are read, as both refer to it: the binary by
    // its key, the XML by its element name.
    ASSERT_TRUE(DescMgr::RegisterType(int(type), "handlerdesc", nullptr, nullptr, 4, rows, 2, nullptr));
    BeWriter bin;
    bin.U32(DescMgr::kBinaryMagic);
    bin.U32(Key("frombinary"));
    bin.U32(type);
    bin.Zeros(12);
    bin.U32(4);
    // Four different bytes, so a mistake in byte order would change the value read back below.
    bin.U32(0x01020304);
    const std::string xml = "<handlerdesc name=\"fromxml\"/>";
    // Both files go through the same handler under the same name and extension, so only their
    // contents can tell the binary from the XML.
    const std::vector<uint8_t> files[] = {bin.Buffer(), std::vector<uint8_t>(xml.begin(), xml.end())};
    for (const std::vector<uint8_t>& f : files) {
        DBFileQEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", "global/scripts/universe.ddf");
        entry.size = u32(f.size());
        entry.data = _Mem_AllocAlign(entry.size, ALIGN_128);
        std::memcpy(entry.data, f.data(), f.size());
        Dataset_ExtensionCB_ddf(&entry, ".ddf", nullptr); // frees the data
    }
    // Entries carry the key of the full file name, so both forms must end up with the same file
    // id.
    const u32 file = Key("global/scripts/universe.ddf");
    ASSERT_NE(DescMgr::FindEntry(int(Key("frombinary"))), nullptr);
    EXPECT_EQ(DescMgr::FindEntry(int(Key("frombinary")))->fileId, file);
    EXPECT_EQ(*static_cast<u32*>(DescMgr::FindName("frombinary", int(type))), 0x01020304u);
    ASSERT_NE(DescMgr::FindEntry(int(Key("fromxml"))), nullptr);
    EXPECT_EQ(DescMgr::FindEntry(int(Key("fromxml")))->fileId, file);
    DescMgr::Destroy();
}

TEST_F(DatasetTest, ArchetypeHandlerLoadsBinaryOrXml) {
    ArchetypeMgr::Create();
    BeWriter bin;
    bin.U32(ArchetypeMgr::kBinaryMagic);
    bin.U32(1); // one archetype, no components
    // The record is the key followed by 84 zero bytes, 88 in all.
    bin.U32(Key("frombinary"));
    bin.Zeros(84);
    const std::string xml = "<archetype name=\"fromxml\"/>";
    // As with descriptors, one handler and one file name serve both forms, and the choice rests on
    // the contents.
    const std::vector<uint8_t> files[] = {bin.Buffer(), std::vector<uint8_t>(xml.begin(), xml.end())};
    for (const std::vector<uint8_t>& f : files) {
        DBFileQEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", "global/arch.at");
        entry.size = u32(f.size());
        entry.data = _Mem_AllocAlign(entry.size, ALIGN_128);
        std::memcpy(entry.data, f.data(), f.size());
        Dataset_ExtensionCB_at(&entry, ".at", nullptr); // frees the data
    }
    // Checked after both loads, so the second file must not have pushed out the archetype of the
    // first.
    EXPECT_NE(ArchetypeMgr::Find(int(Key("frombinary"))), nullptr);
    EXPECT_NE(ArchetypeMgr::Find(int(Key("fromxml"))), nullptr);
    ArchetypeMgr::Destroy();
}
