#include "game/city_walk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/database.h"
#include "core/grid_definition.h"
#include "core/script/vm.h"
#include "core/stream/cell_iterator_list.h"
#include "core/stream/city_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/ballnchain_camera.h"
#include "core/input/controller_mgr.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/components/mesh_component.h"
#include "render/ext_light_mgr.h"
#include "sound/sound_mgr.h"
#include "render/light_mgr.h"
#include "game/shaded_cube.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "render/shadow_map.h"
#include "ui/gl_text_mgr.h"

namespace {
constexpr s32 kCityGroup = 20;
constexpr const char* kCity = "worlds/city/city";
constexpr const char* kArchetypes = "worlds/city/city.at";
constexpr const char* kSuffix[7] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i"};
constexpr int kStreamPriority = 100;
constexpr u32 kGroundIcs = Cinder::Crc32("city_ground_ics").Value(); // the ground's collision shape
// The sun 20 units from the caster, along the city's sun direction (-160, 180, -40); the caster's
// radius; casters farther from the walker cast nothing.
constexpr float kSun[3] = {-13.1f, 14.75f, -3.3f};
constexpr float kCasterRadius = 2.0f;
constexpr float kCasterRange = 16.0f;
constexpr int kMaxMeshes = 128;
// The city's ambient colour, as a mission's data sets it.
constexpr float kAmbient[3] = {0.35f, 0.35f, 0.4f};

// The path on the ground (cells of 40 units): from the middle of the west cell east into the centre
// cell, north, then west into the north-west corner cell: every cell entered is a neighbour of the
// first. The last leg passes north of the violet towers, clear of everything solid.
constexpr float kPath[][2] = {{20, 60}, {60, 60}, {60, 108}, {28, 108}};
constexpr int kPathPoints = sizeof kPath / sizeof kPath[0];
// The gate's object stands on the second leg of the path.
constexpr float kGate[3] = {60, 0, 80};

CityWalk* spWalk = nullptr;

// Player 1's input (channel 0's without a player), or null.
const PlayerInput* WalkerInput() {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    if (!cm) return nullptr;
    const Input* in = cm->GetPrimaryInput();
    return PlayerInputMgr::GetPlayerInput(in ? in : cm->GetInput(0));
}

float PathLength() {
    float total = 0;
    for (int i = 1; i < kPathPoints; ++i)
        total += std::hypot(kPath[i][0] - kPath[i - 1][0], kPath[i][1] - kPath[i - 1][1]);
    return total;
}

// The point and direction at a distance along the path (the end when past it).
void PathAt(float d, V_t* pos, V_t* dir) {
    for (int i = 1; i < kPathPoints; ++i) {
        const float dx = kPath[i][0] - kPath[i - 1][0], dz = kPath[i][1] - kPath[i - 1][1];
        const float len = std::hypot(dx, dz);
        if (d <= len || i == kPathPoints - 1) {
            const float t = std::fmin(d, len) / len;
            *pos = {{kPath[i - 1][0] + dx * t, 1.0f, kPath[i - 1][1] + dz * t}};
            *dir = {{dx / len, 0.0f, dz / len}};
            return;
        }
        d -= len;
    }
}

// False when a stream file is missing (the stream manager has named it).
bool RegisterStreamFiles() {
    bool all = true;
    for (int type = 0; type < 7; ++type)
        all &= StreamMgr::AddStreamFile(type, (std::string(kCity) + kSuffix[type]).c_str(),
                                        kStreamPriority) != 0;
    all &= StreamMgr::AddStreamFile(STREAM_TYPE_DUPLDATA, (std::string(kCity) + "_s").c_str(), 0) != 0;
    return all;
}

void RemoveStreamFiles() {
    for (int type = 0; type < 7; ++type)
        StreamMgr::RemoveStreamFile(type, kStreamPriority);
    StreamMgr::RemoveStreamFile(STREAM_TYPE_DUPLDATA, 0);
}
} // namespace

CityWalk::CityWalk() : UnittestRoot("City walk") {}

void CityWalk_Register() {
    static CityWalk walk;
    spWalk = &walk;
}
CityWalk* CityWalk_Get() {
    return spWalk;
}

UnittestRoot* CityWalk::Create() {
    mState = LOADING;
    mpDataset = nullptr;
    mDatasetCode = 0;
    mpCity = nullptr;
    mDistance = 0;
    mSide = 0;
    mArrived = false;
    mRaised = mLowered = 0;
    mpGate = nullptr;
    mpWalker = nullptr;
    mGateEntered = mGateLeft = 0;
    PathAt(0, &mPos, &mDir);
    mpShadow = ShadowMap_New(SHADOWMAP_DEPTH);
    mpCaster = nullptr;
    // A world of its own, outside the mission chain: its objects start from an empty mission store, as a
    // new mission chain's do, and never take the records that another world's objects of the same
    // names left there.
    GameState::GetMissionPersistence()->Clear();
    // the managers a mission makes
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
    ComponentContainerMgr::Create();
    LightMgr::Create();
    LightMgr::SetAmbientColor(kAmbient);
    if (VM::IsCreated()) ExtLightMgr::RegisterKestrelFunctions();
    HavokPhysics::Create(5000, -9.8f);
    // the follow camera behind the walker, bound to the screen as player 1's camera
    mWalker.Place(mPos, mDir, 0);
    PlayerMgr::SetCameraTarget(0, &mWalker);
    mpCamera = new BallNChainCamera;
    PlayerMgr::SetBaseCamera(mpCamera);
    DB_QFile(kCityGroup, kArchetypes, nullptr, nullptr);
    // The city's sounds (the humming box, the rain): the sound manager as the game sets it up, when no
    // game has.
    mOwnSound = !Cinder::Sound::SoundMgr_Get()->IsInitialised();
    if (mOwnSound) {
        DB_QFile(kCityGroup, "global/scripts/sndbnk.ddf", nullptr, nullptr);
        DB_QFile(kCityGroup, "global/scripts/sounds.ddf", nullptr, nullptr);
    }
    DB_QFile(kCityGroup, kCity, OnDataset, this);
    mStreamFilesMissing = !RegisterStreamFiles();
    OSReport("City walk: loading %s\n", kCity);
    return this;
}

void CityWalk::OnDataset(Database*, void* data, unsigned, void* user, int code) {
    auto* walk = static_cast<CityWalk*>(user);
    walk->mDatasetCode = code;
    if (code == DB_LOADED) walk->mpDataset = static_cast<Dataset*>(data);
}

void CityWalk::OnBadStreaming(int raised, void* user) {
    auto* walk = static_cast<CityWalk*>(user);
    if (raised) {
        ++walk->mRaised;
        OSReport("City walk: bad streaming\n");
    } else {
        ++walk->mLowered;
        OSReport("City walk: streaming caught up\n");
    }
}

void CityWalk::StartCity() {
    auto* grid = mpDataset ? static_cast<GridDefinition*>(
                                 Dataset_Find(mpDataset, DATASET_GRID, Cinder::Crc32("city").Value()))
                           : nullptr;
    if (!grid) {
        OSReport("City walk: %s has no city grid\n", kCity);
        mState = FAILED;
        return;
    }
    mpCity = new CityMgrPub(grid);
    mpCity->SetBadStreamingCB(OnBadStreaming, this);
    mpCity->SetStartCellID(Cinder::Crc32("city_cell_0_1").Value());
    mState = WALKING;
    OSReport("City walk: walking\n");
    PlaceGate();
}

void CityWalk::PlaceGate() {
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][0] = kGate[0], m.m[3][1] = kGate[1], m.m[3][2] = kGate[2];
    mpGate =
        ComponentContainerMgr::CreateContainer(&m, int(Cinder::Crc32("citygate").Value()), 0, 0, 0, nullptr);
    if (!mpGate) return; // reported; the walk goes on without it
    mpWalker = TriggerListener::Create(&mPos, 1.0f, OnGateEnter, OnGateLeave, this, nullptr, nullptr, 0);
    if (!mpWalker) return;
    mpWalker->SetCollisionFilter(TriggerMgr::ParseCollisionFilterStr("player|playercallback"), 0);
    mpWalker->CommitCollisionFilter();
    mpWalker->Add();
}

// The walker is the player: the trigger sends its own messages.
void CityWalk::OnGateEnter(TriggerComponent* trigger, void* user) {
    ++static_cast<CityWalk*>(user)->mGateEntered;
    OSReport("City walk: entered the gate\n");
    trigger->SendEnterMessage();
}
void CityWalk::OnGateLeave(TriggerComponent* trigger, void* user) {
    ++static_cast<CityWalk*>(user)->mGateLeft;
    OSReport("City walk: left the gate\n");
    trigger->SendExitMessage();
}

void CityWalk::Walk(float dt) {
    // The walker appears once the first neighbourhood is in, as a player would after the loading
    // screen; then at a steady pace, pausing while streaming has fallen behind.
    if (!mArrived) {
        mArrived = mpCity->isIdle() && mpCity->GetMgr()->GetCellList()->NumOfActive() > 0;
        if (!mArrived) return;
        OSReport("City walk: setting off\n");
        mBodies.Drop(kDropX, kDropZ);
        if (mRunners.Start(kRunnersX, kRunnersZ)) OSReport("City walk: %d runners about\n", mRunners.Count());
    }
    // The stick steers the walker across its way and hurries it (up) or holds it back (down).
    float across = 0, pace = 1;
    if (const PlayerInput* pi = WalkerInput()) across = pi->mvStickX, pace = 1 + 0.5f * pi->mvStickUp;
    if (mRaised == mLowered) {
        mDistance += kSpeed * pace * dt;
        mSide = std::clamp(mSide + kSpeed * across * dt, -kSide, kSide);
    }
    PathAt(mDistance, &mPos, &mDir);
    // to the walker's right: the way turned a quarter to the right about the up axis
    mPos.x -= mDir.z * mSide;
    mPos.z += mDir.x * mSide;
    if (mDistance >= PathLength()) {
        mpCity->Destroy();
        mBodies.Clear();
        mRunners.Clear();
        mState = SHUTTING_DOWN;
        OSReport("City walk: path done, leaving the city\n");
    }
}

void CityWalk::Walker::Place(const V_t& pos, const V_t& dir, float dt) {
    if (dt > 0)
        V_Set(&vel, (pos.x - mtx.m[3][0]) / dt, (pos.y - mtx.m[3][1]) / dt, (pos.z - mtx.m[3][2]) / dt);
    // rows: the walker's right, up, facing and position
    mtx = Mtx_t{};
    mtx.m[0][0] = -dir.z, mtx.m[0][2] = dir.x;
    mtx.m[1][1] = 1;
    mtx.m[2][0] = dir.x, mtx.m[2][1] = dir.y, mtx.m[2][2] = dir.z;
    mtx.m[3][0] = pos.x, mtx.m[3][1] = pos.y, mtx.m[3][2] = pos.z, mtx.m[3][3] = 1;
}

void CityWalk::AimCamera(float dt) {
    if (!mpCamera) return;
    mWalker.Place(mPos, mDir, dt);
    mpCamera->SetPlayerMtx(&mWalker.mtx);
    mpCamera->Update(nullptr, dt);
}

void CityWalk::Update(float dt) {
    switch (mState) {
    case LOADING:
        if (mDatasetCode == 0 && DB_Pending()) break;
        if (mDatasetCode != DB_LOADED || !mpDataset) {
            // The database has named the file and why; nothing of it reaches the walk.
            OSReport("City walk: %s.wii could not be loaded, the walk gives up\n", kCity);
            mState = FAILED;
            break;
        }
        if (DB_Pending()) break;
        if (mStreamFilesMissing) {
            OSReport("City walk: stream files of %s are missing, the walk gives up\n", kCity);
            mState = FAILED;
            break;
        }
        if (mOwnSound) Cinder::Sound::SoundMgr_Get()->Init();
        mState = STREAM_FILES;
        [[fallthrough]];
    case STREAM_FILES:
        if (!StreamMgr::isReady()) break;
        StartCity();
        break;
    case WALKING:
        Walk(dt);
        break;
    case SHUTTING_DOWN:
        if (mpCity->isDead()) {
            delete mpCity;
            mpCity = nullptr;
            mState = DONE;
            OSReport("City walk: done\n");
        }
        break;
    default:
        break;
    }
    if (mpCity) mpCity->Update(dt, mPos, mDir);
    if (mpWalker) mpWalker->UpdPos(&mPos);
    // as a mission updates its objects: every component factory, then the containers
    ComponentFactoryMgr::Update(dt);
    CityBodies::KeepLimbsOnGround(kGroundIcs);
    ComponentContainerMgr::Update(dt);
    TriggerMgr::Update(dt);
    mRunners.Update(dt);
    HavokPhysics::Update(dt); // last: the objects have acted
    AimCamera(dt);
    AimShadow();
}

// The mesh component of the box standing nearest the walker, if one is close enough.
void CityWalk::AimShadow() {
    mpCaster = nullptr;
    if (!mpShadow) return;
    Component* meshes[kMaxMeshes];
    const int n =
        ComponentContainerMgr::GetAllComponentsByType(int(MeshComponent::kTypeId), meshes, kMaxMeshes);
    float best = kCasterRange * kCasterRange;
    V_t at{};
    for (int i = 0; i < n; ++i) {
        ComponentContainer* c = meshes[i]->GetContainer();
        if (!c) continue;
        const Mtx_t* m = c->GetCompMtx();
        // boxes stand on the ground; the ground lies in it
        if (m->m[3][1] < 0.5f) continue;
        const float dx = m->m[3][0] - mPos.x, dz = m->m[3][2] - mPos.z, d2 = dx * dx + dz * dz;
        if (d2 < best) {
            best = d2;
            mpCaster = meshes[i];
            at = {{m->m[3][0], m->m[3][1], m->m[3][2]}};
        }
    }
    const V_t light{{at.x + kSun[0], at.y + kSun[1], at.z + kSun[2]}};
    ShadowMap_SetLight(mpShadow, &light, &at, kCasterRadius, mpCaster != nullptr, 0, 0, 1.0f);
}

// From the shadow bin, before the world: the caster drawn into the sun's shadow map. The component is
// looked up again, so one that went since it was chosen casts nothing.
void CityWalk::DrawCaster(void* user) {
    auto* walk = static_cast<CityWalk*>(user);
    Component* meshes[kMaxMeshes];
    const int n =
        ComponentContainerMgr::GetAllComponentsByType(int(MeshComponent::kTypeId), meshes, kMaxMeshes);
    for (int i = 0; i < n; ++i)
        if (meshes[i] == walk->mpCaster) {
            ShadowMap_CreatePreRender(walk->mpShadow);
            meshes[i]->Render(0);
            ShadowMap_CreatePostRender(walk->mpShadow);
            return;
        }
}

// The walker: an upright yellow block standing at its position, facing its way.
void CityWalk::DrawWalker(void* user) {
    auto* walk = static_cast<CityWalk*>(user);
    Mtx_t m = walk->mWalker.mtx; // right, up, facing, position: scaled to a 0.8 x 2 x 0.5 block
    for (int c = 0; c < 3; ++c)
        m.m[0][c] *= 0.4f, m.m[2][c] *= 0.25f;
    ShadedCube_Draw(&m, 255, 223, 51);
}

void CityWalk::Render() {
    if (mpCamera && mArrived && mState == WALKING) RenderObj_AddCB(3, 0, DrawWalker, this, nullptr, 0.0f);
    if (mpShadow && mpCaster && ShadowMap_IsRendered(mpShadow))
        RenderObj_AddCB(0, 0, DrawCaster, this, nullptr, 0.0f);
    if (mpCity) mpCity->RenderCell();
    ComponentContainerMgr::Render();
    if (mpWalker && mState == WALKING)
        glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1.0f, 8,
                         "Gate: %s (entered %d, left %d)", mGateEntered > mGateLeft ? "inside" : "outside",
                         mGateEntered, mGateLeft);
    mBodies.Render();
    mRunners.Render();
}

int CityWalk::IsDone() {
    return mState == DONE || mState == FAILED;
}

void CityWalk::Destroy() {
    // the camera first: it fades what it faded back in, while the objects are there
    PlayerMgr::SetBaseCamera(nullptr);
    delete mpCamera;
    mpCamera = nullptr;
    PlayerMgr::SetCameraTarget(0, nullptr);
    if (mpWalker) mpWalker->Destroy();
    mpWalker = nullptr;
    mpGate = nullptr; // goes with the container manager
    if (mpCity) {
        // not shut down in order: the objects go with the container manager
        delete mpCity;
        mpCity = nullptr;
    }
    mBodies.Clear();
    mRunners.Clear();
    ComponentContainerMgr::Destroy(); // the objects' bodies leave the world
    if (mOwnSound) Cinder::Sound::SoundMgr_Get()->Flush(); // their sounds have stopped
    mOwnSound = false;
    LightMgr::Destroy(); // every light went with its component
    HavokPhysics::Destroy();
    // Entries whose data lies in the city memory go before it.
    for (int i = 0; i < 100 && StreamMgr::GetNumDelayed() > 0; ++i)
        StreamMgr::FlushDelayedDelete();
    StreamMgr::ReleaseCityMemory();
    RemoveStreamFiles();
    DB_Flush(kCityGroup);
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    ShadowMap_Delete(mpShadow);
    mpShadow = nullptr;
    mpCaster = nullptr;
    mState = IDLE;
}
