// The cameras scripts steer: the rail camera's take-over, easing and jump bob, the rail it follows,
// and the aim camera's turning, limits and shoulder.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_track.h"
#include "core/components/component_container_mgr.h"
#include "player/rail_camera_component.h"
#include "player/camera_aim.h"
#include "player/camera_descs.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "character/player_input.h"
#include "render/cam.h"
#include "tests/character/person_fixture.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/anim_writer.h"

namespace {

class ScriptedCameras : public PersonFixture {
  protected:
    void SetUp() override {
        PersonFixture::SetUp();
        BaseCamDesc_Register();
        FixedCamDesc_Register();
        RailCamDesc_Register();
        CamAimDesc_Register();
        PSMTX44Identity(&m);
        DescXmlWriter w;
        w.Begin("person", "aimer");
        w.End();
        AddDescriptors(w, 1);
    }
    Mtx_t m;
};

// The camera that had the view: at (0, 0, 0) looking along +x.
class StillCamera : public BaseCamera {
  public:
    explicit StillCamera(const Mtx_t* m) : BaseCamera(m) {
        mvLookAt = V_t{{10, 0, 0}};
        if (mpCamera) PSMTX44Identity(&mpCamera->mtx);
    }
    void Update(PlayerInput*, float) override {}
    void Blend(const BaseCamera*) override {}
    void Reset(int) override {}
};

// More than just under 30 degrees of yaw apart, and not from the follow camera: a cut to the goals.
TEST_F(ScriptedCameras, ATakeOverTurningTheViewFarCutsElseTheEyeTravels) {
    struct Case {
        const char* name;
        V_t eyeGoal, lookGoal;
        bool cut;
    };
    const Case cases[] = {
        {"40 degrees off", V_t{{0, 0, 0}}, V_t{{10 * std::cos(0.7f), 0, 10 * std::sin(0.7f)}}, true},
        {"20 degrees off, 4 away", V_t{{-4, 0, 0}}, V_t{{10 * std::cos(0.35f), 0, 10 * std::sin(0.35f)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillCamera from(&m);
        CameraRail rail(&m);
        rail.mbLookAtOnRail = 1;
        rail.mvEyeGoal = c.eyeGoal;
        rail.mvLookAtGoal = c.lookGoal;
        rail.Blend(&from);
        ASSERT_TRUE(rail.IsBlending());
        rail.Update(nullptr, 0.1f);
        const V_t& e = rail.GetEye();
        if (c.cut) {
            EXPECT_FLOAT_EQ(e.x, c.eyeGoal.x);
            EXPECT_FALSE(rail.IsBlending()) << "arrived at once";
        } else {
            // "movetransitionspeed" 1: a tenth of a unit in a tenth of a second
            EXPECT_NEAR(e.x, -0.1f, 1e-4f);
            EXPECT_TRUE(rail.IsBlending());
        }
    }
}

TEST_F(ScriptedCameras, ABlendTimeArrivesWhenItRunsOutAndNoLagSticksToTheGoal) {
    CameraRail rail(&m);
    rail.mvEye = V_t{{0, 0, 0}};
    rail.mvEyeGoal = V_t{{12, 0, 0}};
    rail.mfBlendTime = 2;
    const float want[] = {4, 8, 12}; // w = 0.5 / 1.5, 0.5 / 1.0, 0.5 / 0.5
    for (float x : want) {
        rail.Update(nullptr, 0.5f);
        EXPECT_NEAR(rail.GetEye().x, x, 1e-4f);
    }
    // a blend time that runs out inside the frame moves nothing, then is 0
    rail.mvEyeGoal = V_t{{20, 0, 0}};
    rail.mfBlendTime = 0.3f;
    rail.Update(nullptr, 0.5f);
    EXPECT_NEAR(rail.GetEye().x, 12, 1e-4f);
    EXPECT_EQ(rail.mfBlendTime, 0);
    // lag factor 0, no blend time: on the goal every frame
    RailCamDesc noLag{0, 0, 1, 1};
    rail.mpRailDesc = &noLag;
    rail.Update(nullptr, 0.1f);
    EXPECT_FLOAT_EQ(rail.GetEye().x, 20);
    // the default lag 0.1 eases by 0.1 x dt of the way
    const RailCamDesc lag{0, 0.1f, 1, 1};
    rail.mpRailDesc = &lag;
    rail.mvEyeGoal = V_t{{30, 0, 0}};
    rail.Update(nullptr, 0.5f);
    EXPECT_NEAR(rail.GetEye().x, 20.5f, 1e-4f);
}

// The last frame of a blend time: w = dt / the time left, within 0..1. Left at exactly 0 the camera
// lands on goals that moved during the blend; run past 0 it stays where it is.
TEST_F(ScriptedCameras, ABlendTimeEndingOnTheFrameLandsOnTheGoalEndingInsideItStays) {
    struct Case {
        const char* name;
        float blendTime;
        float eyeX;
    };
    const Case cases[] = {
        {"ends on the frame", 0.5f, 20},
        {"ends inside the frame", 0.3f, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRail rail(&m);
        rail.mvEye = V_t{{12, 0, 0}};
        rail.mvEyeGoal = V_t{{20, 0, 0}};
        rail.mfBlendTime = c.blendTime;
        rail.Update(nullptr, 0.5f);
        EXPECT_NEAR(rail.GetEye().x, c.eyeX, 1e-4f);
        EXPECT_EQ(rail.mfBlendTime, 0);
    }
}

// A second jump between 30 and 70 percent of the predicted air time raises the bob once.
TEST_F(ScriptedCameras, TheJumpBobTakesADoubleJumpOnceInsideItsWindow) {
    CameraRail rail(&m);
    rail.SetUpJump(5, 3, 1); // air time 2 x 5 / 8.8
    rail.mfJumpHeight = -1;  // no bob running
    rail.DoAction(PLAYERMODE_JUMP);
    EXPECT_FLOAT_EQ(rail.mfJumpVel, 5);
    EXPECT_NEAR(rail.mfJumpDuration, 10 / 8.8f, 1e-5f);
    rail.Update(nullptr, 0.2f); // 18 percent
    const float v = rail.mfJumpVel;
    rail.DoAction(PLAYERMODE_JUMP);
    EXPECT_FLOAT_EQ(rail.mfJumpVel, v) << "too early";
    rail.Update(nullptr, 0.3f); // 44 percent
    rail.DoAction(PLAYERMODE_JUMP);
    EXPECT_NEAR(rail.mfJumpVel, v - 19.6f * 0.3f + 3, 1e-4f);
    rail.DoAction(PLAYERMODE_JUMP);
    EXPECT_NEAR(rail.mfJumpVel, v - 19.6f * 0.3f + 3, 1e-4f) << "once";
}

// The stick's x, cubed, turns the person only beyond 0.1; with limits it stops at the limit.
TEST_F(ScriptedCameras, TheAimStickTurnsThePersonBeyondItsThresholdAndStopsAtTheLimits) {
    Make("aimer");
    CameraAim aim(&m, mpPerson);
    PlayerInput in;
    for (float x : {0.46f, 0.47f}) {
        mpPerson->mfAngle = 0;
        in.mvStickX = x;
        aim.Update(&in, 1.0f);
        if (x < 0.465f)
            EXPECT_FLOAT_EQ(mpPerson->mfAngle, 0) << x;
        else
            EXPECT_NEAR(mpPerson->mfAngle, x * x * x * aim.mpAimDesc->turnspeed, 1e-5f) << x;
    }
    // limits of 0.5 either way round the facing at the time: held at centre + 0.5
    mpPerson->mfAngle = 1;
    aim.SetCameraAimLimits(1.2f, 2.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(aim.mpAimDesc->minpitch, 1.2f);
    in.mvStickX = 1;
    for (int i = 0; i < 10; ++i)
        aim.Update(&in, 0.1f);
    EXPECT_NEAR(mpPerson->mfAngle, 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(aim.mfYawOffset, 0.5f);
    // pitch 0 and 0 switch the limits off and put the descriptor's pitch limits back to 60 and 130
    aim.SetCameraAimLimits(0, 0, 9, 9);
    EXPECT_EQ(aim.mbYawLimits, 0);
    EXPECT_FLOAT_EQ(aim.mfLimitLow, 0);
    EXPECT_NEAR(aim.mpAimDesc->minpitch, 60 * 3.1415927f / 180, 1e-5f);
    EXPECT_NEAR(aim.mpAimDesc->maxpitch, 130 * 3.1415927f / 180, 1e-5f);
    // the pitch stays between them
    in.mvStickX = 0;
    in.mvStickY = 1;
    for (int i = 0; i < 40; ++i)
        aim.Update(&in, 0.1f);
    EXPECT_NEAR(aim.mfPitch, aim.mpAimDesc->maxpitch, 1e-5f);
}

// The rail camera component: the first closest query puts the time at the closest point at once,
// later ones make it glide there at "movespeed".
class RailComponent : public ComponentTest {};

TEST_F(RailComponent, TheFirstQuerySnapsLaterOnesGlideAtTheMoveSpeed) {
    Archetypes(R"(<archetype name="rail"><component name="r" type="railcamera">
                    <int name="IsActive" value="1"/><float name="movespeed" value="2"/></component></archetype>)");
    Mtx_t at;
    PSMTX44Identity(&at);
    at.m[3][2] = 5; // the rail's container 5 along z
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, int(Cinder::Crc32("rail").Value()), 1, 0, 0,
                                                                   nullptr);
    ASSERT_NE(c, nullptr);
    auto* rail = static_cast<RailCameraComponent*>(c->GetComponentByType(int(RailCameraComponent::kTypeId)));
    ASSERT_NE(rail, nullptr);
    // a straight rail along x from 0 to 10, its times the distance
    AnimTrackWriter w(KEY_BEZV);
    w.Key(0, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    w.Key(10, {0, 0, 0, 0, 0, 0, 10, 0, 0});
    std::vector<u8> bytes = w.Bytes();
    ASSERT_GT(AnimTrack_Fix(bytes.data(), u32(bytes.size()), "rail"), 0u);
    rail->SetTrack(reinterpret_cast<const AnimTrack*>(bytes.data()));
    c->UpdateCompMtx();

    // the rail's own point at time 6 (the key type eases between its keys)
    V_t at6{};
    u16 cursor = 0;
    float t6 = 6;
    AnimTrack_Interp(rail->GetTrack(), &cursor, &t6, &at6.x);
    V_t p;
    const V_t near6{{6, 0, 8}};
    ASSERT_TRUE(rail->GetClosestPosition(&p, &near6));
    EXPECT_NEAR(p.x, at6.x, 1e-4f) << "at once";
    EXPECT_NEAR(p.z, 5, 1e-4f) << "in world space";
    const V_t near2{{2, 0, 5}};
    rail->GetClosestPosition(&p, &near2);
    EXPECT_NEAR(p.x, at6.x, 1e-4f) << "the time stays until the rail's update";
    rail->Update(0.5f);
    EXPECT_FLOAT_EQ(rail->GetCurrentTime(), 5);
    rail->Update(10);
    EXPECT_FLOAT_EQ(rail->GetCurrentTime(), 2) << "stops exactly at the target, from above";
    EXPECT_NEAR(rail->GetClosestTime(&near6), 0.2f, 1e-5f) << "current time over the span";
    rail->ResetTimes();
    EXPECT_NEAR(rail->GetClosestTime(&near6), 0.6f, 1e-5f) << "after a reset the first query snaps again";
    c->Release();
}

// "setclosestoffset" and its look-at form: the rail's point an offset in metres beyond the closest
// time, the metres counted by the rail's "raillength" (not by its track's span).
TEST_F(RailComponent, TheClosestOffsetIsMeasuredInTheRailsLength) {
    Archetypes(R"(<archetype name="longrail"><component name="r" type="railcamera">
                    <int name="IsActive" value="1"/><float name="raillength" value="20"/></component></archetype>
                  <archetype name="bare"><component name="r" type="railcamera">
                    <int name="IsActive" value="1"/></component></archetype>)");
    AnimTrackWriter w(KEY_BEZV);
    w.Key(0, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    w.Key(10, {0, 0, 0, 0, 0, 0, 10, 0, 0});
    std::vector<u8> bytes = w.Bytes();
    ASSERT_GT(AnimTrack_Fix(bytes.data(), u32(bytes.size()), "rail"), 0u);
    Mtx_t at;
    PSMTX44Identity(&at);
    std::unique_ptr<CameraRail> owner(new CameraRail(&at)); // scripts hold it: in the engine's memory
    CameraRail& cam = *owner;
    cam.mfExtraWeight = 1; // the reference point is the extra target
    cam.mvExtraTarget = V_t{{2, 0, 1}}; // time 0.2 of the span of 10
    struct Case {
        const char *archetype, *function;
        float offset;
        float time; // < 0: the goal is left as it was
        bool lookAt;
    } cases[] = {{"longrail", "setclosestoffset", 5, 0.45f, false},
                 {"longrail", "lookat_setclosestoffset", -8, 0.0f, true},
                 {"longrail", "setclosestoffset", 30, 1.0f, false},
                 {"bare", "setclosestoffset", 5, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << c.offset);
        const u32 name = Cinder::Crc32(c.archetype).Value();
        ComponentContainer* rc = ComponentContainerMgr::CreateContainer(&at, int(name), 0, int(name), 1, nullptr);
        ASSERT_NE(rc, nullptr);
        auto* rail = static_cast<RailCameraComponent*>(rc->GetComponentByType(int(RailCameraComponent::kTypeId)));
        ASSERT_NE(rail, nullptr);
        rail->SetTrack(reinterpret_cast<const AnimTrack*>(bytes.data()));
        rc->UpdateCompMtx();
        const V_t before{{-7, -7, -7}};
        cam.mvEyeGoal = cam.mvLookAtGoal = before;
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, cam.GetKestrelTable());
        VM::GetStack(safe + 1)->Set(VM::TYPE_USERDATA, name);
        VM::SetNumber(VM::GetStack(safe + 2), c.offset);
        VM::Call(VM::GetTableVar(cam.GetKestrelClass(), Cinder::Crc32(c.function))->Object(), safe, 3, -1);
        const V_t& goal = c.lookAt ? cam.mvLookAtGoal : cam.mvEyeGoal;
        if (c.time < 0) {
            EXPECT_EQ(goal.x, before.x) << "a rail of no length has no offsets";
        } else {
            V_t want;
            ASSERT_TRUE(rail->GetPositionAtTime(&want, c.time));
            EXPECT_NEAR(goal.x, want.x, 1e-4f);
            EXPECT_EQ(cam.mbLookAtOnRail, c.lookAt ? 1 : 0);
        }
        cam.mbLookAtOnRail = 0;
        rc->Release();
    }
    CameraRail::DestroyKestrelClass();
}

// The rail camera's script class: the eye or look-at goal at the point of a rail nearest the camera's
// reference point, at a time of a rail, or between two rails by where the reference point lies across
// them; a name that is no rail leaves the goals as they were.
TEST_F(RailComponent, TheScriptClassPutsTheGoalsOnTheRails) {
    Archetypes(R"(<archetype name="railnear"><component name="r" type="railcamera">
                    <int name="IsActive" value="1"/></component></archetype>
                  <archetype name="railfar"><component name="r" type="railcamera">
                    <int name="IsActive" value="1"/></component></archetype>)");
    AnimTrackWriter w(KEY_BEZV);
    w.Key(0, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    w.Key(10, {0, 0, 0, 0, 0, 0, 10, 0, 0});
    std::vector<u8> bytes = w.Bytes();
    ASSERT_GT(AnimTrack_Fix(bytes.data(), u32(bytes.size()), "rail"), 0u);
    // two straight rails along x: one through the origin, one 4 further along z
    ComponentContainer* rails[2] = {};
    const char* names[2] = {"railnear", "railfar"};
    for (int i = 0; i < 2; ++i) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][2] = 4.0f * float(i);
        const u32 name = Cinder::Crc32(names[i]).Value();
        rails[i] = ComponentContainerMgr::CreateContainer(&m, int(name), 0, int(name), 1, nullptr);
        ASSERT_NE(rails[i], nullptr);
        static_cast<RailCameraComponent*>(rails[i]->GetComponentByType(int(RailCameraComponent::kTypeId)))
            ->SetTrack(reinterpret_cast<const AnimTrack*>(bytes.data()));
        rails[i]->UpdateCompMtx();
    }
    Mtx_t at;
    PSMTX44Identity(&at);
    std::unique_ptr<CameraRail> owner(new CameraRail(&at));
    CameraRail& cam = *owner;
    cam.mfExtraWeight = 1; // the reference point is the extra target
    cam.mvExtraTarget = V_t{{2, 0, 1}};
    auto rail = [](const char* n) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, Cinder::Crc32(n).Value());
        return v;
    };
    auto num = [](float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    };
    auto call = [&](const char* fn, std::initializer_list<VM::VarType> args) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, cam.GetKestrelTable());
        int n = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(safe + n++) = a;
        VM::GetStack(safe + 20)->SetNil();
        VM::Call(VM::GetTableVar(cam.GetKestrelClass(), Cinder::Crc32(fn))->Object(), safe, n, safe + 20);
        return *VM::GetStack(safe + 20);
    };
    const V_t before{{-7, -7, -7}};
    // the rails' own x at time 2 (the key type eases between its keys)
    float x2 = 0;
    {
        V_t p{};
        u16 cursor = 0;
        float t2 = 2;
        AnimTrack_Interp(reinterpret_cast<const AnimTrack*>(bytes.data()), &cursor, &t2, &p.x);
        x2 = p.x;
    }
    struct Case {
        const char* what;
        const char* fn;
        std::vector<VM::VarType> args;
        bool lookAt;
        V_t goal; // y -7: left as it was
    } cases[] = {
        {"the near rail's closest point", "setclosest", {rail("railnear")}, false, {{x2, 0, 0}}},
        {"the far rail's, for the look-at", "lookat_setclosest", {rail("railfar")}, true, {{x2, 0, 4}}},
        {"the near rail's end", "settotime", {rail("railnear"), num(1)}, false, {{10, 0, 0}}},
        {"the far rail's start, for the look-at", "lookat_settotime", {rail("railfar"), num(0)}, true, {{0, 0, 4}}},
        {"a quarter of the way across", "setcrossblend", {rail("railnear"), rail("railfar")}, false, {{x2, 0, 1}}},
        {"pushed past the far rail", "setcrossblend", {rail("railnear"), rail("railfar"), num(4)}, false,
         {{x2, 0, 4}}},
        {"pushed back before the near", "lookat_setcrossblend", {rail("railnear"), rail("railfar"), num(-2)}, true,
         {{x2, 0, 0}}},
        {"no such rail", "setclosest", {rail("nosuchrail")}, false, before},
        {"one of two rails missing", "setcrossblend", {rail("railnear"), rail("nosuchrail")}, false, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cam.mvEyeGoal = cam.mvLookAtGoal = before;
        cam.mbLookAtOnRail = 0;
        switch (c.args.size()) {
        case 1: call(c.fn, {c.args[0]}); break;
        case 2: call(c.fn, {c.args[0], c.args[1]}); break;
        default: call(c.fn, {c.args[0], c.args[1], c.args[2]}); break;
        }
        const V_t& goal = c.lookAt ? cam.mvLookAtGoal : cam.mvEyeGoal;
        const V_t& other = c.lookAt ? cam.mvEyeGoal : cam.mvLookAtGoal;
        EXPECT_NEAR(goal.x, c.goal.x, 1e-3f);
        EXPECT_NEAR(goal.y, c.goal.y, 1e-4f);
        EXPECT_NEAR(goal.z, c.goal.z, 1e-4f);
        EXPECT_EQ(other.x, before.x) << "the other goal stays";
        EXPECT_EQ(cam.mbLookAtOnRail, c.lookAt && c.goal.y != before.y ? 1 : 0);
    }
    const VM::VarType t = call("getclosesttime", {rail("railnear")});
    ASSERT_EQ(t.type, VM::TYPE_NUMBER);
    EXPECT_NEAR(t.Number(), 0.2f, 0.01f) << "2 of the rail's 10";
    cam.mbLookAtOnRail = 1;
    call("lookat_reset", {});
    EXPECT_EQ(cam.mbLookAtOnRail, 0);
    call("setfwdoffset", {num(1.5f)});
    EXPECT_FLOAT_EQ(cam.mfForwardOffset, 1.5f);
    for (ComponentContainer* r : rails)
        r->Release();
    CameraRail::DestroyKestrelClass();
}

// A script unloads the boot file that held the rail and aim cameras' records while they live, and
// another file is read into the freed memory: the cameras go on at the values they had.
TEST_F(ScriptedCameras, ABootFileUnloadedUnderTheRailAndAimCamerasLeavesTheirRecordsAsTheyWere) {
    const std::string boot = R"(<descriptors>
        <railcamera name="railcamera"><settings lagfactor="0.5" movetransitionspeed="2"/></railcamera>
        <cameraaim name="cameraaim"><settings turnspeed="3" pitchspeed="2"/></cameraaim></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(boot.data(), int(boot.size()), 2), 2);
    Make("aimer");
    CameraRail rail(&m);
    CameraAim aim(&m, mpPerson);
    ASSERT_FLOAT_EQ(rail.mpRailDesc->lagfactor, 0.5f);
    ASSERT_FLOAT_EQ(aim.mpAimDesc->turnspeed, 3);
    DescMgr::FlushFile(2); // as mission:unloaddesc does
    ASSERT_EQ(DescMgr::FindID(int(Cinder::Crc32("railcamera").Value()), -1), nullptr);
    const std::string next = R"(<descriptors>
        <railcamera name="other"><settings lagfactor="9" movetransitionspeed="5"/></railcamera>
        <cameraaim name="otheraim"><settings turnspeed="9" pitchspeed="9"/></cameraaim></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 3), 2);
    EXPECT_FLOAT_EQ(rail.mpRailDesc->lagfactor, 0.5f);
    EXPECT_FLOAT_EQ(rail.mpRailDesc->movetransitionspeed, 2);
    EXPECT_FLOAT_EQ(aim.mpAimDesc->turnspeed, 3);
    EXPECT_FLOAT_EQ(aim.mpAimDesc->pitchspeed, 2);
    // the aim limits a script sets go to the camera's own copy
    aim.SetCameraAimLimits(1.2f, 2.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(aim.mpAimDesc->minpitch, 1.2f);
    rail.Update(nullptr, 0.1f);
}

} // namespace
