// The sound manager: groups and duckers from the settings, sound records from the "sounds"
// descriptors, pause nesting, disc errors and the queue of event-group requests.
#include "tests/sound/sound_fixture.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "tests/support/report_capture.h"

namespace {

class SoundMgrTest : public SoundFixture {
  protected:
    // The project's bank read from the disc at start-up, its group loaded, then unloaded: the bank,
    // with what its sample-bank heap holds then.
    SoundBank* LoadedOnceAndUnloaded(u32* available) {
        WriteProject();
        disc.Mount();
        AddProjectDescriptors();
        mgr->Init(); // reads the project from the disc
        SoundBank* bank = mgr->GetBank(Crc32("proj"));
        if (!bank || !RunUntil([&] { return Loaded(bank); })) return nullptr;
        mgr->UnloadBank(Crc32("proj"));
        *available = Heap_Avail(mgr->GetSampleBankHeap(), 0);
        return bank;
    }
    static bool Loaded(SoundBank* bank) {
        return bank->GetLoadState() == SoundBank::LOADED && bank->GetGroupReference(1);
    }
};

TEST_F(SoundMgrTest, InitRegistersTheGroupsAndDuckersOfTheSettings) {
    AddXml(kSoundSettingsXml);
    mgr->Init();
    EXPECT_EQ(mgr->GetGroupCount(), 7u);
    EXPECT_EQ(mgr->GetGroupMask(), 127u);
    const struct {
        const char* names;
        u32 bits;
    } cases[] = {
        {"music|sfx sfxui", 7}, {"  dialog||globaldialog ", 24}, {"wiimote nosuchgroup", 32},
        {"SFXATTACK", 64},      {"", 0},                         {"sfxu", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mgr->GetGroupBit(c.names), c.bits) << c.names;
    // The voice-over ducker lowers music and effects; the attack ducker starts disabled.
    ASSERT_EQ(mgr->GetDuckers().size(), 2u);
    SoundDucker* voice = mgr->GetDuckerBySource(24);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->mDisabled, 0);
    EXPECT_FLOAT_EQ(voice->mvFactor, 0.5f);
    EXPECT_EQ(mgr->GetGroupByBit(1)->mDuckers, std::vector<SoundDucker*>{voice});
    EXPECT_EQ(mgr->GetDuckerBySource(64)->mDisabled, 1);
    EXPECT_EQ(mgr->GetGroupByBit(2)->mDuckers.size(), 2u);
    EXPECT_EQ(mgr->GetDuckerBySource(8), nullptr); // exactly the source mask
    // The two voice-over groups own channel groups; the others go through the kit's categories.
    EXPECT_NE(mgr->GetGroupByBit(8)->mpChannelGroup, nullptr);
    EXPECT_NE(mgr->GetGroupByBit(16)->mpChannelGroup, nullptr);
    EXPECT_EQ(mgr->GetGroupByBit(1)->mpChannelGroup, nullptr);
}

// The settings' file goes after Init (a script loaded and unloaded it, or the game's teardown) and another
// is read into the freed memory: the settings the manager gives are those it was made with.
TEST_F(SoundMgrTest, TheSettingsStayAsTheyWereWhenTheirFileGoes) {
    AddXml(kSoundSettingsXml);
    mgr->Init();
    ASSERT_NE(mgr->GetSettings(), nullptr);
    const u32 groups = mgr->GetSettings()->groupCount;
    DescMgr::FlushFile(int(Crc32("sound.ddf").Value()));
    const std::string other = R"(<descriptors><soundsettings name="other"></soundsettings></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(other.data(), int(other.size()), 2), 1);
    ASSERT_NE(mgr->GetSettings(), nullptr);
    EXPECT_EQ(mgr->GetSettings()->groupCount, groups);
    EXPECT_GT(groups, 0u);
}

TEST_F(SoundMgrTest, AGroupOutsideTheSevenIsLeftOutWithAReport) {
    ReportCapture reports;
    mgr->RegisterGroup(Crc32("ambience"));
    mgr->RegisterGroup(Crc32("music"));
    mgr->RegisterGroup(Crc32("music"));
    EXPECT_EQ(mgr->GetGroupCount(), 1u);
    EXPECT_EQ(mgr->GetGroupMask(), 1u);
    EXPECT_NE(gReports.find("not one of the 7 sound groups"), std::string::npos) << gReports;
}

TEST_F(SoundMgrTest, SoundRecordsTakeTheirBankFromTheirGroup) {
    ReportCapture reports;
    AddXml(R"(
<sounds name="first">
  <sound name="loose" id="4" swpgroupid="0" prjid="a"/>
  <group name="dialog"><sound name="line" id="7" swpgroupid="3" prjid="a" subtitle="Line_1"/></group>
  <group name="wiimote"><sound name="beep" id="2" swpgroupid="5" prjid="b"/></group>
  <group name="sfx"><sound name="boom" id="5" swpgroupid="2" prjid="a"/>
    <sound name="noid" swpgroupid="2" prjid="a"/>
    <sound name="far" id="1" swpgroupid="48" prjid="a"/></group>
</sounds>
<sounds name="second">
  <group name="music"><sound name="boom" id="9" swpgroupid="1" prjid="b"/></group>
</sounds>)");
    const struct {
        const char* name;
        int event, swap;
        const char* group;
        const char* bank;
        const char* fallback;
    } cases[] = {
        {"loose", 4, 0, nullptr, "a", nullptr},
        {"line", 7, -1, "dialog", "dialog", nullptr},
        {"beep", 2, -1, "wiimote", "wiimote", nullptr},
        {"boom", 5, 2, "sfx", "a", "b"}, // the second listing only names a fallback bank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundInfo* info = mgr->GetSoundInfo(Crc32(c.name));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mEvent, c.event);
        EXPECT_EQ(info->mSwapGroup, c.swap);
        EXPECT_EQ(info->mGroupKey, c.group ? Crc32(c.group).Value() : 0u);
        EXPECT_EQ(info->mBankKey, Crc32(c.bank).Value());
        EXPECT_EQ(info->mFallbackBankKey, c.fallback ? Crc32(c.fallback).Value() : 0u);
    }
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("line"))->mSubtitle, Crc32("line_1").Value());
    // Numbers that cannot be used are refused, naming the file's descriptor and the sound.
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("noid")), nullptr);
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("far")), nullptr);
    EXPECT_NE(gReports.find("sounds \"first\": sound \"noid\""), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("sound \"far\" names event group row 48"), std::string::npos) << gReports;
    // Without a group the record never becomes ready.
    mgr->RegisterGroup(Crc32("music"));
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("loose"))->MakeReady(), 0);
}

TEST_F(SoundMgrTest, ASoundPlaysFromItsFallbackBankWhileTheFirstIsNotLoaded) {
    LoadProject();
    // "blip" is listed again by a bank that is never loaded, and by a second project that is.
    mgr->AddBank("other", "snd", 1, Crc32("other"));
    SoundInfo* blip = mgr->GetSoundInfo(Crc32("blip"));
    ASSERT_NE(blip, nullptr);
    EXPECT_EQ(blip->MakeReady(), 1);
    EXPECT_EQ(blip->mpBank, mgr->GetBank(Crc32("proj")));
    blip->mBankKey = Crc32("other");
    blip->mFallbackBankKey = Crc32("proj");
    EXPECT_EQ(blip->MakeReady(), 1);
    EXPECT_EQ(blip->mpBank, mgr->GetBank(Crc32("proj")));
    blip->mFallbackBankKey = Crc32();
    EXPECT_EQ(blip->MakeReady(), 0);
}

TEST_F(SoundMgrTest, PausesNestAndTheInterfaceSoundsComeBackFirst) {
    ASSERT_NO_FATAL_FAILURE(LoadProject()); // the kit's categories are the project's
    Calls("");
    mgr->PauseAllSounds(0);
    EXPECT_EQ(Calls("EventCategory(sfxui).setPaused(1)").size(), 0u);
    mgr->PauseAllSounds(1);
    EXPECT_EQ(Calls("EventCategory(sfxui).setPaused(1)").size(), 1u);
    mgr->ResumeAllSounds();
    // Only the interface group plays again; the remote speakers stay off.
    std::vector<std::string> resumed = Calls("");
    EXPECT_EQ(resumed, std::vector<std::string>({"SoundMgr::ResumeAllSounds()", "EventCategory(sfxui).setPaused(0)"}));
    EXPECT_EQ(mgr->GetPauseCount(), 1);
    EXPECT_EQ(mgr->GetFullPauseCount(), 0);
    mgr->ResumeAllSounds();
    std::vector<std::string> all = Calls("");
    EXPECT_NE(std::find(all.begin(), all.end(), "EventCategory(music).setPaused(0)"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "FMOD_Wii_Controller_Command(3, 0)"), all.end());
    // Resuming without a pause leaves both counts at 0.
    mgr->ResumeAllSounds();
    EXPECT_EQ(mgr->GetPauseCount(), 0);
    EXPECT_EQ(mgr->GetFullPauseCount(), 0);
}

struct DiscErrorLog {
    std::vector<int> statuses;
    static void CB(int status, void* user) { static_cast<DiscErrorLog*>(user)->statuses.push_back(status); }
};

TEST_F(SoundMgrTest, DiscErrorsAreReportedOncePerEpisodeAndEndedByTheirOwnCode) {
    ReportCapture reports;
    DiscErrorLog log;
    mgr->SetDVDErrorCB(DiscErrorLog::CB, &log);
    SoundKitHost_SetDriveStatus(4);
    EXPECT_EQ(mgr->CallDVDError(2), 4);
    EXPECT_EQ(mgr->CallDVDError(1), 4); // the first code stays
    EXPECT_EQ(mgr->IsInDVDError(), 2);
    mgr->CancelDVDError(1);
    EXPECT_EQ(mgr->IsInDVDError(), 2);
    mgr->CancelDVDError(2);
    EXPECT_EQ(mgr->IsInDVDError(), 0);
    EXPECT_EQ(log.statuses, std::vector<int>({4, 0}));
    EXPECT_NE(gReports.find("SoundMgr::CallDVDError error[2], dvdstatus=[4]"), std::string::npos);
    // A busy drive is an error episode the game's handler is not told of.
    SoundKitHost_SetDriveStatus(1);
    mgr->CallDVDError(1);
    EXPECT_EQ(mgr->IsInDVDError(), 1);
    EXPECT_EQ(log.statuses.size(), 2u);
    mgr->CancelDVDError(1);
    EXPECT_EQ(log.statuses, std::vector<int>({4, 0, 0}));
}

struct RequestLog {
    SoundMgr* mgr = nullptr;
    int done = 0;
    bool requeue = false;
    static void CB(void* user) {
        auto* log = static_cast<RequestLog*>(user);
        ++log->done;
        // A requester that asks again from its callback: the queue is not being walked by then.
        if (log->requeue) {
            log->requeue = false;
            log->mgr->HandleEventGroup(int(Crc32("late").Value()), 0, 0, nullptr, CB, user);
        }
    }
};

TEST_F(SoundMgrTest, EventGroupRequestsReachTheBankThatListsThem) {
    LoadProject();
    SoundInfo* late = mgr->GetSoundInfo(Crc32("late"));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->MakeReady(), 0); // its group is not loaded
    RequestLog log{mgr};
    log.requeue = true;
    mgr->HandleEventGroup(int(Crc32("late").Value()), 0, 1, nullptr, RequestLog::CB, &log);
    EXPECT_EQ(mgr->IsAllSwapGroupLoaded(), 0);
    EXPECT_EQ(log.done, 0); // nothing before the update
    // the bank reads the group's sample bank, then sets it up
    ASSERT_TRUE(RunUntil([&] { return log.done == 1; }));
    EXPECT_EQ(late->MakeReady(), 1);
    // The unload the callback queued runs at the next update.
    EXPECT_EQ(mgr->GetPendingRequestCount(), 1);
    Frame();
    EXPECT_EQ(mgr->IsAllSwapGroupLoaded(), 1);
    EXPECT_EQ(late->MakeReady(), 0);
}

TEST_F(SoundMgrTest, ARequestForAGroupNoBankListsIsDroppedAndItsRequesterTold) {
    ReportCapture reports;
    LoadProject();
    RequestLog log{mgr};
    mgr->HandleEventGroup(int(Crc32("nowhere").Value()), 0, 1, nullptr, RequestLog::CB, &log);
    mgr->HandleEventGroup(int(Crc32("late").Value()), 0, 1, nullptr, RequestLog::CB, &log);
    Frame();
    EXPECT_EQ(log.done, 1) << "the unlisted request is dropped at once";
    // The unlisted request does not hold back the one behind it, and the mission load can go on.
    ASSERT_TRUE(RunUntil([&] { return log.done == 2; }));
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0);
    EXPECT_EQ(mgr->IsAllSwapGroupLoaded(), 1);
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("late"))->MakeReady(), 1);
    EXPECT_NE(gReports.find("listed by no bank; request dropped"), std::string::npos) << gReports;
}

TEST_F(SoundMgrTest, AFlushFromARequestCallbackLeavesTheManagerEmpty) {
    LoadProject();
    struct Flusher {
        static void CB(void* user) { static_cast<SoundMgr*>(user)->Flush(); }
    };
    mgr->HandleEventGroup(int(Crc32("late").Value()), 0, 1, nullptr, Flusher::CB, mgr);
    mgr->HandleEventGroup(int(Crc32("late").Value()), 0, 0, nullptr, Flusher::CB, mgr);
    ASSERT_TRUE(RunUntil([&] { return mgr->GetBankCount() == 0u; }));
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0);
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("late")), nullptr);
    Frame(); // not initialised any more: nothing runs
}

// A script's function handed to an event-group request: kept alive while the request waits and while the
// bank reads, even when its script let go of it meanwhile (the frame's collection ran), and let go once
// its call is queued or the request is flushed.
class SoundRequestFunctionTest : public SoundMgrTest {
  protected:
    void SetUp() override {
        SoundMgrTest::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(4096, 512, 4096));
        sOwnCalls = sOtherCalls = 0;
    }
    void TearDown() override {
        SoundMgrTest::TearDown();
        DScriptMgr::Destroy();
    }
    // A global script function, held by its global alone.
    static VM::VMObject* Global(const char* name, VM::NativeFn fn) {
        VM::VMObject* f = VM::NewFunction(Crc32(name).Value(), 0, fn, nullptr);
        VM::SetVarFunction(Crc32(name).Value(), f);
        return f;
    }
    // Its script is unloaded (the global cleared), then the frame's collection.
    static void Forget(const char* name) {
        VM::VarType nil{};
        nil.SetNil();
        VM::SetVar(Crc32(name).Value(), &nil);
        VM::CollectGarbage();
    }
    void FrameWithScripts() {
        Frame();
        DScriptMgr::Update(1.0f / 60);
    }
    static inline int sOwnCalls = 0, sOtherCalls = 0;
    static void Own(int, int) { ++sOwnCalls; }
    static void Other(int, int) { ++sOtherCalls; }
};

TEST_F(SoundRequestFunctionTest, ARequestCallsItsOwnFunctionAfterItsScriptLetItGo) {
    LoadProject();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    const int late = int(Crc32("late").Value());
    enum Where { QUEUE, READ, UNLISTED };
    const struct {
        const char* name;
        Where where;
    } cases[] = {{"waiting behind a busy bank", QUEUE},
                 {"in the bank's read", READ},
                 {"for a group no bank lists", UNLISTED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sOwnCalls = sOtherCalls = 0;
        VM::VMObject* own = Global("ownready", Own);
        if (c.where == QUEUE) { // the bank busy with another request for the group
            mgr->HandleEventGroup(late, 0, 1, nullptr, nullptr, nullptr);
            Frame();
            ASSERT_TRUE(bank->IsLoadingSwapGroup());
        }
        mgr->HandleEventGroup(c.where == UNLISTED ? int(Crc32("nowhere").Value()) : late, 0, 1, own, nullptr,
                              nullptr);
        if (c.where != UNLISTED) {
            Frame();
            ASSERT_EQ(mgr->GetPendingRequestCount(), c.where == QUEUE ? 1 : 0);
            EXPECT_TRUE(c.where != READ || bank->IsLoadingSwapGroup());
        }
        Forget("ownready");
        EXPECT_NE(own->kind, VM::KIND_FREE);
        Global("otherready", Other); // may take a freed slot
        ASSERT_TRUE(RunUntil([&] {
            DScriptMgr::Update(1.0f / 60);
            return mgr->GetPendingRequestCount() == 0 && !bank->IsLoadingSwapGroup();
        }));
        for (int i = 0; i < 3; ++i)
            FrameWithScripts();
        EXPECT_EQ(sOwnCalls, 1);
        EXPECT_EQ(sOtherCalls, 0);
        // called, then nothing holds it
        Forget("otherready");
        EXPECT_EQ(own->kind, VM::KIND_FREE);
        while (bank->GetGroupReference(2) > 0)
            bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
    }
}

TEST_F(SoundRequestFunctionTest, AFlushLetsGoOfTheFunctionsOfWaitingRequests) {
    LoadProject();
    const int late = int(Crc32("late").Value());
    mgr->HandleEventGroup(late, 0, 1, nullptr, nullptr, nullptr);
    Frame();
    ASSERT_TRUE(mgr->GetBank(Crc32("proj"))->IsLoadingSwapGroup());
    VM::VMObject* own = Global("ownready", Own);
    mgr->HandleEventGroup(late, 0, 1, own, nullptr, nullptr);
    Frame();
    ASSERT_EQ(mgr->GetPendingRequestCount(), 1);
    mgr->Flush();
    Forget("ownready");
    EXPECT_EQ(own->kind, VM::KIND_FREE);
    EXPECT_EQ(sOwnCalls, 0);
}

// A world without its voice-over file loads without it. Its voices are off: said in one line naming the
// file when the sounds name voice lines of the world, said nowhere when they name none. The global
// voice-over file likewise, for the global voice lines.
TEST_F(SoundMgrTest, AMissingVoiceOverFileIsNamedWhenTheSoundsNameVoiceLines) {
    const struct {
        const char* sounds;
        bool named;
        bool globalNamed;
    } kCases[] = {
        {"", false, false},
        {R"(<sounds name="global"><group name="globaldialog"><sound name="g0" id="0"/></group></sounds>)",
         false, true},
        {R"(<sounds name="world"><group name="dialog"><sound name="v0" id="0" subtitle="s0"/></group></sounds>)",
         true, false},
    };
    disc.Mount();
    AddXml(kSoundSettingsXml);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sounds);
        if (*c.sounds) AddXml(c.sounds);
        ReportCapture reports;
        mgr->Init();
        EXPECT_EQ(mgr->GetBank(Crc32("globaldialog")), nullptr);
        const size_t global = gReports.find("'global/vo/vo_eng.wii' is not on the disc");
        EXPECT_EQ(global != std::string::npos, c.globalNamed) << gReports;
        mgr->mpCurrentWorldPath = "worlds/nowhere";
        mgr->LoadCurrentVO();
        EXPECT_EQ(mgr->GetBank(Crc32("dialog")), nullptr);
        EXPECT_EQ(mgr->IsVOLoaded(), 1) << "the mission's load goes on";
        const size_t named = gReports.find("'worlds/nowhere/vo/vo_eng.wii' is not on the disc");
        EXPECT_EQ(named != std::string::npos, c.named) << gReports;
        if (c.named) {
            EXPECT_EQ(gReports.find("vo_eng.wii", named + 40), std::string::npos) << "said once";
        }
        mgr->Flush();
    }
}

// With every disc file slot in use the voice-over files and a remote bank on the disc are still found:
// the global and the world's voice banks and the remote bank are made, and no file is said missing.
TEST_F(SoundMgrTest, VoiceBanksOnTheDiscAreFoundWithEveryDiscFileSlotInUse) {
    const std::vector<u8> bank = Bank({{"line0", Tone(0.1f, 300, 0.5f)}});
    disc.Write("global/vo/vo_eng.wii", bank);
    disc.Write("worlds/w/vo/vo_eng.wii", bank);
    disc.Write("snd/remote.wii", bank);
    disc.Mount();
    AddXml(kSoundSettingsXml);
    std::vector<CDVDSlot*> slots;
    for (int i = 0; i < kCDVDSlotCount; ++i)
        if (CDVDSlot* s = CDVD_Open("snd/remote.wii", 0)) slots.push_back(s);
    ASSERT_EQ(slots.size(), size_t(kCDVDSlotCount));
    {
        ReportCapture reports;
        mgr->Init();
        mgr->mpCurrentWorldPath = "worlds/w";
        mgr->LoadCurrentVO();
        mgr->LoadWiimoteBank("remote", "snd", Crc32("wiimote"));
        EXPECT_NE(mgr->GetBank(Crc32("globaldialog")), nullptr);
        EXPECT_NE(mgr->GetBank(Crc32("dialog")), nullptr);
        EXPECT_NE(mgr->GetBank(Crc32("wiimote")), nullptr);
        EXPECT_EQ(gReports.find("not on the disc"), std::string::npos) << gReports;
    }
    EXPECT_EQ(CDVD_OpenCount(), kCDVDSlotCount) << "the slots are as they were";
    for (CDVDSlot* s : slots)
        CDVD_Close(s);
    mgr->Flush();
}

} // namespace

namespace {

// ---- banks -------------------------------------------------------------------------------------------

struct Told {
    int n = 0;
    static void CB(void* user) { ++static_cast<Told*>(user)->n; }
};

TEST_F(SoundMgrTest, AGroupIsReadOnceForTwoRequestsAndReleasedByTheLastUnload) {
    LoadProject();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    const int late = int(Crc32("late").Value());
    Told told;
    EXPECT_EQ(bank->LoadSwapGroupData(late, 1, nullptr, Told::CB, &told, nullptr, 0), 1);
    EXPECT_TRUE(bank->IsLoadingSwapGroup());
    EXPECT_EQ(bank->LoadSwapGroupData(late, 1, nullptr, Told::CB, &told, nullptr, 0), 0)
        << "one group of a bank at a time";
    ASSERT_TRUE(RunUntil([&] { return told.n == 1; }));
    EXPECT_EQ(bank->GetGroupReference(2), 1);
    ASSERT_NE(bank->GetGroupData(2), nullptr) << "the bank owns what it read";
    // the second request only counts and is told at once
    EXPECT_EQ(bank->LoadSwapGroupData(late, 1, nullptr, Told::CB, &told, nullptr, 0), 1);
    EXPECT_EQ(told.n, 2);
    EXPECT_EQ(bank->GetGroupReference(2), 2);
    bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(bank->GetGroupReference(2), 1);
    EXPECT_NE(bank->GetGroupData(2), nullptr);
    bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(bank->GetGroupReference(2), 0);
    EXPECT_EQ(bank->GetGroupData(2), nullptr);
    bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0); // more unloads than loads
    EXPECT_EQ(bank->GetGroupReference(2), 0);
    // A music row keeps its reference after its unload.
    EXPECT_EQ(bank->GetGroupReference(0), 1);
    bank->LoadSwapGroupData(int(Crc32("tunes").Value()), 0, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(bank->GetGroupReference(0), 1);
    EXPECT_EQ(bank->LoadSwapGroupData(int(Crc32("nowhere").Value()), 1, nullptr, nullptr, nullptr, nullptr, 0), 0);
    // loaded twice, unloaded once: still loaded
    bank->Load();
    bank->Unload();
    EXPECT_EQ(bank->GetLoadState(), SoundBank::LOADED);
    EXPECT_NE(bank->GetProject(), nullptr);
}

// A requester that goes is forgotten: waiting in the queue or loading in its bank, its group loads and
// counts all the same, and only the others are told.
TEST_F(SoundMgrTest, AForgottenRequesterIsNotToldWhileItsGroupStillLoads) {
    ReportCapture reports;
    LoadProject();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    const int late = int(Crc32("late").Value());
    Told gone, kept;
    mgr->HandleEventGroup(late, 0, 1, nullptr, Told::CB, &gone);
    ASSERT_TRUE(RunUntil([&] { return mgr->GetPendingRequestCount() == 0; }));
    ASSERT_TRUE(bank->IsLoadingSwapGroup()) << "the bank reads the group";
    mgr->HandleEventGroup(late, 0, 1, nullptr, Told::CB, &kept);
    mgr->ForgetCallbackUser(&gone);
    ASSERT_TRUE(RunUntil([&] { return kept.n == 1; }));
    EXPECT_EQ(gone.n, 0);
    EXPECT_EQ(bank->GetGroupReference(2), 2);

    mgr->HandleEventGroup(int(Crc32("nowhere").Value()), 0, 1, nullptr, Told::CB, &gone);
    mgr->HandleEventGroup(int(Crc32("nowhere").Value()), 0, 1, nullptr, Told::CB, &kept);
    mgr->ForgetCallbackUser(&gone);
    ASSERT_TRUE(RunUntil([&] { return mgr->GetPendingRequestCount() == 0; }));
    EXPECT_EQ(gone.n, 0);
    EXPECT_EQ(kept.n, 2);
}

TEST_F(SoundMgrTest, EveryStaticGroupLoadsWithTheProjectOneAfterTheOther) {
    WriteProject();
    disc.Mount();
    AddXml(std::string(kSoundSettingsXml) + R"(
<sfxbanks name="sfxbanks"><sfxbank file="proj" folder_wii="snd"/></sfxbanks>
<sfxeventgroups name="proj">
  <sfxeventgroup name="tunes" fsb="tunes" index="0" music="1"/>
  <sfxeventgroup name="fx" fsb="fx" index="1" static="1"/>
  <sfxeventgroup name="late" fsb="late" index="2" static="1"/>
</sfxeventgroups>)");
    mgr->Init();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    ASSERT_TRUE(RunUntil([&] { return bank->GetGroupReference(1) == 1 && bank->GetGroupReference(2) == 1; }));
    EXPECT_EQ(mgr->IsAllSwapGroupLoaded(), 1);
}

TEST_F(SoundMgrTest, AGroupThatCannotBeReadIsReportedAndItsRequesterToldAllTheSame) {
    ReportCapture reports;
    WriteProject();
    unlink((disc.Root() + "/snd/late.fsb").c_str());
    disc.Mount();
    AddProjectDescriptors();
    mgr->Init();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_TRUE(RunUntil([&] { return bank->GetGroupReference(1) == 1; }));
    Told told;
    mgr->HandleEventGroup(int(Crc32("late").Value()), 0, 1, nullptr, Told::CB, &told);
    ASSERT_TRUE(RunUntil([&] { return told.n == 1; }));
    EXPECT_EQ(bank->GetGroupReference(2), 0);
    EXPECT_EQ(mgr->GetSoundInfo(Crc32("late"))->MakeReady(), 0);
    EXPECT_EQ(mgr->IsAllSwapGroupLoaded(), 1);
    EXPECT_NE(gReports.find("snd/late.fsb is not on the disc"), std::string::npos) << gReports;
}

TEST_F(SoundMgrTest, ASampleBankHandedInIsNeverFreedByTheBank) {
    LoadProject();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    std::vector<u8> bytes = Bank({{"late", Tone(0.2f, 440, 0.8f)}});
    const std::vector<u8> copy = bytes;
    Told told;
    EXPECT_EQ(bank->LoadSwapGroupData(int(Crc32("late").Value()), 1, nullptr, Told::CB, &told, bytes.data(),
                                      unsigned(bytes.size())),
              1);
    EXPECT_EQ(told.n, 1) << "set up at once";
    EXPECT_EQ(bank->GetGroupReference(2), 1);
    EXPECT_EQ(bank->GetGroupData(2), nullptr);
    bank->LoadSwapGroupData(int(Crc32("late").Value()), 0, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(bytes, copy);
}

// A sample bank a data set hands in while another group of the bank is being read is set up at once;
// the group being read gives way and is read after it: a static group by the bank, a requested one
// through the queue, its requester told once it is loaded.
TEST_F(SoundMgrTest, AGroupWhoseReadGaveWayToADataSetsGroupLoadsAfterIt) {
    WriteProject();
    disc.Mount();
    AddProjectDescriptors();
    mgr->Init();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    const int fx = int(Crc32("fx").Value()), late = int(Crc32("late").Value());
    std::vector<u8> lateBytes = Bank({{"late", Tone(0.2f, 440, 0.8f)}});
    std::vector<u8> fxBytes = Bank({{"blip", Tone(0.2f, 660, 0.8f)}});
    {
        SCOPED_TRACE("the static group fx gives way to late");
        ASSERT_TRUE(RunUntil([&] { return bank->GetLoadingRow() == 1 && bank->IsLoadingSwapGroup(); }));
        ASSERT_EQ(bank->LoadSwapGroupData(late, 1, nullptr, nullptr, nullptr, lateBytes.data(),
                                          unsigned(lateBytes.size())),
                  1);
        EXPECT_EQ(bank->GetGroupReference(2), 1) << "set up at once";
        EXPECT_TRUE(RunUntil([&] { return bank->GetGroupReference(1) == 1; }));
        EXPECT_NE(bank->GetGroupData(1), nullptr);
    }
    {
        SCOPED_TRACE("the requested group late gives way to fx");
        for (int group : {late, fx})
            bank->LoadSwapGroupData(group, 0, nullptr, nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(bank->GetGroupReference(1) + bank->GetGroupReference(2), 0);
        Told told;
        mgr->HandleEventGroup(late, 0, 1, nullptr, Told::CB, &told);
        ASSERT_TRUE(RunUntil([&] { return bank->GetLoadingRow() == 2 && bank->IsLoadingSwapGroup(); }));
        ASSERT_EQ(bank->LoadSwapGroupData(fx, 1, nullptr, nullptr, nullptr, fxBytes.data(),
                                          unsigned(fxBytes.size())),
                  1);
        EXPECT_EQ(bank->GetGroupReference(1), 1) << "set up at once";
        EXPECT_EQ(told.n, 0) << "late is not loaded yet";
        ASSERT_TRUE(RunUntil([&] { return told.n == 1; }));
        EXPECT_EQ(bank->GetGroupReference(2), 1);
        EXPECT_NE(bank->GetGroupData(2), nullptr);
        bank->LoadSwapGroupData(fx, 0, nullptr, nullptr, nullptr, nullptr, 0);
    }
    {
        SCOPED_TRACE("late goes back ahead of its requester's unload waiting behind it");
        bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(bank->GetGroupReference(1) + bank->GetGroupReference(2), 0);
        Told told;
        mgr->HandleEventGroup(late, 0, 1, nullptr, Told::CB, &told);
        ASSERT_TRUE(RunUntil([&] { return bank->GetLoadingRow() == 2 && bank->IsLoadingSwapGroup(); }));
        mgr->HandleEventGroup(late, 0, 0, nullptr, nullptr, nullptr); // waits for the bank
        ASSERT_EQ(mgr->GetPendingRequestCount(), 1);
        ASSERT_EQ(bank->LoadSwapGroupData(fx, 1, nullptr, nullptr, nullptr, fxBytes.data(),
                                          unsigned(fxBytes.size())),
                  1);
        ASSERT_TRUE(RunUntil([&] { return told.n == 1 && mgr->IsAllSwapGroupLoaded() == 1; }));
        EXPECT_EQ(bank->GetGroupReference(2), 0) << "loaded, then unloaded";
        EXPECT_EQ(bank->GetGroupData(2), nullptr);
        bank->LoadSwapGroupData(fx, 0, nullptr, nullptr, nullptr, nullptr, 0);
    }
}

// A data set hands a bank its project for the length of the call only: one the kit refuses is not
// held on to, and the next data set's copy loads.
TEST_F(SoundMgrTest, AProjectFromMemoryTheKitRefusesIsNotKeptToBeTriedAgain) {
    WriteProject();
    disc.Mount();
    AddProjectDescriptors();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    ASSERT_NE(bank, nullptr);
    std::vector<u8> given = mProject;
    mgr->LoadBank(Crc32("proj"), given.data(), 0); // no bytes: the kit cannot take it
    EXPECT_EQ(bank->GetLoadState(), SoundBank::NOT_LOADED);
    given.assign(given.size(), 0xEE); // back with its owner, and used for something else
    Frame();
    EXPECT_EQ(bank->GetLoadState(), SoundBank::NOT_LOADED);
    std::vector<u8> next = mProject;
    mgr->LoadBank(Crc32("proj"), next.data(), unsigned(next.size()));
    EXPECT_EQ(bank->GetLoadState(), SoundBank::LOADED);
}

// Whatever the last project of a bank came from, one it reads from the disc itself goes back to the
// sample-bank heap when the bank is unloaded.
TEST_F(SoundMgrTest, EveryLoadOfABankGivesItsMemoryBackWhenUnloaded) {
    u32 available = 0;
    SoundBank* bank = LoadedOnceAndUnloaded(&available);
    ASSERT_NE(bank, nullptr);
    Heap* heap = mgr->GetSampleBankHeap();
    auto loaded = [&] { return Loaded(bank); };
    for (bool fromMemory : {true, false, true, false}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from the disc");
        if (fromMemory)
            mgr->LoadBank(Crc32("proj"), mProject.data(), unsigned(mProject.size()));
        else
            mgr->LoadBank(Crc32("proj"));
        ASSERT_TRUE(RunUntil(loaded));
        mgr->UnloadBank(Crc32("proj"));
        EXPECT_EQ(bank->GetLoadState(), SoundBank::NOT_LOADED);
        EXPECT_EQ(Heap_Avail(heap, 0), available);
    }
}

// A group asked for twice is still counted when its bank is unloaded for the last time: its sample
// bank goes with the project, and the next load reads it afresh.
TEST_F(SoundMgrTest, ABanksLastUnloadReleasesTheGroupsStillAskedFor) {
    u32 available = 0;
    SoundBank* bank = LoadedOnceAndUnloaded(&available);
    ASSERT_NE(bank, nullptr);
    Heap* heap = mgr->GetSampleBankHeap();
    auto loaded = [&] { return Loaded(bank); };
    const int late = int(Crc32("late").Value());
    for (int asked : {2, 1}) {
        SCOPED_TRACE(asked);
        mgr->LoadBank(Crc32("proj"));
        ASSERT_TRUE(RunUntil(loaded));
        Told told;
        for (int i = 0; i < asked; ++i) {
            ASSERT_EQ(bank->LoadSwapGroupData(late, 1, nullptr, Told::CB, &told, nullptr, 0), 1);
            ASSERT_TRUE(RunUntil([&] { return told.n == i + 1; }));
        }
        EXPECT_EQ(bank->GetGroupReference(2), asked);
        mgr->UnloadBank(Crc32("proj"));
        EXPECT_EQ(bank->GetGroupData(2), nullptr);
        EXPECT_EQ(Heap_Avail(heap, 0), available);
    }
}

// A remote-speaker bank a script asks for that is not on the disc: said in one line naming it, no bank.
TEST_F(SoundMgrTest, AMissingRemoteSpeakerBankIsNamed) {
    disc.Mount();
    AddXml(kSoundSettingsXml);
    mgr->Init();
    ReportCapture reports;
    mgr->LoadWiimoteBank("beeps", "global/remote", Crc32("wiimote"));
    EXPECT_EQ(mgr->GetBank(Crc32("wiimote")), nullptr);
    EXPECT_NE(gReports.find("'global/remote/beeps.wii' is not on the disc"), std::string::npos) << gReports;
}

TEST_F(SoundMgrTest, ARawStreamLostToTheDiscIsOpenedAgainOnceTheDiscIsBack) {
    std::vector<int> statuses;
    mgr->SetDVDErrorCB([](int status, void* user) { static_cast<std::vector<int>*>(user)->push_back(status); },
                       &statuses);
    disc.Write("global/vo/vo_eng.wii", Bank({{"line0", Tone(0.3f, 300, 0.5f)}}));
    disc.Mount();
    AddXml(kSoundSettingsXml);
    SoundKitHost_SetDiscEjected(true);
    SoundKitHost_SetDriveStatus(4);
    mgr->Init();
    SoundBank* vo = mgr->GetBank(Crc32("globaldialog"));
    ASSERT_NE(vo, nullptr);
    ASSERT_TRUE(RunUntil([&] { return mgr->IsInDVDError() == 2; }, 600));
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_NE(vo->GetLoadState(), SoundBank::LOADED);
    SoundKitHost_SetDiscEjected(false);
    SoundKitHost_SetDriveStatus(0);
    ASSERT_TRUE(RunUntil([&] { return vo->GetLoadState() == SoundBank::LOADED && !mgr->IsInDVDError(); }));
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), 4);
    EXPECT_EQ(statuses.back(), 0);
}

} // namespace
