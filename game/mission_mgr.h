// The mission manager: runs one mission for the game object. It creates the mission from a
// descriptor key or from the saved game, queues its files, steps it through loading, pre-start-up
// and start, decides each frame whether the mission failed, finished or asks for a restart, writes
// the checkpoint and the next mission into the persistence stores, keeps the mission countdown and
// tells the factories whether a placed object belongs to the current mission. One manager lives
// with the game managers of one mission. Scripts reach it as the global table "missionmgr".
#pragma once
#include "core/crc32.h"
#include "core/script/vm.h"

class Mission;

class MissionMgr {
  public:
    // The key objects of no mission may carry when no mission runs.
    static constexpr unsigned kNoMissionKey = 0x56D2ACC0;
    // The game record of the next mission (4 bytes, a name key) in the game store.
    static constexpr u32 kGameRecordKey = Cinder::Crc32("mission");
    // The count of missions finished in this game (4 bytes, big-endian) in the game store.
    static constexpr u32 kMissionsDoneKey = Cinder::Crc32("missionsdone");
    static u32 MissionsDone();
    static constexpr u32 kFinishGameOver = Cinder::Crc32("gameover");
    static constexpr u32 kFinishTitle = Cinder::Crc32("title");
    static constexpr u32 kFinishNoSave = 0x26803664;
    // The script function "dogonextlevel" calls.
    static constexpr u32 kGoNextLevelFn = 0x6E4EE342;
    // The script function asked, once a run, when the player has died: mission_playerdead(mission).
    // An answer that is neither nil nor false means the game's scripts take the loss over (a prompt of
    // their own, which ends in a restart or a quit); without the function, or with nil or false, the
    // mission restarts.
    static constexpr u32 kPlayerDeadFn = Cinder::Crc32("mission_playerdead");

    enum State : s32 { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_SPECIAL_SCENE = 2 };

    static void Create();
    static void Destroy();
    static MissionMgr* GetInstance() { return mpInstance; }
    // The current mission, or null (also without a manager).
    static Mission* GetCurrentMission() { return mpInstance ? mpInstance->mpMission : nullptr; }

    // The mission lifecycle, on the manager (each does nothing, or answers no, without one).
    // CreateMission gives null (reported) when no "mission" descriptor has the key.
    static Mission* CreateMission(int nameKey);
    static void GetMissionCityData(char* path, char* file);
    static const char* GetMissionPreMovie(int i);
    static const char* GetMissionPostMovie(int i);
    static void LoadMission();
    static bool IsMissionLoaded();
    static void MissionPreStartup();
    static bool IsMissionPreStartupDone();
    static void StartMission();
    static void Update(float dt);
    static void Render() {}
    static bool IsRestarting();
    static bool IsGameOver();
    static bool IsNextMission();
    static bool IsRestart();
    static bool IsMissionSucceeded() { return mpInstance && mpInstance->mbSucceeded; }
    static bool IsMissionFadeAtEnd();
    static void GetMissionCheckpointMarker(int* marker, int* carMarker, int* spline);
    static void AbandonMission();
    static void FinishMission();
    static void SetUnloading(char flag);
    static void DestroyMission();
    static void NewMissionGameState(int nameKey);
    // The key in the game record of the next mission (0 when there is none), which
    // CreateMission(0) creates.
    static u32 GameRecordMission();

    // Why the current mission cannot run (its descriptor is missing, a script file or its
    // animation stream did not load), naming the file; null when nothing failed. The game answers
    // a failure while it waits for the mission to load by returning to the title.
    static const char* LoadFailure();

    // Whether an object of the mission `key` belongs in the world now: key 0 always; else only
    // the current mission's key (kNoMissionKey without a current mission).
    static int IsObjectActive(unsigned key);
    // Without a manager: the mission key IsObjectActive takes as running, 0 for none (tests).
    static void SetRunningMissionForTest(unsigned key);

    // The class table of "missionmgr".
    static VM::VMObject* GetKestrelClass();
    static void DestroyKestrelClass();

    // Fields, in order.
    s32 mState = STATE_IDLE;
    s32 mbCountdownRunning = 0;
    f32 mCountdownRemaining = 0;
    VM::VMObject* mpCountdownCB = nullptr;
    s32 mbRestarting = 0, mbGameOver = 0, mbNextMission = 0, mbSucceeded = 0;
    Mission* mpMission = nullptr;
    // The scripts took this run's player death over (kPlayerDeadFn); cleared by StartMission.
    s32 mbDeathTaken = 0;

    static MissionMgr* mpInstance;

  private:
    MissionMgr();
    ~MissionMgr();
    void RegisterKestrel();
    static void ReloadPersistence();
    static bool ScriptsTakeDeath(Mission* m);
};
