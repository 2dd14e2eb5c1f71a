// The game object: the whole top-level flow of the game, from the boot warnings through the title
// to the missions, the credits and back, as a machine of 37 states. Each state is a pair of member
// functions (update, render); the current state's update runs after a fixed per-frame prologue
// (time scale, controller check, game state, overlay, streamed city). Three states are system
// conditions (bad streaming, controller lost, disc error): entering and leaving them notifies the
// scripts and pauses or resumes sounds, the movie and the scripts. Scripts steer the flow through
// the request word ("world" script class).
#pragma once
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "game/unittest_root.h"
#include "game/world_desc.h"
#include "core/input/controller_mgr.h"

namespace FMOD {
class Event;
}
class CityMgrPub;
class CMovie;
class RomInstanceStr;
class Skydome;
class TexRomStr;
struct Database;
struct Input;
struct WorldDesc;
struct TitleScreenWorldDesc;
using CreditsScreenWorldDesc = TitleScreenWorldDesc;

class UTGame : public UnittestRoot, private DescMgr::Holder {
  public:
    enum State : unsigned {
        STATE_STARTUP = 0,
        STATE_LANGUAGE = 1,
        STATE_MOVIES = 2,
        STATE_WORLD_SELECT = 3,
        STATE_LOAD_MISSION = 4,
        STATE_START_MISSION = 5,
        STATE_PRE_RUN = 6,
        STATE_RUN = 7,
        STATE_BAD_STREAMING = 8,
        STATE_CONTROLLER_LOST = 9,
        STATE_PAUSE = 10,
        STATE_DEBUG_PAUSE = 11,
        STATE_TRANSITION = 12,
        STATE_RESTART_MISSION = 13,
        STATE_RESTART_MISSION_NOW = 14,
        STATE_PRE_END_MISSION = 15,
        STATE_END_MISSION = 16,
        STATE_GAMEOVER_SCREEN = 17,
        STATE_DESTROY = 18,
        STATE_BOOT_LOGOS = 19,
        STATE_SHOW_CONTROLLER_MAP = 20,
        STATE_TITLE_LOAD_TITLE = 21,
        STATE_TITLE_LOAD_MISSION = 22,
        STATE_TITLE_START_MISSION = 23,
        STATE_TITLE_PRE_RUN_MISSION = 24,
        STATE_TITLE_RUN_MISSION = 25,
        STATE_TITLE_END_TO_WORLD_SELECT = 26,
        STATE_TITLE_END_TO_NEW_GAME = 27,
        STATE_TITLE_END_TO_LOAD_GAME = 28,
        STATE_TITLE_END_TO_MINIGAME = 29,
        STATE_TITLE_END_TO_TITLE = 30,
        STATE_TITLE_END_TO_CREDITS = 31,
        STATE_TITLE_END_TO_BOOT_MOVIES = 32,
        STATE_CREDITS_RUN_MISSION = 33,
        STATE_DVD_ERROR = 34,
        STATE_STRAP_WARNING = 35,
        STATE_NUNCHUK_WARNING = 36,
        STATE_COUNT = 37
    };

    // Request bits of the request word.
    enum UTGAME_REQUEST_ENUM : u32 {
        REQUEST_NEW_GAME = 1,
        REQUEST_RESUME = 2,
        REQUEST_ABANDON = 4,
        REQUEST_CREDITS = 8,
        REQUEST_QUIT_TO_TITLE = 16,
        REQUEST_TRANSITION = 32,
        REQUEST_KEEP = 64,
    };

    // Script functions the game calls by key on entering and leaving a system condition.
    static constexpr u32 kConditionEnterFn = 0x04F82ECA;
    static constexpr u32 kConditionExitFn = 0xA1153CFE;
    // Status keys of the system conditions.
    static constexpr u32 kStatusBadStreaming = 0x097C9F7F;
    static constexpr u32 kStatusControllerLost = 0x3F2D86E1;
    static constexpr u32 kStatusDVDError = 0x21295E92;
    static constexpr const char* kStatusScript = "global/scripts/utiistat.ds";
    static constexpr int kMaxWorlds = 64;
    static constexpr int kMaxTitleWorlds = 8;
    static constexpr int kSkydomes = 3;

    struct BootMovie {
        const char* path;
        int width, height, skippable;
    };
    static const BootMovie aMovies[5];

    typedef void (UTGame::*UpdateFn)(float t);
    typedef void (UTGame::*RenderFn)();
    struct StateRow {
        UpdateFn update;
        RenderFn render;
    };

    UTGame();
    ~UTGame() override;

    UnittestRoot* Create() override;
    void Destroy() override;
    void Update(float dt) override;
    void Render() override;
    void* GetCamera() override;
    int IsDone() override { return mDone; }

    void SwitchState(unsigned state, unsigned param);
    // The state's name, for the log.
    static const char* StateName(unsigned state);
    void InitializeStateTable();
    static u32 UTState2Status(unsigned state);
    void SetRequest(unsigned n) { mRequestWord = 1u << n; }
    void ClearRequests(u32 mask) { mRequestWord &= mask; }
    void ReleaseTitleTextures();

    // System condition entries.
    static void OnBadStreamingCB(int bad, void* game);
    static void OnDVDErrorCB(int code, void* game);
    // Disc errors reported by the movie player, the HOME menu, the streamer, the file layer and the sound
    // manager go to the game; null: to nobody.
    static void RouteDVDErrors(UTGame* game);
    bool SwitchStateOnControllerLost();
    static void DVDReadCallback(s32 result, struct DVDFileInfo* info);
    static bool OnIsPlayerInWorld(void* game);
    static void StatusFnReadyCB(Database* db, void* data, unsigned size, void* game, int status);

    // Script class "world".
    void RegisterKestrel();
    static void DestroyKestrelClass();

    // The n-th selectable world (from 1), or the last world when fewer are selectable; null for an
    // empty list or n below 1.
    WorldDesc* SelectableWorld(int n);

    // Fields, in the order of the game object's record.
    RomInstanceStr* mpStartMarker1 = nullptr;
    RomInstanceStr* mpStartMarker2 = nullptr;
    u32 mCheckpointSpline = 0;
    u32 mRequestWord = 0;
    s32 mControllerCheck = 0;
    ControllerMgr::ControllerStatus mLostStatus{1, 0, 0};
    u32 mLostReturnState = 0, mLostReturnParam = 0;
    Input* mpLostInput = nullptr;
    s32 mLastDriveStatus = 0;
    u32 mDiscReturnState = 0, mDiscReturnParam = 0;
    s32 mDone = 0;
    u32 mRequestedMission = 0;
    u32 maSkydomeName[kSkydomes] = {};
    Skydome* mapSkydome[kSkydomes] = {};
    CMovie* mpMovie = nullptr;
    u32 mMovieIndex = 0;
    V_t mFocusPos{};
    CityMgrPub* mpCity = nullptr;
    u32 mAlternateStart = 0;
    u32 mState = 0;
    u32 mStateParam = 0;
    u32 mPrevState = STATE_STRAP_WARNING;
    StateRow maStateTable[STATE_COUNT] = {};
    u8 mbQuitToTitle = 0, mbAbandon = 0;
    u32 mWorldCount = 0;
    WorldDesc* mapWorlds[kMaxWorlds] = {};
    u32 mTitleWorldCount = 0;
    TitleScreenWorldDesc* mapTitleWorlds[kMaxTitleWorlds] = {};
    // Copies of the records whose file went (a mission's script unloaded the boot file): the lists
    // point to them then.
    WorldDesc maKeptWorlds[kMaxWorlds] = {};
    TitleScreenWorldDesc maKeptTitleWorlds[kMaxTitleWorlds] = {};
    s32 mSelectedWorld = -1;
    u32 mTitleWorldIndex = 0;
    u32 mTitleLanguage = 0;
    VM::VMObject* mpTransitionCallback = nullptr;
    u32 mTransitionMarker = 0;
    s32 mPreMovieSubtitlesStarted = 0;
    u32 mBootMovieIndex = 0;
    float mfTitleIdle = 0;    // seconds the title has sat without a button held
    static constexpr float kAttractAfter = 30.0f;
    static constexpr const char* kIntroMovie = "fmv/intro"; // the player adds the platform and extension
    u32 mKeepGame = 0;
    u32 mResumeGame = 0;
    f32 mStateTimer = 0;
    u32 mAheadFrames = 0; // frames the world has been drawn ahead while its start waits
    f32 mGameClock = 0;
    u8 mbMissionActive = 0;
    u8 mbGameOver = 0;
    u8 mbCreditsMode = 0;
    u8 mbCreditsEndMission = 0;
    u8 mbSubtitlesDefaulted = 0; // the first title has turned the subtitles on until the player chooses
    char maCityPath[256] = {};
    char maCityFile[256] = {};
    TexRomStr* mpStrapTexture = nullptr;
    TexRomStr* mpStrapTexture2 = nullptr;
    u8 mStrapPage = 0;
    f32 mStrapPageTimer = 0;
    s32 mDiscErrorCode = 0;
    f32 mBootLogoTimer = 10.0f;
    s32 mInSystemCondition = 0;
    s32 mStatusScriptLoaded = 0;
    FMOD::Event* mpTitleMusic = nullptr; // the music of the title or credits world
    s32 mEndMissionNotify = 0;
    // What the player sees of saving: the auto-save icon (kept up a moment after a short save) and,
    // after a continued game starts, its progress.
    f32 mSaveIconTimer = 0;
    f32 mContinuedTimer = 0;
    u32 mContinuedState = 0;
    // A save notice the scripts leave in "savenotice" (the key of its text): shown for a while.
    u32 mNoticeKey = 0;
    f32 mNoticeTimer = 0;
    void UpdateSaveStatus(float t);
    bool ContinuedShown() const;
    void RenderSaveStatus();
    static void RenderSaveStatusCB(void* user);
    // The state and step the bad-streaming condition interrupted: its end goes back there.
    u32 mBadStreamingReturnState = 0, mBadStreamingReturnParam = 0;
    // The post-mission movies of the mission torn down (names and subtitle keys) and whether they play.
    char maPostMovie[2][64] = {};
    u32 maPostMovieSubtitle[2][2] = {};
    u8 mbPostMoviesAllowed = 0;

    // Boot states.
    void UpdateStateStrapWarning(float t);
    void UpdateStateNunchukWarning(float t);
    void UpdateStateStartup(float t);
    void UpdateStateLanguage(float t);
    void UpdateStateBootLogos(float t);
    void UpdateStateMovies(float t);
    bool UpdateAttractMovie(float t);
    void UpdateStateShowControllerMap(float t);
    // Mission chain.
    void UpdateStateWorldSelect(float t);
    void UpdateStateLoadMission(float t);
    void UpdateStateStartMission(float t);
    void UpdateStatePreRun(float t);
    void UpdateStateRun(float t);
    void UpdateStatePause(float t);
    void UpdateStateDebugPause(float) {}
    void UpdateStateTransition(float t);
    void UpdateStateRestartMission(float t);
    void UpdateStateRestartMissionNow(float t);
    void UpdateStatePreEndMission(float t);
    void UpdateStateEndMission(float t);
    void UpdateStateGameoverScreen(float t);
    void UpdateStateDestroy(float t);
    // Title and credits.
    void UpdateStateTitleLoadTitle(float t);
    void UpdateStateTitleLoadMission(float t);
    void UpdateStateTitleStartMission(float t);
    void UpdateStateTitlePreRunMission(float t);
    void UpdateStateTitleRunMission(float t);
    void UpdateStateTitleEndToWorldSelect(float t);
    void UpdateStateTitleEndToNewGame(float t);
    void UpdateStateTitleEndToLoadGame(float t);
    void UpdateStateTitleEndToMinigame(float t);
    void UpdateStateTitleEndToTitle(float t);
    void UpdateStateTitleEndToCredits(float t);
    void UpdateStateTitleEndToBootMovies(float t);
    void UpdateStateCreditsRunMission(float t);
    // System conditions.
    void UpdateStateBadStreaming(float t);
    void UpdateStateControllerLost(float t);
    void UpdateStateDVDError(float t);

    // Render functions.
    void RenderNothing() {}
    void RenderStateStartup();
    void RenderStateLanguage() {}
    void RenderStateMovie();
    void RenderStateWorldSelect() {}
    void RenderStateMovieOrLoading();
    void RenderGameRunning();
    void RenderStatePreRun();
    // The world made behind a loading screen drawn ahead, not for the picture, so that its first
    // frames on screen do not wait for the renderer to build its code.
    void RenderWorldAhead();
    // Whether the world drawn ahead holds nothing new for the renderer (or has been given its
    // frames); counts the frames waited.
    bool WorldDrawnAhead();
    void RenderStatePause();
    void RenderStateDebugPause() {}
    void RenderStateEndMovie();
    void RenderStateBootLogos();
    void RenderStateShowControllerMap() {}
    void RenderStateTitleMissionLoading();
    void RenderStateTitleMission();
    void RenderStateCredits();
    void RenderStateStrapWarning();
    void RenderStateNunchukWarning();
    static void RenderStartupCB(void* game);
    static void RenderLoadingCB(void* game);
    static void RenderStrapWarningCB(void* game);

    // World operations used by the states.
    void CreateGameManagers(int mission);
    void DestroyGameManagers(int mission);
    void UpdateWorld(float t);
    void SetCityData(const char* path, const char* file);
    void FlushCityData();
    void LoadStaticData();
    void LoadReverseCrc32Headers() {}
    void LoadGlobalStreamData() {}
    void StartMission();
    void StartNewGame();
    bool CreateStartMarker();
    void DestroyStartMarker();
    void FindStartPos();
    void CreatePlayer();
    // Steps 4 and 5 after the players are placed: the rain starts once the city is idle, then the
    // world must stay idle for half a second; true once it has.
    bool SettleWorld(float t);
    // The world's city has nothing on its way in or out (true without a city).
    bool IsCityIdle() const;
    void DestroyPlayer();
    // Gives back what a slow motion or a camera's freeze left running as an attempt or a world ends:
    // the frame time, the sounds' speed and the attack sounds' ducker.
    static void EndSlowMotion();
    void DeleteSkydomes();
    void UpdateSkydomes(float t);
    // Makes the city of cityFile from its loaded grid; false (reported) when the city file brought
    // none.
    bool CreateCity();
    // One step of the mission teardown; true once done.
    bool internalUpdateMissionDelete(float t, int withPostMovies);
    // One step of the title world's teardown; true once done.
    bool internalUpdateTitleEnd(float t);
    // The record of the title or credits world being shown, or null.
    const TitleScreenWorldDesc* ScreenWorld() const;
    // The first "creditsscreenworld" record, or null.
    static const CreditsScreenWorldDesc* CreditsWorld();
    // The first world of a new game (selectedWorld).
    void PickFirstWorld();
    // The world to start at, or null for none.
    const WorldDesc* SelectedWorld() const;
    // A world still up goes at once (the game object's teardown).
    void TearDownWorldNow();
    // Back to the title after a world that cannot be played (reported by the caller).
    void AbandonToTitle();
    // A mission whose load failed is reported and abandoned for the title; true when it was.
    bool AbandonFailedLoad();

  private:
    void EnterSystemCondition(unsigned state);
    void ExitSystemCondition(unsigned state);
    static bool IsSystemCondition(unsigned state) {
        return state == STATE_BAD_STREAMING || state == STATE_CONTROLLER_LOST || state == STATE_DVD_ERROR;
    }
    void StartPageFadeOut();
    void DescsGoing() override;
};

// The one game object, "Game Unittest".
extern UTGame gtheUTGame;
// Whether the game is paused (the Pause state): the overlay's query.
int IsUTGamePaused();

// Texture keys of the boot pages.
constexpr u32 kStrapPageLanguage4[2] = {0xD0FC00D5, 0x6D366C1B};
constexpr u32 kStrapPageLanguage3[2] = {0xFE6B668A, 0x89F5B47A};
constexpr u32 kStrapPageOther[2] = {0x93484568, 0xD4E83FB8};
constexpr u32 kNunchukPage = 0xA1EF0ED6;
constexpr u32 kBootLogoWide = 0xAA048601;
constexpr u32 kBootLogo = 0xE9718924;
constexpr u32 kNunchukWarningText = 0x56B343A4;
