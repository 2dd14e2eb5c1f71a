// The person's frame update: requested state changes, death and its guards, the hit sub-state's timer,
// health and energy regeneration, the replaced Character's deferred deletion, the level of detail by
// camera distance, and states that end the person in the middle of its update.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ai/ai_encounter_zone_component.h"
#include "anim/anim_descs.h"
#include "anim/skel_anim.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "sound/sound_emitter.h"
#include "tests/support/sound_env.h"

namespace person_update_test {

namespace {

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// A person whose alert and throw rows run the test's own functions: they log their calls and run the
// action the test gives.
class ScriptedPerson : public PersonSim {
  public:
    static std::vector<std::string> sLog;
    static std::function<void(PersonSim*, const char*)> sAction;

    void Enter() { Note("enter"); }
    void Exit() { Note("exit"); }
    void State() { Note("state"); }
    void EnterOther() { Note("enter-other"); }
    void ExitOther() { Note("exit-other"); }
    void StateOther() { Note("state-other"); }

  private:
    void Note(const char* what) {
        sLog.push_back(what);
        if (sAction) sAction(this, what);
    }
};
std::vector<std::string> ScriptedPerson::sLog;
std::function<void(PersonSim*, const char*)> ScriptedPerson::sAction;

constexpr int kScripted = PS_ALERT, kOther = PS_THROW;

template <class F> PersonSim::StateFn Fn(F f) {
    return static_cast<PersonSim::StateFn>(f);
}

class PersonUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="walker"><health enableregenerate="yes" timetoregen="0.5" minregentime="1"
                healthregenrate="1" regensfx="regen"/><energy maxenergy="1" regenrate="0.5"/></person>
            <person name="railed"><movementmode mode="spline"/></person>
            <character name="blank" uselod="yes"/>
        </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 3);
        DescMgr::Fixup();
        mSavedAlert = PersonSim::maFuncTable[kScripted];
        mSavedThrow = PersonSim::maFuncTable[kOther];
        PersonSim::maFuncTable[kScripted] = {Fn(&ScriptedPerson::Enter), Fn(&ScriptedPerson::Exit),
                                             Fn(&ScriptedPerson::State), "scripted"};
        PersonSim::maFuncTable[kOther] = {Fn(&ScriptedPerson::EnterOther), Fn(&ScriptedPerson::ExitOther),
                                          Fn(&ScriptedPerson::StateOther), "other"};
        ScriptedPerson::sLog.clear();
        ScriptedPerson::sAction = nullptr;
        AiEncounterZoneComponent::mnNumActiveEncounters = 0;
    }
    void TearDown() override {
        ScriptedPerson::sAction = nullptr;
        PersonSim::maFuncTable[kScripted] = mSavedAlert;
        PersonSim::maFuncTable[kOther] = mSavedThrow;
        if (mPerson.mbCreated) mPerson.Destroy();
        delete mpPerson;
        AiEncounterZoneComponent::mnNumActiveEncounters = 0;
        DescMgr::Destroy();
    }
    static const PersonSimDesc* Desc(const char* name) { return PersonSimDesc_Find(Key(name)); }
    static const CharacterDesc* CharDesc(const char* name) {
        return static_cast<const CharacterDesc*>(DescMgr::FindID(int(Key(name)), int(Key("character"))));
    }
    void Make(const char* desc = "walker", const CharacterDesc* cdesc = nullptr) {
        const V_t pos{};
        mPerson.Create(&pos, 0, Desc(desc), cdesc, 0, 0, 1, 1, 0, 0, nullptr, nullptr, 0);
    }
    // Puts the person into the scripted state directly, as code outside the State functions does.
    void GoTo(int state) {
        mPerson.ExitState();
        mPerson.EnterState(state);
        ScriptedPerson::sLog.clear();
    }
    std::string Log() {
        std::string s;
        for (const std::string& e : ScriptedPerson::sLog)
            s += (s.empty() ? "" : " ") + e;
        ScriptedPerson::sLog.clear();
        return s;
    }

    PersonSim::StateRow mSavedAlert{}, mSavedThrow{};
    ScriptedPerson* mpPerson = new ScriptedPerson; // script-visible objects live in engine memory
    PersonSim& mPerson = *mpPerson;
};

} // namespace

TEST_F(PersonUpdateTest, OnlyARequestMadeByTheStateFunctionChangesTheState) {
    struct Case {
        const char* name;
        int requestInState; // written by the State function, -2 none
        int requestOutside; // written before the update, -2 none
        const char* log;
        int state, prev;
    };
    const Case cases[] = {
        {"none", -2, -2, "state", kScripted, PS_IDLE},
        {"same state", kScripted, -2, "state", kScripted, PS_IDLE},
        {"other state", kOther, -2, "state exit enter-other", kOther, kScripted},
        {"outside the state", -2, kOther, "state", kScripted, PS_IDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        GoTo(kScripted);
        ScriptedPerson::sAction = [&](PersonSim* p, const char* what) {
            if (std::string(what) == "state" && c.requestInState != -2)
                p->mnRequestedState = c.requestInState;
        };
        if (c.requestOutside != -2) mPerson.mnRequestedState = c.requestOutside;
        mPerson.Update(1.0f / 30);
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(mPerson.mnState, c.state);
        EXPECT_EQ(mPerson.mnPrevState, c.prev);
        ScriptedPerson::sAction = nullptr;
        mPerson.Destroy();
    }
}

TEST_F(PersonUpdateTest, DeathWaitsForKnockbackAndNeverComesWithNoDie) {
    Make();
    mPerson.mfMaxHealth = 1;
    GoTo(PS_KNOCKBACK);
    mPerson.Damage(2, int(Key("attack_melee")), 0, 0);
    for (int i = 0; i < 3; ++i)
        mPerson.Update(1.0f / 30);
    EXPECT_EQ(mPerson.mnState, PS_KNOCKBACK);
    EXPECT_EQ(u32(mPerson.mnDeathType), Key("attack_melee"));
    GoTo(kScripted);
    mPerson.Update(1.0f / 30);
    EXPECT_EQ(mPerson.mnState, PS_DEAD);
    EXPECT_EQ(Log(), "state exit");

    // The causes of a death, and the flags that keep the cause unset or the person alive.
    struct Case {
        const char* type;
        u64 flags;
        bool dies;
    };
    const Case cases[] = {
        {"attack_damagezone", 0, true},
        {"attack_bottomlesspit", 0, true},
        {"attack_tickle", 0, false},
        {"attack_melee", PSF_NO_DIE, false},
        {"attack_melee", PSF_INVULNERABLE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mPerson.Destroy();
        Make();
        GoTo(kScripted);
        mPerson.mnLastDamageType = int(Key(c.type));
        mPerson.mfHealth = 0;
        mPerson.SetFlag(c.flags);
        for (int i = 0; i < 3; ++i)
            mPerson.Update(1.0f / 30);
        EXPECT_EQ(mPerson.mnState == PS_DEAD, c.dies);
        EXPECT_EQ(mPerson.mnDeathType != 0, c.dies);
    }
    // A death cause already set never kills a person that cannot die.
    mPerson.mnDeathType = int(Key("attack_melee"));
    mPerson.SetFlag(PSF_NO_DIE);
    mPerson.Update(1.0f / 30);
    EXPECT_EQ(mPerson.mnState, kScripted);
}

TEST_F(PersonUpdateTest, TheHitSubStateTimerRunsOnlyOnceItsAnimationStarted) {
    Make();
    mPerson.mnSubState = PSS_HIT;
    mPerson.mbSubStateWaitAnim = 1;
    for (int i = 0; i < 30; ++i)
        mPerson.Update(0.1f);
    EXPECT_EQ(mPerson.mnSubState, PSS_HIT);

    SkelAnim anim{};
    anim.startTime = 4800;
    anim.endTime = 4800 * 1.5f; // half a second
    PersonSim::SubStateAnimCB(nullptr, &mPerson, &anim);
    EXPECT_EQ(mPerson.mbSubStateWaitAnim, 0);
    for (int i = 0; i < 3; ++i)
        mPerson.Update(0.125f);
    EXPECT_EQ(mPerson.mnSubState, PSS_HIT);
    mPerson.Update(0.125f); // exactly the animation's length
    EXPECT_EQ(mPerson.mnSubState, PSS_NONE);
}

TEST_F(PersonUpdateTest, RegenerationStepsThroughItsPhases) {
    using Cinder::Sound::SoundEmitter;
    struct Case {
        const char* name;
        float health;
        // mnRegenStep after each update of 0.25 s; 0 once the flag is cleared.
        std::vector<int> steps;
    };
    const Case cases[] = {
        // delay 0.5 s, then starting, then at full health it waits minregentime (1 s) before finishing
        {"at full health", 1.0f, {100, 101, 102, 103, 103, 103, 103, 104, 0}},
        // 1 health per second from 0.5: a quarter per update, full after two updates of regenerating
        {"half health", 0.5f, {100, 101, 102, 102, 102, 103}},
    };
    SoundTestEnv sounds({"regen"}, 100.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        mPerson.mfMaxHealth = 1;
        mPerson.mfHealth = c.health + 0.5f;
        mPerson.Damage(0.5f, int(Key("attack_melee")), 0, 0);
        ASSERT_TRUE(mPerson.TstFlag(PSF_REGENERATING));
        std::vector<int> seen;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            mPerson.Update(0.25f);
            seen.push_back(mPerson.TstFlag(PSF_REGENERATING) ? mPerson.mnRegenStep : 0);
            if (seen.back() == 102) { EXPECT_TRUE(SoundEmitter::IsPlaying(&mPerson.mpRegenSound)); }
        }
        EXPECT_EQ(seen, c.steps);
        EXPECT_FLOAT_EQ(mPerson.mfHealth, 1.0f);
        EXPECT_FALSE(SoundEmitter::IsPlaying(&mPerson.mpRegenSound));
        mPerson.Destroy();
    }
}

TEST_F(PersonUpdateTest, EnergyStopsRegeneratingDuringEncounters) {
    struct Case {
        int encounters;
        u64 flags;
        s32 cheats;
        float energy;
    };
    const Case cases[] = {
        {0, 0, 0, 0.75f}, {2, 0, 0, 0.5f}, {2, PSF_ENERGY_REGEN_OVERRIDE, 0, 0.75f},
        {1, 0, 1, 0.75f}, {1, 0, 2, 0.5f}, // the health cheat does not touch energy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encounters << " " << c.flags << " " << c.cheats);
        Make();
        mPerson.mfEnergy = 0.5f;
        mPerson.SetFlag(c.flags);
        mPerson.mnCheatFlags = c.cheats;
        AiEncounterZoneComponent::mnNumActiveEncounters = c.encounters;
        mPerson.Update(0.5f);
        EXPECT_FLOAT_EQ(mPerson.mfEnergy, c.energy);
        mPerson.Update(10.0f);
        if (c.energy > 0.5f) { EXPECT_FLOAT_EQ(mPerson.mfEnergy, 1.0f); } // capped at the maximum
        mPerson.Destroy();
    }
}

// The drawn body eases toward its side amount at 5 per second: a long frame (a slow machine, a fast
// time scale) arrives at the amount and never passes it, and the drawn matrix stays a matrix.
TEST_F(PersonUpdateTest, TheSmoothedSideAmountNeverPassesItsTarget) {
    struct Case {
        float dt, after; // the smoothed amount after one frame toward -1
    };
    const Case cases[] = {{0.1f, -0.5f}, {0.2f, -1.0f}, {0.4f, -1.0f}, {1.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Make();
        GoTo(kScripted);
        ScriptedPerson::sAction = [](PersonSim* p, const char* what) {
            if (std::string(what) == "state") p->mfSideAmount = -1;
        };
        mPerson.Update(c.dt);
        EXPECT_NEAR(mPerson.mfSmoothSideAmount, c.after, 1e-6f);
        for (int i = 0; i < 3; ++i) {
            mPerson.Update(c.dt);
            EXPECT_GE(mPerson.mfSmoothSideAmount, -1.0f);
            EXPECT_LE(mPerson.mfSmoothSideAmount, 0.0f);
        }
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(std::isfinite(mPerson.mRenderMtx.m[r][k])) << r << "," << k;
        ScriptedPerson::sAction = nullptr;
        mPerson.Destroy();
    }
}

TEST_F(PersonUpdateTest, AReplacedCharacterGoesOnTheSecondUpdate) {
    Make("walker", CharDesc("blank"));
    ASSERT_NE(mPerson.mpCharacter, nullptr);
    Character* old = mPerson.mpCharacter;
    mPerson.mpOldCharacter = old;
    mPerson.mpCharacter = new Character(CharDesc("blank"), 0, PersonSim::NoteTrackCB, &mPerson, 0);
    mPerson.mnOldCharacterFrames = 0;
    mPerson.Update(1.0f / 30);
    EXPECT_EQ(mPerson.mpOldCharacter, old);
    mPerson.Update(1.0f / 30);
    EXPECT_EQ(mPerson.mpOldCharacter, nullptr); // deleted (the sanitizer build sees a double delete)
    mPerson.Update(1.0f / 30);
    EXPECT_NE(mPerson.mpCharacter, nullptr);
}

TEST_F(PersonUpdateTest, TheLevelOfDetailFollowsTheCameraDistance) {
    CameraManager::Init(0, 0, 640, 480);
    Make("walker", CharDesc("blank"));
    ASSERT_NE(mPerson.mpCharacter, nullptr);
    struct Case {
        float distance;
        int deadPhase;
        int lod;
    };
    const Case cases[] = {{0, 0, 0},     {16.9f, 0, 0}, {17.1f, 0, 1}, {29.9f, 0, 1}, {30.1f, 0, 2},
                          {44.9f, 0, 2}, {45.1f, 0, 3}, {60, 2, 2},    {60, 11, 2},   {60, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " phase " << c.deadPhase);
        CamGame* cam = CameraManager::GetActiveCamera();
        cam->cam.eye = V_t{{mPerson.mvPos.x, mPerson.mvPos.y, mPerson.mvPos.z + c.distance}};
        mPerson.mnDeadPhase = c.deadPhase;
        mPerson.mfDeadTime = 10; // a dying person stays in its phase this frame
        if (c.deadPhase) mPerson.mnState = PS_DEAD;
        mPerson.Update(1.0f / 30);
        EXPECT_EQ(mPerson.mpCharacter->mnRequestedLod, c.lod);
    }
}

TEST_F(PersonUpdateTest, AStateMayEndThePersonInTheMiddleOfItsUpdate) {
    struct Case {
        const char* when;
        bool makeAgain; // the person is made live again at once (the pool hands it out anew)
    };
    const Case cases[] = {
        {"state", false}, {"exit", false}, {"enter-other", false}, {"state", true}, {"enter-other", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.when << (c.makeAgain ? " and made again" : ""));
        Make("walker", CharDesc("blank"));
        GoTo(kScripted);
        const bool again = c.makeAgain;
        ScriptedPerson::sAction = [&, again](PersonSim* p, const char* what) {
            if (std::string(what) == "state") p->mnRequestedState = kOther;
            if (std::string(what) != c.when) return;
            p->Destroy();
            if (again) Make("railed");
        };
        mPerson.Update(1.0f / 30);
        ScriptedPerson::sAction = nullptr;
        EXPECT_EQ(mPerson.mbCreated, c.makeAgain ? 1 : 0);
        EXPECT_EQ(mPerson.mpCharacter, nullptr);
        if (c.makeAgain) {
            // The new life starts as made: its first update has not run yet.
            EXPECT_EQ(mPerson.mnState, PS_IDLE);
            EXPECT_FLOAT_EQ(mPerson.mfFrameTime, 0);
            mPerson.Update(1.0f / 30);
            mPerson.Destroy();
        }
    }
}

TEST_F(PersonUpdateTest, ARiderFollowsItsMatrixAndADamageZoneHurtsByPeriod) {
    Make("railed");
    Mtx_t ride;
    PSMTX44Identity(&ride);
    // The carrier faces (cos 0.3, 0, sin 0.3): its forward row, row 2.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    ride.m[0][0] = s, ride.m[0][2] = -c, ride.m[2][0] = c, ride.m[2][2] = s;
    ride.m[3][0] = 5, ride.m[3][1] = 1, ride.m[3][2] = -2;
    mPerson.mpAttachMtx = &ride;
    mPerson.SetFlag(PSF_ATTACHED | PSF_ATTACH_ROTATE);
    mPerson.Update(1.0f / 30);
    EXPECT_FLOAT_EQ(mPerson.mvPos.x, 5);
    EXPECT_FLOAT_EQ(mPerson.mvPos.z, -2);
    // The rider faces the way its carrier faces.
    EXPECT_NEAR(std::cos(mPerson.mfAttachAngle), c, 1e-5);
    EXPECT_NEAR(std::sin(mPerson.mfAttachAngle), s, 1e-5);
    EXPECT_NEAR(std::cos(mPerson.mfAngle), c, 1e-5);
    EXPECT_NEAR(std::sin(mPerson.mfAngle), s, 1e-5);
    EXPECT_NEAR(mPerson.mMtx.m[2][0], c, 1e-5);
    EXPECT_NEAR(mPerson.mMtx.m[2][2], s, 1e-5);
    EXPECT_FLOAT_EQ(mPerson.mMtx.m[3][0], 5);

    // A damage zone takes its damage times the damage factor, once, whenever its period has run out,
    // first at once.
    mPerson.ClrFlag(PSF_ATTACHED);
    mPerson.mfMaxHealth = mPerson.mfHealth = 1;
    mPerson.mfDamageZoneDamage = 0.25f;
    mPerson.mfDamageZonePeriod = 0.5f;
    mPerson.mfDamageFactor = 0.5f;
    std::vector<float> health;
    for (int i = 0; i < 6; ++i) {
        mPerson.Update(0.2f);
        health.push_back(mPerson.mfHealth);
    }
    const std::vector<float> want = {0.875f, 0.875f, 0.75f, 0.75f, 0.75f, 0.625f};
    ASSERT_EQ(health.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(health[i], want[i], 1e-5) << i;
    EXPECT_EQ(u32(mPerson.mnLastDamageType), Key("attack_damagezone"));
}

} // namespace person_update_test
