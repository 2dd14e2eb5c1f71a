// The person pools: handing persons out and taking them back, the shared character data (eviction,
// preloads, residency, "removecharacter"), the frame update with persons that end persons, and rays
// against the world and the persons' capsules.
#include <gtest/gtest.h>
#include <cmath>

#include <string>
#include <utility>
#include <vector>

#include "anim/anim_descs.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "physics/havok_physics.h"
#include "tests/host/physkit/physkit_fixture.h"

namespace person_sim_mgr_test {

namespace {

u32 Key(const std::string& name) {
    return Cinder::Crc32(name.c_str()).Value();
}

int gCalls[4];
void Count0(int, int result) {
    ++gCalls[0];
    VM::ReturnNil(result);
}
void Count1(int, int result) {
    ++gCalls[1];
    VM::ReturnNil(result);
}
void Count2(int, int result) {
    ++gCalls[2];
    VM::ReturnNil(result);
}

class PersonSimMgrTest : public ::testing::Test {
  protected:
    static constexpr float kDt = 1.0f / 60;

    void SetUp() override {
        mCounters = PersonSim::mbCounterAttacksEnabled;
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        DescMgr::Create(0x100000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        std::string doc = R"(<descriptors>
            <person name="npc"><object proxylength="1.0" proxyradius="0.5"/></person>
            <person name="hero"><object proxylength="1.0" proxyradius="0.5"/></person>
            <character name="meshy" mesh="nowhere"/>)";
        for (int i = 0; i < 22; ++i)
            doc += "<character name=\"c" + std::to_string(i) + "\"/>";
        doc += "</descriptors>";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 25);
        PersonSimMgr::Create();
        mgr = PersonSimMgr::GetInstance();
        ASSERT_NE(mgr, nullptr);
        for (int& c : gCalls)
            c = 0;
    }
    void TearDown() override {
        PersonSimMgr::Destroy();
        EXPECT_EQ(PersonSimMgr::GetInstance(), nullptr);
        if (HavokPhysics::GetWorld()) HavokPhysics::Destroy();
        DescMgr::Destroy();
        DScriptMgr::Destroy();
        PersonSim::mbCounterAttacksEnabled = mCounters; // the scripts' switch, set by a test
    }
    s32 mCounters = 1;
    static PersonSimMgr::PersonSimCreateParams Params(int pool, const char* desc,
                                                      const std::string& character) {
        PersonSimMgr::PersonSimCreateParams p;
        p.Init(pool, Key(desc), Key(character));
        return p;
    }
    PersonSim* Get(int pool, const std::string& character = "c0", const char* desc = "npc", V_t pos = {}) {
        return mgr->GetPersonSimNonPhysical(&pos, 0, Params(pool, desc, character));
    }
    const PersonSimMgr::CharacterDataPoolEntry* Data(const std::string& character) {
        for (int i = 0; i < PersonSimMgr::kNumCharacterData; ++i)
            if (mgr->GetCharacterData(i).mnKey == Key(character)) return &mgr->GetCharacterData(i);
        return nullptr;
    }
    int DataIndex(const std::string& character) {
        const auto* d = Data(character);
        return d ? int(d - &mgr->GetCharacterData(0)) : -1;
    }
    static VM::VMObject* Fn(VM::NativeFn fn) { return VM::NewFunction(0, 0, fn, nullptr); }
    // personsimmgr.<name>(args...) with the table first.
    void CallMgr(const char* name, std::vector<VM::VarType> args) {
        VM::VarType* self = VM::GetVar(Cinder::Crc32("personsimmgr"));
        ASSERT_TRUE(self && self->type == VM::TYPE_TABLE);
        VM::VarType* fn = VM::GetTableVar(self->Object(), Cinder::Crc32(name));
        ASSERT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << name;
        *VM::GetStack(0) = *self;
        for (size_t i = 0; i < args.size(); ++i)
            *VM::GetStack(int(i) + 1) = args[i];
        VM::Call(fn->Object(), 0, int(args.size()) + 1, 20);
    }
    static VM::VarType KeyArg(u32 k) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, k);
        return v;
    }
    static VM::VarType FnArg(VM::VMObject* f) {
        VM::VarType v{};
        VM::SetFunction(&v, f);
        return v;
    }

    PersonSimMgr* mgr = nullptr;
};

} // namespace

TEST_F(PersonSimMgrTest, PoolsHandOutTheirPersonsUpToTheirSize) {
    EXPECT_EQ(mgr->GetPoolSize(0), 30);
    EXPECT_EQ(mgr->GetPoolSize(1), 31);
    EXPECT_EQ(mgr->GetPoolSize(2), 1);
    std::vector<PersonSim*> got;
    for (int i = 0; i < 30; ++i) {
        PersonSim* p = Get(0);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->mbCreated, 1);
        EXPECT_EQ(p->mnLockCount, 1);
        got.push_back(p);
    }
    EXPECT_EQ(Get(0), nullptr); // the 31st
    EXPECT_EQ(mgr->GetInUseCount(0), 30);
    ASSERT_NE(Get(2), nullptr);
    EXPECT_EQ(Get(2), nullptr); // a single person
    EXPECT_EQ(Data("c0")->mnRefCount, 31);

    // Given back, a person is handed out again.
    mgr->ReleasePersonSim(got[7]);
    EXPECT_EQ(got[7]->mbCreated, 0);
    EXPECT_EQ(mgr->GetInUseCount(0), 29);
    EXPECT_EQ(Get(0), got[7]);

    // Requests that cannot be met.
    struct Bad {
        int pool;
        const char* desc;
        const char* character;
    };
    const Bad bad[] = {{1, "", "c0"},  {1, "nobody", "c0"}, {1, "npc", "nochar"},
                       {1, "npc", ""}, {3, "npc", "c0"},    {-1, "npc", "c0"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::string(b.desc) + "/" + b.character);
        const V_t at{};
        PersonSimMgr::PersonSimCreateParams p;
        p.Init(b.pool, b.desc[0] ? Key(b.desc) : 0, b.character[0] ? Key(b.character) : 0);
        EXPECT_EQ(mgr->GetPersonSim(&at, 0, p), nullptr);
    }
    EXPECT_EQ(mgr->GetInUseCount(1), 0);

    // A player's person has its number.
    const V_t at{};
    PersonSim* hero = mgr->GetPersonSimPlayer(&at, 0, 1, Params(PersonSimMgr::kPlayerPool, "hero", "c1"));
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(hero->IsPlayer(1));
}

// The functions are reached through the table of the global "personsimmgr" only: the long names are
// the functions' own names, no globals of their own, with the manager and after it.
TEST_F(PersonSimMgrTest, TheScriptFunctionsAreReachedOnlyThroughThePersonsimmgrTable) {
    const VM::VarType* self = VM::GetVar(Cinder::Crc32("personsimmgr"));
    ASSERT_TRUE(self && self->type == VM::TYPE_TABLE);
    const std::pair<const char*, const char*> rows[] = {{"preload", "personsimmgr_preload"},
                                                        {"unload", "personsimmgr_unload"},
                                                        {"printstats", "personsimmgr_printstats"},
                                                        {"removecharacter", "personsimmgr_removecharacter"},
                                                        {"enablecounters", "person_enablecounters"}};
    for (const auto& [verb, longName] : rows) {
        SCOPED_TRACE(verb);
        const VM::VarType* f = VM::GetTableVar(self->Object(), Cinder::Crc32(verb));
        ASSERT_TRUE(f && f->type == VM::TYPE_FUNCTION);
        EXPECT_EQ(f->Object()->Function()->key, Key(longName));
        EXPECT_EQ(VM::GetVar(Cinder::Crc32(longName)), nullptr) << "a global of the long name";
    }
    PersonSimMgr::Destroy();
    for (const auto& [verb, longName] : rows)
        EXPECT_EQ(VM::GetVar(Cinder::Crc32(longName)), nullptr) << longName << " outlives the manager";
    PersonSimMgr::Create();
}

// "spawn" reads the place's angle in degrees: the person stands there facing it (0: +x, 90: +z).
TEST_F(PersonSimMgrTest, SpawnFacesThePersonAlongThePlacesAngleInDegrees) {
    HavokPhysics::Create(5000, -9.8f);
    for (float degrees : {212.0f, 90.0f, 0.0f, -45.0f}) {
        SCOPED_TRACE(degrees);
        const V_t at{{34, 0, 72.5f}};
        VM::VarType place{};
        VM::SetTable(&place, DScriptMgr::PosAngle2Table(&at, degrees));
        VM::VarType health{};
        health.SetNumber(30);
        const int before = mgr->GetInUseCount(0);
        CallMgr("spawn", {place, KeyArg(Key("npc")), KeyArg(Key("c0")), KeyArg(0), health});
        ASSERT_EQ(mgr->GetInUseCount(0), before + 1);
        PersonSim* p = mgr->GetPoolPerson(0, before);
        ASSERT_TRUE(p && p->mbCreated);
        const float radians = degrees * 3.14159265f / 180;
        EXPECT_NEAR(p->mvPos.z, 72.5f, 1e-4f);
        EXPECT_NEAR(p->mMtx.m[2][0], std::cos(radians), 1e-5f) << "faces the heading";
        EXPECT_NEAR(p->mMtx.m[2][2], std::sin(radians), 1e-5f);
        EXPECT_EQ(p->mfHealth, 30);
    }
}

TEST_F(PersonSimMgrTest, APersonEndsWhenItsLastLockGoes) {
    PersonSim* a = Get(0);
    PersonSim* b = Get(0);
    ++a->mnLockCount; // held twice
    mgr->ReleasePersonSim(a);
    EXPECT_EQ(a->mbCreated, 1);
    mgr->ReleasePersonSim(a);
    EXPECT_EQ(a->mbCreated, 0);
    mgr->ReleasePersonSim(a); // no longer handed out: nothing
    EXPECT_EQ(mgr->GetInUseCount(0), 1);

    // Restart ends the persons nothing holds.
    PersonSim* c = Get(0);
    c->mnLockCount = 0;
    PersonSimMgr::Restart();
    EXPECT_EQ(c->mbCreated, 0);
    EXPECT_EQ(b->mbCreated, 1);
    // So does the update.
    b->mnLockCount = 0;
    PersonSimMgr::Update(kDt);
    EXPECT_EQ(b->mbCreated, 0);
    EXPECT_EQ(mgr->GetInUseCount(0), 0);
    EXPECT_EQ(Data("c0")->mnRefCount, 0);
}

// A mission's descriptor file holds a character and its damaged look; a person is made of it, the
// script unloads the file again (its records freed) and another file is read, often into that memory:
// the pool's entry, the person and its model go on with the character as it was, a person made of the
// entry later too, and the damaged look that went with the file is not made.
TEST_F(PersonSimMgrTest, AFileUnloadedUnderAPooledCharacterLeavesItsPersonsAsTheyWere) {
    DescMgr::Fixup(); // as at boot: files added later are fixed up as they come
    const std::string section = R"(<descriptors><character name="boss"><skeleton offset="2.5"/>
        <damage character="bossworn"/></character>
        <character name="bossworn"><skeleton offset="1.5"/></character></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(section.data(), int(section.size()), 2), 2);
    PersonSim* p = Get(0, "boss");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->mpCharacter, nullptr);
    ASSERT_NE(p->mpCharacter->mpDesc->damage[0].get(), nullptr);
    DescMgr::FlushFile(2); // as mission:unloaddesc does
    ASSERT_EQ(DescMgr::FindID(int(Key("boss")), -1), nullptr);
    const std::string next = R"(<descriptors><character name="imp"><skeleton offset="0.25"/>
        <damage character="c1"/></character>
        <character name="impworn"><skeleton offset="0.125"/></character></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 3), 2);

    PersonSimMgr::Update(kDt);
    PersonSim* q = Get(0, "boss"); // the entry stays while persons stand on it
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->mpCharacter, nullptr);
    for (const CharacterDesc* d :
         {Data("boss")->mpDesc, p->mpCharacterDesc, p->mpCharacter->mpDesc, q->mpCharacter->mpDesc}) {
        ASSERT_NE(d, nullptr);
        EXPECT_FLOAT_EQ(d->skeletonOffset, 2.5f);
        EXPECT_STREQ(d->name, "boss");
        EXPECT_EQ(d->damage[0].get(), nullptr) << "the damaged look went with the file";
    }
    EXPECT_EQ(p->mpCharacter->CreateDamageCharacter(), nullptr);
    PersonSimMgr::Update(kDt);
}

TEST_F(PersonSimMgrTest, AFullDataPoolRefusesANewCharacterUntilAnEntryIsUnreferenced) {
    std::vector<PersonSim*> persons;
    for (int i = 0; i < 20; ++i)
        persons.push_back(Get(i < 10 ? 0 : 1, "c" + std::to_string(i)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(DataIndex("c" + std::to_string(i)), i);
    EXPECT_EQ(Get(1, "c20"), nullptr);
    EXPECT_EQ(Get(1, "c3")->mpCharacterDesc, Data("c3")->mpDesc); // a character in the pool is shared
    mgr->ReleasePersonSim(persons[5]);
    mgr->ReleasePersonSim(persons[12]);
    PersonSim* p = Get(1, "c20");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DataIndex("c20"), 12); // the unreferenced entry of highest index
    EXPECT_EQ(DataIndex("c12"), -1);
    EXPECT_EQ(DataIndex("c5"), 5);
}

TEST_F(PersonSimMgrTest, PreloadsCallBackOnceTheCharacterIsResident) {
    VM::VMObject* first = Fn(Count0);
    VM::VMObject* second = Fn(Count1);
    mgr->PreloadChar(Key("c4"), first);
    EXPECT_FALSE(PersonSimMgr::IsPreloadingDone());
    // Preloaded again while preloading: the first callback runs at once, the second is not kept.
    mgr->PreloadChar(Key("c4"), second);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCalls[0], 1);
    EXPECT_EQ(Data("c4")->mnRefCount, 2);
    EXPECT_EQ(Data("c4")->mpPreloadCB, nullptr);

    // A character with nothing to stream is resident at the next update; its callback then runs.
    mgr->PreloadChar(Key("c6"), Fn(Count2));
    PersonSimMgr::Update(kDt);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCalls[2], 1);
    EXPECT_EQ(gCalls[1], 0);
    EXPECT_TRUE(PersonSimMgr::IsPreloadingDone());
    mgr->UnloadChar(Key("c4"));
    mgr->UnloadChar(Key("c4"));
    EXPECT_EQ(Data("c4")->mbPreloading, 0);

    // A stream that cannot be made fails the entry: never resident, never called back.
    mgr->PreloadChar(Key("meshy"), Fn(Count1));
    for (int i = 0; i < 3; ++i)
        PersonSimMgr::Update(kDt);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Data("meshy")->mbLoadFailed, 1);
    EXPECT_FALSE(PersonSimMgr::IsPreloadingDone());
    EXPECT_EQ(gCalls[1], 0);

    // Through the script class.
    CallMgr("preload", {KeyArg(Key("c7")), FnArg(Fn(Count0))});
    CallMgr("preload", {KeyArg(Key("c8"))});
    EXPECT_EQ(Data("c7")->mbPreloading, 1);
    EXPECT_NE(Data("c7")->mpPreloadCB, nullptr);
    EXPECT_EQ(Data("c8")->mbPreloading, 1);
    CallMgr("unload", {KeyArg(Key("c8"))});
    EXPECT_EQ(Data("c8")->mbPreloading, 0);
}

TEST_F(PersonSimMgrTest, OnlyTheFirstPersonOnANewEntryIsToldItIsLoaded) {
    VM::VMObject* told[3] = {Fn(Count0), Fn(Count1), Fn(Count2)};
    PersonSim* a = Get(0, "c2");
    PersonSim* b = Get(0, "c2");
    a->mpLoadedCB = told[0];
    b->mpLoadedCB = told[1];
    for (VM::VMObject* f : told)
        VM::LockObject(f);
    PersonSimMgr::Update(kDt);
    PersonSimMgr::Update(kDt);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCalls[0], 1);
    EXPECT_EQ(gCalls[1], 0);
    // On an entry already resident a person is told at once.
    PersonSim* c = Get(0, "c2");
    EXPECT_EQ(c->mbCreated, 1);
    c->mpLoadedCB = told[2];
    PersonSim* d = Get(0, "c2");
    (void)d;
    // Changing to the character it has makes it wait for residency again: told at the next update.
    EXPECT_EQ(mgr->ChangeCharacter(c, Key("c2")), Data("c2")->mpDesc);
    EXPECT_EQ(Data("c2")->mnRefCount, 4);
    EXPECT_EQ(Data("c2")->mbLoaded, 0);
    PersonSimMgr::Update(kDt); // resident again
    PersonSimMgr::Update(kDt); // told
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCalls[2], 0); // the first person of the entry is told, not c
    EXPECT_EQ(Data("c2")->mbLoadedNotified, 1);
    const CharacterDesc* changed = mgr->ChangeCharacter(c, Key("c9"));
    ASSERT_NE(Data("c9"), nullptr);
    EXPECT_EQ(changed, Data("c9")->mpDesc);
    EXPECT_EQ(Data("c2")->mnRefCount, 3);
    EXPECT_EQ(mgr->FindCharacterData(c), Data("c9"));
    VM::UnlockObject(told[1]);
    VM::UnlockObject(told[2]);
}

// A character a script preloads more often than its count holds is never counted round to unheld and
// evicted for another.
TEST_F(PersonSimMgrTest, ACharacterPreloadedMoreOftenThanItsCountHoldsIsNotEvicted) {
    for (int i = 0; i < 256; ++i)
        CallMgr("preload", {KeyArg(Key("c4"))});
    PersonSimMgr::Update(kDt);
    for (int i = 0; i < 20; ++i) { // with c4 every entry is taken
        if (i == 4) continue;
        ASSERT_NE(Get(i < 10 ? 0 : 1, "c" + std::to_string(i)), nullptr) << i;
    }
    EXPECT_EQ(Get(1, "c20"), nullptr) << "no entry is free of holders";
    EXPECT_NE(DataIndex("c4"), -1);
}

// "removecharacter" empties an entry, but not one that persons still stand on.
TEST_F(PersonSimMgrTest, RemoveCharacterKeepsTheDataOfPersonsInUse) {
    PersonSim* p = Get(0, "c3");
    mgr->PreloadChar(Key("c4"), nullptr);
    PersonSimMgr::Update(kDt);
    ASSERT_EQ(Data("c3")->mbLoaded, 1);
    CallMgr("removecharacter", {KeyArg(Key("c3"))});
    CallMgr("removecharacter", {KeyArg(Key("c4"))}); // only preloaded: emptied
    ASSERT_NE(Data("c3"), nullptr);
    EXPECT_EQ(Data("c3")->mnRefCount, 1);
    EXPECT_EQ(Data("c4"), nullptr);
    mgr->ReleasePersonSim(p);
    CallMgr("removecharacter", {KeyArg(Key("c3"))});
    EXPECT_EQ(Data("c3"), nullptr);

    VM::VarType on{};
    on.SetNumber(1);
    CallMgr("enablecounters", {on});
    EXPECT_EQ(PersonSim::mbCounterAttacksEnabled, 1);
    on.SetNumber(0);
    CallMgr("enablecounters", {on});
    EXPECT_EQ(PersonSim::mbCounterAttacksEnabled, 0);
}

namespace {
// Ends the persons (released, or deleted whatever holds them), the list emptied first.
void EndAll(std::vector<PersonSim*>& victims, bool del) {
    std::vector<PersonSim*> now;
    now.swap(victims);
    for (PersonSim* p : now)
        if (del)
            PersonSimMgr::GetInstance()->DeletePersonSim(p);
        else
            PersonSimMgr::GetInstance()->ReleasePersonSim(p);
}

// A motion that ends persons from its support check (the first step of a person's update) or, with
// onMove, from its new position (late in the update, after the state's work).
struct Releaser : LocoMotion {
    std::vector<PersonSim*> victims;
    bool onMove = false, del = false;
    int updates = 0;
    int GetMotionType() override { return 0; }
    void InitPhysical(int, int) override {}
    void SetPhysicalInternal(int) override {}
    void ForcePhysicalInternal(int) override {}
    void ProcessPhysicalStateChange() override {}
    hkpRigidBody* GetRigidBody() override { return nullptr; }
    hkpShape* GetPhantomShape() override { return nullptr; }
    void SetCrouch(int, int) override {}
    const V_t* GetDirection() override { return &v; }
    void SetUpdateFrequency(int) override {}
    int GetUpdateFrequency() const override { return 0; }
    const V_t* GetPosition() override { return &v; }
    void SetPosition(V_t*) override {}
    V_t* GetVelocity() override { return &v; }
    void SetVelocity(V_t*) override {}
    void SetVelChange(V_t*) override {}
    void ClearVelocity() override {}
    void IncrVelocity(const V_t*) override {}
    void IncrVelChange(const V_t*) override {}
    void CalcIdleAcc() override {}
    void CalcClimbIdleAcc() override {}
    void CalcMoveAcc(const V_t*) override {}
    void CalcThrownAcc(const V_t*) override {}
    void CalcAirAcc(const V_t*) override {}
    void CalcAirAttackAcc(const V_t*) override {}
    void UpdateMotion(float) override {}
    void CalcNewPosition(float) override {
        ++updates;
        if (onMove) EndAll(victims, del);
    }
    bool IsInAir(float, float) override { return false; }
    bool IsHitGround() override { return true; }
    void CheckSupport(float) override {
        if (!onMove) EndAll(victims, del);
    }
    void Beam(V_t*) override {}
    void Freeze() override {}
    void SwapPhantomShape(hkpShape*, const hkVector4&) override {}
    void RotatePhantomShape(const hkMatrix3&, const hkVector4&) override {}
    void RenderShape() override {}
    int GetSupportedState() override { return 2; }
    void RenderDebug(float, float, float, float) override {}
    V_t v{};
};
} // namespace

// A person's update may end itself, the next person or the one before; the walk goes on.
TEST_F(PersonSimMgrTest, AnUpdateMayEndItsOwnPersonAndItsNeighbours) {
    PersonSim* p[4];
    Releaser* motion[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = Get(0);
        p[i]->mpLocoMotion->Destroy();
        delete p[i]->mpLocoMotion;
        p[i]->mpLocoMotion = motion[i] = new Releaser;
    }
    motion[1]->victims = {p[1], p[2]}; // itself and the next
    motion[3]->victims = {p[0]};       // the one before
    PersonSimMgr::Update(kDt);
    EXPECT_EQ(p[0]->mbCreated, 0);
    EXPECT_EQ(p[1]->mbCreated, 0);
    EXPECT_EQ(p[2]->mbCreated, 0);
    EXPECT_EQ(p[3]->mbCreated, 1);
    EXPECT_EQ(mgr->GetInUseCount(0), 1);
    PersonSimMgr::Update(kDt);
    EXPECT_EQ(p[3]->mbCreated, 1);
    EXPECT_EQ(static_cast<Releaser*>(p[3]->mpLocoMotion)->updates, 2);
}

// Rays against the world and the persons' big capsules, nearest first.
// The capsule of a person at (3, 0, 0) runs from height -0.5 to 2 with radius 0.5.
TEST_F(PersonSimMgrTest, ARayMeetsABigCapsuleWhereItEntersOrAtItsStartFromInside) {
    PersonSim* p = Get(0, "c0", "npc", V_t{{3, 0, 0}});
    const struct {
        const char* what;
        V_t from, to;
        V_t at;   // the hit point
        float ny; // the normal's upward part
    } cases[] = {
        {"from inside, outward", {{3.2f, 1, 0}}, {{10, 1, 0}}, {{3.2f, 1, 0}}, 0},
        {"straight down onto the head", {{3, 5, 0}}, {{3, -5, 0}}, {{3, 2, 0}}, 1},
        {"straight up into the feet", {{3, -5, 0}}, {{3, 5, 0}}, {{3, -0.5f, 0}}, -1},
        {"straight down beside the axis", {{3.3f, 5, 0}}, {{3.3f, -5, 0}}, {{3.3f, 1.9f, 0}}, 0.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSimMgr::PersonRayCastHitObject hits[4];
        ASSERT_EQ(mgr->DoRayCastList(&c.from, &c.to, 0, hits, 4, 0), 1);
        EXPECT_EQ(hits[0].mpPerson, p);
        const float f = hits[0].mfFraction;
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        EXPECT_NEAR(c.from.x + (c.to.x - c.from.x) * f, c.at.x, 1e-4f);
        EXPECT_NEAR(c.from.y + (c.to.y - c.from.y) * f, c.at.y, 1e-4f);
        EXPECT_NEAR(hits[0].mvNormal.y, c.ny, 1e-4f);
    }
}

TEST_F(PersonSimMgrTest, RaysHitTheWorldAndThePersonsNearestFirst) {
    HavokPhysics::Create(5000, -9.8f);
    physkit_test::AddBox(HavokPhysics::GetWorld(), hkVector4(10, 1, 0), hkVector4(0.5f, 5, 5),
                         hkpMotion::MOTION_FIXED); // a wall, its face at x = 9.5
    PersonSim* near = Get(0, "c0", "npc", V_t{{3, 0, 0}});
    PersonSim* far = Get(0, "c0", "npc", V_t{{6, 0, 0}});
    const V_t from{{0, 1, 0}}, to{{20, 1, 0}};
    PersonSimMgr::PersonRayCastHitObject hits[4];
    ASSERT_EQ(mgr->DoRayCastList(&from, &to, 0, hits, 4, 0), 3);
    EXPECT_EQ(hits[0].mpPerson, near);
    EXPECT_NEAR(hits[0].mfFraction, 2.5f / 20, 1e-4f);
    EXPECT_NEAR(hits[0].mvNormal.x, -1, 1e-4f);
    EXPECT_EQ(hits[0].mnCapsule, -1);
    EXPECT_EQ(hits[1].mpPerson, far);
    EXPECT_NEAR(hits[1].mfFraction, 5.5f / 20, 1e-4f);
    EXPECT_EQ(hits[2].mpPerson, nullptr);
    EXPECT_NE(hits[2].mpRigidBody, nullptr);
    EXPECT_NEAR(hits[2].mfFraction, 9.5f / 20, 1e-3f);
    // A full list keeps the nearest: the wall, found first, gives way to the near person, and the far
    // one, found last, does not take its place.
    ASSERT_EQ(mgr->DoRayCastList(&from, &to, 0, hits, 1, 0), 1);
    EXPECT_EQ(hits[0].mpPerson, near);
    ASSERT_EQ(mgr->DoRayCastList(&from, &to, 0, hits, 2, 0), 2);
    EXPECT_EQ(hits[0].mpPerson, near);
    EXPECT_EQ(hits[1].mpPerson, far);

    // Grazing a capsule exactly at its radius is a hit; passing outside it is not.
    const V_t grazeFrom{{3.5f, 1, -5}}, grazeTo{{3.5f, 1, 5}};
    ASSERT_EQ(mgr->DoRayCastList(&grazeFrom, &grazeTo, 0, hits, 4, 0), 1);
    EXPECT_EQ(hits[0].mpPerson, near);
    const V_t missFrom{{3.51f, 1, -5}}, missTo{{3.51f, 1, 5}};
    EXPECT_EQ(mgr->DoRayCastList(&missFrom, &missTo, 0, hits, 4, 0), 0);

    // Players are left out unless asked for.
    const V_t at{{3, 0, 2}};
    PersonSim* hero = mgr->GetPersonSimNonPhysical(&at, 0, Params(1, "hero", "c1"));
    hero->mnPlayer = 1;
    const V_t zFrom{{3, 1, 5}}, zTo{{3, 1, -5}};
    ASSERT_EQ(mgr->DoRayCastList(&zFrom, &zTo, 0, hits, 4, 0), 1);
    EXPECT_EQ(hits[0].mpPerson, near);
    ASSERT_EQ(mgr->DoRayCastList(&zFrom, &zTo, 0, hits, 4, 1), 2);
    EXPECT_EQ(hits[0].mpPerson, hero);
}

namespace {
// A person container whose component lets its person go when it hears a message.
struct LetGo : Component {
    using Component::Component;
    int GetType() override { return int(Key("letgo")); }
    void Update(float) override {}
    void Message(int) override { EndAll(victims, del); }
    std::vector<PersonSim*> victims;
    bool del = false;
};
struct LetGoBox final : ComponentContainer {
    explicit LetGoBox(const Mtx_t* m)
        : ComponentContainer(m, nullptr, nullptr, nullptr, int(Key("letgobox")), nullptr, 0, 0, 0, 0),
          comp(0, this) {
        Lock();
    }
    u32 GetNumComponents() override { return 1; }
    Component* GetComponent(unsigned i) override { return i == 0 ? &comp : nullptr; }
    LetGo comp;
};
} // namespace

// A teardown whose Exit lets the same person go again counts it out of its pool once.
TEST_F(PersonSimMgrTest, ATeardownWhoseExitLetsThePersonGoAgainCountsItOnce) {
    PersonSim* going = Get(0);
    PersonSim* staying = Get(0);
    ASSERT_EQ(mgr->GetInUseCount(0), 2);
    Mtx_t m;
    PSMTX44Identity(&m);
    LetGoBox box(&m);
    box.comp.victims = {going};
    going->mpPersonContainer = &box; // the run's Exit tells it "endrun"
    going->mnState = PS_RUN;
    mgr->DeletePersonSim(going);
    EXPECT_EQ(going->mbCreated, 0);
    EXPECT_EQ(staying->mbCreated, 1);
    EXPECT_EQ(mgr->GetInUseCount(0), 1);
    // The freed entry is handed out again, and counted.
    EXPECT_NE(Get(0), nullptr);
    EXPECT_EQ(mgr->GetInUseCount(0), 2);
}

// Whatever a person runs in its update may end it, the one updated before it or the one the walk
// updates next: its motion's first and last steps, its container's message from the Exit of a state
// it leaves, and the teardown Exit of a person it ends. The ended ones are gone, the walk goes on,
// and the others are updated that frame and the next.
TEST_F(PersonSimMgrTest, EveryCallbackMayEndItsPersonANeighbourOrTheNextInTheWalk) {
    enum Fire { kSupport, kMove, kStateExit, kTeardownExit };
    const Fire fires[] = {kSupport, kMove, kStateExit, kTeardownExit};
    enum { kBefore = 1, kSelf = 2, kNext = 3 }; // the updating person is the third of five
    const std::vector<int> victimSets[] = {
        {kSelf}, {kBefore}, {kNext}, {kSelf, kNext}, {kNext, kSelf, kBefore}};
    for (Fire fire : fires)
        for (const std::vector<int>& set : victimSets)
            for (bool del : {false, true}) {
                SCOPED_TRACE(testing::Message() << "fire " << fire << " victims " << set.size() << " first "
                                                << set[0] << (del ? " deleted" : " released"));
                PersonSim* p[5];
                Releaser* motion[5];
                for (int i = 0; i < 5; ++i) {
                    p[i] = Get(0);
                    ASSERT_NE(p[i], nullptr);
                    p[i]->mpLocoMotion->Destroy();
                    delete p[i]->mpLocoMotion;
                    p[i]->mpLocoMotion = motion[i] = new Releaser;
                }
                std::vector<PersonSim*> victims;
                for (int v : set)
                    victims.push_back(p[v]);
                std::vector<bool> ended(5, false);
                for (int v : set)
                    ended[v] = true;
                Mtx_t m;
                PSMTX44Identity(&m);
                LetGoBox box(&m);
                box.comp.del = motion[kSelf]->del = del;
                switch (fire) {
                case kSupport:
                    motion[kSelf]->victims = victims;
                    break;
                case kMove:
                    motion[kSelf]->onMove = true;
                    motion[kSelf]->victims = victims;
                    break;
                case kStateExit: // a stun asked for: leaving the run tells the container "endrun"
                    box.Lock();
                    p[kSelf]->mpPersonContainer = &box;
                    p[kSelf]->mnState = PS_RUN;
                    p[kSelf]->SetFlag(PSF_STUN_REQUESTED);
                    box.comp.victims = victims;
                    break;
                case kTeardownExit: // the last person, ended before its turn, leaves its run on the way out
                    box.Lock();
                    p[4]->mpPersonContainer = &box;
                    p[4]->mnState = PS_RUN;
                    box.comp.victims = victims;
                    motion[kSelf]->victims = {p[4]};
                    ended[4] = true;
                    break;
                }
                PersonSimMgr::Update(kDt);
                int left = 0;
                for (int i = 0; i < 5; ++i) {
                    EXPECT_EQ(p[i]->mbCreated, ended[i] ? 0 : 1) << i;
                    if (ended[i]) continue;
                    ++left;
                    EXPECT_EQ(motion[i]->updates, 1) << i;
                }
                EXPECT_EQ(mgr->GetInUseCount(0), left);
                PersonSimMgr::Update(kDt);
                for (int i = 0; i < 5; ++i)
                    if (!ended[i]) {
                        EXPECT_EQ(motion[i]->updates, 2) << i;
                        p[i]->mpPersonContainer = nullptr;
                        mgr->DeletePersonSim(p[i]);
                    }
                EXPECT_EQ(mgr->GetInUseCount(0), 0);
            }
}

} // namespace person_sim_mgr_test
