// The game object: registry entry, state table, state switching with the system-condition
// notifications, the per-frame prologue, creation and teardown.
#include "game/ut_game.h"
#include "character/person_sim.h"

#include <algorithm>
#include <cmath>

#include "core/boot_wii.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "game/world_desc.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "render/tex_rom_str.h"
#include "game/skydome.h"
#include "character/time_scale.h"
#include "host/os/os.h"
#include "combat/health_component.h"
#include "objects/animator_component.h"
#include "objects/hotspot_component.h"
#include "physics/havok_physics.h"
#include "physics/motion_components.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "platform/stat_mgr.h"
#include "platform/hbm_mgr.h"
#include "platform/movie.h"
#include "player/player_input_mgr.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/ext_light_mgr.h"
#include "render/components/uv_scroll_component.h"
#include "render/components/particles_component.h"
#include "render/components/mesh_kestrel_component.h"
#include "render/components/trail_component.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"
#include "ui/scroll_credits.h"
#include "ui/subtitle_mgr.h"

namespace {
// The game that Create last started; Destroy and the destructor clear it only if it is still the
// same object.
UTGame* spGame = nullptr;

Cinder::Sound::SoundMgr* Sound() {
    return Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
}

// Keys go to scripts as user data, not as numbers: a float could not hold all 32 bits of a key
// exactly.
void PushKey(VM::VarType* v, u32 key) {
    v->Set(VM::TYPE_USERDATA, key);
}
} // namespace

// A further row needs the array size raised both here and in the class.
const UTGame::BootMovie UTGame::aMovies[5] = {
    {"fmv/quillon", 640, 480, 1}, {"fmv/verrant", 640, 480, 1}, {"fmv/tesmar", 640, 480, 1},
    {"fmv/bink", 640, 480, 1},    {"fmv/havok", 640, 480, 1},
};

// Answers 0 while no game exists, so the overlay can ask before Create and after Destroy.
int IsUTGamePaused() {
    return spGame && spGame->mState == UTGame::STATE_PAUSE ? 1 : 0;
}

UTGame::UTGame() {
    SetName("Game Unittest");
}

// Saves the records that are about to go. Each is copied into the kept slot of the same index and
// the list is pointed at the copy, so the order, the count and indexes into the list stay valid.
// Records that stay are not copied.
void UTGame::DescsGoing() {
    for (u32 i = 0; i < mWorldCount; ++i)
        if (DescMgr::IsGoing(mapWorlds[i])) mapWorlds[i] = &(maKeptWorlds[i] = *mapWorlds[i]);
    for (u32 i = 0; i < mTitleWorldCount; ++i)
        if (DescMgr::IsGoing(mapTitleWorlds[i])) mapTitleWorlds[i] = &(maKeptTitleWorlds[i] = *mapTitleWorlds[i]);
}

UTGame::~UTGame() {
    if (spGame == this) spGame = nullptr;
    // The disc error handlers point at this game once its status script came in: they go with it.
    if (CMovie::mpDVDErrorUserdata == this) RouteDVDErrors(nullptr);
}

// Handler and user pointer are set or cleared together, so no reporter keeps a handler with a null
// game. StatusFnReadyCB connects them, the destructor disconnects them.
void UTGame::RouteDVDErrors(UTGame* game) {
    void (*cb)(int, void*) = game ? OnDVDErrorCB : nullptr;
    HBMmgr::SetDVDErrorCB(cb, game);
    CMovie::SetDVDErrorCB(cb, game);
    StreamMgr::SetDVDErrorCB(cb, game);
    if (CFile* file = CFile::GetInstance()) file->SetErrorCB(cb, game);
    // a sound manager is not made only to be told there is no handler
    if (game || Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::m_instance) Sound()->SetDVDErrorCB(cb, game);
}

// Gives the key by which scripts know a condition. Only the three system conditions have one;
// SwitchState calls the enter and exit steps for no other state, so the default is not passed to
// scripts.
u32 UTGame::UTState2Status(unsigned state) {
    switch (state) {
    case STATE_BAD_STREAMING:
        return kStatusBadStreaming;
    case STATE_CONTROLLER_LOST:
        return kStatusControllerLost;
    case STATE_DVD_ERROR:
        return kStatusDVDError;
    default:
        return 0xFFFFFFFF;
    }
}

// Row n belongs to the state numbered n: row 7 is STATE_RUN, with UpdateStateRun and
// RenderGameRunning. A new state needs its row here and its name in StateName at the same
// position. A row left out at the end would hold null member pointers, which Update and Render
// would call without a test.
void UTGame::InitializeStateTable() {
    static const StateRow kRows[STATE_COUNT] = {
        {&UTGame::UpdateStateStartup, &UTGame::RenderStateStartup},
        {&UTGame::UpdateStateLanguage, &UTGame::RenderStateLanguage},
        {&UTGame::UpdateStateMovies, &UTGame::RenderStateMovie},
        {&UTGame::UpdateStateWorldSelect, &UTGame::RenderStateWorldSelect},
        {&UTGame::UpdateStateLoadMission, &UTGame::RenderStateMovieOrLoading},
        {&UTGame::UpdateStateStartMission, &UTGame::RenderStateMovieOrLoading},
        {&UTGame::UpdateStatePreRun, &UTGame::RenderStatePreRun},
        {&UTGame::UpdateStateRun, &UTGame::RenderGameRunning},
        {&UTGame::UpdateStateBadStreaming, &UTGame::RenderGameRunning},
        {&UTGame::UpdateStateControllerLost, &UTGame::RenderNothing},
        {&UTGame::UpdateStatePause, &UTGame::RenderStatePause},
        {&UTGame::UpdateStateDebugPause, &UTGame::RenderStateDebugPause},
        {&UTGame::UpdateStateTransition, &UTGame::RenderGameRunning},
        {&UTGame::UpdateStateRestartMission, &UTGame::RenderGameRunning},
        {&UTGame::UpdateStateRestartMissionNow, &UTGame::RenderNothing},
        {&UTGame::UpdateStatePreEndMission, &UTGame::RenderGameRunning},
        {&UTGame::UpdateStateEndMission, &UTGame::RenderStateEndMovie},
        {&UTGame::UpdateStateGameoverScreen, &UTGame::RenderStateTitleMission},
        {&UTGame::UpdateStateDestroy, &UTGame::RenderNothing},
        {&UTGame::UpdateStateBootLogos, &UTGame::RenderStateBootLogos},
        {&UTGame::UpdateStateShowControllerMap, &UTGame::RenderStateShowControllerMap},
        {&UTGame::UpdateStateTitleLoadTitle, &UTGame::RenderStateTitleMissionLoading},
        {&UTGame::UpdateStateTitleLoadMission, &UTGame::RenderStateTitleMissionLoading},
        {&UTGame::UpdateStateTitleStartMission, &UTGame::RenderStateTitleMissionLoading},
        {&UTGame::UpdateStateTitlePreRunMission, &UTGame::RenderStateTitleMission},
        {&UTGame::UpdateStateTitleRunMission, &UTGame::RenderStateTitleMission},
        {&UTGame::UpdateStateTitleEndToWorldSelect, &UTGame::RenderNothing},
        {&UTGame::UpdateStateTitleEndToNewGame, &UTGame::RenderNothing},
        {&UTGame::UpdateStateTitleEndToLoadGame, &UTGame::RenderNothing},
        {&UTGame::UpdateStateTitleEndToMinigame, &UTGame::RenderNothing},
        {&UTGame::UpdateStateTitleEndToTitle, &UTGame::RenderNothing},
        {&UTGame::UpdateStateTitleEndToCredits, &UTGame::RenderNothing},
        {&UTGame::UpdateStateTitleEndToBootMovies, &UTGame::RenderNothing},
        {&UTGame::UpdateStateCreditsRunMission, &UTGame::RenderStateCredits},
        {&UTGame::UpdateStateDVDError, &UTGame::RenderNothing},
        {&UTGame::UpdateStateStrapWarning, &UTGame::RenderStateStrapWarning},
        {&UTGame::UpdateStateNunchukWarning, &UTGame::RenderStateNunchukWarning},
    };
    for (unsigned i = 0; i < STATE_COUNT; ++i)
        maStateTable[i] = kRows[i];
}

// Undoes EnterSystemCondition for the state being left. The script function is told first, while
// the overlay still shows the condition; then sounds, movie and scripts resume. Clearing
// mInSystemCondition is what lets SwitchState enter another condition in the same call.
void UTGame::ExitSystemCondition(unsigned state) {
    const int safe = VM::GetSafeStackIndex();
    PushKey(VM::GetStack(safe), UTState2Status(state));
    VM::Call(kConditionExitFn, safe, 1, -1);
    Overlay::SetSystemCondition(0);
    mInSystemCondition = 0;
    Sound()->ResumeAllSounds();
    Overlay::PauseMovie(0);
    // Only the end of a disc error sets the global volume factor back to 1; the other conditions
    // leave it as it is.
    if (state == STATE_DVD_ERROR) Sound()->SetGlobalVolumeFactor(1.0f);
    DScriptMgr::Pause(0);
}

// Tells the scripts, then stops rumble, sounds, the movie and the scripts. The script function
// gets four arguments whatever the condition: the status key, then for a lost controller its
// status, player and channel, for a disc error the error code, and nil in the places left over.
void UTGame::EnterSystemCondition(unsigned state) {
    const int safe = VM::GetSafeStackIndex();
    VM::VarType* args[4] = {VM::GetStack(safe), VM::GetStack(safe + 1), VM::GetStack(safe + 2),
                            VM::GetStack(safe + 3)};
    PushKey(args[0], UTState2Status(state));
    // Stack slots may hold old values, so the unused ones are cleared before the cases below fill
    // theirs.
    for (int i = 1; i < 4; ++i)
        args[i]->SetNil();
    if (state == STATE_CONTROLLER_LOST) {
        PushKey(args[1], mLostStatus.status);
        args[2]->SetNumber(float(mLostStatus.player));
        // The channel is passed counted from one: channel 0 arrives as 1.
        args[3]->SetNumber(float(mLostStatus.channel + 1));
    } else if (state == STATE_DVD_ERROR) {
        args[1]->SetNumber(float(mDiscErrorCode));
    }
    Overlay::SetSystemCondition(1);
    // While the console shuts down the script is not told, but the pausing below still takes
    // place.
    if (!GameState::sIsWiiShuttingDown) {
        // If a script caused the switch, the call is put off instead of nested inside the running
        // script. Note that DelayedCall takes the count before the stack index, the other way
        // round from Call.
        if (!VM::IsScriptContext())
            VM::Call(kConditionEnterFn, safe, 4, -1);
        else
            DScriptMgr::DelayedCall(kConditionEnterFn, 4, safe);
    }
    mInSystemCondition = 1;
    if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
    Sound()->PauseAllSounds(1);
    Overlay::PauseMovie(1);
    // Scripts are paused last, after the call has been made or queued.
    DScriptMgr::Pause(1);
}

// The names follow the order of the State values; a number past the table gives "?", so the log
// can take any value.
const char* UTGame::StateName(unsigned state) {
    static const char* const kNames[STATE_COUNT] = {
        "start-up",          "language",           "movies",
        "world select",      "load mission",       "start mission",
        "pre-run",           "run",                "bad streaming",
        "controller lost",   "pause",              "debug pause",
        "transition",        "restart mission",    "restart mission now",
        "pre-end mission",   "end mission",        "game over screen",
        "destroy",           "boot logos",         "controller map",
        "title: load title", "title: load world",  "title: start world",
        "title: pre-run",    "title: run",         "title: end to world select",
        "title: end to new game", "title: end to load game", "title: end to minigame",
        "title: end to title", "title: end to credits", "title: end to boot movies",
        "credits",           "disc error",         "strap warning",
        "nunchuk warning"};
    return state < STATE_COUNT ? kNames[state] : "?";
}

// The one place that changes state. It records the old state, sets the new one, runs the exit and
// enter steps of system conditions and drops stale requests. From 7 to 9 only the enter step runs,
// from 9 back to 7 only the exit step, and from 9 to 34 both, exit first. The target's update
// function is not called here; Update dispatches to it.
void UTGame::SwitchState(unsigned state, unsigned param) {
    // Player and camera are read for the log only. Before a player exists the shorter line is
    // written, and without a camera the eye is logged as zero.
    if (const V_t* hero = PlayerMgr::GetPos(0)) {
        const CamGame* cam = PlayerMgr::GetElysiaCamera();
        const V_t eye = cam ? cam->cam.eye : V_t{};
        OSHost_Trace("game: state %u.%u -> %u.%u (player 1 at %.2f %.2f %.2f, facing %.3f, eye %.2f %.2f %.2f): "
                     "%s -> %s\n",
                     mState, mStateParam, state, param, hero->x, hero->y, hero->z,
                     PlayerMgr::GetPersonSim(0) ? PlayerMgr::GetPersonSim(0)->mfAngle : 0.0f, eye.x, eye.y, eye.z,
                     StateName(mState), StateName(state));
    } else
        OSHost_Trace("game: state %u.%u -> %u.%u: %s -> %s\n", mState, mStateParam, state, param, StateName(mState),
                     StateName(state));
    // The new state is stored before the exit and enter steps, so script functions called from
    // them already find it in place.
    mPrevState = mState;
    mState = state;
    mStateParam = param;
    if (IsSystemCondition(mPrevState)) ExitSystemCondition(mPrevState);
    // The flag keeps a condition from being entered twice without an exit between, which would
    // pause and notify twice.
    if (!mInSystemCondition && IsSystemCondition(state)) EnterSystemCondition(state);
    // Leaving an ordinary state drops its requests except REQUEST_KEEP: after SetRequest(1) the
    // word is 2 and becomes 0, after SetRequest(6) it is 64 and stays. Leaving a system condition
    // touches nothing, so a request made during it reaches the state that follows.
    if (!IsSystemCondition(mPrevState)) mRequestWord &= REQUEST_KEEP;
}

// One frame: controller check, input and game state, overlay, city streaming, clocks, and last the
// current state's own update. Most of it runs on scaled time: a dt of 0.5 at a multiplier of 4
// would be 2 seconds and is cut to 1.
void UTGame::Update(float dt) {
    // The unscaled step is published first, for code that must keep real time during slow motion.
    TimeScale::mvUnscaledDelta = dt;
    // A script's time scale may be any positive number: a frame takes at most a second of game time, as
    // the managers' steps and clocks count in frames of a plausible length.
    const float t = std::min(dt * TimeScale::mvMultiplier, 1.0f);
    // Runs before the dispatch below, so a lost controller takes over in this same frame.
    SwitchStateOnControllerLost();
    GameState::Update(ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr, t);
    Overlay::Update(t);
    if (mpCity) {
        // Without a player, or during a transition, the city streams around the last focus point
        // and looks along +x.
        V_t position = mFocusPos, direction{};
        direction.x = 1.0f;
        const V_t* player = PlayerMgr::GetPos(0);
        // A transition must not follow the player: mFocusPos is then left as it stands, whatever
        // the camera does.
        if (player && mState != STATE_TRANSITION) {
            if (CamGame* camera = static_cast<CamGame*>(GetCamera())) {
                Mtx_t m;
                Cam_Mtx(&camera->cam, &m);
                position.x = m.m[3][0], position.y = m.m[3][1], position.z = m.m[3][2];
                V_t d;
                // Row 2 is the camera's backward axis, so its negative is the view direction; row
                // 3 above is the eye.
                d.x = -m.m[2][0], d.y = -m.m[2][1], d.z = -m.m[2][2];
                const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // A zero-length axis would divide by zero; the +x default stays instead.
                if (len > 0.0f) direction.x = d.x / len, direction.y = d.y / len, direction.z = d.z / len;
            } else {
                position = *player;
            }
            mFocusPos = position;
        }
        // A game lock stops the streaming but not the tracking of the focus, so the city resumes
        // at the current place.
        if (!Overlay::IsGameLock()) mpCity->Update(t, position, direction);
    }
    mGameClock += t;
    // Gets the unscaled dt, so save notices last equally long in slow motion, while the game clock
    // above runs scaled.
    UpdateSaveStatus(dt);
    // Read only now, as the steps above may have switched the state. The pointer is copied before
    // the call, so a switch made inside the update first shows in this frame's Render and gets its
    // own update next frame.
    const UpdateFn update = maStateTable[mState].update;
    (this->*update)(t);
}

// Draws the state as Update left it. The save status comes on top in every state, even those whose
// render function does nothing.
void UTGame::Render() {
    const RenderFn render = maStateTable[mState].render;
    (this->*render)();
    RenderSaveStatus();
}

// Null until the camera manager exists; Update then falls back to the player's position.
void* UTGame::GetCamera() {
    return CameraManager::mpMgr ? CameraManager::GetActiveCamera() : nullptr;
}

// Starts a run: resets what an earlier run may have left, queues the status script, registers
// script classes and functions, lists the worlds and enters the strap warning. It returns this
// object as the one to run.
UnittestRoot* UTGame::Create() {
    // Set before the overlay is created, as the pause query handed to it reads this pointer.
    spGame = this;
    mbGameOver = 0;
    mDone = 0;
    mKeepGame = mResumeGame = 0;
    for (int i = 0; i < kSkydomes; ++i)
        maSkydomeName[i] = 0, mapSkydome[i] = nullptr;
    mpMovie = nullptr;
    mMovieIndex = 0;
    mpCity = nullptr;
    mTitleLanguage = 0;
    mpTransitionCallback = nullptr;
    mTransitionMarker = 0;
    mpStartMarker1 = mpStartMarker2 = nullptr;
    mSelectedWorld = -1;
    mFocusPos = V_t{};
    mbMissionActive = 0;
    mGameClock = 0.0f;
    mStatusScriptLoaded = 0;
    // Must come before the first Update or Render, which call through the table without checking
    // it.
    InitializeStateTable();
    mDiscErrorCode = 0;
    Overlay::Create(IsUTGamePaused);
    // StatusFnReadyCB takes the result, with this game as its user pointer. Destroy flushes the
    // same database number, 10, and unloads the script.
    DB_QFile(10, kStatusScript, StatusFnReadyCB, this);
    StreamMgr::RegisterKestrelFunctions();
    ExtLightMgr::RegisterKestrelFunctions();
    TimeScale::RegisterKestrelFunctions();
    ParamParticlesComponent::RegisterKestrelFunctions();
    StatMgr::RegisterKestrel();
    RegisterKestrel();

    // At most kMaxWorlds pointers fit; they refer to the descriptor manager's own records, which
    // is why DescsGoing has to copy those that go.
    mWorldCount = (u32)DescMgr::FindAllByType((int)Cinder::Crc32("world").Value(),
                                              reinterpret_cast<void**>(mapWorlds), kMaxWorlds);
    mTitleWorldCount = (u32)DescMgr::FindAllByType((int)Cinder::Crc32("titlescreenworld").Value(),
                                                   reinterpret_cast<void**>(mapTitleWorlds), kMaxTitleWorlds);
    // bubble sort by sequence: equal keys keep the order the descriptor manager gave
    for (u32 pass = 0; mWorldCount > 1 && pass < mWorldCount - 1; ++pass)
        for (u32 i = 0; i + 1 < mWorldCount - pass; ++i) {
            // The bits are compared as signed, so 0xFFFFFFFF counts as -1 and sorts before 0. The
            // count itself is unsigned: without the test for more than one world in the outer
            // loop, an empty list would make count - 1 wrap. Sequences 3, 1, 2 become 1, 2, 3 in
            // the first pass.
            const s32 a = __builtin_bit_cast(s32, mapWorlds[i]->sequence);
            const s32 b = __builtin_bit_cast(s32, mapWorlds[i + 1]->sequence);
            if (a > b) std::swap(mapWorlds[i], mapWorlds[i + 1]);
        }
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
    mControllerCheck = 0;
    // Comes last, when the table, the lists and the factories are ready for the state's first
    // update.
    SwitchState(STATE_STRAP_WARNING, 0);
    return this;
}

// Takes the status script's load result. Success, a script already present and failure all end the
// same way: the loaded flag is set and disc errors go to the game from then on.
void UTGame::StatusFnReadyCB(Database*, void* data, unsigned size, void* user, int status) {
    auto* game = static_cast<UTGame*>(user);
    if (status == DB_LOADED) {
        if (!DScriptMgr::LoadScript(static_cast<const char*>(data), (int)size, kStatusScript))
            OSReport("UTGame: the status script %s is not a compiled script; going on without it\n",
                     kStatusScript);
        // The buffer belongs to this callback once loaded and is freed even when it held no valid
        // script. The other results free nothing.
        Mem_Free(data);
    } else if (status != DB_ALREADY_LOADED) {
        // Waiting for it would hold the boot for good: go on without the script's condition screens.
        OSReport("UTGame: the status script %s could not be loaded (code %d); going on without it\n",
                 kStatusScript, status);
    }
    game->mStatusScriptLoaded = 1;
    // The start-up handling of disc errors is switched off before the game's own handler takes
    // over, so that one error is not handled by both.
    Bravado_SetStartUpDVDErrorHandling(0);
    RouteDVDErrors(game);
}

// The pointers are cleared after the delete, so calling this again, as Destroy may, does not
// delete a texture twice.
void UTGame::ReleaseTitleTextures() {
    Overlay::ReleaseTitleTextures();
    if (mpStrapTexture) mpStrapTexture->Delete(0);
    if (mpStrapTexture2) mpStrapTexture2->Delete(0);
    mpStrapTexture = mpStrapTexture2 = nullptr;
}

// Name and pointer are cleared together, so a freed slot does not still claim to hold a dome.
void UTGame::DeleteSkydomes() {
    for (int i = 0; i < kSkydomes; ++i) {
        delete mapSkydome[i];
        mapSkydome[i] = nullptr;
        maSkydomeName[i] = 0;
    }
}

// Empty slots are skipped; the three places need not be filled in order.
void UTGame::UpdateSkydomes(float t) {
    for (Skydome* dome : mapSkydome)
        if (dome) dome->Update(t);
}

// False without a player. The parameter is unused, because the person is looked up through
// PlayerMgr.
bool UTGame::OnIsPlayerInWorld(void*) {
    PersonSim* person = PlayerMgr::GetPersonSim(0);
    return person && person->IsInWorld_RayCast();
}

// Takes down what a run built, the world first, while its managers and descriptors still exist.
// Users go before what they use, so keep the order when adding a step. The disc error handlers
// stay connected here; the destructor removes them.
void UTGame::Destroy() {
    TearDownWorldNow();
    if (mpStartMarker1) mpStartMarker1->Delete(0);
    if (mpStartMarker2) mpStartMarker2->Delete(0);
    mpStartMarker1 = mpStartMarker2 = nullptr;
    ReleaseTitleTextures();
    // The status script is not in this list; it is unloaded near the end, after the managers are
    // gone.
    for (const char* script : {"global/scripts/globals.ds", "global/scripts/frontend.ds", "global/scripts/circdisp.ds",
                               "global/scripts/menu.ds", "global/scripts/misscr.ds", "global/scripts/gld_wii.ds"})
        DScriptMgr::UnloadScript(script, 0);
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    Sound()->Flush();
    if (mpCity) {
        // Object locks are released before the city that streams the objects is deleted.
        ObjectLockComponent_ForceUnlockAll();
        delete mpCity;
        // Update tests this pointer before streaming, so it must not keep the deleted city.
        mpCity = nullptr;
    }
    DeleteSkydomes();
    if (mpMovie) {
        // The overlay lets go of the movie before it is deleted, or it would keep a dangling
        // pointer.
        Overlay::SetMovie(nullptr);
        delete mpMovie;
        mpMovie = nullptr;
    }
    ScrollCredits::Destroy(); // credits still rolling: they read a record that goes with the descriptors
    Overlay::Destroy();
    // Records found through the descriptor manager must not be used past this point; the world
    // lists are filled afresh by the next Create.
    DescMgr::FlushAll();
    DB_Flush(10);
    DestroyKestrelClass();
    StatMgr::UnlockKestrelClass();
    HealthComponent::DestroyKestrelClass();
    AnimatorComponent::DestroyKestrelClass();
    UVScrollComponent::DestroyKestrelClass();
    TrailComponent::DestroyKestrelClass();
    MeshKestrelComponent::DestroyKestrelClass();
    ImpulseComponent::DestroyKestrelClass();
    SubtitleMgr::Destroy(); // made by the boot movies or the world
    SubtitleMgr::DestroyKestrelClass();
    TriggerMgr::Destroy();
    PlayerInputMgr::Destroy();
    HavokPhysics::Quit();
    DScriptMgr::UnloadScript(kStatusScript, 0);
    // Cleared last; from here on IsUTGamePaused answers 0.
    if (spGame == this) spGame = nullptr;
}
