// The call sweep over a running mission of the sample game: every function of every script class with a
// live object (persons, containers and their components, the overlay, sound, cameras, AI, the mission...)
// and every global function, called with what a script can hold (tests/core/script/script_call_sweep.h).
// The world runs a frame after each class's calls and after its functions took each number. Each mission
// swept is a game of its own; they come from the environment (default: the drive, which has the car):
//   ZORIX_SWEEP_MISSIONS=cityfinale,cityfight build/asan/zorix_tests --gtest_filter='*ScriptCallSweep.*'
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/files/database.h"
#include "core/script/desc_mgr.h"
#include "game/mission_mgr.h"
#include "host/sc/sc.h"
#include "physics/vehicle_component.h"
#include "platform/movie.h"
#include "sound/sound_mgr.h"
#include "tests/core/script/script_call_sweep.h"
#include "tests/game/ut_game_fixture.h"

namespace script_call_sweep_test {

// Functions the sweep leaves out: known faults being mended elsewhere, by registered name.
// Empty: "sethand" given the hand's own weapon and "setminvelocity" with a speed too small to square, found
// so, are mended.
const std::vector<std::string> kKnownFinds = {};

std::vector<std::string> Missions() {
    const char* env = std::getenv("ZORIX_SWEEP_MISSIONS");
    std::stringstream in(env && *env ? env : "citydrive");
    std::vector<std::string> out;
    for (std::string m; std::getline(in, m, ',');)
        if (!m.empty()) out.push_back(m);
    return out;
}

// What no getter shows: the car's pedal and steering positions.
std::string NativeNaN(KestrelObject* o) {
    if (auto* car = dynamic_cast<VehicleComponent*>(o)) {
        if (std::isnan(car->Throttle())) return "the car's throttle is NaN";
        if (std::isnan(car->Steering())) return "the car's steering is NaN";
    }
    return {};
}

class ScriptCallSweep : public UTGameTest, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        UTGameTest::SetUp();
        mWide = Bravado_isWideScreen;
        mAspect = SCGetAspectRatio();
        mScreenW = Bravado_vScreenW;
        mScreen[0] = ORTHO_W, mScreen[1] = ORTHO_H, mScreen[2] = ORTHO_SD_W, mScreen[3] = ORTHO_SD_H;
    }
    void TearDown() override {
        mGame.mWorldCount = 0;
        UTGameTest::TearDown();
        // "setwidescreen" was swept: the flag, the console's aspect setting and the screen's width
        Bravado_isWideScreen = mWide;
        SCHost_SetAspectRatio(mAspect);
        Bravado_vScreenW = mScreenW;
        ORTHO_W = mScreen[0], ORTHO_H = mScreen[1], ORTHO_SD_W = mScreen[2], ORTHO_SD_H = mScreen[3];
    }

    // Every container's table, and with it its components' tables: objects a script can reach. The hero
    // gets into a car, as its seat's message puts him in, so that the car is driven while it is swept.
    static void MakeTables() {
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext()) {
            if (c->GetFlags() & ComponentContainer::PREDELETED) continue;
            c->GetKestrelTable();
            for (u32 i = 0; i < c->GetNumComponents(); ++i)
                if (dynamic_cast<VehicleComponent*>(c->GetComponent(i)))
                    c->SendMsg(Cinder::Crc32("car_enter"), 0);
        }
    }

    WorldDesc mWorld{};
    int mWide = 0;
    u8 mAspect = 0;
    float mScreenW = 0;
    float mScreen[4] = {};
};

TEST_P(ScriptCallSweep, EveryFunctionOfEveryClassTakesWhatAScriptCanHold) {
    BootToTitle(true);
    if (HasFatalFailure()) return;
    StartNewGame(mWorld, GetParam().c_str());
    if (HasFatalFailure()) return;
    Seconds(0.5f);
    MakeTables();
    Seconds(0.5f);
    std::vector<std::string> left;
    std::vector<ScriptSweep::Subject> subjects = ScriptSweep::Subjects(&left);
    ScriptSweep::Sweep sweep;
    sweep.skip.insert(kKnownFinds.begin(), kKnownFinds.end());
    sweep.frame = [&] { Frame(); };
    sweep.nativeNaN = NativeNaN;
    sweep.Run(subjects);
    std::printf("call sweep, %s: %zu classes, %d functions, %d calls; no live object for %zu functions:",
                GetParam().c_str(), subjects.size() - 1, sweep.functions, sweep.calls, left.size());
    for (const std::string& name : left)
        std::printf(" %s", name.c_str());
    std::printf("\n");
    for (const ScriptSweep::Find& f : sweep.finds)
        ADD_FAILURE() << f.call << ": " << f.what;
}

INSTANTIATE_TEST_SUITE_P(Missions, ScriptCallSweep, ::testing::ValuesIn(Missions()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace script_call_sweep_test
