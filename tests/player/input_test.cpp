// The input record: the base update's words and timing, and the gesture measures from synthetic
// acceleration streams.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/pad/kpad.h"
#include "core/input/input.h"

namespace input_test {

namespace {
constexpr float kDt = 1.0f / 60;

struct InputPtr {
    Input* in = Input_New(INPUT_TYPE_NUNCHUK, 0);
    ~InputPtr() { Input_Delete(in); }
};

void Base(Input* in, u32 buttons, const float* axes = nullptr) {
    Input_Update(in, 1, kDt, axes, nullptr, buttons, nullptr, 0, 0, 0, 0);
}

TEST(InputRecord, NewRecordIsNeutral) {
    InputPtr p;
    ASSERT_NE(p.in, nullptr);
    EXPECT_EQ(p.in->connected, 1);
    EXPECT_EQ(p.in->flags, 0x1A);
    EXPECT_FLOAT_EQ(p.in->repeatPeriod, 0.13333334f);
    EXPECT_FLOAT_EQ(p.in->deadZone, 0.16f);
    EXPECT_EQ(p.in->waves[5][14].firstIndex, -1);
    Input* big = Input_New((InputType_t)7, 4);
    EXPECT_EQ(big->connected, 0);
    EXPECT_EQ(big->channel, 4);
    Input_Delete(big);
}

TEST(InputRecord, PressRepeatsAndStaysRecent) {
    InputPtr p;
    Input* in = p.in;
    std::vector<int> pressedAt, repeatAt, recentAt;
    for (int f = 0; f < 60; ++f) {
        Input_Update(in, 1, 0.01f, nullptr, nullptr, INPUT_BTN_A, nullptr, 0, 0, 0, 0);
        if (in->pressed & INPUT_BTN_A) pressedAt.push_back(f);
        if (in->repeat & INPUT_BTN_A) repeatAt.push_back(f);
        if (in->recent & INPUT_BTN_A) recentAt.push_back(f);
    }
    EXPECT_EQ(pressedAt, std::vector<int>{0});
    // at 100 updates a second: the press, then past 0.2667 s, then past every 0.1333 s
    EXPECT_EQ(repeatAt, (std::vector<int>{0, 27, 41, 55}));
    EXPECT_EQ(recentAt, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(InputRecord, ButtonWordTable) {
    struct Case {
        u32 before, now;
        u32 held, pressed, released;
    } cases[] = {
        {0, INPUT_BTN_B, INPUT_BTN_B, INPUT_BTN_B, 0},
        {INPUT_BTN_B, 0, 0, 0, INPUT_BTN_B},
        // A+B+plus+minus together vanish from held and pressed
        {0, 0x00289000, 0, 0, 0},
        {0x00289000, INPUT_BTN_A, INPUT_BTN_A, 0, 0x00209000},
        {INPUT_BTN_A, 0x00289000 | INPUT_DIR_UP, INPUT_DIR_UP, INPUT_DIR_UP, 0},
    };
    for (const Case& c : cases) {
        InputPtr p;
        Base(p.in, c.before);
        Base(p.in, c.now);
        EXPECT_EQ(p.in->held, c.held) << std::hex << c.now;
        EXPECT_EQ(p.in->pressed, c.pressed) << std::hex << c.now;
        EXPECT_EQ(p.in->released, c.released) << std::hex << c.now;
    }
}

TEST(InputRecord, StickAddsDirectionsOnlyWhenAsked) {
    struct Case {
        float x, y;
        u32 bits;
    } cases[] = {{0.5f, 0.5f, 0},
                 {-0.5f, -0.5f, 0},
                 {0.51f, 0, INPUT_DIR_RIGHT},
                 {-0.6f, 0, INPUT_DIR_LEFT},
                 {0, -0.7f, INPUT_DIR_UP},
                 {0, 0.9f, INPUT_DIR_DOWN}};
    for (const Case& c : cases) {
        InputPtr p;
        const float axes[4] = {c.x, c.y, 0, 0};
        Base(p.in, 0, axes);
        EXPECT_EQ(p.in->held, c.bits) << c.x << "," << c.y;
        Base(p.in, 0, axes); // the requests were consumed
        EXPECT_EQ(p.in->held, 0u);
    }
}

// A stick held over when its conversion is first asked for (a menu opened while the hero runs) is held,
// not pressed: only a tilt made while the conversion is asked presses. The D-pad presses as ever.
TEST(InputRecord, AStickHeldBeforeItsConversionIsAskedIsNoPress) {
    const float up[4] = {0, -0.9f, 0, 0}, still[4] = {0, 0, 0, 0};
    auto ask = [](Input* in) { in->flags = s16(in->flags | INPUT_ATOD_X | INPUT_ATOD_Y); };
    InputPtr p;
    Input* in = p.in;
    Base(in, 0, up); // the new record's own request
    Base(in, 0, up); // running: no conversion asked
    EXPECT_EQ(in->held, 0u);
    ask(in);
    Base(in, 0, up); // the menu's first frame
    EXPECT_EQ(in->held, u32(INPUT_DIR_UP));
    EXPECT_EQ(in->pressed, 0u) << "held over from before the menu";
    ask(in);
    Base(in, 0, still);
    ask(in);
    Base(in, 0, up);
    EXPECT_EQ(in->pressed, u32(INPUT_DIR_UP)) << "tilted again in the menu";
    Base(in, 0, still); // no conversion asked
    ask(in);
    Base(in, INPUT_DIR_DOWN, up);
    EXPECT_EQ(in->pressed, u32(INPUT_DIR_DOWN)) << "the D-pad presses at once";
    EXPECT_EQ(in->held, u32(INPUT_DIR_DOWN | INPUT_DIR_UP));
}

TEST(InputRecord, ClearWhileHeldGivesNoNewPress) {
    InputPtr p;
    Base(p.in, INPUT_BTN_Z);
    Input_Clear(p.in);
    Base(p.in, INPUT_BTN_Z);
    EXPECT_EQ(p.in->pressed, 0u);
    EXPECT_EQ(p.in->held, (u32)INPUT_BTN_Z);
}

// A button taken (by a menu) is kept from the world's words until it is let go; the record's own words
// keep it; pressed anew after that, it is the world's again. A button not down is not taken.
TEST(InputRecord, ATakenButtonIsKeptFromTheWorldUntilLetGo) {
    InputPtr p;
    Base(p.in, INPUT_BTN_ONE | INPUT_BTN_A);
    Input_Take(p.in, INPUT_BTN_ONE | INPUT_BTN_B);
    EXPECT_EQ(p.in->taken, u32(INPUT_BTN_ONE));
    EXPECT_EQ(Input_WorldPressed(p.in), u32(INPUT_BTN_A));
    EXPECT_EQ(Input_WorldHeld(p.in), u32(INPUT_BTN_A));
    Input_Clear(p.in); // a menu's end clears the records: still taken while held
    Base(p.in, INPUT_BTN_ONE | INPUT_BTN_A);
    EXPECT_EQ(p.in->held, u32(INPUT_BTN_ONE | INPUT_BTN_A));
    EXPECT_EQ(Input_WorldHeld(p.in), u32(INPUT_BTN_A));
    Base(p.in, INPUT_BTN_A);
    EXPECT_EQ(p.in->taken, 0u);
    Base(p.in, INPUT_BTN_A | INPUT_BTN_ONE);
    EXPECT_EQ(Input_WorldPressed(p.in), u32(INPUT_BTN_ONE));
    EXPECT_EQ(Input_WorldHeld(p.in), u32(INPUT_BTN_ONE | INPUT_BTN_A));
}

// Full updates of three samples each (as the remote reports them) from a stream of accelerations.
template <class F> void Stream(Input* in, int frames, F acc) {
    for (int f = 0; f < frames; ++f) {
        KPADStatus s[3] = {};
        V_t a = acc(f);
        for (KPADStatus& k : s) {
            k.acc = {a.x, a.y, a.z};
            k.nunAcc = {0, -1, 0};
        }
        Input_Update(in, 1, kDt, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, s, 3);
    }
}

TEST(InputGesture, PhasedWavesGiveASignedRotationRate) {
    const float period = 30; // frames per full wave: half-waves of 15 frames
    float rates[2];
    for (int sign = 0; sign < 2; ++sign) {
        InputPtr p;
        Stream(p.in, 128, [&](int f) {
            const float t = 6.2831853f * f / period;
            return V_t{{2 * std::sin(t), -1, (sign ? -2.0f : 2.0f) * std::cos(t)}};
        });
        rates[sign] = p.in->remoteGesture.y;

        EXPECT_GT(std::fabs(rates[sign]), 1.0f) << sign;
    }
    EXPECT_LT(rates[0] * rates[1], 0); // the phase flips the sign
}

TEST(InputGesture, OneAxisWavesGiveNoPairRates) {
    InputPtr p;
    Stream(p.in, 128, [](int f) { return V_t{{2 * std::sin(6.2831853f * f / 30), -1, 0}}; });
    EXPECT_EQ(p.in->remoteGesture.y, 0.0f);
    EXPECT_EQ(p.in->remoteGesture.z, 0.0f);
}

TEST(InputGesture, CircleInXYGivesTheCirclingRate) {
    InputPtr p;
    Stream(p.in, 128, [](int f) {
        const float t = 6.2831853f * f / 20;
        return V_t{{std::cos(t), std::sin(t), 0}};
    });
    EXPECT_NEAR(p.in->remoteGesture.x, 60.0f / 20, 0.01f);
}

TEST(InputGesture, NoSampleUpdateKeepsHistoryAndRepeatsTheChange) {
    InputPtr p;
    Stream(p.in, 3, [](int f) { return V_t{{0.1f * f, -1, 0}}; });
    const V_t change = p.in->remoteAccelChange, newest = p.in->remoteHistory[0];
    Input_Update(p.in, 1, kDt, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, nullptr, 0);
    EXPECT_FLOAT_EQ(p.in->remoteAccelChange.x, change.x);
    EXPECT_FLOAT_EQ(p.in->remoteHistory[0].x, newest.x);
    EXPECT_EQ(p.in->sampleCount, 0);
}

TEST(InputGesture, PointsAtTheMeanHaveNoCosine) {
    V_t h[64];
    for (V_t& v : h)
        v = V_t{{1, 1, 0}};
    float cos[64];
    EXPECT_EQ(CalculateXYCosines(h, cos), 0.0f);
    for (float c : cos)
        EXPECT_EQ(c, 0.0f);
}
} // namespace

} // namespace input_test
