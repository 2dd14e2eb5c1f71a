// A game controller's gyro and accelerometer as the remote's motion: roll into the horizon, the
// accelerometer holding the attitude against drift, a swing of a gyro-only controller.
#include <gtest/gtest.h>

#include <cmath>

#include "host/pad/pad_motion.h"
#include "core/input/controller_mgr.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kG = 9.80665f;
constexpr float kDt = 1.0f / 60;

TEST(PadMotion, GyroRollTurnsTheHorizonAndGravity) {
    PadMotion m;
    KPADVec3 acc{};
    KPADVec2 horizon{};
    // a quarter turn per second clockwise as the player sees it (about -z), for half a second
    const float gyro[3] = {0, 0, -kPi / 2};
    for (int i = 0; i < 30; ++i)
        PadMotion_Step(&m, gyro, nullptr, kDt, &acc, &horizon);
    EXPECT_NEAR(horizon.x, std::cos(kPi / 4), 0.01f);
    EXPECT_NEAR(horizon.y, std::sin(kPi / 4), 0.01f);
    // the right side went down: gravity leans onto the remote's x
    const float still[3] = {};
    PadMotion_Step(&m, still, nullptr, kDt, &acc, &horizon);
    EXPECT_NEAR(acc.x, -std::sin(kPi / 4), 0.01f);
    EXPECT_NEAR(acc.y, -std::cos(kPi / 4), 0.01f);
    EXPECT_NEAR(acc.z, 0.0f, 0.01f);
}

TEST(PadMotion, AccelerometerHoldsTheAttitudeAgainstDrift) {
    PadMotion m;
    KPADVec3 acc{};
    KPADVec2 horizon{};
    const float drift[3] = {0, 0, 0.05f}; // a gyro that never quite reads zero
    const float level[3] = {0, kG, 0};
    for (int i = 0; i < 600; ++i)
        PadMotion_Step(&m, drift, level, kDt, &acc, &horizon);
    EXPECT_NEAR(horizon.x, 1.0f, 0.01f);
    EXPECT_NEAR(std::fabs(horizon.y), 0.0f, 0.05f);
    EXPECT_FLOAT_EQ(acc.y, -1.0f) << "the reading itself is the acceleration";
    // without a gyro the accelerometer alone gives the roll
    PadMotion alone;
    const float rolled[3] = {-kG * 0.5f, kG * std::sqrt(0.75f), 0};
    PadMotion_Step(&alone, nullptr, rolled, kDt, &acc, &horizon);
    EXPECT_NEAR(std::atan2(horizon.y, horizon.x), kPi / 6, 1e-3f);
}

TEST(PadMotion, GyroOnlySwingMovesTheTip) {
    PadMotion m;
    KPADVec3 acc{};
    KPADVec2 horizon{};
    const float rest[3] = {};
    PadMotion_Step(&m, rest, nullptr, kDt, &acc, &horizon);
    EXPECT_NEAR(acc.y, -1.0f, 1e-5f);
    // a sudden turn to the left: the tip is thrown sideways (saturating), then pulled in
    const float yaw[3] = {0, 10, 0};
    PadMotion_Step(&m, yaw, nullptr, kDt, &acc, &horizon);
    EXPECT_FLOAT_EQ(acc.x, -3.4f);
    PadMotion_Step(&m, yaw, nullptr, kDt, &acc, &horizon);
    EXPECT_NEAR(acc.x, 0.0f, 1e-4f);
    EXPECT_NEAR(acc.z, 100 * 0.2f / kG, 1e-3f) << "toward the hand";
    EXPECT_NEAR(acc.y, -1.0f, 1e-4f);
}

// Through the controller layer: a flick of a gyro-only controller is a swing for the game.
TEST(PadMotion, GyroFlickStartsASwing) {
    PadHost_Reset();
    ControllerMgr::CreateInstance();
    ControllerMgr* cm = ControllerMgr::mpInstance;
    cm->CreateInternal(reinterpret_cast<void*>(1), nullptr);
    PadHost_SetConnected(0, true);
    PadMotion m;
    PadChannelState& s = PadHost_Channel(0);
    int swings = 0;
    V_t dir{};
    for (int f = 0; f < 20; ++f) {
        const float yaw[3] = {0, f >= 10 ? 6.0f : 0.0f, 0};
        PadMotion_Step(&m, yaw, nullptr, kDt, &s.acc, &s.horizon);
        PadHost_Poll();
        cm->Update(kDt);
        if (cm->maSwingStart[0]) ++swings, dir = cm->maSwingDir[0];
    }
    EXPECT_EQ(swings, 1);
    EXPECT_GT(std::fabs(dir.x), 0.9f) << "sideways, as the tip was thrown";
    cm->DestroyInternal();
    ControllerMgr::DestroyInstance();
    PadHost_Reset();
}

} // namespace
