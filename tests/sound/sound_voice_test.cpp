// The sound layer as scripts and level objects use it: the voice-over manager's speakers, lines,
// queues and callbacks (which may call back into it), the script class "soundmgr", and the sound
// component's start, retry, persistence and group-unload stop.
#include "core/endian.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "objects/sound_component.h"
#include "sound/ai_vo_manager.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/sound_mgr_scope.h"
#include "tools/lib/script_asm.h"
#include "ui/subtitle_mgr.h"

namespace {

const char* kScripts = R"(
.function vo_lookup 2
    udata r2, quiet
    eq r3, r0, r2
    jt r3, none
    retv r0
none:
    udata r4, ignored
    retv r4
.end
.function vo_cb 0
    getg r0, cbcount
    num r1, 1
    add r0, r0, r1
    setg cbcount, r0
    ret
.end
.function sm_play3 0
    getg r0, soundmgr
    getf r1, r0, play
    num r2, 77
    move r3, r0
    udata r4, tune
    num r5, 1
    num r6, 2
    call r1, 3, 4, r2
    retv r2
.end
.function sm_play 1
    getg r1, soundmgr
    getf r2, r1, play
    move r4, r1
    move r5, r0
    call r2, 4, 2, r3
    retv r3
.end
.function sm_stop 1
    getg r1, soundmgr
    getf r2, r1, stop
    move r4, r1
    move r5, r0
    call r2, 4, 2, -1
    ret
.end
.function sm_cut 1
    getg r1, soundmgr
    getf r2, r1, stop
    move r4, r1
    move r5, r0
    bool r6, true
    call r2, 4, 3, -1
    ret
.end
.function sm_isplaying 1
    getg r1, soundmgr
    getf r2, r1, isplaying
    move r4, r1
    move r5, r0
    call r2, 4, 2, r3
    retv r3
.end
.function sm_volumesfx 1
    getg r1, soundmgr
    getf r2, r1, setvolumesfx
    move r4, r1
    move r5, r0
    call r2, 4, 2, -1
    ret
.end
.function sm_loadgroup 2
    getg r2, soundmgr
    getf r3, r2, handleeventgroup
    move r5, r2
    move r6, r0
    num r7, 1
    nil r8
    move r9, r1
    call r3, 5, 5, -1
    ret
.end
.function sm_remote 1
    getg r1, soundmgr
    getf r2, r1, playonremote
    move r4, r1
    move r5, r0
    num r6, 2
    call r2, 4, 3, -1
    ret
.end
)";

u32 Key(const char* name) {
    return Crc32(name).Value();
}

class SoundScripts : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(2048, 512, 2048));
        const std::vector<uint8_t> image = ScriptAsm_Build(kScripts);
        ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), "v.ds"),
                  1);
        SetCount(0);
        mgr->InitKestrelClass();
        SubtitleMgr::Create();
        AiVoManager::Create();
    }
    void TearDown() override {
        AiVoManager::Destroy();
        SubtitleMgr::Destroy();
        SubtitleMgr::DestroyKestrelClass();
        SoundMgr::DestroyKestrelClass();
        SoundFixture::TearDown();
        DScriptMgr::Destroy();
    }
    static void SetCount(float n) {
        VM::VarType v;
        v.SetNumber(n);
        VM::SetVar(Key("cbcount"), &v);
    }
    static int Count() { return int(VM::GetVar(Key("cbcount"))->Number()); }
    static VM::VMObject* Fn(const char* name) { return VM::GetVar(Key(name))->Object(); }
    // A script function of one or two arguments; its result.
    static VM::VarType CallScript(const char* name, std::initializer_list<VM::VarType> args) {
        const int safe = VM::GetSafeStackIndex();
        int i = 0;
        for (const VM::VarType& a : args)
            *VM::GetStack(safe + i++) = a;
        VM::Call(Key(name), safe, int(args.size()), safe);
        return *VM::GetStack(safe);
    }
    static VM::VarType Udata(u32 v) {
        VM::VarType t;
        t.Set(VM::TYPE_USERDATA, v);
        return t;
    }
    static VM::VarType Number(float f) {
        VM::VarType t;
        t.SetNumber(f);
        return t;
    }
    // One game frame: the voice-over manager (with the AI), then the sound manager.
    void VoFrame(float dt = 1.0f / 60) {
        AiVoManager::Update(dt);
        Frame(dt);
    }
    // The sound whose line the speaker's channel plays or waits to start; 0 none.
    static u32 Playing(const V_t* speaker) {
        const AiVoManager::VOInfo* info = AiVoManager::GetInfo(speaker);
        if (!info) return 0;
        for (int i = 0; i < SoundEmitter::kRawSlots; ++i) {
            const SoundEmitter::RawSlot& slot = SoundEmitter::mpSoundEmitter->GetRawSlot(i);
            if (slot.record && slot.owner == &info->channel) return slot.record->mName.Value();
        }
        return 0;
    }
    V_t mSpeakers[12] = {};
};

TEST_F(SoundScripts, QueuedLinesFollowInOrderAndTheCallbackRunsOnceAfterTheLast) {
    VoiceOver(3);
    const V_t* s = &mSpeakers[0];
    EXPECT_EQ(AiVoManager::Play(s, nullptr, Fn("vo_lookup"), Crc32("line0"), Fn("vo_cb"), 0), 1);
    EXPECT_EQ(AiVoManager::QueuePlay(s, nullptr, Fn("vo_lookup"), Crc32("line1"), 0), 1);
    EXPECT_EQ(AiVoManager::QueuePlay(s, nullptr, Fn("vo_lookup"), Crc32("line2"), 0), 1);
    EXPECT_EQ(AiVoManager::GetInfo(s)->queueCount, 2u);
    std::vector<u32> heard;
    ASSERT_TRUE(RunUntil([&] {
        VoFrame();
        const u32 now = Playing(s);
        if (now && (heard.empty() || heard.back() != now)) heard.push_back(now);
        if (AiVoManager::GetInfo(s)) {
            EXPECT_EQ(AiVoManager::SubtitleSpeaker(), s) << "each line has its subtitle";
        }
        return AiVoManager::GetInfo(s) == nullptr;
    }));
    EXPECT_EQ(heard, std::vector<u32>({Key("line0"), Key("line1"), Key("line2")}));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(AiVoManager::SubtitleSpeaker(), nullptr);
    EXPECT_EQ(SubtitleMgr::CurrentLine(), -1);
}

TEST_F(SoundScripts, APlayCutsTheLineAndCallsItsCallbackFirstAndALineOfNothingChangesNothing) {
    VoiceOver(2, 1.0f);
    const V_t* s = &mSpeakers[0];
    AiVoManager::Play(s, nullptr, Fn("vo_lookup"), Crc32("line0"), Fn("vo_cb"), 0);
    VoFrame();
    FMOD::Channel* first = AiVoManager::GetInfo(s)->channel;
    ASSERT_NE(first, nullptr);
    // "quiet" maps to "ignored": the line goes on, the callback stays
    EXPECT_EQ(AiVoManager::Play(s, nullptr, Fn("vo_lookup"), Crc32("quiet"), nullptr, 0), 1);
    EXPECT_EQ(AiVoManager::GetInfo(s)->channel, first);
    EXPECT_EQ(AiVoManager::QueuePlay(s, nullptr, Fn("vo_lookup"), Crc32("quiet"), 0), 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(AiVoManager::Play(s, nullptr, Fn("vo_lookup"), Crc32("line1"), nullptr, 0), 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(SoundEmitter::IsPlaying(&first), 0);
    VoFrame();
    EXPECT_EQ(Playing(s), Key("line1"));
    EXPECT_EQ(AiVoManager::Play(s, nullptr, nullptr, Crc32("line1"), nullptr, 0), 0) << "no lookup";
}

TEST_F(SoundScripts, AStopBeforeTheLineStartsStopsItAsSoonAsItHasAChannel) {
    VoiceOver(1, 1.0f);
    const V_t* s = &mSpeakers[0];
    AiVoManager::Play(s, nullptr, Fn("vo_lookup"), Crc32("line0"), Fn("vo_cb"), 0);
    AiVoManager::Stop(s);
    EXPECT_EQ(AiVoManager::GetInfo(s)->stopRequested, 1);
    VoFrame(); // the emitter starts the line
    VoFrame(); // and the manager stops it
    EXPECT_EQ(AiVoManager::GetInfo(s)->channel, nullptr);
    EXPECT_EQ(AiVoManager::IsVoPlaying(s), 0);
    EXPECT_EQ(Count(), 0) << "a stopped speaker's callback is dropped";
}

TEST_F(SoundScripts, AFlushedQueueLetsTheLineFinishThenTheSpeakerGoes) {
    VoiceOver(2);
    const V_t* s = &mSpeakers[0];
    AiVoManager::Play(s, nullptr, Fn("vo_lookup"), Crc32("line0"), Fn("vo_cb"), 0);
    AiVoManager::QueuePlay(s, nullptr, Fn("vo_lookup"), Crc32("line1"), 0);
    VoFrame();
    AiVoManager::FlushQueue(s);
    EXPECT_EQ(AiVoManager::IsVoPlaying(s), 1);
    ASSERT_TRUE(RunUntil([&] {
        VoFrame();
        EXPECT_NE(Playing(s), Key("line1"));
        return AiVoManager::GetInfo(s) == nullptr;
    }));
    EXPECT_EQ(Count(), 1);
}

TEST_F(SoundScripts, TenSpeakersAtMostAndAnEndedTalkIsToldWhenItsSlotIsTakenOver) {
    VoiceOver(2, 2.0f);
    // speaker 0 says a short line with a callback; 1 to 9 long ones
    AiVoManager::Play(&mSpeakers[0], nullptr, Fn("vo_lookup"), Crc32("line0"), Fn("vo_cb"), 0);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(AiVoManager::Play(&mSpeakers[i], nullptr, Fn("vo_lookup"), Crc32("line1"), nullptr, 0), 1) << i;
    VoFrame();
    EXPECT_EQ(AiVoManager::Play(&mSpeakers[10], nullptr, Fn("vo_lookup"), Crc32("line1"), nullptr, 0), 0);
    // Speaker 0's line is stopped from outside; before the manager's update removes the speaker, an
    // eleventh takes its slot: speaker 0's callback runs then, not at the end of the new talk.
    SoundEmitter::Stop(&const_cast<AiVoManager::VOInfo*>(AiVoManager::GetInfo(&mSpeakers[0]))->channel);
    EXPECT_EQ(AiVoManager::Play(&mSpeakers[10], nullptr, Fn("vo_lookup"), Crc32("line0"), nullptr, 0), 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(AiVoManager::GetInfo(&mSpeakers[0]), nullptr);
    ASSERT_TRUE(RunUntil([&] {
        VoFrame();
        return AiVoManager::GetInfo(&mSpeakers[10]) == nullptr;
    }));
    EXPECT_EQ(Count(), 1);
}

// Native callbacks that reach back into the manager from its update.
AiVoManager* gDestroyed = nullptr;
V_t gOther = {};
void DestroyFromCallback(int, int result) {
    gDestroyed = AiVoManager::spInstance;
    AiVoManager::Destroy();
    VM::ReturnNil(result);
}
void RemoveOtherFromCallback(int, int result) {
    AiVoManager::Remove(&gOther);
    VM::ReturnNil(result);
}

TEST_F(SoundScripts, CallbacksMayRemoveSpeakersOrDestroyTheManagerDuringItsUpdate) {
    VoiceOver(2, 0.2f);
    VM::VMObject* destroy = VM::NewFunction(Key("destroy_cb"), 0, DestroyFromCallback, nullptr);
    VM::VMObject* remove = VM::NewFunction(Key("remove_cb"), 0, RemoveOtherFromCallback, nullptr);
    // the first speaker's end removes the next one (with its callback); the third's destroys all
    AiVoManager::Play(&mSpeakers[0], nullptr, Fn("vo_lookup"), Crc32("line0"), remove, 0);
    AiVoManager::Play(&gOther, nullptr, Fn("vo_lookup"), Crc32("line1"), Fn("vo_cb"), 0);
    AiVoManager::QueuePlay(&gOther, nullptr, Fn("vo_lookup"), Crc32("line1"), 0);
    AiVoManager::Play(&mSpeakers[2], nullptr, Fn("vo_lookup"), Crc32("line0"), destroy, 0);
    AiVoManager::QueuePlay(&mSpeakers[2], nullptr, Fn("vo_lookup"), Crc32("line1"), 0);
    ASSERT_TRUE(RunUntil([&] {
        VoFrame();
        return AiVoManager::spInstance == nullptr;
    }));
    EXPECT_NE(gDestroyed, nullptr);
    EXPECT_EQ(Count(), 1) << "the removed speaker was told";
    // nothing still waits to write into the destroyed manager's slots
    for (int i = 0; i < SoundEmitter::kRawSlots; ++i)
        EXPECT_EQ(SoundEmitter::mpSoundEmitter->GetRawSlot(i).record, nullptr) << i;
    Frame();
    AiVoManager::Create();
}

TEST_F(SoundScripts, AFlushEndsEveryTalkAndEmptiesTheQueuesWithoutCallbacks) {
    VoiceOver(2, 1.0f);
    AiVoManager::Play(&mSpeakers[0], nullptr, Fn("vo_lookup"), Crc32("line0"), Fn("vo_cb"), 0);
    AiVoManager::QueuePlay(&mSpeakers[0], nullptr, Fn("vo_lookup"), Crc32("line1"), 0);
    AiVoManager::Flush(); // the line has not started yet: the emitter forgets it
    for (int i = 0; i < AiVoManager::kSpeakers; ++i) {
        const AiVoManager::VOInfo* slot = AiVoManager::GetSlot(i);
        EXPECT_EQ(slot->free, 1);
        EXPECT_EQ(slot->queueCount, 0u) << "a free slot with queued lines would stay busy for ever";
        EXPECT_EQ(slot->callback, nullptr);
    }
    VoFrame();
    EXPECT_EQ(AiVoManager::GetSlot(0)->channel, nullptr);
    EXPECT_EQ(Count(), 0);
    // every slot can be taken again
    for (int i = 0; i < AiVoManager::kSpeakers; ++i)
        EXPECT_EQ(AiVoManager::Play(&mSpeakers[i], nullptr, Fn("vo_lookup"), Crc32("line0"), nullptr, 0), 1) << i;
}

// ---- soundmgr --------------------------------------------------------------------------------------

TEST_F(SoundScripts, PlayStopAndIsPlayingThroughTheScriptClass) {
    LoadProject();
    const unsigned errors = VM::ErrorCount();
    const VM::VarType none = CallScript("sm_play3", {});
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_NE(std::string(VM::LastError()).find("no overloaded function takes 3 parameters"), std::string::npos);
    EXPECT_EQ(none.type, VM::TYPE_NUMBER) << "nothing is returned";
    // stop(event) lets the event fade out; stop(event, true) cuts it
    const VM::VarType a = CallScript("sm_play", {Udata(Key("tune"))});
    const VM::VarType b = CallScript("sm_play", {Udata(Key("tune"))});
    ASSERT_EQ(a.type, VM::TYPE_USERDATA);
    ASSERT_NE(a.value, b.value);
    Frame();
    CallScript("sm_stop", {a});
    CallScript("sm_cut", {b});
    Frame();
    auto playing = [&](const VM::VarType& e) {
        const VM::VarType r = CallScript("sm_isplaying", {e});
        return VM::GetAsBool(&r);
    };
    EXPECT_TRUE(playing(a)) << "fading out";
    EXPECT_FALSE(playing(b));
    ASSERT_TRUE(RunUntil([&] { return !playing(a); }));
    VM::VarType nil = {};
    nil.SetNil();
    EXPECT_FALSE(playing(nil));
}

TEST_F(SoundScripts, VolumesGroupsAndRemotesThroughTheScriptClass) {
    LoadProject();
    CallScript("sm_volumesfx", {Number(1.5f)});
    for (u32 bit : {2u, 4u, 64u})
        EXPECT_FLOAT_EQ(mgr->GetVolume(SoundMgr::SoundGroups(bit)), 1.0f) << bit;
    CallScript("sm_volumesfx", {Number(-2.0f)});
    EXPECT_FLOAT_EQ(mgr->GetVolume(SoundMgr::GROUP_SFX), 0.0f);
    EXPECT_FLOAT_EQ(mgr->GetVolume(SoundMgr::GROUP_MUSIC), 1.0f);
    // handleeventgroup(group, 1, nil, bank) queues a load without a function
    CallScript("sm_loadgroup", {Udata(Key("late")), Udata(Key("proj"))});
    EXPECT_EQ(mgr->GetPendingRequestCount(), 1);
    ASSERT_TRUE(RunUntil([&] { return mgr->GetSoundInfo(Crc32("late"))->MakeReady() == 1; }));
}

// A script that asks for a group again and again (each time a menu opens, say) never counts its requests
// round to "not loaded": past what the count holds the group stays loaded for good.
TEST_F(SoundScripts, AGroupRequestedMoreOftenThanItsCountHoldsStaysLoaded) {
    LoadProject();
    SoundBank* bank = mgr->GetBank(Crc32("proj"));
    const int late = int(Key("late"));
    for (int i = 0; i < 200; ++i)
        CallScript("sm_loadgroup", {Udata(Key("late")), Udata(Key("proj"))});
    ASSERT_TRUE(RunUntil([&] { return mgr->GetPendingRequestCount() == 0; }));
    EXPECT_TRUE(bank->IsSwapGroupLoaded(late));
    bank->LoadSwapGroupData(late, 0, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(bank->IsSwapGroupLoaded(late));
    EXPECT_NE(bank->GetGroupData(2), nullptr);
}

// The manager may go while the script machine stays (the program's end, a test): the class it gave
// the scripts lies in the machine's memory, not in the manager's heaps, and answers for the next one.
TEST_F(SoundScripts, TheScriptClassOutlivesTheManagerThatMadeIt) {
    SoundMgr::DestroyKestrelClass();
    SoundMgr_Drop();
    Cinder::Sound::SoundMgr_Get(); // made while the machine runs: it makes the class
    SoundMgr_Drop();
    mgr = Cinder::Sound::SoundMgr_Get();
    for (int i = 0; i < 8; ++i) // the new manager's heaps over the old one's memory, busy
        mgr->AddSoundInfo(Crc32(("filler" + std::to_string(i)).c_str()), i, -1, Crc32("sfx"), Crc32(), Crc32());
    LoadProject();
    CallScript("sm_volumesfx", {Number(0.25f)});
    EXPECT_FLOAT_EQ(mgr->GetVolume(SoundMgr::GROUP_SFX), 0.25f);
    const VM::VarType tune = CallScript("sm_play", {Udata(Key("tune"))});
    ASSERT_EQ(tune.type, VM::TYPE_USERDATA);
    Frame();
    const VM::VarType playing = CallScript("sm_isplaying", {tune});
    EXPECT_TRUE(VM::GetAsBool(&playing));
}

TEST_F(SoundScripts, ARemoteSoundKeepsAChannelVariableThatOutlivesTheCall) {
    VoiceOver(1, 1.0f);
    CallScript("sm_remote", {Udata(Key("line0"))});
    // the emitter starts it at its update and writes the channel into the class's variable
    Frame();
    const SoundEmitter::RawSlot* started = nullptr;
    for (int i = 0; i < SoundEmitter::kRawSlots; ++i)
        if (SoundEmitter::mpSoundEmitter->GetRawSlot(i).started) started = &SoundEmitter::mpSoundEmitter->GetRawSlot(i);
    ASSERT_NE(started, nullptr);
    ASSERT_NE(started->owner, nullptr);
    EXPECT_EQ(*started->owner, started->channel);
    EXPECT_EQ(SoundEmitter::IsPlaying(started->owner), 1);
    // a second sound for the remote replaces the first
    CallScript("sm_remote", {Udata(Key("line0"))});
    Frame();
    int playing = 0;
    for (int i = 0; i < SoundEmitter::kRawSlots; ++i)
        playing += SoundEmitter::mpSoundEmitter->GetRawSlot(i).started;
    EXPECT_EQ(playing, 1);
}

// ---- the sound component ---------------------------------------------------------------------------

SoundComponentParams Params(const char* sound) {
    SoundComponentParams p = {};
    p.turnOnMessage = Key("on");
    p.turnOffMessage = Key("off");
    p.name = Key(sound);
    return p;
}

TEST_F(SoundScripts, ALoopWhoseGroupIsNotLoadedRetriesEverySecondAndPlaysOnceItIs) {
    LoadProject();
    SoundComponentParams p = Params("late");
    SoundComponent c(0, nullptr, &p);
    c.Init();
    c.Message(int(Key("on")));
    c.Update(0.1f);
    EXPECT_EQ(c.GetState(), SoundComponent::RETRY);
    EXPECT_FLOAT_EQ(c.RetryTimer(), 1.0f);
    c.Update(0.5f);
    EXPECT_EQ(c.GetState(), SoundComponent::RETRY);
    c.Update(0.6f);
    EXPECT_EQ(c.GetState(), SoundComponent::START);
    mgr->HandleEventGroup(int(Key("late")), 0, 1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] {
        c.Update(1.0f / 60);
        return c.GetState() == SoundComponent::PLAYING;
    }));
    // A playing loop is saved as on (the big-endian word 1), and a load starts it again.
    u8 saved[4] = {9, 9, 9, 9};
    c.PersistenceSave(saved);
    EXPECT_EQ(ReadBE32(saved), 1u);
    // Unloading its group stops it, and it stays idle.
    mgr->HandleEventGroup(int(Key("late")), 0, 0, nullptr, nullptr, nullptr);
    Frame();
    c.Update(1.0f / 60);
    EXPECT_EQ(c.GetState(), SoundComponent::IDLE);
    EXPECT_EQ(c.GetEvent(), nullptr);
    for (int i = 0; i < 120; ++i)
        c.Update(1.0f / 60);
    EXPECT_EQ(c.GetState(), SoundComponent::IDLE);
    c.PersistenceLoad(saved);
    EXPECT_EQ(c.GetState(), SoundComponent::START);
}

TEST_F(SoundScripts, AOneShotPlaysOncePerStartAndIsNotResumedAfterALoad) {
    LoadProject();
    SoundComponentParams p = Params("blip");
    SoundComponent c(0, nullptr, &p);
    c.Init();
    c.Message(int(Key("on")));
    c.Update(0.0f);
    ASSERT_EQ(c.GetState(), SoundComponent::PLAYING);
    FMOD::Event* first = c.GetEvent();
    c.Message(int(Key("on"))); // ignored while it plays
    c.Update(0.0f);
    EXPECT_EQ(c.GetEvent(), first);
    u8 saved[4] = {9, 9, 9, 9};
    c.PersistenceSave(saved);
    EXPECT_EQ(ReadBE32(saved), 0u) << "one-shots are not resumed";
    ASSERT_TRUE(RunUntil([&] {
        c.Update(1.0f / 60);
        return c.GetState() == SoundComponent::IDLE;
    }));
    EXPECT_EQ(c.GetEvent(), nullptr);
    // a one-shot that cannot start gives up at once
    SoundComponentParams q = Params("late");
    q.name = Key("nosuchsound");
    SoundComponent d(0, nullptr, &q);
    d.Init();
    d.PersistenceReset(); // startOn 0: idle
    EXPECT_EQ(d.GetState(), SoundComponent::IDLE);
    d.Start();
    d.Update(0.0f);
    EXPECT_EQ(d.GetState(), SoundComponent::IDLE);
}

} // namespace
