// The mission descriptor, the "mission" script class's NPC tables and end-of-run walk, and the
// sample disc's missions: the first one placing the player and ending at its goal, the climb against its clock.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/endian.h"
#include "tests/game/mission_fixture.h"
#include "tools/lib/sample_disc.h"

namespace {

// Checks missions from two sides: descriptors are loaded through DescMgr and read back as records,
// and a running mission is driven through its script table and MissionMgr. The NPC and end-of-run
// tests fill the mission's "ai" and "components" tables, by script call or by hand, then finish
// the run and look at what is left. The last tests start the sample disc's missions against a stub
// player whose position the test writes, stepping the manager by hand. The stubs keep their state
// in statics, so the counters are reset before they are used again.
class MissionScript : public MissionTest {
  protected:
    static VM::VMObject* MissionTable() { return Current()->GetKestrelTable(); }
};

TEST_F(MissionScript, ADescriptorWithoutFieldsTakesItsDefaults) {
    Describe({MissionSpec{}});
    auto* d = static_cast<const MissionDesc*>(DescMgr::FindName("m1", int(Mission::kTypeId)));
    ASSERT_NE(d, nullptr);
    // Colour defaults come out divided by 255, so 95 reads as about 0.373, while the fourth shadow
    // value further down stays a plain 128.
    EXPECT_FLOAT_EQ(d->ambient[0], 95.0f / 255);
    EXPECT_FLOAT_EQ(d->ambient[1], 100.0f / 255);
    EXPECT_FLOAT_EQ(d->ambient[2], 110.0f / 255);
    EXPECT_FLOAT_EQ(d->shadow[3], 128.0f);
    EXPECT_EQ(d->xboxRichPresence, -1);
    EXPECT_EQ(d->playerDesc, Cinder::Crc32("player").Value());
    EXPECT_EQ(d->player2Desc, Cinder::Crc32("player").Value());
    EXPECT_EQ(d->fileCount, 0);
    EXPECT_EQ(d->isHub, 0u);

    // Without a gamma ramp of its own the mission takes the default one.
    const DescMgr::DescType* type = DescMgr::FindType(int(Cinder::Crc32("gammaramp").Value()));
    ASSERT_NE(type, nullptr);
    GammaRampDesc ramp{0, 0, 1.25f, 0, 0, 0};
    DescBinaryWriter w;
    w.AddRecord(Mission::kDefaultGammaRamp, type->typeId, &ramp, sizeof ramp, type->entries,
                type->entryCount);
    std::vector<uint8_t> file = w.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()), 2), 1);
    MissionMgr::Create();
    // The ramp record has to be loaded by now, because the new mission's mpGammaRamp is checked
    // straight after this call. 1.25 is the value written above, which ties the pointer to that
    // very record.
    Mission* m = Mgr()->CreateMission(int(Cinder::Crc32("m1").Value()));
    ASSERT_NE(m->mpGammaRamp, nullptr);
    EXPECT_FLOAT_EQ(m->mpGammaRamp->gamma, 1.25f);
}

// A binary descriptor file holds the record in the console's byte order: every word is turned.
TEST_F(MissionScript, ABinaryDescriptorRecordIsTurnedToHostOrder) {
    // Zeroed first, so that unset fields are 0 and the strings are terminated. Several values go
    // into second or third elements (preMovie[1], files[1], checkpoints[2]), where a wrong offset
    // or stride would show as well as a wrong byte order.
    MissionDesc in{};
    std::strcpy(in.cityPath, "worlds/city");
    std::strcpy(in.preMovie[1], "fmv/intro_b");
    in.update = Cinder::Crc32("upd").Value();
    // Four different bytes: a word turned once too often or too seldom would read back as
    // 0x04030201.
    in.preMovieSubtitle[1][0] = 0x01020304;
    in.fileCount = 2;
    std::strcpy(in.files[1].name, "scripts/b.ds");
    in.lockObjectCount = 1;
    in.lockObjects[0] = 0xA0B0C0D0;
    in.checkpointCount = 3;
    in.checkpoints[2] = {1, 2, 3, 4};
    in.ambient[2] = 255;
    in.isHub = 1;
    in.xboxRichPresence = 7;
    const DescMgr::DescType* type = DescMgr::FindType(int(Mission::kTypeId));
    ASSERT_NE(type, nullptr);
    DescBinaryWriter w;
    w.AddRecord(Cinder::Crc32("bin").Value(), Mission::kTypeId, &in, sizeof in, type->entries,
                type->entryCount);
    std::vector<uint8_t> file = w.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()), 1), 1);
    auto* d = static_cast<const MissionDesc*>(DescMgr::FindName("bin", int(Mission::kTypeId)));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->cityPath, "worlds/city");
    EXPECT_STREQ(d->preMovie[1], "fmv/intro_b");
    EXPECT_EQ(d->update, Cinder::Crc32("upd").Value());
    EXPECT_EQ(d->preMovieSubtitle[1][0], 0x01020304u);
    EXPECT_EQ(d->fileCount, 2);
    EXPECT_STREQ(d->files[1].name, "scripts/b.ds");
    EXPECT_EQ(d->lockObjects[0], 0xA0B0C0D0u);
    EXPECT_EQ(d->checkpointCount, 3);
    // saveName is the fourth member of the {1, 2, 3, 4} written above, so the whole checkpoint has
    // to be turned for this to be 4.
    EXPECT_EQ(d->checkpoints[2].saveName, 4u);
    // A binary record is only turned, not scaled: 255 comes back as 255, unlike the defaults of an
    // XML record, which were divided by 255.
    EXPECT_FLOAT_EQ(d->ambient[2], 255.0f);
    EXPECT_EQ(d->isHub, 1u);
    EXPECT_EQ(d->xboxRichPresence, 7);

    // counts past their arrays are cut to them: the word after the lock objects is no key
    in.lockObjectCount = MissionDesc::kMaxLockObjects + 1;
    // About a million files, far past the array. The checkpoint count of 3 stays as it was and has
    // to come through unchanged, which shows that each count is held against its own array.
    in.fileCount = 1 << 20;
    DescBinaryWriter over;
    over.AddRecord(Cinder::Crc32("over").Value(), Mission::kTypeId, &in, sizeof in, type->entries,
                   type->entryCount);
    file = over.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()), 1), 1);
    d = static_cast<const MissionDesc*>(DescMgr::FindName("over", int(Mission::kTypeId)));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lockObjectCount, MissionDesc::kMaxLockObjects);
    EXPECT_EQ(d->fileCount, MissionDesc::kMaxFiles);
    EXPECT_EQ(d->checkpointCount, 3);
}

// --- NPC tables -----------------------------------------------------------------------------------

struct Field {
    u32 key;
    VM::VarType value;
};
// Wraps a hash as userdata, the form in which the tables below carry names and modes. Plain
// quantities go through N as numbers instead, so the two kinds can't be mixed up in a field.
VM::VarType K(u32 key) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, key);
    return v;
}
VM::VarType N(float f) {
    VM::VarType v{};
    v.SetNumber(f);
    return v;
}
u32 C(const char* s) {
    return Cinder::Crc32(s).Value();
}

TEST_F(MissionScript, AnNpcTableQueuesOneCreationRequest) {
    Describe({MissionSpec{}});
    Start();
    // The store's list of NPCs gone for good claims more names than its record holds.
    u8* gone = static_cast<u8*>(GameState::GetMissionPersistence()->Save(0x9E9C46B7, 8));
    ASSERT_NE(gone, nullptr);
    // The record's eight bytes hold a big-endian count and room for one name. Reading as many
    // names as the count claims would run 999 words past the end, yet the one name that is there
    // must still be found.
    WriteBE32(gone, 1000);
    WriteBE32(gone + 4, C("deadguy"));
    // What one table should lead to. With created false there is no request, and the values from
    // name to vision are not looked at; error is checked in either case.
    struct Case {
        const char* what;
        std::vector<Field> fields;
        bool created;
        u32 name, animTable, spawnFlags;
        int priority, value2, vision;
        bool error;
    };
    // The first case gives the defaults: priority 2, value2 -1, vision 0, flags 128, and the
    // marker's key as name. Setting every field replaces the 128 by 512 + 2 + 1024 = 1538 and cuts
    // 7.9 down to 7. The second physical kind adds 4 and leaves the 128 in place. An unknown
    // vision mode raises an error but still queues the NPC with vision 0, whereas a name on the
    // gone-for-good list queues nothing and raises no error.
    const Case cases[] = {
        {"defaults, named by the marker",
         {{C("marker"), K(C("m_a"))}},
         true,
         C("m_a"),
         0x75EB13FF,
         128,
         2,
         -1,
         0,
         false},
        {"every field",
         {{C("name"), K(C("n"))},
          {C("marker"), K(C("m"))},
          {C("animtable"), K(C("at"))},
          {0x99147160, N(1)},
          {C("physical"), K(0xA6A43C1B)},
          {0xCE7947A0, N(1)},
          {C("visionmode"), K(0x8C65590E)},
          {C("priority"), N(5)},
          {0x35963CF1, N(7.9f)}},
         true,
         C("n"),
         C("at"),
         512 + 2 + 1024,
         5,
         7,
         1,
         false},
        {"the other physical kind and vision",
         {{C("name"), K(C("p"))}, {C("physical"), K(0x1A25A210)}, {C("visionmode"), K(0x78091523)}},
         true,
         C("p"),
         0x75EB13FF,
         128 + 4,
         2,
         -1,
         2,
         false},
        {"an unknown vision mode",
         {{C("name"), K(C("v"))}, {C("visionmode"), K(C("x-ray"))}},
         true,
         C("v"),
         0x75EB13FF,
         128,
         2,
         -1,
         0,
         true},
        {"gone for good", {{C("name"), K(C("deadguy"))}}, false, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the queue left by the case before, so that request 0 below belongs to this case.
        AiSpatialMgr::AiRemoveAllCreateRequests();
        VM::VMObject* t = VM::NewTable(nullptr);
        for (const Field& f : c.fields)
            VM::SetTableVar(t, f.key, &f.value);
        // The VM's error count runs on across cases, so only the difference over this one call
        // tells whether it reported anything.
        const unsigned errors = VM::ErrorCount();
        CallOn(MissionTable(), "aicreatetable", {Table(t)});
        EXPECT_EQ(VM::ErrorCount() - errors, c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_STREQ(VM::LastError(),
                         "Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!");
        }
        AiSpatialMgr* m = AiSpatialMgr::GetInstance();
        // The manager may not exist while nothing has been queued; that counts as no requests.
        ASSERT_EQ(m ? m->NumRequests() : 0, c.created ? 1 : 0);
        // Has to come before GetRequest: a refused NPC leaves no request 0, and m may be null.
        if (!c.created) continue;
        const AiCreateRequest* r = m->GetRequest(0);
        EXPECT_EQ(r->mpNpc->GetName(), c.name);
        EXPECT_EQ(u32(r->mAnimTable), c.animTable);
        EXPECT_EQ(u32(r->mFlags), c.spawnFlags);
        EXPECT_EQ(r->mPriority, c.priority);
        EXPECT_EQ(r->mPersonArg, c.value2);
        EXPECT_EQ(r->mVisionMode, c.vision);
        EXPECT_EQ(r->mKind, 4);
        EXPECT_EQ(r->mType, 1) << "at its marker";
        // Bound to the mission, shown as not created until it spawns.
        const VM::VarType* entry = VM::GetTableVar(TableField(MissionTable(), "ai"), c.name);
        ASSERT_NE(entry, nullptr);
        // The entry is the NPC's own script table and not a copy of the table passed in, so
        // scripts that find it under "ai" reach the NPC itself.
        EXPECT_EQ(entry->Object(), r->mpNpc->PeekKestrelTable());
        EXPECT_FALSE(KestrelObject::IsCreated(entry));
    }
    // A class named by a record of another type (a gamma ramp) is none: the request takes no class, never
    // the other record's bytes.
    {
        DescXmlWriter w;
        w.Begin("gammaramp", "notaclass");
        w.Row("params", {{"gamma", "1.5"}});
        w.End();
        const std::string text = w.Finish();
        ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), 3), 1);
        AiSpatialMgr::AiRemoveAllCreateRequests();
        VM::VMObject* t = VM::NewTable(nullptr);
        const Field fields[] = {{C("name"), K(C("c"))}, {C("aiclass"), K(C("notaclass"))}};
        for (const Field& f : fields)
            VM::SetTableVar(t, f.key, &f.value);
        CallOn(MissionTable(), "aicreatetable", {Table(t)});
        AiSpatialMgr* m = AiSpatialMgr::GetInstance();
        // A bad class does not stop the NPC: the request is queued all the same, just without
        // class data.
        ASSERT_EQ(m ? m->NumRequests() : 0, 1);
        EXPECT_FALSE(m->GetRequest(0)->mbClass);
        AiSpatialMgr::AiRemoveAllCreateRequests();
    }
    // No NPC free: nothing is queued. The pool's 30 NPCs are taken by priority-4 requests (never
    // reclaimed).
    AiSpatialMgr::AiRemoveAllCreateRequests();
    const V_t far{{1000, 0, 1000}};
    // Names run from 1 to kMaxNpcs, so each allocation is an NPC of its own, and each gets a
    // request that keeps it taken.
    for (int i = 0; i < AiSpatialMgr::kMaxNpcs; ++i)
        AiSpatialMgr::AiCreateRequestNormal(AiSpatialMgr::AiAlloc(i + 1, 4), nullptr, 0, 0, 0, 0, -1, nullptr, nullptr,
                                            nullptr, nullptr, 4, 4, 0, 0, &far, 0, 0, nullptr, nullptr, nullptr,
                                            nullptr, 0);
    AiSpatialMgr* m = AiSpatialMgr::GetInstance();
    ASSERT_EQ(m->NumFree(), 0);
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType marker = K(C("m_b"));
    VM::SetTableVar(t, C("marker"), &marker);
    // The table gives no priority, so it asks with the default of 2 against a pool held at
    // priority 4. The count below must stay at kMaxNpcs.
    CallOn(MissionTable(), "aicreatetable", {Table(t)});
    EXPECT_EQ(m->NumRequests(), AiSpatialMgr::kMaxNpcs);
    AiSpatialMgr::AiRemoveAllCreateRequests();
    // The end of the run keeps the mission's requests but takes their NPCs out of the mission.
    CallOn(MissionTable(), "aicreatetable", {Table(t)});
    // This is the same table that was refused a moment ago. With the pool empty it goes through,
    // so the refusal came from the full pool and not from the table.
    ASSERT_EQ(m->NumRequests(), 1);
    // Kept across FinishMission. The pointer is read again afterwards, which relies on the
    // request, and with it the NPC, outliving the run.
    AiNpc* npc = m->GetRequest(0)->mpNpc;
    EXPECT_EQ(npc->mpMission, Current());
    Mgr()->FinishMission();
    EXPECT_EQ(m->NumRequests(), 1);
    EXPECT_EQ(npc->mpMission, nullptr);
    // An entry that is gone and one set to nil both count as removed, so either way of clearing
    // the table passes.
    const VM::VarType* left = VM::GetTableVar(TableField(MissionTable(), "ai"), C("m_b"));
    EXPECT_TRUE(!left || left->type == VM::TYPE_NIL);
    AiSpatialMgr::AiRemoveAllCreateRequests();
}

// --- The end of a run -------------------------------------------------------------------------------

// Objects whose "destroy" also ends their neighbour; "release" for the components table.
class Doomed : public KestrelObject {
  public:
    Doomed() { sLive.push_back(this); }
    // Takes itself off the list first, then clears the pointers of those still living that lead
    // here. Without that, a neighbour destroyed later would delete this object a second time.
    ~Doomed() override {
        sLive.erase(std::find(sLive.begin(), sLive.end(), this));
        for (Doomed* d : sLive)
            if (d->neighbour == this) d->neighbour = nullptr;
    }
    VM::VMObject* GetKestrelClass() override { return sClass; }

    // Deletes the neighbour before itself. GetThis gives null when the table's object is already
    // gone; such a call returns before the counter, so sDestroyCalls counts just the calls that
    // met a living object.
    static void DDestroy(int, int result) {
        VM::ReturnNil(result);
        auto* self = static_cast<Doomed*>(KestrelObject::GetThis(0));
        if (!self) return;
        ++sDestroyCalls;
        delete self->neighbour;
        delete self;
    }
    // Counts before looking at the object, so unlike DDestroy it would also count a call on a dead
    // one; deleting null does nothing.
    static void DRelease(int, int result) {
        VM::ReturnNil(result);
        ++sReleaseCalls;
        delete static_cast<Doomed*>(KestrelObject::GetThis(0));
    }

    Doomed* neighbour = nullptr;
    static inline std::vector<Doomed*> sLive;
    // Handed out by GetKestrelClass, so it has to be set and filled before an object's script
    // table is asked for, and kept locked for as long as the objects use it.
    static inline VM::VMObject* sClass = nullptr;
    static inline int sDestroyCalls = 0, sReleaseCalls = 0;
};

// The walk over "ai" calls "destroy" on entries while that very call kills other entries. It has
// to get through without touching a dead object and leave nobody alive.
TEST_F(MissionScript, TheEndOfARunDestroysTheMissionsObjectsWhenOneEndsItsNeighbour) {
    Describe({MissionSpec{}});
    Start();
    Doomed::sDestroyCalls = Doomed::sReleaseCalls = 0;
    Doomed::sClass = VM::NewTable(nullptr);
    VM::LockObject(Doomed::sClass);
    DScriptMgr::AddClassFunction(Doomed::sClass, "destroy", "doomed_destroy", 1, Doomed::DDestroy, nullptr);
    DScriptMgr::AddClassFunction(Doomed::sClass, "release", "doomed_release", 1, Doomed::DRelease, nullptr);
    Doomed* a = new Doomed;
    Doomed* b = new Doomed;
    Doomed* c = new Doomed;
    Doomed* part = new Doomed;
    // The three form a ring, so whichever the walk reaches first takes another with it. From a: b
    // dies, which clears a's pointer, then a dies, which clears c's; c is left alone and ends in a
    // second call.
    a->neighbour = b;
    b->neighbour = c;
    c->neighbour = a;
    VM::VMObject* ai = TableField(MissionTable(), "ai");
    VM::VMObject* components = TableField(MissionTable(), "components");
    int key = 1;
    for (Doomed* d : {a, b, c}) {
        VM::VarType v = Table(d->GetKestrelTable());
        VM::SetTableVar(ai, u32(key++), &v);
    }
    // The part has no neighbour and sits in the other table, whose entries get "release" instead
    // of "destroy".
    VM::VarType v = Table(part->GetKestrelTable());
    VM::SetTableVar(components, 7, &v);
    Mgr()->FinishMission();
    EXPECT_TRUE(Doomed::sLive.empty());
    EXPECT_LE(Doomed::sDestroyCalls, 2); // each call ends its neighbour too
    EXPECT_EQ(Doomed::sReleaseCalls, 1);
    VM::UnlockObject(Doomed::sClass);
    Doomed::sClass = nullptr;
}

// --- The sample disc's first mission -------------------------------------------------------------------

// The player and its manager as the mission script sees them: "beam" places player 1, "position"
// gives where it is.
struct SamplePlayer {
    // Where the stub player stands now. The beam sets it and the tests then move it; beamedTo
    // keeps the place the script asked for.
    static inline V_t pos{};
    static inline V_t beamedTo{};
    static inline int beams = 0;
    // Argument 0 is the object the function is called on and argument 1 the position table. A call
    // without a table is ignored and not counted, so a beams count of 1 means a real placement.
    static void DBeam(int nargs, int result) {
        VM::ReturnNil(result);
        if (nargs < 2 || !VM::IsTable(1)) return;
        float angle = 0;
        DScriptMgr::Table2PosAngle(VM::GetTable(1), &beamedTo, &angle);
        pos = beamedTo;
        ++beams;
    }
    static void DPlayer(int, int result) {
        const VM::VarType* p = VM::GetVar(Cinder::Crc32("testplayer"));
        VM::ReturnValue(result, p);
    }
    static void DPosition(int, int result) { VM::ReturnTable(result, DScriptMgr::PosAngle2Table(&pos, 0)); }
    static inline int abilities = 0;
    // Counts calls without looking at which ability is named, so the total is all a test can
    // check.
    static void DEnableAbility(int, int result) {
        ++abilities;
        VM::ReturnNil(result);
    }
};

// The sample disc's missions from the content (descriptors and every script) with the player stubs;
// the two class tables to unlock afterwards.
std::pair<VM::VMObject*, VM::VMObject*> LoadSampleMissions(TempDisc& disc) {
    // Statics outlive a test, so both counters and the position start afresh here.
    SamplePlayer::beams = SamplePlayer::abilities = 0;
    SamplePlayer::pos = V_t{};
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wissions.ddf");
    std::stringstream text;
    text << in.rdbuf();
    DescMgr::AddXML(text.str().data(), int(text.str().size()), 1);
    DescMgr::Fixup();
    std::vector<uint8_t> image;
    std::string error;
    for (const std::string& source : SampleDisc_ScriptSources()) {
        // An EXPECT and not an ASSERT, because this function returns a value and a fatal assertion
        // can only return from a void one.
        EXPECT_TRUE(SampleDisc_AssembleScript(ZORIX_CONTENT_DIR, source, image, &error)) << error;
        // The assembled image goes onto the disc under its source's path less the last character.
        disc.Write(source.substr(0, source.size() - 1), image);
    }
    // Mounted once all the scripts are written and before the caller starts a mission from them.
    disc.Mount();
    VM::VMObject* mgrClass = VM::NewTable(nullptr);
    VM::LockObject(mgrClass);
    DScriptMgr::AddClassFunction(mgrClass, "beam", "playermgr_beam", -1, SamplePlayer::DBeam, nullptr);
    DScriptMgr::AddClassFunction(mgrClass, "player", "playermgr_player", -1, SamplePlayer::DPlayer, nullptr);
    VM::SetVarTable(Cinder::Crc32("playermgr"), VM::NewTable(mgrClass));
    VM::VMObject* playerClass = VM::NewTable(nullptr);
    VM::LockObject(playerClass);
    DScriptMgr::AddClassFunction(playerClass, "position", "player_position", 1, SamplePlayer::DPosition,
                                 nullptr);
    DScriptMgr::AddClassFunction(playerClass, "enableability", "player_enableability", -1,
                                 SamplePlayer::DEnableAbility, nullptr);
    VM::SetVarTable(Cinder::Crc32("testplayer"), VM::NewTable(playerClass));
    // The manager's class first, then the player's. The caller unlocks both after its last mission
    // is destroyed.
    return {mgrClass, playerClass};
}

TEST_F(MissionScript, TheSampleMissionPlacesThePlayerAndEndsAtTheGoal) {
    const auto classes = LoadSampleMissions(disc);
    Mission* m = Start("citymission");
    ASSERT_NE(m->mpDesc, nullptr);
    EXPECT_EQ(Mgr()->LoadFailure(), nullptr);
    // 90 where the default is 95, so the value comes from the sample's own record.
    EXPECT_FLOAT_EQ(m->mpDesc->ambient[0], 90.0f / 255);
    char path[64], file[64];
    Mgr()->GetMissionCityData(path, file);
    EXPECT_STREQ(path, "worlds/city");
    EXPECT_STREQ(file, "city");
    Mgr()->Update(1.0f / 60); // start-up is queued for the script manager
    DScriptMgr::ExecuteDelayedCalls();
    ASSERT_EQ(SamplePlayer::beams, 1);
    EXPECT_FLOAT_EQ(SamplePlayer::beamedTo.x, 30);
    EXPECT_FLOAT_EQ(SamplePlayer::beamedTo.z, 70);
    EXPECT_EQ(SamplePlayer::abilities, 10)
        << "run, jump, attack, block, glide, wall jump, ledge grab and move, push box, web shot";
    // The run east: nothing until the goal pad reports the hero.
    for (float x = 30; x < 46; x += 2) {
        SamplePlayer::pos.x = x;
        Mgr()->Update(1.0f / 60);
        ASSERT_EQ(Mgr()->IsNextMission(), 0) << x;
    }
    // The goal pad's script caller reports the hero (its trigger volume and relay are the city's); the
    // volume reaches past the pad, and the mission ends only once the hero stands on the pad's top.
    SamplePlayer::pos.z = 70;
    DScriptMgr::Call(Cinder::Crc32("citymission_goalreached"), 0, -1);
    // One place on each side of the pad, whose hit comes at x 48. Two updates each, because a
    // finish by the script takes a second update to reach the manager; after one update a wrong
    // finish could still go unseen.
    for (float x : {45.0f, 50.5f}) {
        SamplePlayer::pos.x = x;
        Mgr()->Update(1.0f / 60);
        Mgr()->Update(1.0f / 60);
        ASSERT_EQ(Mgr()->IsNextMission(), 0) << "beside the pad at x " << x;
    }
    SamplePlayer::pos.x = 48;
    Mgr()->Update(1.0f / 60); // the script finishes the mission
    Mgr()->Update(1.0f / 60); // the manager takes the finish
    EXPECT_EQ(Mgr()->IsMissionSucceeded(), 1);
    EXPECT_EQ(Mgr()->IsNextMission(), 1) << "the fight in the street follows";
    EXPECT_EQ(Mgr()->IsGameOver(), 0);
    EXPECT_EQ(MissionMgr::GameRecordMission(), Cinder::Crc32("cityfight").Value());
    Mgr()->FinishMission();
    Mgr()->DestroyMission();
    VM::UnlockObject(classes.first);
    VM::UnlockObject(classes.second);
}

// The climb: the hero standing on the high box's top finishes it into the drive; flying over the box,
// or standing anywhere else until the two minutes are over, does not, and the time running out loses
// it (it starts again from its checkpoint).
TEST_F(MissionScript, TheClimbEndsOnTheHighBoxTopAndIsLostWhenItsTwoMinutesRunOut) {
    struct Case {
        const char* what;
        V_t at;
        float seconds;
        bool next, restart;
    } cases[] = {
        {"on the top", V_t{{33.9f, 5.32f, 48.2f}}, 1, true, false},
        {"above it in a jump", V_t{{33.9f, 7.8f, 48.2f}}, 1, false, false},
        {"beside it", V_t{{30, 0.05f, 48}}, 119, false, false},
        {"beside it, past the time", V_t{{30, 0.05f, 48}}, 121, false, true},
    };
    const auto classes = LoadSampleMissions(disc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts the mission anew, so the count has to begin at 0 for the check for one
        // beam to hold.
        SamplePlayer::beams = 0;
        Start("cityclimb");
        Mgr()->Update(1.0f / 60);
        DScriptMgr::ExecuteDelayedCalls();
        ASSERT_EQ(SamplePlayer::beams, 1);
        // Set after the start-up has run, since the beam writes the position too and would
        // otherwise undo it.
        SamplePlayer::pos = c.at;
        bool next = false, restart = false;
        // Steps of 0.25 add up exactly in a float: 119 seconds are 476 updates and 121 are 484,
        // either side of the 480 that make two minutes. The loop stops at the first outcome, so
        // next and restart show which came first.
        for (float t = 0; t < c.seconds && !next && !restart; t += 0.25f) {
            Mgr()->Update(0.25f);
            next = Mgr()->IsNextMission();
            restart = Mgr()->IsRestarting();
        }
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(restart, c.restart);
        if (next) {
            EXPECT_EQ(MissionMgr::GameRecordMission(), Cinder::Crc32("citydrive").Value());
        }
        // Ends and removes the mission whatever its outcome, so the next case's Start finds none
        // running.
        Mgr()->FinishMission();
        Mgr()->DestroyMission();
    }
    VM::UnlockObject(classes.first);
    VM::UnlockObject(classes.second);
}

} // namespace
