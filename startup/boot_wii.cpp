/*
 * Boot_Main runs Boot_Start once and then hands control to Bravado_Run, which repeats
 * Bravado_RunPass with Bravado_Mainloop as the frame. Boot_Start registers the services, picks the
 * screen size, brings up the platform layers and creates the first two jobs; the job calls in
 * Bravado_Mainloop drive the game from then on. The power and reset callbacks mostly set flags.
 * Bravado_RunPass reads those flags after the picture is swapped and acts on them once no save is
 * under way. Bravado_vDelta, set by Bravado_UpdateTime, is the time step that the update steps of
 * a frame share.
 */
#include "startup/boot.h"

#include "core/crc32.h"
#include "core/debug_client.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "startup/core_services.h"
#include "startup/game_root.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/singleton.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "core/system.h"
#include "host/app/app.h"
#include "host/ax/ax.h"
#include "host/os/os.h"
#include "host/sc/sc.h"
#include "host/vi/vi.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "platform/mc_mgr_wii.h"
#include "core/input/controller_mgr.h"
#include "player/player_input_mgr.h"
#include "render/camera_manager.h"
#include "render/elysia.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "sound/sound_mgr.h"

// Group ids of the character data, placed at the low end of the database heap.
constexpr u32 characterFileCRCs[17] = {
    Cinder::Crc32("char_hero"),    Cinder::Crc32("char_hero_a"),  Cinder::Crc32("char_hero_b"),
    Cinder::Crc32("char_hero_c"),  Cinder::Crc32("char_hero_d"),  Cinder::Crc32("char_ally"),
    Cinder::Crc32("char_thug"),    Cinder::Crc32("char_brute"),   Cinder::Crc32("char_gunner"),
    Cinder::Crc32("char_drone"),   Cinder::Crc32("char_boss_a"),  Cinder::Crc32("char_boss_b"),
    Cinder::Crc32("char_boss_c"),  Cinder::Crc32("char_civ_a"),   Cinder::Crc32("char_civ_b"),
    Cinder::Crc32("char_cop"),     Cinder::Crc32("char_vehicle"),
};

namespace {
OSTick startTick = 0;

// Brings picture, rumble and sound to rest before the console is left or restarted. Clearing
// gbIsNotInResetPreProcess also makes Bravado_RunPass skip frame() from then on. VISetBlack takes
// effect only after VIFlush and the next retrace, hence the wait.
void QuietConsole() {
    gbIsNotInResetPreProcess = 0;
    VISetBlack(1);
    VIFlush();
    VIWaitForRetrace();
    if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
    if (!gbWiiStartUpDVDErrorHandling)
        Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance()->PauseAllSounds(1);
    // The sound layers close from the top down: the mixer runs on AX, and AX runs on the audio
    // interface.
    MIXQuit();
    AXQuit();
    AIReset();
}
} // namespace

// A Bravado_vFPS above 0 gives a constant step, 1/30 s at 30, whatever the clock says. Otherwise
// the step is the time since the last call.
void Bravado_UpdateTime() {
    if (Bravado_vFPS > 0) {
        Bravado_vDelta = 1.0f / Bravado_vFPS;
        return;
    }
    OSTick now = OSGetTick();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFB to 5 gives 10.
    u32 diff = now - startTick;
    startTick = now;
    float dt = static_cast<float>(diff) / static_cast<float>(OS_TIMER_CLOCK);
    // The cap keeps a long stall from becoming one huge step: a 2 s pause moves the game by 0.1 s.
    // It also covers the first call, where startTick is still 0 and the difference is the whole
    // counter.
    Bravado_vDelta = dt > 0.1f ? 0.1f : dt;
}

// Does not restart anything itself: Bravado_RunPass sees the flag and restarts when it may. The
// picture goes black at once, even if a save still has to finish.
void ResetCallback() {
    OSReport("power: the reset button was pressed: the game restarts once no save is being written\n");
    gbWiiResetButtonPressed = 1;
    GameState::SetAllowUpdateSaveGame(1);
    VISetBlack(1);
    VIFlush();
}

// Works like ResetCallback with its own flag, which Bravado_RunPass turns into
// GameState::sIsWiiShuttingDown.
void PowerCallback() {
    OSHost_Trace("power: the power button was pressed: the game shuts down once no save is being written\n");
    gbWiiPowerButtonPressed = 1;
    GameState::SetAllowUpdateSaveGame(1);
    VISetBlack(1);
    VIFlush();
}

// Unlike the two callbacks above, this leaves at once, without the wait for a save that
// Bravado_RunPass applies. Boot_Start hands it to McMgr_Wii.
void ReturnToMenuCallback() {
    QuietConsole();
    OSReturnToDataManager();
}

// The time comes first because the steps below use Bravado_vDelta, and the update jobs run before
// the render jobs so that the picture shows this frame's state.
void Bravado_Mainloop() {
    Bravado_UpdateTime();
    Cinder::Singleton<Cinder::Debug::DebugClient, 3>::Instance()->Update(Bravado_vDelta);
    PlayerInputMgr::Update(Bravado_vDelta);
    Elysia_Update(Bravado_vDelta);
    JobLib_ExecuteUpdateJobs(Bravado_vDelta);
    App_UpdateDone();
    JobLib_ExecuteRenderJobs(0);
}

void Bravado_RunPass(void (*frame)()) {
    if (gbWiiReturnToMenuRequest) {
        gbWiiReturnToMenuRequest = 0;
        QuietConsole();
        OSReport("power: leaving for the system menu\n");
        OSReturnToMenu();
    }

    if (!HBMmgr::IsHomeMenuStart() && gbIsNotInResetPreProcess == 1) {
        frame();
    } else {
        // With the frame held back, time and input still advance. Otherwise startTick would grow
        // old and the first frame after the home menu would get the whole pause as its step, up to
        // the cap.
        Bravado_UpdateTime();
        PlayerInputMgr::Update(Bravado_vDelta);
    }

    // A save under way holds the buttons back until its files are written. At the damaged-disc page the
    // game has stopped and its save cannot go on: the buttons work (each save file is written whole or
    // not at all, so the saves stay as they were).
    bool notSaving = !GameState::isSaving() || Game_AtDamagedDiscPage();
    // The value is taken once, so the home menu, the restart and the shutdown in this pass all go
    // by the same answer.
    HBMmgr::SetHomeMenuEnable(notSaving);

    int result = 0;
    if (HBMmgr::IsStartUpReady()) result = HBMmgr::WiiHomeMenuUpdate();
    // Acted on at the top of the next pass, after this pass has swapped its picture.
    if (result == 2) gbWiiReturnToMenuRequest = 1;

    App_SwapBegin();
    wiiglSwapBuffers(HBMmgr::IsHomeMenuStart() != 0);
    glEffectResetFrameBufferEXT();

    // A button press during a save stays in its flag and is tried again on later passes. Setting
    // gbWiiDiscResetChecked here lets the restart branch below run in this same pass.
    if ((gbWiiResetButtonPressed || result == 1) && notSaving) {
        gbWiiResetButtonPressed = 0;
        QuietConsole();
        gbWiiDiscResetChecked = 1;
    }
    if (gbWiiPowerButtonPressed) GameState::sIsWiiShuttingDown = 1;
    if (gbWiiDiscResetChecked && notSaving) {
        gbWiiDiscResetChecked = 0;
        DVDContentMgr::mReadsInProgress = -1;
        OSReport("power: restarting the game\n");
        OSRestart(0);
    }
    // The request is recorded even during a save; only the shutdown itself waits for notSaving.
    if (GameState::sIsWiiShuttingDown && notSaving) {
        GameState::sIsWiiShuttingDown = 0;
        QuietConsole();
        StreamMgr::Destroy();
        System_ShutDown();
        OSHost_Trace("power: shutting down\n");
        OSShutdownSystem();
    }
    App_EndOfPass();
}

void Bravado_Run(void (*frame)()) {
    for (;;) Bravado_RunPass(frame);
}

void Boot_Start() {
    Startup_RegisterCoreServices();
    Bravado_vFPS = 0;
    Elysia_SetScreenWidth(640);
    Elysia_SetScreenHeight(480);
    Bravado_isWideScreen = 0;
    // Host: a fixed frame rate for tests and recordings.
    if (App_Options().fps > 0) Bravado_vFPS = App_Options().fps;
    // Headless at a fixed rate the run is a recording: each frame's disc reads are done before the
    // next frame, however busy the machine, so that frame N always shows the same picture.
    streamSetLockstep(App_Options().headless && App_Options().fps > 0);
    Cinder::Debug::SimpleSocket::SetPath(App_Options().debugSocket);

    CameraManager::Init(0, 0, static_cast<u32>(ORTHO_SD_W), static_cast<u32>(ORTHO_SD_H));
    GLTextureMgr::Create();
    // The 640x480 set above is 4:3. A non-zero setting means 16:9, and 480 * 16 / 9 = 853.3 is
    // rounded up to 854.
    if (SCGetAspectRatio() & 0xFF) {
        Bravado_isWideScreen = 1;
        Elysia_SetScreenWidth(854);
        Elysia_SetScreenHeight(480);
    }
    System_Init(1, 1, 0, nullptr, 0, 1, 0);
    wiiglInit();
    HBMmgr::Create();
    OSSetPowerCallback(PowerCallback);
    OSSetResetCallback(ResetCallback);
    McMgr_Wii::mpfReturnToMenu = ReturnToMenuCallback;

    // The locked cache must be enabled before its memory is used. Its 16 KB are cut into four
    // blocks of 0x1000 bytes, at offsets 0, 0x1000, 0x2000 and 0x3000. gpBuffer1 and gpBuffer2
    // take the second and third block and point at each other, so a user can swap between them.
    bIsLCEnabled = 1;
    LCEnable();
    u8* lc = static_cast<u8*>(LCGetBase());
    for (int i = 0; i < 4; ++i) pLCBuffers[i] = lc + i * 0x1000;
    *gpBuffer1 = {lc + 0x1000, gpBuffer2};
    *gpBuffer2 = {lc + 0x2000, gpBuffer1};

    Spad_Alloc(0);
    // The count must match the length of characterFileCRCs.
    Database_SetLowerEndAllocations(characterFileCRCs, 17);
    Job__New(Game_New, 0);
    Job__New(MemDelay_New, 0);
}

void Boot_Main() {
    Boot_Start();
    Bravado_Run(Bravado_Mainloop);
}
