// The player manager's lifetime, the players' creation and the accessors.
#include "player/player_mgr.h"

#include <cstring>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"
#include "host/physkit/physkit.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/ballnchain_camera.h"
#include "player/camera_aim.h"
#include "player/camera_descs.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "core/input/controller_mgr.h"
#include "player/person_camera_target.h"
#include "player/player.h"
#include "player/player_mgr_internal.h"
#include "ui/character_frame_element.h"
#include "ui/overlay.h"

PlayerMgr* PlayerMgr::mpPlayerMgr = nullptr;
s32 PlayerMgr::mvStartingPlayerCount = 0;
s32 PlayerMgr::bUpdatePlayerMtx = 1;

namespace {
constexpr u32 kPersistKey = Cinder::Crc32("playermgr");
constexpr float kDefaultDeadZone = 0.4f;

// Fallback for GetBaseCamera when there is no manager or its first slot has no current camera.
BaseCamera* spOwnCamera = nullptr;
BaseCamera* spTestCameras[5] = {};
int sDeadForTest = 0;
int sGameStateUpdates = 0;
// These caller-supplied targets serve only while the player has no person; sPersonTargets takes
// over once there is one.
CameraTarget* spOwnTargets[2] = {};
PersonCameraTarget sPersonTargets[2];

// The new object is built before the call, so it exists beside the old one until the delete. A
// bare nullptr would not let T be deduced, which is why callers that empty a slot cast it.
template <class T> void Replace(T*& slot, T* made) {
    delete slot;
    slot = made;
}
} // namespace

PlayerMgr::PlayerMgr() {
    desc = PlayerMgrDesc_Find("playermgr");
    PersistenceMgr* store = GameState::GetGamePersistence();
    unsigned size = 0;
    const void* record = store ? store->Load(kPersistKey, &size) : nullptr;
    // The record is two words, 8 bytes: word 0 is player 2's active flag and word 1 the lives. A
    // missing or shorter record falls back to the descriptor's life count.
    if (record && size >= 8)
        lives = s8(PlayerMgr_ReadWord(record, 1));
    else
        lives = s8(desc->lifecount);
    aimDeadZone = kDefaultDeadZone;
    cameraMode = CAM_FOLLOW;
    CharFrameReg::Instance(); // the overlay's "addcharacterframe"
}

PlayerMgr::~PlayerMgr() = default;

void PlayerMgr::DescsGoing() {
    // The first test stops the kept copy from being copied onto itself on a later call.
    if (desc == &mKeptDesc || !DescMgr::IsGoing(desc)) return;
    mKeptDesc = *desc;
    desc = &mKeptDesc;
}

void PlayerMgr::Create() {
    if (mpPlayerMgr) return;
    mpPlayerMgr = new PlayerMgr;
    RegisterKestrel();
}

// Takes the players down while mpPlayerMgr is still set, then the join probe, then the physics
// classes, and clears the pointer before deleting the manager. Calling it without a manager does
// nothing.
void PlayerMgr::Destroy() {
    PlayerMgr* m = mpPlayerMgr;
    if (!m) return;
    if (Overlay::mpOverlay) Overlay::SetMessageDisplay(nullptr);
    for (PlayerSlot& s : m->slots) {
        if (!s.player) continue;
        Player* p = s.player;
        // The slot is emptied and the count lowered before the delete, so a lookup during the
        // player's teardown gets null instead of a half-destroyed player.
        s.player = nullptr;
        --m->playerCount;
        delete p;
    }
    if (m->joinPhantom) PlayerMgr_EndJoinProbe(m);
    ReleaseKestrel();
    CameraFixed::DestroyKestrelClass();
    BallNChainCamera::DestroyKestrelClass();
    CameraRail::DestroyKestrelClass();
    mpPlayerMgr = nullptr;
    delete m;
}

// Offsets player 1's position along its own axes: rel.x along matrix row 0 and rel.z against row
// 2, while rel.y is not used. With an identity matrix, position (5, 0, 5) and rel.x 1, rel.z 2
// give (6, 0, 3).
void PlayerMgr::SpawnOffset(const Player* p1, V_t* out) const {
    const Mtx_t* m = const_cast<Player*>(p1)->GetMtx();
    const V_t& rel = desc->p2relativepos;
    const V_t* pos = const_cast<Player*>(p1)->GetPos();
    for (int i = 0; i < 3; ++i) (&out->x)[i] = (&pos->x)[i] + m->m[0][i] * rel.x - m->m[2][i] * rel.z;
}

// Player 1 is built at once together with its cameras. For player 2 this just records the
// descriptor key and whether it is active. A number other than 1 or 2, an occupied slot or a full
// count is ignored.
void PlayerMgr::CreatePlayer(RomInstance* start, RomInstance*, int descKey, int noAutoJoin, int extra,
                             int playerNumber) {
    PlayerMgr* m = mpPlayerMgr;
    if (!m || (playerNumber != 1 && playerNumber != 2)) return;
    if (m->ReportedCount() >= 2 || m->slots[playerNumber - 1].player) return;

    if (playerNumber == 2) {
        m->player2Active = 0;
        // Player 2 is active if two players were already set to start, or if the saved flag is
        // set, auto-join is allowed and the second controller reports a device. The second case
        // raises the starting count to 2, so a later call takes the first branch without asking
        // the save or the controller.
        if (mvStartingPlayerCount == 2) {
            m->player2Active = 1;
        } else {
            PersistenceMgr* store = GameState::GetGamePersistence();
            unsigned size = 0;
            const void* record = store ? store->Load(kPersistKey, &size) : nullptr;
            const Input* in = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPlayerInput(1) : nullptr;
            if (record && size >= 8 && PlayerMgr_ReadWord(record, 0) != 0 && !noAutoJoin && in &&
                in->deviceType != 0) {
                m->player2Active = 1;
                mvStartingPlayerCount = 2;
            }
        }
        m->player2DescKey = u32(descKey);
        return;
    }

    Mtx_t mtx;
    if (start) {
        Mtx_QV(&mtx, &start->rotation, &start->position);
    } else {
        // Without a start instance the player is placed at the origin, unrotated.
        PSMTX44Identity(&mtx);
    }
    Player* p = new Player(&mtx, descKey, 1, m->isInLevel ? 0 : 1, extra);
    // Checked before the slot and count are touched, so a failed player leaves the manager as it
    // was.
    if (!p->IsValid()) {
        delete p; // reported by the player
        OSReport("PlayerMgr::CreatePlayer - Error, player 1 (descriptor %08x) could not be made\n", unsigned(descKey));
        return;
    }
    m->slots[0].player = p;
    ++m->playerCount;
    m->startHealth = p->GetHealth();
    m->lastSafePos = *p->GetPos();
    m->SpawnOffset(p, &m->spawnPos);

    // Read back from the player and not taken from mtx, so the cameras start from the placement
    // the player really has.
    const Mtx_t pm = *p->GetMtx();
    PlayerSlot& s = m->slots[0];
    // Cleared first because it may point at one of the cameras that Replace is about to delete.
    s.currentCamera = nullptr;
    auto* rail = new CameraRail(&pm);
    // Without a person or its descriptor, the rail camera keeps the jump and speed values it was
    // constructed with.
    if (const PersonSimDesc* d = p->mpPersonSim ? p->mpPersonSim->mpDesc : nullptr) {
        rail->SetUpJump(d->jumpspeed, d->doublejumpspeed, d->extragravity);
        rail->SetMaxSpeed(d->speedMax);
    }
    Replace(s.railCamera, rail);
    Replace(s.fixedCamera, new CameraFixed(&pm));
    Replace(s.aimCamera, new CameraAim(&pm, p->mpPersonSim));
    Replace(s.followCamera, new BallNChainCamera);
    s.currentCamera = s.followCamera;
    m->cameraMode = CAM_FOLLOW;
    m->centre = start ? start->position : *p->GetPos();
}

// Removes the cameras before the players, since the aim camera was given player 1's person, and
// then player 2 before player 1. The manager itself stays and can take new players.
void PlayerMgr::DestroyPlayer() {
    PlayerMgr* m = mpPlayerMgr;
    if (!m) return;
    PlayerSlot& s = m->slots[0];
    s.currentCamera = nullptr;
    Replace(s.railCamera, static_cast<CameraRail*>(nullptr));
    Replace(s.fixedCamera, static_cast<CameraFixed*>(nullptr));
    Replace(s.aimCamera, static_cast<CameraAim*>(nullptr));
    Replace(s.followCamera, static_cast<BallNChainCamera*>(nullptr));
    for (int i = 1; i >= 0; --i) {
        Player* p = m->slots[i].player;
        if (!p) continue;
        m->slots[i].player = nullptr; // taken out first: its teardown may ask the manager
        --m->playerCount;
        delete p;
    }
    // a join cut short leaves no spawn check box in the world (nothing would end it once the step is 0)
    if (m->joinPhantom) PlayerMgr_EndJoinProbe(m);
    m->joinStep = 0;
    m->player2Active = 0;
}

void PlayerMgr::Render() {
    if (!mpPlayerMgr) return;
    for (PlayerSlot& s : mpPlayerMgr->slots)
        if (s.player) s.player->Render();
}

void PlayerMgr::SetDontRender(int hide) {
    for (int i = 0; i < 2; ++i)
        if (PersonSim* p = GetPersonSim(i)) PlayerMgr_SetPersonHidden(p, hide);
}

BaseCamera* PlayerMgr::GetBaseCamera() {
    if (mpPlayerMgr && mpPlayerMgr->slots[0].currentCamera) return mpPlayerMgr->slots[0].currentCamera;
    return spOwnCamera;
}

CamGame* PlayerMgr::GetElysiaCamera() {
    BaseCamera* c = GetBaseCamera();
    return c ? c->GetCamera() : nullptr;
}

BaseCamera* PlayerMgr::GetCamera(int mode) {
    // The test cameras answer only while no manager exists; with one, the first slot's camera is
    // returned, which is null before player 1 is created.
    if (!mpPlayerMgr) return mode >= 0 && mode < 5 ? spTestCameras[mode] : nullptr;
    const PlayerSlot& s = mpPlayerMgr->slots[0];
    switch (mode) {
    case CAM_RAIL: return s.railCamera;
    case CAM_FIXED: return s.fixedCamera;
    case CAM_AIM: return s.aimCamera;
    case CAM_FOLLOW: return s.followCamera;
    default: return nullptr;
    }
}

void PlayerMgr::CameraShake(float strength, float time) {
    if (BaseCamera* c = GetBaseCamera()) c->SetShake(strength, time);
}

int PlayerMgr::GetCameraMode() {
    return mpPlayerMgr ? mpPlayerMgr->cameraMode : static_cast<int>(CAM_FOLLOW);
}

Player* PlayerMgr::GetPlayer(int i) {
    // An index other than 0 or 1 gives null, and the accessors below that go through here rely on
    // it.
    return mpPlayerMgr && (i == 0 || i == 1) ? mpPlayerMgr->slots[i].player : nullptr;
}

PersonSim* PlayerMgr::GetPersonSim(int i) {
    Player* p = GetPlayer(i);
    return p ? p->mpPersonSim : nullptr;
}

PlayerInput* PlayerMgr::GetPlayerInput(int i) {
    Player* p = GetPlayer(i);
    return p ? p->mpPlayerInput : nullptr;
}

const V_t* PlayerMgr::GetVel(int i) {
    Player* p = GetPlayer(i);
    return p ? p->GetVel() : nullptr;
}

const V_t* PlayerMgr::GetPos(int i) {
    // Index -1 asks for the shared centre and needs at least one player. The pointer leads into
    // the manager, so it must not outlive it.
    if (i == -1) return mpPlayerMgr && mpPlayerMgr->playerCount > 0 ? &mpPlayerMgr->centre : nullptr;
    Player* p = GetPlayer(i);
    return p ? p->GetPos() : nullptr;
}

int PlayerMgr::GetNumberOfPlayers() {
    return mpPlayerMgr ? mpPlayerMgr->ReportedCount() : 0;
}

CameraTarget* PlayerMgr::GetCameraTarget(int i) {
    if (i != 0 && i != 1) return nullptr;
    if (PersonSim* p = GetPersonSim(i)) {
        // The person is set again on each call because the player may have been recreated since.
        // The returned target is static, but a caller that keeps it sees a new person only after
        // the next call.
        sPersonTargets[i].mpPerson = p;
        return &sPersonTargets[i];
    }
    return spOwnTargets[i];
}

void PlayerMgr::SetBaseCamera(BaseCamera* camera) {
    spOwnCamera = camera;
}

void PlayerMgr::SetCameraTarget(int i, CameraTarget* target) {
    if (i == 0 || i == 1) spOwnTargets[i] = target;
}

void PlayerMgr::Beam(const V_t* pos, float angle, int i) {
    if (Player* p = GetPlayer(i)) p->Beam(pos, angle);
}

void PlayerMgr::SetMovementLocked(int locked) {
    for (int i = 0; i < 2; ++i) {
        Player* p = GetPlayer(i);
        if (!p) continue;
        if (locked) {
            p->mnFlags |= Player::PF_MOVEMENT_LOCKED;
        } else {
            p->mnFlags &= ~u32(Player::PF_MOVEMENT_LOCKED);
            // Unlocking also drops the held movement basis; locking leaves it as it is.
            p->mnHoldMoveBasis = 0;
        }
    }
}

void PlayerMgr::UpdateGameState() {
    ++sGameStateUpdates;
    PlayerMgr* m = mpPlayerMgr;
    if (!m) return;
    if (PersistenceMgr* store = GameState::GetGamePersistence())
        if (void* record = store->Save(kPersistKey, 8)) {
            // The word order must match the readers: the constructor takes the lives from word 1,
            // and CreatePlayer takes the join flag from word 0.
            PlayerMgr_WriteWord(record, 0, m->player2Active);
            PlayerMgr_WriteWord(record, 1, m->lives);
        }
    for (int i = 0; i < m->playerCount && i < 2; ++i)
        if (m->slots[i].player) m->slots[i].player->UpdateGameState();
}

int PlayerMgr::IsDead() {
    // The test switch wins even without a manager. Otherwise one dead player of the two is enough.
    if (sDeadForTest) return 1;
    for (int i = 0; i < 2; ++i)
        if (Player* p = GetPlayer(i))
            if (p->mnState == Player::kDeadState) return 1;
    return 0;
}

PersonSim* PlayerMgr::EnterCutsceneMode(const V_t* pos, float angle, int flag, int i) {
    Player* p = GetPlayer(i);
    if (!p) return nullptr;
    p->EnterCutsceneMode(pos, angle, flag);
    return p->mpPersonSim;
}

void PlayerMgr::ExitCutsceneMode(const V_t* pos, float angle, int flag, int i) {
    if (Player* p = GetPlayer(i)) p->ExitCutsceneMode(pos, angle, flag);
}

void PlayerMgr::CustomizationSetup(int n) {
    PlayerMgr_CallMissionCreate(0, n);
}

// Recomputes the two positions CreatePlayer first stored, from where player 1 stands now; without
// player 1 they keep their old values.
void PlayerMgr::ReflashSpawnPos() {
    PlayerMgr* m = mpPlayerMgr;
    Player* p = GetPlayer(0);
    if (!m || !p) return;
    m->lastSafePos = *p->GetPos();
    m->SpawnOffset(p, &m->spawnPos);
}

int PlayerMgr::isYawInverted(unsigned i) {
    // The index is unsigned, so -1 turns into a huge value and fails the range test like any other
    // bad index.
    return mpPlayerMgr && i < 2 ? mpPlayerMgr->slots[i].yawInverted : 0;
}

int PlayerMgr::isPitchInverted(unsigned i) {
    return mpPlayerMgr && i < 2 ? mpPlayerMgr->slots[i].pitchInverted : 0;
}

float PlayerMgr::AimDeadZone() {
    // Without a manager this is the same value the constructor starts with.
    return mpPlayerMgr ? mpPlayerMgr->aimDeadZone : kDefaultDeadZone;
}

void PlayerMgr::SetIsInLevel(int in) {
    if (mpPlayerMgr) mpPlayerMgr->isInLevel = s8(in);
}

void PlayerMgr::SetDeadForTest(int dead) {
    sDeadForTest = dead;
}

int PlayerMgr::GameStateUpdatesForTest() {
    return sGameStateUpdates;
}

void PlayerMgr::SetCameraForTest(int mode, BaseCamera* camera) {
    // GetCamera reads this table only while there is no manager; a mode outside 0 to 4 is ignored.
    if (mode >= 0 && mode < 5) spTestCameras[mode] = camera;
}
