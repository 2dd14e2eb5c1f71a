// The sound banks of data sets with a real project: what a data set's unload undoes.
#include <cstring>

#include "core/dataset.h"
#include "core/heap.h"
#include "sound/sound_dataset.h"
#include "tests/sound/sound_fixture.h"
#include "tools/lib/dataset_writer.h"

namespace sound_dataset_test {

struct Told {
    int n = 0;
    static void CB(void* user) { ++static_cast<Told*>(user)->n; }
};

class SoundDataset : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Sound_RegisterDatasetFixups();
    }
    void TearDown() override {
        Dataset_ResetFixTables();
        SoundFixture::TearDown();
    }
    // A data set of sound banks, loaded and fixed up as the file database does.
    static Dataset* Fixed(const std::vector<uint8_t>& bytes, const char* name) {
        void* block = _Mem_AllocAlign(u32(bytes.size()), 12);
        std::memcpy(block, bytes.data(), bytes.size());
        Dataset* ds = Dataset_New();
        EXPECT_TRUE(Dataset_NewROM(ds, block, u32(bytes.size()), name));
        Dataset_Fixup(ds, nullptr);
        return ds;
    }
    static void Release(Dataset* ds) {
        Dataset_Fixdown(ds, nullptr);
        Dataset_Delete(ds);
    }
};

// The global data set loads bank "proj"; a mission's data set lends it the sample bank of its group
// "late". The mission's unload undoes its group, not a load of the bank: the bank stays loaded, and a
// group others still ask for is read again by the bank, never played from the bytes that went.
TEST_F(SoundDataset, AMissionsSwapGroupGoesWithItsDataSetAndTheBankStays) {
    WriteProject();
    disc.Mount();
    AddProjectDescriptors();
    // the manager running, the bank loaded by the global data set only
    mgr->Init();
    mgr->UnloadBank(Crc32("proj"));
    const u32 proj = Crc32("proj").Value();
    const int late = int(Crc32("late").Value());
    DatasetWriter global;
    global.Part(24).Add(proj, SoundBankElement(proj, mProject));
    Dataset* first = Fixed(global.Build(), "global/global.wii");
    ASSERT_NE(first->soundCut, nullptr) << "the project's bytes went back";
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetLoadState(), SoundBank::LOADED);
    ASSERT_TRUE(RunUntil([&] { return mgr->IsAllSwapGroupLoaded() == 1; })) << "its static group";

    struct Case {
        const char* what;
        bool missionLoadsTheBank; // the mission's own load of its bank, from the disc
        int othersAsking;         // requests for the group besides the data set's
    };
    for (const Case& c : {Case{"a zone asks too", true, 1}, Case{"only the data set asks", false, 0}}) {
        SCOPED_TRACE(c.what);
        const int loads = c.missionLoadsTheBank ? 2 : 1;
        if (c.missionLoadsTheBank) mgr->LoadBank(Crc32("proj"));
        DatasetWriter mission;
        mission.Part(24).Add(
            proj, SoundBankElement(proj, Bank({{"late", Tone(0.3f, 440, 0.8f)}}), true, u32(late)));
        Dataset* ds = Fixed(mission.Build(), "missions/m01.wii");
        ASSERT_EQ(bank->GetGroupReference(2), 1);
        Told told;
        for (int i = 0; i < c.othersAsking; ++i)
            mgr->HandleEventGroup(late, int(proj), 1, nullptr, Told::CB, &told);
        // the data set goes in the same frame: the kit has not yet taken its group's sounds from the bytes
        Release(ds);
        EXPECT_EQ(told.n, c.othersAsking);
        EXPECT_EQ(bank->GetLoadState(), SoundBank::LOADED);
        EXPECT_EQ(bank->GetRefCount(), loads);
        ASSERT_TRUE(RunUntil([&] { return mgr->IsAllSwapGroupLoaded() == 1; }));
        EXPECT_EQ(bank->GetGroupReference(2), c.othersAsking);
        if (c.othersAsking) {
            EXPECT_NE(bank->GetGroupData(2), nullptr) << "read by the bank";
            EXPECT_NE(mgr->Play(Crc32("late")), 0);
            for (int i = 0; i < 30; ++i)
                Frame();
            for (int i = 0; i < c.othersAsking; ++i)
                bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
        }
        if (c.missionLoadsTheBank) mgr->UnloadBank(Crc32("proj"));
    }
    Release(first);
    EXPECT_EQ(bank->GetLoadState(), SoundBank::NOT_LOADED);
}

// A bank element the fix-up refused (it claims more bytes than it holds) loaded nothing: its data set's
// unload leaves the bank another data set loaded as it was.
TEST_F(SoundDataset, ARefusedBankUnloadsNothingWithItsDataSet) {
    WriteProject();
    disc.Mount();
    AddProjectDescriptors();
    const u32 proj = Crc32("proj").Value();
    DatasetWriter global;
    global.Part(24).Add(proj, SoundBankElement(proj, mProject));
    Dataset* first = Fixed(global.Build(), "global/global.wii");
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetLoadState(), SoundBank::LOADED);
    DatasetWriter bad;
    std::vector<uint8_t> tooLong = SoundBankElement(proj, mProject);
    tooLong[7] += 1;
    bad.Part(24).Add(proj, tooLong);
    Release(Fixed(bad.Build(), "missions/m02.wii"));
    EXPECT_EQ(bank->GetLoadState(), SoundBank::LOADED);
    EXPECT_EQ(bank->GetRefCount(), 1);
    Release(first);
}

// A swap group the fix-up could not set up (its bank not loaded yet, or a sample bank the kit refuses)
// made no request: its data set's unload leaves the group a zone asked for since as it is.
TEST_F(SoundDataset, ASwapGroupTheFixUpRefusedUndoesNoOnesRequest) {
    WriteProject();
    disc.Mount();
    AddProjectDescriptors();
    mgr->Init();
    mgr->UnloadBank(Crc32("proj"));
    const u32 proj = Crc32("proj").Value();
    const int late = int(Crc32("late").Value());
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    auto loadBank = [&] {
        mgr->LoadBank(Crc32("proj"));
        return RunUntil(
            [&] { return bank->GetLoadState() == SoundBank::LOADED && mgr->IsAllSwapGroupLoaded() == 1; });
    };
    struct Case {
        const char* what;
        bool bankFirst;
        std::vector<u8> samples;
    };
    for (const Case& c : {Case{"the bank not loaded yet", false, Bank({{"late", Tone(0.2f, 440, 0.8f)}})},
                          Case{"a sample bank the kit refuses", true, std::vector<u8>(64, 0xAB)}}) {
        SCOPED_TRACE(c.what);
        if (c.bankFirst) {
            ASSERT_TRUE(loadBank());
        }
        DatasetWriter mission;
        mission.Part(24).Add(proj, SoundBankElement(proj, c.samples, true, u32(late)));
        Dataset* ds = Fixed(mission.Build(), "missions/m01.wii");
        EXPECT_EQ(bank->GetGroupReference(2), 0);
        if (!c.bankFirst) {
            ASSERT_TRUE(loadBank());
        }
        Told told;
        mgr->HandleEventGroup(late, int(proj), 1, nullptr, Told::CB, &told);
        ASSERT_TRUE(RunUntil([&] { return told.n == 1 && mgr->IsAllSwapGroupLoaded() == 1; }));
        Release(ds);
        ASSERT_TRUE(RunUntil([&] { return mgr->IsAllSwapGroupLoaded() == 1; }));
        EXPECT_EQ(bank->GetGroupReference(2), 1) << "the zone's request stands";
        EXPECT_NE(bank->GetGroupData(2), nullptr);
        bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
        mgr->UnloadBank(Crc32("proj"));
        EXPECT_EQ(bank->GetLoadState(), SoundBank::NOT_LOADED);
    }
}

// The requests others made of a group the data set lent are made again ahead of the queue: a zone's
// unload waiting there behind a busy bank still finds its load to undo.
TEST_F(SoundDataset, OthersRequestsOfALentGroupGoBeforeTheirUnloadsWaitingInTheQueue) {
    WriteProject();
    disc.Mount();
    AddProjectDescriptors();
    mgr->Init();
    mgr->UnloadBank(Crc32("proj"));
    const u32 proj = Crc32("proj").Value();
    const int fx = int(Crc32("fx").Value()), late = int(Crc32("late").Value());
    DatasetWriter global;
    global.Part(24).Add(proj, SoundBankElement(proj, mProject));
    Dataset* first = Fixed(global.Build(), "global/global.wii");
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    ASSERT_TRUE(RunUntil([&] { return mgr->IsAllSwapGroupLoaded() == 1; }));
    DatasetWriter mission;
    mission.Part(24).Add(proj,
                         SoundBankElement(proj, Bank({{"late", Tone(0.3f, 440, 0.8f)}}), true, u32(late)));
    Dataset* ds = Fixed(mission.Build(), "missions/m01.wii");
    Told told;
    mgr->HandleEventGroup(late, int(proj), 1, nullptr, Told::CB, &told);
    ASSERT_TRUE(RunUntil([&] { return told.n == 1; }));
    ASSERT_EQ(bank->GetGroupReference(2), 2);
    // the bank busy reading fx when the zone lets late go
    bank->LoadSwapGroupData(fx, 0, nullptr, nullptr, nullptr, nullptr, 0);
    mgr->HandleEventGroup(fx, int(proj), 1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] { return bank->GetLoadingRow() == 1 && bank->IsLoadingSwapGroup(); }));
    mgr->HandleEventGroup(late, int(proj), 0, nullptr, nullptr, nullptr);
    Release(ds);
    ASSERT_TRUE(RunUntil([&] { return mgr->IsAllSwapGroupLoaded() == 1; }));
    EXPECT_EQ(bank->GetGroupReference(2), 0) << "read again, then let go";
    EXPECT_EQ(bank->GetGroupData(2), nullptr);
    Release(first);
    EXPECT_EQ(bank->GetLoadState(), SoundBank::NOT_LOADED);
}

} // namespace sound_dataset_test
