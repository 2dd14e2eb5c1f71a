/*
 * Runs player 1 as a plain block that walks by stick input with a follow camera behind it.
 * CreatePlayer places the block at its start marker and installs it as camera target 0 and its
 * camera as the current one. Update then moves the block, rebuilds its matrix and runs the camera,
 * while Render queues the drawing. The accessors read file-level pointers that outside code may
 * also replace, so DestroyPlayer clears the camera and target only where they are still its own.
 * Create has to come first, since CreatePlayer and Update do nothing without a manager.
 */
#include <cmath>

#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "player/ballnchain_camera.h"
#include "player/base_camera.h"
#include "player/camera_target.h"
#include "player/controller_mgr.h"
#include "player/player_input.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

PlayerMgr* PlayerMgr::mpPlayerMgr = nullptr;

namespace {
// Borrowed, not owned: DestroyPlayer frees the block's camera through the block, and a camera set
// from outside is never deleted here.
BaseCamera* spCamera = nullptr;
CameraTarget* spTargets[2] = {};

constexpr float kWalkSpeed = 6.0f; // units per second at full stick
constexpr float kTurnSpeed = 2.5f; // radians per second at full stick

// Player 1 of the stand-in: a block standing where its marker put it.
struct StandinPlayer : CameraTarget {
    // Rows hold the side direction, up, the facing direction and the position. The camera is given
    // this matrix's address, so it is rewritten in place.
    Mtx_t mtx{};
    V_t vel{};
    V_t pos{};
    float angle = 0; // facing (cos a, 0, sin a)
    int locked = 0;
    BallNChainCamera* camera = nullptr;

    const Mtx_t* GetVisualMtx() const override { return &mtx; }
    const V_t* GetVel() const override { return &vel; }
    float GetBallRadius() const override { return 0.5f; }
    float GetProxyLength() const override { return 1.0f; }

    // Must run after each change of pos or angle, as the matrix does not follow by itself. Angle 0
    // faces (1, 0, 0) with side row (0, 0, 1).
    void Place() {
        const float c = std::cos(angle), s = std::sin(angle);
        mtx = Mtx_t{};
        mtx.m[0][0] = -s, mtx.m[0][2] = c;
        mtx.m[1][1] = 1;
        mtx.m[2][0] = c, mtx.m[2][2] = s;
        mtx.m[3][0] = pos.x, mtx.m[3][1] = pos.y, mtx.m[3][2] = pos.z, mtx.m[3][3] = 1;
    }
};
StandinPlayer* spPlayer = nullptr;

// Prefers the primary controller and falls back to controller 0. Null, as without a controller
// manager, makes Update leave the block standing.
const PlayerInput* Player1Input() {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    if (!cm) return nullptr;
    const Input* in = cm->GetPrimaryInput();
    return PlayerInputMgr::GetPlayerInput(in ? in : cm->GetInput(0));
}

// The block: 0.8 x 2 x 0.5, yellow, shaded per face.
void DrawPlayer(void*) {
    // The queued callback may run after DestroyPlayer has cleared the pointer.
    if (!spPlayer) return;
    static constexpr signed char kFaces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    // One brightness per entry of kFaces, in the same order: the third face is the top and gets
    // the full 1.0.
    static constexpr float kShade[6] = {0.92f, 0.78f, 1.0f, 0.59f, 0.84f, 0.73f};
    // Works on a copy, so the scaling does not reach the matrix the camera uses. Corners at 1 and
    // -1 scaled by 0.4 and 0.25 give the 0.8 width and 0.5 depth.
    Mtx_t m = spPlayer->mtx;
    for (int c = 0; c < 3; ++c)
        m.m[0][c] *= 0.4f, m.m[2][c] *= 0.25f;
    // The corners reach down to -1, so raising by 1 rests the block's bottom on its position.
    m.m[3][1] += 1.0f;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glPushMultMatrixf(&m.m[0][0]);
    glBegin(GX_QUADS);
    for (int f = 0; f < 6; ++f) {
        glColor4f(1.0f * kShade[f], 0.87f * kShade[f], 0.2f * kShade[f], 1.0f);
        for (const auto& v : kFaces[f])
            glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
    glPopMatrix();
}
} // namespace

CamGame* PlayerMgr::GetElysiaCamera() {
    return spCamera ? spCamera->GetCamera() : nullptr;
}
BaseCamera* PlayerMgr::GetBaseCamera() {
    return spCamera;
}
void PlayerMgr::SetBaseCamera(BaseCamera* camera) {
    spCamera = camera;
}
CameraTarget* PlayerMgr::GetCameraTarget(int i) {
    return i == 0 || i == 1 ? spTargets[i] : nullptr;
}
void PlayerMgr::SetCameraTarget(int i, CameraTarget* target) {
    if (i == 0 || i == 1) spTargets[i] = target;
}
int PlayerMgr::isYawInverted(unsigned) {
    return 0;
}
int PlayerMgr::isPitchInverted(unsigned) {
    return 0;
}
int PlayerMgr::GetCameraMode() {
    return 4;
}
float PlayerMgr::AimDeadZone() {
    return 0.4f;
}
const V_t* PlayerMgr::GetPos(int i) {
    return i == 0 && spPlayer ? &spPlayer->pos : nullptr;
}
const V_t* PlayerMgr::GetVel(int i) {
    return i == 0 && spPlayer ? &spPlayer->vel : nullptr;
}

void PlayerMgr::Create() {
    if (!mpPlayerMgr) mpPlayerMgr = new PlayerMgr;
}

// Leaves the block alone; DestroyPlayer frees that and works without a manager too.
void PlayerMgr::Destroy() {
    delete mpPlayerMgr;
    mpPlayerMgr = nullptr;
}

// playerNumber counts from 1, unlike the slot indices. Without a start marker the block stands at
// the origin with angle 0.
void PlayerMgr::CreatePlayer(RomInstance* start, RomInstance*, int, int, int, int playerNumber) {
    // player 2 joins only with the real players
    if (!mpPlayerMgr || playerNumber != 1 || spPlayer) return;
    auto* p = new StandinPlayer;
    if (start) {
        p->pos = start->position;
        Mtx_t r;
        Mtx_Q(&r, &start->rotation);
        // Reads the facing from row 2, the row Place writes it to. An unrotated marker has (0, 0,
        // 1) there, giving pi/2.
        p->angle = std::atan2(r.m[2][2], r.m[2][0]);
    }
    p->Place();
    spPlayer = p;
    // Target and matrix are both in place by the time the camera's Reset runs.
    SetCameraTarget(0, p);
    p->camera = new BallNChainCamera;
    p->camera->SetPlayerMtx(&p->mtx);
    p->camera->Reset(0);
    SetBaseCamera(p->camera);
}

void PlayerMgr::DestroyPlayer() {
    StandinPlayer* p = spPlayer;
    if (!p) return;
    // Cleared before anything is freed, so the accessors and the draw callback no longer find the
    // block.
    spPlayer = nullptr;
    if (spCamera == p->camera) SetBaseCamera(nullptr);
    delete p->camera;
    if (spTargets[0] == p) SetCameraTarget(0, nullptr);
    delete p;
    if (mpPlayerMgr) mpPlayerMgr->player2Active = 0;
}

void PlayerMgr::Update(float dt) {
    StandinPlayer* p = spPlayer;
    if (!mpPlayerMgr || !p) return;
    const PlayerInput* in = p->locked ? nullptr : Player1Input();
    // Taken inside the frame, so a jump by Beam between two updates does not show up as speed.
    const V_t before = p->pos;
    if (in && dt > 0.0f) {
        // The turn comes first and the step follows the new facing. Full forward stick for 0.1 s
        // moves 0.6 units, which the velocity below turns back into 6 per second.
        p->angle += kTurnSpeed * in->mvStickX * dt;
        const float step = kWalkSpeed * in->mvStickUp * dt;
        p->pos.x += std::cos(p->angle) * step;
        p->pos.z += std::sin(p->angle) * step;
    }
    // The test avoids a division by zero; a frame without time keeps the last velocity.
    if (dt > 0.0f) V_Set(&p->vel, (p->pos.x - before.x) / dt, 0.0f, (p->pos.z - before.z) / dt);
    p->Place();
    if (p->camera) {
        // Comes after Place, so the camera follows this frame's position.
        p->camera->SetPlayerMtx(&p->mtx);
        p->camera->Update(nullptr, dt);
    }
}

void PlayerMgr::Render() {
    if (spPlayer) RenderObj_AddCB(3, 0, DrawPlayer, nullptr, nullptr, 0.0f);
}

void PlayerMgr::SetMovementLocked(int locked) {
    if (spPlayer) spPlayer->locked = locked;
}

void PlayerMgr::CustomizationSetup(int) {}

// The angle is in radians, measured as in Place. Velocity stays as it was until the next Update.
void PlayerMgr::Beam(const V_t* pos, float angle, int i) {
    if (i != 0 || !spPlayer || !pos) return;
    spPlayer->pos = *pos;
    spPlayer->angle = angle;
    spPlayer->Place();
}

// Only the follow camera exists here; other modes give null.
BaseCamera* PlayerMgr::GetCamera(int mode) {
    return mode == 4 && spPlayer ? spPlayer->camera : nullptr;
}

void PlayerMgr::SetIsInLevel(int inLevel) {
    if (mpPlayerMgr) mpPlayerMgr->isInLevel = inLevel;
}

int PlayerMgr::GetNumberOfPlayers() {
    return spPlayer ? 1 : 0;
}
