// The root job's frame: the top-level object per viewport, its closing countdown, and the test menu
// of the registered top-level objects.
#include "core/boot_wii.h"
#include "startup/game_root.h"
#include "core/job.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/singleton.h"
#include "core/stream/stream_mgr.h"
#include "game/unittest_root.h"
#include "host/os/os.h"
#include "core/input/controller_mgr.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "render/cam_ctrl.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/light_mgr.h"
#include "render/render_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"

namespace {
// Up and down are tested against the pressed bits, so one push moves one line. The start mask
// holds two bits and is tested against the held bits, where either bit is enough.
constexpr u32 kMenuUp = 0x40000000;
constexpr u32 kMenuDown = 0x10000000;
constexpr u32 kMenuStart = 0x08080000;

// The menu's steps from channel 0: the D-pad, or the stick pushed up or down. Start: A or 1 held.
struct MenuInput {
    u32 pressed = 0, held = 0;
};
MenuInput ReadMenuInput() {
    // Kept between calls so that a stick held up or down steps the menu once, on the call where
    // its quadrant changes, rather than on every frame.
    static s32 lastQuadrant = 0;
    MenuInput m;
    const Input* in = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetInput(0) : nullptr;
    const PlayerInput* pi = PlayerInputMgr::GetPlayerInput(in);
    if (!pi) {
        // Without a player input the raw bits of channel 0 stand in, and the stick is not looked
        // at. With no input either, both masks stay 0 and the menu is drawn but does not react.
        if (in) m.pressed = in->pressed, m.held = in->held;
        return m;
    }
    m.pressed = pi->mvDirPressed;
    m.held = pi->GetTriggeredButtons(int(kMenuStart), PlayerInput::TRIGGER_HELD);
    if (pi->mnQuadrant != lastQuadrant) {
        if (pi->mnQuadrant == PlayerInput::QUADRANT_UP) m.pressed |= kMenuUp;
        if (pi->mnQuadrant == PlayerInput::QUADRANT_DOWN) m.pressed |= kMenuDown;
    }
    lastQuadrant = pi->mnQuadrant;
    return m;
}

void TestMenu(GameRoot* root, UnittestRoot* skip) {
    GL_PushOrtho();
    glDisable(GL_BLEND);
    glBegin(GX_TRIANGLESTRIP);
    // Blending is off, so the alpha of 0 does not make the dark red background see-through.
    glColor4f(0.25f, 0.0f, 0.0f, 0.0f);
    glVertex3f(0, 0, 0);
    glVertex3f(ORTHO_W, 0, 0);
    glVertex3f(0, ORTHO_H, 0);
    glVertex3f(ORTHO_W, ORTHO_H, 0);
    glEnd();
    glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1.0f, 8, "Zorix build %d %s %s",
                     kGameBuildNumber, __DATE__, __TIME__);

    // The skipped object is left out here, so menuIndex counts within this filtered list, not
    // within the registry. The array relies on the registry holding at most kMaxEntries.
    UnittestRoot* entries[UnittestRoot::kMaxEntries];
    int n = 0;
    for (unsigned i = 0; i < UnittestMgr_NumEntries(); ++i)
        if (UnittestMgr_Entry(i) != skip) entries[n++] = UnittestMgr_Entry(i);
    if (n > 0) {
        // The list can be shorter than when the index was last set, so the index is brought into
        // range before it is stepped or used to pick an entry.
        if (root->menuIndex >= n || root->menuIndex < 0) root->menuIndex = 0;
        const MenuInput in = ReadMenuInput();
        // Adding n - 1 steps back without going negative: with n = 5, index 0 gives 4 % 5 = 4, the
        // last line.
        if (in.pressed & kMenuUp) root->menuIndex = (root->menuIndex + n - 1) % n;
        if (in.pressed & kMenuDown) root->menuIndex = (root->menuIndex + 1) % n;
        const float x = 16.0f * ORTHO_W / Bravado_vScreenW;
        float y = 0.85f * ORTHO_H;
        for (int i = 0; i < n; ++i, y -= 0.04f * ORTHO_H) {
            // the selected line white, the others light grey: each plainly readable on the dark red
            const float grey = i == root->menuIndex ? 1.0f : 0.65f;
            glTextMgr::print(x, y, grey, grey, grey, 1.0f, 2, "%s", entries[i]->Name());
        }
        if (in.held & kMenuStart) Game_StartObject(root, entries[root->menuIndex]);
    }
    GL_PopOrtho();
}

// Needs root->running to be set, which Game_Run checks first. The object is updated once a frame,
// but drawn once for each active viewport.
void RunObject(Job* job, GameRoot* root) {
    UnittestRoot* obj = root->running;
    obj->Update(job->time);
    if (root->camCtrl) CamCtrl_Update(root->camCtrl, job->time);
    CameraManager::SetNumActiveViewports(1);
    for (unsigned v = 0; v < CameraManager::GetNumActiveViewports(); ++v) {
        CamGame* camera = PlayerMgr::GetElysiaCamera();
        if (!camera) camera = CameraManager::GetDefaultCamera();
        CameraManager::BindCamera(camera, v);
        CameraManager::SetCurrentViewport(v, 0);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        LightMgr::Update(job->time);
        obj->Render();
        RenderMgr::Render();
    }
    // Back to the full 640 by 480 area, so that the overlay is not confined to what a camera has
    // set.
    glViewport(0, 0, 640, 480);
    glScissor(0, 0, 640, 480);
    Overlay::Render();
    RenderMgr::RenderOverlay();
    // Asked after drawing, so the object's last frame is still shown and the closing starts on the
    // next frame.
    if (obj->IsDone()) root->state = 5;
}
} // namespace

void Game_TestMenu(GameRoot* root, UnittestRoot* skip) {
    if (root) TestMenu(root, skip);
}

// The entry must not be null. The old running pointer is overwritten without a Destroy, so an
// earlier object has to be closed first, as state 6 does.
void Game_StartObject(GameRoot* root, UnittestRoot* entry) {
    root->running = entry->Create();
    if (root->running) {
        root->state = 4;
        return;
    }
    // Nothing to run: a blank screen would wait for ever.
    OSReport("Game: \"%s\" could not be created, back to the test menu\n", entry->Name());
    root->state = 3;
}

void Game_Run(Job* job, GameRoot* root) {
    glTextMgr::Update(job->time);
    RenderObj_AddCB(14, 0, glTextMgr::Render, nullptr, nullptr, 0);
    RenderMgr::Update(job->time);

    // The rendering choice below uses this copy, since the switch may change root->state. When
    // RunObject moves on to 5, its frame is not rendered a second time; when the menu starts an
    // object, the menu's own frame is still rendered.
    const s32 state = root->state;
    switch (state) {
    case 4:
        if (root->running) RunObject(job, root);
        break;
    case 5:
        // States 6 and 7 each last five frames: the count runs 4, 3, 2, 1, 0 and the fifth frame
        // acts. The object is destroyed at the end of state 6, and the menu returns on the frame
        // after state 7 ends.
        root->countdown = 5;
        root->state = 6;
        break;
    case 6:
        if (--root->countdown <= 0) {
            if (root->running) root->running->Destroy();
            root->running = nullptr;
            root->countdown = 5;
            root->state = 7;
        }
        break;
    case 7:
        if (--root->countdown <= 0) root->state = 3;
        break;
    case 3:
        TestMenu(root, nullptr);
        break;
    default:
        break;
    }
    if (state != 4) {
        RenderMgr::Render();
        Overlay::Render();
        RenderMgr::RenderOverlay();
    }

    // Reached in every state, so sound, streaming and scripts keep running during the menu and the
    // closing countdown.
    Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance()->Update(job->time);
    StreamMgr::Update(job->time);
    VM::CollectGarbage();
    DScriptMgr::Update(job->time);
}
