// Persons of the sample figure driven through their states: a scripted motion model in place of the
// physics body, containers whose component hears messages and may act on them, and one frame of the
// person's update reduced to what the states take part in.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/files/database.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "physics/physical_base_component.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/sample_disc.h"

namespace person_states {

inline u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// A body on flat ground at height 0: the chosen acceleration becomes the velocity at once (ground moves
// set the horizontal velocity, standing stops it), velocity changes are added, gravity pulls while the
// body is above the ground. The test may hold the person in the air or on the ground.
class FakeLoco final : public LocoMotion {
  public:
    enum Acc { NONE, IDLE, MOVE, AIR, AIR_NO_STEER };
    explicit FakeLoco(PersonSim* p) : p(p) {}
    int GetMotionType() override { return 0; }
    void InitPhysical(int, int) override {}
    void SetPhysicalInternal(int on) override { Set(PSF_STATE_PHYSICAL, on); }
    void ForcePhysicalInternal(int on) override { Set(PSF_FORCE_PHYSICAL, on); }
    void ProcessPhysicalStateChange() override {
        const bool in =
            (p->TstFlag(PSF_PHYSICAL) && p->TstFlag(PSF_STATE_PHYSICAL)) || p->TstFlag(PSF_FORCE_PHYSICAL);
        if (in)
            p->SetFlag(PSF_PHYSICS_ACTIVE);
        else
            p->ClrFlag(PSF_PHYSICS_ACTIVE);
    }
    hkpRigidBody* GetRigidBody() override { return nullptr; }
    hkpShape* GetPhantomShape() override { return nullptr; }
    void SetCrouch(int c, int) override { crouch = c; }
    const V_t* GetDirection() override { return &dir; }
    void SetUpdateFrequency(int) override {}
    int GetUpdateFrequency() const override { return 1; }
    const V_t* GetPosition() override { return &p->mvPos; }
    void SetPosition(V_t* pos) override { p->mvPos = *pos; }
    V_t* GetVelocity() override { return &vel; }
    void SetVelocity(V_t* v) override { vel = *v; }
    void SetVelChange(V_t* c) override { change = *c; }
    void ClearVelocity() override { vel = change = V_t{}; }
    void IncrVelocity(const V_t* v) override { Add(vel, *v); }
    void IncrVelChange(const V_t* c) override { Add(change, *c); }
    void CalcIdleAcc() override { acc = IDLE; }
    void CalcClimbIdleAcc() override { acc = IDLE; }
    void CalcMoveAcc(const V_t* d) override {
        acc = MOVE;
        dir = *d;
    }
    void CalcThrownAcc(const V_t*) override { acc = AIR; }
    void CalcAirAcc(const V_t* d) override {
        acc = d ? AIR : AIR_NO_STEER;
        dir = d ? *d : V_t{};
    }
    void CalcAirAttackAcc(const V_t*) override { acc = AIR; }
    void UpdateMotion(float dt) override {
        if (acc == MOVE) vel.x = dir.x, vel.z = dir.z;
        if (acc == IDLE && Supported()) vel.x = vel.z = 0;
        Add(vel, change);
        change = V_t{};
        if (!Supported() && !p->TstFlag(PSF_NO_GRAVITY) && !hover) vel.y -= 9.8f * dt;
    }
    void CalcNewPosition(float dt) override {
        V_t pos = p->mvPos;
        pos.x += vel.x * dt, pos.y += vel.y * dt, pos.z += vel.z * dt;
        if (pos.y <= 0 && vel.y <= 0) pos.y = 0, vel.y = 0;
        if (!heights.empty()) {
            pos.y = heights.front();
            heights.erase(heights.begin());
        }
        p->mvPos = pos;
        p->mvVelocity = vel;
    }
    bool IsInAir(float, float height) override {
        if (inAir >= 0) return inAir != 0;
        return p->mvPos.y - p->mfGroundY > height && !Supported();
    }
    bool IsHitGround() override { return Supported(); }
    void CheckSupport(float) override {}
    void Beam(V_t* pos) override { p->mvPos = *pos; }
    void Freeze() override { vel = change = V_t{}; }
    void SwapPhantomShape(hkpShape*, const hkVector4&) override {}
    void RotatePhantomShape(const hkMatrix3&, const hkVector4&) override {}
    void RenderShape() override {}
    int GetSupportedState() override { return Supported(); }
    void RenderDebug(float, float, float, float) override {}

    bool Supported() const { return !hover && p->mvPos.y <= 0 && vel.y <= 0; }

    PersonSim* p;
    V_t vel{}, change{}, dir{};
    Acc acc = NONE;
    int crouch = 0;
    int inAir = -1;             // the in-air answer, or -1 to follow the body
    bool hover = false;         // held where it is, no gravity
    std::vector<float> heights; // scripted heights of the next frames

  private:
    void Set(u64 flag, int on) {
        if (on)
            p->SetFlag(flag);
        else
            p->ClrFlag(flag);
        ProcessPhysicalStateChange();
    }
    static void Add(V_t& a, const V_t& b) { a.x += b.x, a.y += b.y, a.z += b.z; }
};

// A component that keeps the messages it hears and hands each to a hook; of any type, with a body.
class HookComponent final : public PhysicalBaseComponent {
  public:
    HookComponent(ComponentContainer* c, u32 type) : PhysicalBaseComponent(0, c), type(type) {}
    int GetType() override { return int(type); }
    void Message(int msg) override {
        heard.push_back(u32(msg));
        if (hook) hook(u32(msg));
    }
    hkpRigidBody* GetRigidBody() const override { return body; }
    int Count(const char* msg) const {
        int n = 0;
        for (u32 m : heard)
            n += m == Key(msg);
        return n;
    }
    u32 type;
    hkpRigidBody* body = nullptr;
    std::vector<u32> heard;
    std::function<void(u32)> hook;
};

class HookContainer final : public ComponentContainer {
  public:
    explicit HookContainer(const Mtx_t* m, u32 type = Key("hook"))
        : ComponentContainer(m, nullptr, nullptr, nullptr, int(Key("hooked")), nullptr, 0, 0, 0, 0),
          comp(this, type) {
        Lock();
    }
    u32 GetNumComponents() override { return 1; }
    Component* GetComponent(unsigned i) override { return i == 0 ? &comp : nullptr; }
    HookComponent comp;
};

class PersonStateTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        Anim_RegisterDatasetFixups();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        DescMgr::Create(0x80000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
        RagdollDesc_Register();
        PersonSimDesc_Register();
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 0);
        const std::string doc = R"(<descriptors>
            <person name="walker">
              <object proxylength="1" proxyradius="0.3"/>
              <land hardspeed="10" veryhardspeed="15" veryharddamage="0.25"/>
              <knockback deathAnim="figure_death"/>
              <sound death="thud" deathbottomlesspit="splash"/>
            </person>
            <person name="spawner"><specialeffects spawneffect="poof"/><spawn isspawnwithalpha="on"/></person>
            <person name="hopper"><air jumpspeed="0.5"/></person>
            <animtable name="figure_states">
              <set move="default" anim="figure_idle" blendtime="6"/>
              <set move="idle" anim="figure_idle" blendtime="6"/>
              <set move="walkfwd" anim="figure_walk" blendtime="6" velocity="1.5"/>
              <set move="runfwd" anim="figure_run" blendtime="6" velocity="4"/>
              <set move="jump" anim="figure_jump" blendtime="3"/>
              <set move="fall" anim="figure_fall" blendtime="6"/>
              <set move="land" anim="figure_land" blendtime="2"/>
              <set move="prone" anim="figure_fall" blendtime="6"/>
              <set move="prone_out" anim="figure_land" blendtime="6"/>
              <set move="throw" anim="figure_hit" blendtime="6"/>
              <set move="deathtemptation" anim="figure_death" blendtime="4"/>
            </animtable>
            <animtable name="figure_stiff">
              <set move="default" anim="figure_idle" blendtime="6"/>
              <set move="idle" anim="figure_idle" blendtime="6"/>
            </animtable>
          </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("states.ddf"))), 5);
        DescMgr::Fixup();
        ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
        SkelAnimCache::Create();
        AnimTableMgr::Create();
    }
    void TearDown() override {
        for (PersonSim* p : persons) {
            if (p->mbCreated) p->Destroy();
            delete p;
        }
        for (HookContainer* c : containers)
            delete c;
        AnimTableMgr::Destroy();
        SkelAnimCache::Destroy();
        DescMgr::Destroy();
        DScriptMgr::Destroy();
        SceneTest::TearDown();
    }

    static const PersonSimDesc* Desc(const char* name) { return PersonSimDesc_Find(Key(name)); }

    // A live person of the sample figure standing at pos, facing +x, on the scripted motion model; its
    // animation table is the figure's with the animations of getting up and throwing.
    PersonSim* Make(const char* desc = "walker", V_t pos = {}) {
        auto* p = new PersonSim;
        persons.push_back(p);
        return Remake(p, desc, pos);
    }
    // Creates p (again, after its Destroy: a pooled person's slot handed out anew) as Make does.
    PersonSim* Remake(PersonSim* p, const char* desc = "walker", V_t pos = {}) {
        const auto* cdesc = static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Key("samplefigure")), int(Key("character"))));
        EXPECT_NE(cdesc, nullptr);
        p->Create(&pos, 0, Desc(desc), cdesc, int(Key("figure_states")), 0, 1, 1, 0, 0, nullptr, nullptr, 0);
        p->Loaded();
        p->mfGroundY = 0; // the ground is at height 0
        delete p->mpLocoMotion;
        p->mpLocoMotion = new FakeLoco(p);
        p->mpLocoMotion->SetPhysicalInternal(1);
        return p;
    }
    static FakeLoco* Loco(PersonSim* p) { return static_cast<FakeLoco*>(p->mpLocoMotion); }

    HookContainer* Container(u32 type = Key("hook")) {
        Mtx_t m;
        PSMTX44Identity(&m);
        auto* c = new HookContainer(&m, type);
        containers.push_back(c);
        return c;
    }

    // Leaves the current state and enters another, as the entry operations do.
    static void Enter(PersonSim* p, int state) {
        if (p->mnState >= 0) p->ExitState();
        p->EnterState(state);
    }

    // The Character takes the request an Enter made outside a frame (its started-callback runs).
    static void Settle(PersonSim* p) {
        if (p->mpCharacter) p->mpCharacter->Update(&p->mRenderMtx, 0, 0, 0);
    }

    // One frame of the person's update as far as the states take part: motion, the state and its
    // request, the new position, the Character (whose callbacks run here) and the hit sub-state's timer.
    // Notes given are added to the main animation's notes that the next frame's state reads.
    void Frame(PersonSim* p, float dt = 1.0f / 30, int notes = 0) {
        if (!p->mbCreated) return;
        p->mfFrameTime = dt;
        p->mpLocoMotion->CheckSupport(dt);
        p->mpLocoMotion->UpdateMotion(dt);
        p->mnRequestedState = -1;
        if (p->mnState >= 0)
            if (PersonSim::StateFn fn = PersonSim::maFuncTable[p->mnState].state) (p->*fn)();
        if (!p->mbCreated) return;
        const int r = p->mnRequestedState;
        if (r >= 0 && r != p->mnState) {
            p->ExitState();
            if (!p->mbCreated) return;
            p->EnterState(r);
            if (!p->mbCreated) return;
        }
        p->mpLocoMotion->CalcNewPosition(dt);
        p->CalcPlayerMtx();
        if (Character* c = p->mpCharacter) {
            c->Update(&p->mRenderMtx, dt, 0, 0);
            if (!p->mbCreated) return;
            if (notes && c->mpMasker) c->mpMasker->mvBaseNotes |= notes;
        }
        if (p->mnSubState == PSS_HIT && !p->mbSubStateWaitAnim) {
            p->mfSubStateTime -= dt;
            if (p->mfSubStateTime <= 0) p->mnSubState = PSS_NONE;
        }
    }
    // Frames until the person leaves `state` (at most `limit`); how many ran.
    int RunWhileIn(PersonSim* p, int state, int limit, float dt = 1.0f / 30) {
        int n = 0;
        while (p->mbCreated && p->mnState == state && n < limit)
            Frame(p, dt), ++n;
        return n;
    }

    static float Seconds(const char* anim) {
        return SkelAnim_Duration(static_cast<const SkelAnim*>(DB_GetSkelAnim(Key(anim)))) / 4800.0f;
    }

    std::vector<PersonSim*> persons;
    std::vector<HookContainer*> containers;
};

} // namespace person_states
