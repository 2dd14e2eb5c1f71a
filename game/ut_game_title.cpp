// The title and credits worlds: loading, starting and running them, the title teardown and where it
// leads (a new game, a loaded game, the title again, the credits), and the first world of a new game.
#include <cstdio>

#include "ai/ai_manager.h"
#include "ai/map_cell_mgr.h"
#include "character/person_sim_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/eng_math.h"
#include "core/files/database.h"
#include "game/world_desc.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "render/tex_rom_str.h"
#include "game/cutscene_in_game_mgr.h"
#include "game/mission_mgr.h"
#include "game/rain_mgr.h"
#include "game/skydome.h"
#include "game/ut_game.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "objects/hotspot_component.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "platform/save_game.h"
#include "platform/hbm_mgr.h"
#include "ui/gl_text_mgr.h"
#include "platform/movie.h"
#include "core/input/input.h"
#include "player/player_mgr.h"
#include "render/light_mgr.h"
#include "render/world_effects.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"
#include "ui/scroll_credits.h"
#include "ui/subtitle_mgr.h"

namespace {
// Runs the title and credits screens as a chain of states, each a small step machine: an update
// does the work of step mStateParam and moves it on once its wait is over. Loading the textures,
// loading the world, starting it, fading in and running follow one another, and the credits take
// the same way with mbCreditsMode set, which changes the world ScreenWorld returns. The ways out
// share internalUpdateTitleEnd, which takes the world down over several updates; only when it
// returns true may the next state be prepared, since its last steps clear the mission state and
// the selected world.
const char* const kFrontEndScript = "global/scripts/frontend.ds";
constexpr u32 kTitleLoadHook = 0x99BBB1D5;
constexpr u32 kCreditsDoneHook = 0x699C48DB;
constexpr u32 kGameCreditsDoneHook = 0x1897C6EB;

Cinder::Sound::SoundMgr* Sound() {
    return Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
}

// Null without a controller manager, so callers must be ready for no input at all.
const Input* Primary() {
    return ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr;
}

// Only looks at the press and leaves it for others to see, unlike TakePress.
bool NewPress(u32 buttons) {
    const Input* in = Primary();
    return in && (in->pressed & buttons) != 0;
}

// A new press of one of the buttons, which the screen takes: the world below does not see it.
bool TakePress(u32 buttons) {
    Input* in = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr;
    if (!in || !(in->pressed & buttons)) return false;
    Input_Take(in, in->pressed & buttons);
    return true;
}

} // namespace

// Searches the records on each call and asks for one at most; record stays null when there is
// none.
const CreditsScreenWorldDesc* UTGame::CreditsWorld() {
    void* record = nullptr;
    DescMgr::FindAllByType(int(Cinder::Crc32("creditsscreenworld").Value()), &record, 1);
    return static_cast<const CreditsScreenWorldDesc*>(record);
}

// Null means a screen without a world, which the callers must accept. The index test covers an
// empty list as well: with a count of 0, index 0 already fails it.
const TitleScreenWorldDesc* UTGame::ScreenWorld() const {
    if (mbCreditsMode) return CreditsWorld();
    return mTitleWorldIndex < mTitleWorldCount ? mapTitleWorlds[mTitleWorldIndex] : nullptr;
}

void UTGame::UpdateStateTitleLoadTitle(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(0);
    switch (mStateParam) {
    case 0:
        mStateParam = 1;
        break;
    case 1:
        if (!mbCreditsMode) VM::Call(kTitleLoadHook, VM::GetSafeStackIndex(), 0, -1);
        // what a game's scripts switched for themselves does not reach the next game
        Overlay::ClearUserBits();
        // Subtitles are on until the player chooses; the choice (the kept options, which the hook above
        // reads and the scripts apply) outlives the titles and credits that follow, where each title
        // turned them on again before. A pause that hid them ended with the game it paused.
        if (!mbSubtitlesDefaulted) SubtitleMgr::SetSubtitles(1);
        mbSubtitlesDefaulted = 1;
        SubtitleMgr::HideForPause(0);
        if (SaveGame* save = SaveGame::mpInstance) save->mAutoSaveOn = 1;
        // An alternate start chosen for an earlier game must not decide where the next one begins.
        mAlternateStart = 0;
        mStateParam = 2;
        break;
    case 2: {
        if (!StreamMgr::isReady()) break;
        // The language is read once, before the loop, so the textures made in one pass all belong
        // to the same language.
        mTitleLanguage = u32(GameState::Language());
        bool all = true;
        for (int slot = 0; slot < 3; ++slot) {
            // Skipping filled slots lets this step run again: when a texture couldn't be created,
            // all stays false and the next update tries just the empty slots.
            if (Overlay::GetTitleTexture(slot)) continue;
            // a slot without a key in the overlay's record stays empty
            const unsigned key = Overlay::TitleTextureKey(slot, mTitleLanguage);
            if (!key) continue;
            Overlay::SetTitleTexture(slot, TexRomStr::Create(key, 0, 0));
            all &= Overlay::GetTitleTexture(slot) != nullptr;
        }
        if (all) mStateParam = 3;
        break;
    }
    case 3:
        for (int slot = 0; slot < 3; ++slot) {
            const TexRomStr* tex = Overlay::GetTitleTexture(slot);
            if (tex && !tex->isReady()) return;
        }
        // The fade starts here and rises while the next state loads; that state's last step waits
        // for it to reach 1.
        Overlay::SetFadeAmount(0, 0, 0, 0);
        Overlay::SetFadeRate(0.5f);
        SwitchState(STATE_TITLE_LOAD_MISSION, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateTitleLoadMission(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(0);
    switch (mStateParam) {
    case 0:
        mStateParam = 1;
        break;
    case 1:
        HBMmgr::EndBanIcon(); // its texture would hold the load
        // Old entries must drain first. Three may remain, and the overlay can hold three title
        // textures by now.
        if (StreamMgr::GetNumEntries(u32(-1)) <= 3) mStateParam = 2;
        break;
    case 2: {
        CreateGameManagers(0);
        // Emptied first because step 3 takes a non-empty maCityFile as the sign that there is a
        // city to make; a name left from an earlier world would bring that city back.
        maCityPath[0] = maCityFile[0] = 0;
        if (!mbCreditsMode) {
            // No title world to pick from: the title shows over an empty world.
            if (mTitleWorldCount == 0)
                OSReport("UTGame: the game's data holds no \"titlescreenworld\"; the title shows no world\n");
            // The test for 0 guards the remainder against division by zero; the index 0 it gives
            // then makes ScreenWorld return null.
            mTitleWorldIndex = mTitleWorldCount ? u32(eng::rand()) % mTitleWorldCount : 0;
        } else if (!CreditsWorld()) {
            OSReport("UTGame: the game's data holds no \"creditsscreenworld\"; the credits show no world\n");
        }
        if (const TitleScreenWorldDesc* w = ScreenWorld()) {
            std::snprintf(maCityPath, sizeof maCityPath, "%.127s", w->path);
            std::snprintf(maCityFile, sizeof maCityFile, "%.127s", w->file);
            LightMgr::SetAmbientColor(w->ambient);
            if (maCityFile[0]) SetCityData(maCityPath, maCityFile);
        }
        mStateParam = 3;
        break;
    }
    case 3:
        // The city is built from the data SetCityData asked for, so both the database and the
        // streams must have finished.
        if (DB_Pending() || !StreamMgr::isReady()) break;
        // a city that cannot be made is reported; the screen goes on without it
        if (maCityFile[0]) CreateCity();
        mStateParam = 4;
        break;
    case 4:
        PersonSimMgr::Update(t);
        mStateParam = 5;
        break;
    case 5:
        // The world is started only once the screen is fully covered, so its setting up isn't
        // seen.
        if (Overlay::GetFadeAmount() >= 1.0f) SwitchState(STATE_TITLE_START_MISSION, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateTitleStartMission(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(0);
    const TitleScreenWorldDesc* w = ScreenWorld();
    switch (mStateParam) {
    case 0:
        mbMissionActive = 0;
        mStateParam = 1;
        break;
    case 1: {
        const u32 key = w ? w->startMarker : 0;
        maSkydomeName[0] = w ? w->skydome : 0;
        // A marker with the right key is kept; one left for another place is dropped so that the
        // right one can be created below.
        if (mpStartMarker1 && mpStartMarker1->Key() != key) DestroyStartMarker();
        if (!mpStartMarker1 && key && mpCity) {
            mpStartMarker1 = RomInstanceStr::Create(key, 0, 0);
            // a marker found nowhere would be waited for in vain
            if (!mpStartMarker1)
                OSReport("UTGame: the start marker %08x of the title world does not exist\n", key);
        }
        // Having no marker is not an error here: the title has no key or no city, or the marker
        // couldn't be made, and the player is then created without an instance.
        if (!mpStartMarker1 || mpStartMarker1->isReady()) mStateParam = 2;
        break;
    }
    case 2:
        FindStartPos();
        mStateParam = 3;
        break;
    case 3:
        // The dome and the player wait until the city has stopped loading around the start
        // position.
        if (!IsCityIdle()) break;
        if (maSkydomeName[0]) mapSkydome[0] = new Skydome(maSkydomeName[0]);
        PlayerMgr::CreatePlayer(
            const_cast<RomInstance*>(mpStartMarker1 ? mpStartMarker1->RomInstance() : nullptr),
            const_cast<RomInstance*>(mpStartMarker2 ? mpStartMarker2->RomInstance() : nullptr),
            w ? int(w->playerDesc) : 0, 1, 0, 1);
        // The new components get one short step of 0.01 instead of the frame's time before
        // SettleWorld takes over.
        ComponentFactoryMgr::Update(0.01f);
        ComponentContainerMgr::Update(0.01f);
        mStateParam = 4;
        break;
    case 4:
    case 5:
        // Both steps call SettleWorld on each update until it reports that the world has settled.
        if (SettleWorld(t)) mStateParam = 6;
        break;
    case 6:
        AiManager::Update(t);
        // Cleared before the first call of WorldDrawnAhead; step 7 then repeats that call on each
        // update until it is true, without clearing the count again.
        mAheadFrames = 0;
        mStateParam = WorldDrawnAhead() ? 999 : 7;
        break;
    case 7:
        if (WorldDrawnAhead()) mStateParam = 999;
        break;
    case 999: {
        ComponentContainer* camera = w ? ComponentContainerMgr::FindContainer(int(w->camera)) : nullptr;
        // The credits must exist before the next states draw and update them. The screen is still
        // covered: the fade is put at 1 and falls from there, and the next state waits for 0.
        if (mbCreditsMode) ScrollCredits::Create();
        if (camera) camera->SendMsg(int(Cinder::Crc32("start").Value()), 0);
        Overlay::SetFadeAmount(1.0f, 0, 0, 0);
        Overlay::SetFadeRate(-0.5f);
        SwitchState(STATE_TITLE_PRE_RUN_MISSION, 0);
        break;
    }
    default:
        break;
    }
}

void UTGame::UpdateStateTitlePreRunMission(float t) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    if (mStateParam == 0) {
        Sound()->SetGlobalVolumeFactor(1.0f);
        // The running title takes a paused overlay to mean that its menu is open, so a pause left
        // from before has to end here.
        if (Overlay::IsPaused()) Overlay::ExitRunUser(nullptr);
        // The emitter is kept in mpTitleMusic so that internalUpdateTitleEnd can stop it.
        if (const TitleScreenWorldDesc* w = ScreenWorld(); w && w->music)
            Cinder::Sound::SoundEmitter::Start(int(w->music), nullptr, nullptr, &mpTitleMusic);
        mStateParam = 1;
        return;
    }
    UpdateWorld(t);
    // The world already moves behind the fade, but the running state, which reads the player's
    // buttons, begins only once the picture is clear.
    if (Overlay::GetFadeAmount() > 0.0f) return;
    if (mbCreditsMode) {
        glTextMgr::SetFontSize(int(Cinder::Crc32("credits").Value()));
        SwitchState(STATE_CREDITS_RUN_MISSION, 0);
    } else
        SwitchState(STATE_TITLE_RUN_MISSION, 0);
}

void UTGame::UpdateStateTitleRunMission(float t) {
    // The title's menu is the front end's script: without it the title could never be left.
    const VM::VarType* menu = VM::IsCreated() ? VM::GetVar(Overlay::kTitleMenu) : nullptr;
    if (!mbCreditsMode && (!menu || !VM::IsFunction(menu))) {
        // This test is made on every update; reporting only while no damaged file is noted keeps
        // the message from repeating each frame.
        if (DVDHost_DamagedFile().empty())
            OSReport("UTGame: the title menu (script function %08x) is missing: %s is damaged or missing\n",
                     Overlay::kTitleMenu, kFrontEndScript);
        DVDHost_NoteDamaged(kFrontEndScript);
    }
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    // While a save or load is at work the whole title stands still: no world update, no menu and
    // no request is handled.
    if (!GameState::isIdle()) return;
    if (!mbCreditsMode && UpdateAttractMovie(t)) return;
    UpdateWorld(t);
    // Requests count only with the overlay paused. They are tested in a fixed order, so a new game
    // goes before resuming, and resuming before the credits.
    if (Overlay::IsPaused()) {
        MissionMgr::Update(t);
        if (mRequestWord & REQUEST_NEW_GAME) {
            SwitchState(STATE_TITLE_END_TO_NEW_GAME, 0);
        } else if (mRequestWord & REQUEST_RESUME) {
            SwitchState(STATE_TITLE_END_TO_LOAD_GAME, 0);
        } else if (mRequestWord & REQUEST_CREDITS) {
            glTextMgr::SetFontSize(int(Cinder::Crc32("credits").Value()));
            SwitchState(STATE_TITLE_END_TO_CREDITS, 0);
        }
    } else if (NewPress(INPUT_BTN_ONE)) {
        Overlay::RunUser(Overlay::kTitleMenu, 1, 1, 1, 0);
    }
}

// Left alone on the title for a while, the game shows its intro movie; A or B ends it (its sound
// fades over a second) and the title is back. True while the movie holds the screen.
bool UTGame::UpdateAttractMovie(float t) {
    if (mpMovie) {
        // The press is taken, so the button that ends the movie does nothing else on the title.
        if (TakePress(INPUT_BTN_A | INPUT_BTN_B)) mpMovie->Stop();
        mpMovie->Update(nullptr, t, 1);
        // Stopping doesn't end it at once: the movie is updated further until it is done and the
        // streams are idle, and only then can it be deleted.
        if (!mpMovie->isDone() || !StreamMgr::isIdle()) return true;
        // The overlay has to let go of the movie before the delete, or it would keep a pointer to
        // freed memory.
        Overlay::SetMovie(nullptr);
        delete mpMovie;
        mpMovie = nullptr;
        if (Sound()) Sound()->ResumeAllSounds();
        mfTitleIdle = 0;
        return false;
    }
    const Input* in = Primary();
    // An open menu, a missing controller or any held button starts the wait again from zero, so
    // only an unbroken idle time counts.
    if (Overlay::IsPaused() || !in || in->held) {
        mfTitleIdle = 0;
        return false;
    }
    mfTitleIdle += t;
    if (mfTitleIdle < kAttractAfter) return false;
    // Cleared before the movie is tried, so after a failure the title waits the full time again
    // instead of trying on the next update.
    mfTitleIdle = 0;
    mpMovie = Movie_New(kIntroMovie, 640, 480, 0.0f, 0.0f, int(GameState::Language()), 0);
    if (mpMovie && mpMovie->IsFailed()) { // reported by the player; the title stays
        delete mpMovie;
        mpMovie = nullptr;
        return false;
    }
    if (!mpMovie) return false;
    // Paused only once the movie has opened, so a failed one leaves the title's sound playing; the
    // branch above resumes it when the movie ends.
    if (Sound()) Sound()->PauseAllSounds(1);
    Overlay::SetMovie(mpMovie);
    return true;
}

void UTGame::UpdateStateCreditsRunMission(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    if (!GameState::isIdle()) return;
    switch (mStateParam) {
    case 0: {
        // The credits see the buttons before TakePress removes them, and the world is updated
        // after, so a skipping press reaches the first but not the second.
        ScrollCredits::Update(Primary(), t);
        // a button that skips the credits is theirs, not the hero's below them
        const bool skipped = TakePress(INPUT_BTN_ONE | INPUT_BTN_B);
        UpdateWorld(t);
        const bool ended = ScrollCredits::IsDone();
        if (!ended && !skipped) break;
        // Cleared before the hook runs, so from here on ScreenWorld returns the title's world
        // again.
        mbCreditsMode = 0;
        const int safe = VM::GetSafeStackIndex();
        // The hook's one argument tells how the credits ended: 1 when they ran to the end, even if
        // a button was pressed in that same update, and 0 when they were skipped.
        VM::GetStack(safe)->SetNumber(ended ? 1.0f : 0.0f);
        VM::Call(kCreditsDoneHook, safe, 1, -1);
        mStateParam = 1;
        break;
    }
    case 1:
        UpdateWorld(t);
        // Whatever paused the overlay, a menu opened by the hook for one, has to close before the
        // credits go on.
        if (Overlay::IsPaused()) break;
        if (mbGameOver) {
            mbGameOver = 0;
            const VM::VarType* hook = VM::GetVar(kGameCreditsDoneHook);
            if (hook && VM::IsFunction(hook)) {
                // The hook is left to run later, and step 2 holds until the scripts call
                // endcredits, which adds one to mStateParam.
                DScriptMgr::DelayedCall(kGameCreditsDoneHook, 0, VM::GetSafeStackIndex());
                mStateParam = 2;
            } else {
                // nothing would ever call endcredits: the credits end here
                OSReport(
                    "UTGame: the scripts hold no end-of-game credits hook %08x; the credits end without it\n",
                    unsigned(kGameCreditsDoneHook));
                mStateParam = 3;
            }
        } else {
            mStateParam = 3;
        }
        break;
    case 2:
        UpdateWorld(t); // endcredits moves on
        break;
    case 3:
        ScrollCredits::Update(Primary(), t);
        UpdateWorld(t);
        // Covers the screen from clear. The credits and the world keep running behind the fade
        // until it is full.
        Overlay::SetFadeAmount(0, 0, 0, 0);
        Overlay::SetFadeRate(0.33333334f);
        mStateParam = 4;
        break;
    case 4:
        ScrollCredits::Update(Primary(), t);
        UpdateWorld(t);
        if (Overlay::GetFadeAmount() < 1.0f) break;
        // Only now, with the screen covered, can the credits font and the credits themselves go
        // without being seen to vanish.
        glTextMgr::SetFontSize(0);
        ScrollCredits::Destroy();
        mStateParam = 5;
        break;
    case 5:
        Overlay::SetFadeAmount(1.0f, 0, 0, 0);
        Overlay::SetFadeRate(-0.6666667f);
        // Credits that ended a mission lead back into the game by restoring its state; others
        // return to the title.
        SwitchState(mbCreditsEndMission ? STATE_TITLE_END_TO_LOAD_GAME : STATE_TITLE_END_TO_TITLE, 0);
        break;
    default:
        break;
    }
}

// Does one step per update and returns true when all is down. The caller must switch state at that
// point, because the last step doesn't advance and would run again on the next update.
bool UTGame::internalUpdateTitleEnd(float) {
    mControllerCheck = 0;
    HBMmgr::SetHomeMenuEnable(0);
    switch (mStateParam) {
    case 0:
        // Nothing is torn down while a save or load is still using the game's state.
        if (GameState::isIdle()) mStateParam = 1;
        return false;
    case 1:
        ObjectLockComponent_ForceUnlockAll();
        CutSceneInGameMgr::Stop(1, nullptr);
        Overlay::EndScriptMovie(); // one the title's scripts started
        AiManager::Flush();
        DestroyStartMarker();
        PlayerMgr::DestroyPlayer();
        DeleteSkydomes();
        Cinder::Sound::SoundEmitter::Stop(&mpTitleMusic, 1);
        mpTitleMusic = nullptr;
        Sound()->StopAll();
        AiManager::Flush();
        MapCellMgr::Reset();
        PersonSimMgr::Restart();
        TriggerMgr::Flush();
        ComponentContainerMgr::Flush();
        DecalMgr::Flush();
        RainMgr::Disable();
        mStateParam = 2;
        return false;
    case 2:
        // Destroy only begins the city's end. The next step waits for isDead before the managers
        // go and the object is deleted.
        if (mpCity) mpCity->Destroy();
        mStateParam = 3;
        return false;
    case 3:
        if (mpCity && !mpCity->isDead()) return false;
        DestroyGameManagers(0);
        SubtitleMgr::Destroy();
        delete mpCity;
        mpCity = nullptr;
        FlushCityData();
        mStateParam = 4;
        return false;
    case 4:
        // Repeats until no delayed deletion is left, since the city's memory can't be released
        // while objects are still waiting to be freed.
        if (StreamMgr::FlushDelayedDelete() > 0) return false;
        StreamMgr::ReleaseCityMemory();
        mStateParam = 5;
        return false;
    case 5:
        if (!StreamMgr::isIdle() || StreamMgr::GetNumDelayed() > 0) return false;
        mStateParam = 6;
        return false;
    default:
        mbMissionActive = 0;
        // The selection goes back to the first world, which is why a choice for the next game has
        // to be made after this returns true.
        mSelectedWorld = 0;
        ReleaseTitleTextures();
        Overlay::FreeContinuePrompt();
        Overlay::SetHUD(0, 0);
        // Clears the mission state last, so a caller that restores a saved mission must do it
        // after this.
        GameState::FlushMission();
        return true;
    }
}

// A requested mission wins outright. Otherwise the world marked for new games is taken, and an
// alternate start overrides it if a world has that mission: with the marked world at 2 and the
// alternate at 5, the result is 5. If the alternate isn't found, 2 stands; if no world is marked
// either, the selection stays as it was.
void UTGame::PickFirstWorld() {
    if (mRequestedMission) {
        for (u32 i = 0; i < mWorldCount; ++i)
            if (mapWorlds[i]->mission == mRequestedMission) {
                mSelectedWorld = s32(i);
                return;
            }
    }
    for (u32 i = 0; i < mWorldCount; ++i)
        if (mapWorlds[i]->isNewGameStartWorld) {
            mSelectedWorld = s32(i);
            break;
        }
    if (mAlternateStart) {
        for (u32 i = 0; i < mWorldCount; ++i)
            if (mapWorlds[i]->mission == mAlternateStart) {
                mSelectedWorld = s32(i);
                break;
            }
        // Used up whether or not a world matched, so it counts for one new game.
        mAlternateStart = 0;
    }
}

void UTGame::UpdateStateTitleEndToWorldSelect(float t) {
    if (internalUpdateTitleEnd(t)) SwitchState(STATE_WORLD_SELECT, 0);
}

void UTGame::UpdateStateTitleEndToNewGame(float t) {
    if (!internalUpdateTitleEnd(t)) return;
    PickFirstWorld();
    StartNewGame();
}

void UTGame::UpdateStateTitleEndToLoadGame(float t) {
    if (!internalUpdateTitleEnd(t)) return;
    // Both restores come after the teardown, whose last step flushes the mission state and would
    // wipe out what they bring back. It also cleared mbMissionActive, so that is set again here.
    GameState::RestoreMission(0);
    GameState::RestoreGame(0);
    mbMissionActive = 1;
    SwitchState(STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToMinigame(float t) {
    if (!internalUpdateTitleEnd(t)) return;
    // A minigame takes the first world of the list. If that world is missing or names no mission,
    // the state is made with mission 0 and no mission is marked active.
    mSelectedWorld = 0;
    const WorldDesc* world = SelectedWorld();
    MissionMgr::NewMissionGameState(world ? int(world->mission) : 0);
    mbMissionActive = world && world->mission ? 1 : 0;
    SwitchState(STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToTitle(float t) {
    if (internalUpdateTitleEnd(t)) SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateTitleEndToCredits(float t) {
    if (!internalUpdateTitleEnd(t)) return;
    // The credits load through the same states as the title; this flag is what makes them pick the
    // credits world, skip the title hook and create the scrolling text.
    mbCreditsMode = 1;
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateTitleEndToBootMovies(float t) {
    if (internalUpdateTitleEnd(t)) SwitchState(STATE_MOVIES, 0);
}

void UTGame::UpdateStateWorldSelect(float) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    if (mStateParam == 0) {
        if (StreamMgr::isReady()) mStateParam = 1;
        return;
    }
    Input* in = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr;
    if (!in) return;
    // the stick steps through the list as the cross does, from the next reading on
    in->flags = s16(in->flags | INPUT_ATOD_X | INPUT_ATOD_Y);
    // The selection stops at both ends instead of wrapping. The count is cast to signed to match
    // the index, and with an empty list neither line moves it.
    if ((in->repeat & INPUT_DIR_UP) && mSelectedWorld > 0) --mSelectedWorld;
    if ((in->repeat & INPUT_DIR_DOWN) && mSelectedWorld + 1 < s32(mWorldCount)) ++mSelectedWorld;
    if (in->pressed & INPUT_BTN_A) StartNewGame();
}

void UTGame::RenderStateTitleMission() {
    if (mpMovie && mState == STATE_TITLE_RUN_MISSION) {
        mpMovie->Render(); // the intro, while the title sits idle
        return;
    }
    // Another movie, such as one the title's scripts started, has the screen to itself: neither
    // the title nor the world is drawn under it.
    if (CMovie::sbMoviePlaying) return;
    if (mbCreditsMode)
        ScrollCredits::Render();
    else
        Overlay::RenderTitle(mState == STATE_TITLE_RUN_MISSION);
    RenderGameRunning();
}

// Doesn't ask for mbCreditsMode, which UpdateStateCreditsRunMission clears in its first step
// although the credits exist until step 4.
void UTGame::RenderStateCredits() {
    RenderGameRunning();
    ScrollCredits::Render();
}
