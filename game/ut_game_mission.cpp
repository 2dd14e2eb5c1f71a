// The mission chain: load, start, pre-run, run, pause, transition, restart, pre-end and end of a
// mission, with the mission teardown and its post-mission movies.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_manager.h"
#include "character/person_sim_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "game/world_desc.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "game/cutscene_in_game_mgr.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "game/rain_mgr.h"
#include "game/skydome.h"
#include "game/ut_game.h"
#include "host/os/os.h"
#include "objects/hotspot_component.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "platform/movie.h"
#include "platform/persistence_mgr.h"
#include "player/ballnchain_camera.h"
#include "player/base_camera.h"
#include "core/input/input.h"
#include "player/player_mgr.h"
#include "render/light_mgr.h"
#include "render/tex_rom_str.h"
#include "render/world_effects.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_desc.h"
#include "ui/subtitle_mgr.h"

namespace {
constexpr u32 kLoadingScreen = 0x04546BB6;
constexpr u32 kPreRunScreen = 0x95B12E77;
constexpr u32 kPauseMenu = 0xDE879A82;
constexpr u32 kEndMissionHook = 0xD8808029;

Cinder::Sound::SoundMgr* Sound() {
    return Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
}

// Null when there is no controller manager; a movie's Update is handed that null as it is, while
// the game-over screen checks for it before reading the buttons.
const Input* Primary() {
    return ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr;
}


Mission* CurrentMission() {
    return MissionMgr::GetCurrentMission();
}

// Null and "" both mean that the mission names no movie in that place.
bool NonEmpty(const char* name) {
    return name && name[0];
}

// A pauseable in-game cutscene held by the pause button goes on when an enabled channel's remote
// presses it again (not a 1 a menu over the scene took); true when it did.
bool ResumeCutscene() {
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    // The in-game cutscene must be both playing and pauseable, so a press made for something else
    // never reaches DoPause here.
    if (!cm || !CutSceneInGameMgr::IsPlaying() || !CutSceneInGameMgr::IsCurrentCutscenePauseable())
        return false;
    for (int channel = 0; channel < 4; ++channel) {
        const Input* in = cm->maInput[channel];
        // Bit n of mEnabledChannels stands for channel n: channel 2 is tested with 1 << 2, which
        // is 4. A disabled channel is passed over even when its input exists.
        if ((cm->mEnabledChannels & (1u << channel)) && in && (Input_WorldPressed(in) & INPUT_BTN_ONE)) {
            // UpdateStateRun makes the same call to hold the scene. Returning straight after it
            // keeps two remotes that press in one frame from calling it twice.
            CutSceneInGameMgr::DoPause();
            return true;
        }
    }
    return false;
}

// The fade-in after the loading screen: true once done.
bool FadeIn(float* timer, float t) {
    *timer += t;
    // The fade falls from 1 to 0 over two seconds: at 0.5 s it is 0.75, at 1 s 0.5, and at 2 s it
    // reaches 0, where the test below ends the fade.
    float amount = 1.0f - 0.5f * *timer;
    // A long last frame can take the timer past 2: at 2.4 s the sum gives -0.2, which is held at
    // 0.
    amount = amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount;
    Overlay::SetFadeAmount(amount, 0, 0, 0);
    if (*timer < 2.0f) return false;
    *timer = 0;
    Overlay::FreeFadingTexture();
    return true;
}

// The subtitles of a mission movie: placed over the movie, centred, a fifth of the screen up.
void PlaceMovieSubtitles() {
    Overlay::SetSubtitlePositioning(0.2f, 0.2f, 0.6f, int(Cinder::Crc32("align_center").Value()),
                                    int(Cinder::Crc32("NORMAL").Value()), int(Cinder::Crc32("NORMAL").Value()));
}

// A movie of the block heap, shown by the overlay at the volume of the dialogue's sound group; null when
// it cannot be opened. A pre-movie with a first subtitle has the subtitles placed for it first.
CMovie* StartMovie(const char* name, bool placeSubtitles) {
    CMovie* movie = Movie_New(name, 640, 480, 0.0f, 0.0f, 0, 0);
    if (movie && movie->IsFailed()) {
        // A movie that was made but failed is deleted here, so callers have one failure to check
        // for, the null. On success the caller owns the movie and must take it from the overlay
        // before deleting it.
        delete movie;
        return nullptr;
    }
    if (movie && placeSubtitles) PlaceMovieSubtitles();
    // Set even when movie is null, so the overlay is then left with no movie.
    Overlay::SetMovie(movie);
    if (movie) movie->SetVolume(Sound()->GetVolume(Cinder::Sound::SoundMgr::GROUP_DIALOG));
    return movie;
}

// Subtitle j (0 or 1) of pre-movie i of the current mission; 0 when none.
u32 PreMovieSubtitle(u32 movie, int j) {
    const Mission* m = CurrentMission();
    // The bound on movie guards the two-entry table, so a third pre-movie would play without
    // subtitles instead of reading past its end.
    return m && m->mpDesc && movie < 2 ? m->mpDesc->preMovieSubtitle[movie][j] : 0;
}
} // namespace

// Runs one step of mStateParam a frame. Steps 0 to 2 drain the streamer and create the managers
// and the mission, 3 and 4 play the pre-movies in a loop, and 1111 to 1115 show the loading
// screen, create the city and load the mission. A step that has to wait leaves mStateParam alone
// and is tried again next frame.
void UTGame::UpdateStateLoadMission(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(0);
    switch (mStateParam) {
    case 0:
        mStateParam = 1;
        break;
    case 1:
        HBMmgr::EndBanIcon(); // its texture would hold the load
        // The game managers are created in the next step, so that waits until the streamer has no
        // entries left.
        if (StreamMgr::GetNumEntries(u32(-1)) == 0) mStateParam = 2;
        break;
    case 2: {
        if (!Overlay::IsDynArrayCleared()) break;
        CreateGameManagers(1);
        maCityPath[0] = maCityFile[0] = 0;
        if (mbMissionActive) {
            if (mbCreditsEndMission) {
                const auto* credits = static_cast<const CreditsScreenWorldDesc*>(CreditsWorld());
                // UpdateStateEndMission set this flag after a game over whose credits world names
                // an end mission. The flag is cleared here so that it serves one load.
                MissionMgr::NewMissionGameState(credits ? int(credits->endMission) : 0);
                mbCreditsEndMission = 0;
            }
            // A failed creation is turned into "no mission active", so the check below sends both
            // cases back to the title by one path.
            if (!MissionMgr::CreateMission(int(mRequestedMission))) mbMissionActive = 0; // reported
            MissionMgr::GetMissionCityData(maCityPath, maCityFile);
            mRequestedMission = 0;
        }
        // Without a mission there is nothing to load: a world that plays none cannot be played.
        if (!mbMissionActive) {
            const WorldDesc* world = SelectedWorld();
            OSReport("UTGame: the world %08x plays no mission that exists; back to the title\n",
                     world ? unsigned(world->caption) : 0u);
            AbandonToTitle();
            return;
        }
        SetCityData(maCityPath, maCityFile);
        mpMovie = nullptr;
        mStateParam = 3;
        break;
    }
    case 3: {
        // A resumed game skips the pre-movies and goes straight to the loading screen. The flag
        // stays set until step 7 of UpdateStatePreRun.
        if (mResumeGame) {
            mStateParam = 1111;
            break;
        }
        if (!StreamMgr::isReady()) break;
        const char* name = MissionMgr::GetMissionPreMovie(int(mMovieIndex));
        Overlay::SetFadeAmount(0, 0, 0, 0);
        if (!NonEmpty(name)) {
            mStateParam = 1111;
            break;
        }
        mPreMovieSubtitlesStarted = 0;
        mpMovie = StartMovie(name, PreMovieSubtitle(mMovieIndex, 0) != 0);
        mStateParam = 4;
        break;
    }
    case 4: {
        // StartMovie returned null: the load goes on without the movie, and nothing is recorded as
        // seen.
        if (!mpMovie) {
            mStateParam = 1111;
            break;
        }
        HBMmgr::SetHomeMenuEnable(1);
        // The first subtitle as the movie plays, then the second whenever none shows, to the movie's end.
        if (mpMovie->isPlaying() && SubtitleMgr::CurrentLine() < 0) {
            // The flag picks the key: entry 0 until a subtitle has started, entry 1 from then on.
            // With a zero first key the flag is never set, so the second subtitle is not reached
            // either.
            if (const u32 key = PreMovieSubtitle(mMovieIndex, mPreMovieSubtitlesStarted ? 1 : 0)) {
                SubtitleMgr::SetFullWidthAvailable(1);
                SubtitleMgr::Start(int(key));
                mPreMovieSubtitlesStarted = 1;
            }
        }
        mpMovie->Update(Primary(), t, 1);
        SubtitleMgr::Update(t);
        // The movie is kept until it is done and the streamer is idle as well, because it is
        // deleted just below.
        if (!mpMovie->isDone() || !StreamMgr::isIdle()) break;
        Sound()->ResumeGroup(1);
        // The overlay has to let go of the movie before the delete, or it would hold a dangling
        // pointer.
        Overlay::SetMovie(nullptr);
        SubtitleMgr::Stop();
        delete mpMovie;
        mpMovie = nullptr;
        const char* first = MissionMgr::GetMissionPreMovie(0);
        // With two pre-movies the index goes from 0 to 1 and step 3 plays the second; after that
        // it finds no name and the index goes back to 0.
        ++mMovieIndex;
        if (NonEmpty(MissionMgr::GetMissionPreMovie(int(mMovieIndex)))) {
            mStateParam = 3;
            break;
        }
        mMovieIndex = 0;
        if (PersistenceMgr* store = GameState::GetGamePersistence()) {
            // The four-byte record is keyed by the CRC of the first movie's name, whichever movie
            // ended last, and holds a big-endian 1. It is written before StoreGame so that the
            // store includes it.
            if (void* seen = store->Save(Cinder::Crc32(first ? first : "").Value(), 4)) WriteBE32(seen, 1);
        }
        GameState::StoreGame(0);
        Overlay::ResetSubtitlesToDesc();
        mStateParam = 1111;
        break;
    }
    case 1111:
        HBMmgr::SetHomeMenuEnable(0);
        Overlay::RunUser(kLoadingScreen, 1, 1, 1, 0);
        Overlay::SetFadeAmount(0, 0, 0, 0);
        mStateParam = 1112;
        break;
    case 1112: {
        // The city is not created while database requests are pending or the streamer is not
        // ready.
        if (DB_Pending() || !StreamMgr::isReady()) break;
        if (!CreateCity()) {
            AbandonToTitle();
            // Returns without touching mStateParam, since AbandonToTitle has taken over the flow.
            return;
        }
        if (const Mission* m = CurrentMission())
            if (m->mpDesc) LightMgr::SetAmbientColor(m->mpDesc->ambient);
        // Comes after CreateCity has succeeded; the steps that follow keep calling
        // MissionMgr::Update until the load is complete.
        MissionMgr::LoadMission();
        mStateParam = 1113;
        break;
    }
    case 1113:
        MissionMgr::Update(t);
        if (AbandonFailedLoad()) return;
        // The city, the database and the sound swap groups must all have finished before the
        // people are updated in the next step.
        if (IsCityIdle() && !DB_Pending() && Sound()->IsAllSwapGroupLoaded()) mStateParam = 1114;
        break;
    case 1114:
        MissionMgr::Update(t);
        PersonSimMgr::Update(t);
        if (AbandonFailedLoad()) return;
        if (MissionMgr::IsMissionLoaded()) mStateParam = 1115;
        break;
    case 1115:
        if (AbandonFailedLoad()) return;
        SwitchState(STATE_START_MISSION, 0);
        break;
    default:
        break;
    }
}

// Returns true when the load failed and the way back to the title has begun; the caller must then
// return at once and not advance its own step. A null from LoadFailure means nothing has failed so
// far.
bool UTGame::AbandonFailedLoad() {
    const char* failure = MissionMgr::LoadFailure();
    if (!failure) return false;
    // a mission without its scripts could never end
    OSReport("UTGame: the mission did not load (%s); back to the title\n", failure);
    AbandonToTitle();
    return true;
}

// Sets up an attempt at the loaded mission, both after a load and after a restart: start marker,
// start position, player, a settled world, the mission's pre-startup, then the world drawn ahead
// behind the loading icon. The renderer reads these step numbers too: from step 4 it draws the
// world ahead, and at 999 it leaves the icon out.
void UTGame::UpdateStateStartMission(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(0);
    // Holds every step while the game state is busy; the later states make the same check.
    if (!GameState::isIdle()) return;
    switch (mStateParam) {
    case 0:
        StartMission();
        // Arms the end-mission hook, which UpdateStateEndMission calls once and then disarms.
        mEndMissionNotify = 1;
        // A continue request left from before would otherwise end the wait at the end of this
        // mission at once.
        Overlay::SetContinueRequest(0);
        mStateParam = 1;
        break;
    case 1:
        // Called every frame until it reports the marker as there; the next step takes the start
        // position.
        if (CreateStartMarker()) mStateParam = 2;
        break;
    case 2:
        FindStartPos();
        mStateParam = 3;
        break;
    case 3:
        if (!IsCityIdle()) break;
        CreatePlayer();
        if (!PlayerMgr::GetPlayer(0)) {
            // reported by the player manager: without a hero there is nothing to play
            OSReport("UTGame: the mission's player could not be made; back to the title\n");
            AbandonToTitle();
            return;
        }
        // Stays locked through the rest of the set-up and the fade-in; UpdateStatePreRun unlocks
        // it just before switching to Run.
        PlayerMgr::SetMovementLocked(1);
        // CustomizationSetup runs in stages: 1 here, then 2 and 3 in UpdateStatePreRun, each after
        // its own wait.
        PlayerMgr::CustomizationSetup(1);
        // The new player's components get one short fixed step of 0.01 s, whatever the length of
        // this frame, before the world is settled.
        ComponentFactoryMgr::Update(0.01f);
        ComponentContainerMgr::Update(0.01f);
        mStateParam = 4;
        break;
    case 4:
    case 5:
        // Polled with the frame time until the world has settled; the mission's pre-startup runs
        // once after that.
        if (SettleWorld(t)) {
            MissionMgr::MissionPreStartup();
            mStateParam = 6;
        }
        break;
    case 6:
        AiManager::Update(t);
        MissionMgr::Update(t);
        if (MissionMgr::IsMissionPreStartupDone()) {
            // WorldDrawnAhead counts its calls in this field and gives up waiting after 60, so it
            // must start from zero for each wait.
            mAheadFrames = 0;
            // The first check is made at once, so a world already warmed up skips step 7.
            mStateParam = WorldDrawnAhead() ? 999 : 7;
        }
        break;
    case 7:
        if (WorldDrawnAhead()) mStateParam = 999;
        break;
    case 999:
        // Full black before the switch: UpdateStatePreRun works under this fade, and its renderer
        // draws the world ahead while the fade holds.
        Overlay::SetFadeAmount(1.0f, 0, 0, 0);
        SwitchState(STATE_PRE_RUN, 0);
        break;
    default:
        break;
    }
}

// Brings the world from black to play: customization stages 2 and 3, the second player, the
// voice-over, the world drawn ahead, and the fade-in. Step 9 comes before step 8: 7 goes to 9 when
// the drawing ahead is not finished, and 9 then leads to 8.
void UTGame::UpdateStatePreRun(float t) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    if (!GameState::isIdle()) return;
    PlayerMgr* players = PlayerMgr::mpPlayerMgr;
    switch (mStateParam) {
    case 0:
        Overlay::SetHUD(1, 1);
        Sound()->SetGlobalVolumeFactor(1.0f);
        MissionMgr::IsRestart();
        mStateParam = 1;
        break;
    case 1:
        PersonSimMgr::Update(t);
        PlayerMgr::Update(t);
        mStateParam = 2;
        break;
    case 2:
        if (!IsCityIdle() || !StreamMgr::isIdle()) break;
        PlayerMgr::CustomizationSetup(2);
        mStateParam = 3;
        break;
    case 3:
        if (!Overlay::IsPreloadFinished()) break;
        PlayerMgr::CustomizationSetup(3);
        // Raised for step 4, which goes on updating people and players until this flag is cleared.
        // Without an active second player step 4 passes at once.
        if (players) players->player2Pending = 1;
        mStateParam = 4;
        break;
    case 4:
        if (players && players->player2Active && players->player2Pending) {
            PersonSimMgr::Update(t);
            PlayerMgr::Update(t);
            break;
        }
        mStateParam = 5;
        break;
    case 5:
        if (!IsCityIdle() || !StreamMgr::isIdle()) break;
        Sound()->LoadCurrentVO();
        // Starts the two-second fade of step 8 at zero; steps 6 and 7 do not advance the timer.
        mStateTimer = 0;
        mStateParam = 6;
        break;
    case 6:
        if (!Sound()->IsVOLoaded()) break;
        mStateParam = 7;
        break;
    case 7:
        Overlay::RunUser(kPreRunScreen, 1, 1, 1, 0);
        Overlay::SetFadeAmount(1.0f, 0, 0, 0);
        // Cleared this late because the flag had to last through UpdateStateLoadMission, where it
        // skips the pre-movies.
        mResumeGame = 0;
        mAheadFrames = 0;
        mStateParam = WorldDrawnAhead() ? 8 : 9;
        break;
    case 9: // the world as it shows first, drawn ahead under the fade
        if (WorldDrawnAhead()) mStateParam = 8;
        break;
    case 8: {
        const Mission* m = CurrentMission();
        // A mission that locks its loading screen gets no fade here. Run starts with the timer
        // still at 0 and does the fade itself once mbLoadingScreenFade is set.
        if (m && m->mbLoadingScreenLocked) {
            PlayerMgr::SetMovementLocked(0);
            SwitchState(STATE_RUN, 0);
            break;
        }
        // The world already moves while the fade lifts, with the players' movement still locked.
        UpdateWorld(t);
        if (FadeIn(&mStateTimer, t)) {
            PlayerMgr::SetMovementLocked(0);
            SwitchState(STATE_RUN, 0);
        }
        break;
    }
    default:
        break;
    }
}

// Updates the world, then looks for a reason to leave play. The checks run in a fixed order and
// the first that holds wins: restart after a fade, restart at once, next mission, game over,
// transition, a pause made by the overlay, and last the players' pause button.
void UTGame::UpdateStateRun(float t) {
    HBMmgr::SetHomeMenuEnable(1);
    if (Mission* m = CurrentMission(); m && m->mbLoadingScreenFade) {
        if (FadeIn(&mStateTimer, t)) m->mbLoadingScreenFade = 0;
    } else if (mStateTimer < 2.0f) {
        // Without a fade to run the timer just counts up and stops at 2.
        mStateTimer = std::fmin(mStateTimer + t, 2.0f);
    }
    // The first frame in Run ends here, so the world update and the request checks begin one frame
    // later.
    if (mStateParam == 0) {
        mStateParam = 1;
        return;
    }
    mControllerCheck = 1;
    if (!GameState::isIdle()) return;
    if (mRequestWord & REQUEST_QUIT_TO_TITLE) {
        mbQuitToTitle = 1;
        SwitchState(STATE_PRE_END_MISSION, 0);
    }
    // the pause switch as it stood when this frame's presses came: a button pressed with the pause
    // button that turns pausing off in the world's update (A at the car's door) does not take the pause
    const bool pauseWasEnabled = Overlay::IsPausingEnabled();
    UpdateWorld(t);
    UpdateSkydomes(t);
    if (MissionMgr::IsRestarting()) {
        Overlay::SetFadeRate(2.0f);
        // UpdateStateRestartMission measures its three seconds with this timer and does not reset
        // it itself.
        mStateTimer = 0;
        SwitchState(STATE_RESTART_MISSION, 0);
        return;
    }
    if (MissionMgr::IsRestart()) {
        SwitchState(STATE_RESTART_MISSION_NOW, 0);
        return;
    }
    if (MissionMgr::IsNextMission()) {
        // Moves the selection on before the teardown, so the load that follows finds the next
        // world.
        ++mSelectedWorld;
        SwitchState(STATE_PRE_END_MISSION, 0);
        return;
    }
    if (MissionMgr::IsGameOver()) {
        mbGameOver = 1;
        SwitchState(STATE_PRE_END_MISSION, 0);
        return;
    }
    if (mRequestWord & REQUEST_TRANSITION) {
        SwitchState(STATE_TRANSITION, 0);
        return;
    }
    // The overlay is already paused, so no menu is opened here; the sounds stop only if the
    // overlay asks for it, while the scripts are paused either way.
    if (Overlay::IsPaused()) {
        if (Overlay::IsSoundPaused()) Sound()->PauseAllSounds(0);
        SwitchState(STATE_PAUSE, 0);
        DScriptMgr::Pause(1);
        return;
    }
    const Mission* m = CurrentMission();
    const bool canPause = Overlay::CanPause(pauseWasEnabled);
    // While the loading screen is locked the pause button does nothing.
    if (!canPause || (m && m->mbLoadingScreenLocked)) return;
    ControllerMgr* cm = ControllerMgr::mpInstance;
    if (!cm) return;
    int player = 0;
    // The loop stops at the lowest player who pressed, and 0 means nobody: presses in slots 1 and
    // 2 of the table give player 2, whose number goes to the pause menu.
    for (int p = 0; p < 4 && !player; ++p) {
        const Input* in = cm->maPlayerInput[p];
        if (in && in->connected && (in->pressed & INPUT_BTN_ONE)) player = p + 1;
    }
    if (!player) return;
    // A pauseable cutscene is held without the menu; UpdateStatePause lets it go on through
    // ResumeCutscene.
    if (CutSceneInGameMgr::IsPlaying() && CutSceneInGameMgr::IsCurrentCutscenePauseable()) {
        CutSceneInGameMgr::DoPause();
    } else if (!GameState::isAutoSaving()) {
        // hidden under the pause menu; the switch stays the player's choice (it was turned off here and
        // on again at the resume, whatever the player had chosen)
        SubtitleMgr::HideForPause(1);
        Overlay::RunUser(kPauseMenu, 1, 1, player, 0);
    }
    Sound()->PauseAllSounds(0);
    DScriptMgr::Pause(1);
    SwitchState(STATE_PAUSE, 0);
}

// Waits for a request or for the pause to be lifted. Three requests lead to the end of the
// mission, each leaving its own mark for the states after it; otherwise the sounds, subtitles and
// scripts stopped by UpdateStateRun are started again and play goes on.
void UTGame::UpdateStatePause(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    UpdateWorld(t);
    // Requests are not looked at while the game lock holds; they are taken up once it is gone.
    if (Overlay::IsGameLock()) return;
    if (mRequestWord & REQUEST_RESUME) {
        // Both stores are put back before the mission is torn down, so the load that follows works
        // from the restored state.
        GameState::RestoreMission(0);
        GameState::RestoreGame(0);
        SubtitleMgr::HideForPause(0);
        SwitchState(STATE_PRE_END_MISSION, 0);
    } else if (mRequestWord & REQUEST_ABANDON) {
        mbAbandon = 1;
        SubtitleMgr::HideForPause(0);
        SwitchState(STATE_PRE_END_MISSION, 0);
    } else if (mRequestWord & REQUEST_QUIT_TO_TITLE) {
        mbQuitToTitle = 1;
        SubtitleMgr::HideForPause(0);
        SwitchState(STATE_PRE_END_MISSION, 0);
    } else if (!Overlay::IsPaused() || ResumeCutscene()) {
        Sound()->ResumeAllSounds();
        // the subtitles as the player chose them, not always on
        SubtitleMgr::HideForPause(0);
        DScriptMgr::Pause(0);
        SwitchState(STATE_RUN, 0);
    }
}

// Moves the players to another marker within the same mission: drop the old marker and stream the
// new one, find its position, beam the players there, wait for the city around them, then hand
// control back to Run.
void UTGame::UpdateStateTransition(float t) {
    switch (mStateParam) {
    case 0:
        // the follow camera forgets what it faded and the edges it knew of the old place (the faded
        // objects come back)
        if (BaseCamera* follow = PlayerMgr::GetCamera(PlayerMgr::CAM_FOLLOW);
            follow && follow->IsKestrelType(int(BallNChainCamera::kTypeId)))
            static_cast<BallNChainCamera*>(follow)->ClearCollisionMemory();
        if (mpStartMarker1) mpStartMarker1->Delete(0);
        mpStartMarker1 = RomInstanceStr::Create(mTransitionMarker, 0, 0);
        AiManager::Flush();
        // The player-in-world callback is off while the players are on their way; step 3 sets it
        // again once the city is idle.
        if (mpCity) mpCity->SetIsPlayerInWorldCB(nullptr, nullptr);
        Overlay::SetTransition(1);
        mStateParam = 1;
        break;
    case 1:
        if (mpStartMarker1 && mpStartMarker1->isReady()) {
            mStateParam = 2;
        } else if (!mpStartMarker1) {
            // a marker that is found nowhere would be waited for in vain
            OSReport("UTGame: the transition marker %08x does not exist; the players stay\n",
                     unsigned(mTransitionMarker));
            // Skips FindStartPos, as there is no marker to take a position from; step 3 then finds
            // no instance and moves nobody.
            mStateParam = 3;
        }
        break;
    case 2:
        FindStartPos();
        mStateParam = 3;
        break;
    case 3: {
        if (const RomInstance* inst = mpStartMarker1 ? mpStartMarker1->RomInstance() : nullptr) {
            Mtx_t r;
            Mtx_Q(&r, &inst->rotation);
            // The heading comes from the third row of the marker's rotation matrix. An unrotated
            // marker has 1 in [2][2] and 0 in [2][0], so atan2(1, 0) gives a quarter turn, about
            // 1.571.
            PlayerMgr::Beam(&inst->position, std::atan2(r.m[2][2], r.m[2][0]), 0);
        }
        // The beam stands above this test, so it is repeated each frame until the city is idle and
        // the players stay on the marker meanwhile.
        if (!IsCityIdle()) break;
        if (BaseCamera* camera = PlayerMgr::GetBaseCamera()) camera->Update(nullptr, t);
        if (mpCity) mpCity->SetIsPlayerInWorldCB([](void* g) { return OnIsPlayerInWorld(g) ? 1 : 0; }, this);
        // Back in Run before the callback: what it asks for (a quit to the title, another
        // transition) is not cleared by the switch. It may replace itself: off the game first.
        VM::VMObject* callback = mpTransitionCallback;
        mpTransitionCallback = nullptr;
        Overlay::SetTransition(0);
        SwitchState(STATE_RUN, 0);
        if (callback) {
            // The pointer was taken off the game first, so the call is made once; the object stays
            // locked until the call has returned.
            VM::Call(callback, VM::GetSafeStackIndex(), 0, -1);
            VM::UnlockObject(callback);
        }
        break;
    }
    default:
        break;
    }
}

// Lets the world run on for three seconds under the fade that UpdateStateRun started, then goes to
// the restart proper.
void UTGame::UpdateStateRestartMission(float t) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    if (!GameState::isIdle()) return;
    // a freeze left running would hold the fade and the wait for good
    if (mStateParam == 0) EndSlowMotion();
    // Runs from the zero set by UpdateStateRun: at 30 frames a second the switch comes after about
    // 90 frames.
    mStateTimer += t;
    UpdateWorld(t);
    if (mStateParam == 0)
        mStateParam = 1;
    else if (mStateTimer >= 3.0f)
        SwitchState(STATE_RESTART_MISSION_NOW, 0);
}

// Ends the attempt but keeps the mission object, the city and the managers: there is no
// DestroyMission here, and the next state is the start of the mission, not its load. The player is
// destroyed, as UpdateStateStartMission creates a new one.
void UTGame::UpdateStateRestartMissionNow(float) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    if (!GameState::isIdle()) return;
    HaloMgr::ResetHaloTrailHistory();
    // The HUD of the attempt that ends goes with it (its health, its points): the loading page of
    // the restart shows none, as a mission's first loading page; PreRun shows the new attempt's.
    Overlay::SetHUD(0, 0);
    MissionMgr::FinishMission();
    AiManager::Flush();
    DestroyPlayer();
    CutSceneInGameMgr::Stop(1, nullptr);
    SubtitleMgr::Stop();
    SwitchState(STATE_START_MISSION, 0);
}

// Winds the mission down before its teardown: HUD off, sound to silence, a wait of a little over
// two seconds, then the end fade if the mission has one.
void UTGame::UpdateStatePreEndMission(float t) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(1);
    if (!GameState::isIdle()) return;
    switch (mStateParam) {
    case 0:
        EndSlowMotion(); // a freeze left running would hold the wait below for good
        Overlay::SetHUD(0, 0);
        // The state can be entered from the pause, where the sounds are stopped; they are resumed
        // first and then silenced through the volume factor.
        Sound()->ResumeAllSounds();
        Sound()->SetGlobalVolumeFactor(0.0f);
        mStateTimer = 0;
        mStateParam = 1;
        break;
    case 1:
        mStateTimer += t;
        if (mStateTimer > 2.0f) {
            for (int p = 1; p <= 4; ++p)
                Overlay::SetCursorEnable(p, 0, 0);
            Overlay::SetFadeRate(1.0f);
            mStateParam = 2;
        }
        break;
    case 2:
        // Missions that do not fade at the end pass at once; the others wait for full black before
        // anything is taken down.
        if (MissionMgr::IsMissionFadeAtEnd() && Overlay::GetFadeAmount() < 1.0f) break;
        if (mbAbandon) {
            // Must come before the switch, because the teardown asks whether the mission succeeded
            // to decide on the post-movies.
            MissionMgr::AbandonMission();
            mbAbandon = 0;
        }
        Overlay::SetCutsceneRenderBar(0.0f);
        SwitchState(STATE_END_MISSION, 0);
        // Undoes the zero factor of step 0, which would otherwise last into the end of the mission
        // and the next load.
        Sound()->SetGlobalVolumeFactor(1.0f);
        Sound()->UnloadAllSwapGroups();
        break;
    default:
        break;
    }
}

// Polls the teardown until it reports true, calls the end hook once, then waits for a continue
// request to choose the next state. A quit to the title goes before a game over, and a game over
// before the next load.
void UTGame::UpdateStateEndMission(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    if (!internalUpdateMissionDelete(t, 1)) return;
    if (!Overlay::IsContinueRequested()) {
        if (mEndMissionNotify) {
            // Coming from the pause the scripts may still be paused, so they are released before
            // the hook is called.
            DScriptMgr::Pause(0);
            VM::Call(kEndMissionHook, VM::GetSafeStackIndex(), 0, -1);
            mEndMissionNotify = 0;
        }
        return;
    }
    Overlay::SetContinueRequest(0);
    if (mbQuitToTitle) {
        mbQuitToTitle = 0;
        SwitchState(STATE_TITLE_LOAD_TITLE, 0);
    } else if (mbGameOver) {
        const auto* credits = static_cast<const CreditsScreenWorldDesc*>(CreditsWorld());
        // Read by UpdateStateLoadMission, which then starts the credits' end mission instead of a
        // requested one.
        mbCreditsEndMission = credits && credits->endMission ? 1 : 0;
        mbCreditsMode = 1;
        SwitchState(STATE_TITLE_LOAD_TITLE, 0);
    } else {
        SwitchState(STATE_LOAD_MISSION, 0);
    }
    mEndMissionNotify = 1;
}

// Takes the mission apart over many frames and returns true once all of it is gone. The order
// matters: mission and player first, then the city, the managers, the streamed memory, and last
// the post-movies, which play when the mission's data no longer exists. UpdateStateDestroy passes
// 0 to leave them out.
bool UTGame::internalUpdateMissionDelete(float t, int withPostMovies) {
    switch (mStateParam) {
    case 0: {
        if (!IsCityIdle()) return false;
        // Asked here because the mission is destroyed at the end of this step.
        mbPostMoviesAllowed = mbMissionActive && MissionMgr::IsMissionSucceeded() ? 1 : 0;
        for (int i = 0; i < 2; ++i) {
            const char* name = MissionMgr::GetMissionPostMovie(i);
            // The name is copied, not pointed to, for the same reason; null becomes an empty
            // string, and a longer name is cut to the buffer.
            std::snprintf(maPostMovie[i], sizeof maPostMovie[i], "%s", name ? name : "");
            const Mission* m = CurrentMission();
            for (int j = 0; j < 2; ++j)
                maPostMovieSubtitle[i][j] = m && m->mpDesc ? m->mpDesc->postMovieSubtitle[i][j] : 0;
        }
        mMovieIndex = 0;
        ObjectLockComponent_ForceUnlockAll();
        CutSceneInGameMgr::Stop(1, nullptr);
        // a movie the mission's scripts started goes with them (the title would wait on it for good)
        Overlay::EndScriptMovie();
        DeleteSkydomes();
        DestroyPlayer();
        MissionMgr::SetUnloading(1);
        MissionMgr::FinishMission();
        MissionMgr::DestroyMission();
        mStateParam = 1;
        return false;
    }
    case 1:
        if (mpCity) mpCity->Destroy();
        mStateParam = 2;
        return false;
    case 2:
        // Destroy in step 1 only begins the city's end; the object is deleted once it reports
        // itself dead.
        if (mpCity && !mpCity->isDead()) return false;
        DestroyGameManagers(1);
        delete mpCity;
        mpCity = nullptr;
        FlushCityData();
        mStateParam = 3;
        return false;
    case 3:
        // Repeated each frame until no delayed delete is left, and the city's memory is released
        // after that.
        if (StreamMgr::FlushDelayedDelete() > 0) return false;
        StreamMgr::ReleaseCityMemory();
        mStateParam = 4;
        return false;
    case 4:
        // The mission's stored state is flushed once the streamer is idle with nothing delayed.
        if (!StreamMgr::isIdle() || StreamMgr::GetNumDelayed() > 0) return false;
        GameState::FlushMission();
        mStateParam = withPostMovies ? 5 : 2222;
        return false;
    case 5: {
        const char* name = mMovieIndex < 2 ? maPostMovie[mMovieIndex] : "";
        // Any of these ends the movies at once, including a streamer that is not ready: here it is
        // not waited for.
        if (mResumeGame || !mbPostMoviesAllowed || !StreamMgr::isReady() || !name[0]) {
            mStateParam = 2222;
            return false;
        }
        mpMovie = StartMovie(name, false);
        // StartMovie was told not to place the subtitles, so that is done here, and only for a
        // movie that opened and has a first key.
        if (mpMovie && maPostMovieSubtitle[mMovieIndex][0]) {
            PlaceMovieSubtitles();
            SubtitleMgr::SetFullWidthAvailable(1);
            SubtitleMgr::Start(int(maPostMovieSubtitle[mMovieIndex][0]));
        }
        mStateParam = 6;
        return false;
    }
    case 6:
        if (!mpMovie) {
            mStateParam = 2222;
            return false;
        }
        HBMmgr::SetHomeMenuEnable(1);
        mpMovie->Update(Primary(), t, 1);
        SubtitleMgr::Update(t);
        // the second subtitle once the first is over (started once: its key is cleared)
        if (u32& second = maPostMovieSubtitle[mMovieIndex][1]; SubtitleMgr::CurrentLine() < 0 && second) {
            SubtitleMgr::Start(int(second));
            // The reference points into maPostMovieSubtitle, so clearing it stops this subtitle
            // from starting again on a later frame.
            second = 0;
        }
        if (!mpMovie->isDone() || !StreamMgr::isIdle()) return false;
        // Moved on after the subtitle check above, which still needs the index of the movie that
        // played.
        ++mMovieIndex;
        Overlay::SetMovie(nullptr);
        delete mpMovie;
        mpMovie = nullptr;
        if (mMovieIndex < 2 && maPostMovie[mMovieIndex][0]) {
            mStateParam = 5;
            return false;
        }
        Sound()->ResumeGroup(1);
        if (PersistenceMgr* store = GameState::GetGamePersistence()) {
            // One record covers both movies: it is keyed by the first one's name, as for the
            // pre-movies.
            if (void* seen = store->Save(Cinder::Crc32(maPostMovie[0]).Value(), 4)) WriteBE32(seen, 1);
        }
        GameState::StoreGame(0);
        SubtitleMgr::Stop();
        mMovieIndex = 0;
        Overlay::ResetSubtitlesToDesc();
        mStateParam = 2222;
        return false;
    case 2222:
        HBMmgr::SetHomeMenuEnable(0);
        SubtitleMgr::Destroy();
        // Step 2223 has no case of its own, so the next call falls to the default and returns
        // true, as does every later call until the state is switched.
        mStateParam = 2223;
        return false;
    default:
        return true;
    }
}

// No transition enters this state; it stays whole for a flow that switches to it.
void UTGame::UpdateStateGameoverScreen(float) {
    mControllerCheck = 1;
    switch (mStateParam) {
    case 0: {
        // the screen's two textures take the title's top and bottom fields, which draw them
        ReleaseTitleTextures();
        const OverlayDesc* d = Overlay::SafeDesc();
        // Without a descriptor both keys are 0, and a zero key leaves its field without a texture.
        const u32 top = d ? d->gameOverTop : 0, bottom = d ? d->gameOverBottom : 0;
        if (top) Overlay::SetTitleTexture(Overlay::TITLE_TOP, TexRomStr::Create(top, 0, 0));
        if (bottom) Overlay::SetTitleTexture(Overlay::TITLE_BOTTOM, TexRomStr::Create(bottom, 0, 0));
        Overlay::SetFadeAmount(1.0f, 0, 0, 0);
        // The negative rate brings the fade down from full black; the positive one in step 1 takes
        // it back up, and step 2 waits for it to reach 1.
        Overlay::SetFadeRate(-0.6666667f);
        mStateParam = 1;
        break;
    }
    case 1: {
        const Input* in = Primary();
        if (in && (in->pressed & (INPUT_BTN_ONE | INPUT_BTN_A))) {
            Overlay::SetFadeRate(0.33333334f);
            mStateParam = 2;
        }
        break;
    }
    case 2:
        if (Overlay::GetFadeAmount() < 1.0f) break;
        // The textures go at full black, so their disappearance is not seen, and the title starts
        // with empty fields.
        ReleaseTitleTextures();
        mbMissionActive = 0;
        SwitchState(STATE_TITLE_LOAD_TITLE, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateDestroy(float t) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    // Polled each frame; mDone is set when the whole teardown is finished, here without the
    // post-mission movies.
    if (internalUpdateMissionDelete(t, 0)) mDone = 1;
}
