// A player on a small set of descriptors: the person "hero", the players "hero" (two start attacks)
// and "bare" (none), attacks by button and a button mapping; a trigger manager, the game's stores,
// one controller channel driven frame by frame, and a camera whose axes the test sets.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/ai_spatial_mgr.h"
#include "anim/anim_descs.h"
#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "character/person_sim_desc.h"
#include "combat/attack_desc.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "physics/trigger_mgr.h"
#include "player/base_camera.h"
#include "render/cam.h"
#include "player/camera_descs.h"
#include "core/input/input.h"
#include "player/player.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/desc_writer.h"

// A camera that counts its resets; its axes are the rows of its camera-to-world matrix. It is no
// follow camera: the point-of-interest steps leave it alone.
class TestCamera : public BaseCamera {
  public:
    explicit TestCamera(u32 classKey = Cinder::Crc32("testcamera").Value()) { mvClassKey = classKey; }
    void Update(PlayerInput*, float) override {}
    void Blend(const BaseCamera*) override {}
    void Reset(int smooth) override {
        ++mnResets;
        mnLastReset = smooth;
    }
    // Looks along the ground-plane angle (radians from +z towards +x).
    void Face(float yaw) {
        Mtx_t& m = mpCamera->mtx;
        PSMTX44Identity(&m);
        const float s = std::sin(yaw), c = std::cos(yaw);
        m.m[2][0] = s, m.m[2][1] = 0, m.m[2][2] = c;  // forward
        m.m[0][0] = c, m.m[0][1] = 0, m.m[0][2] = -s; // right
    }
    int mnResets = 0, mnLastReset = -1;
};

inline u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

class PlayerTest : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        TriggerMgr::Destroy();
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        PlayerDesc_Register();
        AttackDefinitionDesc_Register();
        BaseCamDesc_Register();
        ASSERT_GT(AddDescriptors(Descriptors()), 0);
        PersonSimMgr::Create();
        PlayerInputMgr::Create();
        mpInput = Input_New(INPUT_TYPE_NUNCHUK, 0);
        PlayerInputMgr::mpInstance->maPlayerInput[0].mpInput = mpInput;
        mpCamera = new TestCamera;
        PlayerMgr::SetBaseCamera(mpCamera);
        PlayerMgr::SetCameraForTest(4, mpCamera);
    }
    void TearDown() override {
        delete mpPlayer;
        AiSpatialMgr::Destroy(); // made by the frames that ask it about enemies
        PersonSimMgr::Destroy();
        PlayerMgr::SetBaseCamera(nullptr);
        PlayerMgr::SetCameraForTest(4, nullptr);
        delete mpCamera;
        PlayerInputMgr::Destroy();
        Input_Delete(mpInput);
        DescMgr::Destroy();
        TriggerMgr::Destroy();
        ComponentTest::TearDown();
    }

    static std::string Descriptors() {
        DescXmlWriter w;
        w.Begin("basecamera", "basecamera");
        w.Begin("person", "hero_person");
        w.Begin("character", "hero_figure");
        w.Begin("player", "hero");
        w.Row("person", {{"persondesc", "hero_person"}, {"chardesc", "hero_figure"}});
        w.Row("randomidle", {{"basetime", "0"}});
        w.Row("startattacks", {{"attackdef", "punch"}});
        w.Row("startattacks", {{"attackdef", "kick"}});
        w.Begin("player", "bare");
        w.Row("person", {{"persondesc", "hero_person"}, {"chardesc", "hero_figure"}});
        w.Row("face", {{"turnspeed", "5"}, {"anglethreshold", "35"}});
        w.Row("randomidle", {{"basetime", "0"}});
        w.Begin("player", "idler");
        w.Row("person", {{"persondesc", "hero_person"}, {"chardesc", "hero_figure"}});
        w.Row("randomidle", {{"basetime", "0.5"}, {"variance", "0"}});
        w.Begin("player", "nobody");
        w.Row("person", {{"persondesc", "missing"}});
        w.Begin("attackbuttonmapping", "attackbuttonmapping");
        w.Row("buttonMap", {{"buttonID", "b"}, {"triggerbuttons", "btn_b"}});
        w.Row("buttonMap", {{"buttonID", "zb"}, {"useshift", "on"}, {"triggerbuttons", "btn_b"}});
        w.Row("buttonMap", {{"buttonID", "ab"}, {"triggerbuttons", "btn_a|btn_b"}});
        // Forward attacks from no distance: with no target about, the attack choice takes them as its
        // default.
        Attack(w, "punch", "b", "unlocked|fwd_attack", 2, 1);
        Attack(w, "kick", "b", "fwd_attack", 3, 1);
        Attack(w, "heavy", "zb", "unlocked|fwd_attack", 1, 1);
        Attack(w, "combo", "ab", "unlocked|fwd_attack", 1, 1);
        Attack(w, "shot", "b", "ranged|unlocked|fwd_attack", 4, 6);
        Attack(w, "final", "b", "unlocked|no_queue|fwd_attack", 1, 1);
        Attack(w, "riposte", "", "unlocked|counter", 1, 1);
        return w.Finish();
    }
    static void Attack(DescXmlWriter& w, const char* name, const char* button, const char* flags,
                       float maxdist, float range) {
        w.Begin("attackdefinition", name);
        w.Row("attackinfo", {{"buttonid", button},
                             {"flags", flags},
                             {"maxdist", XmlWriter::Num(maxdist)},
                             {"attackRange", XmlWriter::Num(range)},
                             {"type", std::string("t_") + name}});
    }
    static int AddDescriptors(const std::string& text) {
        return DescMgr::AddXML(text.data(), int(text.size()), int(Key("player_test.ddf")));
    }

    // A new player of the descriptor at the position, facing along +z.
    Player* Make(const char* desc = "hero", V_t at = {}) {
        delete mpPlayer;
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        mpPlayer = new Player(&m, int(Key(desc)), 1, 0, 0);
        return mpPlayer;
    }
    PersonSim* Person() { return mpPlayer->mpPersonSim; }

    // One frame: the buttons held and the stick (angle, magnitude), then the player's update.
    void Frame(u32 buttons = 0, float angle = 0, float magnitude = 0, float dt = 1.0f / 60) {
        Input_Update(mpInput, 1, dt, mAxes, nullptr, buttons, nullptr, angle, magnitude, 0, 0);
        PlayerInputMgr::mpInstance->maPlayerInput[0].Update(dt);
        TriggerMgr::Update(dt);
        if (mpPlayer) mpPlayer->Update(mpInput, dt);
    }

  public:
    Player* mpPlayer = nullptr;

  protected:
    Input* mpInput = nullptr;
    TestCamera* mpCamera = nullptr;
    float mAxes[4] = {};
};
