// A live person over a motion model of the test's own (it records what the person asks of its body),
// with "person" descriptors written by the toolkit and the script manager for the person's callbacks.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "tools/lib/desc_writer.h"

// Records positions, velocities, impulses and freezes; answers "in the air" as the test sets it.
class RecordingLoco final : public LocoMotion {
  public:
    explicit RecordingLoco(PersonSim* p) : person(p) {}
    int GetMotionType() override { return 0; }
    void InitPhysical(int, int) override {}
    void SetPhysicalInternal(int on) override { stateFlag(PSF_STATE_PHYSICAL, on); }
    void ForcePhysicalInternal(int on) override { stateFlag(PSF_FORCE_PHYSICAL, on); }
    void ProcessPhysicalStateChange() override {}
    hkpRigidBody* GetRigidBody() override { return nullptr; }
    hkpShape* GetPhantomShape() override { return nullptr; }
    void SetCrouch(int, int) override {}
    const V_t* GetDirection() override { return &velocity; }
    void SetUpdateFrequency(int) override {}
    int GetUpdateFrequency() const override { return 1; }
    const V_t* GetPosition() override { return &position; }
    void SetPosition(V_t* p) override {
        position = *p;
        ++positions;
    }
    V_t* GetVelocity() override { return &velocity; }
    void SetVelocity(V_t* v) override { velocity = *v; }
    void SetVelChange(V_t* v) override { change = *v; }
    void ClearVelocity() override { velocity = change = V_t{}; }
    void IncrVelocity(const V_t* v) override { velocity.x += v->x, velocity.y += v->y, velocity.z += v->z; }
    void IncrVelChange(const V_t* v) override { change.x += v->x, change.y += v->y, change.z += v->z; }
    void CalcIdleAcc() override {}
    void CalcClimbIdleAcc() override {}
    void CalcMoveAcc(const V_t*) override {}
    void CalcThrownAcc(const V_t*) override {}
    void CalcAirAcc(const V_t*) override {}
    void CalcAirAttackAcc(const V_t*) override {}
    void UpdateMotion(float) override {}
    void CalcNewPosition(float) override { person->mvPos = position; }
    bool IsInAir(float, float) override { return inAir; }
    bool IsHitGround() override { return false; }
    void CheckSupport(float) override {}
    void Beam(V_t* p) override { position = *p; }
    void Freeze() override { ++freezes; }
    void SwapPhantomShape(hkpShape*, const hkVector4&) override {}
    void RotatePhantomShape(const hkMatrix3&, const hkVector4&) override {}
    void RenderShape() override {}
    int GetSupportedState() override { return 1; }
    void RenderDebug(float, float, float, float) override {}

    PersonSim* person;
    V_t position{}, velocity{}, change{};
    int positions = 0, freezes = 0;
    bool inAir = false;

  private:
    void stateFlag(u64 f, int on) { on ? person->SetFlag(f) : person->ClrFlag(f); }
};

inline u32 PersonKey(const char* name) {
    return Cinder::Crc32(name).Value();
}

class PersonFixture : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
    }
    void TearDown() override {
        if (mpPerson && mpPerson->mbCreated) mpPerson->Destroy();
        delete mpPerson;
        DescMgr::Destroy();
        DScriptMgr::Destroy();
    }
    // Adds the descriptors the writer holds.
    static void AddDescriptors(DescXmlWriter& w, int count) {
        const std::string doc = w.Finish();
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), count) << doc;
    }
    // Makes the person live with the descriptor over a recording motion model; its world matrix is the
    // identity (right axis +x, forward axis +z).
    void Make(const char* desc, int player = 0) {
        const PersonSimDesc* d = PersonSimDesc_Find(PersonKey(desc));
        ASSERT_NE(d, nullptr) << desc;
        const V_t pos{};
        mpPerson->Create(&pos, 0, d, nullptr, 0, 0, 1, 1, 0, player, nullptr, nullptr, 0);
        if (mpPerson->mpLocoMotion) {
            mpPerson->mpLocoMotion->Destroy();
            delete mpPerson->mpLocoMotion;
        }
        loco = new RecordingLoco(mpPerson);
        mpPerson->mpLocoMotion = loco;
        mpPerson->mfHealth = mpPerson->mfMaxHealth = 1;
        mpPerson->mnDeathType = mpPerson->mnLastDamageType = 0; // a new life has no death pending
        PSMTX44Identity(&mpPerson->mMtx);
    }

    PersonSim* mpPerson = new PersonSim; // script-visible objects live in engine memory
    RecordingLoco* loco = nullptr;
};
