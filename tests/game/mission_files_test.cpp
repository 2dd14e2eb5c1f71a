// The mission's data files and descriptor files: shared loads, answers, waiting unloads, full tables.
#include <string>
#include <vector>

#include "tests/game/mission_fixture.h"

namespace {

struct Answers {
    std::vector<int> codes;
};
void Note(int code, void* user) {
    static_cast<Answers*>(user)->codes.push_back(code);
}

// Script callbacks that note their argument in the global list "got".
const char* kCallbacks = R"(
.function note 1
    getg r1, got
    jt r1, have
    newtable r1
    setg got, r1
    num r2, 0
    setf r1, n, r2
have:
    getf r2, r1, n
    num r3, 1
    add r2, r2, r3
    setf r1, n, r2
    seti r1, r2, r0
    ret
.end
)";

std::vector<VM::VarType> Got() {
    std::vector<VM::VarType> out;
    const VM::VarType* got = VM::GetVar(Cinder::Crc32("got"));
    if (!got || got->type != VM::TYPE_TABLE) return out;
    const VM::VarType* n = VM::GetTableVar(got->Object(), Cinder::Crc32("n"));
    for (int i = 1; n && i <= int(n->Number()); ++i) {
        VM::VarType k{};
        k.SetNumber(float(i));
        const VM::VarType* v = VM::GetTableVar(got->Object(), VM::MakeTableKey(&k));
        if (v) out.push_back(*v);
    }
    return out;
}
std::vector<float> GotNumbers() {
    std::vector<float> out;
    for (const VM::VarType& v : Got())
        out.push_back(v.type == VM::TYPE_NUMBER ? v.Number() : -1.0f);
    return out;
}
VM::VMObject* NoteFn() {
    return VM::GetVar(Cinder::Crc32("note"))->Object();
}

class MissionFiles : public MissionTest {
  protected:
    void SetUp() override {
        MissionTest::SetUp();
        Describe({MissionSpec{}});
        Script(kCallbacks);
        MissionMgr::Create();
        mission = Mgr()->CreateMission(int(Cinder::Crc32("m1").Value()));
        ASSERT_NE(mission, nullptr);
        WriteDataFile("data/wave1");
    }
    // desc/ramp.ddf: one gamma ramp, "ramp1", on the mounted disc.
    void WriteRampDesc() {
        DescXmlWriter w;
        w.Begin("gammaramp", "ramp1");
        w.Row("params", {{"gamma", "1.5"}});
        w.End();
        const std::string text = w.Finish();
        disc.Write("desc/ramp.ddf", std::vector<u8>(text.begin(), text.end()));
        disc.Mount();
    }
    Mission* mission = nullptr;
};

TEST_F(MissionFiles, ALoadWhileLoadingSharesTheRequestAndBothCallersAreAnswered) {
    Answers first, second;
    mission->LoadData("data", "wave1", NoteFn(), Note, &first);
    mission->LoadData("data", "wave1", NoteFn(), Note, &second);
    EXPECT_EQ(DB_Pending(), 1); // one request for both
    ASSERT_EQ(mission->mnDataFiles, 2);
    EXPECT_EQ(mission->maDataFiles[1].shared, 1);
    ASSERT_TRUE(Settle());
    mission->Update(0.1f);
    EXPECT_EQ(first.codes, std::vector<int>{DB_LOADED});
    EXPECT_EQ(second.codes, std::vector<int>{DB_LOADED});
    EXPECT_EQ(GotNumbers(), (std::vector<float>{1, 1}));
    EXPECT_EQ(mission->mnDataFiles, 1) << "the shared entry goes once answered";
    EXPECT_EQ(mission->maDataFiles[0].refCount, 2);

    // Resident: the native callback at once, the script callback delayed.
    Answers third;
    mission->LoadData("data", "wave1", NoteFn(), Note, &third);
    EXPECT_EQ(third.codes, std::vector<int>{DB_LOADED});
    EXPECT_EQ(GotNumbers().size(), 2u);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(GotNumbers(), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(DB_Pending(), 0);
}

// A file with more containers or loads than its counts hold is never let go while some still stand:
// past their bound the counts keep it for good, and only an unload now takes it.
TEST_F(MissionFiles, AFileHeldMoreOftenThanItsCountsHoldStaysLoaded) {
    const u32 key = Cinder::Crc32("wave1").Value();
    struct Case {
        const char* name;
        int loads, locks, unlocks, unloads;
    };
    // one container stays; one load stands
    for (const Case& c : {Case{"300 containers", 1, 300, 299, 1}, Case{"300 loads", 300, 0, 0, 299}}) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.loads; ++i)
            mission->LoadData("data", "wave1", nullptr);
        ASSERT_TRUE(Settle());
        mission->Update(0.1f);
        for (int i = 0; i < c.locks; ++i)
            Mission::LockDataFile(key, 1);
        for (int i = 0; i < c.unlocks; ++i)
            Mission::LockDataFile(key, 0);
        for (int i = 0; i < c.unloads; ++i)
            mission->UnloadData("data", "wave1", nullptr, 0);
        mission->Update(0.1f);
        EXPECT_EQ(mission->mnDataFiles, 1);
        mission->UnloadDataNow(key, nullptr);
        EXPECT_EQ(mission->mnDataFiles, 0);
        mission->Update(0.1f);
    }
    // A descriptor file loaded 300 times stands through 299 unloads.
    WriteRampDesc();
    for (int i = 0; i < 300; ++i)
        mission->LoadDesc("desc", "ramp.ddf", nullptr);
    ASSERT_TRUE(Settle());
    for (int i = 0; i < 299; ++i)
        mission->UnloadDesc("desc", "ramp.ddf", 0);
    EXPECT_NE(DescMgr::FindName("ramp1", -1), nullptr);
    mission->UnloadDesc("desc", "ramp.ddf", 1);
}

TEST_F(MissionFiles, AnUnloadWaitsForTheFilesContainersAndANewLoadCancelsIt) {
    const u32 key = Cinder::Crc32("wave1").Value();
    mission->LoadData("data", "wave1", nullptr);
    ASSERT_TRUE(Settle());
    mission->Update(0.1f);
    Mission::LockDataFile(key, 1); // a container of the file exists
    mission->UnloadData("data", "wave1", NoteFn(), 0);
    EXPECT_EQ(mission->mnPendingUnloads, 1);
    mission->Update(0.1f);
    EXPECT_EQ(mission->mnDataFiles, 1) << "held by the container";
    Mission::LockDataFile(key, 0);
    mission->Update(0.1f);
    EXPECT_EQ(mission->mnDataFiles, 0);
    EXPECT_EQ(mission->mnPendingUnloads, 0);
    ASSERT_EQ(Got().size(), 1u);
    EXPECT_EQ(Got()[0].type, VM::TYPE_USERDATA);
    EXPECT_EQ(Got()[0].value, key);

    // A new load takes the waiting unload back.
    mission->LoadData("data", "wave1", nullptr);
    ASSERT_TRUE(Settle());
    mission->Update(0.1f);
    mission->UnloadData("data", "wave1", nullptr, 0);
    ASSERT_EQ(mission->mnPendingUnloads, 1);
    mission->LoadData("data", "wave1", nullptr);
    EXPECT_EQ(mission->mnPendingUnloads, 0);
    mission->Update(0.1f);
    EXPECT_EQ(mission->mnDataFiles, 1);

    // Unloading now takes the file whatever holds it, and answers the waiting request too.
    Mission::LockDataFile(key, 1);
    mission->UnloadData("data", "wave1", nullptr, 0);
    mission->UnloadData("data", "wave1", NoteFn(), 0); // already waiting: not listed twice
    EXPECT_EQ(mission->mnPendingUnloads, 1);
    const size_t before = Got().size();
    mission->UnloadDataNow(key, NoteFn());
    EXPECT_EQ(mission->mnDataFiles, 0);
    EXPECT_EQ(mission->mnPendingUnloads, 0);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Got().size(), before + 1) << "the waiting request had no callback";

    // An unload of a file the mission does not hold answers at once (delayed).
    mission->UnloadData("data", "other", NoteFn(), 0);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Got().back().value, Cinder::Crc32("other").Value());
}

TEST_F(MissionFiles, AnImmediateDescriptorUnloadOfALoadingFileAnswersCancelled) {
    disc.Write("desc/extra.ddf", std::vector<u8>{'<', 'd', '/', '>'});
    disc.Mount();
    Answers a;
    mission->LoadDesc("desc", "extra.ddf", NoteFn(), Note, &a);
    ASSERT_EQ(mission->mnDescFiles, 1);
    mission->UnloadDesc("desc", "extra.ddf", 1);
    EXPECT_EQ(a.codes, std::vector<int>{DB_CANCELLED});
    EXPECT_EQ(GotNumbers(), std::vector<float>{3});
    EXPECT_EQ(mission->mnDescFiles, 0);
    ASSERT_TRUE(Settle()); // the late completion finds no entry and frees its buffer
    EXPECT_EQ(a.codes.size(), 1u);
}

TEST_F(MissionFiles, ADescriptorFileRegistersItsDescriptorsUnderItsNameAndIsFlushedWithIt) {
    WriteRampDesc();
    Answers a;
    mission->LoadDesc("desc", "ramp.ddf", nullptr, Note, &a);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(a.codes, std::vector<int>{DB_LOADED});
    auto* ramp = static_cast<GammaRampDesc*>(DescMgr::FindName("ramp1", -1));
    ASSERT_NE(ramp, nullptr);
    EXPECT_FLOAT_EQ(ramp->gamma, 1.5f);
    mission->UnloadDesc("desc", "ramp.ddf", 0);
    EXPECT_EQ(DescMgr::FindName("ramp1", -1), nullptr);
}

// The mission's scripts load the boot file that holds the mission's own record and the gamma ramp (nothing
// new is added) and unload it: the boot records go with it, and the mission goes on with copies of them,
// to its teardown (which reads its record's script files).
TEST_F(MissionFiles, ABootFileUnloadedByTheMissionLeavesItsRecordsAsTheyWere) {
    DescXmlWriter w;
    w.Begin("mission", "m2");
    w.Row("settings", {{"cityfile", "worlds/boot"}});
    w.Row("file", {{"name", "boot/m2.ds"}});
    w.End();
    const std::string text = w.Finish();
    const int file = int(Cinder::Crc32("boot/missions.ddf").Value());
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), file), 1);
    // the default gamma ramp, in the same file
    const DescMgr::DescType* type = DescMgr::FindType(int(Cinder::Crc32("gammaramp").Value()));
    ASSERT_NE(type, nullptr);
    GammaRampDesc ramp{0, 0, 1.5f, 0, 0, 0};
    DescBinaryWriter b;
    b.AddRecord(Mission::kDefaultGammaRamp, type->typeId, &ramp, sizeof ramp, type->entries,
                type->entryCount);
    const std::vector<uint8_t> image = b.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), file), 1);
    disc.Write("boot/missions.ddf", std::vector<u8>(text.begin(), text.end()));
    disc.Mount();
    mission = Mgr()->CreateMission(int(Cinder::Crc32("m2").Value()));
    ASSERT_NE(mission, nullptr);
    ASSERT_EQ(mission->mpDesc, DescMgr::FindName("m2", int(Mission::kTypeId)));

    Answers a;
    mission->LoadDesc("boot", "missions.ddf", nullptr, Note, &a);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(a.codes, std::vector<int>{DB_LOADED});
    mission->UnloadDesc("boot", "missions.ddf", 0);
    EXPECT_EQ(DescMgr::FindName("m2", -1), nullptr);
    // another file read into the freed memory
    MissionSpec next;
    next.name = "m3";
    next.settings = {{"cityfile", "worlds/other"}};
    Describe({next});
    ASSERT_NE(mission->mpDesc, nullptr);
    EXPECT_STREQ(mission->mpDesc->files[0].name, "boot/m2.ds");
    EXPECT_EQ(mission->mpDesc->fileCount, 1);
    ASSERT_NE(mission->mpGammaRamp, nullptr);
    EXPECT_FLOAT_EQ(mission->mpGammaRamp->gamma, 1.5f);
    MissionMgr::DestroyMission();
}

// The tables hold 10 data files and 10 descriptor files: a load beyond is refused and its caller
// told it failed, rather than written past the table.
TEST_F(MissionFiles, FullTablesRefuseTheLoadAndAnswerFailed) {
    Answers data, desc;
    for (Answers* a : {&data, &desc}) {
        const bool isDesc = a == &desc;
        SCOPED_TRACE(isDesc ? "descriptor files" : "data files");
        for (int i = 0; i <= Mission::kMaxDataFiles; ++i) {
            const std::string file = "f" + std::to_string(i) + (isDesc ? ".ddf" : "");
            if (isDesc)
                mission->LoadDesc("none", file.c_str(), nullptr, Note, a);
            else
                mission->LoadData("none", file.c_str(), nullptr, Note, a);
        }
        EXPECT_EQ(isDesc ? mission->mnDescFiles : mission->mnDataFiles, Mission::kMaxDataFiles);
        EXPECT_EQ(a->codes, std::vector<int>{MISSION_LOAD_FAILED}) << "the eleventh, at once";
    }
    ASSERT_TRUE(Settle());
    mission->Update(0.1f);
    // The ten others are missing on the disc: each answered once, failed.
    EXPECT_EQ(data.codes, std::vector<int>(11, DB_FAILED));
    EXPECT_EQ(desc.codes, std::vector<int>(11, DB_FAILED));
}

// A callback may unload its own file and load another while the answers are being given.
TEST_F(MissionFiles, ACallbackThatUnloadsItsFileAndLoadsAnotherIsSafe) {
    WriteDataFile("data/wave2");
    Script(R"(
.function reload 1
    getg r1, themission
    getf r2, r1, unloaddata
    move r4, r1
    str r5, "data"
    str r6, "wave1"
    num r7, 1
    call r2, 4, 4, -1
    getf r2, r1, loaddata
    move r4, r1
    str r5, "data"
    str r6, "wave2"
    nil r7
    call r2, 4, 4, -1
    ret
.end
)",
           "reload.ds");
    VM::SetVarTable(Cinder::Crc32("themission"), mission->GetKestrelTable());
    const VM::VarType* reload = VM::GetVar(Cinder::Crc32("reload"));
    mission->LoadData("data", "wave1", reload->Object());
    mission->LoadData("data", "wave1", reload->Object()); // shared: answered in the same walk
    ASSERT_TRUE(Settle());
    mission->Update(0.1f);
    ASSERT_TRUE(Settle());
    mission->Update(0.1f);
    ASSERT_EQ(mission->mnDataFiles, 1);
    EXPECT_EQ(mission->maDataFiles[0].key, Cinder::Crc32("wave2").Value());
}

} // namespace
