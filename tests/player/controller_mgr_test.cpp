// The controller manager over the host controller layer: reading, tolerance of empty reads,
// attachment grace, device types, rumble pulses, the controller check, swings.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/input/controller_mgr.h"
#include "core/script/desc_mgr.h"
#include "host/pad/kpad.h"
#include "startup/game_root.h"
#include "tests/support/desc_edges.h"

namespace controller_mgr_test {

namespace {
constexpr float kDt = 1.0f / 60;

class ControllerMgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PadHost_Reset();
        PadHost_SetLogging(true);
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->DestroyInternal();
        ControllerMgr::DestroyInstance();
        ControllerMgr::CreateInstance();
        m = ControllerMgr::mpInstance;
        m->CreateInternal(reinterpret_cast<void*>(1), nullptr);
    }
    void TearDown() override {
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->DestroyInternal();
        ControllerMgr::DestroyInstance();
        PadHost_SetLogging(false);
        PadHost_Reset();
    }
    // One frame: the layer's poll (connect callbacks), then the manager's update.
    void Frame() {
        PadHost_Poll();
        m->Update(kDt);
    }
    void Connect(int ch) {
        PadHost_SetConnected(ch, true);
        Frame();
    }
    ControllerMgr* m = nullptr;
};

TEST_F(ControllerMgrTest, ReadsButtonsAndStick) {
    Connect(0);
    PadChannelState& s = PadHost_Channel(0);
    s.hold = KPAD_BUTTON_A | KPAD_BUTTON_DOWN | KPAD_BUTTON_C | KPAD_BUTTON_HOME;
    s.stick = {0, 1}; // up
    Frame();
    Input* in = m->GetInput(0);
    EXPECT_EQ(in->connected, 1);
    EXPECT_EQ(in->held, u32(INPUT_BTN_A | INPUT_DIR_DOWN | INPUT_BTN_C | INPUT_HOME));
    EXPECT_FLOAT_EQ(in->axes[1].current, -1.0f); // the game's y runs down
    EXPECT_NEAR(in->polar[0], 3.14159265f / 2, 1e-5f);
    EXPECT_FLOAT_EQ(in->polar[1], 1.0f);
    // without the Nunchuk in use, C and Z are not read
    m->SetNunchukEnable(0, 0);
    Frame();
    EXPECT_EQ(in->held, u32(INPUT_BTN_A | INPUT_DIR_DOWN | INPUT_HOME));
}

TEST_F(ControllerMgrTest, DeviceTypesAfterTheGrace) {
    struct Case {
        u8 type;
        int connected;
        u16 device;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 0}, {252, 1, 252}, {255, 1, 255}, {7, 0, 253}, {3, 0, 253}};
    for (const Case& c : cases) {
        SetUp();
        Connect(0);
        PadHost_Channel(0).devType = c.type;
        for (int i = 0; i < 30; ++i) { // with the connecting update, 31 updates
            Frame();
            if (c.connected) {
                EXPECT_EQ(m->GetInput(0)->deviceType, 1) << i;
            }
        }
        Frame();
        EXPECT_EQ(m->GetInput(0)->connected, c.connected) << int(c.type);
        if (c.connected) {
            EXPECT_EQ(m->GetInput(0)->deviceType, c.device) << int(c.type);
        }
        TearDown();
    }
}

TEST_F(ControllerMgrTest, EmptyReadsKeepHeldNineUpdates) {
    Connect(0);
    PadHost_Channel(0).hold = KPAD_BUTTON_B;
    Frame();
    Input* in = m->GetInput(0);
    ASSERT_EQ(in->held, (u32)INPUT_BTN_B);
    // the remote goes silent without a callback: reads give nothing
    PadHost_Channel(0).connected = false;
    for (int i = 1; i <= 9; ++i) {
        m->Update(kDt);
        EXPECT_EQ(in->held, (u32)INPUT_BTN_B) << i;
        EXPECT_EQ(in->pressed, 0u);
    }
    m->Update(kDt);
    EXPECT_EQ(in->held, 0u);
}

TEST_F(ControllerMgrTest, AnalogMapsTurnButtonsAndTiltIntoStick0) {
    // "digitalcar": stick-0 x from down (+) and up (-), y from 1 (+) and 2 (-); "car": x from the tilt
    // (a tilt forward by asin 0.6 is 0.41 of a quarter turn)
    constexpr float kPi = 3.14159265f;
    struct Case {
        const char* what;
        u32 hold;
        KPADVec3 acc;
        bool tilt;
        float x, y, angle, magnitude;
    } cases[] = {
        {"one: down the stick", KPAD_BUTTON_1, {0, -1, 0}, false, 0, 1, kPi / 2, 1},
        {"two and up: left and up", KPAD_BUTTON_2 | KPAD_BUTTON_UP, {0, -1, 0}, false, -1, -1, 0, 1},
        {"down alone: right", KPAD_BUTTON_DOWN, {0, -1, 0}, false, 1, 0, kPi, 1},
        {"tilt", 0, {0, -0.8f, -0.6f}, true, 0.4096655f, 0, kPi, 0.4096655f},
    };
    for (const Case& c : cases) {
        SetUp();
        Connect(0);
        m->ResetAnalogControls(-1);
        if (c.tilt)
            m->MapAnalogControl(-1, 0, 0x2000, 0);
        else
            m->MapAnalogControl(-1, 0, 0x400, 0x200);
        m->MapAnalogControl(-1, 1, 0x8, 0x10);
        PadChannelState& s = PadHost_Channel(0);
        s.hold = c.hold;
        s.acc = c.acc;
        s.stick = {0.5f, 0.5f}; // the Nunchuk feeds no stick under these maps
        Frame();
        const Input* in = m->GetInput(0);
        EXPECT_NEAR(in->axes[0].current, c.x, 1e-5f) << c.what;
        EXPECT_NEAR(in->axes[1].current, c.y, 1e-5f) << c.what;
        EXPECT_NEAR(in->polar[0], c.angle, 1e-5f) << c.what;
        EXPECT_NEAR(in->polar[1], c.magnitude, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(in->axes[2].current, 0) << c.what;
        TearDown();
    }
}

TEST_F(ControllerMgrTest, SixteenSamplesAddNoMotion) {
    Connect(0);
    Frame();
    KPADStatus* s = m->maSamples[0];
    // the manager reads in place: fill the buffer as a full read would and update the record directly
    for (int i = 0; i < 16; ++i)
        s[i].acc = {1, 0, 0};
    Input* in = m->GetInput(0);
    const V_t before = in->remoteHistory[0];
    Input_Update(in, 1, kDt, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, s, 0);
    EXPECT_FLOAT_EQ(in->remoteHistory[0].x, before.x);
}

TEST_F(ControllerMgrTest, VibrationPulsesAndStops) {
    Connect(0);
    PadHost_TakeLog();
    m->VibrationSet(1, 1);
    EXPECT_FLOAT_EQ(m->GetInput(0)->rumbleTime, 0.15f);
    EXPECT_FLOAT_EQ(m->GetInput(0)->rumbleStrength, 0.6f);
    std::vector<int> on, off;
    for (int f = 0; f < 60; ++f) {
        Frame();
        for (const std::string& call : PadHost_TakeLog()) {
            if (call == "WPADControlMotor(0, 1)") on.push_back(f);
            if (call == "WPADControlMotor(0, 0)") off.push_back(f);
        }
    }
    // on at once for 0.3 s of the 0.5 s period, cut when the 0.15 s run out
    EXPECT_EQ(on, std::vector<int>{0});
    ASSERT_EQ(off.size(), 1u);
    EXPECT_NEAR(off[0], 8.5, 0.5); // 0.15 s at 60 Hz
    m->StopRumbling();
    EXPECT_EQ(PadHost_TakeLog(),
              (std::vector<std::string>{"WPADControlMotor(0, 0)", "WPADControlMotor(1, 0)",
                                        "WPADControlMotor(2, 0)", "WPADControlMotor(3, 0)"}));
}

TEST_F(ControllerMgrTest, ControllerCheck) {
    struct Case {
        bool connected;
        u8 type;
        int result;
        u32 key;
    } cases[] = {{false, 1, 0, ControllerMgr::kNotConnected},
                 {true, 252, 0, ControllerMgr::kUnsupported},
                 {true, 0, 0, ControllerMgr::kWrongAttachment},
                 {true, 3, 0, ControllerMgr::kNotConnected},
                 {true, 1, 1, 0}};
    for (const Case& c : cases) {
        SetUp();
        m->AssignPlayerToChannel(2, 1);
        if (c.connected) Connect(1);
        PadHost_Channel(1).devType = c.type;
        Connect(0);
        for (int i = 0; i < 40; ++i)
            Frame();
        m->SetNunchukEnable(1, 1);
        ControllerMgr::ControllerStatus st{0, 0, 0};
        EXPECT_EQ(m->CheckAllPlayerControllers(st), c.result) << int(c.type);
        if (!c.result) {
            EXPECT_EQ(st.player, 2);
            EXPECT_EQ(st.channel, 1);
            EXPECT_EQ(st.status, c.key) << int(c.type);
        }
        TearDown();
    }
}

TEST_F(ControllerMgrTest, PrimaryStaysWithTheFirstAssignment) {
    m->AssignPlayerToChannel(1, 2);
    EXPECT_EQ(m->GetPrimaryInput(), m->GetInput(0));
    EXPECT_EQ(m->GetPlayerInput(0), m->GetInput(2));
    EXPECT_EQ(m->mAssignedChannels, 4u);
}

// A remote the player moved away from is no player's any more: the buzz that greets the bound remotes
// reaches only the one the player holds now.
TEST_F(ControllerMgrTest, ARemoteThePlayerLeftIsNoPlayersAnyMore) {
    Connect(0);
    Connect(2);
    m->AssignPlayerToChannel(1, 2); // player 1 was given channel 0 at creation
    m->VibrationSet(1, 1);
    EXPECT_FLOAT_EQ(m->GetInput(2)->rumbleTime, 0.15f);
    EXPECT_FLOAT_EQ(m->GetInput(0)->rumbleTime, 0.0f) << "channel 0 has no player";
}

TEST_F(ControllerMgrTest, SwingBurstStartsOneSwing) {
    std::vector<int> starts;
    const float xs[] = {0, 0, 2.0f, 2.0f, 2.0f, 0, 0};
    for (int f = 0; f < 7; ++f) {
        m->maSamples[0][0].acc = {xs[f], 0, 0};
        m->CalcSwingDir(0, 1);
        if (m->maSwingStart[0]) starts.push_back(f);
    }
    EXPECT_EQ(starts, std::vector<int>{2});
    EXPECT_FLOAT_EQ(m->maSwingDir[0].x, 1.0f);
    EXPECT_FLOAT_EQ(m->maSwingDir[0].y, 0.0f);
}

TEST_F(ControllerMgrTest, SaturatedSamplesAreExtrapolated) {
    Connect(0);
    PadChannelState& s = PadHost_Channel(0);
    s.acc = {1.0f, -1, 0};
    Frame();
    s.acc = {2.0f, -1, 0};
    Frame();
    s.acc = {3.5f, -1, 0}; // samples 2.5, 3.0, then saturated: the last change, damped, is carried on
    Frame();
    EXPECT_NEAR(m->maSwingDelta[0].x, 0.3f, 1e-5f);
    EXPECT_NEAR(m->maSwingPrev[0].x, 3.3f, 1e-5f);
}

TEST_F(ControllerMgrTest, MissingTuningIsReportedAndDefaultsStay) {
    m->WiiControllerDescriptorReady(nullptr);
    EXPECT_FLOAT_EQ(PadHost_Tuning(0).pos.y, 1.0f);
    ControllerMgr::WiiInputDesc d{};
    d.cursor = {0.01f, 0.5f, 0};
    d.emitterDistance = 0.2f;
    m->WiiControllerDescriptorReady(&d);
    EXPECT_FLOAT_EQ(PadHost_Tuning(3).pos.x, 0.01f);
    EXPECT_FLOAT_EQ(PadHost_ObjInterval(), 0.2f);
}
// The sample game's "wiiinput" tuning with each row in turn at 0, at its least and at its greatest value,
// handed to the remotes: a remote pointing at the screen while it tilts, swings and shakes, its Nunchuk's
// stick turning, reads into numbers: the pointer, the motion, the sticks and the swing direction.
TEST_F(ControllerMgrTest, TheRemotesTuningAtItsEdgesReadsIntoNumbers) {
    struct Descs {
        Descs() { Game_RegisterDesc(); }
        ~Descs() { DescMgr::Destroy(); }
    } descs;
    std::ifstream file(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wii.ddf");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Cinder::Crc32("wii.ddf").Value())), 0);
    auto* tuning = static_cast<ControllerMgr::WiiInputDesc*>(DescMgr::FindName("wiiinput", -1));
    ASSERT_NE(tuning, nullptr) << "set-up: the sample game's tuning";
    Connect(0);
    m->TurnWiiPointerOn(m->GetInput(0));
    int played = 0;
    desc_edges::ForEachEdge(tuning, DescMgr::FindType(int(Cinder::Crc32("wiiinput").Value())),
                            [&](const std::string& what) {
                                m->WiiControllerDescriptorReady(tuning);
                                PadChannelState& s = PadHost_Channel(0);
                                s.pointerOn = true;
                                for (int i = 0; i < 40; ++i) {
                                    const float a = 0.3f * float(i);
                                    s.pointer = {0.9f * std::cos(a), 0.9f * std::sin(a)};
                                    s.acc = {std::sin(a), -std::cos(a), 0.5f * std::sin(2 * a)};
                                    s.stick = {std::cos(a), std::sin(a)};
                                    s.horizon = {std::cos(0.1f * a), std::sin(0.1f * a)};
                                    if (i == 20) s.remoteShake = 6, s.nunchukShake = 6;
                                    Frame();
                                    const Input* in = m->GetInput(0);
                                    bool finite = std::isfinite(in->pointerX) && std::isfinite(in->pointerY) &&
                                                  std::isfinite(in->pointerDistance) &&
                                                  desc_edges::Finite(in->remoteAccel[0]) &&
                                                  desc_edges::Finite(in->remoteGesture) &&
                                                  desc_edges::Finite(m->maSwingDir[0]);
                                    for (int k = 0; k < 4; ++k)
                                        finite = finite && std::isfinite(in->polar[k]) &&
                                                 std::isfinite(in->axes[k].current);
                                    for (float shake : in->remoteShake)
                                        finite = finite && std::isfinite(shake);
                                    ASSERT_TRUE(finite) << what << ", frame " << i;
                                }
                                ++played;
                            });
    EXPECT_GT(played, 20) << "set-up: the rows swept";
}

} // namespace

} // namespace controller_mgr_test
