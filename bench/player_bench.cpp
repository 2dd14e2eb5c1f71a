// The player's frame at its limits: the hero stands inside 48 interaction volumes (its list is
// full), each an object with an interaction point, and runs with the stick held while the camera
// turns slowly: the trigger scan, the point-of-interest step, the default state with movement and
// turning, and the listeners following the person.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "combat/attack_desc.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "character/interact_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "player/base_camera.h"
#include "player/camera_descs.h"
#include "core/input/input.h"
#include "player/player.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "tools/lib/desc_writer.h"

namespace {

// A container that makes and owns its two components itself and offers them through GetComponent,
// with no archetype behind it. Its constructor parses a collision filter and turns the trigger on,
// so spots are made after TriggerMgr::Create and must be gone before TriggerMgr::Destroy.
class Spot : public ComponentContainer {
  public:
    explicit Spot(const Mtx_t* m) : ComponentContainer(m, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {
        UpdateCompMtx();
        mpInteract = new InteractComponent(0, this);
        mpInteract->Params().mode = Cinder::Crc32("normal").Value();
        mpInteract->TurnOn();
        mpTrigger = new TriggerComponent(0, this, nullptr);
        mpTrigger->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("player|interact"));
        mpTrigger->CommitCollisionFilter();
        mpTrigger->TurnOn();
        // The spots lie 2 units from the hero, so a radius of 6 keeps the hero inside with 4 units
        // to spare.
        mpTrigger->SetRadius(6.0f);
    }
    ~Spot() override {
        delete mpTrigger;
        delete mpInteract;
    }
    u32 GetNumComponents() override { return 2; }
    // The indices must agree with GetNumComponents: 0 and 1 are valid and anything else gives
    // null. The cast gives both pointers a common type for the conditional.
    Component* GetComponent(unsigned i) override {
        return i == 0 ? static_cast<Component*>(mpInteract) : i == 1 ? mpTrigger : nullptr;
    }
    InteractComponent* mpInteract;
    TriggerComponent* mpTrigger;
};

// Update, Blend and Reset do nothing, so the view changes through Face alone and is the same on
// each run.
class TurningCamera : public BaseCamera {
  public:
    void Update(PlayerInput*, float) override {}
    void Blend(const BaseCamera*) override {}
    void Reset(int) override {}
    // The matrix is rebuilt from identity on each call, so rounding errors do not pile up. Rows 0
    // and 2 are turned about y and stay at right angles: cos * sin - sin * cos = 0. A yaw of 0
    // gives identity.
    void Face(float yaw) {
        Mtx_t& m = mpCamera->mtx;
        PSMTX44Identity(&m);
        m.m[2][0] = std::sin(yaw), m.m[2][2] = std::cos(yaw);
        m.m[0][0] = std::cos(yaw), m.m[0][2] = -std::sin(yaw);
    }
};

void BM_PlayerUpdate(benchmark::State& state) {
    DScriptMgr::Create(5120, 1536, 5120);
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
    ComponentContainerMgr::Create();
    TriggerMgr::Destroy();
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                       TriggerMgr_GetParseArrayCrc32());
    DescMgr::Create(0x80000);
    // The descriptor types are registered before AddXML reads a document that uses them.
    PersonSimDesc_Register();
    PlayerDesc_Register();
    AttackDefinitionDesc_Register();
    BaseCamDesc_Register();
    DescXmlWriter w;
    w.Begin("basecamera", "basecamera");
    w.Begin("person", "bench_person");
    w.Begin("player", "bench_player");
    // The player row names its person by the string that the person row was given, so the two must
    // be changed together.
    w.Row("person", {{"persondesc", "bench_person"}});
    const std::string text = w.Finish();
    DescMgr::AddXML(text.data(), int(text.size()), 1);
    PersonSimMgr::Create();
    PlayerInputMgr::Create();
    Input* in = Input_New(INPUT_TYPE_NUNCHUK, 0);
    PlayerInputMgr::mpInstance->maPlayerInput[0].mpInput = in;
    auto* camera = new TurningCamera;
    PlayerMgr::SetBaseCamera(camera);

    Mtx_t m;
    PSMTX44Identity(&m);
    // The player is looked up by the hash of its row's name, so the descriptors have to be loaded
    // by now.
    auto* player = new Player(&m, int(Cinder::Crc32("bench_player").Value()), 1, 0, 0);
    player->mnAbilities |= Player::AB_RUN;
    std::vector<std::unique_ptr<Spot>> spots;
    for (int i = 0; i < Player::kMaxTriggers; ++i) {
        Mtx_t at;
        PSMTX44Identity(&at);
        // Neighbouring spots are one radian apart on a circle of radius 2, and no whole number of
        // radians closes the circle, so no two coincide. Spot 3 is at about (-1.98, 0.28).
        at.m[3][0] = 2.0f * std::cos(float(i)), at.m[3][2] = 2.0f * std::sin(float(i));
        spots.push_back(std::make_unique<Spot>(&at));
    }
    float axes[4] = {}, yaw = 0;
    for (auto _ : state) {
        yaw += 0.01f;
        camera->Face(yaw);
        // The order follows the data: the device state first, then the player's input made from
        // it, then the player. Another order would have the player act on the previous frame's
        // input.
        Input_Update(in, 1, 1.0f / 60, axes, nullptr, 0, nullptr, -1.5f, 1.0f, 0, 0);
        PlayerInputMgr::mpInstance->maPlayerInput[0].Update(1.0f / 60);
        player->Update(in, 1.0f / 60);
    }
    // This should equal Player::kMaxTriggers; a lower count means the list was not full and the
    // time is not that of the limit.
    state.counters["triggers"] = double(player->mnNumTriggers);
    // The player goes first, while the managers and the spots around it still exist. The spots are
    // cleared by hand because leaving them to the end of the scope would delete their triggers
    // after TriggerMgr was destroyed.
    delete player;
    PersonSimMgr::Destroy();
    spots.clear();
    // The manager lets go of the camera before it is deleted, and the input manager is destroyed
    // before the Input it points to.
    PlayerMgr::SetBaseCamera(nullptr);
    delete camera;
    PlayerInputMgr::Destroy();
    Input_Delete(in);
    DescMgr::Destroy();
    TriggerMgr::Destroy();
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    DScriptMgr::Destroy();
}
BENCHMARK(BM_PlayerUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
