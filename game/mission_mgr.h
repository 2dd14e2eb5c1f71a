// The mission manager, as far as the engine and the game flow ask it. Stand-in until the missions
// land: a mission is made from its "mission" record (city, ambient colour, movies, checkpoint
// markers) and goes through its phases at once; finishing, failing and restarting come only from the
// test controls.
#pragma once
#include "host/os/types.h"

// The fields of a "mission" record the game flow reads (stand-in record).
struct MissionDesc {
    char cityPath[64];
    char cityFile[64];
    char preMovie[2][64];
    u32 preMovieSubtitle[2][2];
    char postMovie[2][64];
    u32 postMovieSubtitle[2][2];
    u32 playerDesc;
    u32 player2Desc;
    s32 checkpointCount;
    struct Checkpoint {
        u32 marker, carMarker, spline, saveName;
    } checkpoints[32];
    s32 fadeAtEnd;
    f32 ambient[3]; // 0..1 after the fix-up
};

class Mission {
  public:
    u32 mNameKey = 0;
    const MissionDesc* mpDesc = nullptr;
    s32 mnCheckpoint = 0;
    s32 mnPhase = 0;
    u8 mbLoadingScreenLocked = 0;
    u8 mbLoadingScreenFade = 0;
    u8 mbRestartRequested = 0;
    u8 mbUnloading = 0;
};

class MissionMgr {
  public:
    // The key objects of no mission may carry when no mission runs.
    static constexpr unsigned kNoMissionKey = 0x56D2ACC0;

    static void Create();
    static void Destroy();
    static MissionMgr* GetInstance() { return mpMgr; }

    // Whether an object of the mission `key` belongs in the world now: key 0 always; else only
    // the running mission's key (kNoMissionKey without a running mission).
    static int IsObjectActive(unsigned key);

    // Null (reported) when no "mission" record has the key.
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
    static bool IsRestart();
    static bool IsNextMission();
    static bool IsGameOver();
    static bool IsMissionSucceeded();
    static bool IsMissionFadeAtEnd();
    static void GetMissionCheckpointMarker(int* marker, int* carMarker, int* spline);
    static void AbandonMission() {}
    static void FinishMission() {}
    static void SetUnloading(char flag);
    static void DestroyMission();
    static void NewMissionGameState(int nameKey);
    static Mission* GetCurrentMission() { return mpMgr ? mpMgr->mpMission : nullptr; }
    // The mission of the game record (NewMissionGameState), for CreateMission(0).
    static u32 GameRecordMission();

    // Stand-in control: the running mission's key, 0 for none.
    static void SetRunningMissionForTest(unsigned key);

    s32 mnState = 0;
    s32 mbRestarting = 0;
    s32 mbGameOver = 0;
    s32 mbNextMission = 0;
    s32 mbSucceeded = 0;
    Mission* mpMission = nullptr;

  private:
    static MissionMgr* mpMgr;
};

void MissionDesc_Register();
